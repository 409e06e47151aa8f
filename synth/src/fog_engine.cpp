// fog~: grain starts, envelope constants, the interpolation table and the signal routine.
#include <cmath>
#include <type_traits>

#include "platform/simd/simd.h"
#if ZORVAN_SSE2()
#include <emmintrin.h>
#endif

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

t_fog_start fog_start_now(const t_fog *x, const t_fog_settings &st, double amplitude,
                          double density, double transposition, double position, double delay) {
  t_fog_start s;
  s.amplitude = amplitude;
  s.density = density;
  s.transposition = transposition;
  s.position = position;
  s.delay = delay;
  s.onoff = st.onoff.value;
  s.ps_cf = st.ps_cf;
  s.tex = st.tex;
  s.atten = st.atten;
  s.debatt = st.debatt;
  s.band = st.band;
  s.octaviation = st.octaviation;
  for (int j = 0; j < SYNTH_NGAINS; ++j) s.gains[j] = st.gains[j];
  s.epoch = __atomic_load_n(&x->reset_epoch, __ATOMIC_ACQUIRE);
  s.from_message = 0;
  s.own_position = 0;
  s.amplitude_changes = s.position_changes = s.onoff_changes = 0;
  s.settings_seq = 0;
  return s;
}

t_fog_start fog_start_asked(const t_fog *x, double density, double position, double delay,
                            bool explicit_position) {
  const t_fog_settings &m = x->msg;
  t_fog_start s = fog_start_now(x, m, m.amplitude.value, density, m.transposition,
                                explicit_position ? position : m.position.value, delay);
  s.from_message = 1;
  s.own_position = explicit_position ? 1 : 0;
  s.amplitude_changes = m.amplitude.changes;
  s.position_changes = m.position.changes;
  s.onoff_changes = m.onoff.changes;
  s.settings_seq = m.seq;
  return s;
}

void fog_publish(t_fog *x) {
  ++x->msg.seq;
  x->mail.publish(x->msg);
}

int newpulse(t_fog *x, t_grain *g, const t_fog_start &s) {
  const double sr = x->sr;
  double tex_used, atten_used, debatt_used, band_used;
  if (s.onoff == 1) {
    tex_used = x->ps_tex;
    atten_used = x->ps_atten;
    debatt_used = x->ps_debatt;
    band_used = 0;
    if (s.ps_cf > 0) {
      const double cf = s.ps_cf;
      if (s.tex > 0) tex_used = (1 - cf) * x->ps_tex + cf * s.tex;
      if (s.atten > 0) atten_used = (1 - cf) * x->ps_atten + cf * s.atten;
      if (s.debatt > 0) debatt_used = (1 - cf) * x->ps_debatt + cf * s.debatt;
      if (s.band > 0) band_used = cf * s.band;
    }
  } else {
    tex_used = s.tex;
    atten_used = s.atten;
    debatt_used = s.debatt;
    band_used = s.band;
  }
  // The constants follow the durations of each grain and the rate it plays at.
  synth_env_follow(&x->env, tex_used, atten_used, x->one_over_sr);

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
  synth_env_start(g, x->env, debatt_used, corr, sr);
  g->phase = s.position * sr + off;
  g->amp = amplitude;
  for (int j = 0; j < SYNTH_NGAINS; ++j) g->gains[j] = s.gains[j];
  g->epoch = s.epoch;
  return 1;
}

