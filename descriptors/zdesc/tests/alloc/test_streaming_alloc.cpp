// Streaming allocates nothing once built: the double path hands the space the
// caller's samples, the float path reuses the facade's conversion buffer, and
// a report hands out pointers into the frame storage.
#include <vector>

#include <gtest/gtest.h>

#include "descriptors/zdesc/tests/FacadeRun.h"
#include "testsupport/AllocationCounter.h"

namespace {

int reports = 0;
void onValues(int, int, int, const double*, void*) {}
void onFrame(double, void*) { ++reports; }

class StreamingAllocations : public testing::TestWithParam<int> {};

TEST_P(StreamingAllocations, ComputeAllocatesNothingPerCall) {
  zdesc::zdesc f(44100, 1024.0 / 44100, 512.0 / 44100);
  f.set_ResampleTo(GetParam());
  for (int i = 0; i < zdesc::zdesc::get_num_descriptors(); ++i)
    for (int v = 0; v < zdesc::zdesc::get_num_variations(i); ++v) f.set_descriptor(i, v);
  ASSERT_TRUE(f.build_descriptors());
  const std::vector<double> x =
      zdesc_test::tones({{0.3, 220}, {0.15, 440}, {0.1, 990}}, 44100, 60000);
  const std::vector<float> y(x.begin(), x.end());
  // Warm-up: the first frames of every descriptor.
  f.compute(20000, x.data(), onValues, onFrame, onFrame, nullptr);

  reports = 0;
  zorvan::testing::AllocationCount count;
  for (int i = 20000; i < 40000; i += 64)
    f.compute(64, x.data() + i, onValues, onFrame, onFrame, nullptr);
  EXPECT_EQ(count.count(), 0) << "double blocks";
  count.reset();
  f.compute(7, y.data() + 40000, onValues, onFrame, onFrame, nullptr);  // shorter than the buffer
  for (int i = 40007; i < 50007; i += 64)
    f.compute(64, y.data() + i, onValues, onFrame, onFrame, nullptr);
  f.compute(9993, y.data() + 50007, onValues, onFrame, onFrame, nullptr);  // longer than a push
  EXPECT_EQ(count.count(), 0) << "float blocks";
  EXPECT_GT(reports, 2 * 50);
}

INSTANTIATE_TEST_SUITE_P(Rates, StreamingAllocations, testing::Values(0, 22050));

}  // namespace
