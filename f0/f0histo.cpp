// Candidate histogram of the F0 estimator: every peak votes for the fundamentals
// f/n inside the f0 range, bands evenly spaced in period.
#include "f0/F0.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "platform/simd/simd.h"
#if ZORVAN_SSE2()
#include <emmintrin.h>
#endif

namespace ZorvanF0 {

namespace {
const char kVersion[] = "f0histo 1.3 (zorvan)";

// N - r(q) for the rounded quotient q = S / f (0 when it lies beyond N or is not a number).
inline int bande_de_quotient(float q, int N) {
  const float arrondi = q + 0.5f;
  if (!(arrondi < static_cast<float>(N) + 1.0f)) return 0;
  if (arrondi < 1.0f) return N - 1;  // never band N, whatever the scale
  return N - static_cast<int>(arrondi);
}

// The band of frequency f on the scale of N bands, S = fmax * subdivision.
inline int bande_de_frequence(float f, float fmax, float S, int N) {
  if (f > fmax) return N - 1;
  if (!(f > 0.0f)) return 0;
  return bande_de_quotient(S / f, N);
}

}  // namespace

const char* version_f0histo() { return kVersion; }

int F0Config::freq_to_k(float f) const {
  return bande_de_frequence(f, param.freq_maximum, param.freq_max_subdiv, param.nb_max_histo);
}

float F0Config::k_to_freq(int k) const {
  return param.freq_max_subdiv / static_cast<float>(param.nb_max_histo - k);
}

namespace {

#if ZORVAN_SSE2()
// Lane-wise a where m is set, else b.
inline __m128 choisir(__m128 m, __m128 a, __m128 b) {
  return _mm_or_ps(_mm_and_ps(m, a), _mm_andnot_ps(m, b));
}
inline __m128i choisir(__m128i m, __m128i a, __m128i b) {
  return _mm_or_si128(_mm_and_si128(m, a), _mm_andnot_si128(m, b));
}

// bande_de_quotient of four quotients, with the same single-precision operations.
inline __m128i bandes_de_quotients(__m128 q, int N) {
  const __m128 arrondi = _mm_add_ps(q, _mm_set1_ps(0.5f));
  __m128i k = _mm_sub_epi32(_mm_set1_epi32(N), _mm_cvttps_epi32(arrondi));
  k = choisir(_mm_castps_si128(_mm_cmplt_ps(arrondi, _mm_set1_ps(1.0f))), _mm_set1_epi32(N - 1), k);
  const __m128 limite = _mm_set1_ps(static_cast<float>(N) + 1.0f);
  return _mm_andnot_si128(_mm_castps_si128(_mm_cmpnlt_ps(arrondi, limite)), k);
}
#endif

struct Echelle {
  int N;
  float S, delta, fmax, f0min, f0max;
};

// One term of a band sum: peak at fi, level a, rank n in band b (edges and inverse
// half width of b given).
inline float terme(float fi, float a, int n, int b, float bord_bas, float bord_haut,
                   float inv_largeur, const Echelle& e) {
  const float rf = static_cast<float>(n);
  const int kc = bande_de_frequence(fi / rf, e.fmax, e.S, e.N);
  if (kc == b) return a;
  const float fe = kc > b ? bord_haut : bord_bas;
  const float d = std::fabs(rf * fe - fi) * inv_largeur;
  return d < 1.0f ? (1.0f - d) * a : 0.0f;
}

// The first rank n >= 1 whose candidate f/n is not at or above f0max, or the first
// whose candidate is not above f0min if that comes earlier: the ranks before it are
// the ones the vote skips. f/n decreases with n, so for f > 0 and f0min < f0max the
// search starts from the estimate f/f0max and settles on the exact expression.
inline int premier_rang(float f, float f0min, float f0max) {
  int n = 1;
  if (f > 0.0f && f0max > 0.0f && f0min < f0max) {
    const float estimation = f / f0max;
    if (estimation < 1.0e6f) {
      n = std::max(1, static_cast<int>(estimation));
      while (n > 1 && !(f / static_cast<float>(n - 1) >= f0max)) --n;
    }
  }
  for (;; ++n) {
    const float c = f / static_cast<float>(n);
    if (!(c > f0min) || !(c >= f0max)) return n;
  }
}

}  // namespace

// Every peak f votes, for each rank n whose candidate c = f/n lies inside the f0
// range, in the bands of [c - w, c + w], w = delta c / n. A band that an earlier rank
// of the same peak already holds goes to rank n when the band's frequency lies below
// the midpoint of the two ranges' edges (crit > twice the band's frequency). The
// ranks' candidates, widths and edge bands are computed four at a time, with the
// same single-precision operations as one at a time; the bands are filled rank by
// rank.
void F0Config::construire_histo(int nb_pics, struct_pics* p, int32_t** h) {
  const ParamF0& pa = param;
  const int N = pa.nb_max_histo;
  const float S = pa.freq_max_subdiv;
  const float delta = pa.delta_f0;
  const float fmax = pa.freq_maximum;
  const float f0min = pa.f0_minimum;
  const float f0max = pa.f0_maximum;
  const bool verbose = flag.verbose != 0;
  nb_pics = std::min(nb_pics, pa.nb_max_pics - 1);
  bande_max_histo = std::min(N, freq_to_k(std::min((1.0f + delta) * f0max, fmax)));
  if (N < 1) return;
  // Twice the frequency of every band, where the scale is small enough for the stack.
  constexpr int kBandesLocales = 1024;
  alignas(16) float deux_fb[kBandesLocales];
  const bool table_fb = N <= kBandesLocales;
  if (table_fb) {
    int b = 0;
#if ZORVAN_SSE2()
    for (; b + 4 <= N; b += 4) {
      const __m128 nb = _mm_cvtepi32_ps(_mm_sub_epi32(
          _mm_set1_epi32(N), _mm_add_epi32(_mm_set1_epi32(b), _mm_set_epi32(3, 2, 1, 0))));
      _mm_store_ps(deux_fb + b, _mm_mul_ps(_mm_set1_ps(2.0f), _mm_div_ps(_mm_set1_ps(S), nb)));
    }
#endif
    for (; b < N; ++b) deux_fb[b] = 2.0f * (S / static_cast<float>(N - b));
  }
  alignas(16) float tc[4], tcrit[4];
  alignas(16) int32_t tk_lo[4], tk_hi[4];
  for (int i = 1; i <= nb_pics; ++i) {
    const float f = p[i].freq;
    if (!(f < fmax)) break;
    for (int n0 = premier_rang(f, f0min, f0max);; n0 += 4) {
#if ZORVAN_SSE2()
      {
        const __m128 rf =
            _mm_cvtepi32_ps(_mm_add_epi32(_mm_set1_epi32(n0), _mm_set_epi32(3, 2, 1, 0)));
        const __m128 c = _mm_div_ps(_mm_set1_ps(f), rf);
        const __m128 w = _mm_div_ps(_mm_mul_ps(_mm_set1_ps(delta), c), rf);
        const __m128 vfmax = _mm_set1_ps(fmax);
        const __m128 hi = _mm_min_ps(vfmax, _mm_add_ps(c, w));
        const __m128 lo = _mm_max_ps(_mm_set1_ps(f0min), _mm_sub_ps(c, w));
        const __m128 vS = _mm_set1_ps(S);
        const __m128i k_hi = bandes_de_quotients(_mm_div_ps(vS, hi), N);
        const __m128i nm1 = _mm_set1_epi32(N - 1);
        const __m128i k_hi_borne = choisir(_mm_cmpgt_epi32(k_hi, nm1), nm1, k_hi);
        const __m128i k_lo = choisir(_mm_castps_si128(_mm_cmpgt_ps(lo, vfmax)), nm1,
                                     bandes_de_quotients(_mm_div_ps(vS, lo), N));
        _mm_store_ps(tc, c);
        // The boundary with rank n - 1, ((c - w / (n - 1)) (2n - 1)) / (n - 1); -inf for
        // rank 1.
        const __m128i vn = _mm_add_epi32(_mm_set1_epi32(n0), _mm_set_epi32(3, 2, 1, 0));
        const __m128 prev = _mm_cvtepi32_ps(_mm_sub_epi32(vn, _mm_set1_epi32(1)));
        const __m128 impair =
            _mm_cvtepi32_ps(_mm_sub_epi32(_mm_add_epi32(vn, vn), _mm_set1_epi32(1)));
        const __m128 crit =
            _mm_div_ps(_mm_mul_ps(_mm_sub_ps(c, _mm_div_ps(w, prev)), impair), prev);
        _mm_store_ps(tcrit, choisir(_mm_castsi128_ps(_mm_cmpeq_epi32(vn, _mm_set1_epi32(1))),
                                    _mm_set1_ps(-std::numeric_limits<float>::infinity()), crit));
        _mm_store_si128(reinterpret_cast<__m128i*>(tk_hi), k_hi_borne);
        _mm_store_si128(reinterpret_cast<__m128i*>(tk_lo), k_lo);
      }
#else
      for (int j = 0; j < 4; ++j) {
        const float rf = static_cast<float>(n0 + j);
        const float c = f / rf;
        const float w = delta * c / rf;
        const float hi = std::min(c + w, fmax);
        const float lo = std::max(c - w, f0min);
        tc[j] = c;
        const float prev = static_cast<float>(n0 + j - 1);
        tcrit[j] = n0 + j == 1 ? -std::numeric_limits<float>::infinity()
                               : ((c - w / prev) * static_cast<float>(2 * (n0 + j) - 1)) / prev;
        tk_hi[j] = std::min(bande_de_quotient(S / hi, N), N - 1);
        tk_lo[j] = lo > fmax ? N - 1 : bande_de_quotient(S / lo, N);
      }
#endif
      for (int j = 0; j < 4; ++j) {
        const int n = n0 + j;
        const float c = tc[j];
        if (!(c > f0min)) goto pic_suivant;
        if (c >= f0max) continue;
        const int k_hi = tk_hi[j];
        const int k_lo = tk_lo[j];
        if (k_hi < k_lo) {
          if (verbose)
            std::fprintf(stderr, "HHHH km %d k %d kp %d i %d n %d f %f\n", k_lo, freq_to_k(c), k_hi,
                         i, n, c);
          continue;
        }
        const float crit = tcrit[j];
        if (table_fb && !verbose) {
          for (int b = k_lo; b <= k_hi; ++b) {
            int32_t& v = h[b][i];
            v = (v == 0) | (crit > deux_fb[b]) ? n : v;
          }
          continue;
        }
        for (int b = k_lo; b <= k_hi; ++b) {
          int32_t& v = h[b][i];
          if (v == 0) {
            v = n;
            continue;
          }
          const float fb = S / static_cast<float>(N - b);
          const bool plus_haut = crit > 2.0f * fb;
          if (verbose) {
            const float fmax_n = c * (1.0f + delta / static_cast<float>(n));
            const float fmin_n1 =
                (f / static_cast<float>(n - 1)) * (1.0f - delta / static_cast<float>(n - 1));
            std::fprintf(stderr, "ATTENTION: recouvrement de la bande %d de l'histogramme\n", b);
            std::fprintf(stderr, "           pour le pic %d du spectre\n", i);
            std::fprintf(stderr, "           on choisit n =  %d \n", plus_haut ? n : n - 1);
            std::fprintf(stderr, "\tfmax n = %f   fmin n-1 = %f   milieu = %f\n\t   f kc = %f\n",
                         fmax_n, fmin_n1, (fmax_n + fmin_n1) / 2.0f, fb);
          }
          if (plus_haut) v = n;
        }
        if (verbose)
          std::fprintf(stderr, "HHHH km %d k %d kp %d i %d n %d f %f\n", k_lo, freq_to_k(c), k_hi,
                       i, n, c);
      }
    }
  pic_suivant:;
  }
}

// Sum of every band: the level in dB of each peak voting in it, in full where the
// peak's candidate f/n falls in the band itself, else weighted by a triangle over the
// distance of n times the band's nearer edge from f. Four bands at a time, each
// adding its terms in the order of the peaks; a band without a vote of a peak adds 0,
// which leaves its sum as it is (the sum starts at +0 and so is never -0).
void F0Config::sommer_bandes_histo(int nb_pics, struct_pics* p, int32_t** h, float* somme) {
  const ParamF0& pa = param;
  const Echelle e{pa.nb_max_histo, pa.freq_max_subdiv, pa.delta_f0,
                  pa.freq_maximum, pa.f0_minimum,      pa.f0_maximum};
  const int N = e.N;
  const bool uniforme = pa.somme_uniforme != 0;
  nb_pics = std::min(nb_pics, pa.nb_max_pics - 1);
  const int bmax = std::min(bande_max_histo, N);
  int b = 0;
#if ZORVAN_SSE2()
  const __m128 S = _mm_set1_ps(e.S);
  const __m128 fmax = _mm_set1_ps(e.fmax);
  const __m128 un = _mm_set1_ps(1.0f);
  const __m128 demi = _mm_set1_ps(0.5f);
  const __m128 abs_masque = _mm_castsi128_ps(_mm_set1_epi32(0x7fffffff));
  const __m128i nm1 = _mm_set1_epi32(N - 1);
  const __m128i zero = _mm_setzero_si128();
  const __m128i uns = _mm_set1_epi32(-1);
  for (; b + 4 <= bmax; b += 4) {
    const __m128i vb = _mm_add_epi32(_mm_set1_epi32(b), _mm_set_epi32(3, 2, 1, 0));
    const __m128 nb = _mm_cvtepi32_ps(_mm_sub_epi32(_mm_set1_epi32(N), vb));
    const __m128 bord_bas = _mm_div_ps(S, _mm_add_ps(nb, demi));
    const __m128 bord_haut = _mm_div_ps(S, _mm_sub_ps(nb, demi));
    const __m128 inv_largeur = _mm_div_ps(un, _mm_mul_ps(_mm_div_ps(S, nb), _mm_set1_ps(e.delta)));
    const int32_t* l0 = h[b];
    const int32_t* l1 = h[b + 1];
    const int32_t* l2 = h[b + 2];
    const int32_t* l3 = h[b + 3];
    __m128 s = _mm_setzero_ps();
    for (int i = 1; i <= nb_pics; i += 4) {
      // Four peaks of the four bands, turned into four peaks' ranks per band; past
      // the last peak, zeros.
      __m128i q[4];
      const int m = std::min(4, nb_pics - i + 1);
      if (m == 4) {
        const __m128 r0 =
            _mm_castsi128_ps(_mm_loadu_si128(reinterpret_cast<const __m128i*>(l0 + i)));
        const __m128 r1 =
            _mm_castsi128_ps(_mm_loadu_si128(reinterpret_cast<const __m128i*>(l1 + i)));
        const __m128 r2 =
            _mm_castsi128_ps(_mm_loadu_si128(reinterpret_cast<const __m128i*>(l2 + i)));
        const __m128 r3 =
            _mm_castsi128_ps(_mm_loadu_si128(reinterpret_cast<const __m128i*>(l3 + i)));
        // Four peaks without a vote in the four bands add nothing.
        if (_mm_movemask_epi8(_mm_cmpeq_epi32(
                _mm_castps_si128(_mm_or_ps(_mm_or_ps(r0, r1), _mm_or_ps(r2, r3))), zero)) == 0xffff)
          continue;
        const __m128 t0 = _mm_unpacklo_ps(r0, r1), t1 = _mm_unpacklo_ps(r2, r3);
        const __m128 t2 = _mm_unpackhi_ps(r0, r1), t3 = _mm_unpackhi_ps(r2, r3);
        q[0] = _mm_castps_si128(_mm_movelh_ps(t0, t1));
        q[1] = _mm_castps_si128(_mm_movehl_ps(t1, t0));
        q[2] = _mm_castps_si128(_mm_movelh_ps(t2, t3));
        q[3] = _mm_castps_si128(_mm_movehl_ps(t3, t2));
      } else {
        for (int k = 0; k < m; ++k)
          q[k] = _mm_set_epi32(l3[i + k], l2[i + k], l1[i + k], l0[i + k]);
      }
      for (int k = 0; k < m; ++k) {
        const __m128i n = q[k];
        const struct_pics& pic = p[i + k];
        const __m128i sans_vote = _mm_cmpeq_epi32(n, zero);
        if (_mm_movemask_epi8(sans_vote) == 0xffff) continue;
        const __m128 vote = _mm_castsi128_ps(_mm_xor_si128(sans_vote, uns));
        const __m128 a = _mm_set1_ps(pic.ampl_db);
        if (uniforme) {
          s = _mm_add_ps(s, _mm_and_ps(vote, a));
          continue;
        }
        const __m128 fi = _mm_set1_ps(pic.freq);
        const __m128 rf = _mm_cvtepi32_ps(n);
        const __m128 c = _mm_div_ps(fi, rf);
        // bande_de_frequence of the candidates.
        __m128i kc = bandes_de_quotients(_mm_div_ps(S, c), N);
        kc = _mm_andnot_si128(_mm_castps_si128(_mm_cmpngt_ps(c, _mm_setzero_ps())), kc);
        kc = choisir(_mm_castps_si128(_mm_cmpgt_ps(c, fmax)), nm1, kc);
        const __m128 fe = choisir(_mm_castsi128_ps(_mm_cmpgt_epi32(kc, vb)), bord_haut, bord_bas);
        const __m128 d =
            _mm_mul_ps(_mm_and_ps(_mm_sub_ps(_mm_mul_ps(rf, fe), fi), abs_masque), inv_largeur);
        __m128 t = _mm_and_ps(_mm_cmplt_ps(d, un), _mm_mul_ps(_mm_sub_ps(un, d), a));
        t = choisir(_mm_castsi128_ps(_mm_cmpeq_epi32(kc, vb)), a, t);
        s = _mm_add_ps(s, _mm_and_ps(vote, t));
      }
    }
    _mm_storeu_ps(somme + b, s);
  }
#endif
  for (; b < bmax; ++b) {
    const int32_t* ligne = h[b];
    const float nb = static_cast<float>(N - b);
    const float bord_bas = e.S / (nb + 0.5f);
    const float bord_haut = e.S / (nb - 0.5f);
    const float inv_largeur = 1.0f / ((e.S / nb) * e.delta);
    float s = 0.0f;
    for (int i = 1; i <= nb_pics; ++i) {
      const int n = ligne[i];
      if (n == 0) continue;
      s += uniforme ? p[i].ampl_db
                    : terme(p[i].freq, p[i].ampl_db, n, b, bord_bas, bord_haut, inv_largeur, e);
    }
    somme[b] = s;
  }
  for (b = std::max(bmax, 0); b < N; ++b) somme[b] = 0.0f;
}

size_t F0Config::pas_histo(int32_t nb_max_pics) {
  constexpr size_t kCellulesParLigne = 64 / sizeof(int32_t);
  size_t lignes =
      (static_cast<size_t>(std::max(nb_max_pics, 1)) + kCellulesParLigne - 1) / kCellulesParLigne;
  if (lignes % 2 == 0) ++lignes;
  return lignes * kCellulesParLigne;
}

void F0Config::init_histo(int32_t** h) {
  const size_t total =
      static_cast<size_t>(std::max(param.nb_max_histo, 0)) * pas_histo(param.nb_max_pics);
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
