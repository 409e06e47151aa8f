// Decrease, deviation, rolloff, slope and tristimulus of multi-spectrum frames.
#include <cmath>
#include <vector>

#include <gtest/gtest.h>

#include "descriptors/engine/LLDException.h"
#include "descriptors/engine/utils/FD_Decrease.h"
#include "descriptors/engine/utils/FD_Deviation.h"
#include "descriptors/engine/utils/FD_RolloffSlope.h"
#include "descriptors/engine/utils/FD_Tristimulus.h"
#include "descriptors/engine/utils/FD_Utilities.h"
#include "descriptors/engine/utils/tests/SpectralChain.h"

using namespace zorvandescriptor;
namespace zt = zorvandescriptor::testing;
using zorvandescriptor::testing::Frame;
using zorvandescriptor::testing::FrameHarness;
using zorvandescriptor::testing::multiFrame;

namespace {

// Runs `fn`(reader, writer) on one input frame of `rows` rows (values column
// by column) into an output of `outRows` by `outColumns`; returns the output.
template <class Fn>
Frame runOn(const std::vector<double>& values, int rows, int columns, int outRows, int outColumns,
            Fn fn) {
  FrameHarness h;
  const int in = h.addInput(rows, columns);
  h.setOutput(outRows, outColumns);
  h.init();
  h.feed(in, values, rows);
  h.poisonOutput();
  fn(h.reader(in), h.writer());
  EXPECT_TRUE(h.outputWhollyWritten());
  return zt::deepCopy(h.output());
}

double decrease(const std::vector<double>& x, int n) {
  utils::FD_Decrease d;
  d.init(n);
  return runOn(x, static_cast<int>(x.size()), 1, 1, 1,
               [&](const auto& r, const auto& w) { d(r, w); })(0, 0);
}

}  // namespace

TEST(Decrease, AmplitudeFallFromTheFirstValue) {
  struct Case {
    std::vector<double> x;
    int n;
    double expected;
  };
  const Case cases[] = {
      {{}, 4, 0},
      {{5}, 4, 0},
      {{2, 3}, 2, 1.0 / 3},
      {{1, 0, 0}, 3, -1.5},
      {{4, 2, 1}, 3, -3.5 / 3},
      {{7, 7, 7, 7}, 4, 0},
      {{4, 2, 1}, 20, -3.5 / 3},  // fewer rows than the dimension: only its own rows
      {{4, 2, 1}, 1, 0},          // no weights
      {{4, 2, 1}, 2, -2.0 / 2},   // one weight: one term
  };
  for (const Case& c : cases) EXPECT_DOUBLE_EQ(decrease(c.x, c.n), c.expected);
}

namespace {
std::vector<double> deviation(const std::vector<double>& a, int stopBand) {
  utils::FD_Deviation d(stopBand);
  const int map[3] = {0, 1, 2};
  d.init(static_cast<int>(a.size()), map);
  const Frame f =
      runOn(a, static_cast<int>(a.size()), 1, 1, 3, [&](const auto& r, const auto& w) { d(r, w); });
  return {f(0, 0), f(0, 1), f(0, 2)};
}
double dB(double x) { return x >= utils::P0 ? 10 * std::log10(x / utils::P0) : 0; }
}  // namespace

TEST(Deviation, DistanceToTheLocalMean) {
  struct Case {
    std::vector<double> a;
    int stopBand;
    double lin, pow, log;
  };
  const Case cases[] = {
      {{}, 3, 0, 0, 0},
      {{2}, 3, 0, 0, 0},
      {{4, 4, 4}, 3, 0, 0, 0},
      {{1, 2, 3, 4},
       10,
       0.1,
       1.0 / 6,
       (std::fabs(dB(1) - dB(1.5)) + std::fabs(dB(4) - dB(3.5))) / 4},
      {{1, 2, 3, 4},
       2,
       1.0 / 3,
       0.6,
       (std::fabs(dB(1) - dB(1.5)) + std::fabs(dB(2) - dB(1.5))) / 2},
      {{0, 1, 0}, 3, 5.0 / 3, 25.0 / 18, (dB(0.5) + std::fabs(dB(1) - dB(1.0 / 3)) + dB(0.5)) / 3},
      {{0, 2}, 1, 1, 1, dB(1)},  // a zero sum leaves the deviation undivided
  };
  for (const Case& c : cases) {
    const auto r = deviation(c.a, c.stopBand);
    EXPECT_NEAR(r[0], c.lin, 1e-12);
    EXPECT_NEAR(r[1], c.pow, 1e-12);
    EXPECT_NEAR(r[2], c.log, 1e-9);
  }
  for (int bad : {0, -1}) {
    try {
      utils::FD_Deviation d(bad);
      FAIL();
    } catch (const LLDException& e) {
      EXPECT_STREQ(e.what(), "invalid stop band specified");
    }
  }
}

