// Middle-ear weights against the curve's values, and their application.
#include <cmath>
#include <vector>

#include <gtest/gtest.h>

#include "descriptors/engine/tests/FrameHarness.h"
#include "descriptors/engine/utils/FD_MiddleEarFiltering.h"

using namespace zorvandescriptor;
using zorvandescriptor::testing::FrameHarness;

TEST(MiddleEarFiltering, WeightsFollowTheCurve) {
  struct Case {
    int bins;
    double maxFrequency;
    int bin;
    double weight;  // for a normalisation of 1
  };
  // Bin k lies at k * maxFrequency / bins, so {10, 10000, 1} is 1000 Hz. The curve is in dB and
  // becomes an amplitude factor as 10^(dB / 20): the 0.50119 at 3650 Hz is -6 dB.
  const Case cases[] = {
      {512, 11025, 1, 0.01411426291769229},
      {512, 11025, 46, std::pow(10.0, -2.5078938802083335 / 20)},
      {10, 10000, 1, 0.7498942093324559},         // 1000 Hz
      {100, 36500, 10, 0.5011872336272722},       // 3650 Hz
      {2, 70000, 1, 1e-6},                        // 35000 Hz, above the table
      {2, 22050, 1, std::pow(10.0, -13.0 / 20)},  // 11025 Hz
  };
  for (const Case& c : cases) {
    // The normalisation is a plain factor on every weight, so the tolerance shrinks with it.
    for (double norm : {1.0, 0.25}) {
      utils::FD_MiddleEarFiltering m;
      m.init(c.bins, c.maxFrequency, norm);
      ASSERT_EQ(m.weights().size(), c.bins);
      // Bin 0 gets weight 0 whatever the normalisation.
      EXPECT_EQ(m.weights()[0], 0.0);
      EXPECT_NEAR(m.weights()[c.bin], c.weight * norm, 1e-15 * norm) << c.bins << " " << c.bin;
    }
  }
  // f_1 = 21.533203125 Hz interpolates to -37.0068359375 dB.
  utils::FD_MiddleEarFiltering m;
  m.init(512, 11025, 1);
  EXPECT_NEAR(20 * std::log10(m.weights()[1]), -37.0068359375, 1e-12);

  utils::FD_MiddleEarFiltering silent;
  // A normalisation of 0 is accepted and silences all bins.
  silent.init(16, 11025, 0.0);
  for (int k = 0; k < 16; ++k) EXPECT_EQ(silent.weights()[k], 0.0);
}

TEST(MiddleEarFiltering, WeightsTheBinMagnitudes) {
  const int L = 4;
  FrameHarness h(1000, 1);
  const int in = h.addInput(2 * L);
  h.setOutput(L);
  h.init();
  utils::FD_MiddleEarFiltering m;
  m.init(L, 11025, 0.5);
  // The input holds (re, im) pairs, twice as many values as there are weights. The magnitudes are
  // 7, 5, 10 and 1, so signs and phases do not reach the output.
  h.feed(in, {7, 0, 3, 4, -6, 8, 0, -1});
  h.poisonOutput();
  m(h.reader(in), h.writer());
  ASSERT_TRUE(h.outputWhollyWritten());
  EXPECT_EQ(h.output()[0], 0.0);  // bin 0 is always dropped
  EXPECT_DOUBLE_EQ(h.output()[1], 5 * m.weights()[1]);
  EXPECT_DOUBLE_EQ(h.output()[2], 10 * m.weights()[2]);
  EXPECT_DOUBLE_EQ(h.output()[3], 1 * m.weights()[3]);
}
