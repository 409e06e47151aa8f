// tressel~: derived formant values, FOF starts and the signal routine.
#include <cmath>

#include "synth/src/tressel.h"

namespace {

// The derived values of a formant from its settings at the current rate.
void derive(const t_tressel *x, t_formant *f, const t_formant_settings &st) {
  synth_env_refresh(&f->env, st.tex, st.atten, x->one_over_sr);
  f->freq = st.freq;
  f->bw = st.bw;
  f->omega_s = x->twopi * st.freq;
  double w = f->omega_s * x->one_over_sr;
  f->phase1 = -w;
  f->phase2 = -2 * w;
  double r = std::exp(-x->pi_over_sr * st.bw);
  f->bw_gain = std::exp(x->pi_over_sr * st.bw);
  f->res_a1 = 2 * r * std::cos(w);
  f->res_a2 = -r * r;
  f->pi_bw = x->pi * st.bw;
}

// True when f was derived from these settings at the current rate.
bool derived_from(const t_tressel *x, const t_formant &f, const t_formant_settings &st) {
  return f.freq == st.freq && f.bw == st.bw && f.env.tex == st.tex && f.env.atten == st.atten &&
         f.env.one_over_sr == x->one_over_sr;
}

// Starts one FOF of a formant with settings st and derived values f under the octaviation
// coefficient oct.
int start_fof(t_tressel *x, t_fof *g, const t_formant_settings &st, const t_formant &f, double oct,
              double fundamental, double delay, const double *gains, uint32_t epoch) {
  double amp = st.amp;
  // The period counter is advanced by the signal routine, once for all formants of a period.
  if (!synth_octaviation(oct, x->oct_count, &amp)) return 0;

  const double sr = x->sr;
  double corr = 0;
  if (fundamental != 0) corr = x->pulse_acc / (fundamental * sr);
  if (delay >= 0) {
    int64_t count = synth_count(sr * delay);
    corr = delay - static_cast<double>(count) * x->one_over_sr;
    g->delay = count;
  } else {
    g->delay = 0;
  }
  synth_env_start(g, f.env, st.debatt, corr, sr);
  double A = amp * std::exp(-f.pi_bw * corr) * f.bw_gain;
  double theta = corr * f.omega_s;
  g->res_a1 = f.res_a1;
  g->res_a2 = f.res_a2;
  g->y1 = A * std::sin(theta + f.phase1);
  g->y2 = A * f.bw_gain * std::sin(theta + f.phase2);
  for (int j = 0; j < SYNTH_NGAINS; ++j) g->gains[j] = gains[j];
  g->epoch = epoch;
  return 1;
}

}  // namespace

int newpulse(t_tressel *x, t_fof *g, int64_t k, double fundamental, double delay,
             const double *gains, uint32_t epoch) {
  const t_formant_settings &st = x->live.formants[k - 1];
  t_formant *f = &x->formants[k - 1];
  if (!derived_from(x, *f, st)) derive(x, f, st);
  return start_fof(x, g, st, *f, x->live.octaviation, fundamental, delay, gains, epoch);
}

void tressel_publish(t_tressel *x) { x->mail.publish(x->msg); }