namespace {
double rolloff(const std::vector<double>& power, const std::vector<double>& f, double threshold) {
  utils::FD_Rolloff r(threshold);
  const int map[5] = {-1, 0, 1, -1, -1};  // lin-freq in column 0, pow-amp in column 1
  r.init(map);
  std::vector<double> values(f);
  values.insert(values.end(), power.begin(), power.end());
  return runOn(values, static_cast<int>(f.size()), 2, 1, 1,
               [&](const auto& rd, const auto& w) { r(rd, w); })(0, 0);
}
}  // namespace

TEST(Rolloff, FrequencyReachingTheShareOfPower) {
  const std::vector<double> f = {100, 200, 300, 400};
  EXPECT_EQ(rolloff({}, {}, 0.95), 0);
  EXPECT_EQ(rolloff({0, 0, 0, 0}, f, 0.95), 0);
  EXPECT_EQ(rolloff({1, 1, 1, 1}, f, 0.95), 400);
  EXPECT_EQ(rolloff({0, 0, 4, 0}, f, 0.95), 300);
  EXPECT_EQ(rolloff({9, 1, 0, 0}, f, 0.5), 100);
  EXPECT_EQ(rolloff({1, 1, 1, 1}, f, 0.5), 200);  // equality stops the scan
  EXPECT_EQ(rolloff({1, 1, 1, 1}, f, 2.0), 400);  // never reached: the last value

  utils::MultiVariationDescriptor<5> m;
  utils::MultiVariationDescriptorBase::fill_map(m.map, 5, -1);
  utils::FD_Rolloff(0.95).request_variations(m);
  EXPECT_EQ(std::vector<int>(m.map, m.map + 5), (std::vector<int>{-1, 0, 0, -1, -1}));
}

namespace {
// Six slope variations of a five-row multi-spectrum frame.
std::vector<double> slope(const Frame& ms, std::vector<int> wantedVariations) {
  utils::MultiVariationDescriptor<5> input;
  utils::MultiVariationDescriptor<6> own;
  utils::MultiVariationDescriptorBase::fill_map(input.map, 5, -1);
  utils::MultiVariationDescriptorBase::fill_map(own.map, 6, -1);
  for (int v : wantedVariations) own.map[v] = 0;
  const int columns = utils::MultiVariationDescriptorBase::complete_map(own.map, 6);
  utils::FD_Slope s;
  s.request_variations(input, own);
  // The multi-spectrum frame below holds all five rows in entry order.
  const int all[5] = {0, 1, 2, 3, 4};
  s.init(all);
  std::vector<double> values(ms.data(), ms.data() + ms.size());
  const Frame f =
      runOn(values, ms.rows(), 5, 1, columns, [&](const auto& r, const auto& w) { s(r, w); });
  std::vector<double> out(6, -99);
  for (int v = 0; v < 6; ++v)
    if (own.map[v] >= 0) out[v] = f(0, own.map[v]);
  return out;
}

}  // namespace

