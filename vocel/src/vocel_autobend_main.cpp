// Registers the vocel_autobend class when the host loads the external.
extern "C" void vocel_autobend_setup(void);
extern "C" int main(void);

int main(void) {
  vocel_autobend_setup();
  return 0;
}