namespace {

// A start from the signal routine runs at once on the live formant; one handed over from a
// message plays the formant as it was when the message came, whatever messages follow before
// the routine's next vector, at the rate the routine runs at.
void start_claimed(t_tressel *x, const t_tressel_start &s, bool audio) {
  t_fof *g = x->grains[0].next_free;
  if (!g || s.formant < 1 || s.formant > x->nformants) {
    x->starts.unclaim();
    return;
  }
  int started;
  if (audio) {
    started = newpulse(x, g, s.formant, s.fundamental, s.delay, s.gains, s.epoch);
  } else {
    const t_formant *f = &x->formants[s.formant - 1];
    t_formant own;
    if (!derived_from(x, *f, s.settings)) {
      derive(x, &own, s.settings);
      f = &own;
    }
    started =
        start_fof(x, g, s.settings, *f, s.octaviation, s.fundamental, s.delay, s.gains, s.epoch);
  }
  if (started)
    synth_pool_link(x->grains);
  else
    x->starts.unclaim();
}

t_tressel_start make_start(const t_tressel_settings &st, int64_t k, double fundamental,
                           double delay, uint32_t epoch) {
  t_tressel_start s;
  s.formant = k;
  s.fundamental = fundamental;
  s.delay = delay;
  for (int j = 0; j < SYNTH_NGAINS; ++j) s.gains[j] = st.gains[j];
  s.epoch = epoch;
  s.octaviation = st.octaviation;
  if (k >= 1 && k <= TRESSEL_MAXFORMANTS) s.settings = st.formants[k - 1];
  return s;
}

// The handlers' settings published since the last take, into the signal routine's; false when
// there were none.
bool take_settings(t_tressel *x) {
  const t_tressel_settings *p = x->mail.take();
  if (!p) return false;
  synth_shared<double> f0 = x->live.fundamental;
  x->live = *p;
  f0.take(p->fundamental);
  x->live.fundamental = f0;
  return true;
}

// The played samples i .. i1 - 1 of one FOF, its state in locals (the outputs could alias it
// otherwise): the resonator recursion under the envelopes; true when the FOF runs out.
template <int NOUT> bool play_fof(t_fof *g, double **outs, long nout, long i, long i1) {
  const double a1 = g->res_a1, a2 = g->res_a2;
  double y1 = g->y1, y2 = g->y2;
  synth_env e;
  e.load(g);
  synth_mix<NOUT> mix(g, outs, nout);
  bool ended = false;
  for (; i < i1; ++i) {
    // A wide band damps the resonator into the denormal range, where every operation costs
    // many cycles: below any audible value it is 0.
    const double y = synth_untiny(a1 * y1 + a2 * y2);
    y2 = y1;
    y1 = y;
    const double v = e.apply(y);
    mix.add(i, v);
    if (--e.remaining <= 0) {
      ended = true;
      break;
    }
  }
  g->y1 = y1;
  g->y2 = y2;
  e.store(g);
  return ended;
}

// Samples i0 .. i1 - 1 of every active FOF.
void play_span(t_tressel *x, double **outs, long nout, long i0, long i1) {
  synth_play_span(x->grains, x->starts, i0, i1, [&](t_fof *g, long i, long end) {
    if (nout == 2) return play_fof<2>(g, outs, nout, i, end);
    if (nout == 1) return play_fof<1>(g, outs, nout, i, end);
    return play_fof<0>(g, outs, nout, i, end);
  });
}

}  // namespace

bool tressel_start_fof(t_tressel *x, int64_t k, double fundamental, double delay, bool audio) {
  t_tressel_start s = make_start(audio ? x->live : x->msg, k, fundamental, delay,
                                 __atomic_load_n(&x->reset_epoch, __ATOMIC_ACQUIRE));
  return synth_start_grain(
      x->starts, s, audio, [x](const t_tressel_start &r) { start_claimed(x, r, true); },
      [](t_tressel_start &) {});
}

extern "C" void tressel_perform(t_tressel *x, t_object *dsp64, double **ins, long numins,
                                double **outs, long numouts, long n, long flags, void *userparam) {
  (void)dsp64;
  (void)flags;
  (void)userparam;
  for (long j = 0; j < numouts; ++j)
    for (long i = 0; i < n; ++i) outs[j][i] = 0;
  take_settings(x);
  synth_take_handed_over(x->grains, x->starts, &x->reset_epoch,
                         [x](const t_tressel_start &r) { start_claimed(x, r, false); });
  if (x->ob.z_disabled) return;

  // Outlets beyond the eighth have no gain of their own and stay silent.
  const long nout = numouts < SYNTH_NGAINS ? numouts : SYNTH_NGAINS;
  const double sr = x->sr;
  const double *in = numins > 0 ? ins[0] : nullptr;
  double f0 = x->live.fundamental.value;
  // The periods of each sample run first; the FOFs are played in spans up to each sample that
  // starts a period.
  long span = 0;
  for (long i = 0; i < n; ++i) {
    // Settings that messages change during the vector hold from the next sample on.
    if (take_settings(x) && !x->f0_signal) f0 = x->live.fundamental.value;
    if (x->f0_signal && in) f0 = in[i] >= 0 ? in[i] : 0;
    if (x->pulse_acc >= sr) {
      play_span(x, outs, nout, span, i);
      span = i;
      synth_take_pulse(&x->pulse_acc, sr);
      x->oct_count += 1;
      for (int64_t k = 1; k <= x->nformants; ++k)
        if (!tressel_start_fof(x, k, f0, -1, true)) x->overlap_flag = 1;
    }
    x->pulse_acc += f0;
  }
  play_span(x, outs, nout, span, n);
  if (x->f0_signal) x->live.fundamental.value = f0;
  synth_flush_outputs(outs, nout, n);
  // An absurd fundamental can overflow the accumulator to infinity, which would then start
  // periods every sample for good: it starts again from 0.
  if (!std::isfinite(x->pulse_acc)) x->pulse_acc = 0;
  if (x->overlap_flag) {
    x->notes.post_later(synth_note{0, 0, 0, 0, nullptr});
    x->overlap_flag = 0;
  }
}

void tressel_post_notes(t_tressel *x) {
  synth_note n;
  while (x->notes.pop(&n)) post("tressel~:too many overlaps");
}
