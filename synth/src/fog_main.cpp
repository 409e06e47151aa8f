// Calls fog_setup once and returns 0 as the exit status.
extern "C" void fog_setup(void);
extern "C" int main(void);

int main(void) {
  fog_setup();
  return 0;
}
