// Entry point that runs zt_clock_setup once and returns 0.
extern "C" void zt_clock_setup(void);
extern "C" int main(void);

int main(void) {
  zt_clock_setup();
  return 0;
}
