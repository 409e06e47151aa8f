// Spectral and harmonic variation between the two newest frames.
#include <cmath>
#include <vector>

#include <gtest/gtest.h>

#include "descriptors/engine/utils/FD_Variation.h"
#include "descriptors/engine/utils/FD_Utilities.h"
#include "descriptors/engine/utils/tests/SpectralChain.h"

using namespace zorvandescriptor;
namespace zt = zorvandescriptor::testing;
using zorvandescriptor::testing::Frame;
using zorvandescriptor::testing::FrameHarness;

namespace {

// About -36.04. It stands in the expected values for a bin that the shorter of two frames lacks in
// the logarithmic column, where the amplitude columns behave as if that bin were 0.
const double LOG_EPSILON = std::log(utils::EPS);

// A variation set up over a three-column input ("lin-amp", "pow-amp", "log-amp"
// in columns 0, 1, 2) with the given own variations wanted.
template <class V> struct VariationRig {
  V fn;
  utils::MultiVariationDescriptor<5> input;
  utils::MultiVariationDescriptor<3> own;
  FrameHarness h;
  int in = 0;
  int columns = 0;

  // A map entry of -1 means unwanted and 0 means wanted; complete_map then numbers the wanted
  // entries and returns their count. Wanting {0, 2} gives the map 0, -1, 1 and two output columns,
  // so the logarithmic result lands in column 1.
  explicit VariationRig(std::vector<int> wantedVariations) {
    utils::MultiVariationDescriptorBase::fill_map(input.map, 5, -1);
    utils::MultiVariationDescriptorBase::fill_map(own.map, 3, -1);
    for (int v : wantedVariations) own.map[v] = 0;
    columns = utils::MultiVariationDescriptorBase::complete_map(own.map, 3);
    V::request_variations(input, own);
    // The multi-spectrum always computes its three amplitude rows here.
    input.map[0] = input.map[2] = input.map[3] = 0;
    // Entries 0, 2 and 3 become columns 0, 1 and 2, the layout that feed() writes.
    utils::MultiVariationDescriptorBase::complete_map(input.map, 5);
    fn.init(input.map, own.map);
    in = h.addInput(8, 3, 2);
    // Cycle 2 with one preloaded frame, reading two frames, as the descriptors run.
    h.setOutput(1, columns, 2, 1);
    h.init();
  }
  // Feeds one frame with the same values in its three columns.
  void feed(const std::vector<double>& x) {
    // Values go in column after column. As all three columns hold the same numbers, the variations
    // can differ only in how they treat missing bins.
    std::vector<double> values;
    for (int c = 0; c < 3; ++c) values.insert(values.end(), x.begin(), x.end());
    h.feed(in, values, static_cast<int>(x.size()));
  }
  // The output is poisoned first so that a cell the call leaves unwritten is noticed, even where
  // zero is expected.
  std::vector<double> run() {
    h.poisonOutput();
    fn(h.reader(in), h.writer());
    EXPECT_TRUE(h.outputWhollyWritten());
    return std::vector<double>(h.output().data(), h.output().data() + h.output().size());
  }
  // Runs once, after both frames are in, so a variation that keeps state between calls never sees
  // x as the newest frame.
  std::vector<double> between(const std::vector<double>& x, const std::vector<double>& y) {
    feed(x);
    feed(y);
    return run();
  }
};

}  // namespace

TEST(Variation, OneMinusTheNormalisedCrossCorrelation) {
  struct Case {
    std::vector<double> x, y;
    double lin, log;
  };
  // The expected values fit 1 - sum(xy) / (sqrt(sum(xx) * sum(yy)) + EPS), with 0 for an all-zero
  // frame. For {3, 4} and {4, 3} that is 1 - 24 / 25 = 0.04. EPS matters only for tiny frames: at
  // 1e-8 the quotient is 1e-16 / 3.22e-16, which gives 0.689. An empty frame against {1, 2} gives
  // 1 + 3 / sqrt(10) = 1.9487 in the logarithmic column, because its two missing bins count as
  // LOG_EPSILON; values above 1 are therefore legitimate there.
  const Case cases[] = {
      {{1, 1}, {1, 1}, 0, 0},  // sums of squares of 2: exactly 0
      {{1}, {1}, 2.220446049250313e-16, 2.220446049250313e-16},
      {{1e-8}, {1e-8}, 0.689484007896114, 0.689484007896114},
      {{0, 0}, {1, 2}, 0, 0},
      {{1, 0}, {0, 1}, 1, 1},
      {{3, 4}, {4, 3}, 0.04, 0.04},
      {{1, 1},
       {1, 1, 1},
       0.18350341907227385,
       1 - (2 + LOG_EPSILON) / std::sqrt((2 + LOG_EPSILON * LOG_EPSILON) * 3)},
      {{10, 20}, {10, 20, 30}, 1 - 500 / std::sqrt(500.0 * 1400), 1.366277635149428},
      {{}, {1, 2}, 0, 1.9486832980505138},
  };
  for (const Case& c : cases) {
    VariationRig<utils::FD_Variation> rig({0, 2});
    const auto v = rig.between(c.x, c.y);
    ASSERT_EQ(v.size(), 2u);
    EXPECT_NEAR(v[0], c.lin, 1e-12);
    EXPECT_NEAR(v[1], c.log, 1e-12);
    // Symmetric in the two frames.
    const auto w = rig.between(c.y, c.x);
    EXPECT_NEAR(w[0], v[0], 1e-15);
    EXPECT_NEAR(w[1], v[1], 1e-15);
  }
}

