// Peak detection: the cubic refinement, the picking rules and a windowed
// sinusoid checked against its known frequency, amplitude and phase.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "wy2_test_util.h"

using namespace Wy2;

namespace {
constexpr double kPi = 3.141592653589793;

// Interleaved spectrum with real parts m and zero imaginary parts.
std::vector<float> realSpectrum(const std::vector<float>& m) {
  std::vector<float> s(2 * m.size(), 0.f);
  for (size_t k = 0; k < m.size(); ++k) s[2 * k] = m[k];
  return s;
}

struct Detected {
  int count;
  PartialSet peaks;
};

Detected detect(const std::vector<float>& mags, float minAmp = 0.f, float scale = 1.f) {
  const std::vector<float> s = realSpectrum(mags);
  Detected d;
  std::vector<float> m, p;
  d.count = Wy2DetectSpectralPeaks2(s.data(), d.peaks, 1000.f, int(2 * mags.size()), 1, scale,
                                    minAmp, nullptr, m, p);
  return d;
}
}  // namespace

TEST(Lagrange, ReferenceValuesAndFallbacks) {
  auto r = lagrange(1, 4, 3, 1);
  EXPECT_NEAR(r.first, 1.2596, 1e-4);
  EXPECT_NEAR(r.second, 4.2108, 1e-4);
  r = lagrange(1, 3, 4, 1);
  EXPECT_NEAR(r.first, 1.7404, 1e-4);
  EXPECT_NEAR(r.second, 4.2108, 1e-4);

  // Logarithms on a parabola (powers of two of -x^2 + 4x and -x^2 + 3x): the
  // vertex, its height taken back from the logarithm.
  r = lagrange(1, 8, 16, 8);
  EXPECT_NEAR(r.first, 2.0, 1e-6);
  EXPECT_NEAR(r.second, 16.0, 1e-4);
  r = lagrange(1, 4, 4, 1);
  EXPECT_NEAR(r.first, 1.5, 1e-6);
  EXPECT_NEAR(r.second, std::pow(2.0, 2.25), 1e-4);

  // Four points on a line have no vertex: the larger inner bin, not an
  // infinite position.
  r = lagrange(0, 1, 2, 3);
  EXPECT_EQ(r.first, 2.f);
  EXPECT_EQ(r.second, 2.f);

  // Not all positive: no logarithm; these lie on -x^2 + 4x, vertex (2, 4).
  r = lagrange(0, 3, 4, 3);
  EXPECT_FLOAT_EQ(r.first, 2.f);
  EXPECT_FLOAT_EQ(r.second, 4.f);

  testing::internal::CaptureStderr();
  r = lagrange(0, 2, 3, 10);  // negative discriminant
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "warning: lagrange->descriminant negatif\n");
  EXPECT_EQ(r.first, 2.f);
  EXPECT_EQ(r.second, 3.f);

  testing::internal::CaptureStderr();
  r = lagrange(0, 1, 2, 2.9f);  // maximum outside [0, 3]
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "warn: lagrange replaced peak out of range \n");
  EXPECT_EQ(r.first, 2.f);
  EXPECT_EQ(r.second, 2.f);
}

