// Entry point running vocel_fcomp_setup; that returns nothing, so 0 comes back regardless.
extern "C" void vocel_fcomp_setup(void);
extern "C" int main(void);

int main(void) {
  vocel_fcomp_setup();
  return 0;
}
