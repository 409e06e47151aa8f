// Pieces shared by the two synthesizers fog~ and tressel~: the fixed grain pool with its free and
// active lists, the hand-over of grain starts from message handlers to the signal routine, the
// raised-cosine envelopes, the octaviation rule and the channel gains.
#ifndef SYNTH_SYNTH_COMMON_H
#define SYNTH_SYNTH_COMMON_H

#include <cmath>
#include <cstdint>

#include "host_api.h"

// Grain records in a pool: record 0 heads both lists, records 1 .. SYNTH_MAXGRAINS are grains.
#define SYNTH_MAXGRAINS 100
#define SYNTH_NGAINS 8

// A recursive state (an amplitude, a resonator output) smaller than this in magnitude is set to
// 0: far below any audible level (-600 dB), and above the denormal range of single and double
// precision, where arithmetic is slow.
#define SYNTH_TINY 1e-30

// A time or length in samples as a count: truncated toward zero, NaN gives 0 and values beyond
// +-2^62 saturate, so that no conversion overflows and later +1/-1 steps stay in range.
int64_t synth_count(double v);
// A 32-bit signed value from a double (NaN gives 0, saturating).
int32_t synth_int32(double v);
// The integer value of a number atom, its low 32 bits as a signed value (floats truncated and
// saturated first); false for an atom that is not a number.
bool synth_atom_int32(const t_atom *a, int32_t *out);

// Octaviation of one grain start. coef > 0 only: n = integer part (at most 30, so that the mask
// and the tested bit stay within 32 bits); pulses whose counter has any of the low n bits set are
// suppressed (false); of the others, those with bit n set are attenuated by n + 1 - coef (coef
// taken at most 31, so the factor stays in 0 .. 1).
bool synth_octaviation(double coef, int64_t count, double *amp);

// Gains from a position (x, y, z) for 2, 4 or 8 channels; other counts leave them unchanged and
// return false.
bool synth_vector_gains(double *gains, long nchans, double x, double y, double z);

// "panmix" g1 ... gn: for 2, 4 or 8 channels exactly that many gains set the first n.
enum synth_panmix_result {
  SYNTH_PANMIX_DONE,        // gains set, or nothing to do for this channel count
  SYNTH_PANMIX_TOO_MANY,    // 9 arguments or more
  SYNTH_PANMIX_WRONG_COUNT  // 2, 4 or 8 channels and another count
};
synth_panmix_result synth_panmix(double *gains, long nchans, long argc, const t_atom *argv);

// ---- envelopes ----------------------------------------------------------------------------------

// Constants of the raised-cosine attack (duration tex) and final decay (duration atten) at one
// rate, with the durations and the rate they were made from: rates in radians per second (0 for
// a duration of 0 or less), 2 cos of the increment per sample and the phases one and two samples
// before the start.
struct synth_env_consts {
  double tex, atten, one_over_sr;
  double attack_rate, attack_coef, attack_init[2];
  double decay_rate, decay_coef, decay_init[2];
};

// Makes the constants for tex and atten at the rate 1 / one_over_sr.
void synth_env_refresh(synth_env_consts *c, double tex, double atten, double one_over_sr);

// Renews the constants when they were made for other durations or another rate, so that a grain
// always plays the envelope of its own settings at the rate it plays at.
inline void synth_env_follow(synth_env_consts *c, double tex, double atten, double one_over_sr) {
  if (!(c->tex == tex && c->atten == atten && c->one_over_sr == one_over_sr))
    synth_env_refresh(c, tex, atten, one_over_sr);
}

