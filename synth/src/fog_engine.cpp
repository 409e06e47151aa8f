// fog~: grain starts, envelope constants, the interpolation table and the signal routine.
#include <cmath>

#include "platform/atomics/OSAtomic.h"
#include "synth/src/fog.h"

void fourpoint_init(t_fog *x) {
  const double c = static_cast<double>(static_cast<float>(-1.0 / 6.0));
  for (int k = 0; k < 256; ++k) {
    double a = k / 256.0;
    x->fourpoint[k][0] = c * a * (1 - a) * (2 - a);
    x->fourpoint[k][1] = (1 + a) * 0.5 * (1 - a) * (2 - a);
    x->fourpoint[k][2] = (1 + a) * 0.5 * a * (2 - a);
    x->fourpoint[k][3] = (1 + a) * c * a * (1 - a);
  }
}

void refresh(t_fog *x) {
  synth_env_refresh(x->env_tex, x->env_atten, x->one_over_sr, &x->attack_rate, &x->attack_coef,
                    x->attack_init, &x->decay_rate, &x->decay_coef, x->decay_init);
}

t_fog_start fog_start_now(const t_fog *x, double amplitude, double density, double transposition,
                          double position, double delay) {
  t_fog_start s;
  s.amplitude = amplitude;
  s.density = density;
  s.transposition = transposition;
  s.position = position;
  s.delay = delay;
  s.onoff = x->onoff;
  s.ps_tex = x->ps_tex;
  s.ps_atten = x->ps_atten;
  s.ps_debatt = x->ps_debatt;
  s.ps_cf = x->ps_cf;
  s.tex = x->tex;
  s.atten = x->atten;
  s.debatt = x->debatt;
  s.band = x->band;
  s.octaviation = x->octaviation;
  for (int j = 0; j < SYNTH_NGAINS; ++j) s.gains[j] = x->gains[j];
  s.epoch = __atomic_load_n(&x->reset_epoch, __ATOMIC_ACQUIRE);
  s.refresh = 0;
  return s;
}

int newpulse(t_fog *x, t_grain *g, const t_fog_start &s) {
  const double sr = x->sr;
  double debatt_used, band_used;
  if (s.onoff == 1) {
    x->env_tex = s.ps_tex;
    x->env_atten = s.ps_atten;
    debatt_used = s.ps_debatt;
    band_used = 0;
    if (s.ps_cf > 0) {
      const double cf = s.ps_cf;
      if (s.tex > 0) x->env_tex = (1 - cf) * s.ps_tex + cf * s.tex;
      if (s.atten > 0) x->env_atten = (1 - cf) * s.ps_atten + cf * s.atten;
      if (s.debatt > 0) debatt_used = (1 - cf) * s.ps_debatt + cf * s.debatt;
      if (s.band > 0) band_used = cf * s.band;
    }
  } else {
    x->env_tex = s.tex;
    x->env_atten = s.atten;
    debatt_used = s.debatt;
    band_used = s.band;
  }
  if (s.refresh) refresh(x);

  double amplitude = s.amplitude;
  if (s.octaviation > 0) {
    x->oct_count += 1;
    if (!synth_octaviation(s.octaviation, x->oct_count, &amplitude)) return 0;
  }

  double corr = 0, off = 0;
  if (s.density != 0) {
    double q = x->pulse_acc / s.density;
    off = q * s.transposition;
    corr = q * x->one_over_sr;
  }
  if (s.delay >= 0) {
    int64_t count = synth_count(sr * s.delay + 1);
    corr = static_cast<double>(count) * x->one_over_sr - s.delay;
    off = sr * corr;
    g->delay = count;
  } else {
    g->delay = 0;
  }

  g->increment = s.transposition;
  if (band_used != x->last_band) {
    x->last_band = band_used;
    x->band_decay = std::exp(band_used * x->minus_pi_over_sr);
  }
  g->amp_decay = x->band_decay;
  synth_env_start(g, x->env_tex, debatt_used, x->env_atten, corr, sr, x->one_over_sr,
                  x->attack_rate, x->attack_init, x->attack_coef, x->decay_rate, x->decay_init,
                  x->decay_coef);
  g->phase = s.position * sr + off;
  g->amp = amplitude;
  for (int j = 0; j < SYNTH_NGAINS; ++j) g->gains[j] = s.gains[j];
  g->epoch = s.epoch;
  return 1;
}

