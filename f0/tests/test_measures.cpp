// Harmonic measures: assignment, regressions, tolerance weight, level sums, share of
// strong harmonics and irregularity.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "f0/F0.h"
#include "f0/tests/test_support.h"

using ZorvanF0::F0;
using ZorvanF0::F0Config;

namespace {

struct Measures : ::testing::Test {
  F0 e;
  F0Config* c = nullptr;
  int harm[ZorvanF0::kTailleHarmo];
  void SetUp() override {
    e.initConfig();
    e.setSRateParam(44100);
    e.setFFTSizeParam(2048, 1025);
    e.setFreqParams(12000, 20, 400, -1);
    e.setSubDivParam(2);
    e.setDelta_f0Param(0.4f);
    e.completeInitialisations();
    e.adjustArrays();
    c = e.config();
    c->bande_max_histo = c->param.nb_max_histo - 1;
    for (int& h : harm) h = -1;
  }
  // Peaks 1..n and, in the band of f0, their ranks.
  void set_peaks(float f0, const std::vector<struct_pics>& p, const std::vector<int>& ranks) {
    c->pics[0] = struct_pics{0, 0, 1, 0};
    const int k = c->freq_to_k(f0);
    for (size_t i = 0; i < p.size(); ++i) {
      c->pics[i + 1] = p[i];
      c->histo[k][i + 1] = ranks[i];
    }
  }
};

}  // namespace

TEST_F(Measures, AssignmentBoundAndCount) {
  // Highest peak 1000 Hz, f0 100 Hz: L = 21, ranks 1..20 storable.
  set_peaks(100, {{200, 30, 10, 0}, {300, 30, 10, 0}, {1000, 30, 10, 0}}, {2, 3, 10});
  EXPECT_EQ(c->filtrer_les_harmoniques(100, 3, c->pics, c->histo, harm), 10);
  EXPECT_EQ(harm[2], 1);
  EXPECT_EQ(harm[3], 2);
  EXPECT_EQ(harm[10], 3);
  EXPECT_EQ(harm[1], 0);
  for (int h = 0; h < 21; ++h) {
    if (h != 2 && h != 3 && h != 10) {
      EXPECT_EQ(harm[h], 0) << h;
    }
  }
  EXPECT_EQ(harm[21], -1);  // beyond L: untouched
  // A rank at or beyond L is not stored but bounds the count at L - 1.
  set_peaks(100, {{200, 30, 10, 0}, {300, 30, 10, 0}, {1000, 30, 10, 0}}, {2, 3, 25});
  EXPECT_EQ(c->filtrer_les_harmoniques(100, 3, c->pics, c->histo, harm), 20);
  EXPECT_EQ(harm[10], 0);
  // Highest peak 11000 Hz, f0 20 Hz: 2 x 550.5 = 1101, bounded to 1024.
  set_peaks(20, {{11000, 30, 10, 0}}, {550});
  EXPECT_EQ(c->filtrer_les_harmoniques(20, 1, c->pics, c->histo, harm), 550);
  EXPECT_EQ(harm[550], 1);
  EXPECT_EQ(c->filtrer_les_harmoniques(20, 0, c->pics, c->histo, harm), 0);
}

TEST_F(Measures, AssignmentKeepsTheNearerPeak) {
  set_peaks(100, {{195, 30, 10, 0}, {203, 30, 10, 0}, {400, 0, 1, 0}}, {2, 2, 4});
  c->filtrer_les_harmoniques(100, 3, c->pics, c->histo, harm);
  EXPECT_EQ(harm[2], 2);
  set_peaks(100, {{195, 30, 10, 0}, {205, 30, 10, 0}, {400, 0, 1, 0}}, {2, 2, 4});
  c->filtrer_les_harmoniques(100, 3, c->pics, c->histo, harm);
  EXPECT_EQ(harm[2], 1);  // equal distance: the earlier stays
}

TEST_F(Measures, Regressions) {
  set_peaks(100, {{101, 0, 2, 0}, {199, 0, 1, 0}}, {1, 2});
  const int k = c->freq_to_k(100);
  // (2*101*1 + 1*199*2) / (1*2 + 4*1) = 100
  EXPECT_FLOAT_EQ(c->f0_regression(k, 2, c->pics, c->histo), 100.0f);
  EXPECT_FLOAT_EQ(c->f0_regression(k + 1, 2, c->pics, c->histo), c->k_to_freq(k + 1));
  c->bande_max_histo = k - 1;
  EXPECT_FLOAT_EQ(c->f0_regression(k, 2, c->pics, c->histo), c->k_to_freq(k));
  int h2[4] = {0, 1, 2, 0};
  EXPECT_FLOAT_EQ(c->f0_regression_n(90, 2, h2, c->pics), 100.0f);
  EXPECT_FLOAT_EQ(c->f0_regression_n(90, 0, h2, c->pics), 90.0f);
  // Bounded to the f0 range.
  c->pics[1].freq = 10;
  c->pics[2].freq = 20;
  EXPECT_FLOAT_EQ(c->f0_regression_n(90, 2, h2, c->pics), 20.0f);
  c->pics[1].freq = 1000;
  c->pics[2].freq = 2000;
  EXPECT_FLOAT_EQ(c->f0_regression_n(90, 2, h2, c->pics), 400.0f);
}

