// Spectrum normalisation, the cubic and parabolic peak searches, their interpolations
// and the peak salience.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "f0/F0.h"
#include "f0/tests/test_support.h"

using f0test::bins;
using ZorvanF0::F0Config;

namespace {

// A record with a 10 Hz bin step over `n` bins, ready for the searches.
struct Peaks : ::testing::Test {
  F0Config c;
  std::vector<struct_pics> pics;
  void prepare(int n, int kmin, int kmax = 1000) {
    c.param.nb_pts_fft = n;
    c.param.pas_freq = 10.0f;
    c.param.k_min = kmin;
    c.param.k_max = kmax;
    c.param.nb_max_pics = n / 2;
    pics.assign(n / 2, struct_pics{-1, -1, -1, -1});
  }
};

// Value of the Lagrange cubic through (0..3, y) at x, for checking the maximum found.
double cubic(const float* y, double x) {
  double s = 0;
  for (int i = 0; i < 4; ++i) {
    double l = 1;
    for (int j = 0; j < 4; ++j)
      if (j != i) l *= (x - j) / (i - j);
    s += y[i] * l;
  }
  return s;
}

}  // namespace

TEST_F(Peaks, NormalisationScalesTheMaximumAndFloorsTheRest) {
  prepare(8, 2);
  c.param.seuil_normalisation_inv = 316.22775f;
  auto s = bins({2000, 3, 1000, 500, 0.5f, 2, 0, 1});
  const float gain = c.normaliser_le_spectre(s.data());
  EXPECT_FLOAT_EQ(gain, 316.22775f / 1000.0f);
  EXPECT_FLOAT_EQ(c.pic_courant.freq, 20.0f);
  EXPECT_FLOAT_EQ(s[2].amplitude, 316.22775f);
  EXPECT_FLOAT_EQ(s[3].amplitude, 500 * gain);
  EXPECT_FLOAT_EQ(s[4].amplitude, 1.0f);  // below the floor
  EXPECT_FLOAT_EQ(s[6].amplitude, 1.0f);
  EXPECT_FLOAT_EQ(s[0].amplitude, 316.22775f);  // below k_min, capped
  EXPECT_FLOAT_EQ(s[1].amplitude, 1.0f);
}

TEST_F(Peaks, FlooringScalesEveryAmplitudeExactlyAndKeepsThePhases) {
  // Every length from 1 to 9 (odd ones end on a single bin), amplitudes around
  // the floor, a NaN and infinities: each amplitude becomes
  // std::max(a * gain, 1.0f), bit for bit, and no phase changes.
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  const float amps[9] = {0.7f, 1e-3f, nan, 3.3f, -inf, 2.9f, 0.0f, inf, 1.0f / 3.0f};
  const float gain = 0.34567f;
  for (int n = 1; n <= 9; ++n) {
    prepare(n, 0);
    std::vector<struct_fft> s(n);
    for (int k = 0; k < n; ++k) s[k] = {amps[(k + n) % 9], -1.5f + 0.25f * k};
    c.seuillage_du_spectre(s.data(), gain);
    for (int k = 0; k < n; ++k) {
      const float a = amps[(k + n) % 9];
      const float want = std::max(a * gain, 1.0f);
      if (std::isnan(want))
        EXPECT_TRUE(std::isnan(s[k].amplitude)) << n << " " << k;
      else
        EXPECT_EQ(s[k].amplitude, want) << n << " " << k;
      EXPECT_EQ(s[k].phase, -1.5f + 0.25f * k) << n << " " << k;
    }
  }
}

TEST_F(Peaks, MaximumIsTheFirstBinOfTheLargestAmplitudeFromTheFirstAnalysedBin) {
  // Lengths 1 .. 40 and first analysed bins 0 .. 5, amplitudes drawn from a
  // small set so that the largest one repeats, with NaN, negative values,
  // zeros and an infinity: the bin and value the plain search finds (the first
  // bin strictly above every earlier one, starting from 0).
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float pool[] = {0.0f, -0.0f, 2.5f, 7.0f, nan, -9.0f, 7.0f, 1e-30f, 3.0f};
  unsigned seed = 1;
  for (int n = 1; n <= 40; ++n)
    for (int kmin = 0; kmin <= 5; ++kmin)
      for (int variant = 0; variant < 4; ++variant) {
        prepare(n, kmin);
        std::vector<struct_fft> s(n);
        for (auto& b : s) {
          seed = seed * 1103515245u + 12345u;
          b = {pool[(seed >> 16) % 9], 100.0f};  // a phase larger than every amplitude
        }
        if (variant == 1) s[n - 1].amplitude = 8.0f;  // largest in the last bin
        if (variant == 2)
          for (auto& b : s) b.amplitude = -b.amplitude;  // nothing above 0
        if (variant == 3) s[(n - 1) / 2].amplitude = std::numeric_limits<float>::infinity();
        float want = 0.0f;
        int at = 0;
        for (int k = kmin; k < n; ++k)
          if (s[k].amplitude > want) {
            want = s[k].amplitude;
            at = k;
          }
        const struct_pics* p = c.maximum_du_spectre(s.data());
        EXPECT_EQ(p->ampl_lin, want) << n << " " << kmin << " " << variant;
        EXPECT_EQ(p->freq, static_cast<float>(at) * 10.0f) << n << " " << kmin << " " << variant;
      }
}

