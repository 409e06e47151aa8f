// Harmonic measures and the scoring passes (octave choice) of the histogram method.
#include "f0/F0.h"

#include <algorithm>
#include <cerrno>
#include <cmath>

namespace ZorvanF0 {

namespace {
const char kVersion[] = "f0heuris 1.5 (zorvan)";

// The negated test also sends a NaN to fmin, so a failed fit never leaves as NaN; a plain f < fmin
// would let it through.
float borne_f0(float f, float fmin, float fmax) {
  if (!(f > fmin)) f = fmin;
  return std::min(f, fmax);
}
}  // namespace

const char* version_f0heuris() { return kVersion; }

// Assigns to each rank r the voting peak nearest r * f0, reading the votes from the histogram row
// of f0's band. Peak indices start at 1, so harm[r] == 0 means that rank has no peak. The return
// value is the nn the other methods loop to.
int F0Config::filtrer_les_harmoniques(float f0, int nb_pics, struct_pics* p, int32_t** h,
                                      int* harm) {
  const int haut = nb_pics >= 1 ? nb_pics : 0;
  // Twice the ratio of the last peak to f0, plus one: a peak at 1000 Hz with f0 = 200 gives q =
  // 11, so ranks 1 to 10 can be stored. Range tests come before the cast, which keeps huge values
  // out of the int conversion and turns NaN into 1.
  const float q = 2.0f * (p[haut].freq / f0 + 0.5f);
  int L =
      q >= static_cast<float>(kTailleHarmo) ? kTailleHarmo : (q >= 1.0f ? static_cast<int>(q) : 1);
  for (int i = 0; i < L; ++i) harm[i] = 0;
  if (nb_pics < 1) return 0;
  const int k = freq_to_k(f0);
  const int32_t* ligne = h[k];
  int last = 0;
  for (int i = 1; i <= nb_pics; ++i) {
    const int r = ligne[i];
    if (r == 0) continue;
    last = r;
    if (r < L) {
      const float cible = static_cast<float>(r) * f0;
      // The strict comparison keeps the earlier peak on a tie. With f0 = 200, peaks at 390 and 405
      // both voting rank 2 are 10 and 5 away from 400, so 405 wins.
      if (harm[r] == 0 || std::fabs(p[harm[r]].freq - cible) > std::fabs(p[i].freq - cible))
        harm[r] = i;
    }
  }
  // last may come from a rank too high to be stored, hence the cap: entries of harm from L upwards
  // were not initialised.
  return std::min(L - 1, last);
}

// Least-squares fit of peak frequencies to r * F, weighted by linear amplitude. Equal peaks at 202
// (rank 1) and 398 (rank 2) give (202 + 796) / (1 + 4) = 199.6. Without votes or weight, the
// band's own frequency is returned, unclamped.
float F0Config::f0_regression(int k, int nb_pics, struct_pics* p, int32_t** h) {
  if (bande_max_histo < k || nb_pics < 1) return k_to_freq(k);
  float num = 0.0f, den = 0.0f;
  bool vu = false;
  for (int i = 1; i <= nb_pics; ++i) {
    const int r = h[k][i];
    if (r == 0) continue;
    vu = true;
    num += p[i].ampl_lin * p[i].freq * static_cast<float>(r);
    den += static_cast<float>(r * r) * p[i].ampl_lin;
  }
  if (!vu || !(den != 0.0f)) return k_to_freq(k);
  return borne_f0(num / den, param.f0_minimum, param.f0_maximum);
}

// Same fit as f0_regression, but on the single peak kept per rank, so several peaks voting for one
// rank no longer pull on the result. Returns f0 unchanged when there is nothing to fit.
float F0Config::f0_regression_n(float f0, int nn, int* harm, struct_pics* p) {
  if (nn < 1) return f0;
  float num = 0.0f, den = 0.0f;
  bool vu = false;
  for (int hh = 1; hh <= nn; ++hh) {
    if (harm[hh] == 0) continue;
    vu = true;
    const struct_pics& q = p[harm[hh]];
    const float hf = static_cast<float>(hh);
    num += q.ampl_lin * q.freq * hf;
    den += hf * hf * q.ampl_lin;
  }
  if (!vu || !(den != 0.0f)) return f0;
  return borne_f0(num / den, param.f0_minimum, param.f0_maximum);
}

float F0Config::coeff_h(float d) const {
  const float x = std::fabs(d);
  if (x < 0.05f) return 1.0f;
  const float delta = param.delta_f0;
  if (x > delta) return 0.0f;
  // Falls from 1 at 0.05 to 0 at delta, squared. A delta below 0.05 has already returned 0 above,
  // so the divisor is not negative here.
  const float t = (delta - x) / (delta - 0.05f);
  return t * t;
}

float F0Config::amplitude_ponderee(float f0, int nn, int* harm, struct_pics* p) {
  if (nn < 1) return 0.0f;
  const float inv = 1.0f / f0;
  float s = 0.0f;
  for (int hh = 1; hh <= nn; ++hh) {
    if (harm[hh] == 0) continue;
    const struct_pics& q = p[harm[hh]];
    // The deviation is relative to f0, not to the harmonic, so the tolerance in Hz is the same at
    // every rank: with f0 = 200, a peak at 1020 for rank 5 gives d = 0.1.
    const float d = (q.freq - static_cast<float>(hh) * f0) * inv;
    s += coeff_h(d) * q.ampl_db;
  }
  return s;
}

float F0Config::amplitude_lineaire_non_ponderee(int nn, int* harm, struct_pics* p) {
  float s = 0.0f;
  for (int hh = 1; hh <= nn; ++hh)
    if (harm[hh] != 0) s += p[harm[hh]].ampl_lin * p[harm[hh]].ampl_lin;
  return s;
}

// Returns a fraction from 0 to 1, despite its name. A rank without a peak reads slot p[0], and
// still counts in the denominator. Levels 60, 40 and 20 with seuil_harmo = 0.5 give a threshold of
// 30 and a result of 2/3.
float F0Config::pourcent_harmoniques(int nn, int* harm, struct_pics* p) {
  float M = 0.0f;
  for (int hh = 1; hh <= nn; ++hh) M = std::max(M, p[harm[hh]].ampl_db);
  if (flag.debug) std::fprintf(stderr, "ampl +haute harmo : %f \n", M);
  const float S = M * param.seuil_harmo;
  if (flag.debug) std::fprintf(stderr, "ampl seuil harmo : %f \n", S);
  int c = 0;
  for (int hh = 1; hh <= nn; ++hh)
    if (p[harm[hh]].ampl_db >= S) ++c;
  if (flag.debug) std::fprintf(stderr, "compteur : %d , nb_max_harmo %d \n", c, nn);
  if (nn <= 0) return 0.0f;
  return static_cast<float>(c) / static_cast<float>(nn);
}

// Adds to *acc how far the points between kg and kd lie below their upper envelope. max_et_sommer
// lifts points under the chord onto it and returns the one highest above it, where the interval is
// split. The lifting matters: a later, higher chord then adds only the remaining gap. pts is
// modified.
void F0Config::accumule(int kg, int kd, float* acc, struct_pics* pts) {
  if (flag.verbose) std::fprintf(stderr, "rentre dans accumule: kg= %d, kd= %d\n", kg, kd);
  if (kd - kg >= 2) {
    const int m = max_et_sommer(kg, kd, acc, pts);
    // Returning kg means no point rises above the chord; otherwise m lies strictly inside, so both
    // halves shrink and the recursion ends.
    if (m != kg) {
      accumule(kg, m, acc, pts);
      accumule(m, kd, acc, pts);
    }
  }
  if (flag.verbose)
    std::fprintf(stderr, "sort de accumule: kg= %d, kd= %d, max= %f\n", kg, kd, *acc);
}

// Factor of at least 1 for nonnegative levels, growing with the dips in the harmonic envelope: sd
// = 20 and st = 100 give 1.4. It works on a local copy because accumule rewrites the levels.
float F0Config::irregularite(float f0, int nn, int* harm, struct_pics* p) {
  struct_pics pts[kTailleHarmo];
  nn = std::min(nn, kTailleHarmo - 1);
  pts[0].freq = 0.0f;
  pts[0].ampl_lin = 0.0f;
  float st = 0.0f;
  for (int hh = 1; hh <= nn; ++hh) {
    const struct_pics& q = p[harm[hh]];
    // A zero frequency is replaced by the theoretical harmonic, keeping abscissas distinct for the
    // slope division in max_et_sommer.
    pts[hh].freq = q.freq != 0.0f ? q.freq : static_cast<float>(hh) * f0;
    // The ampl_lin field of this copy holds dB levels, since that is the field accumule reads.
    pts[hh].ampl_lin = q.ampl_db;
    st += q.ampl_db;
  }
  float sd = 0.0f;
  if (nn < 2) {
    st = 1.0f;
  } else {
    int kl = 0;
    // Blocks of ten ranks share their end points: nn = 25 gives 0-10, 10-20 and 20-25. When nn is
    // a multiple of ten, the final call gets an empty interval and adds nothing.
    for (int kd = 10; kd <= nn; kd += 10) {
      accumule(kd - 10, kd, &sd, pts);
      kl = kd;
    }
    accumule(kl, nn, &sd, pts);
  }
  if (flag.debug) std::fprintf(stderr, "\t sd: %f st: %f\n", sd, st);
  // Levels all at 0 dB leave no envelope to be irregular: neutral factor.
  if (st == 0.0f) return 1.0f;
  return static_cast<float>(2.0 * static_cast<double>(sd) / static_cast<double>(st) + 1.0);
}

void F0Config::score_candidat(float F, int nn, int* harm, struct_pics* p, float gain, float energie,
                              struct_resultats& ri, struct_resultats& rp, float& a_p, float& irrg,
                              float& sp) {
  a_p = amplitude_ponderee(F, nn, harm, p);
  const float e = amplitude_lineaire_non_ponderee(nn, harm, p);
  irrg = irregularite(F, nn, harm, p);
  // A frame whose peaks sum to 0 dB carries no evidence: score 0 rather than inf/NaN.
  const float den = irrg * energie;
  ri.f0 = F;
  ri.score = den != 0.0f ? a_p / den : 0.0f;
  // Dividing by gain squared matches e, which is a sum of squared amplitudes.
  ri.ampl_reelle = e * (1.0f / (gain * gain));
  ri.coeff_bon_pitch = energie != 0.0f ? a_p / energie : 0.0f;
  sp = 0.0f;
  if (flag.scorep) {
    sp = pourcent_harmoniques(nn, harm, p) * a_p;
    // rp differs from ri only by its score, and is left untouched when scorep is off.
    rp = ri;
    rp.score = sp;
  }
}

// Scores the strongest unused histogram peak, then the peaks near its multiples, filling row num.
// Returns the index of the starting peak, or -1 with the row untouched if none remains.
int F0Config::choix_octave(int num, int nb_pics, struct_pics* p, int32_t** h, float* somme,
                           int nb_pics_histo, struct_pics_histo* m, struct_resultats res_i[][5],
                           struct_resultats res_p[][5], float gain, float energie) {
  int harm[kTailleHarmo];
  const int j0 = pic_max_histo(somme, m, nb_pics_histo);
  if (j0 == -1) return -1;
  const int k0 = m[j0].bande;
  const float f_h = k_to_freq(k0);
  const float F0v = f0_regression(k0, nb_pics, p, h);
  // A nonzero f0 marks the peak as used: pic_max_histo and the loop below both skip it, in later
  // calls too.
  m[j0].f0 = F0v;
  int nn = filtrer_les_harmoniques(F0v, nb_pics, p, h, harm);
  const float F = f0_regression_n(F0v, nn, harm, p);

  const float fpk = freq_max_fft_f(p, nb_pics, static_cast<float>(0.9 * f_h));
  // Multiples are tried only up to about 1.2 times the strongest spectral peak above 0.9 * f_h.
  // With f_h = 100 and that peak at 200, the limit is near 240: n = 2 is tried, n = 3 is not.
  const int kmax = freq_to_k(static_cast<float>(1.2 * fpk));
  if (flag.debug) {
    std::fprintf(stderr, "max_fft: k = %d, f = %f \n", kmax, fpk);
    std::fprintf(stderr, "UN CANDIDAT n=1 %f \n", F);
  }

  struct_resultats ri{0, 0, 0, 0}, rp{0, 0, 0, 0};
  float a_p = 0, irrg = 1, sp = 0;
  score_candidat(F, nn, harm, p, gain, energie, ri, rp, a_p, irrg, sp);
  res_i[num][0] = ri;
  if (flag.scorep) res_p[num][0] = rp;
  if (flag.debug) {
    if (flag.scorep)
      std::fprintf(stderr, "\t  a_p %f irrg %f scorei %f scorep %f \n", a_p, irrg, ri.score, sp);
    else
      std::fprintf(stderr, "\t  a_p %f irrg %f scorei %f \n", a_p, irrg, ri.score);
  }

  for (int n = 2;; ++n) {
    const float fm = static_cast<float>(n) * F0v;
    const int kc = freq_to_k(fm);
    // freq_to_k saturates at the last band, so the band test alone might never stop the loop; the
    // frequency test does.
    if (kc > kmax || fm > param.freq_maximum) break;
    const int j = chercher_pic(somme, nb_pics_histo, m, fm);
    // Neighbouring multiples can land on the same histogram peak, which must be scored once.
    if (m[j].f0 != 0.0f) continue;
    if (flag.debug) std::fprintf(stderr, "UN CANDIDAT n=%d %f\n", n, k_to_freq(m[j].bande));
    const float Fc = f0_regression(m[j].bande, nb_pics, p, h);
    m[j].f0 = Fc;
    const int nn_c = filtrer_les_harmoniques(Fc, nb_pics, p, h, harm);
    if (flag.debug) std::fprintf(stderr, "UN CANDIDAT n=%d %f\n", n, Fc);
    const float F_c = f0_regression_n(Fc, nn_c, harm, p);
    if (flag.debug)
      std::fprintf(stderr, "UN CANDIDAT n=%d %f %d %d %d\n", n, F_c, j, m[j].bande, k0);
    // The peak stays marked although it gets no score, so it is not tried again.
    if (nn_c == 0) continue;
    score_candidat(F_c, nn_c, harm, p, gain, energie, ri, rp, a_p, irrg, sp);
    classe_resultat(ri, res_i, num);
    if (flag.scorep) classe_resultat(rp, res_p, num);
    if (flag.debug) {
      if (flag.scorep)
        std::fprintf(stderr, "         a_p %f irrg %f scorei %f scorep %f \n", a_p, irrg, ri.score,
                     sp);
      else
        std::fprintf(stderr, "\t  a_p %f irrg %f scorei %f \n", a_p, irrg, ri.score);
    }
  }
  return j0;
}

void F0Config::calcul_scores_harmoniques_max_histo(int nb_pics, struct_pics* p, int32_t** h,
                                                   float* somme, struct_pics_histo* m,
                                                   struct_resultats res_i[][5],
                                                   struct_resultats res_p[][5], float gain,
                                                   float energie) {
  FILE* fi = nullptr;
  FILE* fp = nullptr;
  if (flag.debug) {
    fi = std::fopen("SCOREi.g", "w");
    if (!fi) {
      debug_non_ouvert("erreur d'ouverture du fichier score_i", "SCOREi.g", errno);
    } else {
      fp = std::fopen("SCOREp.g", "w");
      if (!fp) {
        debug_non_ouvert("erreur d'ouverture du fichier score_p", "SCOREp.g", errno);
        // Clearing fi after closing it prevents a second fclose at the end.
        std::fclose(fi);
        fi = nullptr;
      }
    }
  }
  const int nb = trouver_les_pics_histo(somme, m);
  if (flag.debug) std::fprintf(stderr, "nb_pics_histo:  %d \n", nb);
  // The rounds share m and its marks, so each one starts from a peak no earlier round has used.
  for (int r = 0; r < 3; ++r) {
    choix_octave(r, nb_pics, p, h, somme, nb, m, res_i, res_p, gain, energie);
    if (flag.debug)
      std::fprintf(stderr, "   RESULT: NUM_SCORE %d :  %f ->  %f\n", r, res_i[r][0].f0,
                   res_i[r][0].score);
  }
  if (fi) std::fclose(fi);
  if (fp) std::fclose(fp);
}

}  // namespace ZorvanF0