namespace {

// The amplitude, onoff and position of a start asked for by a message, out of the signal
// routine's settings, which hold no copy of the handlers' published after the start.
void settle_asked(const t_fog *x, t_fog_start *s) {
  if (!s->from_message) return;
  const t_fog_settings &l = x->live;
  synth_shared<double> a{s->amplitude, s->amplitude_changes}, p{s->position, s->position_changes};
  synth_shared<int32_t> o{s->onoff, s->onoff_changes};
  s->amplitude = l.amplitude.as_asked(a);
  if (!s->own_position) s->position = l.position.as_asked(p);
  s->onoff = l.onoff.as_asked(o);
  s->from_message = 0;
}

// Starts the first free grain (claimed by the caller) and links it, or gives the claim back
// when octaviation suppresses the start.
void start_claimed(t_fog *x, t_fog_start s) {
  t_grain *g = x->grains[0].next_free;
  if (!g) {  // cannot happen while claims and the free list agree; keep the count honest
    x->starts.unclaim();
    return;
  }
  settle_asked(x, &s);
  if (newpulse(x, g, s))
    synth_pool_link(x->grains);
  else
    x->starts.unclaim();
}

// Frame and fraction of a phase whose integer part is not exact in 64 bits, wrapped in double
// precision: NaN and infinity (which wraps to NaN) read at phase 0.
void wrap_huge(double phase, int64_t frames, int64_t *f, double *a) {
  const double fr = static_cast<double>(frames);
  double fi = std::floor(phase);
  *a = phase - fi;
  double w = std::fmod(fi, fr);
  if (w < 0) w += fr;
  if (!(w >= 0 && w < fr) || !(*a >= 0)) {
    w = 0;
    *a = 0;
  }
  *f = static_cast<int64_t>(w);
  if (*f >= frames) *f = frames - 1;
}

// What every grain of a vector reads: the buffer's samples, taken once per vector, and the
// interpolation weights.
struct source_view {
  const double (*fourpoint)[4];
  const float *samples;  // frames x chans, interleaved
  int64_t frames, chans;
  double inner_end;  // frames - 2: phases below it (from 1 on) have their four frames inside
};

// One sample of the buffer at a phase in [1, frames - 2), whose four frames lie inside it: the
// integer part and the fraction of a phase of 1 or more are exact, so the weights' row
// (fraction x 256) is at most 255. MONO: a buffer of one channel.
template <bool MONO>
__attribute__((always_inline)) inline double read_inner(const source_view &src, double phase) {
  const int64_t chans = MONO ? 1 : src.chans;
  const int64_t f = static_cast<int64_t>(phase);
  const double *wt = src.fourpoint[static_cast<int>((phase - static_cast<double>(f)) * 256)];
  const float *p = src.samples + f * chans;
  return ((wt[0] * static_cast<double>(p[-chans]) + wt[1] * static_cast<double>(p[0])) +
          wt[2] * static_cast<double>(p[chans])) +
         wt[3] * static_cast<double>(p[2 * chans]);
}

// How many of the next `limit` samples of a grain at `phase`, advancing by inc, surely read
// inside the buffer the short way: their phases stay in [1, inner_end - 1], a frame short of the
// end, far more than the rounding of the phase sums.
inline long inner_run(double phase, double inc, double inner_end, long limit) {
  const double room = inner_end - 1 - phase;
  if (!(phase >= 1 && room > 0 && inc >= 0)) return 0;
  if (inc * static_cast<double>(limit) < room) return limit;
  const double n = room / inc;
  return n >= static_cast<double>(limit) ? limit : static_cast<long>(n);
}

// One sample of the buffer at a phase in frames: 4-point interpolation on the first channel,
// frames wrapped modulo the frame count. The frame is the integer part toward minus infinity and
// the weights' row comes from the fraction; a phase within the buffer or one length beyond
// either end needs neither a math function nor an integer division, and one whose four frames
// lie inside the buffer takes the shortest way. MONO: a buffer of one channel.
template <bool MONO>
__attribute__((always_inline)) inline double read_sample(const source_view &src, double phase) {
  if (phase >= 1 && phase < src.inner_end) return read_inner<MONO>(src, phase);
  const int64_t frames = src.frames, chans = MONO ? 1 : src.chans;
  const float *samples = src.samples;
  int64_t f;
  double a;
  const double lim = 4611686018427387904.0;  // 2^62
  if (phase > -lim && phase < lim) {
    f = static_cast<int64_t>(phase);
    if (static_cast<double>(f) > phase) --f;
    a = phase - static_cast<double>(f);
    if (f >= frames) {
      f -= frames;
      if (f >= frames) f %= frames;
    } else if (f < 0) {
      f += frames;
      if (f < 0) {
        f %= frames;
        if (f < 0) f += frames;
      }
    }
  } else {
    wrap_huge(phase, frames, &f, &a);
  }
  int k = static_cast<int>(a * 256);
  if (k > 255) k = 255;
  const double *wt = src.fourpoint[k];
  const int64_t fm1 = f == 0 ? frames - 1 : f - 1;
  const int64_t f1 = f + 1 == frames ? 0 : f + 1;
  const int64_t f2 = f1 + 1 == frames ? 0 : f1 + 1;
  auto s = [&](int64_t g) { return static_cast<double>(samples[g * chans]); };
  return ((wt[0] * s(fm1) + wt[1] * s(f)) + wt[2] * s(f1)) + wt[3] * s(f2);
}

// The played samples i .. i1 - 1 of one grain, its state in locals (the outputs could alias
// it otherwise): each played value, under the envelopes, goes to emit(i, v, amp). Returns the
// sample after the last one played and sets *ended when the grain ran out. RECKON: runs whose
// phases stay inside the buffer read without the range tests (see inner_run).
template <bool MONO, bool RECKON, class Emit>
__attribute__((always_inline)) inline long grain_samples(t_grain *g, const source_view &src, long i,
                                                         long i1, bool *ended, Emit emit) {
  const double inner_end = src.inner_end;
  double phase = g->phase, amp = g->amp;
  const double inc = g->increment, amp_decay = g->amp_decay;
  synth_env e;
  e.load(g);
  *ended = false;
  while (i < i1) {
    // A run of samples that neither envelope shapes and that does not end the grain: the same
    // operations without the envelopes' tests.
    if (e.attack_left < 2) {
      int64_t m = e.remaining - (e.decay_len > 1 ? e.decay_len : 1);
      if (m > i1 - i) m = i1 - i;
      if (m > 0) {
        const long stop = i + static_cast<long>(m);
        while (i < stop) {
          const long run = RECKON ? inner_run(phase, inc, inner_end, stop - i) : 0;
          if (run > 0) {
            for (const long end = i + run; i < end; ++i) {
              const double v = read_inner<MONO>(src, phase);
              phase += inc;
              emit(i, v, amp);
              amp *= amp_decay;
            }
            continue;
          }
          for (; i < stop; ++i) {
            const double v = read_sample<MONO>(src, phase);
            phase += inc;
            emit(i, v, amp);
            amp *= amp_decay;
          }
        }
        e.remaining -= m;
        e.attack_left -= m;
        continue;
      }
    }
    double v = read_sample<MONO>(src, phase);
    phase += inc;
    v = e.apply(v);
    emit(i, v, amp);
    ++i;
    if (--e.remaining <= 0) {
      *ended = true;
      break;
    }
    amp *= amp_decay;
  }
  // A band far above the rate drives the amplitude towards the denormal range, where every
  // operation costs many cycles: below any audible value it is 0.
  amp = synth_untiny(amp);
  g->phase = phase;
  g->amp = amp;
  e.store(g);
  return i;
}

// The played samples i .. i1 - 1 of one grain mixed into the outlets; true when the grain runs
// out. NOUT is the outlet count when it is 1 or 2, so that the mixing loop unrolls, and 0 for
// any count nout (the way for spans of a few samples, which reckons no runs); MONO a buffer of
// one channel.
template <int NOUT, bool MONO>
bool play_grain(t_grain *g, const source_view &src, double **outs, long nout, long i, long i1) {
  synth_mix<NOUT> mix(g, outs, nout);
  bool ended;
  grain_samples<MONO, (NOUT > 0)>(g, src, i, i1, &ended,
                                  [&](long k, double v, double amp) { mix.add(k, v, amp); });
  return ended;
}

// Samples buffered by play_span_mixed before they are mixed into the outlets.
constexpr long kMixChunk = 64;

// The played values (under the envelopes) and amplitudes of one grain from sample i on, at most
// up to i1 (i1 - i <= kMixChunk), into v and a; returns how many it played and sets *ended when
// the grain ran out.
template <bool MONO>
long fill_grain(t_grain *g, const source_view &src, long i, long i1, double *vb, double *ab,
                bool *ended) {
  const long i0 = i;
  return grain_samples<MONO, true>(g, src, i, i1, ended,
                                   [&](long k, double v, double amp) {
                                     vb[k - i0] = v;
                                     ab[k - i0] = amp;
                                   }) -
         i0;
}

// Grains that play a whole chunk, consecutive in the active list, mixed together: each output
// sample gets their terms one after the other in list order, loaded and stored once.
constexpr int kBatch = 4;
template <int NOUT> struct mix_batch {
  alignas(16) double v[kBatch][kMixChunk];
  alignas(16) double a[kBatch][kMixChunk];
  alignas(16) double g[kBatch][NOUT][2];  // each gain twice, for two-lane products
  int n = 0;

  // out[j][k] += g[b][j] * v[b][k] * a[b][k] for k < m, every j < NOUT and the NB grains b
  // from first on, in that order: the same operations in the same order as one sample at a time
  // (the product, then the sum), two samples at a time where the machine has two-lane double
  // arithmetic, each output sample loaded and stored once.
  template <int NB> void mix_n(double *const *out, long m, int first) const {
    const double(*const vs)[kMixChunk] = v + first, (*const as)[kMixChunk] = a + first;
    const double(*const gs)[NOUT][2] = g + first;
    long k = 0;
#if ZORVAN_SSE2()
    for (; k + 2 <= m; k += 2) {
      __m128d vv[NB], aa[NB];
#pragma GCC unroll 4
      for (int b = 0; b < NB; ++b) {
        vv[b] = _mm_load_pd(vs[b] + k);
        aa[b] = _mm_load_pd(as[b] + k);
      }
#pragma GCC unroll 8
      for (int j = 0; j < NOUT; ++j) {
        double *o = out[j] + k;
        __m128d sum = _mm_loadu_pd(o);
#pragma GCC unroll 4
        for (int b = 0; b < NB; ++b)
          sum = _mm_add_pd(sum, _mm_mul_pd(_mm_mul_pd(_mm_load_pd(gs[b][j]), vv[b]), aa[b]));
        _mm_storeu_pd(o, sum);
      }
    }
#endif
    for (; k < m; ++k)
      for (int j = 0; j < NOUT; ++j) {
        double sum = out[j][k];
        for (int b = 0; b < NB; ++b) sum += gs[b][j][0] * vs[b][k] * as[b][k];
        out[j][k] = sum;
      }
  }
  // Mixes the grains gathered so far into samples 0 .. m - 1 of out.
  void flush(double *const *out, long m) {
    switch (n) {
      case 1: mix_n<1>(out, m, 0); break;
      case 2: mix_n<2>(out, m, 0); break;
      case 3: mix_n<3>(out, m, 0); break;
      case 4: mix_n<4>(out, m, 0); break;
      default: break;
    }
    n = 0;
  }
};

// Samples i0 .. i1 - 1 of every active grain on NOUT outlets (4 or 8), chunk by chunk: the
// grains that play a whole chunk are mixed kBatch at a time, any other grain alone in its place,
// so that each output sample sums the grains in list order as play_span does. A waiting grain
// first counts down its delay; a grain that runs out goes back to the free list.
template <int NOUT, bool MONO>
void play_span_mixed(t_fog *x, const source_view &src, double **outs, long i0, long i1) {
  t_grain *grains = x->grains;
  mix_batch<NOUT> batch;
  for (long c0 = i0; c0 < i1; c0 += kMixChunk) {
    const long c1 = i1 - c0 > kMixChunk ? c0 + kMixChunk : i1, len = c1 - c0;
    double *out[NOUT];
    for (int j = 0; j < NOUT; ++j) out[j] = outs[j] + c0;
    t_grain *prev = &grains[0];
    for (t_grain *g = grains[0].next; g;) {
      t_grain *next = g->next;
      long i = c0;
      if (g->delay > 0) {
        const long wait = g->delay < len ? static_cast<long>(g->delay) : len;
        g->delay -= wait;
        i += wait;
      }
      bool ended = false;
      if (i < c1) {
        const int slot = batch.n;
        const long m = fill_grain<MONO>(g, src, i, c1, batch.v[slot], batch.a[slot], &ended);
        for (int j = 0; j < NOUT; ++j) batch.g[slot][j][0] = batch.g[slot][j][1] = g->gains[j];
        if (i == c0 && m == len) {
          if (++batch.n == kBatch) batch.flush(out, len);
        } else {
          batch.flush(out, len);  // the grains before this one in the list first
          double *o[NOUT];
          for (int j = 0; j < NOUT; ++j) o[j] = out[j] + (i - c0);
          batch.template mix_n<1>(o, m, slot);
        }
      }
      if (ended) {
        synth_pool_release(grains, prev, g);
        x->starts.unclaim();
      } else {
        prev = g;
      }
      g = next;
    }
    batch.flush(out, len);
  }
}

// Samples i0 .. i1 - 1 of every active grain.
void play_span(t_fog *x, const source_view &src, double **outs, long nout, long i0, long i1) {
  // Spans of a few samples (small vectors, dense starts) cost less grain by grain.
  if ((nout == 8 || nout == 4) && i1 - i0 >= 16) {
    auto mixed = [&](auto mono) {
      constexpr bool M = decltype(mono)::value;
      if (nout == 8)
        play_span_mixed<8, M>(x, src, outs, i0, i1);
      else
        play_span_mixed<4, M>(x, src, outs, i0, i1);
    };
    if (src.chans == 1)
      mixed(std::true_type());
    else
      mixed(std::false_type());
    return;
  }
  synth_play_span(x->grains, x->starts, i0, i1, [&](t_grain *g, long i, long end) {
    auto play = [&](auto mono) {
      constexpr bool M = decltype(mono)::value;
      if (nout == 2) return play_grain<2, M>(g, src, outs, nout, i, end);
      if (nout == 1) return play_grain<1, M>(g, src, outs, nout, i, end);
      return play_grain<0, M>(g, src, outs, nout, i, end);
    };
    return src.chans == 1 ? play(std::true_type()) : play(std::false_type());
  });
}

}  // namespace

