// Program entry: registers the class once, then returns 0.
extern "C" void tressel_setup(void);
extern "C" int main(void);

int main(void) {
  tressel_setup();
  return 0;
}