namespace {

// Starts the first free grain (claimed by the caller) and links it, or gives the claim back
// when octaviation suppresses the start.
void start_claimed(t_fog *x, const t_fog_start &s) {
  t_grain *g = x->grains[0].next_free;
  if (!g) {  // cannot happen while claims and the free list agree; keep the count honest
    x->starts.unclaim();
    return;
  }
  if (newpulse(x, g, s))
    synth_pool_link(x->grains);
  else
    x->starts.unclaim();
}

// One sample of the buffer at a phase in frames: 4-point interpolation on the first channel,
// frames wrapped modulo the frame count. The phase is wrapped in double precision, so that a
// huge or infinite phase converts to no integer out of range; NaN (and infinity, which wraps to
// NaN) reads at phase 0.
double read_sample(const t_fog *x, const float *samples, int64_t frames, int64_t chans,
                   double phase) {
  const double fr = static_cast<double>(frames);
  double fi = std::floor(phase);
  double a = phase - fi;
  double w = std::fmod(fi, fr);
  if (w < 0) w += fr;
  if (!(w >= 0 && w < fr) || !(a >= 0)) {
    w = 0;
    a = 0;
  }
  int64_t f = static_cast<int64_t>(w);
  if (f >= frames) f = frames - 1;
  int k = static_cast<int>(a * 256);
  if (k > 255) k = 255;  // a phase just below an integer can give a == 1 after rounding
  const double *wt = x->fourpoint[k];
  auto s = [&](int64_t g) { return static_cast<double>(samples[g * chans]); };
  int64_t fm1 = (f + frames - 1) % frames, f1 = (f + 1) % frames, f2 = (f + 2) % frames;
  return ((wt[0] * s(fm1) + wt[1] * s(f)) + wt[2] * s(f1)) + wt[3] * s(f2);
}

}  // namespace

bool fog_start_grain(t_fog *x, t_fog_start s, bool audio) {
  // A start takes the refresh request as it is asked for, not when the signal routine carries
  // it out: of two starts handed over in one vector, each then gets the constants of its own
  // envelope.
  return synth_start_grain(
      x->starts, s, audio, [x](const t_fog_start &r) { start_claimed(x, r); },
      [x](t_fog_start &r) {
        r.refresh = __atomic_exchange_n(&x->refresh_flag, 0, __ATOMIC_ACQ_REL);
      });
}

extern "C" void fog_perform(t_fog *x, t_object *dsp64, double **ins, long numins, double **outs,
                            long numouts, long n, long flags, void *userparam) {
  (void)dsp64;
  (void)flags;
  (void)userparam;
  for (long j = 0; j < numouts; ++j)
    for (long i = 0; i < n; ++i) outs[j][i] = 0;
  synth_take_handed_over(x->grains, x->starts, &x->reset_epoch,
                         [x](const t_fog_start &r) { start_claimed(x, r); });
  if (x->ob.z_disabled) return;

  t_buffer *b = __atomic_load_n(&x->buffer, __ATOMIC_ACQUIRE);
  if (!b) return;
  // A buffer that its name no longer binds may be deleted: read only a bound one.
  t_symbol *name = __atomic_load_n(&x->bufname, __ATOMIC_ACQUIRE);
  if (!name || __atomic_load_n(&name->s_thing, __ATOMIC_ACQUIRE) != &b->b_obj) return;
  OSAtomicIncrement32(&b->b_inuse);
  if (!__atomic_load_n(&b->b_valid, __ATOMIC_ACQUIRE)) {
    OSAtomicDecrement32(&b->b_inuse);
    return;
  }
  const float *samples = b->b_samples;
  const int64_t frames = b->b_frames, chans = b->b_nchans;
  if (!samples || frames <= 0 || chans <= 0) {  // a buffer without frames plays silence
    OSAtomicDecrement32(&b->b_inuse);
    return;
  }

  double pos = x->position;
  const double A = x->amplitude, D = x->density, T = x->transposition;
  const double sr = x->sr;
  const long nout = numouts < SYNTH_NGAINS ? numouts : SYNTH_NGAINS;
  const double *in = numins > 0 ? ins[0] : nullptr;
  const uint32_t epoch = __atomic_load_n(&x->reset_epoch, __ATOMIC_ACQUIRE);

  for (long i = 0; i < n; ++i) {
    if (x->position_signal && in) pos = in[i] * 0.001;
    if (x->pulse_acc >= sr) {
      x->pulse_acc -= sr;
      t_fog_start s = fog_start_now(x, A, D, T, pos, -1);
      s.epoch = epoch;
      if (!fog_start_grain(x, s, true)) x->overlap_flag = 1;
    }
    if (x->onoff > 0) {
      x->time = pos;
      if (x->marker_acc >= sr) {
        x->marker_acc -= sr;
        SDIFtuples_event(x, true);
      }
      x->marker_acc += x->rate;
    }
    synth_play_sample(
        x->grains, x->starts, outs, nout, i,
        [&](t_grain *g) {
          double v = read_sample(x, samples, frames, chans, g->phase);
          g->phase += g->increment;
          return v;
        },
        [](const t_grain *g) { return g->amp; }, [](t_grain *g) { g->amp *= g->amp_decay; });
    x->pulse_acc += D;
  }
  x->position = pos;
  // An absurd density or marker rate can overflow an accumulator to infinity, which would then
  // fire every sample for good: such an accumulator starts again from 0.
  if (!std::isfinite(x->pulse_acc)) x->pulse_acc = 0;
  if (!std::isfinite(x->marker_acc)) x->marker_acc = 0;
  if (x->overlap_flag) {
    fog_note(x, true, synth_note{FOG_NOTE_OVERLAPS, 0, 0, 0, nullptr});
    x->overlap_flag = 0;
  }
  OSAtomicDecrement32(&b->b_inuse);
}