// Lengths and envelope states of a grain starting corr seconds after its exact onset, under the
// envelope of c (durations c.tex, debatt, c.atten) at the rate sr: remaining, attack_left,
// decay_len and the two cosine recursions.
template <class G>
void synth_env_start(G *g, const synth_env_consts &c, double debatt, double corr, double sr) {
  const double tex = c.tex, atten = c.atten;
  double tmax = (tex > debatt ? tex : debatt) - corr;
  g->remaining = synth_count((atten + tmax) * sr);
  g->attack_left = synth_count((tex - corr) * sr);
  double phi = corr * c.attack_rate;
  g->attack_coef = c.attack_coef;
  g->attack_y1 = 0.5 * std::cos(phi + c.attack_init[0]);
  g->attack_y2 = 0.5 * std::cos(phi + c.attack_init[1]);
  int64_t m = synth_count(tmax * sr) + 1;
  double dcorr = static_cast<double>(m) * c.one_over_sr - tmax;
  g->decay_len = synth_count((atten - dcorr) * sr);
  double psi = dcorr * c.decay_rate;
  g->decay_coef = c.decay_coef;
  g->decay_y1 = 0.5 * std::cos(psi + c.decay_init[0]);
  g->decay_y2 = 0.5 * std::cos(psi + c.decay_init[1]);
}

// The envelope state of one grain in locals over a span of its samples, so that it stays in
// registers (the outputs could alias the grain's fields otherwise): load, apply per played
// sample, store.
struct synth_env {
  int64_t remaining, attack_left, decay_len;
  double attack_coef, attack_y1, attack_y2, decay_coef, decay_y1, decay_y2;

  template <class G> void load(const G *g) {
    remaining = g->remaining;
    attack_left = g->attack_left;
    decay_len = g->decay_len;
    attack_coef = g->attack_coef;
    attack_y1 = g->attack_y1;
    attack_y2 = g->attack_y2;
    decay_coef = g->decay_coef;
    decay_y1 = g->decay_y1;
    decay_y2 = g->decay_y2;
  }
  template <class G> void store(G *g) const {
    g->remaining = remaining;
    g->attack_left = attack_left;
    g->attack_y1 = attack_y1;
    g->attack_y2 = attack_y2;
    g->decay_y1 = decay_y1;
    g->decay_y2 = decay_y2;
  }
  // Applies the attack and the final decay to one played sample (before `remaining` is
  // decremented) and advances the attack counter.
  double apply(double v) {
    if (attack_left >= 2) {
      const double y = attack_coef * attack_y1 - attack_y2;
      attack_y2 = attack_y1;
      attack_y1 = y;
      v *= y + 0.5;
    }
    --attack_left;
    if (remaining <= decay_len) {
      const double y = decay_coef * decay_y1 - decay_y2;
      decay_y2 = decay_y1;
      decay_y1 = y;
      v *= y + 0.5;
    }
    return v;
  }
};

// A recursive state below SYNTH_TINY in magnitude as 0.
inline double synth_untiny(double v) { return v < SYNTH_TINY && v > -SYNTH_TINY ? 0 : v; }

// Takes the pulse an accumulator at or above sr holds. At most one pulse starts per sample: an
// accumulator that a frequency above the rate has driven beyond another pulse starts again from
// 0, so that the pulses follow a new frequency within one of their periods instead of paying off
// the excess first.
inline void synth_take_pulse(double *acc, double sr) {
  *acc -= sr;
  if (*acc >= sr) *acc = 0;
}

// A grain's gains and the output pointers in locals over a span of its samples, so that they stay
// in registers (the outputs could alias the grain's fields otherwise). NOUT is the outlet count
// when it is 1 or 2, so that the mixing loop unrolls, and 0 for any count nout.
template <int NOUT> struct synth_mix {
  static constexpr int N = NOUT > 0 ? NOUT : SYNTH_NGAINS;
  long nout;
  double gains[N];
  double *out[N];

  template <class G> synth_mix(const G *g, double **outs, long n) : nout(NOUT > 0 ? NOUT : n) {
    for (long j = 0; j < nout; ++j) {
      gains[j] = g->gains[j];
      out[j] = outs[j];
    }
  }
  // Adds gains[j] * v * amp to sample i of each output j.
  void add(long i, double v, double amp) {
    for (long j = 0; j < nout; ++j) out[j][i] += gains[j] * v * amp;
  }
  // Adds gains[j] * v to sample i of each output j.
  void add(long i, double v) {
    for (long j = 0; j < nout; ++j) out[j][i] += gains[j] * v;
  }
};