bool fog_start_grain(t_fog *x, t_fog_start s, bool audio) {
  return synth_start_grain(
      x->starts, s, audio, [x](const t_fog_start &r) { start_claimed(x, r); },
      [](t_fog_start &) {});
}

namespace {

// The handlers' copy p into the signal routine's settings.
void apply_settings(t_fog *x, const t_fog_settings *p) {
  t_fog_settings &l = x->live;
  synth_shared<double> position = l.position, amplitude = l.amplitude, density = l.density,
                       time = l.time;
  synth_shared<int32_t> onoff = l.onoff;
  l = *p;
  position.take(p->position);
  amplitude.take(p->amplitude);
  density.take(p->density);
  time.take(p->time);
  onoff.take(p->onoff);
  l.position = position;
  l.amplitude = amplitude;
  l.density = density;
  l.time = time;
  l.onoff = onoff;
}

// The handed-over starts asked for before the handlers' copy number *seq (all of them for
// nullptr), in order: started at once at the start of a vector (now), else settled and parked
// for the next vector.
void take_starts_before(t_fog *x, const uint32_t *seq, bool now) {
  while (const t_fog_start *r = x->starts.peek()) {
    if (seq && static_cast<int32_t>(r->settings_seq - *seq) >= 0) return;
    t_fog_start s;
    x->starts.pop(&s);
    // Claims bound the parked starts as they bound the queue: never more than the pool.
    if (now || x->nparked >= SYNTH_MAXGRAINS) {
      start_claimed(x, s);
    } else {
      settle_asked(x, &s);
      x->parked[x->nparked++] = s;
    }
  }
}

// During a vector: the handlers' settings published since the last take, after the starts asked
// for before them; false when there were none.
bool take_settings(t_fog *x) {
  const t_fog_settings *p = x->mail.take();
  if (!p) return false;
  take_starts_before(x, &p->seq, false);
  apply_settings(x, p);
  return true;
}

// At the start of a vector: the starts parked during the last one, then the handed-over starts
// and the handlers' settings in the order they were asked for and published, then the resets
// counted meanwhile.
void take_handed_over(t_fog *x) {
  for (int32_t k = 0; k < x->nparked; ++k) start_claimed(x, x->parked[k]);
  x->nparked = 0;
  if (const t_fog_settings *p = x->mail.take()) {
    take_starts_before(x, &p->seq, true);
    apply_settings(x, p);
  }
  take_starts_before(x, nullptr, true);
  synth_apply_resets(x->grains, __atomic_load_n(&x->reset_epoch, __ATOMIC_ACQUIRE));
}

// "getfog" events asked for since the last vector; at most as many per vector as marker grains
// could start, the rest in the next vectors.
void take_getfog(t_fog *x) {
  uint32_t n = __atomic_load_n(&x->getfog_requests, __ATOMIC_ACQUIRE);
  if (n == 0) return;
  if (n > SYNTH_MAXGRAINS / 2) n = SYNTH_MAXGRAINS / 2;
  __atomic_sub_fetch(&x->getfog_requests, n, __ATOMIC_ACQ_REL);
  for (uint32_t k = 0; k < n; ++k) SDIFtuples_event(x, true);
}

}  // namespace

