// Perceptual mapping: the mel bank and the sparse bank of explicit band
// limits, centre frequencies and specific loudness.
#include <cmath>
#include <vector>

#include <gtest/gtest.h>

#include "descriptors/engine/tests/FrameHarness.h"
#include "descriptors/engine/utils/FD_PerceptualMapping.h"

using namespace zorvandescriptor;
using zorvandescriptor::testing::FrameHarness;

namespace {
typedef tensl::Container::TenslMatrix<double> Limits;

// Builds the limit matrix the filter bank expects: one column per band, the lower limit in row 0
// and the upper in row 1, both in Hz.
Limits limits(const std::vector<std::pair<double, double>>& bands) {
  Limits m(2, static_cast<int>(bands.size()));
  for (size_t b = 0; b < bands.size(); ++b) {
    m(0, static_cast<int>(b)) = bands[b].first;
    m(1, static_cast<int>(b)) = bands[b].second;
  }
  return m;
}

// Triangle weight of bin k (spacing df) in the band [lo, hi] on u(f).
double weight(int k, double df, double lo, double hi) {
  const double u = std::log(1 + k * df / 700), a = std::log(1 + lo / 700),
               b = std::log(1 + hi / 700);
  // On the warped axis the weight is 0 at both limits and 2 halfway: at u = a the fraction is 0,
  // giving 2 - 4 * 0.5 = 0.
  return 2 - 4 * std::fabs(0.5 - (u - a) / (b - a));
}

// Runs one mapping through a harness. The caller initialises f with map and calls setUp with the
// same number of bands before feeding a spectrum.
struct MappingRun {
  // wanted: "bands", "filters-center-frequencies", "specific-loudness".
  MappingRun(std::vector<int> wanted, int nbBins) : nbBins(nbBins) {
    columns = 0;
    // Wanted outputs get consecutive columns, so {0, 0, 1} becomes {-1, -1, 0} and the loudness
    // sits in column 0.
    for (int v = 0; v < 3; ++v) map[v] = wanted[v] ? columns++ : -1;
  }
  void setUp(int bands) {
    in = h.addInput(nbBins);
    h.setOutput(bands, columns);
    h.init();
  }
  // The result is a reference to the harness's output, which the next run writes again, so values
  // needed across runs have to be copied first.
  const FrameHarness::Frame& operator()(const std::vector<double>& spectrum) {
    h.feed(in, spectrum);
    h.poisonOutput();
    f(h.reader(in), h.writer());
    EXPECT_TRUE(h.outputWhollyWritten());
    return h.output();
  }
  utils::FD_PerceptualMapping f;
  int map[3];
  int columns, in, nbBins;
  FrameHarness h;
};
}  // namespace

TEST(PerceptualMapping, SpecificLoudnessExponentIsTheSinglePrecisionConstant) {
  EXPECT_EQ(utils::SPECIFIC_LOUDNESS_EXPONENT, 0.46000000834465027);
  // The gap to the double 0.46 is small, but the loudness is compared exactly further down, so the
  // two constants are not interchangeable.
  EXPECT_NE(utils::SPECIFIC_LOUDNESS_EXPONENT, 0.46);
}

TEST(SparseFilterBank, SharedLimitOnABinIsCoveredByBothBands) {
  // 512 bins over 10240 Hz: 20 Hz per bin, 1000 Hz is bin 50.
  const utils::FD_PerceptualMapping::SparseFilterBank bank(
      limits({{500, 1000}, {1000, 2000}, {2010, 2030}, {2101, 2510}}), 512, 10240);
  // Row 0 of the table is the number of bins skipped since the end of the previous band and row 1
  // the number covered. Band 0 covers bins 25 to 50, hence 25 and 26.
  EXPECT_EQ(bank.bandTable(0, 0), 25);
  EXPECT_EQ(bank.bandTable(1, 0), 26);
  EXPECT_EQ(bank.bandTable(0, 1), -1);  // overlaps the previous band by one bin
  EXPECT_EQ(bank.bandTable(1, 1), 51);
  EXPECT_EQ(bank.bandTable(0, 2), 0);  // bins 101 .. 101
  EXPECT_EQ(bank.bandTable(1, 2), 1);
  EXPECT_EQ(bank.bandTable(0, 3), 4);  // ceil(105.05) = 106
  EXPECT_EQ(bank.bandTable(1, 3), 20);
  // The weights of all bands lie one after another in a single vector, and a shared bin is stored
  // once for each band.
  EXPECT_EQ(bank.bandWeights.size(), 26 + 51 + 1 + 20);
  // Entries 25 and 26 both belong to bin 50: the last weight of band 0 and the first of band 1,
  // each 0 because the bin lies on the limit.
  EXPECT_NEAR(bank.bandWeights[25], 0.0, 1e-12);
  EXPECT_NEAR(bank.bandWeights[26], 0.0, 1e-12);
  for (int k = 25; k <= 50; ++k)
    EXPECT_NEAR(bank.bandWeights[k - 25], weight(k, 20, 500, 1000), 1e-12);
}