TEST(PeakPicking, SizesPlateausAndLimits) {
  {  // H = 4: magnitudes and phases computed, no picking.
    std::vector<float> s = realSpectrum({1, 2, 3, 1});
    PartialSet p;
    p.addToSet(wy2test::entry(5, 5, 5, 5, 1), 0);
    std::vector<float> m, ph;
    EXPECT_EQ(Wy2DetectSpectralPeaks2(s.data(), p, 1000, 8, 1, 1, 0, nullptr, m, ph), 0);
    EXPECT_EQ(p.size(), 0);
    ASSERT_EQ(m.size(), 4u);
    EXPECT_EQ(m[2], 3.f);
    EXPECT_EQ(ph.size(), 4u);
  }
  {  // All zero: phases pi/2 at bin 0, detrended elsewhere, no peak.
    std::vector<float> s(32, 0.f);
    PartialSet p;
    std::vector<float> m, ph;
    EXPECT_EQ(Wy2DetectSpectralPeaks2(s.data(), p, 1000, 32, 9, 1, 0, nullptr, m, ph), 0);
    EXPECT_FLOAT_EQ(ph[0], 1.5707964f);
    EXPECT_NEAR(ph[1], std::remainder(kPi / 2 + kPi * 8 / 32, 2 * kPi), 1e-6);
  }
  // H = 8: only bin 3 may be a peak.
  EXPECT_EQ(detect({0, 0, 0, 1, 0, 0, 0, 0}).count, 1);
  EXPECT_EQ(detect({0, 0, 0, 0, 1, 0, 0, 0}).count, 0);

  // Single bin with zeros around it (no logarithm): one peak within a bin.
  Detected d = detect({0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0});
  ASSERT_EQ(d.count, 1);
  const float B = 1000.f / 32.f;
  EXPECT_EQ(d.peaks[0].ident, 1);
  EXPECT_EQ(d.peaks[0].state, 1);
  EXPECT_EQ(d.peaks[0].holdTime, 0.0);
  EXPECT_NEAR(d.peaks[0].freq, 7 * B, B);

  // Two-bin plateau: one peak, between the equal bins; three-bin plateau: none.
  d = detect({.5f, .5f, .5f, .5f, 1, 2, 4, 4, 1, .5f, .5f, .5f, .5f, .5f, .5f, .5f});
  ASSERT_EQ(d.count, 1);
  EXPECT_GT(d.peaks[0].freq, 6 * B);
  EXPECT_LT(d.peaks[0].freq, 7 * B);
  EXPECT_EQ(detect({.5f, .5f, .5f, .5f, 1, 3, 3, 3, 1, .5f, .5f, .5f, .5f, .5f, .5f, .5f}).count,
            0);
}

// The four bins of the cubic fit around a peak at bin p follow the shape of
// its neighbours L = m[p-2], l = m[p-1], r = m[p+1], R = m[p+2]; each row
// makes the two possible choices give different frequencies.
TEST(PeakPicking, FitBinsFollowTheNeighbours) {
  struct Case {
    const char* what;
    std::vector<float> m;
    int firstBin;
  };
  const int p = 7;
  const float b = .5f;
  const std::vector<Case> cases = {
      {"l > L, r < R", {b, b, b, b, b, 1, 2, 5, 1.5f, 1.8f, 3, b, b, b, b, b}, p - 2},
      {"l > L, r >= R, L <= R", {b, b, b, b, b, 1, 2, 5, 3, 1.2f, b, b, b, b, b, b}, p - 1},
      {"l > L, r >= R, L > R", {b, b, b, b, b, 1.5f, 2, 5, 3, 1.2f, b, b, b, b, b, b}, p - 2},
      {"l <= L, L >= R", {4, 4, 4, 4, 4, 3, 2, 5, 1.5f, 1, 1, 1, 1, 1, 1, 1}, p - 1},
      {"l <= L, L < R", {4, 4, 4, 4, 4, 3, 2, 5, 4, 3.5f, 1, 1, 1, 1, 1, 1}, p - 2},
      // Ties fall to the side of p - 1.
      {"l > L, r = R, L < R", {b, b, b, b, b, 1, 2, 5, 1.5f, 1.5f, b, b, b, b, b, b}, p - 1},
      {"l > L, r >= R, L = R", {b, b, b, b, b, 1.2f, 2, 5, 3, 1.2f, b, b, b, b, b, b}, p - 1},
      {"l <= L, L = R", {4, 4, 4, 4, 4, 3, 2, 5, 4, 3, 1, 1, 1, 1, 1, 1}, p - 1},
  };
  const float B = 1000.f / 32.f;
  for (const Case& c : cases) {
    auto fitAt = [&](int s) {
      const auto fit =
          lagrange(c.m[size_t(s)], c.m[size_t(s + 1)], c.m[size_t(s + 2)], c.m[size_t(s + 3)]);
      return std::make_pair((float(s) + fit.first) * B, fit.second);
    };
    const auto want = fitAt(c.firstBin);
    const auto other = fitAt(c.firstBin == p - 1 ? p - 2 : p - 1);
    ASSERT_NE(want.first, other.first) << c.what;
    const Detected d = detect(c.m);
    int near = -1;
    for (int i = 0; i < d.count; ++i)
      if (std::fabs(d.peaks[i].freq - p * B) < 1.5f * B) near = i;
    ASSERT_GE(near, 0) << c.what;
    EXPECT_EQ(d.peaks[near].freq, want.first) << c.what;
    EXPECT_EQ(d.peaks[near].amp, want.second) << c.what;
  }
}