// Sets every output sample below the smallest normal single-precision value in magnitude to 0:
// it would be denormal in single precision (as a host may pass the outputs on) or in double
// precision, where a product of small gains, envelopes and amplitudes can fall although no state
// does.
inline void synth_flush_outputs(double **outs, long nout, long n) {
  const double smallest = 1.17549435082228750797e-38;  // FLT_MIN
  for (long j = 0; j < nout; ++j)
    for (long i = 0; i < n; ++i)
      if (outs[j][i] < smallest && outs[j][i] > -smallest) outs[j][i] = 0;
}

// ---- pool ---------------------------------------------------------------------------------------

// Record 0 heads both lists; records 1 .. SYNTH_MAXGRAINS are free, in ascending order.
template <class G> void synth_pool_init(G *grains) {
  grains[0].next = nullptr;
  for (int k = 0; k < SYNTH_MAXGRAINS; ++k) {
    grains[k].next_free = &grains[k + 1];
    if (k > 0) grains[k].next = nullptr;
  }
  grains[SYNTH_MAXGRAINS].next = nullptr;
  grains[SYNTH_MAXGRAINS].next_free = nullptr;
}

// Moves the first free grain (just started) to the head of the active list.
template <class G> void synth_pool_link(G *grains) {
  G *g = grains[0].next_free;
  grains[0].next_free = g->next_free;
  g->next = grains[0].next;
  grains[0].next = g;
}

// Unlinks an ended grain (prev is the grain before it in the active list) and pushes it on the
// free list.
template <class G> inline void synth_pool_release(G *grains, G *prev, G *g) {
  prev->next = g->next;
  g->next_free = grains[0].next_free;
  grains[0].next_free = g;
}

// ---- hand-over of grain starts --------------------------------------------------------------

// Only the signal routine edits the grain lists. A message handler that starts a grain first
// claims one of the free grains (a counter that both sides change atomically), then hands the
// start to the signal routine through this queue, which takes it at the start of its next
// vector. The routine claims the grains it starts itself and gives the claim back when a grain
// ends. Claims bound the queue's use, so a push never finds it full. Several message threads
// may push; only the signal routine pops; neither side ever waits.
template <class Req, unsigned N = 128> struct synth_queue {
  static_assert((N & (N - 1)) == 0 && N > SYNTH_MAXGRAINS,
                "capacity: a power of two above the pool");
  struct cell {
    uint32_t seq;
    Req req;
  };
  cell cells[N];
  uint32_t head;        // next cell to pop (signal routine only)
  uint32_t tail;        // next cell to push
  int32_t free_claims;  // free grains that nobody has claimed yet

  void init() {
    for (unsigned i = 0; i < N; ++i) __atomic_store_n(&cells[i].seq, i, __ATOMIC_RELAXED);
    __atomic_store_n(&head, 0u, __ATOMIC_RELAXED);
    __atomic_store_n(&tail, 0u, __ATOMIC_RELAXED);
    __atomic_store_n(&free_claims, SYNTH_MAXGRAINS, __ATOMIC_RELEASE);
  }
  bool claim() {
    int32_t v = __atomic_load_n(&free_claims, __ATOMIC_ACQUIRE);
    while (v > 0)
      if (__atomic_compare_exchange_n(&free_claims, &v, v - 1, true, __ATOMIC_ACQ_REL,
                                      __ATOMIC_ACQUIRE))
        return true;
    return false;
  }
  void unclaim() { __atomic_add_fetch(&free_claims, 1, __ATOMIC_ACQ_REL); }
  bool push(const Req &r) {
    uint32_t pos = __atomic_load_n(&tail, __ATOMIC_RELAXED);
    cell *c;
    for (;;) {
      c = &cells[pos & (N - 1)];
      uint32_t seq = __atomic_load_n(&c->seq, __ATOMIC_ACQUIRE);
      int32_t dif = static_cast<int32_t>(seq - pos);
      if (dif == 0) {
        if (__atomic_compare_exchange_n(&tail, &pos, pos + 1, true, __ATOMIC_RELAXED,
                                        __ATOMIC_RELAXED))
          break;
      } else if (dif < 0) {
        return false;
      } else {
        pos = __atomic_load_n(&tail, __ATOMIC_RELAXED);
      }
    }
    c->req = r;
    __atomic_store_n(&c->seq, pos + 1, __ATOMIC_RELEASE);
    return true;
  }
  // The request that the next pop returns, else nullptr (signal routine only; it stays in place
  // until that pop).
  const Req *peek() const {
    uint32_t pos = __atomic_load_n(&head, __ATOMIC_RELAXED);
    const cell *c = &cells[pos & (N - 1)];
    uint32_t seq = __atomic_load_n(&c->seq, __ATOMIC_ACQUIRE);
    if (static_cast<int32_t>(seq - (pos + 1)) < 0) return nullptr;
    return &c->req;
  }
  bool pop(Req *r) {
    uint32_t pos = __atomic_load_n(&head, __ATOMIC_RELAXED);
    cell *c = &cells[pos & (N - 1)];
    uint32_t seq = __atomic_load_n(&c->seq, __ATOMIC_ACQUIRE);
    if (static_cast<int32_t>(seq - (pos + 1)) < 0) return false;
    *r = c->req;
    __atomic_store_n(&c->seq, pos + N, __ATOMIC_RELEASE);
    __atomic_store_n(&head, pos + 1, __ATOMIC_RELAXED);
    return true;
  }
};

