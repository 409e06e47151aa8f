// Candidate-evaluation method: the spectral-match cost, the difference, prime-harmonic
// and Viterbi criteria, and the frame method estimate_f0.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "f0/F0.h"
#include "f0/tests/test_support.h"

using ZorvanF0::F0;
using ZorvanF0::F0Config;
using LocPics = ZorvanF0::F0Config::LocPics;

namespace {

struct Criteria : ::testing::Test {
  F0Config c;
  std::vector<LocPics> pk;
  const LocPics* pos = nullptr;
  void set(const std::vector<LocPics>& p) {
    pk = p;
    pos = pk.data();
  }
  const LocPics* end() const { return pk.data() + pk.size(); }
  float diff(float f0, float factor) {
    return ZorvanF0::eval_f0_diff_stat(c, f0, &pos, end(), factor);
  }
  float primes(float f0, float factor) {
    return ZorvanF0::eval_f0_iprimes(c, f0, &pos, end(), factor);
  }
  float viterbi(float f0, float factor) {
    return ZorvanF0::eval_f0_viterbi_match(c, f0, &pos, end(), factor);
  }
};

}  // namespace

TEST_F(Criteria, DifferenceStatistics) {
  set({{100, 1}});
  EXPECT_EQ(diff(100, 1), 1.0f);
  set({});
  EXPECT_EQ(diff(100, 1), 1.0f);
  for (int N : {2, 5, 9}) {
    std::vector<LocPics> p;
    for (int h = 1; h <= N; ++h) p.push_back({100.0f * h, 1.0f});
    set(p);
    EXPECT_NEAR(diff(100, 1.0f / N), 1.0 - std::sqrt(N - 1.0) / N, 1e-6) << N;
  }
  // Pairs 0.5 f0 apart weigh 0.5; the low peak below 0.7 f0 is passed for good.
  set({{40, 9}, {100, 1}, {150, 1}});
  EXPECT_NEAR(diff(100, 1), 1.0 - std::sqrt(0.5), 1e-6);
  EXPECT_EQ(pos, pk.data() + 1);
  // Everything below 0.7 f0: 1.
  set({{40, 1}, {60, 1}});
  EXPECT_EQ(diff(100, 1), 1.0f);
}

TEST_F(Criteria, PrimeHarmonicsClosedForms) {
  c.param.primesWeightExp = 0.5f;
  // One peak exactly on the fundamental, exponent 0.5 (g = 1): the weight cancels and
  // the result is 1 - a * factor, with or without the ERB density.
  c.param.iprimesExp = 0.5f;
  for (float C : {0.0f, 229.0f}) {
    c.param.primesErbFreqCtrl = C;
    set({{200, 0.8f}});
    EXPECT_NEAR(primes(200, 0.5f), 1.0 - 0.8 * 0.5, 1e-6) << C;
  }
  // Exponent 0.25 (g = 2): total = (a w)^2 / w = a^2 w, with w = F^-0.5 without the
  // density and F^-0.5 * 21.4 / ln(10) / (F + C) with it.
  c.param.iprimesExp = 0.25f;
  c.param.primesErbFreqCtrl = 0.0f;
  set({{400, 0.5f}});
  EXPECT_NEAR(primes(400, 1.0f), 1.0 - 0.25 * std::pow(400.0, -0.5), 1e-6);
  c.param.primesErbFreqCtrl = 229.0f;
  set({{400, 0.5f}});
  EXPECT_NEAR(primes(400, 1.0f),
              1.0 - 0.25 * std::pow(400.0, -0.5) * 21.4 / std::log(10.0) / (400.0 + 229.0), 1e-6);
  set({});
  EXPECT_EQ(primes(100, 1), 1.0f);
  set({{10, 1}});  // below 0.25 f0
  EXPECT_EQ(primes(100, 1), 1.0f);
}

