// Entry point through ext_main, not main; runs zt_inlets_setup, ignoring its argument.
extern "C" void zt_inlets_setup(void);
extern "C" void ext_main(void *r);

extern "C" void ext_main(void *r) {
  (void)r;
  zt_inlets_setup();
}
