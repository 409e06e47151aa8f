// Test plug-in "zt_gain32~": the older single-precision chain; out = in * gain.
#include "host_api.h"

extern "C" {

typedef struct _zt_gain32 {
  t_pxobject ob;
  float gain;
} t_zt_gain32;

static t_class *zt_gain32_class;

// w[0] holds the routine itself, so the four values given to dsp_add start at w[1].
static t_int *zt_gain32_perform(t_int *w) {
  t_zt_gain32 *x = reinterpret_cast<t_zt_gain32 *>(w[1]);
  t_float *in = reinterpret_cast<t_float *>(w[2]);
  t_float *out = reinterpret_cast<t_float *>(w[3]);
  long n = static_cast<long>(w[4]);
  // Each sample is read before its slot is written, so in and out may be the same vector.
  for (long i = 0; i < n; ++i) out[i] = in[i] * x->gain;
  // Steps over the routine and its four arguments to the next entry of the chain; the 5 must
  // follow the argument count.
  return w + 5;
}

static void zt_gain32_dsp(t_zt_gain32 *x, t_signal **sp, short *count) {
  (void)count;
  // The order must match w[1] to w[4]; with one signal inlet, sp[0] is the input and sp[1] the
  // output.
  dsp_add(zt_gain32_perform, 4, reinterpret_cast<t_int>(x), reinterpret_cast<t_int>(sp[0]->s_vec),
          reinterpret_cast<t_int>(sp[1]->s_vec), static_cast<t_int>(sp[0]->s_n));
}

static void zt_gain32_float(t_zt_gain32 *x, double g) { x->gain = static_cast<float>(g); }

static void *zt_gain32_new(t_symbol *s, long argc, t_atom *argv) {
  (void)s;
  t_zt_gain32 *x = static_cast<t_zt_gain32 *>(object_alloc(zt_gain32_class));
  if (!x) return nullptr;
  z_dsp_setup(&x->ob, 1);
  x->gain = argc > 0 ? static_cast<float>(atom_getfloat(argv)) : 1.0f;
  outlet_new(x, "signal");
  return x;
}

static void zt_gain32_free(t_zt_gain32 *x) { z_dsp_free(&x->ob); }

void zt_gain32_setup(void) {
  t_class *c = class_new("zt_gain32~", (method)zt_gain32_new, (method)zt_gain32_free,
                         sizeof(t_zt_gain32), nullptr, A_GIMME, 0);
  class_addmethod(c, (method)zt_gain32_dsp, "dsp", A_CANT, 0);
  class_addmethod(c, (method)zt_gain32_float, "float", A_FLOAT, 0);
  class_dspinit(c);
  class_register(CLASS_BOX, c);
  zt_gain32_class = c;
}

}  // extern "C"
