// Centroid, spread, skewness and kurtosis: closed forms on small frames, and
// sines and white noise through the real transform.
#include <array>
#include <cfloat>
#include <cmath>
#include <vector>

#include <gtest/gtest.h>

#include "descriptors/engine/utils/FD_Moments.h"
#include "descriptors/engine/utils/tests/SpectralChain.h"

using namespace zorvandescriptor;
namespace zt = zorvandescriptor::testing;
using zorvandescriptor::testing::Frame;
using zorvandescriptor::testing::FrameHarness;
using zorvandescriptor::testing::multiFrame;

namespace {

typedef std::array<double, 6> Six;

struct Moments {
  Six centroid, spread, skewness, kurtosis;
};

// All six variations of the four statistics of one multi-spectrum frame.
Moments moments(const Frame& ms) {
  utils::MultiVariationDescriptor<5> input;
  utils::MultiVariationDescriptor<6> c, s, sk, ku;
  utils::MultiVariationDescriptorBase::fill_map(input.map, 5, -1);
  for (auto* m : {&c, &s, &sk, &ku}) {
    utils::MultiVariationDescriptorBase::fill_map(m->map, 6, 0);
  }
  for (auto* m : {&sk, &ku}) utils::MultiVariationDescriptorBase::complete_map(m->map, 6);
  utils::FD_Skewness skew;
  utils::FD_Kurtosis kurt;
  skew.request_variations(input, c, s, sk);
  kurt.request_variations(input, c, s, ku);
  utils::MultiVariationDescriptorBase::complete_map(s.map, 6);
  utils::FD_Spread spread;
  spread.do_request_variations(input, c, s);
  utils::MultiVariationDescriptorBase::complete_map(c.map, 6);
  utils::FD_Centroid centroid;
  centroid.request_variations(input, c);
  EXPECT_EQ(utils::MultiVariationDescriptorBase::complete_map(input.map, 5), 5);
  centroid.init(input.map);
  spread.do_init(input.map, c.map);
  skew.init(input.map, c.map, s.map);
  kurt.init(input.map, c.map, s.map);

  // Input 0 is the multi-spectrum, 1 the centroid, 2 the spread; each stage
  // runs into the output and is fed on as an input.
  FrameHarness h;
  const int in = h.addInput(ms.rows(), 5);
  const int ci = h.addInput(1, 6);
  const int si = h.addInput(1, 6);
  h.setOutput(1, 6);
  h.init();
  h.feedFrame(in, ms);
  Moments r;
  auto take = [&](Six& into) {
    EXPECT_TRUE(h.outputWhollyWritten());
    for (int v = 0; v < 6; ++v) into[v] = h.output()(0, v);
  };
  h.poisonOutput();
  centroid(h.reader(in), h.writer());
  take(r.centroid);
  h.feedFrame(ci, zt::deepCopy(h.output()));
  h.poisonOutput();
  spread(h.reader(in), h.reader(ci), h.writer());
  take(r.spread);
  h.feedFrame(si, zt::deepCopy(h.output()));
  h.poisonOutput();
  skew(h.reader(in), h.reader(ci), h.reader(si), h.writer());
  take(r.skewness);
  h.poisonOutput();
  kurt(h.reader(in), h.reader(ci), h.reader(si), h.writer());
  take(r.kurtosis);
  return r;
}

}  // namespace

TEST(Moments, ClosedFormsOnSmallFrames) {
  // Amplitudes 1 and 3 at 1000 and 3000 Hz.
  const Moments m = moments(multiFrame({1, 3}, {1000, 3000}));
  EXPECT_DOUBLE_EQ(m.centroid[0], 2500);
  EXPECT_DOUBLE_EQ(m.centroid[1], 2800);
  EXPECT_DOUBLE_EQ(m.centroid[3], 0.75 * std::log2(3.0));
  EXPECT_DOUBLE_EQ(m.spread[0], 500 * std::sqrt(3.0));
  EXPECT_NEAR(m.skewness[0], -2 / std::sqrt(3.0), 1e-12);
  EXPECT_NEAR(m.kurtosis[0], 7.0 / 3, 1e-12);

  // Equal amplitudes: the midpoint, half the distance, no skew, kurtosis 1.
  const Moments e = moments(multiFrame({2, 2}, {1000, 3000}));
  for (int v : {0, 1, 2}) {
    EXPECT_DOUBLE_EQ(e.centroid[v], 2000);
    EXPECT_DOUBLE_EQ(e.spread[v], 1000);
    EXPECT_NEAR(e.skewness[v], 0, 1e-15);
    EXPECT_DOUBLE_EQ(e.kurtosis[v], 1);
  }

  // One bin: its frequency, spread 0, and the third and fourth moments left undivided (0).
  const Moments one = moments(multiFrame({0, 0.5, 0}, {500, 2000, 4000}));
  for (int v : {0, 1, 2}) EXPECT_DOUBLE_EQ(one.centroid[v], 2000);
  for (int v : {3, 4, 5}) EXPECT_DOUBLE_EQ(one.centroid[v], 1);
  for (int v = 0; v < 6; ++v) {
    EXPECT_EQ(one.spread[v], 0);
    EXPECT_EQ(one.skewness[v], 0);
    EXPECT_EQ(one.kurtosis[v], 0);
  }
}

TEST(Moments, EmptyAndSilentFramesGiveZeros) {
  for (const Frame& f : {multiFrame({}, {}), multiFrame({0, 0, 0}, {100, 200, 300})}) {
    const Moments m = moments(f);
    for (int v = 0; v < 6; ++v) {
      EXPECT_EQ(m.centroid[v], 0);
      EXPECT_EQ(m.spread[v], 0);
      EXPECT_EQ(m.skewness[v], 0);
      EXPECT_EQ(m.kurtosis[v], 0);
    }
  }
  // The centroid's sum threshold is DBL_EPSILON, included.
  EXPECT_EQ(moments(multiFrame({DBL_EPSILON}, {500})).centroid[0], 0);
  EXPECT_EQ(moments(multiFrame({DBL_EPSILON * 1.5}, {500})).centroid[0], 500);
}

