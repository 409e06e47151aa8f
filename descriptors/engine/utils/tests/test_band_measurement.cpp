// Band flatness and crest of the band-reduced model, its bin table, and the
// selection of one of its columns.
#include <cmath>
#include <limits>
#include <vector>

#include <gtest/gtest.h>

#include "descriptors/engine/tests/FrameHarness.h"
#include "descriptors/engine/utils/FD_SpectrumMeasurement.h"
#include "descriptors/engine/utils/MultiVariationDescriptor.h"

using namespace zorvandescriptor;
using zorvandescriptor::testing::FrameHarness;

namespace {
typedef tensl::Container::TenslMatrix<double> Limits;

Limits limits(const std::vector<std::pair<double, double> >& bands) {
  Limits l(2, static_cast<int>(bands.size()));
  for (size_t j = 0; j < bands.size(); ++j) {
    l(0, static_cast<int>(j)) = bands[j].first;
    l(1, static_cast<int>(j)) = bands[j].second;
  }
  return l;
}

std::vector<std::pair<int, int> > table(const Limits& l, double limitFrequency, int binCount) {
  utils::FD_SpectrumMeasurement m;
  const int map[2] = {0, 1};
  m.init(l, limitFrequency, binCount, map);
  std::vector<std::pair<int, int> > t;
  for (int j = 0; j < m.binLimits.cols(); ++j) t.push_back({m.binLimits(0, j), m.binLimits(1, j)});
  return t;
}

typedef std::vector<std::pair<int, int> > Table;
}  // namespace

TEST(BandMeasurement, BinTableOfTheBandLimits) {
  const Limits defaults = limits({{250, 500}, {500, 1000}, {1000, 2000}, {2000, 4000}});
  EXPECT_EQ(table(defaults, 11025, 1024), (Table{{23, 46}, {46, 93}, {93, 186}, {186, 372}}));
  EXPECT_EQ(table(defaults, 11025, 512), (Table{{12, 23}, {23, 46}, {46, 93}, {93, 186}}));
  EXPECT_EQ(table(limits({{0, 100}, {5000, 20000}}), 11025, 512), (Table{{1, 5}, {232, 511}}));
  // User limits never index outside the spectrum: negative and NaN limits
  // count as 0 Hz (bin 1), huge ones end at the last bin.
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  EXPECT_EQ(table(limits({{-300, -1}, {nan, 1e300}, {-inf, inf}}), 11025, 512),
            (Table{{1, 1}, {1, 511}, {1, 511}}));
  // One bin: everything is bin 0; no bins at all: empty bands.
  EXPECT_EQ(table(limits({{0, 100}, {200, 1e9}}), 11025, 1), (Table{{0, 0}, {0, 0}}));
  EXPECT_EQ(table(limits({{0, 100}}), 11025, 0), (Table{{0, -1}}));
  // A zero limit frequency maps every limit to the lowest bin.
  EXPECT_EQ(table(limits({{0, 100}}), 0, 8), (Table{{1, 1}}));
}

namespace {
// {flatness, crest} of one band covering bins 1..amplitudes.size() (bin 0 is a large DC value).
// `map` holds the marks (0 wanted, -1 not) before completion.
std::pair<double, double> measure(const std::vector<double>& amplitudes,
                                  std::vector<int> map = {0, 0}) {
  std::vector<double> spectrum = {1000};
  spectrum.insert(spectrum.end(), amplitudes.begin(), amplitudes.end());
  const int bins = static_cast<int>(spectrum.size());
  const int columns = utils::MultiVariationDescriptorBase::complete_map(map.data(), 2);
  FrameHarness h;
  const int in = h.addInput(bins);
  h.setOutput(1, columns);
  h.init();
  utils::FD_SpectrumMeasurement m;
  // Limits at bin centres 1 and bins - 1 of a spectrum up to `bins` Hz.
  m.init(limits({{1, bins - 1.0}}), bins, bins, map.data());
  h.feed(in, spectrum);
  h.poisonOutput();
  m(h.reader(in), h.writer());
  EXPECT_TRUE(h.outputWhollyWritten());
  const double flatness = map[0] >= 0 ? h.output()(0, map[0]) : -1;
  const double crest = map[1] >= 0 ? h.output()(0, map[1]) : -1;
  return {flatness, crest};
}
}  // namespace

