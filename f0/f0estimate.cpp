// Candidate-evaluation method of the F0 estimator and its optional criteria
// (difference statistics, prime harmonics, Viterbi matching). Every criterion is a
// cost: lower is better, 1 when it finds nothing.
#include "f0/F0.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <stdexcept>

namespace ZorvanF0 {

// Reciprocal of the natural logarithm of 10, about 0.4343; poids_harmo multiplies it by 21.4,
// giving about 9.29.
const float inv_lg10 = static_cast<float>(1.0 / std::log(10.0));

namespace {

using LocPics = F0Config::LocPics;

// One retained candidate: a frequency and the cost eval_f0_cand gave it. An f0 of 0 marks a slot
// that no candidate has filled.
struct Estimate {
  float f0;
  float cost;
};

// Max-heap on cost: the top is the most expensive entry kept.
bool moins_cher(const Estimate& a, const Estimate& b) { return a.cost < b.cost; }

// Under the default rounding mode halves go to the even neighbour: 1.5 and 2.5 both give 2.
float arrondi(float x) { return std::nearbyint(x); }

// Accepts numbers up to 3, plus those without a factor 2, 3, 5 or 7. It is a sieve, not a
// primality test: 121 = 11 * 11 passes.
bool premier_like(long h) {
  if (h <= 3 || h == 5 || h == 7) return true;
  return h % 2 != 0 && h % 3 != 0 && h % 5 != 0 && h % 7 != 0;
}

// Harmonic weight of the prime-harmonic criterion.
float poids_harmo(float F, float E, float C) {
  // F must be above zero when E is positive. With F = 100, E = 0.5 and C = 0 the weight is 0.1; a
  // positive C divides further by F + C, so high frequencies lose weight faster.
  const double puissance = std::pow(static_cast<double>(F), -static_cast<double>(E));
  if (C > 0.0f)
    return static_cast<float>(puissance * 21.4 * static_cast<double>(inv_lg10) /
                              static_cast<double>(F + C));
  return static_cast<float>(puissance);
}

// Moves the caller's cursor forward only. That relies on peaks sorted by rising frequency and,
// when one cursor serves several candidates, on those candidates rising too; a lower f0 afterwards
// would miss the peaks already skipped.
void avancer(const LocPics** pos, const LocPics* end, float seuil) {
  while (*pos != end && (*pos)->freq < seuil) ++*pos;
}

}  // namespace

// Pairs each peak with its best partner about one f0 higher and sums the amplitude products. Two
// peaks of amplitude 1 at 100 and 200 with f0 = 100 give S = 1; with a factor of 1/2 the cost is
// 0.5.
float eval_f0_diff_stat(F0Config&, float f0, const LocPics** pos, const LocPics* end,
                        float factor) {
  if (*pos == end) return 1.0f;
  avancer(pos, end, 0.7f * f0);
  if (*pos == end) return 1.0f;
  const float inv = 1.0f / f0;
  float S = 0.0f;
  for (const LocPics* i = *pos; i + 1 < end; ++i) {
    const float xi = i->freq * inv;
    float best = 0.0f;
    for (const LocPics* j = i + 1; j != end; ++j) {
      const float xj = j->freq * inv;
      // Spacings from 0.5 to 1.5 f0 qualify. Rising frequency order allows the break, since later
      // partners lie even further away.
      if (xj < xi + 0.5f) continue;
      if (xj > xi + 1.5f) break;
      // Triangular weight: 1 at a spacing of exactly f0, falling to 0.5 at either end of the
      // accepted range.
      const float w = std::max(0.0f, 1.0f - std::fabs(1.0f - std::fabs(xi - xj)));
      best = std::max(best, j->amp * w);
    }
    S += i->amp * best;
  }
  return 1.0f - std::sqrt(S) * factor;
}

// Walks the peaks upward, gathering support on harmonics accepted by premier_like in acc and
// penalties for peaks between harmonics in neg. Each run is compressed by the exponent g before
// joining total, which is finally divided by the norm of the harmonic weights.
float eval_f0_iprimes(F0Config& cfg, float f0, const LocPics** pos, const LocPics* end,
                      float factor) {
  const ParamF0& p = cfg.param;
  if (*pos == end) return 1.0f;
  avancer(pos, end, 0.25f * f0);
  if (*pos == end) return 1.0f;
  // The evidence is raised to 0.5/p; a non-positive exponent has no meaning here.
  if (!(p.iprimesExp > 0.0f)) return 1.0f;
  // estimate_f0 has already raised amplitudes to iprimesExp, so this exponent brings a lone peak,
  // weights aside, to the square root of its normalised amplitude. An iprimesExp of 0.5 gives g =
  // 1.
  const float g = 0.5f / p.iprimesExp;
  const float s = p.iprimesNegScale;
  const float E = p.primesWeightExp;
  const float C = p.primesErbFreqCtrl;
  const float inv = 1.0f / f0;
  long next = 1;
  float total = 0.0f, norm2 = 0.0f, acc = 0.0f, neg = 0.0f;
  auto ajouter = [&](double v) { total = static_cast<float>(static_cast<double>(total) + v); };
  for (const LocPics* q = *pos; q != end; ++q) {
    const float x = q->freq * inv;
    const long n = static_cast<long>(arrondi(x));
    if (n >= next) {
      // Harmonics passed without a peak still enter norm2, so gaps lower the normalised score.
      // Going from harmonic 3 to 7 adds the weights of 5 and 7. The first accepted harmonic also
      // flushes acc; the following ones add zero.
      for (long h = next; h <= n; ++h) {
        if (!premier_like(h)) continue;
        const float w = poids_harmo(static_cast<float>(h) * f0, E, C);
        norm2 += w * w;
        ajouter(std::pow(static_cast<double>(acc), static_cast<double>(g)));
        acc = 0.0f;
      }
      // Further peaks near the same harmonic must not count its weight in norm2 again.
      next = n + 1;
    }
    // Positions below 0.5 are pulled halfway towards 0.5, so 0.25 becomes 0.375. The mapping is
    // continuous at 0.5.
    const float xr = x >= 0.5f ? x : (x + 0.5f) / 2.0f;
    const float d = static_cast<float>(
        std::fabs(static_cast<double>(xr) - std::floor(static_cast<double>(xr) + 0.5)));
    // Match value by distance d from the nearest integer: 1 on a harmonic, 0 at d = 0.25, then
    // negative down to -1 midway between harmonics. Below the first harmonic the lowest value is
    // only -0.5. The branches meet at 0, so there is no jump.
    float m;
    if (d <= 0.25f)
      m = 1.0f - 16.0f * d * d;
    else if (xr < 0.75f)
      m = 8.0f * (d - 0.5f) * (d - 0.5f) - 0.5f;
    else
      m = 16.0f * (d - 0.5f) * (d - 0.5f) - 1.0f;
    if (m >= 0.0f) {
      // Positive support on other harmonics, such as 4 or 6, is ignored, while the penalty branch
      // applies whatever the harmonic number.
      if (premier_like(n)) {
        // Closes the run of penalties before new support, so penalties on either side of a
        // supporting peak are compressed separately.
        if (neg < 0.0f) {
          ajouter(-std::pow(static_cast<double>(-neg), static_cast<double>(g)));
          neg = 0.0f;
        }
        acc += m * q->amp * poids_harmo(static_cast<float>(n) * f0, E, C);
      }
    } else {
      // Holding F at 0.7 f0 or above limits the weight of low peaks when primesWeightExp is
      // positive.
      const float F = q->freq >= 0.7f * f0 ? q->freq : 0.7f * f0;
      neg += poids_harmo(F, E, C) * (m * q->amp * s);
    }
  }
  // The loop flushes a run only when a later peak triggers it, so the last runs are added here.
  if (neg < 0.0f) ajouter(-std::pow(static_cast<double>(-neg), static_cast<double>(g)));
  if (acc > 0.0f) ajouter(std::pow(static_cast<double>(acc), static_cast<double>(g)));
  if (norm2 > 0.0f)
    total = static_cast<float>(static_cast<double>(total) / std::sqrt(static_cast<double>(norm2)));
  return 1.0f - total * factor;
}

// Dynamic programming over harmonic numbers. At each harmonic the state is either empty or one
// peak from its window, and a peak's score builds on the states of the previous harmonic. The
// highest score at the last harmonic sets the cost.
float eval_f0_viterbi_match(F0Config& cfg, float f0, const LocPics** pos, const LocPics* end,
                            float factor) {
  const ParamF0& p = cfg.param;
  if (*pos == end) return 1.0f;
  const float T = 1.0f / p.viterbiA;
  const float b = p.viterbiHarmWidth;
  avancer(pos, end, (1.0f - b) * f0);
  if (*pos == end) return 1.0f;
  const size_t P = static_cast<size_t>(end - *pos);
  // The last peak has the highest frequency, which sets the number of harmonics: 950 with f0 = 100
  // and b = 0.5 gives 10 + 1 = 11.
  const float F_last = (end - 1)->freq;
  const double nHd =
      static_cast<double>(std::ceil(F_last / f0)) + static_cast<double>(std::ceil(b));
  // The negated comparisons here and below also catch NaN, before nHd is converted to an integer.
  if (!(nHd >= 1.0)) return 1.0f;
  if (!(nHd < 1e7)) throw std::bad_alloc();
  const long nH = static_cast<long>(nHd);

  // One empty state per harmonic plus one state per peak and window holding it. A peak
  // lies in at most floor(2b) + 1 windows; one more per peak covers the rounding of the
  // window edges.
  const double parPic = b > 0.0f ? std::floor(2.0 * static_cast<double>(b)) + 2.0 : 0.0;
  const double besoin = static_cast<double>(nH) + static_cast<double>(P) * parPic;
  const double nominal =
      static_cast<double>(P) * std::max(0.0, std::ceil(static_cast<double>(b))) + 2.0 * nHd;
  // With 20 peaks, 11 harmonics and b = 0.5, besoin is 11 + 20 * 3 = 71 and nominal is 20 + 22 =
  // 42, so 71 states are reserved.
  const double taille = std::max(besoin, nominal);
  if (!(taille < 1e9)) throw std::bad_alloc();
  std::vector<F0Config::EtatViterbi>& etats = cfg.etats_viterbi;
  // Old contents may remain from an earlier call; that is harmless because states are written
  // before they are read.
  etats.resize(static_cast<size_t>(taille));  // strong guarantee: unchanged if it throws
  const size_t cap = etats.size();

  const float inv = 1.0f / f0;
  const LocPics* r = *pos;
  size_t ns = 0, debutPrec = 0, finPrec = 0;
  float best = 0.0f;
  for (long k = 1; k <= nH; ++k) {
    const float kf = static_cast<float>(k);
    while (r != end && r->freq < (kf - b) * f0) ++r;
    // Leaving a harmonic empty costs nothing: it inherits the best score of the previous one.
    float vide = 0.0f;
    for (size_t j = debutPrec; j < finPrec; ++j) vide = std::max(vide, etats[j].score);
    if (k == 1) vide = 0.0f;
    const size_t debutCour = ns;
    // Amplitude 0 in the empty state removes the transition bonus for a peak that follows it.
    if (ns < cap) etats[ns++] = F0Config::EtatViterbi{vide, kf, 0.0f};
    best = vide;
    const float haut = (kf + b) * f0;
    // Squared in 64 bits. Dividing by it makes a peak's own contribution fade with harmonic
    // number: a quarter at k = 2, a ninth at k = 3.
    const float k2 = static_cast<float>(static_cast<long long>(k) * k);
    for (const LocPics* q = r; q != end && q->freq <= haut; ++q) {
      if (ns >= cap) break;
      const float x = q->freq * inv;
      const float w = std::max(0.0f, 1.0f - std::fabs(x - kf));
      if (k == 1) {
        const float sc = q->amp * w;
        best = std::max(best, sc);
        etats[ns++] = F0Config::EtatViterbi{sc, x, q->amp};
      } else {
        const float wa = q->amp * w;
        const float base = wa * wa / k2;
        for (size_t j = debutPrec; j < finPrec; ++j) {
          const F0Config::EtatViterbi& e = etats[j];
          // The bonus is full when two successive matched peaks are exactly one f0 apart and
          // reaches 0 when the spacing is 0 or 2 f0.
          const float tr = std::max(0.0f, 1.0f - std::fabs(1.0f - std::fabs(x - e.harm)));
          const float v = base + e.score + e.amp * T * wa * tr;
          best = std::max(best, v);
        }
        etats[ns++] = F0Config::EtatViterbi{best, x, q->amp};
      }
    }
    debutPrec = debutCour;
    finPrec = ns;
  }
  return 1.0f - std::sqrt(0.5f * best) * factor;
}

// Chooses the criterion: Viterbi matching first, then the weighted mean of the two optional
// criteria, otherwise a sum of spectral, envelope and centroid costs. It also advances *pos for
// the next, higher candidate.
float eval_f0_cand(F0Config& cfg, float f0, const LocPics** pos, const LocPics* end, float A,
                   float invSumA, float invRootSumA2, float c, float g) {
  const ParamF0& p = cfg.param;
  if (p.useViterbi) return eval_f0_viterbi_match(cfg, f0, pos, end, invSumA);

  if (p.useDiffStat || p.useIPrimes) {
    // Each criterion skips from the common entry position; the position handed on is
    // the lowest one either of them left, so neither loses a peak it still needs.
    const LocPics* entree = *pos;
    const LocPics* suite = end;
    float somme = 0.0f, poids = 0.0f;
    bool applique = false;
    if (p.useDiffStat && p.diffStatWeight > 0.0f) {
      const LocPics* q = entree;
      somme += p.diffStatWeight * eval_f0_diff_stat(cfg, f0, &q, end, invSumA);
      poids += p.diffStatWeight;
      suite = std::min(suite, q);
      applique = true;
    }
    if (p.useIPrimes && p.iprimesWeight > 0.0f) {
      const LocPics* q = entree;
      somme += p.iprimesWeight * eval_f0_iprimes(cfg, f0, &q, end, invRootSumA2);
      poids += p.iprimesWeight;
      suite = std::min(suite, q);
      applique = true;
    }
    *pos = applique ? suite : entree;
    return poids > 0.0f ? somme / poids : 1.0f;
  }

  const float sW = p.specMatchWeight;
  const float eW = p.envDifWeight;
  // The centroid gets what the other two weights leave: 0.4 and 0.35 leave 0.25. It is never
  // negative.
  const float cW = sW + eW > 1.0f ? 0.0f : 1.0f - sW - eW;
  avancer(pos, end, 0.5f * f0);
  // No peak reaches half of f0, so nothing is explained and each term takes its full weight.
  if (*pos == end) return sW * invSumA * A + eW + cW;

  const LocPics* q = *pos;
  float h = arrondi(q->freq / f0);
  // If the first peak already belongs to harmonic 2 or above, the harmonic before it counts as
  // empty and the rise is charged in full.
  float prevA = h > 1.1f ? 0.0f : 1.0f;
  float envMean = 1.0f;
  const LocPics* choisi = nullptr;
  float best = 0.0f;
  float M = 0, E = 0, S2 = 0, H = 0, Q = 0;
  for (; q != end; ++q) {
    const float x = q->freq / f0;
    // A peak beyond the window of h closes that harmonic with its chosen peak: for h = 2 this
    // happens above 2.5.
    if (x > h + 0.5f && choisi) {
      const float a = choisi->amp;
      const float fc = choisi->freq;
      if (h > 1.5f) E += std::fabs(a - prevA);
      S2 += 2.0f * a;
      // Mean of the last two harmonic amplitudes, used as the expected level when choosing the
      // next peak.
      envMean = (prevA + a) / 2.0f;
      M += (1.0f - 2.0f * std::fabs(fc / f0 - h)) * a;
      // H / Q is the mean of h squared weighted by squared amplitude. Equal peaks on harmonics 1
      // and 2 give a root of sqrt(5 / 2), about 1.58.
      H += h * h * a * a;
      Q += a * a;
      const float hn = arrondi(x);
      // One or more harmonics were skipped, as from 2 to 5. The envelope drops to zero and must
      // rise again, and both changes are charged.
      if (hn > h + 1.1f) {
        E += a;
        prevA = 0.0f;
      } else {
        prevA = a;
      }
      h = hn;
      choisi = nullptr;
      best = 0.0f;
    }
    const float local =
        sW * q->amp * (1.0f - 2.0f * std::fabs(x - h)) - std::fabs(envMean - q->amp) * eW;
    // The first peak of a window is taken even with a negative score; on a tie the lower-frequency
    // peak stays.
    if (!choisi || !(best >= local)) {
      choisi = q;
      best = local;
    }
  }
  // Each pass of the loop ends with a peak selected, so the branch without one is an internal
  // consistency check.
  if (!choisi) {
    if (M != 0.0f || S2 != 0.0f || H != 0.0f) {
      char texte[400];
      std::snprintf(texte, sizeof texte,
                    "eval_f0_cand::pbest is zero at the end of the evll loop\nbut evaluation "
                    "indicateors have been filled seqlen %f sumamp %f loceval %f\n"
                    "please report this error together with the parameters of the analysis\n",
                    static_cast<double>(H), static_cast<double>(S2), static_cast<double>(M));
      throw std::logic_error(texte);
    }
  } else {
    const float a = choisi->amp;
    const float fc = choisi->freq;
    if (h > 1.5f) E += std::fabs(a - prevA);
    S2 += 2.0f * a;
    H += h * h * a * a;
    Q += a * a;
    M += (1.0f - 2.0f * std::fabs(fc / f0 - h)) * a;
    E += a;  // the harmonic after the last one is empty
  }
  // Share of amplitude the harmonics leave unexplained: A = 3, M = 2 and sW = 0.5 give about 0.17.
  const float spectral = invSumA * sW * (A - M);
  const float enveloppe = S2 > 0.0f ? g * eW * (E / S2) : eW;
  const float centroide =
      Q > 0.0f ? static_cast<float>(static_cast<double>(cW) * static_cast<double>(c) *
                                    std::sqrt(static_cast<double>(H / Q)))
               : cW;
  return spectral + enveloppe + centroide;
}

// Scans a grid of candidates, keeps the cheapest few, tries their multiples, then refines each by
// a fit to its harmonics. Peaks must come in rising frequency in pin[1] to pin[n]; results go to
// res[i][0], cheapest first.
void F0Config::estimate_f0(int n, struct_pics* pin, struct_resultats (*res)[5]) {
  const ParamF0& p = param;
  // The upper bound matches the three entries of set.
  const int bsc = std::min(std::max(p.bestScoreCount, 1), 3);
  for (int i = 0; i < bsc; ++i) res[i][0].f0 = 0.0f;

  const int N = p.nb_max_histo;
  int L;
  if (p.freq_maximum >= p.f0_maximum) {
    const float q = p.freq_max_subdiv / p.f0_maximum + 0.5f;
    const int d = q < static_cast<float>(INT_MAX / 2) ? static_cast<int>(q) : INT_MAX / 2;
    // Chooses the last grid index so the scan reaches f0_maximum. With N = 400, freq_max_subdiv =
    // 20000 and f0_maximum = 500, d is 40 and L is 361; the last divisor, 39, gives 512.8, clamped
    // to 500.
    L = N >= d ? N - d + 1 : 1;
  } else {
    L = N;
  }
  // Keeps the divisor N - i at 1 or more in the scan.
  if (L >= N) L = N - 1;
  bande_max_histo = L;

  // Peak copy: a fixed local array for ordinary frames, the growable buffer beyond.
  constexpr int kLocal = 999;
  LocPics local[kLocal];
  LocPics* tab = local;
  if (n < 0) n = 0;
  if (n > kLocal) {
    if (n > nb_loc_pics_alloues) {
      void* neu = std::realloc(loc_pics, static_cast<size_t>(n) * sizeof(LocPics));
      if (!neu) throw std::bad_alloc();  // the old buffer stays valid and owned
      loc_pics = static_cast<LocPics*>(neu);
      nb_loc_pics_alloues = n;
    }
    tab = loc_pics;
  }

  float A = 0.0f, A2 = 0.0f, sumFA = 0.0f, maxAmp = -1.0f, freqAtMax = 0.0f;
  float brut1 = 0.0f, brut2 = 0.0f;
  int idx1 = 0;
  for (int i = 1; i <= n; ++i) {
    const float v = flag.usePeakSalience ? pin[i].salience : pin[i].ampl_lin;
    // The criteria work on these compressed amplitudes; the final fit returns to the linear ones
    // in pin.
    const float amp = static_cast<float>(std::pow(
        static_cast<double>(v / p.seuil_normalisation_inv), static_cast<double>(p.iprimesExp)));
    tab[i - 1] = LocPics{pin[i].freq, amp};
    A += amp;
    A2 += amp * amp;
    sumFA += pin[i].freq * amp;
    if (amp > maxAmp) {
      maxAmp = amp;
      freqAtMax = pin[i].freq;
    }
    // Tracks the two largest uncompressed values for the dominant-peak test below.
    if (p.useDiffStat) {
      if (v > brut1) {
        brut2 = brut1;
        brut1 = v;
        idx1 = i - 1;
      } else if (v > brut2) {
        brut2 = v;
      }
    }
  }
  const LocPics* debut = tab;
  const LocPics* fin = tab + n;
  // A zero amplitude sum has no share to normalise: the factors fall back to 0.
  const float invSumA = A > 0.0f ? 1.0f / A : 0.0f;
  const float invRootSumA2 = A2 > 0.0f ? 1.0f / std::sqrt(A2) : 0.0f;
  float c;
  if (p.centroidPosNorm > 0.0f) {
    c = 1.0f / p.centroidPosNorm;
  } else if (static_cast<double>(p.centroidPosNorm) >= -1.1) {
    c = p.f0_minimum / p.freq_maximum;
  } else {
    const float den = freqAtMax * A;
    // Amplitude-weighted mean frequency relative to the strongest peak. A mean of 600 against 300
    // gives r = 2, and a centroidPosNorm of -2 then gives c = 0.25.
    const float r = den != 0.0f ? sumFA / den : 1.0f;
    c = 1.0f / (-p.centroidPosNorm * std::max(r, 1.0f));
  }

  Estimate set[3];
  // Starting at cost 1 means only candidates that do better than finding nothing can enter.
  for (int i = 0; i < bsc; ++i) set[i] = Estimate{0.0f, 1.0f};
  auto gfac = [&](float f) { return (p.freq_maximum + f) / p.freq_maximum; };

  // The difference criterion needs pairs, so a nearly lone peak would score badly. When the second
  // value is at most a hundredth of the first, the strongest peak is taken directly at cost 0.
  if (p.useDiffStat && !p.useIPrimes && n > 0 && !(brut2 * 100.0f > brut1)) {
    set[0] = Estimate{tab[idx1].freq, 0.0f};
  } else {
    std::make_heap(set, set + bsc, moins_cher);
    // One cursor serves the whole scan because the divisor shrinks and the candidates therefore
    // never decrease.
    const LocPics* pos = debut;
    for (int i = 0; i <= L; ++i) {
      const float cand = p.freq_max_subdiv / static_cast<float>(N - i);
      const float f0c = std::min(p.f0_maximum, std::max(cand, p.f0_minimum));
      const float cost =
          eval_f0_cand(*this, f0c, &pos, fin, A, invSumA, invRootSumA2, c, gfac(f0c));
      // set[0] is the most expensive entry kept; a cheaper candidate replaces it and the heap is
      // restored.
      if (cost < set[0].cost) {
        std::pop_heap(set, set + bsc, moins_cher);
        set[bsc - 1] = Estimate{f0c, cost};
        std::push_heap(set, set + bsc, moins_cher);
      }
    }
    for (int i = 0; i < bsc; ++i) {
      Estimate& e = set[i];
      const LocPics* q = debut;
      // base and limite are fixed before the loop because e may be replaced inside it. An estimate
      // of 100 tries 200, 300 and 400, below f0_maximum. The cursor restarts at the first peak
      // since these multiples may lie below the end of the scan.
      const float base = std::max(e.f0, p.f0_minimum);
      const float limite = 4.0f * e.f0;
      float m = 2.0f * base;
      while (m < p.f0_maximum && m <= limite) {
        const float cost = eval_f0_cand(*this, m, &q, fin, A, invSumA, invRootSumA2, c, gfac(m));
        if (cost < e.cost) e = Estimate{m, cost};
        m += base;
      }
    }
  }

  if (bsc >= 2) {
    // Heap order is not sorted order, and the multiples may have changed costs, so an insertion
    // sort puts the cheapest first.
    for (int i = 1; i < bsc; ++i) {
      const Estimate e = set[i];
      int j = i;
      while (j > 0 && set[j - 1].cost > e.cost) {
        set[j] = set[j - 1];
        --j;
      }
      set[j] = e;
    }
  }

  const bool dip = p.useDiffStat || p.useIPrimes;
  const float wS = dip ? 1.0f : p.specMatchWeight;
  const float wE = dip ? 0.0f : p.envDifWeight;
  for (int i = 0; i < bsc; ++i) {
    const Estimate& e = set[i];
    struct_resultats& R = res[i][0];
    R.score = 1.0f - e.cost;
    R.ampl_reelle = 0.0f;
    if (!(e.f0 > 0.0f)) continue;
    // Without peaks a candidate can still cost less than 1, since the spectral term is then 0;
    // there is nothing to fit, so it is only clamped.
    if (n == 0) {
      R.f0 = std::min(p.f0_maximum, std::max(e.f0, p.f0_minimum));
      continue;
    }
    const float f = e.f0;
    float h = 1.0f, envPrev = 1.0f, envMean = 1.0f, best = 0.0f, sXY = 0.0f, sXX = 0.0f;
    int choisi = -1;
    // Closes a harmonic by adding its peak to a least-squares fit of frequency against harmonic
    // number, weighted by linear amplitude. Equal peaks at 100 and 201 on harmonics 1 and 2 give
    // 502 / 5 = 100.4. ampl_reelle accumulates squared amplitudes.
    auto fermer = [&]() {
      const float a = tab[choisi].amp;
      const float fc = tab[choisi].freq;
      // pin counts from 1 while tab counts from 0.
      const float rl = pin[choisi + 1].ampl_lin;
      envMean = (envPrev + a) / 2.0f;
      envPrev = a;
      sXY += fc * rl * h;
      sXX += h * h * rl;
      R.ampl_reelle += rl * rl;
    };
    for (int k = 0; k < n; ++k) {
      const float x = tab[k].freq / f;
      if (x < 0.5f) continue;
      if (x > h + 0.5f) {
        if (choisi >= 0) fermer();
        h = arrondi(x);
        choisi = -1;
        best = 0.0f;
      }
      const float loc =
          wS * tab[k].amp * (1.0f - 2.0f * std::fabs(x - h)) - std::fabs(envMean - tab[k].amp) * wE;
      if (choisi < 0 || !(best >= loc)) {
        choisi = k;
        best = loc;
      }
    }
    // The last harmonic is used only if its whole window lies below freq_maximum: harmonic 10 of
    // 100 needs a maximum above 1050.
    if (choisi >= 0 && p.freq_maximum > (h + 0.5f) * f) fermer();
    // The estimate stays within the f0 range even when the fit has no harmonic to use (a
    // dominant peak whose first harmonic window ends above the maximum frequency).
    const float f0fit = sXX > 0.0f ? sXY / sXX : e.f0;
    R.f0 = std::min(p.f0_maximum, std::max(f0fit, p.f0_minimum));
  }
}

}  // namespace ZorvanF0
