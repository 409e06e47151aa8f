// Entry point that runs zt_gain_setup once and returns 0.
extern "C" void zt_gain_setup(void);
extern "C" int main(void);

int main(void) {
  zt_gain_setup();
  return 0;
}
