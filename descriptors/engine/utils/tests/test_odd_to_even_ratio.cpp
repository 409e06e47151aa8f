// Odd-to-even ratio over hand-made multi-spectrum frames.
#include <vector>

#include <gtest/gtest.h>

#include "descriptors/engine/tests/FrameHarness.h"
#include "descriptors/engine/utils/FD_OddToEvenRatio.h"

using namespace zorvandescriptor;
using zorvandescriptor::testing::FrameHarness;

namespace {
// Ratio of `values` as the only computed row kind (column 0) of the input.
double ratio(const std::vector<double>& values, int maxValues) {
  int input[5] = {-1, -1, -1, -1, -1}, own[3] = {0, -1, -1};
  utils::FD_OddToEvenRatio::request_variations(input, own);
  utils::MultiVariationDescriptorBase::complete_map(input, 5);
  utils::FD_OddToEvenRatio f;
  f.init(maxValues, input, own);
  FrameHarness h;
  const int in = h.addInput(values.empty() ? 1 : static_cast<int>(values.size()));
  h.setOutput(1);
  h.init();
  h.feed(in, values, static_cast<int>(values.size()));
  h.poisonOutput();
  f(h.reader(in), h.writer());
  EXPECT_TRUE(h.outputWhollyWritten());
  return h.output()(0, 0);
}
}  // namespace

TEST(OddToEvenRatio, OddPositionsOverEvenPositions) {
  struct Case {
    std::vector<double> values;
    int maxValues;
    double expected;
  };
  const Case cases[] = {
      {{}, 10, 0.0},
      {{3.5}, 10, 3.5},  // one value: itself, not x / 0
      {{3, 4}, 10, 0.75},
      {{3, 0}, 10, 3.0},  // zero even sum: the odd sum
      {{1, 2, 3, 4, 5}, 10, 1.5},
      {{1, 2, 3, 4, 5}, 5, 1.5},
      {{1, 2, 3, 4, 5}, 2, 1.5},  // sums run over every row
      {{4, 2, 3, 4, 5}, 1, 4.0},  // maxValues 1: the first value
      {{1, 2, 3, 4, 5}, 0, 0.0},
  };
  for (const Case& c : cases)
    EXPECT_DOUBLE_EQ(ratio(c.values, c.maxValues), c.expected)
        << c.values.size() << " " << c.maxValues;
}

TEST(OddToEvenRatio, EachScalingReadsItsOwnRowKind) {
  // Only "power-ampl": only the input's "pow-amp" is asked for.
  int input[5] = {-1, -1, -1, -1, -1}, own[3] = {-1, 0, -1};
  utils::FD_OddToEvenRatio::request_variations(input, own);
  EXPECT_EQ(input[0], -1);
  EXPECT_EQ(input[2], 0);
  EXPECT_EQ(input[3], -1);

  // All three over an input with lin-amp, pow-amp and log-amp in columns 0-2.
  int in3[5] = {-1, -1, -1, -1, -1}, own3[3] = {0, 0, 0};
  utils::FD_OddToEvenRatio::request_variations(in3, own3);
  utils::MultiVariationDescriptorBase::complete_map(in3, 5);
  utils::MultiVariationDescriptorBase::complete_map(own3, 3);
  utils::FD_OddToEvenRatio f;
  f.init(4, in3, own3);
  FrameHarness h;
  const int in = h.addInput(4, 3);
  h.setOutput(1, 3);
  h.init();
  h.feed(in, {1, 2, 3, 4, /**/ 1, 4, 9, 16, /**/ 10, 20, 10, 40});
  h.poisonOutput();
  f(h.reader(in), h.writer());
  EXPECT_DOUBLE_EQ(h.output()(0, 0), 4.0 / 6);
  EXPECT_DOUBLE_EQ(h.output()(0, 1), 10.0 / 20);
  EXPECT_DOUBLE_EQ(h.output()(0, 2), 20.0 / 60);
}
