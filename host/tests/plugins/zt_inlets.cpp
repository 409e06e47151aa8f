// Test plug-in "zt_inlets": proxies, a float inlet and a list inlet; reports every message as
// "got <selector> <inlet> <arguments...>" on its left outlet. Attribute "note" (int32, custom
// setter). "aslist a b ..." sends the list "a b ..." on the left outlet. Every handler counts
// itself and tells when it finds another thread inside the object; "stats" sends "stats <handler
// calls> <overlaps>" on the right outlet.
#include <pthread.h>

#include <cstddef>
#include <cstdint>
#include <vector>

#include "host_api.h"

extern "C" {

typedef struct _zt_inlets {
  t_object ob;
  long inletnum;
  void *proxy[2];
  void *in_list;
  void *in_ft;
  void *out_right;
  void *out_left;
  int32_t note;
  long calls;        // plain field: only ever touched by one thread at a time
  uintptr_t inside;  // thread running a handler, 0 when none (atomic access)
  long overlaps;     // handlers that found another thread inside (atomic access)
} t_zt_inlets;

static t_class *zt_inlets_class;

// Marks the calling thread as inside the object; returns the thread that was inside before
// (the same thread for a nested call).
static uintptr_t enter(t_zt_inlets *x) {
  uintptr_t self = static_cast<uintptr_t>(pthread_self());
  uintptr_t before = __atomic_exchange_n(&x->inside, self, __ATOMIC_ACQ_REL);
  if (before != 0 && before != self) __atomic_add_fetch(&x->overlaps, 1, __ATOMIC_RELAXED);
  ++x->calls;
  return before;
}

static void leave(t_zt_inlets *x, uintptr_t before) {
  __atomic_store_n(&x->inside, before, __ATOMIC_RELEASE);
}

static void report(t_zt_inlets *x, const char *sel, long argc, const t_atom *argv) {
  uintptr_t before = enter(x);
  std::vector<t_atom> a(static_cast<size_t>(argc) + 2);
  atom_setsym(&a[0], gensym(sel));
  atom_setlong(&a[1], x->inletnum);
  for (long i = 0; i < argc; ++i) a[static_cast<size_t>(i) + 2] = argv[i];
  outlet_anything(x->out_left, gensym("got"), static_cast<short>(a.size()), a.data());
  leave(x, before);
}

static t_max_err zt_inlets_note_set(t_zt_inlets *x, t_object *attr, long ac, t_atom *av) {
  (void)attr;
  uintptr_t before = enter(x);
  if (ac > 0) x->note = static_cast<int32_t>(atom_getlong(av));
  leave(x, before);
  return MAX_ERR_NONE;
}

static void zt_inlets_aslist(t_zt_inlets *x, t_symbol *s, long argc, t_atom *argv) {
  (void)s;
  outlet_list(x->out_left, nullptr, static_cast<short>(argc), argv);
}

static void zt_inlets_stats(t_zt_inlets *x) {
  t_atom a[2];
  atom_setlong(&a[0], x->calls);
  atom_setlong(&a[1], __atomic_load_n(&x->overlaps, __ATOMIC_RELAXED));
  outlet_anything(x->out_right, gensym("stats"), 2, a);
}

static void zt_inlets_int(t_zt_inlets *x, t_atom_long n) {
  t_atom a;
  atom_setlong(&a, n);
  report(x, "int", 1, &a);
}

static void zt_inlets_ft4(t_zt_inlets *x, double f) {
  t_atom a;
  atom_setfloat(&a, f);
  report(x, "ft4", 1, &a);
}

static void zt_inlets_v1(t_zt_inlets *x, t_symbol *s, long argc, t_atom *argv) {
  (void)s;
  report(x, "v1", argc, argv);
}

static void zt_inlets_anything(t_zt_inlets *x, t_symbol *s, long argc, t_atom *argv) {
  report(x, s->s_name, argc, argv);
}

static void zt_inlets_typed(t_zt_inlets *x, t_symbol *s, double f, t_atom_long l, double d) {
  t_atom a[4];
  atom_setsym(&a[0], s);
  atom_setfloat(&a[1], f);
  atom_setlong(&a[2], l);
  atom_setfloat(&a[3], d);
  report(x, "typed", 4, a);
}

static void zt_inlets_bang(t_zt_inlets *x) { outlet_bang(x->out_right); }

static void zt_inlets_assist(t_zt_inlets *x, void *b, long m, long a, char *s) {
  (void)x;
  (void)b;
  if (m == ASSIST_INLET && a == 4) {
    const char *t = "(float) ft4";
    for (int i = 0; (s[i] = t[i]) != 0; ++i) {
    }
  }
}

static void *zt_inlets_new(t_symbol *s, long argc, t_atom *argv) {
  (void)s;
  (void)argc;
  (void)argv;
  t_zt_inlets *x = static_cast<t_zt_inlets *>(object_alloc(zt_inlets_class));
  if (!x) return nullptr;
  x->out_right = outlet_new(x, nullptr);
  x->out_left = outlet_new(x, nullptr);
  x->in_ft = floatin(x, 4);
  x->in_list = inlet4(x, x, "list", "v1");
  x->proxy[1] = proxy_new(x, 2, &x->inletnum);
  x->proxy[0] = proxy_new(x, 1, &x->inletnum);
  return x;
}

static void zt_inlets_free(t_zt_inlets *x) {
  object_free(x->proxy[0]);  // the host frees the rest
}

void zt_inlets_setup(void) {
  t_class *c = class_new("zt_inlets", (method)zt_inlets_new, (method)zt_inlets_free,
                         sizeof(t_zt_inlets), nullptr, A_GIMME, 0);
  class_addmethod(c, (method)zt_inlets_int, "int", A_LONG, 0);
  class_addmethod(c, (method)zt_inlets_ft4, "ft4", A_FLOAT, 0);
  class_addmethod(c, (method)zt_inlets_v1, "v1", A_GIMME, 0);
  class_addmethod(c, (method)zt_inlets_anything, "anything", A_GIMME, 0);
  class_addmethod(c, (method)zt_inlets_typed, "typed", A_SYM, A_FLOAT, A_LONG, A_DEFFLOAT, 0);
  class_addmethod(c, (method)zt_inlets_bang, "bang", 0);
  class_addmethod(c, (method)zt_inlets_assist, "assist", A_CANT, 0);
  class_addmethod(c, (method)zt_inlets_stats, "stats", 0);
  class_addmethod(c, (method)zt_inlets_aslist, "aslist", A_GIMME, 0);
  class_addattr(c, attr_offset_new("note", gensym("int32"), 0, nullptr, (method)zt_inlets_note_set,
                                   offsetof(t_zt_inlets, note)));
  class_register(CLASS_BOX, c);
  zt_inlets_class = c;
}

}  // extern "C"