TEST(PeakPicking, MinAmpScaleAndRunningNumbers) {
  const std::vector<float> m = {0.1f, 0.1f, 0.1f, 0.1f, 0.2f, 0.4f, 0.2f, 0.1f, 0.1f, 0.5f,
                                1.0f, 0.5f, 0.1f, 0.1f, 0.1f, 0.1f, 0.1f, 0.1f, 0.1f, 0.1f};
  Detected all = detect(m);
  ASSERT_EQ(all.count, 2);
  ASSERT_LT(all.peaks[0].amp, 0.5f);
  Detected d = detect(m, 0.5f, 2.f);
  ASSERT_EQ(d.count, 1);
  EXPECT_EQ(d.peaks[0].ident, 1);  // no gap left by the dropped peak
  EXPECT_FLOAT_EQ(d.peaks[0].amp, 2.f * all.peaks[1].amp);
  EXPECT_EQ(d.peaks[0].freq, all.peaks[1].freq);
  EXPECT_GE(StaticIdent::updateIdent(0), 2);
}

// A Hann-windowed sinusoid at a fractional bin, transformed by a direct DFT:
// detection recovers its frequency, its amplitude (with the window's
// normalisation as scale) and its sine phase at the window's centre.
TEST(PeakDetection, WindowedSinusoidAtFractionalBin) {
  const int N = 2048, W = 513;
  const double fs = 22050.0;
  struct Case {
    double bin, amp, phase;
  };
  const Case cases[] = {{100.3, 0.8, 0.4}, {57.75, 0.25, -2.5}, {200.5, 1.5, 3.0}};
  for (const Case& c : cases) {
    const double f = c.bin * fs / N;
    std::vector<double> x(N, 0.0);
    double wsum = 0.0;
    for (int n = 0; n < W; ++n) {
      const double w = 0.5 - 0.5 * std::cos(2 * kPi * (n + 1) / (W + 1));
      wsum += w;
      x[size_t(n)] = w * c.amp * std::sin(2 * kPi * f * n / fs + c.phase);
    }
    const int H = N / 2;
    std::vector<float> spectrum(size_t(2 * H), 0.f);
    for (int k = 0; k < H; ++k) {
      long double re = 0, im = 0;
      for (int n = 0; n < W; ++n) {
        const long double a = -2.0L * 3.14159265358979323846L * (long double)k * n / N;
        re += x[size_t(n)] * std::cos(a);
        im += x[size_t(n)] * std::sin(a);
      }
      spectrum[size_t(2 * k)] = float(re);
      spectrum[size_t(2 * k + 1)] = k == 0 ? 0.f : float(im);
    }
    PartialSet peaks;
    std::vector<float> m, ph;
    const int n = Wy2DetectSpectralPeaks2(spectrum.data(), peaks, float(fs), N, W,
                                          float(2.0 / wsum), 0.f, nullptr, m, ph);
    ASSERT_GE(n, 1);
    const int best = [&] {
      int b = 0;
      for (int i = 1; i < n; ++i)
        if (peaks[i].amp > peaks[b].amp) b = i;
      return b;
    }();
    const auto& p = peaks[best];
    const double binHz = fs / N;
    EXPECT_NEAR(p.freq / binHz, c.bin, 0.05) << c.bin;
    EXPECT_NEAR(p.amp, c.amp, 0.01 * c.amp) << c.bin;
    const double centrePhase = 2 * kPi * f * ((W - 1) / 2.0) / fs + c.phase;
    EXPECT_NEAR(std::remainder(p.phase - centrePhase, 2 * kPi), 0.0, 2e-3) << c.bin;
    EXPECT_GE(p.phase, -kPi);
    EXPECT_LE(p.phase, kPi);
  }
}

TEST(PeakDetection, DegenerateArgumentsStaySafe) {
  std::vector<float> s(64, 1.f);
  PartialSet p;
  std::vector<float> m, ph;
  EXPECT_EQ(Wy2DetectSpectralPeaks2(s.data(), p, 1000, 1, 1, 1, 0, nullptr, m, ph), 0);
  EXPECT_EQ(Wy2DetectSpectralPeaks2(s.data(), p, 1000, -4, 1, 1, 0, nullptr, m, ph), 0);
  EXPECT_TRUE(m.empty());
  // A zero sample rate places every peak at 0 Hz without reading out of range.
  std::vector<float> mags(32, 0.1f);
  mags[10] = 1.f;
  std::vector<float> sp = realSpectrum(mags);
  EXPECT_EQ(Wy2DetectSpectralPeaks2(sp.data(), p, 0.f, 64, 1, 1, 0, nullptr, m, ph), 1);
  EXPECT_EQ(Wy2DetectSpectralPeaks(sp.data(), p, 1000.f, 64, 1, m, ph), 1);
}

