// Mel filter bank and cepstrum from mel bands.
#include "zorvancommon/MelMap.h"
#include "zorvancommon/MfccFromMel.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <stdexcept>
#include <vector>

namespace {

using zorvancommon::MelMap;
using zorvancommon::MfccFromMel;
using CRange = tensl::Container::VectorRange<const double, tensl::tensl_tag>;
using Range = tensl::Container::VectorRange<double, tensl::tensl_tag>;
using Slice = tensl::Container::VectorSlice<double, tensl::tensl_tag>;

template <class V> std::vector<double> toVec(const V& v) {
  return std::vector<double>(v.begin(), v.end());
}

// Entry i of the four arrays belongs to bin i + 1, so 16 points give seven entries, bins 1 to 7.
// Neighbouring bands overlap, and the even and odd bands that cover a bin are held apart.
TEST(MelMap, SmallBankLayout) {
  MelMap mel(4, 16, 1000.0);
  EXPECT_EQ(mel.binWidth(), 62.5);
  const auto& eb = mel.evenBand();
  const auto& ob = mel.oddBand();
  EXPECT_EQ(std::vector<int>(eb.begin(), eb.end()), (std::vector<int>{0, 0, 2, 2, 2, 2, 4}));
  EXPECT_EQ(std::vector<int>(ob.begin(), ob.end()), (std::vector<int>{0, 1, 1, 1, 3, 3, 3}));
  // Bin 1 is 62.5 Hz, or x = 0.3967 with step 0.2156. Band 0 peaks at 0.5, so the weight is 2 - 4
  // * 0.1033 = 1.5867.
  EXPECT_NEAR(mel.evenWeight()[0], 1.5867, 1e-4);
  EXPECT_EQ(mel.oddWeight()[0], 0.0);
  // Bin 7 has x = 2.2519, inside the span of band 4, which is past the last of the four bands. Its
  // weight must therefore be 0, while odd band 3 still gets 0.9924.
  EXPECT_EQ(mel.evenWeight()[6], 0.0);
  EXPECT_NEAR(mel.oddWeight()[6], 0.9924, 1e-4);
  std::vector<double> centres(4, -1.0);
  mel.centerFrequencies(Range(centres.data(), 4));
  // The last entry keeps its -1.0 fill, which shows that the call leaves that slot unwritten.
  EXPECT_EQ(centres, (std::vector<double>{62.5, 250.0, 375.0, -1.0}));
}

TEST(MelMap, BandsAreTrianglesOnTheWarpedScale) {
  // Band b is 2 - 4 |x - (b + 1)/2| on x = ln(1 + f/700) / step, zero outside
  // [b/2, b/2 + 1]. The mapping is linear, so unit impulses read its weights.
  struct Case {
    int n, N;
    double fs;
  };
  for (const Case& c : {Case{24, 1024, 44100.0}, Case{5, 64, 8000.0}, Case{40, 4096, 22050.0}}) {
    SCOPED_TRACE(c.n);
    MelMap mel(c.n, c.N, c.fs);
    // Half the sampling rate maps to x = (n + 1)/2, the right edge of the last band. With 24 bands
    // that is 12.5.
    const double step = 2 * std::log(1 + c.fs / 1400) / (c.n + 1);
    // The 7.0 fill, and later the results of the previous impulse, would show up if a call added
    // to the bands or skipped one instead of overwriting it.
    std::vector<double> spectrum(c.N / 2 + 1, 0.0), bands(c.n, 7.0);
    for (int k = 0; k <= c.N / 2; ++k) {
      spectrum.assign(spectrum.size(), 0.0);
      spectrum[k] = 1.0;
      mel(CRange(spectrum.data(), static_cast<int>(spectrum.size())), Range(bands.data(), c.n));
      const double x = std::log(1 + k * c.fs / c.N / 700) / step;
      for (int b = 0; b < c.n; ++b) {
        double want = 0.0;
        // A triangle peaks at 2 and reaches 0 half a unit from its centre. The first and last bins
        // sit on the outer edges of the bank, where the formula is 0 up to rounding.
        if (k > 0 && k < c.N / 2) want = std::max(0.0, 2 - 4 * std::fabs(x - (b + 1) / 2.0));
        ASSERT_NEAR(bands[b], want, 1e-12) << "bin " << k << " band " << b;
      }
    }
  }
}

TEST(MelMap, DegenerateSizesAndRejectedSettings) {
  // For both sizes N / 2 is 1, so no bin lies strictly between the two end bins. Bands must then
  // become 0, while the centres keep their fill.
  for (int N : {2, 3}) {
    MelMap mel(3, N, 1000.0);
    EXPECT_EQ(mel.oddBand().size(), 0);
    std::vector<double> spectrum(4, 1.0), bands(3, 5.0), centres(3, 9.0);
    mel(CRange(spectrum.data(), 4), Range(bands.data(), 3));
    EXPECT_EQ(bands, std::vector<double>(3, 0.0));
    mel.centerFrequencies(Range(centres.data(), 3));
    EXPECT_EQ(centres, std::vector<double>(3, 9.0));
  }
  // The largest band count: the bins all fall in the first bands.
  MelMap wide(std::numeric_limits<int>::max(), 16, 1000.0);
  EXPECT_EQ(wide.evenBand().size(), 7);
  // Here n + 1 does not fit in an int, and the highest bin lands near band 1.93e9, so the index
  // arithmetic is tested close to the int limit.
  EXPECT_LT(wide.evenBand()[6], std::numeric_limits<int>::max());
  EXPECT_THROW(MelMap(3, 1, 1000.0), std::length_error);
  EXPECT_THROW(MelMap(3, 0, 1000.0), std::length_error);
  EXPECT_THROW(MelMap(0, 64, 1000.0), tensl::error);
  EXPECT_THROW(MelMap(-2, 64, 1000.0), tensl::error);
  EXPECT_THROW(MelMap(4, 64, 0.0), tensl::error);
  EXPECT_THROW(MelMap(4, 64, -8000.0), tensl::error);
  EXPECT_THROW(MelMap(4, 64, HUGE_VAL), tensl::error);
}

// Floored logarithm and DCT-II written out directly.
std::vector<double> referenceMfcc(std::vector<double> b, int C, bool keepFirst, bool normMax) {
  const int N = static_cast<int>(b.size());
  double m = *std::max_element(b.begin(), b.end());
  if (normMax)
    for (double& v : b) v /= m;
  // The maximum is taken again because the floor is relative to the scaled bands; after
  // normalisation it is 1 and the floor 0.001.
  m = *std::max_element(b.begin(), b.end());
  std::vector<double> out;
  for (int j = 0; j < C; ++j) {
    const int c = keepFirst ? j : j + 1;
    const double s = c == 0 ? std::sqrt(1.0 / N) : std::sqrt(2.0 / N);
    double acc = 0;
    for (int i = 0; i < N; ++i)
      acc += std::log(std::max(b[i], 0.001 * m)) * s * std::cos(M_PI * c * (2 * i + 1) / (2.0 * N));
    out.push_back(acc);
  }
  return out;
}

TEST(MfccFromMel, MatchesDirectDct) {
  std::mt19937 gen(5);
  std::uniform_real_distribution<double> level(0.0, 3.0);
  struct Case {
    int N, C;
    bool keepFirst, normMax;
  };
  const Case cases[] = {{24, 13, true, false},
                        {24, 13, false, true},
                        {40, 40, true, true},
                        {7, 3, false, false},
                        {1, 1, true, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.N << "x" << c.C << " " << c.keepFirst << c.normMax);
    MfccFromMel mfcc(c.N, c.C, c.keepFirst, c.normMax);
    std::vector<double> bands(c.N);
    for (double& v : bands) v = level(gen);
    // In the one-band case this value is itself the maximum, so its floor is 1e-10 and the
    // coefficient is ln 1e-7, about -16.118.
    bands[0] = 1e-7;  // below the floor
    // The reference is computed first because the converter receives a writable range over the
    // same bands.
    const std::vector<double> want = referenceMfcc(bands, c.C, c.keepFirst, c.normMax);
    // Coefficients through a strided view: every third value.
    std::vector<double> out(3 * c.C, 42.0);
    mfcc(Range(bands.data(), c.N), Slice(out.data(), c.C, 3));
    for (int j = 0; j < c.C; ++j) {
      EXPECT_NEAR(out[3 * j], want[j], 1e-12) << j;
      // The element after each coefficient must keep its fill, which proves that the stride is
      // respected.
      EXPECT_EQ(out[3 * j + 1], 42.0);
    }
  }
  // The basis is orthonormal.
  MfccFromMel full(16, 16, true, false);
  const auto& D = full.dctMatrix();
  for (int a = 0; a < 16; ++a)
    for (int b = 0; b < 16; ++b) {
      double dot = 0;
      // Rows are bands and columns are coefficients, so this compares two columns.
      for (int i = 0; i < 16; ++i) dot += D(i, a) * D(i, b);
      EXPECT_NEAR(dot, a == b ? 1.0 : 0.0, 1e-14);
    }
}

TEST(MfccFromMel, ClosedFormCases) {
  const int N = 20;
  // Equal bands: only coefficient 0, sqrt(N) ln b; with normMax nothing.
  {
    MfccFromMel mfcc(N, 5, true, false), norm(N, 5, true, true);
    // Each converter gets its own bands, so that one run cannot influence the other.
    std::vector<double> b(N, 2.5), c(5), bn(N, 2.5), cn(5);
    mfcc(Range(b.data(), N), Slice(c.data(), 5, 1));
    norm(Range(bn.data(), N), Slice(cn.data(), 5, 1));
    EXPECT_NEAR(c[0], std::sqrt(N) * std::log(2.5), 1e-12);
    for (int j = 1; j < 5; ++j) EXPECT_NEAR(c[j], 0.0, 1e-12);
    for (int j = 0; j < 5; ++j) EXPECT_NEAR(cn[j], 0.0, 1e-12);
  }
  // A gain g shifts coefficient 0 by sqrt(N) ln g, or nothing with normMax.
  {
    std::mt19937 gen(11);
    // The smallest level, 0.01, is above the largest possible floor, 0.001, so no band is clamped.
    // The gain then adds ln 7 to each logarithm, which only the constant basis vector picks up:
    // sqrt(20) * ln 7 is about 8.702.
    std::uniform_real_distribution<double> level(0.01, 1.0);
    std::vector<double> b(N);
    for (double& v : b) v = level(gen);
    std::vector<double> bg = b;
    for (double& v : bg) v *= 7.0;
    for (bool normMax : {false, true}) {
      MfccFromMel mfcc(N, 6, true, normMax);
      std::vector<double> x = b, xg = bg, c(6), cg(6);
      mfcc(Range(x.data(), N), Slice(c.data(), 6, 1));
      mfcc(Range(xg.data(), N), Slice(cg.data(), 6, 1));
      EXPECT_NEAR(cg[0] - c[0], normMax ? 0.0 : std::sqrt(N) * std::log(7.0), 1e-12);
      for (int j = 1; j < 6; ++j) EXPECT_NEAR(cg[j], c[j], 1e-12);
    }
  }
  // All-zero and empty band vectors: zero coefficients, bands untouched.
  {
    // With normMax on, a zero maximum would mean dividing by zero and then taking ln 0, so silence
    // needs a defined result.
    MfccFromMel mfcc(N, 4, true, true);
    std::vector<double> zero(N, 0.0), c(4, 3.0);
    mfcc(Range(zero.data(), N), Slice(c.data(), 4, 1));
    EXPECT_EQ(c, std::vector<double>(4, 0.0));
    EXPECT_EQ(zero, std::vector<double>(N, 0.0));
    // Refilling makes sure that the zeros checked next come from the empty call and not from the
    // one before.
    c.assign(4, 3.0);
    mfcc(Range(zero.data(), 0), Slice(c.data(), 4, 1));
    EXPECT_EQ(c, std::vector<double>(4, 0.0));
  }
  // Without the first coefficient, coefficient 0 weighs the low half up and the high half down.
  {
    MfccFromMel mfcc(N, 1, false, false);
    std::vector<double> low(N, 1.0), high(N, 1.0), c(1);
    // The cosine of this coefficient is positive for i below 10 and negative from there on. Bands
    // at 1 contribute ln 1 = 0, so the sign depends on which half holds the tens.
    for (int i = 0; i < N / 2; ++i) low[i] = 10.0;
    for (int i = N / 2; i < N; ++i) high[i] = 10.0;
    mfcc(Range(low.data(), N), Slice(c.data(), 1, 1));
    EXPECT_GT(c[0], 0.0);
    mfcc(Range(high.data(), N), Slice(c.data(), 1, 1));
    EXPECT_LT(c[0], 0.0);
  }
  EXPECT_THROW(MfccFromMel(-1, 3, true, false), std::length_error);
  EXPECT_THROW(MfccFromMel(3, -1, true, false), std::length_error);
  // Zero sizes are valid and give an empty matrix, unlike the negative ones above.
  MfccFromMel none(0, 0, true, false);
  EXPECT_EQ(none.dctMatrix().size(), 0);
}

}  // namespace
