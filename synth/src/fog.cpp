// fog~: class, creation, inlets and messages.
#include "synth/src/fog.h"

#include <cmath>
#include <cstdio>
#include <cstring>

// Creates the fog~ object, ties it to a buffer~ and turns inlet numbers and messages into grain
// settings and grain starts. Parameter handlers edit the working copy x->msg and then call
// fog_publish, while bang, start and trigger build a request with fog_start_asked and give it to
// fog_start_grain. fog_new must fill that working copy before it seeds the live settings and the
// mailbox from it. Times arrive in milliseconds and are stored in seconds.
t_class *fog_class = nullptr;
t_symbol *ps_SDIF_buffer_lookup = nullptr;
t_symbol *ps_buffer = nullptr;

namespace {

// A symbol's s_thing can be any kind of object, so the class name is compared before the cast. A
// null name, an unbound name or an object of another class gives null.
t_buffer *bound_buffer(t_symbol *name) {
  if (!name || !name->s_thing) return nullptr;
  t_object *o = name->s_thing;
  if (object_classname(o) != ps_buffer) return nullptr;
  return reinterpret_cast<t_buffer *>(o);
}

// The "set" rule: binds the buffer~ of that name, or reports that there is none.
void bind_buffer(t_fog *x, t_symbol *name) {
  // The name is stored before the pointer, so a thread that acquires the new pointer also sees its
  // name; between the stores the new name can stand beside the old buffer. A failed lookup stores
  // null rather than keeping the previous buffer.
  __atomic_store_n(&x->bufname, name, __ATOMIC_RELEASE);
  t_buffer *b = bound_buffer(name);
  __atomic_store_n(&x->buffer, b, __ATOMIC_RELEASE);
  if (!b) error("Qelfog~: no buffer~ %s", name ? name->s_name : "");
}

double ms(const t_atom *a) { return atom_getfloat(a) * 0.001; }

}  // namespace

