// Registers the vocel_autoamp class when the host loads the external.
extern "C" void vocel_autoamp_setup(void);
extern "C" int main(void);

int main(void) {
  vocel_autoamp_setup();
  return 0;
}
