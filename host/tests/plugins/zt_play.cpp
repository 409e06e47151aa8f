// Test plug-in "zt_play~ <name>": one signal outlet that plays, every vector, the first channel
// of the buffer~ its name binds at that moment, as a plug-in that reads buffers in the audio
// thread does: it reads the binding with an atomic load, tells a buffer~ by its class, raises
// b_inuse, tests b_valid and only then reads the samples. Sample i of a vector is frame
// i % frames; a name that binds no buffer~, a buffer being replaced or one without frames
// plays zeros.
#include "host_api.h"
#include "host_buffer.h"
#include "platform/atomics/OSAtomic.h"

extern "C" {

typedef struct _zt_play {
  t_pxobject ob;
  t_symbol *name;
} t_zt_play;

static t_class *zt_play_class;

static void zt_play_perform64(t_zt_play *x, t_object *dsp64, double **ins, long numins,
                              double **outs, long numouts, long n, long flags, void *user) {
  (void)dsp64;
  (void)ins;
  (void)numins;
  (void)flags;
  (void)user;
  if (numouts < 1) return;
  double *out = outs[0];
  for (long i = 0; i < n; ++i) out[i] = 0;
  t_object *o = __atomic_load_n(&x->name->s_thing, __ATOMIC_ACQUIRE);
  if (!o || object_classname(o) != gensym("buffer~")) return;
  t_buffer *b = reinterpret_cast<t_buffer *>(o);
  OSAtomicIncrement32(&b->b_inuse);
  if (__atomic_load_n(&b->b_valid, __ATOMIC_SEQ_CST) && b->b_samples && b->b_frames > 0) {
    for (long i = 0; i < n; ++i) out[i] = b->b_samples[(i % b->b_frames) * b->b_nchans];
  }
  OSAtomicDecrement32(&b->b_inuse);
}

static void zt_play_dsp64(t_zt_play *x, t_object *dsp64, short *count, double sr, long maxvs,
                          long flags) {
  (void)count;
  (void)sr;
  (void)maxvs;
  (void)flags;
  dsp_add64(dsp64, &x->ob.z_ob, (t_perfroutine64)zt_play_perform64, 0, nullptr);
}

static void *zt_play_new(t_symbol *s, long argc, t_atom *argv) {
  (void)s;
  t_zt_play *x = static_cast<t_zt_play *>(object_alloc(zt_play_class));
  if (!x) return nullptr;
  z_dsp_setup(&x->ob, 0);
  x->name = argc > 0 && argv[0].a_type == A_SYM ? argv[0].a_w.w_sym : gensym("");
  outlet_new(x, "signal");
  return x;
}

static void zt_play_free(t_zt_play *x) { z_dsp_free(&x->ob); }

void zt_play_setup(void) {
  t_class *c = class_new("zt_play~", (method)zt_play_new, (method)zt_play_free, sizeof(t_zt_play),
                         nullptr, A_GIMME, 0);
  class_addmethod(c, (method)zt_play_dsp64, "dsp64", A_CANT, 0);
  class_dspinit(c);
  class_register(CLASS_BOX, c);
  zt_play_class = c;
}

}  // extern "C"