TEST(SparseFilterBank, LimitsAreClampedToTheSpectrum) {
  // 100 bins over 1000 Hz: 10 Hz per bin, bins 0 .. 99.
  const int n = 100;
  const double top = 1000;
  const utils::FD_PerceptualMapping::SparseFilterBank bank(
      limits({{-50, 35}, {12, 18}, {400, 400}, {960, 5000}, {1200, 1300}, {NAN, 200}, {300, 200}}),
      n, top);
  // Below 0 Hz: starts at bin 0, the triangle from 0 Hz.
  EXPECT_EQ(bank.bandTable(0, 0), 0);
  EXPECT_EQ(bank.bandTable(1, 0), 4);
  EXPECT_NEAR(bank.bandWeights[0], 0.0, 1e-12);
  // Narrower than a bin, no width, above the spectrum, undefined, inverted: no bin.
  for (int b : {1, 2, 4, 5, 6}) {
    // A band without bins has both entries 0, so it does not move the position from which the next
    // band's gap is counted.
    EXPECT_EQ(bank.bandTable(0, b), 0) << b;
    EXPECT_EQ(bank.bandTable(1, b), 0) << b;
  }
  // Above the top: ends at the last bin.
  EXPECT_EQ(bank.bandTable(0, 3), 96 - 4);
  EXPECT_EQ(bank.bandTable(1, 3), 4);
  // The band without width and the one with an undefined limit must not leave a NaN among the
  // weights.
  for (int k = 0; k < bank.bandWeights.size(); ++k) EXPECT_FALSE(std::isnan(bank.bandWeights[k]));

  tensl::Container::TenslVector<double> centres;
  bank.center_freqs(centres, n, top);
  ASSERT_EQ(centres.size(), 7);
  EXPECT_DOUBLE_EQ(centres[0], 20.0);  // peak bin of 0 .. 35 Hz on u(f)
  // A band without bins gets a centre beyond the spectrum: (100 + 1) * 10 = 1010 Hz.
  for (int b : {1, 2, 4, 5, 6}) EXPECT_DOUBLE_EQ(centres[b], (n + 1) * 10.0) << b;
  EXPECT_DOUBLE_EQ(centres[3], 990.0);  // rising weights: the last covered bin
}

TEST(PerceptualMapping, BandLimitsGiveWeightedSumsAndTheirLoudness) {
  MappingRun run({1, 1, 1}, 100);
  run.f.init(limits({{100, 300}, {250, 600}, {12, 18}}), 100, 1000, run.map);
  run.setUp(3);
  std::vector<double> x(100);
  // The spectrum varies from bin to bin, so weights applied to shifted bins would change the sums.
  for (int k = 0; k < 100; ++k) x[k] = 1 + 0.5 * std::sin(0.3 * k);
  const FrameHarness::Frame& out = run(x);
  double b0 = 0, b1 = 0;
  // With 10 Hz per bin, 100 to 300 Hz are bins 10 to 30, both limits included.
  for (int k = 10; k <= 30; ++k) b0 += x[k] * weight(k, 10, 100, 300);
  for (int k = 25; k <= 60; ++k) b1 += x[k] * weight(k, 10, 250, 600);
  EXPECT_NEAR(out(0, 0), b0, 1e-12);
  EXPECT_NEAR(out(1, 0), b1, 1e-12);
  EXPECT_EQ(out(2, 0), 0.0);
  EXPECT_EQ(out(0, 2), std::pow(out(0, 0), 0.46000000834465027));
  EXPECT_EQ(out(2, 2), 0.0);
  EXPECT_DOUBLE_EQ(out(0, 1), 190.0);  // u(f) is halfway at 194 Hz
  EXPECT_DOUBLE_EQ(out(2, 1), 1010.0);

  const FrameHarness::Frame& silent = run(std::vector<double>(100, 0.0));
  for (int b = 0; b < 3; ++b) {
    EXPECT_EQ(silent(b, 0), 0.0);
    EXPECT_EQ(silent(b, 2), 0.0);
  }
}

