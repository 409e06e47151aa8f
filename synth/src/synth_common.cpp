/*
 * Does the arithmetic that needs no grain list: saturating conversions from double, the thinning
 * of pulses, channel gains and envelope constants. The atom conversion relies on synth_count to
 * saturate a float before it is cut to 32 bits. The functions keep no state of their own and write
 * results only through the caller's pointers.
 */
#include "synth/src/synth_common.h"

#include <cmath>

int64_t synth_count(double v) {
  const double lim = 4611686018427387904.0;  // 2^62
  if (!(v == v)) return 0;
  if (v >= lim) return INT64_C(4611686018427387904);
  if (v <= -lim) return -INT64_C(4611686018427387904);
  return static_cast<int64_t>(v);
}

int32_t synth_int32(double v) {
  if (!(v == v)) return 0;
  if (v >= 2147483647.0) return INT32_MAX;
  if (v <= -2147483648.0) return INT32_MIN;
  return static_cast<int32_t>(v);
}

bool synth_atom_int32(const t_atom *a, int32_t *out) {
  if (a->a_type == A_LONG) {
    *out = static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(a->a_w.w_long)));
    return true;
  }
  if (a->a_type == A_FLOAT) {
    *out = static_cast<int32_t>(
        static_cast<uint32_t>(static_cast<uint64_t>(synth_count(a->a_w.w_float))));
    return true;
  }
  return false;
}

// With coef = 1.25, n is 1: odd counts are suppressed, counts 2 and 6 are scaled by 0.75, and
// counts 0 and 4 keep their full amplitude.
bool synth_octaviation(double coef, int64_t count, double *amp) {
  if (!(coef > 0)) return true;
  if (coef > 31.0) coef = 31.0;
  int n = static_cast<int>(coef);
  if (n > 30) n = 30;
  const int64_t mask = (INT64_C(1) << n) - 1;
  if ((count & mask) != 0) return false;
  if ((count & (INT64_C(1) << n)) != 0) *amp *= static_cast<double>(n + 1) - coef;
  return true;
}

bool synth_vector_gains(double *gains, long nchans, double x, double y, double z) {
  if (nchans != 2 && nchans != 4 && nchans != 8) return false;
  if (nchans == 2) {
    gains[0] = 1 - x;
    gains[1] = x;
    return true;
  }
  // These four products sum to 1, and the split by z below keeps that sum over 8 channels.
  double g[4] = {(1 - y) * (1 - x), (1 - y) * x, y * x, y * (1 - x)};
  if (nchans == 4) {
    for (int j = 0; j < 4; ++j) gains[j] = g[j];
    return true;
  }
  for (int j = 0; j < 4; ++j) {
    gains[j] = g[j] * (1 - z);
    gains[j + 4] = g[j] * z;
  }
  return true;
}

synth_panmix_result synth_panmix(double *gains, long nchans, long argc, const t_atom *argv) {
  if (argc >= 9) return SYNTH_PANMIX_TOO_MANY;
  if (nchans != 2 && nchans != 4 && nchans != 8) return SYNTH_PANMIX_DONE;
  if (argc != nchans) return SYNTH_PANMIX_WRONG_COUNT;
  for (long j = 0; j < argc; ++j) gains[j] = atom_getfloat(&argv[j]);
  return SYNTH_PANMIX_DONE;
}

void synth_env_refresh(synth_env_consts *c, double tex, double atten, double one_over_sr) {
  const double pi = M_PI;
  c->tex = tex;
  c->atten = atten;
  c->one_over_sr = one_over_sr;
  c->attack_rate = tex > 0 ? pi / tex : 0;
  double ainc = c->attack_rate * one_over_sr;
  // The recursion coef * y1 - y2 first yields the phase after these two. For a grain exactly on
  // its onset that is pi in the attack, so the raised cosine starts at 0; the decay phases lead to
  // 0 instead, so it starts at 1.
  c->attack_init[0] = pi - ainc;
  c->attack_init[1] = pi - 2 * ainc;
  c->attack_coef = 2 * std::cos(ainc);
  c->decay_rate = atten > 0 ? pi / atten : 0;
  double dinc = c->decay_rate * one_over_sr;
  c->decay_init[0] = -dinc;
  c->decay_init[1] = -2 * dinc;
  c->decay_coef = 2 * std::cos(dinc);
}