TEST_F(Criteria, PrimeHarmonicsIgnoreCompositeHarmonics) {
  c.param.iprimesExp = 0.25f;  // g = 2: charging negative evidence in parts differs
  // Negative evidence between harmonics 2-3, 4-5 and 6-7; the last one also accounts
  // the harmonics up to 6, so that a peak on 6 does not change the normalisation.
  const std::vector<LocPics> base = {{100, 1}, {250, 0.5f}, {450, 0.5f}, {650, 0.5f}};
  auto with = [&](float f) {
    std::vector<LocPics> p = base;
    p.push_back({f, 0.7f});
    std::sort(p.begin(), p.end(),
              [](const LocPics& a, const LocPics& b) { return a.freq < b.freq; });
    set(p);
    return primes(100, 1);
  };
  set(base);
  const float without = primes(100, 1);
  // Harmonics 4 and 6 (each between two negative peaks) add and charge nothing.
  EXPECT_FLOAT_EQ(with(400), without);
  EXPECT_FLOAT_EQ(with(600), without);
  // Harmonics 5 and 7 are prime-like: they add evidence and charge the pending negative.
  EXPECT_NE(with(500), without);
  EXPECT_NE(with(700), without);
}

TEST_F(Criteria, PrimeHarmonicsRefuseNonPositiveExponent) {
  c.param.iprimesExp = -1.0f;
  set({{100, 1}, {300, 1}});
  EXPECT_EQ(primes(100, 1), 1.0f);  // neutral, not inf or NaN
  c.param.iprimesExp = 0.0f;
  set({{100, 1}, {300, 1}});
  EXPECT_EQ(primes(100, 1), 1.0f);
}

namespace {

// Straightforward Viterbi recursion with growable storage, as an independent reference.
float viterbi_reference(const std::vector<LocPics>& all, float f0, float A, float b, float factor) {
  struct St {
    float score, harm, amp;
  };
  const float T = 1.0f / A;
  std::vector<LocPics> p;
  for (const LocPics& q : all)
    if (q.freq >= (1 - b) * f0) p.push_back(q);
  if (p.empty()) return 1.0f;
  const int nH = static_cast<int>(std::ceil(p.back().freq / f0) + std::ceil(b));
  std::vector<St> prev;
  float best = 0;
  for (int k = 1; k <= nH; ++k) {
    std::vector<St> cur;
    float vide = 0;
    if (k > 1)
      for (const St& s : prev) vide = std::max(vide, s.score);
    cur.push_back({vide, float(k), 0});
    best = vide;
    for (const LocPics& q : p) {
      if (q.freq < (k - b) * f0 || q.freq > (k + b) * f0) continue;
      const float x = q.freq * (1.0f / f0);
      const float w = std::max(0.0f, 1 - std::fabs(x - k));
      if (k == 1) {
        best = std::max(best, q.amp * w);
        cur.push_back({q.amp * w, x, q.amp});
      } else {
        const float wa = q.amp * w;
        for (const St& s : prev)
          best = std::max(
              best, wa * wa / float(k * k) + s.score +
                        s.amp * T * wa * std::max(0.0f, 1 - std::fabs(1 - std::fabs(x - s.harm))));
        cur.push_back({best, x, q.amp});
      }
    }
    prev = cur;
  }
  return 1.0f - std::sqrt(0.5f * best) * factor;
}

}  // namespace

TEST_F(Criteria, ViterbiClosedFormsAndLimits) {
  c.param.viterbiA = 0.3f;
  c.param.viterbiHarmWidth = 0.9f;
  // A peak at 1.5 f0 has a state in the windows of harmonics 1 and 2; a third, empty
  // harmonic carries the best of the second.
  set({{150, 1.0f}});
  EXPECT_NEAR(viterbi(100, 1.0f), 1.0 - std::sqrt(0.5 * (0.5 + 0.0625)), 1e-6);
  ASSERT_GE(c.etats_viterbi.size(), 5u);
  EXPECT_FLOAT_EQ(c.etats_viterbi[1].harm, 1.5f);  // harmonic 1, the peak
  EXPECT_FLOAT_EQ(c.etats_viterbi[2].harm, 2.0f);  // harmonic 2, empty state
  EXPECT_FLOAT_EQ(c.etats_viterbi[3].harm, 1.5f);  // harmonic 2, the peak again
  EXPECT_FLOAT_EQ(c.etats_viterbi[4].harm, 3.0f);  // harmonic 3, empty
  // Narrow windows that hold no peak: best 0, result 1.
  c.param.viterbiHarmWidth = 0.2f;
  set({{150, 1.0f}, {250, 1.0f}});
  EXPECT_EQ(viterbi(100, 1.0f), 1.0f);
  set({});
  EXPECT_EQ(viterbi(100, 1.0f), 1.0f);
}