TEST_F(Measures, ToleranceWeight) {
  struct Case {
    float d, w;
  } cases[] = {{0.04f, 1},
               {0.05f, 1},
               {-0.05f, 1},
               {0.2f, (0.2f / 0.35f) * (0.2f / 0.35f)},
               {0.4f, 0},
               {0.41f, 0},
               {-0.3f, (0.1f / 0.35f) * (0.1f / 0.35f)}};
  for (const Case& k : cases) EXPECT_NEAR(c->coeff_h(k.d), k.w, 1e-6) << k.d;
}

TEST_F(Measures, LevelSumsAndShare) {
  // Harmonics 1..3 of 100 Hz at 40, 20, 10 dB; harmonic 2 off by 20 %.
  c->pics[1] = {100, 40, 100, 0};
  c->pics[2] = {220, 20, 10, 0};
  c->pics[3] = {300, 10, 3, 0};
  int h[5] = {0, 1, 2, 3, 0};
  const float w2 = c->coeff_h(0.2f);
  EXPECT_NEAR(c->amplitude_ponderee(100, 3, h, c->pics), 40 + w2 * 20 + 10, 1e-4);
  EXPECT_FLOAT_EQ(c->amplitude_lineaire_non_ponderee(3, h, c->pics), 100 * 100 + 100 + 9);
  EXPECT_FLOAT_EQ(c->pourcent_harmoniques(3, h, c->pics), 2.0f / 3.0f);
  // A missing harmonic reads the neutral entry: 0 dB, nothing added, counted weak.
  h[2] = 0;
  EXPECT_NEAR(c->amplitude_ponderee(100, 3, h, c->pics), 50, 1e-4);
  EXPECT_FLOAT_EQ(c->pourcent_harmoniques(3, h, c->pics), 1.0f / 3.0f);
  int empty[4] = {0, 0, 0, 0};
  EXPECT_FLOAT_EQ(c->pourcent_harmoniques(3, empty, c->pics), 1.0f);
  EXPECT_FLOAT_EQ(c->pourcent_harmoniques(0, empty, c->pics), 0.0f);
  EXPECT_FLOAT_EQ(c->amplitude_ponderee(100, 0, h, c->pics), 0.0f);
}

TEST_F(Measures, Irregularity) {
  c->pics[1] = {100, 30, 1, 0};
  c->pics[2] = {200, 10, 1, 0};
  c->pics[3] = {300, 30, 1, 0};
  int h[4] = {0, 1, 2, 3};
  // Hull over (0,0),(100,30),(200,10),(300,30): the dip of harmonic 2 is 20 dB deep;
  // 1 + 2 x 20 / 70.
  EXPECT_NEAR(c->irregularite(100, 3, h, c->pics), 1.0 + 40.0 / 70.0, 1e-5);
  EXPECT_FLOAT_EQ(c->irregularite(100, 1, h, c->pics), 1.0f);
  // Every level at 0 dB: no envelope, neutral factor (not a division by zero).
  int empty[4] = {0, 0, 0, 0};
  EXPECT_FLOAT_EQ(c->irregularite(100, 3, empty, c->pics), 1.0f);
  // A regular (concave) envelope is not irregular.
  c->pics[2].ampl_db = 35;
  EXPECT_FLOAT_EQ(c->irregularite(100, 3, h, c->pics), 1.0f);
}

TEST_F(Measures, IrregularityWorksInBlocksOfTen) {
  // 25 harmonics of 100 Hz, alternating 40 and 20 dB, except anchors 10 and 20 at 0 dB:
  // as block ends they are never raised, so each block is its own hull.
  std::vector<int> h(26);
  double dips = 0, total = 0;
  for (int k = 1; k <= 25; ++k) {
    float db = (k % 2) ? 40.0f : 20.0f;
    if (k == 10 || k == 20) db = 0;
    c->pics[k] = {100.0f * k, db, 1, 0};
    h[k] = k;
    total += db;
  }
  // Independent upper-hull computation per block [0,10], [10,20], [20,25].
  auto hull_gap = [&](int a, int b) {
    double s = 0;
    for (int j = a + 1; j < b; ++j) {
      double top = -1e9;
      for (int l = a; l <= j; ++l)
        for (int r = j; r <= b; ++r) {
          if (l == r) continue;
          const double yl = l == 0 ? 0 : c->pics[l].ampl_db, yr = c->pics[r].ampl_db;
          if (l == j || r == j) continue;
          top = std::max(top, yl + (yr - yl) * (j - l) / double(r - l));
        }
      s += std::max(0.0, top - c->pics[j].ampl_db);
    }
    return s;
  };
  dips = hull_gap(0, 10) + hull_gap(10, 20) + hull_gap(20, 25);
  EXPECT_NEAR(c->irregularite(100, 25, h.data(), c->pics), 1.0 + 2.0 * dips / total, 1e-4);
}
