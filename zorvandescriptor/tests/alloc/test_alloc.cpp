// The audio thread's work allocates nothing: the perform routines with frames coming out, and
// the frame callbacks. (A binary of its own: the allocation counter replaces the process heap.)
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "testsupport/AllocationCounter.h"
#include "zhost/testhost.h"
#include "zorvandescriptor/src/zorvandescriptor.h"

namespace {

TEST(AudioThread, PerformAllocatesNothing) {
  zhost::set_sample_rate(44100);
  ASSERT_TRUE(zhost::load_plugin("zorvandescriptor~"));
  zorvandescriptor_init_tables();
  zhost::Patch patch;
  t_object *o = patch.create(
      "zorvandescriptor~ 1024 256 @descriptors SpectralCentroid MFCC Loudness TotalEnergy");
  ASSERT_NE(o, nullptr);
  t_zorvandescriptor *x = reinterpret_cast<t_zorvandescriptor *>(o);
  ASSERT_EQ(x->state, ZD_STATE_BUILT);

  std::vector<double> in(256);
  std::vector<float> in32(256);
  double *ins[1] = {in.data()};
  t_int w[4] = {0, reinterpret_cast<t_int>(x), reinterpret_cast<t_int>(in32.data()), 256};
  long phase = 0;
  auto fill = [&] {
    for (size_t i = 0; i < in.size(); ++i, ++phase) {
      in[i] = 0.5 * std::sin(2 * std::acos(-1.0) * 440 * static_cast<double>(phase) / 44100);
      in32[i] = static_cast<float>(in[i]);
    }
  };
  // Warm up: the first frames fill the analysis window.
  for (int k = 0; k < 20; ++k) {
    fill();
    zorvandescriptor_perform64(x, nullptr, ins, 1, nullptr, 0, 256, 0, nullptr);
    zorvandescriptor_output(x);
  }
  const int32_t before = __atomic_load_n(&x->write_index, __ATOMIC_ACQUIRE);
  long allocations;
  {
    zorvan::testing::AllocationCount count;
    for (int k = 0; k < 5; ++k) {
      fill();
      zorvandescriptor_perform64(x, nullptr, ins, 1, nullptr, 0, 256, 0, nullptr);
      fill();
      zorvandescriptor_perform(w);
    }
    allocations = count.count();
  }
  EXPECT_EQ(allocations, 0);
  // Frames were made meanwhile (the ring holds them: nothing sent them).
  EXPECT_NE(__atomic_load_n(&x->write_index, __ATOMIC_ACQUIRE), before);
}

}  // namespace