TEST(Variation, WantedColumnsAndTheirInputs) {
  VariationRig<utils::FD_Variation> pow({1});
  EXPECT_EQ(pow.fn.logIndex, -1);
  EXPECT_EQ(pow.columns, 1);
  EXPECT_NEAR(pow.between({3, 4}, {4, 3})[0], 0.04, 1e-12);

  utils::MultiVariationDescriptor<5> input;
  utils::MultiVariationDescriptor<3> own;
  utils::MultiVariationDescriptorBase::fill_map(input.map, 5, -1);
  utils::MultiVariationDescriptorBase::fill_map(own.map, 3, -1);
  own.map[1] = 0;
  utils::FD_Variation::request_variations(input, own);
  // Own variation 1 asks for input entry 2 alone, still as a mark and not yet as a column number.
  EXPECT_EQ(std::vector<int>(input.map, input.map + 5), (std::vector<int>{-1, -1, 0, -1, -1}));

  VariationRig<utils::FD_Variation> log({2});
  // logIndex is the output column of the logarithmic variation, or -1 when it is not wanted; as
  // the only one wanted, it gets column 0.
  EXPECT_EQ(log.fn.logIndex, 0);

  // Nothing wanted: a frame without columns, and nothing written outside it.
  VariationRig<utils::FD_Variation> none({});
  EXPECT_TRUE(none.between({1, 2}, {2, 1}).empty());
}

TEST(Variation, FewerThanTwoInputFramesGiveZeros) {
  VariationRig<utils::FD_Variation> rig({0, 1, 2});
  rig.feed({1, 2});
  for (double v : rig.run()) EXPECT_EQ(v, 0);
}

namespace {
// "lin-ampl" variation between the linear amplitudes of two multi-spectrum frames.
double linearVariation(const Frame& a, const Frame& b) {
  // The input is sized by the rows of `a`, so `b` must not have more. Only the first column of
  // each frame is copied.
  FrameHarness h;
  const int in = h.addInput(a.rows(), 1, 2);
  h.setOutput(1, 1, 2, 1);
  h.init();
  utils::FD_Variation fn;
  const int inputMap[5] = {0, -1, -1, -1, -1};
  const int own[3] = {0, -1, -1};
  fn.init(inputMap, own);
  h.feed(in, std::vector<double>(a.data(), a.data() + a.rows()));
  h.feed(in, std::vector<double>(b.data(), b.data() + b.rows()));
  fn(h.reader(in), h.writer());
  return h.output()[0];
}
}  // namespace

TEST(Variation, IndependentNoiseAndASteadySine) {
  const int N = 4096;
  const double rate = 22050, pi = std::acos(-1.0);
  // Independent Rayleigh amplitudes: E[a]^2 / E[a^2] = pi / 4.
  double noise = 0;
  // Averaging eight pairs steadies the estimate around 1 - pi / 4 = 0.2146. The seeds 300 to 315
  // are all different, so no two frames share their noise.
  const int pairs = 8;
  for (int t = 0; t < pairs; ++t)
    noise += linearVariation(zt::multiSpectrumOf(zt::whiteNoise(N, 300 + 2 * t), rate),
                             zt::multiSpectrumOf(zt::whiteNoise(N, 301 + 2 * t), rate)) /
             pairs;
  EXPECT_NEAR(noise, 1 - pi / 4, 0.01);

  // A bin-centred sine in two successive frames: the same magnitude shape.
  std::vector<double> s1(N), s2(N);
  // The shift of 512 samples spans 200 * 512 / 4096 = 25 whole periods, so both frames hold the
  // same samples up to rounding, which allows the tight tolerance below.
  for (int n = 0; n < N; ++n) {
    s1[n] = 0.7 * std::sin(2 * pi * 200 * n / N);
    s2[n] = 0.7 * std::sin(2 * pi * 200 * (n + 512) / N);
  }
  EXPECT_NEAR(linearVariation(zt::multiSpectrumOf(s1, rate), zt::multiSpectrumOf(s2, rate)), 0,
              1e-12);
}

TEST(HarmonicVariation, SkipsFramesWithFewerThanTwoPartials) {
  VariationRig<utils::FD_HarmonicVariation> rig({0, 1, 2});
  // Room for the stored frame, with the same 8 rows and 3 columns as the rig's input.
  rig.fn.init_last(8, 3);
  const std::vector<double> A = {1, 2, 3}, B = {5}, C = {}, D = {3, 2, 1, 1};
  rig.feed(A);
  rig.feed(B);
  for (double v : rig.run()) EXPECT_EQ(v, 0);  // at B: zeros, A stored
  EXPECT_TRUE(rig.fn.hasLastFrame);
  rig.feed(C);
  for (double v : rig.run()) EXPECT_EQ(v, 0);
  rig.feed(D);
  const auto d = rig.run();  // D against A

  VariationRig<utils::FD_Variation> plain({0, 1, 2});
  // Feeding A directly before D must give the same numbers: B and C, with one and no partials, may
  // neither be compared nor replace the stored A.
  const auto expected = plain.between(A, D);
  ASSERT_EQ(d.size(), expected.size());
  for (size_t k = 0; k < d.size(); ++k) EXPECT_DOUBLE_EQ(d[k], expected[k]);
}

TEST(HarmonicVariation, FirstCallWithoutAStoredFrame) {
  VariationRig<utils::FD_HarmonicVariation> rig({0, 1, 2});
  // With nothing stored, the result matches the plain variation of an empty frame against {1, 2}:
  // 0 for the two amplitude columns and 1 + 3 / sqrt(10) for the logarithmic one.
  const auto v = rig.between({}, {1, 2});
  EXPECT_EQ(v[0], 0);
  EXPECT_EQ(v[1], 0);
  EXPECT_NEAR(v[2], 1.9486832980505138, 1e-12);
}