TEST_F(Criteria, ViterbiStateTableThatCannotGrowIsKept) {
  c.param.viterbiA = 0.3f;
  c.param.viterbiHarmWidth = 0.9f;
  set({{150, 1.0f}, {320, 0.5f}});
  viterbi(100, 1.0f);
  const size_t before = c.etats_viterbi.size();
  c.param.viterbiHarmWidth = 1e9f;  // windows of a billion harmonics
  set({{150, 1.0f}, {320, 0.5f}});
  EXPECT_THROW(viterbi(100, 1.0f), std::bad_alloc);
  EXPECT_EQ(c.etats_viterbi.size(), before);
}

TEST_F(Criteria, ViterbiWideWindowsOverDensePeaks) {
  // b = 2.5 puts every peak in up to six windows: more states than P ceil(b) + 2 nH.
  uint32_t x = 7;
  std::vector<LocPics> p;
  for (int i = 0; i < 120; ++i) {
    x = x * 1664525u + 1013904223u;
    p.push_back({60.0f + 8.0f * i, 0.2f + (x >> 8) / 16777216.0f});
  }
  for (float b : {0.4f, 0.9f, 2.5f}) {
    c.param.viterbiA = 0.3f;
    c.param.viterbiHarmWidth = b;
    for (float f0 : {50.0f, 97.0f, 233.0f}) {
      set(p);
      const float got = viterbi(f0, 0.01f);
      EXPECT_NEAR(got, viterbi_reference(p, f0, 0.3f, b, 0.01f), 1e-5) << b << " " << f0;
    }
  }
}

namespace {

// Spectral-match cost of one candidate through eval_f0_cand.
struct Cost : ::testing::Test {
  F0Config c;
  std::vector<LocPics> pk;
  float run(float f0, float c_fac) {
    const LocPics* pos = pk.data();
    float A = 0, A2 = 0;
    for (auto& q : pk) {
      A += q.amp;
      A2 += q.amp * q.amp;
    }
    const float g = (c.param.freq_maximum + f0) / c.param.freq_maximum;
    return ZorvanF0::eval_f0_cand(c, f0, &pos, pk.data() + pk.size(), A, 1.0f / A,
                                  1.0f / std::sqrt(A2), c_fac, g);
  }
};

}  // namespace

TEST_F(Cost, SpectralMatchClosedForms) {
  c.param.freq_maximum = 4000;
  const float sW = 0.26f, eW = 0.14f, cW = 1 - sW - eW;
  c.param.specMatchWeight = sW;
  c.param.envDifWeight = eW;
  EXPECT_NEAR(cW, 0.6f, 1e-6);
  const float g = (4000.0f + 200.0f) / 4000.0f;
  // One peak on the fundamental: nothing unexplained, half an envelope step, centroid 1.
  pk = {{200, 0.7f}};
  EXPECT_NEAR(run(200, 0.05f), g * eW * 0.5f + cW * 0.05f, 1e-6);
  // Harmonics 1 and 3: the missing second one drops the envelope to 0 and back.
  const float a1 = 0.7f, a3 = 0.4f;
  pk = {{200, a1}, {600, a3}};
  const double env = g * eW * (a1 + 2 * a3) / (2 * (a1 + a3));
  const double cen = cW * 0.05 * std::sqrt((a1 * a1 + 9 * a3 * a3) / (a1 * a1 + a3 * a3));
  EXPECT_NEAR(run(200, 0.05f), env + cen, 1e-6);
  // A peak half a harmonic away (2.5, taken as harmonic 2) explains nothing.
  pk = {{200, a1}, {500, a3}};
  const double spec2 = sW * a3 / (a1 + a3);
  const double env2 = g * eW * (std::fabs(a3 - a1) + a3) / (2 * (a1 + a3));
  const double cen2 = cW * 0.05 * std::sqrt((a1 * a1 + 4 * a3 * a3) / (a1 * a1 + a3 * a3));
  EXPECT_NEAR(run(200, 0.05f), spec2 + env2 + cen2, 1e-6);
  // Every peak below half the candidate: sW + eW + cW.
  pk = {{50, 1}, {80, 1}};
  EXPECT_NEAR(run(200, 0.05f), sW + eW + cW, 1e-6);
  // Weights above 1 in sum drop the centroid term.
  c.param.specMatchWeight = 0.8f;
  c.param.envDifWeight = 0.4f;
  pk = {{200, 0.7f}};
  EXPECT_NEAR(run(200, 0.05f), g * 0.4f * 0.5f, 1e-6);
}