TEST(BandMeasurement, FlatnessAndCrest) {
  struct Case {
    std::vector<double> a;
    double flatness, crest;
  };
  const double quiet = std::ldexp(1.0, -26);
  const Case cases[] = {
      {{1, 2}, 0.8, 1.6},
      {{0, 2, 2}, std::exp(std::log(3.0 / 8) + 2 * std::log(4.0) / 3), 1.5},
      {{0.5}, 1, 1},
      {{3, 3, 3, 3}, 1, 1},
      {{0, 0, 5, 0}, std::exp(std::log(4.0 / 25) + std::log(25.0) / 4), 4},
      {{quiet, quiet / 2, 0}, 0, 0},  // at or below 2^-26: silence gives 0, not 1
      {{0, 0}, 0, 0},
  };
  for (const Case& c : cases) {
    const auto r = measure(c.a);
    EXPECT_NEAR(r.first, c.flatness, 1e-12);
    EXPECT_NEAR(r.second, c.crest, 1e-12);
  }
  EXPECT_EQ(utils::eps_root, 1.4901161193847656e-08);
  // Only the crest: one column holding it.
  const auto crestOnly = measure({1, 2}, {-1, 0});
  EXPECT_EQ(crestOnly.second, 1.6);
}

TEST(BandMeasurement, EveryBandOfTheFrame) {
  const int bins = 512;
  FrameHarness h;
  const int in = h.addInput(bins);
  h.setOutput(4, 2);
  h.init();
  utils::FD_SpectrumMeasurement m;
  const int map[2] = {0, 1};
  m.init(limits({{250, 500}, {500, 1000}, {1000, 2000}, {2000, 4000}}), 11025, bins, map);
  std::vector<double> spectrum(bins, 0.0);
  for (int k = 12; k <= 23; ++k) spectrum[k] = 1;  // band 0 flat
  spectrum[60] = 2;                                // band 2: one peak among 48 bins
  h.feed(in, spectrum);
  h.poisonOutput();
  m(h.reader(in), h.writer());
  ASSERT_TRUE(h.outputWhollyWritten());
  const auto& out = h.output();
  EXPECT_DOUBLE_EQ(out(0, 0), 1);
  EXPECT_DOUBLE_EQ(out(0, 1), 1);
  // Band 1 (bins 23-46) shares bin 23 with band 0: 24 bins, one of power 1.
  EXPECT_DOUBLE_EQ(out(1, 1), 24);
  EXPECT_DOUBLE_EQ(out(1, 0), 24);  // zero powers add nothing to the log sum
  EXPECT_DOUBLE_EQ(out(2, 1), 48);
  EXPECT_EQ(out(3, 0), 0);
  EXPECT_EQ(out(3, 1), 0);
}

TEST(FlatnessCrest, CopiesOneColumnOfTheBandModel) {
  for (int column : {0, 1}) {
    FrameHarness h;
    const int in = h.addInput(4, 2);
    h.setOutput(4);
    h.init();
    h.feed(in, {0.1, 0.2, 0.3, 0.4, 1, 2, 3, 4});
    h.poisonOutput();
    utils::FD_FlatnessCrest(column, h.reader(in), h.writer());
    ASSERT_TRUE(h.outputWhollyWritten());
    ASSERT_EQ(h.output().rows(), 4);
    ASSERT_EQ(h.output().cols(), 1);
    for (int j = 0; j < 4; ++j)
      EXPECT_DOUBLE_EQ(h.output()[j], column == 0 ? 0.1 * (j + 1) : j + 1.0);
  }
}
