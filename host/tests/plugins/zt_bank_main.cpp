// Plug-in entry point: registers the zt_bank~ class, then returns 0.
extern "C" void zt_bank_setup(void);
extern "C" int main(void);

int main(void) {
  zt_bank_setup();
  return 0;
}
