// The harmonic model over hand-made harmonic mapping frames.
#include <vector>

#include <gtest/gtest.h>

#include "descriptors/engine/tests/FrameHarness.h"
#include "descriptors/engine/utils/FD_HarmonicModel.h"

using namespace zorvandescriptor;
using zorvandescriptor::testing::FrameHarness;

namespace {
// Keeps one model function alive over several frames, which the hold test needs, since held values
// come from the previous call. The constructor settles the column maps from the model back to the
// mapping before the input is sized.
struct ModelRun {
  ModelRun(bool hold, std::vector<int> ownWanted) : f(hold) {
    // 0 only marks a variation as wanted; complete_map then turns the marks into column numbers,
    // so {1, 1, 0} becomes {0, 1, -1}.
    for (int v = 0; v < 3; ++v) own[v] = ownWanted[v] ? 0 : -1;
    utils::MultiVariationDescriptorBase::complete_map(own, 3);
    // Has to come before complete_map on mapping, which numbers the columns marked here, and
    // before init, which takes both finished maps.
    f.request_variations(mapping, own);
    mappingColumns = utils::MultiVariationDescriptorBase::complete_map(mapping, 3);
    f.init(mapping, own);
    columns = 0;
    for (int v = 0; v < 3; ++v) columns += own[v] >= 0;
    in = h.addInput(16, mappingColumns);
    h.setOutput(16, columns);
    h.init();
  }
  // Mapping frame of `rows` rows, column by column.
  const FrameHarness::Frame& operator()(const std::vector<double>& values, int rows) {
    // Values are laid out column by column, and rows may not exceed the 16 the harness was set up
    // with.
    h.feed(in, values, rows);
    h.poisonOutput();
    f(h.reader(in), h.writer());
    EXPECT_TRUE(h.outputWhollyWritten());
    return h.output();
  }
  utils::FD_HarmonicModel f;
  int mapping[3] = {-1, -1, -1};
  int own[3];
  int mappingColumns, columns, in;
  FrameHarness h;
};
}  // namespace

TEST(HarmonicModel, WholeCopyOfTheWantedColumns) {
  ModelRun run(false, {1, 1, 0});
  EXPECT_EQ(run.mapping[0], 0);
  EXPECT_EQ(run.mapping[1], 1);
  EXPECT_EQ(run.mapping[2], -1);
  EXPECT_TRUE(run.f.sameLayout());
  const FrameHarness::Frame& out = run({1, 2, 0, 100, 200, 0}, 3);
  // The third row is all zeros and still counts: rows are copied, not filtered.
  ASSERT_EQ(out.rows(), 3);
  ASSERT_EQ(out.cols(), 2);
  EXPECT_EQ(out(1, 0), 2.0);
  EXPECT_EQ(out(1, 1), 200.0);
}

TEST(HarmonicModel, RowCountsFollowTheMappingFrameByFrame) {
  ModelRun run(false, {1, 1, 1});
  // The count both grows and shrinks, so a row count kept from an earlier frame would show. The
  // values cannot hide it either: 4 rows hold 400 .. 411 and 12 rows hold 1200 .. 1235.
  const int counts[] = {4, 1, 12, 2};
  for (int rows : counts) {
    std::vector<double> v(static_cast<size_t>(3 * rows));
    for (size_t k = 0; k < v.size(); ++k) v[k] = rows * 100 + static_cast<double>(k);
    const FrameHarness::Frame& out = run(v, rows);
    ASSERT_EQ(out.rows(), rows);
    for (int k = 0; k < out.size(); ++k) EXPECT_EQ(out[k], v[k]);
  }
  const FrameHarness::Frame& empty = run({0, 0, 0}, 1);
  EXPECT_EQ(empty.rows(), 1);
}

TEST(HarmonicModel, HoldKeepsPartialsThatLostTheirFrequency) {
  // Only "amp" wanted: the mapping still computes "freq", the maps differ.
  ModelRun run(true, {1, 0, 0});
  EXPECT_EQ(run.mapping[1], 1);
  EXPECT_FALSE(run.f.sameLayout());
  // This output is not checked; the call supplies the previous frame for the next one.
  run({1, 2, 3, /**/ 100, 200, 300}, 3);
  // Rows 1, 3 and 4 have frequency 0, but the previous frame had only 3 rows, so row 1 alone has
  // an amplitude to hold: 2 in place of 6.
  const FrameHarness::Frame& out = run({5, 6, 7, 8, 9, /**/ 500, 0, 700, 0, 0}, 5);
  ASSERT_EQ(out.rows(), 5);
  ASSERT_EQ(out.cols(), 1);
  EXPECT_EQ(out(0, 0), 5.0);
  EXPECT_EQ(out(1, 0), 2.0);  // held from the previous frame
  EXPECT_EQ(out(2, 0), 7.0);
  EXPECT_EQ(out(3, 0), 8.0);  // beyond the previous frame: copied as it is
  EXPECT_EQ(out(4, 0), 9.0);
}
