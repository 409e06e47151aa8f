// The harmonic multi-spectrum over hand-made harmonic model frames.
#include <cmath>
#include <vector>

#include <gtest/gtest.h>

#include "descriptors/engine/tests/FrameHarness.h"
#include "descriptors/engine/utils/FD_HarmonicMultiSpectrum.h"
#include "descriptors/engine/utils/FD_Utilities.h"

using namespace zorvandescriptor;
using zorvandescriptor::testing::FrameHarness;

namespace {
// Settles the maps once, then builds a new harness for each call, as the frame size may differ
// between calls.
struct MultiRun {
  // own: the wanted kinds (1) of "lin-amp" .. "log-freq".
  MultiRun(int harmonics, std::vector<int> wantedKinds) : f(harmonics) {
    for (int k = 0; k < 5; ++k) own[k] = wantedKinds[k] ? 0 : -1;
    // The request marks the needed model columns, so it precedes complete_map on model, and init
    // follows once those columns have their numbers.
    f.request_variations(model, own);
    utils::MultiVariationDescriptorBase::complete_map(own, 5);
    modelColumns = utils::MultiVariationDescriptorBase::complete_map(model, 3);
    f.init(0, false, model);
    columns = 0;
    for (int k = 0; k < 5; ++k) columns += own[k] >= 0;
  }
  // amp and freq per row; returns the output frame.
  const FrameHarness::Frame& operator()(const std::vector<double>& amp,
                                        const std::vector<double>& freq, int harmonics) {
    // This destroys the harness of the previous call, so a frame returned earlier must not be read
    // after the next call.
    h.reset(new FrameHarness());
    // The longer vector sets the row count, because a test may leave the column that is not
    // requested empty.
    const int rows = static_cast<int>(amp.size() > freq.size() ? amp.size() : freq.size());
    in = h->addInput(harmonics, modelColumns > 0 ? modelColumns : 1);
    h->setOutput(harmonics, columns);
    h->init();
    std::vector<double> v;
    // Only requested columns are packed, amplitudes first, to match the numbers in model. With
    // frequencies alone, they become column 0.
    if (model[0] >= 0) v.insert(v.end(), amp.begin(), amp.end());
    if (model[1] >= 0) v.insert(v.end(), freq.begin(), freq.end());
    h->feed(in, v, rows);
    h->poisonOutput();
    f(h->reader(in), h->writer());
    EXPECT_TRUE(h->outputWhollyWritten());
    return h->output();
  }
  utils::FD_HarmonicMultiSpectrum f;
  int model[3] = {-1, -1, -1};
  int own[5];
  int modelColumns, columns, in;
  std::unique_ptr<FrameHarness> h;
};
}  // namespace

TEST(HarmonicMultiSpectrum, FiveRowKindsPerHarmonic) {
  MultiRun run(10, {1, 1, 1, 1, 1});
  // The amplitudes sum to 4, so the level column works on the shares 0.25, 0.75 and 0. The last
  // column is log2(f / 1000), giving 0, 1 and -1.
  const FrameHarness::Frame& out = run({1, 3, 0}, {1000, 2000, 500}, 10);
  ASSERT_EQ(out.rows(), 3);
  ASSERT_EQ(out.cols(), 5);
  EXPECT_EQ(out(1, 0), 3.0);
  EXPECT_EQ(out(2, 1), 500.0);
  EXPECT_EQ(out(0, 2), 1.0);
  EXPECT_EQ(out(1, 2), 9.0);
  EXPECT_NEAR(out(0, 3), 174.5974, 1e-4);  // 20 log10(0.25 / P0)
  EXPECT_NEAR(out(0, 3), 20 * std::log10(0.25 / utils::P0), 1e-10);
  EXPECT_NEAR(out(1, 3), 20 * std::log10(0.75 / utils::P0), 1e-10);
  EXPECT_EQ(out(2, 3), 0.0);  // amplitude 0
  EXPECT_NEAR(out(0, 4), 0.0, 1e-15);
  EXPECT_NEAR(out(1, 4), 1.0, 1e-15);
  EXPECT_NEAR(out(2, 4), -1.0, 1e-15);
}

TEST(HarmonicMultiSpectrum, RowCountFollowsTheModelUpToTheHarmonics) {
  MultiRun run(3, {1, 1, 0, 0, 0});
  // The input has room for all 5 rows, so the cut to 3 comes from the function's own number of
  // harmonics.
  EXPECT_EQ(run({1, 2, 3, 4, 5}, {1, 2, 3, 4, 5}, 5).rows(), 3);
  const FrameHarness::Frame& out = run({1, 2, 3, 4, 5}, {10, 20, 30, 40, 50}, 5);
  EXPECT_EQ(out(2, 0), 3.0);
  EXPECT_EQ(out(2, 1), 30.0);
  // An empty model frame gives an empty output, whereas the single zero row below stays a row.
  EXPECT_EQ(run({}, {}, 3).rows(), 0);
  const FrameHarness::Frame& zero = run({0}, {0}, 3);
  ASSERT_EQ(zero.rows(), 1);
  EXPECT_EQ(zero(0, 0), 0.0);
  EXPECT_EQ(zero(0, 1), 0.0);
}

TEST(HarmonicMultiSpectrum, FrequencyOnlyNeverAsksForAmplitudes) {
  MultiRun run(4, {0, 0, 0, 0, 1});
  EXPECT_EQ(run.model[0], -1);
  EXPECT_EQ(run.model[1], 0);
  EXPECT_EQ(run.model[2], -1);
  // Only 4000 has a usable logarithm, log2(4) = 2. The 0 given for the other rows is also the
  // value of a partial at 1000 Hz, so this column alone cannot tell the two apart.
  const FrameHarness::Frame& out = run({}, {0, -5, 4000, NAN}, 4);
  ASSERT_EQ(out.cols(), 1);
  EXPECT_EQ(out(0, 0), 0.0);
  EXPECT_EQ(out(1, 0), 0.0);
  EXPECT_NEAR(out(2, 0), 2.0, 1e-15);
  EXPECT_EQ(out(3, 0), 0.0);  // not a number: not above 0

  // Power is the squared amplitude, so no frequency column is requested.
  MultiRun amps(4, {0, 0, 1, 0, 0});
  EXPECT_EQ(amps.model[0], 0);
  EXPECT_EQ(amps.model[1], -1);
  EXPECT_EQ(amps.model[2], -1);  // phase is never asked for
}

TEST(HarmonicMultiSpectrum, TinyShareIsZeroDecibels) {
  MultiRun run(4, {0, 0, 0, 1, 0});
  // The shares are about 1 and 1e-12. The first gives about 186.6 dB; the second would give about
  // -53 dB without the floor at P0.
  const FrameHarness::Frame& out = run({1, 1e-12}, {}, 4);
  EXPECT_GT(out(0, 0), 180);
  EXPECT_EQ(out(1, 0), 0.0);  // a / S below P0
}