TEST(Moments, AmplitudeSumBelowEpsilonGivesMomentsAroundZero) {
  // A linear (and power) amplitude sum in (0, DBL_EPSILON] gives centroid 0,
  // while the moments, which test the sum against exactly 0, are taken
  // around that 0: the single bin's distance from 0 Hz (or from 0 octaves).
  const Moments m = moments(multiFrame({DBL_EPSILON / 2}, {500}));
  for (int v : {0, 1, 3, 4}) EXPECT_EQ(m.centroid[v], 0) << v;
  EXPECT_EQ(m.centroid[2], 500);  // the log-amp row sums to 20 a, above DBL_EPSILON
  EXPECT_EQ(m.centroid[5], -1);
  for (int v : {0, 1}) {
    EXPECT_EQ(m.spread[v], 500) << v;
    EXPECT_EQ(m.skewness[v], 1) << v;
    EXPECT_EQ(m.kurtosis[v], 1) << v;
  }
  for (int v : {3, 4}) {
    EXPECT_EQ(m.spread[v], 1) << v;
    EXPECT_EQ(m.skewness[v], -1) << v;
    EXPECT_EQ(m.kurtosis[v], 1) << v;
  }
  for (int v : {2, 5}) {
    EXPECT_EQ(m.spread[v], 0) << v;
    EXPECT_EQ(m.skewness[v], 0) << v;
    EXPECT_EQ(m.kurtosis[v], 0) << v;
  }
}

TEST(Moments, VariationRequestsMarkOnlyWhatTheyRead) {
  utils::MultiVariationDescriptor<5> input;
  utils::MultiVariationDescriptor<6> own, c, s;
  utils::MultiVariationDescriptorBase::fill_map(input.map, 5, -1);
  utils::MultiVariationDescriptorBase::fill_map(own.map, 6, -1);
  own.map[5] = 0;
  utils::FD_Centroid centroid;
  centroid.request_variations(input, own);
  EXPECT_EQ(std::vector<int>(input.map, input.map + 5), (std::vector<int>{-1, -1, -1, 0, 0}));

  utils::MultiVariationDescriptorBase::fill_map(input.map, 5, -1);
  utils::MultiVariationDescriptorBase::fill_map(own.map, 6, -1);
  utils::MultiVariationDescriptorBase::fill_map(c.map, 6, -1);
  utils::MultiVariationDescriptorBase::fill_map(s.map, 6, -1);
  own.map[4] = 0;
  utils::FD_Kurtosis kurt;
  kurt.request_variations(input, c, s, own);
  EXPECT_EQ(std::vector<int>(input.map, input.map + 5), (std::vector<int>{-1, -1, 0, -1, 0}));
  EXPECT_EQ(std::vector<int>(c.map, c.map + 6), (std::vector<int>{-1, -1, -1, -1, 0, -1}));
  EXPECT_EQ(std::vector<int>(s.map, s.map + 6), (std::vector<int>{-1, -1, -1, -1, 0, -1}));
}

TEST(Moments, SinesThroughTheTransform) {
  const int N = 2048;
  const double rate = 22050, pi = std::acos(-1.0);
  const double f1 = 100 * rate / N, f2 = 300 * rate / N;
  std::vector<double> one(N), two(N);
  for (int n = 0; n < N; ++n) {
    one[n] = 0.5 * std::sin(2 * pi * 100 * n / N);
    two[n] = one[n] + 1.5 * std::cos(2 * pi * 300 * n / N);
  }
  const Moments a = moments(zt::multiSpectrumOf(one, rate));
  EXPECT_NEAR(a.centroid[0], f1, 1e-6);
  EXPECT_NEAR(a.spread[0], 0, 0.05);  // rounding leakage over 11 kHz
  // Two sines: the amplitude-weighted (and power-weighted) mean frequency.
  const Moments b = moments(zt::multiSpectrumOf(two, rate));
  EXPECT_NEAR(b.centroid[0], (0.5 * f1 + 1.5 * f2) / 2, 1e-6);
  EXPECT_NEAR(b.centroid[1], (0.25 * f1 + 2.25 * f2) / 2.5, 1e-6);
  EXPECT_NEAR(b.spread[0], std::sqrt(0.25 * 0.75) * (f2 - f1), 0.05);
}

TEST(Moments, WhiteNoiseIsNearlyUniformOverFrequency) {
  const int N = 4096, frames = 16;
  const double rate = 22050, fmax = rate / 2;
  Six c{}, s{}, sk{}, ku{};
  for (int t = 0; t < frames; ++t) {
    const Moments m = moments(zt::multiSpectrumOf(zt::whiteNoise(N, 100 + t), rate));
    for (int v = 0; v < 6; ++v) {
      c[v] += m.centroid[v] / frames;
      s[v] += m.spread[v] / frames;
      sk[v] += m.skewness[v] / frames;
      ku[v] += m.kurtosis[v] / frames;
    }
  }
  for (int v : {0, 1}) {  // linear and power amplitudes over linear frequency
    EXPECT_NEAR(c[v] / fmax, 0.5, 0.01) << v;
    EXPECT_NEAR(s[v] / (fmax / std::sqrt(12.0)), 1, 0.02) << v;
    EXPECT_NEAR(sk[v], 0, 0.03) << v;
    EXPECT_NEAR(ku[v], 1.8, 0.04) << v;
  }
}
