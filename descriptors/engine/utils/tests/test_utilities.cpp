// Shared constants, the zero-crossing rate and the effective duration.
#include <cmath>
#include <vector>

#include <gtest/gtest.h>

#include "descriptors/engine/tests/FrameHarness.h"
#include "descriptors/engine/utils/FD_Utilities.h"

using namespace zorvandescriptor;
using zorvandescriptor::testing::FrameHarness;

TEST(FrameConstants, ExactValues) {
  EXPECT_EQ(utils::P0, 4.656612875245797e-10);
  EXPECT_NE(utils::P0, std::ldexp(1.0, -31));
  EXPECT_EQ(utils::EPS, 2.22044604925031e-16);
  EXPECT_LT(utils::EPS, std::ldexp(1.0, -52));
  EXPECT_EQ(utils::LOG2OF10, 3.321928094887362);
  EXPECT_NEAR(utils::LOG2OF10, std::log2(10.0), 1e-15);
}

namespace {
double zcr(const std::vector<double>& x, double rate) {
  FrameHarness h(rate, 1);
  const int in = h.addInput(static_cast<int>(x.size()));
  h.setOutput(1);
  h.init();
  h.feed(in, x);
  h.poisonOutput();
  utils::FD_ZeroCrossingRate(h.space(), h.reader(in), h.writer());
  EXPECT_TRUE(h.outputWhollyWritten());
  return h.output()(0, 0);
}
}  // namespace

TEST(ZeroCrossingRate, SignChangesAboutTheMeanPerSecond) {
  struct Case {
    std::vector<double> x;
    double rate;
    double expected;
  };
  std::vector<double> five(441, 1.0);  // 5 sign changes in 441 samples
  for (int k = 100; k < 441; ++k) five[k] = ((k - 100) / 70) % 2 ? 1.0 : -1.0;
  int changes = 0;
  for (int k = 1; k < 441; ++k) changes += five[k] != five[k - 1];
  ASSERT_EQ(changes, 5);
  std::vector<double> noMean = five;
  double m = 0;
  for (double v : noMean) m += v;
  m /= 441;
  const Case cases[] = {
      {{1, -1, 1, -1, 1}, 22050, 17640},
      // +, 0, -: the sample at the mean counts as a change on each side.
      {{1, 0, -1}, 3000, 2000},
      {{1, 0, 1}, 3000, 2000},  // mean 2/3: +, -, +
      {{2, 0, 2, 0}, 4000, 3000},
      {{0.5, 0.5, 0.5}, 1000, 0},
      {{0.7}, 1000, 0},
      {five, 44100, 500},
  };
  for (const Case& c : cases) EXPECT_DOUBLE_EQ(zcr(c.x, c.rate), c.expected);
}

TEST(EffectiveDuration, FirstAndLastFramesAboveTheThreshold) {
  std::vector<FrameHarness::Frame> store;
  const double values[] = {0.1, 0.5, 1.0, 0.6, 0.2};
  for (double v : values) store.emplace_back(1, 1, v);
  utils::FrameList frames;
  frames.do_resize(5, nullptr);
  for (int k = 0; k < 5; ++k) frames.data()[k] = &store[k];
  int start = -7, stop = -7;
  // Above 0.55 x max: frames 3 and 4 (counted from 1).
  EXPECT_DOUBLE_EQ(utils::duration(0, 0, frames, 0.55, 10.0, start, stop), (4 + 1 - 3) / 10.0);
  EXPECT_EQ(start, 3);
  EXPECT_EQ(stop, 4);
  // When the first frame above the threshold is the one before the maximum
  // (its 1-based number equals the maximum's 0-based index), stop moves on by one.
  const double rising[] = {0.6, 1.0, 0.3};
  for (int k = 0; k < 3; ++k) store[k] = FrameHarness::Frame(1, 1, rising[k]);
  frames.do_resize(3, nullptr);
  EXPECT_DOUBLE_EQ(utils::duration(0, 0, frames, 0.5, 1.0, start, stop), 3.0);
  EXPECT_EQ(start, 1);
  EXPECT_EQ(stop, 3);

  frames.do_resize(1, nullptr);
  start = stop = -7;
  EXPECT_EQ(utils::duration(0, 0, frames, 0.4, 10.0, start, stop), 0.0);
  EXPECT_EQ(start, -7);
  EXPECT_EQ(stop, -7);
}

