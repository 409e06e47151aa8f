// Test plug-in "zt_bank~ [outlets]": laid out like the package's synthesizers and analyser.
// Eight number proxies made before z_dsp_setup(1) (inlets 1..8), one signal inlet, `outlets`
// signal outlets (any count, also 0) and a message outlet at the left. It answers both "dsp64"
// and the older "dsp": signal outlet j carries in * (j + 1) in either chain. Every set-up sends
// "setup <chain: 64 or 32> <sys_getsr()> <connections of inlet 0> <signal outlets>"; numbers
// report "num <inlet> <value>"; "dblclick" posts the text "double-clicked".
#include <cstddef>

#include "host_api.h"

extern "C" {

enum { ZT_BANK_MAX = 16 };

typedef struct _zt_bank {
  t_pxobject ob;
  void *proxy[8];
  long inletnum;
  long nout;
  t_float *vec32[1 + ZT_BANK_MAX];
  void *out_msg;
} t_zt_bank;

static t_class *zt_bank_class;

static void zt_bank_perform64(t_zt_bank *x, t_object *dsp64, double **ins, long numins,
                              double **outs, long numouts, long n, long flags, void *user) {
  (void)dsp64;
  (void)flags;
  (void)user;
  (void)x;
  for (long j = 0; j < numouts; ++j)
    for (long i = 0; i < n; ++i)
      outs[j][i] = numins > 0 ? ins[0][i] * static_cast<double>(j + 1) : 0.0;
}

static t_int *zt_bank_perform32(t_int *w) {
  t_zt_bank *x = reinterpret_cast<t_zt_bank *>(w[1]);
  long n = static_cast<long>(w[2]);
  for (long j = 0; j < x->nout; ++j)
    for (long i = 0; i < n; ++i) x->vec32[1 + j][i] = x->vec32[0][i] * static_cast<float>(j + 1);
  return w + 3;
}

static void report_setup(t_zt_bank *x, long chain, short inlet0) {
  t_atom a[4];
  atom_setlong(&a[0], chain);
  atom_setfloat(&a[1], sys_getsr());
  atom_setlong(&a[2], inlet0);
  atom_setlong(&a[3], x->nout);
  outlet_anything(x->out_msg, gensym("setup"), 4, a);
}

static void zt_bank_dsp64(t_zt_bank *x, t_object *dsp64, short *count, double sr, long maxvs,
                          long flags) {
  (void)sr;
  (void)maxvs;
  (void)flags;
  report_setup(x, 64, count[0]);
  dsp_add64(dsp64, &x->ob.z_ob, (t_perfroutine64)zt_bank_perform64, 0, nullptr);
}

static void zt_bank_dsp(t_zt_bank *x, t_signal **sp, short *count) {
  report_setup(x, 32, count[0]);
  for (long j = 0; j <= x->nout; ++j) x->vec32[j] = sp[j]->s_vec;
  dsp_add(zt_bank_perform32, 2, reinterpret_cast<t_int>(x), static_cast<t_int>(sp[0]->s_n));
}

static void zt_bank_float(t_zt_bank *x, double f) {
  t_atom a[2];
  atom_setlong(&a[0], x->inletnum);
  atom_setfloat(&a[1], f);
  outlet_anything(x->out_msg, gensym("num"), 2, a);
}

static void zt_bank_int(t_zt_bank *x, t_atom_long n) { zt_bank_float(x, static_cast<double>(n)); }

static void zt_bank_dblclick(t_zt_bank *x) { object_post(&x->ob.z_ob, "double-clicked"); }

static void *zt_bank_new(t_symbol *s, long argc, t_atom *argv) {
  (void)s;
  t_zt_bank *x = static_cast<t_zt_bank *>(object_alloc(zt_bank_class));
  if (!x) return nullptr;
  for (int i = 8; i >= 1; --i) x->proxy[i - 1] = proxy_new(x, i, &x->inletnum);
  z_dsp_setup(&x->ob, 1);
  x->ob.z_misc = Z_NO_INPLACE;
  x->nout = argc > 0 ? static_cast<long>(atom_getlong(argv)) : 1;
  if (x->nout < 0) x->nout = 0;
  if (x->nout > ZT_BANK_MAX) x->nout = ZT_BANK_MAX;
  for (long j = 0; j < x->nout; ++j) outlet_new(x, "signal");
  x->out_msg = outlet_new(x, nullptr);
  return x;
}

static void zt_bank_free(t_zt_bank *x) {
  z_dsp_free(&x->ob);
  for (int i = 0; i < 8; ++i) object_free(x->proxy[i]);
}

void zt_bank_setup(void) {
  t_class *c = class_new("zt_bank~", (method)zt_bank_new, (method)zt_bank_free, sizeof(t_zt_bank),
                         nullptr, A_GIMME, 0);
  class_addmethod(c, (method)zt_bank_dsp, "dsp", A_CANT, 0);
  class_addmethod(c, (method)zt_bank_dsp64, "dsp64", A_CANT, 0);
  class_addmethod(c, (method)zt_bank_float, "float", A_FLOAT, 0);
  class_addmethod(c, (method)zt_bank_int, "int", A_LONG, 0);
  class_addmethod(c, (method)zt_bank_dblclick, "dblclick", A_CANT, 0);
  class_dspinit(c);
  class_register(CLASS_BOX, c);
  zt_bank_class = c;
}

}  // extern "C"