// ---- hand-over of settings ----------------------------------------------------------------------

// The settings that messages change reach the signal routine as whole copies: the handlers (the
// host delivers one message at a time) keep their own copy, change it and publish it; the signal
// routine takes the latest published copy before each sample it computes, so that every grain
// starts from one consistent set and a change made during a vector holds from the next sample.
// Three slots: the writer's, the reader's and the one in between, which the two sides swap with
// theirs; neither side ever waits, and a copy that the reader has not taken yet is replaced by the
// newer one (which holds every change of the older).
template <class T> struct synth_mailbox {
  static constexpr uint32_t FRESH = 4;
  T slots[3];
  uint32_t back;    // the writer's slot (handlers only)
  uint32_t front;   // the reader's slot (signal routine only)
  uint32_t middle;  // the slot in between, | FRESH while it holds a copy not yet taken

  void init(const T &v) {
    for (T &t : slots) t = v;
    back = 0;
    front = 2;
    __atomic_store_n(&middle, 1u, __ATOMIC_RELEASE);
  }
  void publish(const T &v) {
    slots[back] = v;
    back = __atomic_exchange_n(&middle, back | FRESH, __ATOMIC_ACQ_REL) & 3u;
  }
  // The latest copy when one was published since the last take, else nullptr.
  const T *take() {
    if (!(__atomic_load_n(&middle, __ATOMIC_ACQUIRE) & FRESH)) return nullptr;
    front = __atomic_exchange_n(&middle, front, __ATOMIC_ACQ_REL) & 3u;
    return &slots[front];
  }
};

// A setting that the signal routine changes too (a position signal, a marker event): its copy
// counts the handlers' changes, and the routine takes a published value only when the count
// differs from the one it took last, so that its own changes stand until a message changes the
// setting again.
template <class V> struct synth_shared {
  V value;
  uint32_t changes;
  void set(V v) {
    value = v;
    ++changes;
  }
  // Takes the handlers' value into the routine's copy when they changed it since.
  void take(const synth_shared &published) {
    if (published.changes != changes) *this = published;
  }
  // For a start that a handler asked for with its copy `asked`, in the routine's copy: the
  // routine's value when no message changed the setting since (it holds the routine's own
  // changes), else the value the start was asked with.
  V as_asked(const synth_shared &asked) const {
    return asked.changes == changes ? value : asked.value;
  }
};

// ---- console lines of the signal routine -----------------------------------------------------

// The audio thread must neither allocate nor wait, and posting to the console does both. The
// signal routine therefore stores each line it has to post (its kind and values) in this ring
// and arms the ring's clock, whose callback posts the lines in the scheduler thread, in order.
// One writer (the signal routine), one reader (the clock); a line that finds the ring full is
// dropped.
struct synth_note {
  int32_t kind;
  double time;
  int64_t a, b;
  t_symbol *name;
};

