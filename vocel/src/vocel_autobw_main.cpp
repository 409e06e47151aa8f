// Registers the vocel_autobw class when the host loads the external.
extern "C" void vocel_autobw_setup(void);
extern "C" int main(void);

int main(void) {
  vocel_autobw_setup();
  return 0;
}
