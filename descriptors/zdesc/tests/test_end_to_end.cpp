// Descriptors with a closed form, computed end to end through the real facade
// at its default settings (analysis at the input rate, and at 22050 Hz as
// the analyser sets it), and every descriptor on silence and a DC offset.
#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "descriptors/zdesc/tests/FacadeRun.h"
#include "descriptors/zdesc/zdesc.h"

namespace {

using zdesc_test::Frame;
using zdesc_test::Recorder;

const double kRate = 44100;

class EndToEnd : public testing::TestWithParam<int> {
 protected:
  // Analysis rate of the run: the ResampleTo parameter, or the input rate.
  double rate() const { return GetParam() ? GetParam() : kRate; }
  // The analysis window in samples: 2048 input samples, made odd.
  int windowLength() const { return GetParam() ? 1025 : 2049; }

  // Frames of x for the given (descriptor, variation) requests, away from
  // the start and the end of the signal.
  std::vector<Frame> analyse(const std::vector<double>& x,
                             const std::vector<std::pair<int, int>>& requests) {
    zdesc::zdesc f(kRate, 2048 / kRate, 1024 / kRate);
    f.set_ResampleTo(GetParam());
    for (const auto& r : requests) EXPECT_TRUE(f.set_descriptor(r.first, r.second));
    EXPECT_TRUE(f.build_descriptors());
    Recorder rec;
    rec.feed(f, x, 512);
    rec.end(f);
    EXPECT_GT(rec.frames.size(), 8u);
    return std::vector<Frame>(rec.frames.begin() + 2, rec.frames.end() - 2);
  }

