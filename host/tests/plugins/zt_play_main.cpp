// Entry point that runs zt_play_setup once and returns 0.
extern "C" void zt_play_setup(void);
extern "C" int main(void);

int main(void) {
  zt_play_setup();
  return 0;
}
