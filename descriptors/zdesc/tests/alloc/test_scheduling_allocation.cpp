// Scheduling the descriptors of a build allocates nothing once the space is
// running: every descriptor class, with every variation computed, over
// frames fed straight into the space.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "descriptors/zdesc/tests/AssemblyHelpers.h"
#include "testsupport/AllocationCounter.h"

namespace {

using namespace zdesc_test;

TEST(SchedulingAllocation, EveryClassRunsWithoutAllocating) {
  for (int resampleTo : {0, 22050}) {
    zdesc::zdesc f(44100, 1024 / 44100.0, 256 / 44100.0);
    f.set_ResampleTo(resampleTo);
    requestEverything(f);
    ASSERT_EQ(buildError(f), "");
    zdesc::internal::UnlockedMS& space = *ImplAccess::of(f).space;
    const std::vector<double> x = zdesc_test::tone(44100, 44100);
    // Warm-up: the first frames fill the rings.
    space.push(x.data(), 4096);
    int frames = 0;
    long allocations;
    {
      zorvan::testing::AllocationCount count;
      for (int k = 4096; k + 256 <= 44100; k += 256) frames += space.push(x.data() + k, 256);
      allocations = count.count();
    }
    EXPECT_GT(frames, 100);
    EXPECT_EQ(allocations, 0) << "ResampleTo " << resampleTo;
  }
}

}  // namespace