template <unsigned N = 64> struct synth_notes {
  static_assert((N & (N - 1)) == 0, "capacity: a power of two");
  synth_note ring[N];
  uint32_t head;   // next note to post (clock only)
  uint32_t tail;   // next note to store (signal routine only)
  t_clock *clock;  // calls post_all(owner), which pops and posts the stored lines

  void init(void *owner, method post_all) {
    __atomic_store_n(&head, 0u, __ATOMIC_RELAXED);
    __atomic_store_n(&tail, 0u, __ATOMIC_RELEASE);
    clock = clock_new(owner, post_all);
  }
  void free() {
    if (!clock) return;
    clock_unset(clock);
    object_free(clock);
    clock = nullptr;
  }
  // From the signal routine: stores the line and arms the clock.
  void post_later(const synth_note &n) {
    if (push(n) && clock) clock_delay(clock, 0);
  }
  bool push(const synth_note &n) {
    uint32_t t = __atomic_load_n(&tail, __ATOMIC_RELAXED);
    if (t - __atomic_load_n(&head, __ATOMIC_ACQUIRE) >= N) return false;
    ring[t & (N - 1)] = n;
    __atomic_store_n(&tail, t + 1, __ATOMIC_RELEASE);
    return true;
  }
  bool pop(synth_note *n) {
    uint32_t h = __atomic_load_n(&head, __ATOMIC_RELAXED);
    if (h == __atomic_load_n(&tail, __ATOMIC_ACQUIRE)) return false;
    *n = ring[h & (N - 1)];
    __atomic_store_n(&head, h + 1, __ATOMIC_RELEASE);
    return true;
  }
};

// Plays samples i0 .. i1 - 1 of every active grain, grain by grain from the head of the active
// list. Grains start only between such spans, so each output sample still sums the grains in
// list order, exactly as a sample-by-sample walk would. A waiting grain first counts down its
// delay; play(g, i, i1) plays the rest of the span and returns true when the grain ran out,
// which then goes back to the free list (and its claim to the queue).
template <class G, class Q, class Play>
inline void synth_play_span(G *grains, Q &queue, long i0, long i1, Play play) {
  G *prev = &grains[0];
  for (G *g = grains[0].next; g;) {
    G *next = g->next;
    long i = i0;
    if (g->delay > 0) {
      const long wait = g->delay < i1 - i0 ? static_cast<long>(g->delay) : i1 - i0;
      g->delay -= wait;
      i += wait;
    }
    if (i < i1 && play(g, i, i1)) {
      synth_pool_release(grains, prev, g);
      queue.unclaim();
    } else {
      prev = g;
    }
    g = next;
  }
}

// Claims a free grain and starts it: at once through start(s) in the signal routine (audio
// true), else handed over to the routine's next vector. False when no grain is free. Once the
// grain is claimed, claimed(s) completes the request with what must be taken at this moment.
template <class Req, unsigned N, class Start, class Claimed>
bool synth_start_grain(synth_queue<Req, N> &q, Req s, bool audio, Start start, Claimed claimed) {
  if (!q.claim()) return false;
  claimed(s);
  if (audio) {
    start(s);
    return true;
  }
  if (!q.push(s)) {
    q.unclaim();
    return false;
  }
  return true;
}

// "reset" from a message: handlers count resets; every grain and every handed-over start carries
// the count current when it began, and the signal routine shortens (remaining = 1) each active
// grain that began before the latest reset.
template <class G> void synth_apply_resets(G *grains, uint32_t epoch) {
  for (G *g = grains[0].next; g; g = g->next)
    if (static_cast<int32_t>(g->epoch - epoch) < 0) {
      g->remaining = 1;
      g->epoch = epoch;
    }
}

// At the start of a vector: the starts the handlers handed over, through start(s), then the
// resets counted meanwhile.
template <class G, class Req, unsigned N, class Start>
void synth_take_handed_over(G *grains, synth_queue<Req, N> &q, const uint32_t *reset_epoch,
                            Start start) {
  Req s;
  while (q.pop(&s)) start(s);
  synth_apply_resets(grains, __atomic_load_n(reset_epoch, __ATOMIC_ACQUIRE));
}

#endif
