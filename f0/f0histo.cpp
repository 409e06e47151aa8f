// Candidate histogram of the F0 estimator: every peak votes for the fundamentals
// f/n inside the f0 range, bands evenly spaced in period.
#include "f0/F0.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace ZorvanF0 {

namespace {
const char kVersion[] = "f0histo 1.3 (zorvan)";

// N - r(q) for the rounded quotient q = S / f (0 when it lies beyond N or is not a number).
int bande_de_quotient(float q, int N) {
  const float arrondi = q + 0.5f;
  if (!(arrondi < static_cast<float>(N) + 1.0f)) return 0;
  if (arrondi < 1.0f) return N - 1;  // never band N, whatever the scale
  return N - static_cast<int>(arrondi);
}
}  // namespace

const char* version_f0histo() { return kVersion; }

int F0Config::freq_to_k(float f) const {
  const int N = param.nb_max_histo;
  if (f > param.freq_maximum) return N - 1;
  if (!(f > 0.0f)) return 0;
  return bande_de_quotient(param.freq_max_subdiv / f, N);
}

float F0Config::k_to_freq(int k) const {
  return param.freq_max_subdiv / static_cast<float>(param.nb_max_histo - k);
}

void F0Config::construire_histo(int nb_pics, struct_pics* p, int32_t** h) {
  const ParamF0& pa = param;
  const int N = pa.nb_max_histo;
  const float S = pa.freq_max_subdiv;
  const float delta = pa.delta_f0;
  nb_pics = std::min(nb_pics, pa.nb_max_pics - 1);
  bande_max_histo =
      std::min(N, freq_to_k(std::min((1.0f + delta) * pa.f0_maximum, pa.freq_maximum)));
  if (N < 1) return;
  for (int i = 1; i <= nb_pics; ++i) {
    const float f = p[i].freq;
    if (!(f < pa.freq_maximum)) break;
    int prev = 0;
    for (int n = 1;; ++n) {
      const float c = f / static_cast<float>(n);
      if (!(c > pa.f0_minimum)) break;
      if (c >= pa.f0_maximum) {
        prev = n;
        continue;
      }
      const float w = delta * c / static_cast<float>(n);
      const float hi = std::min(c + w, pa.freq_maximum);
      const float lo = std::max(c - w, pa.f0_minimum);
      const int k_hi = std::min(bande_de_quotient(S / hi, N), N - 1);
      const int k_lo = lo > pa.freq_maximum ? N - 1 : bande_de_quotient(S / lo, N);
      if (k_hi < k_lo) {
        if (flag.verbose)
          std::fprintf(stderr, "HHHH km %d k %d kp %d i %d n %d f %f\n", k_lo, freq_to_k(c), k_hi,
                       i, n, c);
        prev = n;
        continue;
      }
      const float crit =
          prev == 0 ? -std::numeric_limits<float>::infinity()
                    : ((c - w / static_cast<float>(prev)) * static_cast<float>(2 * n - 1)) /
                          static_cast<float>(prev);
      for (int b = k_lo; b <= k_hi; ++b) {
        if (h[b][i] == 0) {
          h[b][i] = n;
        } else {
          const float fb = S / static_cast<float>(N - b);
          const bool plus_haut = crit > 2.0f * fb;
          if (flag.verbose) {
            const float fmax_n = c * (1.0f + delta / static_cast<float>(n));
            const float fmin_n1 =
                (f / static_cast<float>(n - 1)) * (1.0f - delta / static_cast<float>(n - 1));
            std::fprintf(stderr, "ATTENTION: recouvrement de la bande %d de l'histogramme\n", b);
            std::fprintf(stderr, "           pour le pic %d du spectre\n", i);
            std::fprintf(stderr, "           on choisit n =  %d \n", plus_haut ? n : n - 1);
            std::fprintf(stderr, "\tfmax n = %f   fmin n-1 = %f   milieu = %f\n\t   f kc = %f\n",
                         fmax_n, fmin_n1, (fmax_n + fmin_n1) / 2.0f, fb);
          }
          if (plus_haut) h[b][i] = n;
        }
      }
      if (flag.verbose)
        std::fprintf(stderr, "HHHH km %d k %d kp %d i %d n %d f %f\n", k_lo, freq_to_k(c), k_hi, i,
                     n, c);
      prev = n;
    }
  }
}