TEST_F(Cost, MissingFirstHarmonicStartsTheEnvelopeAtZero) {
  c.param.freq_maximum = 4000;
  c.param.specMatchWeight = 0.26f;
  c.param.envDifWeight = 0.14f;
  const float g = (4000.0f + 100.0f) / 4000.0f;
  pk = {{200, 0.5f}};  // harmonic 2 of 100 Hz only
  // E = |0.5 - 0| + 0.5 (empty harmonic after), S2 = 1; centroid sqrt(4) = 2.
  EXPECT_NEAR(run(100, 0.1f), g * 0.14f * 1.0f + 0.6f * 0.1f * 2.0f, 1e-6);
}

namespace {

struct Estimate : ::testing::Test {
  F0 e;
  F0Config* c = nullptr;
  struct_resultats res[3][5];
  std::vector<struct_pics> pics;
  void SetUp() override {
    e.initConfig();
    e.setUseHistoFlag(false);
    e.setSRateParam(22050);
    e.setAmpThreshParam(50);
    e.setSubDivParam(2);
    e.setScoreParams(0.26, 0.14, 40, 1, 0.5);
    e.setFreqParams(5000, 50, 1000, -1);
    e.setFFTSizeParam(4096, 2049);
    e.completeInitialisations();
    e.adjustArrays();
    c = e.config();
    c->init_resultats(res);
  }
  // Peaks 1..n: linear amplitudes given relative to the normalisation level.
  void peaks(const std::vector<std::pair<float, float>>& fa) {
    pics.assign(1, struct_pics{0, 0, 1, 0});
    const float s = c->param.seuil_normalisation_inv;
    for (auto& p : fa) pics.push_back({p.first, 20 * std::log10(p.second * s), p.second * s, 0});
  }
  void run() { c->estimate_f0(static_cast<int>(pics.size()) - 1, pics.data(), res); }
};

}  // namespace

TEST_F(Estimate, HarmonicSeriesAndBestCount) {
  std::vector<std::pair<float, float>> fa;
  for (int h = 1; h <= 12; ++h) fa.push_back({180.0f * h, 1.0f / h});
  peaks(fa);
  res[1][0] = struct_resultats{7, 7, 7, 7};
  run();
  EXPECT_NEAR(res[0][0].f0, 180.0f, 0.5f);
  EXPECT_GT(res[0][0].score, 0.0f);
  double e2 = 0;
  for (size_t i = 1; i < pics.size(); ++i) e2 += double(pics[i].ampl_lin) * pics[i].ampl_lin;
  EXPECT_NEAR(res[0][0].ampl_reelle, e2, e2 * 1e-4);  // every harmonic used by the fit
  EXPECT_EQ(res[1][0].f0, 7.0f);                      // bestScoreCount 1: row 1 kept
  EXPECT_EQ(res[0][0].coeff_bon_pitch, 0.0f);
  // Three estimates, sorted by score.
  e.setScoreParams(0.26, 0.14, 40, 3, 0.5);
  c->init_resultats(res);
  run();
  EXPECT_NEAR(res[0][0].f0, 180.0f, 0.5f);
  EXPECT_GE(res[0][0].score, res[1][0].score);
  EXPECT_GE(res[1][0].score, res[2][0].score);
}