// The analyser's detection computes only the phases the peak phases read.
// On random spectra (peaks a few bins apart, so that neighbouring peaks share
// and unwrap each other's bins, and zero bins) it gives
// the full detection's peaks bit for bit, its magnitudes, and its phases at
// every bin within 2 of a peak.
TEST(PeakDetection, SparsePhasesMatchTheFullDetection) {
  std::mt19937 rng(26);
  std::uniform_real_distribution<float> mag(0.f, 1.f), angle(-3.14159f, 3.14159f);
  int closePeaks = 0;
  struct Setting {
    int fftSize, windowLength;
    float rate, scale, minAmp;
  };
  const Setting settings[] = {{8, 5, 1000.f, 1.f, 0.f},        {16, 9, 1000.f, 1.f, 0.f},
                              {64, 33, 8000.f, 2.f, 0.f},      {512, 301, 22050.f, 0.5f, 0.2f},
                              {2048, 1023, 22050.f, 3.f, 0.f}, {256, 200, 0.f, 1.f, 0.f},
                              {1024, 2000, 44100.f, 1.f, 0.f}};
  for (const Setting& set : settings) {
    for (int trial = 0; trial < 20; ++trial) {
      const int H = set.fftSize / 2;
      std::vector<float> s(size_t(2 * H));
      for (int k = 0; k < H; ++k) {
        const float a = trial % 4 == 0 && k % 7 == 3 ? 0.f : mag(rng), t = angle(rng);
        s[size_t(2 * k)] = a * std::cos(t);
        s[size_t(2 * k + 1)] = k == 0 ? 0.f : a * std::sin(t);
      }
      PartialSet full, sparse;
      std::vector<float> mf, pf, ms, ps(3, 7.f);
      const int nf =
          Wy2DetectSpectralPeaks2(s.data(), full, set.rate, set.fftSize, set.windowLength,
                                  set.scale, set.minAmp, nullptr, mf, pf);
      const int ns = Wy2DetectSpectralPeaks2Sparse(s.data(), sparse, set.rate, set.fftSize,
                                                   set.windowLength, set.scale, set.minAmp, ms, ps);
      ASSERT_EQ(ns, nf);
      ASSERT_EQ(sparse.size(), full.size());
      EXPECT_EQ(ms, mf);
      ASSERT_EQ(ps.size(), pf.size());
      const float B = set.rate / float(set.fftSize);
      int prev = -1;
      for (int i = 0; i < nf; ++i) {
        const auto &a = sparse[i], &b = full[i];
        EXPECT_EQ(a.ident, b.ident);
        EXPECT_EQ(a.state, b.state);
        EXPECT_EQ(a.holdTime, b.holdTime);
        EXPECT_EQ(std::memcmp(&a.freq, &b.freq, sizeof(float)), 0);
        EXPECT_EQ(std::memcmp(&a.amp, &b.amp, sizeof(float)), 0);
        EXPECT_EQ(std::memcmp(&a.phase, &b.phase, sizeof(float)), 0) << i;
        const double kf = std::round(double(b.freq * (1.f / B)));
        const int k = kf >= 0 && kf < H ? int(kf) : 0;
        for (int j = std::max(k - 2, 0); j <= std::min(k + 2, H - 1); ++j)
          EXPECT_EQ(std::memcmp(&ps[size_t(j)], &pf[size_t(j)], sizeof(float)), 0) << j;
        if (prev >= 0 && k - prev <= 4) ++closePeaks;
        prev = k;
      }
    }
  }
  EXPECT_GT(closePeaks, 100);
}