TEST_F(Peaks, AllZeroFrameIsLeftAlone) {
  prepare(8, 0);
  auto s = bins({0, 0, 0, 0, 0, 0, 0, 0});
  EXPECT_EQ(c.normaliser_le_spectre(s.data()), 1.0f);
  for (auto& b : s) EXPECT_EQ(b.amplitude, 0.0f);
  EXPECT_EQ(c.trouver_les_pics(s.data(), pics.data()), 0);
  EXPECT_EQ(c.findPics2(s.data(), pics.data()), 0);
}

TEST_F(Peaks, FlatFrameHasNoPeak) {
  prepare(16, 0);
  auto s = bins(std::vector<float>(16, 5.0f));
  EXPECT_EQ(c.trouver_les_pics(s.data(), pics.data()), 0);
  EXPECT_EQ(c.findPics2(s.data(), pics.data()), 0);
  // Entry 0 is the neutral peak.
  EXPECT_EQ(pics[0].freq, 0.0f);
  EXPECT_EQ(pics[0].ampl_db, 0.0f);
  EXPECT_EQ(pics[0].ampl_lin, 1.0f);
}

TEST_F(Peaks, SingleBinPeakOnTheRightWindow) {
  prepare(8, 1);
  auto s = bins({1, 1, 1, 4, 1, 1, 1, 1});
  ASSERT_EQ(c.trouver_les_pics(s.data(), pics.data()), 1);
  EXPECT_NEAR(pics[1].freq, 27.847496f, 1e-4);
  EXPECT_NEAR(pics[1].ampl_lin, 4.1689f, 1e-4);
  EXPECT_NEAR(pics[1].ampl_db, 20 * std::log10(pics[1].ampl_lin), 1e-5);
  // The cubic through bins 2..5 has its maximum there.
  const float y[4] = {1, 4, 1, 1};
  const double x = pics[1].freq / 10.0 - 2.0;
  EXPECT_NEAR(cubic(y, x), pics[1].ampl_lin, 1e-4);
  EXPECT_LT(cubic(y, x + 1e-3), cubic(y, x));
  EXPECT_LT(cubic(y, x - 1e-3), cubic(y, x));

  ASSERT_EQ(c.findPics2(s.data(), pics.data()), 1);
  EXPECT_FLOAT_EQ(pics[1].freq, 30.0f);
  EXPECT_FLOAT_EQ(pics[1].ampl_lin, 4.0f);
}

TEST_F(Peaks, TwoBinTop) {
  prepare(9, 1);
  auto s = bins({1, 1, 1, 4, 4, 1, 1, 1, 1});
  ASSERT_EQ(c.trouver_les_pics(s.data(), pics.data()), 1);
  EXPECT_FLOAT_EQ(pics[1].freq, 35.0f);
  EXPECT_FLOAT_EQ(pics[1].ampl_lin, 4.375f);
  // Parabolic search with k_min 1: the top starts at the first bin of its loop and is
  // found twice.
  ASSERT_EQ(c.findPics2(s.data(), pics.data()), 2);
  EXPECT_FLOAT_EQ(pics[1].freq, 35.0f);
  EXPECT_FLOAT_EQ(pics[2].freq, 35.0f);
  prepare(9, 0);
  ASSERT_EQ(c.findPics2(s.data(), pics.data()), 1);
  EXPECT_FLOAT_EQ(pics[1].freq, 35.0f);
  EXPECT_NEAR(pics[1].ampl_lin, 4.7568f, 1e-4);
}

TEST_F(Peaks, PeakAtBinOneNeverReadsBeforeBinZero) {
  // With k_min 0 the first tested peak is bin 1; its window must start at bin 0.
  prepare(8, 0);
  auto s = bins({1, 5, 2, 1, 1, 1, 1, 1});
  ASSERT_EQ(c.trouver_les_pics(s.data(), pics.data()), 1);
  const float y[4] = {1, 5, 2, 1};
  const double x = pics[1].freq / 10.0;
  EXPECT_GT(x, 0.5);
  EXPECT_LT(x, 1.5);
  EXPECT_NEAR(cubic(y, x), pics[1].ampl_lin, 1e-4);
}

