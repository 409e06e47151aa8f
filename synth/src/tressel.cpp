// tressel~: creation, inlets and messages.
#include "synth/src/tressel.h"

#include <cmath>
#include <cstdio>

// Builds the object and turns its messages into settings and FOF starts. Handlers change only
// `msg` and publish it whole; the signal routine takes it into `live`, so neither side edits the
// other's copy. Bang, start and trigger also queue FOFs through tressel_start_fof with audio
// false, and the routine begins these at its next vector. tressel_new needs the class pointer set
// by registration.
t_class *tressel_class = nullptr;

namespace {

double ms(const t_atom *a) { return atom_getfloat(a) * 0.001; }

// A formant number as given: integers as they are, floats truncated, anything else 0.
int64_t formant_number(const t_atom *a) {
  if (a->a_type == A_LONG) return a->a_w.w_long;
  if (a->a_type == A_FLOAT) return synth_count(a->a_w.w_float);
  return 0;
}

void formant_defaults(t_formant_settings *f) {
  f->amp = 0;
  f->freq = 440;
  f->bw = 10;
  f->debatt = 0.010;
  f->tex = 0.007;
  f->atten = 0.003;
}

// The six settings of formant n from atoms amp freq bw tex debatt atten (as many as given):
// frequency and bandwidth only within 0 .. nyquist, times from ms, 0 when not above 0.
void store_settings(t_tressel *x, t_formant_settings *f, long argc, const t_atom *argv) {
  // Atoms that are not given leave their settings as they were, so a short list changes only the
  // leading ones.
  if (argc > 0) f->amp = atom_getfloat(&argv[0]);
  if (argc > 1) {
    double v = atom_getfloat(&argv[1]);
    if (v >= 0 && v <= x->nyquist) f->freq = v;
  }
  if (argc > 2) {
    double v = atom_getfloat(&argv[2]);
    if (v >= 0 && v <= x->nyquist) f->bw = v;
  }
  // The list order differs from the struct: tex comes before debatt. The atoms 7 10 3 give tex
  // 0.007, debatt 0.010 and atten 0.003, the defaults.
  if (argc > 3) f->tex = atom_getfloat(&argv[3]) > 0 ? ms(&argv[3]) : 0;
  if (argc > 4) f->debatt = atom_getfloat(&argv[4]) > 0 ? ms(&argv[4]) : 0;
  if (argc > 5) f->atten = atom_getfloat(&argv[5]) > 0 ? ms(&argv[5]) : 0;
}

// One FOF of every formant at the fundamental, from a message; false at the first that finds
// no free grain (the formants after it start none).
bool start_every_formant(t_tressel *x, double delay) {
  // Formants are numbered from 1. FOFs already handed over before a failure still play, and with 0
  // formants the result is true.
  for (int64_t k = 1; k <= x->nformants; ++k)
    if (!tressel_start_fof(x, k, x->msg.fundamental.value, delay, false)) return false;
  return true;
}

}  // namespace