// A peak's phase is the magnitude-weighted mean of the detrended phases of the five bins
// k-2..k+2 around its bin k, each first unwrapped to within pi of the phase at k. Hand-built
// spectra give those bins phases that no line through them fits (so that a mean over fewer
// bins gives another value), one with an outer bin across the wrap, one with the linear phase
// of a centred window of 33 samples to remove. The mean is formed here from the phases the
// bins were given.
TEST(PeakDetection, PeakPhaseIsTheWeightedMeanOfFiveBins) {
  const int N = 64, H = N / 2, k = 12;
  const float mags[5] = {0.3f, 0.6f, 1.0f, 0.6f, 0.3f};
  struct Case {
    int windowLength;
    double phases[5];  // detrended phases of bins k-2..k+2
  };
  const Case cases[] = {{1, {0.1, 0.6, 1.0, 1.3, 2.2}},
                        {1, {2.0, 2.3, 2.6, 2.9, -2.9}},
                        {33, {-1.2, -0.3, -0.5, 0.4, 1.5}}};
  for (const Case& c : cases) {
    const double w = kPi * (c.windowLength - 1) / N;  // linear phase step per bin
    std::vector<float> s(size_t(2 * H), 0.f);
    for (int j = 1; j < H; ++j) s[size_t(2 * j + 1)] = -0.01f;  // far bins: small, flat
    for (int d = 0; d < 5; ++d) {
      // the phase of a sine: pi/2 + arg(re + i im)
      const int j = k - 2 + d;
      const double phi = c.phases[d] - j * w;
      s[size_t(2 * j)] = float(mags[d] * std::sin(phi));
      s[size_t(2 * j + 1)] = float(-mags[d] * std::cos(phi));
    }
    double sum = 0, weight = 0;
    for (int d = 0; d < 5; ++d) {
      const double centre = c.phases[2];
      const double ph = c.phases[d] + (c.phases[d] - centre > kPi   ? -2 * kPi
                                       : centre - c.phases[d] > kPi ? 2 * kPi
                                                                    : 0.0);
      sum += mags[d] * ph;
      weight += mags[d];
    }
    const double want = std::remainder(sum / weight, 2 * kPi);
    for (bool sparse : {false, true}) {
      PartialSet peaks;
      std::vector<float> m, ph;
      const int n = sparse ? Wy2DetectSpectralPeaks2Sparse(s.data(), peaks, 1000.f, N,
                                                           c.windowLength, 1.f, 0.f, m, ph)
                           : Wy2DetectSpectralPeaks2(s.data(), peaks, 1000.f, N, c.windowLength,
                                                     1.f, 0.f, nullptr, m, ph);
      ASSERT_EQ(n, 1) << sparse;
      EXPECT_NEAR(peaks[0].freq * N / 1000.f, k, 0.5) << sparse;
      EXPECT_NEAR(peaks[0].phase, want, 1e-5) << c.phases[0] << " " << sparse;
    }
  }
}

// The bin phase, taken with a polynomial where its float is certain, against
// pi/2 +- std::acos on a spread of quotients over [-1, 1] (every 499th float
// and the points where its method changes), above and below the real axis.
TEST(PeakDetection, SinePhaseEqualsTheAcosFormula) {
  std::vector<float> qs = {0.f, -0.f, 0.5f, -0.5f, 1.f, -1.f, 1e-30f, -1e-30f, 1e-7f};
  for (float q : {0.5f, -0.5f, 1.f, -1.f}) {
    qs.push_back(std::nextafter(q, 0.f));
    qs.push_back(std::nextafter(q, 2 * q));
  }
  for (std::uint32_t u = 0; u <= 0x3f800000u; u += 499) {
    float q;
    std::memcpy(&q, &u, sizeof q);
    qs.push_back(q);
    qs.push_back(-q);
  }
  int mismatches = 0;
  for (float q : qs) {
    for (float im : {1.f, -1.f, 0.f}) {
      const double ac = std::acos(double(q));
      const float want = float(im > 0 ? kPi / 2 + ac : im < 0 ? kPi / 2 - ac : kPi / 2);
      const float got = wy_sinePhase(q, im, 1.f);
      if (std::memcmp(&got, &want, sizeof got) != 0 && !(std::isnan(got) && std::isnan(want)))
        ++mismatches;
    }
  }
  EXPECT_EQ(mismatches, 0);
  // A quotient beyond 1 (or undefined) is taken as std::acos takes it.
  EXPECT_TRUE(std::isnan(wy_sinePhase(1.f, 1.f, 0.5f)));
  EXPECT_TRUE(std::isnan(wy_sinePhase(0.f, 1.f, 0.f)));
}