TEST(WeightedMagnitudes, PythagoreanPairsWithWeightsOrScale) {
  // Odd counts reach the pairs after the last two-at-a-time step.
  const std::vector<double> pairs = {3, 4, -5, 12, 8, -15, 0, 0, -7, -24};
  const std::vector<double> weights = {1, 0.5, 2, 3, -1};
  const double lengths[5] = {5, 13, 17, 0, 25};
  for (int n = 1; n <= 5; ++n) {
    std::vector<double> out(n + 1, -9.0);
    utils::weightedMagnitudes(pairs.data(), weights.data(), 0.0, n, out.data());
    for (int k = 0; k < n; ++k) EXPECT_EQ(out[k], weights[k] * lengths[k]) << n << " " << k;
    EXPECT_EQ(out[n], -9.0);
    utils::weightedMagnitudes(pairs.data(), nullptr, 0.25, n, out.data());
    for (int k = 0; k < n; ++k) EXPECT_EQ(out[k], 0.25 * lengths[k]) << n << " " << k;
  }
}

TEST(WeightedMagnitudes, EachValueRoundedAsTheScalarFormula) {
  // Products, sum, square root and weight each rounded once, in that order.
  std::vector<double> pairs, weights;
  for (int k = 0; k < 37; ++k) {
    pairs.push_back(std::sin(0.7 * k) * 1e3);
    pairs.push_back(std::cos(1.3 * k) * 1e-2);
    weights.push_back(1.0 / (k + 3));
  }
  std::vector<double> out(37);
  utils::weightedMagnitudes(pairs.data(), weights.data(), 0.0, 37, out.data());
  for (int k = 0; k < 37; ++k) {
    volatile double re = pairs[2 * k], im = pairs[2 * k + 1];
    volatile double power = re * re + im * im;
    EXPECT_EQ(out[k], weights[k] * std::sqrt(power)) << k;
  }
}

TEST(WeightedSums, ClosedFormsAndIndexOrder) {
  std::vector<double> a, f, g;
  for (int i = 1; i <= 100; ++i) {
    a.push_back(i);
    f.push_back(2);
    g.push_back(i);
  }
  double s = -1, sf = -1, sg = -1;
  utils::weightedSums(a.data(), f.data(), g.data(), 100, s, sf, sg);
  EXPECT_EQ(s, 5050.0);
  EXPECT_EQ(sf, 10100.0);
  EXPECT_EQ(sg, 338350.0);  // sum of squares
  utils::weightedSums(a.data(), nullptr, g.data(), 100, s, sf, sg);
  EXPECT_EQ(sf, 0.0);
  EXPECT_EQ(sg, 338350.0);
  utils::weightedSums(a.data(), f.data(), nullptr, 100, s, sf, sg);
  EXPECT_EQ(sf, 10100.0);
  EXPECT_EQ(sg, 0.0);
  utils::weightedSums(a.data(), nullptr, nullptr, 0, s, sf, sg);
  EXPECT_EQ(s, 0.0);
  // Summed from the first value on: ((1e16 + 1) - 1e16) + 1 is 1, where a
  // pairwise sum would give 0.
  const double x[4] = {1e16, 1, -1e16, 1}, one[4] = {1, 1, 1, 1};
  utils::weightedSums(x, one, one, 4, s, sf, sg);
  EXPECT_EQ(s, 1.0);
  EXPECT_EQ(sf, 1.0);
  EXPECT_EQ(sg, 1.0);
}