void F0Config::sommer_bandes_histo(int nb_pics, struct_pics* p, int32_t** h, float* somme) {
  const ParamF0& pa = param;
  const int N = pa.nb_max_histo;
  const float S = pa.freq_max_subdiv;
  nb_pics = std::min(nb_pics, pa.nb_max_pics - 1);
  const int bmax = std::min(bande_max_histo, N);
  for (int b = 0; b < bmax; ++b) {
    float s = 0.0f;
    for (int i = 1; i <= nb_pics; ++i) {
      const int n = h[b][i];
      if (n == 0) continue;
      if (pa.somme_uniforme) {
        s += p[i].ampl_db;
        continue;
      }
      const float fi = p[i].freq;
      const float c = fi / static_cast<float>(n);
      const int kc = freq_to_k(c);
      if (kc == b) {
        s += p[i].ampl_db;
        continue;
      }
      const float nb = static_cast<float>(N - b);
      const float fe = kc > b ? S / (nb - 0.5f) : S / (nb + 0.5f);
      const float d =
          std::fabs(static_cast<float>(n) * fe - fi) * (1.0f / ((S / nb) * pa.delta_f0));
      if (d < 1.0f) s += (1.0f - d) * p[i].ampl_db;
    }
    somme[b] = s;
  }
  for (int b = std::max(bmax, 0); b < N; ++b) somme[b] = 0.0f;
}

void F0Config::init_histo(int32_t** h) {
  const size_t total =
      static_cast<size_t>(std::max(param.nb_max_histo, 0)) * std::max(param.nb_max_pics, 1);
  if (total) std::memset(h[0], 0, total * sizeof(int32_t));
  bande_max_histo = 0;
}

void F0Config::clear_histo(int32_t** h, int nb_pics) {
  const int lignes = std::min(bande_max_histo, param.nb_max_histo - 1);
  const int colonnes = std::min(nb_pics + 1, param.nb_max_pics);
  for (int b = 0; b <= lignes; ++b)
    for (int i = 0; i < colonnes; ++i) h[b][i] = 0;
  bande_max_histo = 0;
}

int F0Config::trouver_les_pics_histo(float* s, struct_pics_histo* m) {
  const int N = param.nb_max_histo;
  if (N - 2 < 1) return 0;
  int count = 0;
  if (s[0] > s[1]) m[count++] = struct_pics_histo{1, 0.0f};
  for (int b = 1; b <= N - 2 && count < N; ++b) {
    if ((s[b - 1] < s[b] && s[b] >= s[b + 1]) || (s[b - 1] == s[b] && s[b] > s[b + 1]))
      m[count++] = struct_pics_histo{b, 0.0f};
  }
  return count;
}

int F0Config::pic_max_histo(float* s, struct_pics_histo* m, int count) {
  if (flag.debug) std::fprintf(stderr, "------------------------------------------------\n");
  if (count < 1) return -1;
  float best = 0.0f;
  int res = -1;
  for (int j = 0; j < count; ++j) {
    if (m[j].f0 != 0.0f) continue;
    if (s[m[j].bande] > best) {
      best = s[m[j].bande];
      res = j;
    }
  }
  return res;
}

int F0Config::chercher_pic(float* s, int count, struct_pics_histo* m, float f) {
  if (count < 1) return 0;
  const int kc = freq_to_k(f);
  int ref = kc;
  int j = 0;
  int i = 0;
  bool egalite = false;
  for (; i < count; ++i) {
    const int d = std::abs(m[i].bande - kc);
    if (d < ref) {
      ref = d;
      j = i;
    } else {
      egalite = d == ref;
      break;
    }
  }
  if (egalite && j + 1 < count && s[m[j].bande] >= s[m[j + 1].bande]) return j + 1;
  return j;
}

float F0Config::freq_max_fft_f(struct_pics* p, int nb_pics, float lim) {
  float res = param.f0_maximum;
  float best = 0.0f;
  for (int i = 1; i <= nb_pics; ++i) {
    if (p[i].freq > lim && p[i].freq < param.f0_maximum && p[i].ampl_lin > best) {
      best = p[i].ampl_lin;
      res = p[i].freq;
    }
  }
  return res;
}

int F0Config::max_et_sommer(int kg, int kd, float* acc, struct_pics* pts) {
  if (kd - 1 < kg + 1) return kg;
  const float slope = (pts[kd].ampl_lin - pts[kg].ampl_lin) / (pts[kd].freq - pts[kg].freq);
  float best = 0.0f;
  int m = kg;
  for (int j = kg + 1; j < kd; ++j) {
    const float L = (pts[j].freq - pts[kg].freq) * slope + pts[kg].ampl_lin;
    const float d = pts[j].ampl_lin - L;
    if (d <= 0.0f) {
      *acc -= d;
      pts[j].ampl_lin = L;
    } else if (d > best) {
      best = d;
      m = j;
    }
  }
  return m;
}

}  // namespace ZorvanF0