TEST_F(Peaks, InterpolationsAgainstClosedForms) {
  // interpol2 fits a parabola to the logarithms: a Gaussian peak is recovered exactly.
  const double mu = 0.3, sig = 1.2;
  auto g = [&](double x) {
    return static_cast<float>(3.0 * std::exp(-(x - mu) * (x - mu) / (2 * sig * sig)));
  };
  struct_pics r = ZorvanF0::interpol2(g(-1), g(0), g(1));
  EXPECT_NEAR(r.freq, mu, 1e-5);
  EXPECT_NEAR(r.ampl_lin, 3.0, 1e-5);
  // Without curvature (a flat or geometric run) the middle value is kept exactly, not
  // passed through the logarithm and back.
  for (float v : {2.71828198f, 3.7f, 123.456f}) {
    r = ZorvanF0::interpol2(v, v, v);
    EXPECT_EQ(r.freq, 0.0f) << v;
    EXPECT_EQ(r.ampl_lin, v) << v;
  }
  // A non-positive value: plain parabola on the values.
  r = ZorvanF0::interpol2(0.0f, 2.0f, 1.0f);
  EXPECT_NEAR(r.freq, (1.0 - 0.0) / 2.0 / (2.0 * 2.0 - 1.0 - 0.0), 1e-6);
  // Lagrange on samples of a cubic whose local maximum is 10 at x = 1.4: the
  // interpolating cubic is that cubic, so the maximum is found exactly.
  auto p = [](double x) {
    return static_cast<float>(10.0 - (x - 1.4) * (x - 1.4) * (1.0 + 0.1 * x));
  };
  F0Config cc;
  struct_pics* l = cc.lagrange(p(0), p(1), p(2), p(3));
  EXPECT_NEAR(l->freq, 1.4, 1e-5);
  EXPECT_NEAR(l->ampl_lin, 10.0, 1e-4);
}

TEST_F(Peaks, ParabolicSearchNeverOverrunsItsTable) {
  // A flat top at the first bin of the loop (found twice) followed by a peak at every
  // second bin: one peak more than entries 1..6 of the 7-entry table can hold.
  const int n = 15;
  prepare(n, 0);
  std::vector<float> a(n, 1.0f);
  a[2] = a[3] = 5;
  for (int k = 5; k <= 13; k += 2) a[k] = 5;
  auto s = bins(a);
  EXPECT_EQ(c.findPics2(s.data(), pics.data()), c.param.nb_max_pics - 1);
  EXPECT_FLOAT_EQ(pics[6].freq, 110.0f);  // the peak at bin 13 is the one dropped
}

TEST_F(Peaks, FlatTopAtTheLastLoopBinReadsNothingBeyond) {
  // k_min 5 over 9 bins: the loop's only bin, 7, is also its first, and the flat-top
  // rule would compare with bin 9, which does not exist.
  prepare(9, 5);
  auto s = bins({1, 1, 1, 1, 1, 1, 2, 4, 4});
  EXPECT_EQ(c.findPics2(s.data(), pics.data()), 0);
}

TEST_F(Peaks, SalienceSumsTheLobe) {
  prepare(16, 0);
  auto s = bins({1, 1, 2, 6, 3, 1, 1, 1, 4, 8, 4, 2, 3, 1, 1, 1});
  ASSERT_EQ(c.findPics2(s.data(), pics.data()), 3);
  ASSERT_EQ(c.get_peak_salience(s.data(), 3, pics.data()), 3);
  // Peak near bin 3: 6 + left 2 (stops at the floor below) + right 3 (then the floor).
  EXPECT_FLOAT_EQ(pics[1].salience, 6 + 2 + 3);
  // Peak near bin 9: 8 + left 4 (then the floor) + right 4, then 2 is followed by a
  // higher bin: half of it.
  EXPECT_FLOAT_EQ(pics[2].salience, 8 + 4 + 4 + 1);
  // A single peak is left as it was.
  pics[1].salience = -7;
  EXPECT_EQ(c.get_peak_salience(s.data(), 1, pics.data()), 1);
  EXPECT_EQ(pics[1].salience, -7);
}

TEST_F(Peaks, LevelSum) {
  prepare(8, 0);
  struct_pics p[3] = {{0, 0, 1, 0}, {100, 40, 100, 0}, {200, 20.5f, 10, 0}};
  EXPECT_FLOAT_EQ(c.somme_ampl_pics(2, p), 60.5f);
  EXPECT_FLOAT_EQ(c.somme_ampl_pics(0, p), 0.0f);
}
