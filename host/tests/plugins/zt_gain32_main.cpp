// Entry point that runs zt_gain32_setup once and returns 0.
extern "C" void zt_gain32_setup(void);
extern "C" int main(void);

int main(void) {
  zt_gain32_setup();
  return 0;
}