extern "C" void fog_perform(t_fog *x, t_object *dsp64, double **ins, long numins, double **outs,
                            long numouts, long n, long flags, void *userparam) {
  (void)dsp64;
  (void)flags;
  (void)userparam;
  for (long j = 0; j < numouts; ++j)
    for (long i = 0; i < n; ++i) outs[j][i] = 0;
  take_handed_over(x);
  take_getfog(x);
  if (x->ob.z_disabled) return;

  t_buffer *b = __atomic_load_n(&x->buffer, __ATOMIC_ACQUIRE);
  if (!b) return;
  // A buffer that its name no longer binds may be deleted: read only a bound one.
  t_symbol *name = __atomic_load_n(&x->bufname, __ATOMIC_ACQUIRE);
  if (!name || __atomic_load_n(&name->s_thing, __ATOMIC_ACQUIRE) != &b->b_obj) return;
  const t_buffer_use use(b);
  if (!use.valid()) return;
  const source_view src{x->fourpoint, b->b_samples, b->b_frames, b->b_nchans,
                        static_cast<double>(b->b_frames - 2)};
  // A buffer without frames plays silence.
  if (!src.samples || src.frames <= 0 || src.chans <= 0) return;

  t_fog_settings &l = x->live;
  double pos = l.position.value;
  const double A = l.amplitude.value, D = l.density.value, T = l.transposition;
  const double sr = x->sr;
  const long nout = numouts < SYNTH_NGAINS ? numouts : SYNTH_NGAINS;
  const double *in = numins > 0 ? ins[0] : nullptr;

  // The control of each sample (position, pulse train, marker clock) runs first; the grains
  // are played in spans up to each sample that starts grains.
  long span = 0;
  for (long i = 0; i < n; ++i) {
    // Settings that messages change during the vector hold from the next sample on: the grains
    // that start later in the vector start with them. Amplitude, density and transposition of
    // the pulse train hold for a whole vector.
    if (take_settings(x) && !x->position_signal) pos = l.position.value;
    if (x->position_signal && in) pos = in[i] * 0.001;
    const bool pulse = x->pulse_acc >= sr;
    if (pulse || (l.onoff.value > 0 && x->marker_acc >= sr)) {
      play_span(x, src, outs, nout, span, i);
      span = i;
    }
    if (pulse) {
      synth_take_pulse(&x->pulse_acc, sr);
      // The start takes the reset count as it is now: a reset that arrives during the vector
      // ends the grains begun before it, not those begun after it.
      if (!fog_start_grain(x, fog_start_now(x, l, A, D, T, pos, -1), true)) x->overlap_flag = 1;
    }
    if (l.onoff.value > 0) {
      l.time.value = pos;
      if (x->marker_acc >= sr) {
        synth_take_pulse(&x->marker_acc, sr);
        SDIFtuples_event(x, true);
      }
      x->marker_acc += x->rate;
    }
    x->pulse_acc += D;
  }
  play_span(x, src, outs, nout, span, n);
  synth_flush_outputs(outs, nout, n);
  if (x->position_signal) l.position.value = pos;
  // An absurd density or marker rate can overflow an accumulator to infinity, which would then
  // fire every sample for good: such an accumulator starts again from 0.
  if (!std::isfinite(x->pulse_acc)) x->pulse_acc = 0;
  if (!std::isfinite(x->marker_acc)) x->marker_acc = 0;
  if (x->overlap_flag) {
    fog_note(x, true, synth_note{FOG_NOTE_OVERLAPS, 0, 0, 0, nullptr});
    x->overlap_flag = 0;
  }
}