  // Mean over the frames of value `row` of (descriptor, variation).
  static double mean(const std::vector<Frame>& frames, int d, int v = 0, int row = 0) {
    double sum = 0;
    for (const Frame& fr : frames) sum += fr.find(d, v)->at(row);
    return sum / frames.size();
  }
};

TEST_P(EndToEnd, SineEnergyCrossingsAndSpectralShape) {
  const double A = 0.5, f0 = 1000;
  const std::vector<Frame> frames =
      analyse(zdesc_test::tones({{A, f0}}, kRate, 44100), {{0, 0}, {1, 0}, {4, 0}, {12, 0}});
  for (const Frame& fr : frames) {
    EXPECT_NEAR(fr.first(0), A / std::sqrt(2.0), 0.005 * A);  // RMS of the windowed sine
    // Two crossings a period, give or take one at each end of the window.
    EXPECT_NEAR(fr.first(1), 2 * f0, 2 * rate() / windowLength());
    EXPECT_NEAR(fr.first(4), f0, 0.002 * f0);              // centroid at the line
    EXPECT_LT(fr.first(12), 3 * rate() / windowLength());  // within the window's main lobe
  }
}

TEST_P(EndToEnd, TwoEqualSinesCentroidAndSpreadBetweenThem) {
  const double f1 = 1000, f2 = 3000;
  const std::vector<Frame> frames =
      analyse(zdesc_test::tones({{0.3, f1}, {0.3, f2}}, kRate, 44100), {{4, 0}, {12, 0}});
  for (const Frame& fr : frames) {
    EXPECT_NEAR(fr.first(4), (f1 + f2) / 2, 0.003 * (f1 + f2) / 2);
    EXPECT_NEAR(fr.first(12), (f2 - f1) / 2, 0.01 * (f2 - f1) / 2);
  }
}

TEST_P(EndToEnd, WhiteNoiseHasAFlatSpectrum) {
  const std::vector<Frame> frames =
      analyse(zdesc_test::whiteNoise(0.5, 3 * 44100), {{0, 0}, {4, 0}, {9, 0}});
  const double rms = 0.5 / std::sqrt(3.0);  // uniform noise in [-a, a]
  if (GetParam()) {
    // The converter keeps the lower half of the band, half the power.
    EXPECT_NEAR(mean(frames, 0), rms / std::sqrt(2.0), 0.03 * rms);
    return;
  }
  const double nyquist = rate() / 2;
  EXPECT_NEAR(mean(frames, 0), rms, 0.01 * rms);
  // A flat amplitude spectrum: centroid at the middle of the band, 95 % of
  // the power below 0.95 of it.
  EXPECT_NEAR(mean(frames, 4), nyquist / 2, 0.02 * nyquist / 2);
  EXPECT_NEAR(mean(frames, 9), 0.95 * nyquist, 0.01 * nyquist);
}

TEST_P(EndToEnd, HarmonicToneF0PartialsAndHarmonicStatistics) {
  // Harmonics 1 to 8 of 220 Hz with amplitudes A / h.
  const double f0 = 220, A = 0.2;
  std::vector<std::pair<double, double>> parts;
  for (int h = 1; h <= 8; ++h) parts.push_back({A / h, h * f0});
  const std::vector<Frame> frames = analyse(
      zdesc_test::tones(parts, kRate, 44100),
      {{3, 0}, {33, 0}, {32, 0}, {42, 0}, {44, 0}, {31, 0}, {0, 0}, {43, 0}, {43, 1}, {46, 0}});
  double h8 = 0, odd = 0, even = 0, squares = 0;
  for (int h = 1; h <= 8; ++h) {
    h8 += 1.0 / h;
    (h % 2 ? odd : even) += 1.0 / h;
    squares += 1.0 / (h * h);
  }
  const double rms = A * std::sqrt(0.5 * squares);
  for (const Frame& fr : frames) {
    SCOPED_TRACE(fr.start);
    EXPECT_NEAR(fr.first(3), f0, 0.005 * f0);
    // Eight partials at the multiples of f0 with amplitudes 1 / h; what the
    // sieve finds above them is the window's leakage, far below.
    const std::vector<double>& freq = *fr.find(43, 1);
    const std::vector<double>& amp = *fr.find(43, 0);
    ASSERT_GE(freq.size(), 8u);
    ASSERT_LE(freq.size(), 20u);
    for (int h = 1; h <= 8; ++h) {
      EXPECT_NEAR(freq[h - 1], h * f0, 0.002 * f0) << h;
      EXPECT_NEAR(amp[h - 1] * h / amp[0], 1.0, 0.01) << h;
    }
    for (size_t k = 8; k < amp.size(); ++k) EXPECT_LT(amp[k], 1e-3 * amp[0]) << k;
    EXPECT_NEAR(fr.first(33), 8 * f0 / h8, 0.003 * 8 * f0 / h8);
    EXPECT_NEAR(fr.first(32), odd / even, 0.01 * odd / even);
    const std::vector<double>& tri = *fr.find(42, 0);
    EXPECT_NEAR(tri[0], 1 / h8, 0.003);
    EXPECT_NEAR(tri[1], (1.0 / 2 + 1.0 / 3 + 1.0 / 4) / h8, 0.003);
    EXPECT_NEAR(tri[2], (1.0 / 5 + 1.0 / 6 + 1.0 / 7 + 1.0 / 8) / h8, 0.003);
    EXPECT_NEAR(fr.first(44), 0.0, 0.005);  // the partials are exact multiples
    EXPECT_NEAR(fr.first(31), rms, 0.01 * rms);
    EXPECT_NEAR(fr.first(0), rms, 0.01 * rms);
    EXPECT_LT(fr.first(46), 0.05);  // almost nothing but harmonics
  }
}

std::vector<std::pair<int, int>> everyVariation() {
  std::vector<std::pair<int, int>> all;
  for (int i = 0; i < zdesc::zdesc::get_num_descriptors(); ++i)
    for (int v = 0; v < zdesc::zdesc::get_num_variations(i); ++v) all.push_back({i, v});
  return all;
}

TEST_P(EndToEnd, SilenceAndADcOffsetGiveFiniteValuesForAll48) {
  for (double level : {0.0, 0.5}) {
    SCOPED_TRACE(level);
    const std::vector<Frame> frames = analyse(std::vector<double>(30000, level), everyVariation());
    ASSERT_FALSE(frames.empty());
    for (const Frame& fr : frames) {
      ASSERT_EQ(fr.values.size(), everyVariation().size());
      for (const zdesc_test::Values& v : fr.values)
        for (double value : v.values)
          ASSERT_TRUE(std::isfinite(value)) << zdesc::zdesc::get_descriptor_name(v.descriptor)
                                            << " variation " << v.variation << " at " << fr.start;
    }
    if (level == 0.0) {
      for (const Frame& fr : frames) EXPECT_EQ(fr.first(0), 0.0);  // no energy at all
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Rates, EndToEnd, testing::Values(0, 22050),
                         [](const testing::TestParamInfo<int>& info) {
                           return info.param ? "ResampleTo" + std::to_string(info.param)
                                             : std::string("InputRate");
                         });

}  // namespace
