// Entry point running vocel_autotex_setup; that returns nothing, so 0 comes back regardless.
extern "C" void vocel_autotex_setup(void);
extern "C" int main(void);

int main(void) {
  vocel_autotex_setup();
  return 0;
}