TEST(PerceptualMapping, SpecificLoudnessWithoutBandsAndCentresAlone) {
  // Only the loudness is wanted: the band sums still have to be formed for it but get no column of
  // their own.
  MappingRun loud({0, 0, 1}, 100);
  loud.f.init(limits({{100, 300}}), 100, 1000, loud.map);
  loud.setUp(1);
  std::vector<double> x(100, 2.0);
  double b = 0;
  for (int k = 10; k <= 30; ++k) b += 2.0 * weight(k, 10, 100, 300);
  const FrameHarness::Frame& out = loud(x);
  ASSERT_EQ(out.cols(), 1);
  EXPECT_NEAR(out(0, 0), std::pow(b, 0.46000000834465027), 1e-12);

  MappingRun centres({0, 1, 0}, 512);
  centres.f.init(24, 512, 11025, centres.map);
  centres.setUp(24);
  const FrameHarness::Frame& once = centres(std::vector<double>(512, 1.0));
  // Copied before the second run, which writes the same output. The centres depend only on the
  // bank, so a louder spectrum must give identical values.
  const std::vector<double> first(once.data(), once.data() + 24);
  const FrameHarness::Frame& again = centres(std::vector<double>(512, 5.0));
  for (int k = 0; k < 24; ++k) EXPECT_EQ(again(k, 0), first[k]);
  EXPECT_NEAR(first[0], 4 * 11025.0 / 512, 1e-9);  // 86.1 Hz, bin 4
  for (int k = 1; k < 24; ++k) EXPECT_GT(first[k], first[k - 1]);
}

TEST(PerceptualMapping, MelBandsNarrowerThanTheBinsLeaveTrailingCentresAtZero) {
  utils::FD_PerceptualMapping f;
  int map[3] = {0, 1, -1};
  f.init(80, 512, 11025, map);
  ASSERT_EQ(f.centerFreqs.size(), 80);
  EXPECT_GT(f.centerFreqs[72], 0.0);
  // The centres fill entries 0 to 72 in rising order, and the remaining seven entries stay at 0.
  for (int k = 73; k < 80; ++k) EXPECT_EQ(f.centerFreqs[k], 0.0) << k;
  for (int k = 1; k < 73; ++k) EXPECT_GT(f.centerFreqs[k], f.centerFreqs[k - 1]);

  // Centres are computed when the multi-spectrum needs them, not otherwise.
  utils::FD_PerceptualMapping g;
  int bandsOnly[3] = {0, -1, -1};
  g.init(24, 512, 11025, bandsOnly);
  EXPECT_EQ(g.centerFreqs.size(), 0);
  // The flag has to be set before init, which is where the centres are computed, even though the
  // map does not ask for them.
  g.needCenterFreqs = true;
  g.init(24, 512, 11025, bandsOnly);
  EXPECT_EQ(g.centerFreqs.size(), 24);
}

TEST(PerceptualMapping, OneMelBandPeaksHalfwayOnTheMelScale) {
  MappingRun run({1, 1, 0}, 512);
  run.f.init(1, 512, 11025, run.map);
  run.setUp(1);
  const double df = 11025.0 / 512;
  // The band spans the whole range, and its peak is where u(f) reaches half its top value: 700 *
  // (sqrt(16.75) - 1), about 2165 Hz.
  const double mid = 700 * (std::exp(0.5 * std::log(1 + 11025.0 / 700)) - 1);
  const FrameHarness::Frame& out = run(std::vector<double>(512, 1.0));
  // A centre falls on a bin, so it may miss the exact midpoint by up to one bin width, about 21.5
  // Hz.
  EXPECT_NEAR(out(0, 1), mid, df);
  EXPECT_GT(out(0, 0), 0.0);
}