TEST(Slope, RegressionOfAmplitudeOverFrequency) {
  // a = 1 + f: regression slope 1, divided by the amplitude sum.
  const std::vector<double> f = {1, 2, 4};
  const std::vector<double> a = {2, 3, 5};
  const std::vector<double> d = {10, 20, 40};  // dB rising by 10 per Hz: not divided
  const auto s = slope(multiFrame(a, f, d), {0, 1, 2, 3, 4, 5});
  EXPECT_DOUBLE_EQ(s[0], 1.0 / 10);
  EXPECT_DOUBLE_EQ(s[2], 10);
  // Power over frequency, against a direct least-squares fit.
  const double p[3] = {4, 9, 25};
  const double fm = 7.0 / 3, pm = 38.0 / 3;
  double num = 0, den = 0;
  for (int i = 0; i < 3; ++i) {
    num += (f[i] - fm) * (p[i] - pm);
    den += (f[i] - fm) * (f[i] - fm);
  }
  EXPECT_NEAR(s[1], num / den / 38, 1e-14);
  // Over log frequency: octaves 1 Hz .. 4 Hz are equally spaced, a over them.
  double g[3], gm = 0;
  for (int i = 0; i < 3; ++i) gm += (g[i] = std::log2(f[i] / 1000)) / 3;
  num = den = 0;
  for (int i = 0; i < 3; ++i) {
    num += (g[i] - gm) * (a[i] - 10.0 / 3);
    den += (g[i] - gm) * (g[i] - gm);
  }
  EXPECT_NEAR(s[3], num / den / 10, 1e-12);

  // No value, one value, equal frequencies, or silence: 0.
  for (const Frame& m :
       {multiFrame({}, {}, {}), multiFrame({3}, {100}, {5}), multiFrame({1, 2}, {100, 100}, {1, 2}),
        multiFrame({0, 0, 0}, f, {0, 0, 0})}) {
    const auto z = slope(m, {0, 1, 2, 3, 4, 5});
    for (double v : z) EXPECT_EQ(v, 0);
  }
  // Only variation 4: one value in the only column.
  const auto only = slope(multiFrame(a, f, d), {4});
  EXPECT_EQ(only[0], -99);
  EXPECT_NE(only[4], -99);
}

TEST(Slope, OnlyTheRowsOfTheWantedVariationsAreMarked) {
  utils::MultiVariationDescriptor<5> input;
  utils::MultiVariationDescriptor<6> own;
  utils::MultiVariationDescriptorBase::fill_map(input.map, 5, -1);
  utils::MultiVariationDescriptorBase::fill_map(own.map, 6, -1);
  own.map[4] = 0;
  utils::FD_Slope s;
  s.request_variations(input, own);
  EXPECT_EQ(std::vector<int>(input.map, input.map + 5), (std::vector<int>{-1, -1, 0, -1, 0}));
  EXPECT_TRUE(s.needLogFreq && s.needPowAmp);
  EXPECT_FALSE(s.needLinFreq || s.needLinAmp || s.needLogAmp);
}

TEST(RolloffAndSlope, WhiteNoise) {
  const int N = 4096, frames = 8;
  const double rate = 22050, fmax = rate / 2;
  double r = 0, sl = 0;
  for (int t = 0; t < frames; ++t) {
    const Frame ms = zt::multiSpectrumOf(zt::whiteNoise(N, 200 + t), rate);
    std::vector<double> values(ms.data(), ms.data() + ms.size());
    utils::FD_Rolloff roll(0.949999988079071);
    const int all[5] = {0, 1, 2, 3, 4};
    roll.init(all);
    r += runOn(values, ms.rows(), 5, 1, 1, [&](const auto& rd, const auto& w) { roll(rd, w); })(0,
                                                                                                0) /
         frames;
    sl += slope(ms, {0})[0] / frames;
  }
  EXPECT_NEAR(r / fmax, 0.95, 0.01);
  // A flat spectrum has no slope: far below the 1 / (f range * amplitude sum) of a ramp.
  EXPECT_NEAR(sl * fmax * 2048, 0, 0.05);
}

