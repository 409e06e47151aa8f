// Loudness and relative specific loudness.
#include <vector>

#include <gtest/gtest.h>

#include "descriptors/engine/tests/FrameHarness.h"
#include "descriptors/engine/utils/FD_Loudness.h"

using namespace zorvandescriptor;
using zorvandescriptor::testing::FrameHarness;

namespace {
// The model has the specific loudness in column 2 of three, the other two
// columns filled with values that must not be read.
std::vector<double> modelFrame(const std::vector<double>& s) {
  // Frames are fed column after column, so the first 2 * size entries fill columns 0 and 1 and s
  // lands in column 2. Reading a wrong column would bring -9 into the result.
  std::vector<double> m(2 * s.size(), -9.0);
  m.insert(m.end(), s.begin(), s.end());
  return m;
}

double loudness(const std::vector<double>& s) {
  FrameHarness h;
  const int model = h.addInput(static_cast<int>(s.size()), 3);
  h.setOutput(1);
  h.init();
  // The row count is passed along with the values, so an empty s becomes a frame of zero rows.
  h.feed(model, modelFrame(s), static_cast<int>(s.size()));
  h.poisonOutput();
  utils::FD_Loudness f;
  // The column is set by hand and must agree with the layout built by modelFrame.
  f.specificLoudnessColumn = 2;
  f(h.reader(model), h.writer());
  EXPECT_TRUE(h.outputWhollyWritten());
  return h.output()(0, 0);
}

std::vector<double> relative(const std::vector<double>& s) {
  // The functor does not sum the bands itself but takes the loudness as its first input, so the
  // helper has to supply a total that matches s.
  double L = 0;
  for (double v : s) L += v;
  FrameHarness h;
  const int loud = h.addInput(1);
  const int model = h.addInput(static_cast<int>(s.size()), 3);
  h.setOutput(static_cast<int>(s.size()));
  h.init();
  h.feed(loud, {L});
  h.feed(model, modelFrame(s), static_cast<int>(s.size()));
  h.poisonOutput();
  utils::FD_RelativeSpecificLoudness f;
  f.specificLoudnessColumn = 2;
  f(h.reader(loud), h.reader(model), h.writer());
  EXPECT_TRUE(h.outputWhollyWritten());
  const auto& o = h.output();
  // The values are copied out because the harness and its output frame end with this function.
  return std::vector<double>(o.data(), o.data() + o.size());
}
}  // namespace

TEST(Loudness, SumOfTheSpecificLoudnessColumn) {
  EXPECT_DOUBLE_EQ(loudness({0.5, 1.25, 2.0, 0.25}), 4.0);
  EXPECT_EQ(loudness({0, 0, 0}), 0.0);
  EXPECT_DOUBLE_EQ(loudness({0.7}), 0.7);
  EXPECT_EQ(loudness({}), 0.0);
}

TEST(RelativeSpecificLoudness, SharesOfTheLoudness) {
  // The total is 4, so the first share is 0.5 / 4 = 0.125.
  const std::vector<double> r = relative({0.5, 1.25, 2.0, 0.25});
  const std::vector<double> expected = {0.125, 0.3125, 0.5, 0.0625};
  ASSERT_EQ(r.size(), expected.size());
  double sum = 0;
  for (size_t k = 0; k < r.size(); ++k) {
    EXPECT_DOUBLE_EQ(r[k], expected[k]);
    sum += r[k];
  }
  EXPECT_NEAR(sum, 1.0, 1e-15);
  // Silent: divided by 1, not by 0.
  for (double v : relative({0, 0, 0})) EXPECT_EQ(v, 0.0);
  // A single band holds the whole loudness whatever its level: 0.3 / 0.3 = 1.
  EXPECT_DOUBLE_EQ(relative({0.3})[0], 1.0);
}