extern "C" {

void *fog_new(t_symbol *s, long argc, t_atom *argv) {
  (void)s;
  t_fog *x = static_cast<t_fog *>(object_alloc(fog_class));
  if (!x) return nullptr;
  // A negative count or a null array counts as no arguments, which protects the argv[0] reads
  // below.
  if (argc < 0 || !argv) argc = 0;
  // Max places inlets from right to left, so the highest number is created first. Each proxy
  // writes its number to inletnum, which fog_set_float switches on; the leftmost inlet is 0.
  for (long k = 8; k >= 1; --k) x->proxy[k - 1] = proxy_new(x, k, &x->inletnum);
  z_dsp_setup(&x->ob, 1);
  x->ob.z_misc = Z_NO_INPLACE;

  x->bufname = gensym("");
  // A leading symbol is optional and is consumed here, so the channel count is read from argv[0]
  // either way: both "fog~ voice 4" and "fog~ 4" give four channels.
  if (argc >= 1 && argv[0].a_type == A_SYM) {
    x->bufname = argv[0].a_w.w_sym;
    ++argv;
    --argc;
  }
  x->nchans = 1;
  int32_t n;
  if (argc >= 1 && synth_atom_int32(&argv[0], &n)) {
    if (n == 1 || n == 2 || n == 4 || n == 8) {
      x->nchans = n;
    } else {
      post("fog~: # of chans set to 1: valid inputs are 1,2,4 or 8");
      x->nchans = 1;
    }
  }
  for (int64_t j = 0; j < x->nchans; ++j) outlet_new(x, "signal");

  x->inletnum = 0;
  x->buffer = nullptr;
  x->oct_count = -1;
  x->maxgrains = SYNTH_MAXGRAINS;
  x->last_band = 0;
  x->band_decay = 1;
  x->pulse_acc = 0;
  t_fog_settings &m = x->msg;
  m = t_fog_settings();
  m.amplitude.value = 0.2;
  m.density.value = 0;
  m.octaviation = 0;
  m.band = 0;
  m.debatt = 0.010;
  m.tex = 0.007;
  m.atten = 0.003;
  m.position.value = 0;
  m.transposition = 1;
  x->pi = M_PI;
  for (int j = 0; j < SYNTH_NGAINS; ++j) m.gains[j] = j == 0 ? 1 : 0;
  x->sr = synth_int32(sys_getsr());
  x->one_over_sr = 1.0 / x->sr;
  x->minus_pi_over_sr = -M_PI * x->one_over_sr;
  x->overlap_flag = 0;
  x->position_signal = 0;
  m.sdif_name = nullptr;
  x->sdif_buffer = nullptr;
  m.time.value = 0;
  x->lookup_mode = 1;
  m.onoff.value = 0;
  m.interp = 1;
  m.vuv = 0;
  m.speed = 1;
  x->marker_acc = x->sr;
  m.ps_cf = 0;
  x->ps_debatt = 0;
  x->ps_tex = 0;
  x->ps_atten = 0;
  x->rate = 0;
  m.pitch = 1;
  m.fund = 0;
  m.offset = 0.1;
  m.vib_weight = 0;
  m.trans_cf = 0;
  fourpoint_init(x);
  // The envelope constants stand for the creation values until the first grain renews them.
  synth_env_refresh(&x->env, m.tex, m.atten, x->one_over_sr);
  // Both copies start from the finished settings; a field assigned to m below this line would be
  // missing from them.
  x->live = m;
  x->mail.init(m);
  synth_pool_init(x->grains);
  x->starts.init();
  x->nparked = 0;
  x->reset_epoch = 0;
  x->getfog_requests = 0;
  x->notes.init(x, reinterpret_cast<method>(fog_post_notes));
  return x;
}

void fog_free(t_fog *x) {
  // Leaves the signal chain first, so that the perform routine no longer runs while the rest is
  // taken down.
  z_dsp_free(&x->ob);
  x->notes.free();
  for (int k = 0; k < 8; ++k)
    if (x->proxy[k]) object_free(x->proxy[k]);
}

void fog_dsp(t_fog *x, t_object *dsp64, short *count, double samplerate, long maxvectorsize,
             long flags) {
  (void)maxvectorsize;
  (void)flags;
  x->position_signal = count ? count[0] : 0;
  // Looks the name up again at each chain build, so a buffer~ created after the name was set is
  // found then.
  bind_buffer(x, x->bufname);
  int32_t sr = synth_int32(samplerate);
  const int32_t old_sr = x->sr;
  x->sr = sr;
  // The derived constants follow the chain's rate, so that a chain running at another rate
  // than the host had at creation still plays in tune and in time.
  if (sr > 0) {
    x->one_over_sr = 1.0 / sr;
    x->minus_pi_over_sr = -M_PI * x->one_over_sr;
    // The factor is exp(-pi * band / rate): a band of 100 Hz at 48000 gives about 0.9935, and a
    // band of 0 gives 1, as at creation.
    x->band_decay = std::exp(x->last_band * x->minus_pi_over_sr);
    // The marker clock ticks when its accumulator reaches the rate: at another rate it keeps its
    // phase, and a tick that is due (as from creation on) stays due, so that PSOLA starts at
    // any rate of the chain.
    if (sr != old_sr) {
      const double acc = x->marker_acc;
      // Scales the phase to the new rate: 22050 at 44100 becomes 24000 at 48000. Without a
      // positive old rate the accumulator is set full, so a tick is due.
      double moved = old_sr > 0 ? acc / old_sr * sr : sr;
      if (acc >= old_sr && !(moved >= sr)) moved = sr;
      x->marker_acc = moved;
    }
  }
  dsp_add64(dsp64, &x->ob.z_ob, reinterpret_cast<t_perfroutine64>(fog_perform), 0, nullptr);
}

// Negative density and band become 0, whereas a negative transposition, tex or atten, or a debatt
// not above 0, leaves the old value. An unknown inlet returns without publishing.
void fog_set_float(t_fog *x, double f) {
  t_fog_settings &m = x->msg;
  switch (x->inletnum) {
    case 0: m.position.set(f * 0.001); break;
    case 1: m.density.set(f >= 0 ? f : 0); break;
    case 2: m.amplitude.set(f); break;
    case 3:
      if (f >= 0) m.transposition = f;
      break;
    case 4: m.octaviation = f; break;
    case 5: m.band = f >= 0 ? f : 0; break;
    case 6:
      if (f >= 0) m.tex = f * 0.001;
      break;
    case 7:
      if (f > 0) m.debatt = f * 0.001;
      break;
    case 8:
      if (f >= 0) m.atten = f * 0.001;
      break;
    default: return;
  }
  fog_publish(x);
}

void fog_set_int(t_fog *x, t_atom_long n) { fog_set_float(x, static_cast<double>(n)); }

void fog_assist(t_fog *x, void *b, long m, long a, char *s) {
  (void)x;
  (void)b;
  if (!s) return;
  // The order must match the cases in fog_set_float, since both use the inlet number.
  static const char *const inlets[9] = {"(Signal/float) position in buffer in ms",
                                        "(float) Density, grains per sec. ( = fundamental freq)",
                                        "(float) amplitude",
                                        "(float) transposition factor (1 = original)",
                                        "(float) octaviation coefficient, default 0 = no change",
                                        "(float) band (Hz)",
                                        "(float) tex in ms",
                                        "(float) debatt in ms",
                                        "(float) atten in ms"};
  if (m == ASSIST_INLET && a >= 0 && a < 9)
    std::snprintf(s, 512, "%s", inlets[a]);
  else if (m == ASSIST_OUTLET && a >= 0)
    std::snprintf(s, 512, "(signal) channel %ld", a + 1);
}

// Resolves the name afresh instead of using the pointer stored by the last bind.
void fog_dblclick(t_fog *x) {
  t_buffer *b = bound_buffer(x->bufname);
  if (!b) return;
  method m = zgetfn(&b->b_obj, gensym("dblclick"));
  if (m) reinterpret_cast<void (*)(t_object *)>(m)(&b->b_obj);
}

void fog_set(t_fog *x, t_symbol *s) { bind_buffer(x, s ? s : gensym("")); }

void fog_bang(t_fog *x) {
  if (!fog_start_grain(x, fog_start_asked(x, x->msg.density.value, 0, 0, false), false))
    error("FOF needs more overlaps");
}

// Clears nothing itself; the atomic increment lets another thread notice a reset by comparing the
// counter with the value it last saw.
void fog_reset(t_fog *x) { __atomic_add_fetch(&x->reset_epoch, 1u, __ATOMIC_ACQ_REL); }

void fog_start(t_fog *x, t_symbol *s, long argc, t_atom *argv) {
  (void)s;
  if (argc > 1) {
    post("fog~:start:too many arguments");
    return;
  }
  double delay = 0;
  // A missing or negative delay means 0; an argument of 20 gives 0.02 seconds.
  if (argc == 1 && atom_getfloat(&argv[0]) >= 0) delay = ms(&argv[0]);
  if (!fog_start_grain(x, fog_start_asked(x, 0, 0, delay, false), false))
    post("fog~:FOG needs more overlaps");
}

void fog_trigger(t_fog *x, t_symbol *s, long argc, t_atom *argv) {
  (void)s;
  if (argc < 1) {
    post("fog~:trigger:too few arguments-minimum is one: delay");
    return;
  }
  if (argc > 8) {
    post("fog~:trigger:too many arguments");
    return;
  }
  // Arguments after the delay are position, amplitude, transposition, band, tex, debatt and atten.
  // Omitted ones keep their settings, and those given, except position, stay in x->msg for later
  // grains. A negative transposition is ignored; a negative band, tex, debatt or atten becomes 0.
  t_fog_settings &m = x->msg;
  double delay = atom_getfloat(&argv[0]) >= 0 ? ms(&argv[0]) : 0;
  if (argc > 2) m.amplitude.set(atom_getfloat(&argv[2]));
  if (argc > 3 && atom_getfloat(&argv[3]) >= 0) m.transposition = atom_getfloat(&argv[3]);
  if (argc > 4) m.band = atom_getfloat(&argv[4]) >= 0 ? atom_getfloat(&argv[4]) : 0;
  if (argc > 5) m.tex = atom_getfloat(&argv[5]) > 0 ? ms(&argv[5]) : 0;
  if (argc > 6) m.debatt = atom_getfloat(&argv[6]) > 0 ? ms(&argv[6]) : 0;
  if (argc > 7) m.atten = atom_getfloat(&argv[7]) > 0 ? ms(&argv[7]) : 0;
  // This also outlasts the message: a later bang passes density 0 until a new density is set.
  m.density.set(0);
  fog_publish(x);
  // The flag tells a requested position of 0 from no position at all, since both pass 0.
  const bool explicit_position = argc > 1;
  if (!fog_start_grain(
          x, fog_start_asked(x, 0, explicit_position ? ms(&argv[1]) : 0, delay, explicit_position),
          false))
    post("fog~: FOF needs more overlaps");
}

void fog_vectors(t_fog *x, t_symbol *s, long argc, t_atom *argv) {
  (void)s;
  if (argc != 3) {
    post("fog~: vector list --> wrong number of arguments (must be 3)");
    return;
  }
  // Publishes only when synth_vector_gains reports success.
  if (synth_vector_gains(x->msg.gains, static_cast<long>(x->nchans), atom_getfloat(&argv[0]),
                         atom_getfloat(&argv[1]), atom_getfloat(&argv[2])))
    fog_publish(x);
}

void fog_panmix(t_fog *x, t_symbol *s, long argc, t_atom *argv) {
  (void)s;
  // Both refusals name the channel count (the count of gains the message must carry).
  if (synth_panmix(x->msg.gains, static_cast<long>(x->nchans), argc, argv) != SYNTH_PANMIX_DONE)
    post("fog~:panmix list --> too many arguments (must be %ld)", static_cast<long>(x->nchans));
  fog_publish(x);
}

}  // extern "C"