TEST_F(Estimate, DominantPeakShortcut) {
  e.setDIPParams(0, 1, 0.5, 1, 0.5, 229, 1);
  struct Case {
    float second;
    bool shortcut;
  } cases[] = {{0.0f, true}, {0.01f, true}, {0.0101f, false}};
  for (const Case& k : cases) {
    peaks(k.second > 0 ? std::vector<std::pair<float, float>>{{313.3f, 1.0f}, {1700.0f, k.second}}
                       : std::vector<std::pair<float, float>>{{313.3f, 1.0f}});
    c->init_resultats(res);
    run();
    if (k.shortcut) {
      EXPECT_FLOAT_EQ(res[0][0].score, 1.0f) << k.second;
      // The fit over the chosen peaks: 313.3 Hz as harmonic 1, 1700 Hz as harmonic 5.
      const double s = k.second;
      EXPECT_NEAR(res[0][0].f0, (313.3 + 1700.0 * 5 * s) / (1 + 25 * s), 0.01) << s;
    } else {
      EXPECT_LT(res[0][0].score, 1.0f) << k.second;
    }
  }
  // A dominant peak outside the f0 range [50, 1000] ends clamped to the range. Below two
  // thirds of the 5000 Hz maximum frequency the fit clamps it; above, the fit has no
  // harmonic to close (harmonic 1 ends above the maximum frequency), and the peak's own
  // frequency must be clamped as well.
  struct Outside {
    float freq, expected;
  } outside[] = {{2500.0f, 1000.0f},
                 {3400.0f, 1000.0f},
                 {4000.0f, 1000.0f},
                 {4990.0f, 1000.0f},
                 {30.0f, 50.0f}};
  for (const Outside& k : outside) {
    peaks({{k.freq, 1.0f}});
    c->init_resultats(res);
    run();
    EXPECT_FLOAT_EQ(res[0][0].f0, k.expected) << k.freq;
    EXPECT_FLOAT_EQ(res[0][0].score, 1.0f) << k.freq;
  }
}

TEST_F(Estimate, EmptyGridKeepsPlaceholders) {
  c->param.nb_max_histo = 0;
  peaks({{200, 1}, {400, 0.5f}});
  run();
  EXPECT_EQ(res[0][0].f0, 0.0f);
  EXPECT_EQ(res[0][0].score, 0.0f);
}

TEST_F(Estimate, ManyPeaksUseTheGrowableBuffer) {
  // More than the 999 peaks of the local array: the configuration's buffer is used.
  e.setFFTSizeParam(8192, 4097);
  e.completeInitialisations();
  e.adjustArrays();
  std::vector<std::pair<float, float>> fa;
  for (int i = 0; i < 1500; ++i) fa.push_back({40.0f + 3.0f * i, (i % 37 == 0) ? 1.0f : 0.05f});
  peaks(fa);
  run();
  EXPECT_GE(c->nb_loc_pics_alloues, 1500);
  EXPECT_TRUE(std::isfinite(res[0][0].score));
  run();  // the buffer is reused
  EXPECT_GE(c->nb_loc_pics_alloues, 1500);
}

TEST_F(Estimate, OtherCriteriaFindTheFundamental) {
  std::vector<std::pair<float, float>> fa;
  for (int h = 1; h <= 10; ++h) fa.push_back({210.0f * h, 1.0f / std::sqrt(float(h))});
  struct Case {
    const char* what;
    void (*set)(F0&);
  } cases[] = {
      {"viterbi", [](F0& f) { f.setViterbiparams(0.3, 0.9, 0, 0.5, 1); }},
      {"diff stat", [](F0& f) { f.setDIPParams(0, 1, 0.5, 1, 0.5, 229, 1); }},
      {"iprimes", [](F0& f) { f.setDIPParams(1, 0, 0.5, 1, 0.5, 229, 1); }},
      {"both", [](F0& f) { f.setDIPParams(1, 1, 0.5, 1, 0.5, 229, 1); }},
  };
  for (const Case& k : cases) {
    k.set(e);
    peaks(fa);
    c->init_resultats(res);
    run();
    const float r = res[0][0].f0 / 210.0f;
    EXPECT_NEAR(r, 1.0f, 0.01f) << k.what << " f0 " << res[0][0].f0;
  }
}