namespace {
// Tristimulus of one column of values through the given multi-spectrum column.
Frame tristimulus(const std::vector<double>& x, std::vector<int> wantedVariations) {
  utils::MultiVariationDescriptor<5> input;
  utils::MultiVariationDescriptor<3> own;
  utils::MultiVariationDescriptorBase::fill_map(input.map, 5, -1);
  utils::MultiVariationDescriptorBase::fill_map(own.map, 3, -1);
  for (int v : wantedVariations) own.map[v] = 0;
  const int columns = utils::MultiVariationDescriptorBase::complete_map(own.map, 3);
  utils::FD_Tristimulus t;
  t.request_variations(input, own);
  const int inputColumns = utils::MultiVariationDescriptorBase::complete_map(input.map, 5);
  t.init(input.map, own.map);
  // Every computed input column holds x times (column + 1).
  const int n = static_cast<int>(x.size());
  std::vector<double> values;
  for (int c = 0; c < inputColumns; ++c)
    for (double v : x) values.push_back(v * (c + 1));
  return runOn(values, n, inputColumns, 3, columns, [&](const auto& r, const auto& w) { t(r, w); });
}
}  // namespace

TEST(Tristimulus, SharesOfTheFirstValuesInTheSum) {
  const Frame a = tristimulus({4, 3, 2, 1, 10}, {0});
  EXPECT_DOUBLE_EQ(a(0, 0), 0.2);
  EXPECT_DOUBLE_EQ(a(1, 0), 0.3);
  EXPECT_DOUBLE_EQ(a(2, 0), 0.5);
  const Frame b = tristimulus({1, 1, 1, 1}, {0});
  EXPECT_DOUBLE_EQ(b(0, 0), 0.25);
  EXPECT_DOUBLE_EQ(b(1, 0), 0.75);
  EXPECT_EQ(b(2, 0), 0);
  for (const Frame& z : {tristimulus({5, 6, 7}, {0, 1, 2}), tristimulus({0, 0, 0, 0, 0}, {0, 2})})
    for (int k = 0; k < z.size(); ++k) EXPECT_EQ(z[k], 0);
  // "lin-ampl" and "log-ampl": the lin-amp shares in column 0, the log-amp
  // shares (input column 1, values doubled) in column 1.
  const Frame two = tristimulus({1, 2, 3, 4, 5, 0}, {0, 2});
  ASSERT_EQ(two.cols(), 2);
  for (int c = 0; c < 2; ++c) {
    EXPECT_DOUBLE_EQ(two(0, c), 1.0 / 15);
    EXPECT_DOUBLE_EQ(two(1, c), 9.0 / 15);
    EXPECT_DOUBLE_EQ(two(2, c), 5.0 / 15);
  }
}

TEST(Tristimulus, EachVariationReadsItsOwnMultiSpectrumColumn) {
  // Columns of different shapes, so that reading the wrong one shows.
  const Frame ms = multiFrame({1, 2, 3, 4, 0}, {100, 200, 300, 400, 500}, {10, 0, 0, 0, 30});
  const std::vector<double> values(ms.data(), ms.data() + ms.size());
  const int all[5] = {0, 1, 2, 3, 4};
  struct Case {
    std::vector<int> wanted;
    std::vector<std::vector<double> > shares;  // per output column: T1, T2, T3
  };
  const Case cases[] = {
      {{1}, {{1.0 / 30, 29.0 / 30, 0}}},           // "pow-amp": 1, 4, 9, 16, 0
      {{0, 2}, {{0.1, 0.9, 0}, {0.25, 0, 0.75}}},  // "lin-amp", then "log-amp"
      {{0, 1, 2}, {{0.1, 0.9, 0}, {1.0 / 30, 29.0 / 30, 0}, {0.25, 0, 0.75}}},
  };
  for (const Case& c : cases) {
    utils::MultiVariationDescriptor<3> own;
    utils::MultiVariationDescriptorBase::fill_map(own.map, 3, -1);
    for (int v : c.wanted) own.map[v] = 0;
    const int columns = utils::MultiVariationDescriptorBase::complete_map(own.map, 3);
    utils::FD_Tristimulus t;
    t.init(all, own.map);
    const Frame out =
        runOn(values, ms.rows(), 5, 3, columns, [&](const auto& r, const auto& w) { t(r, w); });
    ASSERT_EQ(out.cols(), static_cast<int>(c.shares.size()));
    for (int k = 0; k < out.cols(); ++k)
      for (int row = 0; row < 3; ++row) EXPECT_DOUBLE_EQ(out(row, k), c.shares[k][row]) << k << row;
  }
}