extern "C" {

void *tressel_new(t_symbol *s, long argc, t_atom *argv) {
  (void)s;
  t_tressel *x = static_cast<t_tressel *>(object_alloc(tressel_class));
  if (!x) return nullptr;
  // Without usable arguments the box gets one formant and one channel.
  if (argc < 0 || !argv) argc = 0;
  // The proxy makes the second inlet and writes its number into inletnum, which tressel_set_float
  // reads to choose the setting.
  x->proxy = proxy_new(x, 1, &x->inletnum);
  z_dsp_setup(&x->ob, 1);
  // The signal routine clears its outputs before it reads the input, so a shared vector would wipe
  // the fundamental signal.
  x->ob.z_misc = Z_NO_INPLACE;

  int32_t v;
  x->nformants = 1;
  if (argc >= 1 && synth_atom_int32(&argv[0], &v)) {
    x->nformants = v < 0 ? 0 : v;  // a negative count reads as 0 formants
    if (x->nformants > TRESSEL_MAXFORMANTS) {
      x->nformants = TRESSEL_MAXFORMANTS;
      post("tressel~: maximum # of formants is 10");
    }
  }
  x->nchans = 1;
  if (argc >= 2 && synth_atom_int32(&argv[1], &v)) {
    x->nchans = v > 0 ? v : 0;
    if (x->nchans > TRESSEL_MAXCHANS) {
      x->nchans = TRESSEL_MAXCHANS;
      post("tressel~: # of chans set to %d: the maximum", TRESSEL_MAXCHANS);
    }
  }
  for (int64_t j = 0; j < x->nchans; ++j) outlet_new(x, "signal");

  // The signal routine adds 1 before it starts a period's FOFs, so the first period counts as 0.
  x->oct_count = -1;
  t_tressel_settings &m = x->msg;
  m = t_tressel_settings();
  for (int64_t k = 0; k < TRESSEL_MAXFORMANTS; ++k) formant_defaults(&m.formants[k]);
  for (int64_t k = 0; k < TRESSEL_MAXFORMANTS; ++k) {
    // No values derived yet: the first FOF of each formant derives them.
    x->formants[k] = t_formant();
    // NaN equals no frequency, so derived_from fails until derive has run, whatever the settings
    // are.
    x->formants[k].freq = std::nan("");
  }
  x->inletnum = 0;
  x->maxgrains = SYNTH_MAXGRAINS;
  // A period starts once this reaches the sample rate, growing by the fundamental each sample:
  // from 1, at 100 Hz and 44100, first at sample 441.
  x->pulse_acc = 1;
  m.fundamental.value = 100;
  m.octaviation = 0;
  // Everything goes to the first outlet until vectors or panmix changes the gains.
  for (int j = 0; j < SYNTH_NGAINS; ++j) m.gains[j] = j == 0 ? 1 : 0;
  x->sr = synth_int32(sys_getsr());
  x->overlap_flag = 0;
  x->f0_signal = 0;
  x->pi = M_PI;
  x->twopi = 2 * M_PI;
  x->one_over_sr = 1.0 / x->sr;
  x->pi_over_sr = M_PI / x->sr;
  x->nyquist = 0.5 * x->sr;
  // `live` and the mailbox begin with the same settings as `msg`, so the signal routine has a full
  // set before any message arrives.
  x->live = m;
  x->mail.init(m);
  synth_pool_init(x->grains);
  x->starts.init();
  x->reset_epoch = 0;
  x->notes.init(x, reinterpret_cast<method>(tressel_post_notes));
  return x;
}

void tressel_free(t_tressel *x) {
  // Leaves the signal chain first, because the signal routine still uses the notes freed next.
  z_dsp_free(&x->ob);
  x->notes.free();
  if (x->proxy) object_free(x->proxy);
}

void tressel_dsp(t_tressel *x, t_object *dsp64, short *count, double samplerate, long maxvectorsize,
                 long flags) {
  (void)maxvectorsize;
  (void)flags;
  // Nonzero when a signal is connected to the first inlet; the routine then reads the fundamental
  // from it at each sample.
  x->f0_signal = count ? count[0] : 0;
  int32_t sr = synth_int32(samplerate);
  x->sr = sr;
  // The derived constants follow the chain's rate (see fog~).
  if (sr > 0) {
    // A changed value here makes derived_from fail, so each formant is derived anew at its next
    // FOF.
    x->one_over_sr = 1.0 / sr;
    x->pi_over_sr = M_PI / sr;
    x->nyquist = 0.5 * sr;
  }
  dsp_add64(dsp64, &x->ob.z_ob, reinterpret_cast<t_perfroutine64>(tressel_perform), 0, nullptr);
}

void tressel_set_float(t_tressel *x, double f) {
  // A negative fundamental becomes 0, at which the period accumulator no longer advances.
  if (x->inletnum == 0)
    x->msg.fundamental.set(f >= 0 ? f : 0);
  else if (x->inletnum == 1)
    x->msg.octaviation = f;
  else
    return;
  tressel_publish(x);
}

void tressel_set_int(t_tressel *x, t_atom_long n) { tressel_set_float(x, static_cast<double>(n)); }

void tressel_assist(t_tressel *x, void *b, long m, long a, char *s) {
  (void)x;
  (void)b;
  if (!s) return;
  if (m == ASSIST_INLET && a == 0)
    std::snprintf(s, 512, "%s", "(signal/float) Fundamental freq (Hz)");
  else if (m == ASSIST_INLET && a == 1)
    std::snprintf(s, 512, "%s", "(float) ocatviation coefficient (optional - default 0)");
  else if (m == ASSIST_OUTLET && a >= 0)
    std::snprintf(s, 512, "(signal) channel %ld", a + 1);
}

void tressel_bang(t_tressel *x) {
  if (!start_every_formant(x, 0)) post("tressel~: FOF needs more overlaps");
}

// Only advances the epoch. Each start carries the epoch read when it was asked for, which tells
// older FOFs from those asked for after the reset. Atomic, as the signal routine reads it too.
void tressel_reset(t_tressel *x) { __atomic_add_fetch(&x->reset_epoch, 1u, __ATOMIC_ACQ_REL); }

void tressel_start(t_tressel *x, t_symbol *s, long argc, t_atom *argv) {
  (void)s;
  if (argc > 1) {
    post("tressel~:start:too many arguments");
    return;
  }
  double delay = 0;
  // Milliseconds to seconds: 250 gives 0.25, or 11025 samples at 44100. A negative delay counts as
  // 0.
  if (argc == 1 && atom_getfloat(&argv[0]) >= 0) delay = ms(&argv[0]);
  if (!start_every_formant(x, delay)) post("tressel~:FOF needs more overlaps");
}

void tressel_trigger(t_tressel *x, t_symbol *s, long argc, t_atom *argv) {
  (void)s;
  if (argc < 2) {
    post("tressel~:trigger:too few arguments-minimum is two: formant# and delay");
    return;
  }
  if (argc > 8) {
    post("tressel~:trigger:too many arguments");
    return;
  }
  int64_t n = formant_number(&argv[0]);
  // Also turns away symbols, which read as 0, and keeps n - 1 inside the formant array.
  if (n < 1 || n > x->nformants) {
    post("tressel~:trigger:formant number invalid");
    return;
  }
  double delay = atom_getfloat(&argv[1]) >= 0 ? ms(&argv[1]) : 0;
  // Stored before the start below, which copies the formant's settings out of `msg`.
  store_settings(x, &x->msg.formants[n - 1], argc - 2, argv + 2);
  // Stops the periodic FOFs of a message-driven fundamental, leaving those asked for by messages.
  x->msg.fundamental.set(0);
  tressel_publish(x);
  if (!tressel_start_fof(x, n, 0, delay, false)) post("tressel~: FOF needs more overlaps");
}

void tressel_formant(t_tressel *x, t_symbol *s, long argc, t_atom *argv) {
  (void)s;
  if (argc != 7) {
    post("tressel~:formant list:wrong number of arguments");
    return;
  }
  int64_t n = formant_number(&argv[0]);
  if (n < 1 || n > x->nformants) {
    post("tressel~:formant list:formant number invalid");
    return;
  }
  // Starts no FOF itself: the new settings are heard from the formant's next one.
  store_settings(x, &x->msg.formants[n - 1], 6, argv + 1);
  tressel_publish(x);
}

void tressel_vectors(t_tressel *x, t_symbol *s, long argc, t_atom *argv) {
  (void)s;
  if (argc != 3) {
    post("tressel~:vector list --> wrong number of arguments");
    return;
  }
  if (synth_vector_gains(x->msg.gains, static_cast<long>(x->nchans), atom_getfloat(&argv[0]),
                         atom_getfloat(&argv[1]), atom_getfloat(&argv[2])))
    tressel_publish(x);
}

void tressel_panmix(t_tressel *x, t_symbol *s, long argc, t_atom *argv) {
  (void)s;
  const synth_panmix_result r =
      synth_panmix(x->msg.gains, static_cast<long>(x->nchans), argc, argv);
  // Published before the result is looked at, so this happens even when an error line follows.
  tressel_publish(x);
  switch (r) {
    case SYNTH_PANMIX_TOO_MANY: post("tressel~:panmix list:too many arguments"); break;
    case SYNTH_PANMIX_WRONG_COUNT:
      post("tressel~:panmix list --> wrong number of arguments");
      break;
    case SYNTH_PANMIX_DONE: break;
  }
}

}  // extern "C"
