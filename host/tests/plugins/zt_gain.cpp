// Test plug-in "zt_gain~": two signal inlets, two signal outlets and a message outlet.
// Outlet 0 = in0 * gain + in1, outlet 1 = in0; "counts" sends the connection counts of the
// last DSP set-up, "sr" the rate and vector size it got.
#include "host_api.h"

extern "C" {

// The t_pxobject has to stay first, because the host handles a pointer to this record as a pointer
// to its own header.
typedef struct _zt_gain {
  t_pxobject ob;
  double gain;
  short counts[4];
  double sr;
  long vs;
  void *out_msg;
} t_zt_gain;

static t_class *zt_gain_class;

static void zt_gain_perform64(t_zt_gain *x, t_object *dsp64, double **ins, long numins,
                              double **outs, long numouts, long n, long flags, void *user) {
  (void)dsp64;
  (void)flags;
  (void)user;
  if (numins < 2 || numouts < 2) return;
  for (long i = 0; i < n; ++i) {
    // Both inputs are read before either output is written, so an output sharing an input's memory
    // would not spoil this sample.
    double a = ins[0][i], b = ins[1][i];
    // A disabled object still writes zeros, since vectors left untouched could hold old samples.
    if (x->ob.z_disabled) {
      outs[0][i] = outs[1][i] = 0;
    } else {
      // With gain 0.5, a = 4 and b = 1, outlet 0 gets 3 and outlet 1 gets 4.
      outs[0][i] = a * x->gain + b;
      outs[1][i] = a;
    }
  }
}

static void zt_gain_dsp64(t_zt_gain *x, t_object *dsp64, short *count, double sr, long maxvs,
                          long flags) {
  (void)flags;
  // Signal inlets come first, then signal outlets; the copy lets zt_gain_counts report them later.
  for (int i = 0; i < 4; ++i) x->counts[i] = count[i];
  x->sr = sr;
  x->vs = maxvs;
  dsp_add64(dsp64, &x->ob.z_ob, (t_perfroutine64)zt_gain_perform64, 0, nullptr);
}

static void zt_gain_float(t_zt_gain *x, double g) { x->gain = g; }

static void zt_gain_counts(t_zt_gain *x) {
  t_atom a[6];
  for (int i = 0; i < 4; ++i) atom_setlong(&a[i], x->counts[i]);
  atom_setfloat(&a[4], x->sr);
  atom_setlong(&a[5], x->vs);
  outlet_list(x->out_msg, nullptr, 6, a);
}

static void *zt_gain_new(t_symbol *s, long argc, t_atom *argv) {
  (void)s;
  t_zt_gain *x = static_cast<t_zt_gain *>(object_alloc(zt_gain_class));
  if (!x) return nullptr;
  z_dsp_setup(&x->ob, 2);
  x->ob.z_misc |= Z_NO_INPLACE;
  x->gain = argc > 0 ? atom_getfloat(argv) : 1.0;
  // Outlets are created from right to left, so the message outlet made first ends up rightmost.
  x->out_msg = outlet_new(x, nullptr);
  outlet_new(x, "signal");
  outlet_new(x, "signal");
  return x;
}

static void zt_gain_free(t_zt_gain *x) { z_dsp_free(&x->ob); }

void zt_gain_setup(void) {
  t_class *c = class_new("zt_gain~", (method)zt_gain_new, (method)zt_gain_free, sizeof(t_zt_gain),
                         nullptr, A_GIMME, 0);
  class_addmethod(c, (method)zt_gain_dsp64, "dsp64", A_CANT, 0);
  class_addmethod(c, (method)zt_gain_float, "float", A_FLOAT, 0);
  class_addmethod(c, (method)zt_gain_counts, "counts", 0);
  class_dspinit(c);
  class_register(CLASS_BOX, c);
  // zt_gain_new allocates from this pointer, so it must be set before an object is made.
  zt_gain_class = c;
}

}  // extern "C"
