// The harmonic mapping: the number of partial rows, and the rows built from
// the peaks of real spectra (harmonic h in row h - 1, zeros for the missing).
#include <cmath>
#include <limits>
#include <vector>

#include <gtest/gtest.h>

#include "descriptors/engine/tests/FrameHarness.h"
#include "descriptors/engine/utils/FD_HarmonicMapping.h"
#include "descriptors/engine/utils/tests/HarmonicToneFixture.h"

using namespace zorvandescriptor;
using zorvandescriptor::testing::FrameHarness;
using namespace zorvan_tone;

TEST(HarmonicMaxPartials, QuotientRoundedHalfToEvenAndBoundedByAQuarterOfTheFFT) {
  struct Case {
    double rate;
    int n;
    double f0min;
    int expected;
  };
  const double inf = std::numeric_limits<double>::infinity();
  const Case cases[] = {
      {22050, 2048, 200, 55},         // 22050 / 400 = 55.125
      {22050, 128, 200, 32},          // n / 4
      {27, 4096, 1, 14},              // 13.5 to the even 14
      {25, 4096, 1, 12},              // 12.5 to the even 12
      {1000, 4096, 40, 12},           // 12.5
      {1000, 4096, 1000.0 / 27, 14},  // 13.5 once minF0 is in single precision
      {22050, 2048, 0, 0},
      {22050, 2048, -5, 0},
      {22050, 2048, NAN, 0},
      {22050, 2048, inf, 0},
      {22050, 2048, 1e-40, 0},  // the quotient does not fit 64 bits
      {22050, 2, 50, 0},        // n / 4 = 0
  };
  for (const Case& c : cases)
    EXPECT_EQ(utils::harmonic_max_partials(c.rate, c.n, c.f0min), c.expected)
        << c.rate << " " << c.n << " " << c.f0min;
}

namespace {
const double kRate = 22050;
const int kWindow = 2047;
const int kFFT = 2048;
const double kBin = kRate / kFFT;

// One mapping frame of the given spectrum and f0, with map {amp, freq, phase}.
struct MappingRun {
  explicit MappingRun(double f0min = 50, std::vector<int> map = {0, 1, 2})
      : h(kRate, kWindow), ownMap(map) {
    fft = h.addInput(kFFT);
    f0 = h.addInput(1);
    int columns = 0;
    for (int v : ownMap) columns += v >= 0;
    mapping.reset(new utils::FD_HarmonicMapping(h.space()));
    mapping->init(kFFT, windowNorm(hann(kWindow)), f0min, ownMap.data());
    h.setOutput(mapping->max_partials(), columns);
    h.init();
  }
  const FrameHarness::Frame& run(const std::vector<double>& spectrum, double fundamental) {
    h.feed(fft, spectrum);
    h.feed(f0, {fundamental});
    h.poisonOutput();
    (*mapping)(h.reader(fft), h.reader(f0), h.writer());
    EXPECT_TRUE(h.outputWhollyWritten());
    return h.output();
  }
  FrameHarness h;
  std::vector<int> ownMap;
  int fft, f0;
  std::unique_ptr<utils::FD_HarmonicMapping> mapping;
};

std::vector<double> toneSpectrum(double f0, int count, std::vector<int> skip = {}) {
  return windowedSpectrum(harmonicTone(f0, count, 1.0, 0.5, skip), kWindow, kFFT, kRate);
}
}  // namespace

TEST(HarmonicMapping, RowsHoldHarmonicsByNumberWithZerosForTheMissing) {
  struct Case {
    std::vector<int> skip;
    int rows;
  };
  const Case cases[] = {
      {{}, 6},
      {{4}, 6},  // harmonic 4 missing: row 3 zero, rows 4-5 kept
      {{1}, 6},  // missing fundamental
      {{6}, 5},  // the highest found harmonic sets the row count
      {{2, 3, 4, 5, 6}, 1},
  };
  MappingRun m;
  for (const Case& c : cases) {
    const FrameHarness::Frame& out = m.run(toneSpectrum(200, 6, c.skip), 200);
    ASSERT_EQ(out.rows(), c.rows);
    ASSERT_EQ(out.cols(), 3);
    for (int r = 0; r < c.rows; ++r) {
      const int h = r + 1;
      bool missing = false;
      for (int s : c.skip) missing = missing || s == h;
      if (missing) {
        EXPECT_EQ(out(r, 0), 0.0) << h;
        EXPECT_EQ(out(r, 1), 0.0) << h;
        EXPECT_EQ(out(r, 2), 0.0) << h;
      } else {
        // The peak fit is good to a quarter bin and a few percent.
        EXPECT_NEAR(out(r, 1), 200.0 * h, kBin / 4) << h;
        EXPECT_NEAR(out(r, 0), h % 2 ? 1.0 : 0.5, 0.06 * (h % 2 ? 1.0 : 0.5)) << h;
      }
    }
  }
}

TEST(HarmonicMapping, NoUsableF0GivesOneZeroRow) {
  MappingRun m;
  const std::vector<double> X = toneSpectrum(200, 6);
  for (double f0 : {0.0, -100.0, 12000.0, static_cast<double>(NAN)}) {
    const FrameHarness::Frame& out = m.run(X, f0);
    ASSERT_EQ(out.rows(), 1) << f0;
    for (int c = 0; c < 3; ++c) EXPECT_EQ(out(0, c), 0.0) << f0;
  }
  // A silent spectrum has no peak to select.
  const FrameHarness::Frame& out = m.run(std::vector<double>(kFFT, 0.0), 200);
  EXPECT_EQ(out.rows(), 1);
  EXPECT_EQ(out(0, 1), 0.0);
}

TEST(HarmonicMapping, RowsStopAtMaxPartials) {
  MappingRun m(2800);  // 22050 / 5600 = 3.94: 4 rows
  EXPECT_EQ(m.mapping->max_partials(), 4);
  const FrameHarness::Frame& out = m.run(toneSpectrum(200, 10), 200);
  ASSERT_EQ(out.rows(), 4);
  EXPECT_NEAR(out(3, 1), 800, kBin / 4);
}

TEST(HarmonicMapping, OnlyWantedVariationsAtTheirColumns) {
  MappingRun m(50, {0, 1, -1});
  const FrameHarness::Frame& out = m.run(toneSpectrum(300, 4), 300);
  ASSERT_EQ(out.rows(), 4);
  ASSERT_EQ(out.cols(), 2);
  EXPECT_NEAR(out(1, 0), 0.5, 0.03);
  EXPECT_NEAR(out(1, 1), 600, kBin / 4);

  MappingRun p(50, {-1, -1, 0});
  const FrameHarness::Frame& phases = p.run(toneSpectrum(300, 4), 300);
  ASSERT_EQ(phases.cols(), 1);
  for (int r = 0; r < 4; ++r) EXPECT_LE(std::fabs(phases(r, 0)), kPi + 1e-6);
}

TEST(HarmonicMapping, PackedNyquistValueIsNotAPeakInput) {
  MappingRun m;
  std::vector<double> X = toneSpectrum(200, 6);
  const FrameHarness::Frame plain = m.run(X, 200);
  std::vector<double> expected(plain.data(), plain.data() + plain.size());
  X[1] = 1e6;
  const FrameHarness::Frame& loud = m.run(X, 200);
  ASSERT_EQ(loud.rows(), plain.rows());
  for (int k = 0; k < loud.size(); ++k) EXPECT_EQ(loud[k], expected[k]) << k;
}
