// Plug-in entry point: registers the zt_attr class, then returns 0.
extern "C" void zt_attr_setup(void);
extern "C" int main(void);

int main(void) {
  zt_attr_setup();
  return 0;
}
