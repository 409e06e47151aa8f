// Entry point running vocel_cslope_setup; that returns nothing, so 0 comes back regardless.
extern "C" void vocel_cslope_setup(void);
extern "C" int main(void);

int main(void) {
  vocel_cslope_setup();
  return 0;
}
