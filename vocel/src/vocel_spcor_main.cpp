// Entry point running vocel_spcor_setup; that returns nothing, so 0 comes back regardless.
extern "C" void vocel_spcor_setup(void);
extern "C" int main(void);

int main(void) {
  vocel_spcor_setup();
  return 0;
}
