// The audio thread's work allocates nothing where a vector completes many frames: at 48000 Hz
// (converted to 22050 Hz, so that some pushes complete two frames) with a hop much shorter than
// the vector, until the ring is full and frames are dropped and counted. (A binary of its own:
// the allocation counter replaces the process heap.)
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "testsupport/AllocationCounter.h"
#include "zhost/testhost.h"
#include "zorvandescriptor/src/zorvandescriptor.h"

namespace {

TEST(AudioThread, ManyFramesAVectorAndAFullRingAllocateNothing) {
  zhost::set_sample_rate(48000);
  zhost::set_block_size(4096);
  ASSERT_TRUE(zhost::load_plugin("zorvandescriptor~"));
  zorvandescriptor_init_tables();
  zhost::Patch patch;
  t_object *o = patch.create("zorvandescriptor~ 1024 64 @descriptors SpectralCentroid MFCC");
  ASSERT_NE(o, nullptr);
  t_zorvandescriptor *x = reinterpret_cast<t_zorvandescriptor *>(o);
  ASSERT_EQ(x->state, ZD_STATE_BUILT);
  // 4096 samples at 22050 / 48000 over a hop of 29: about 65 frames a vector.
  ASSERT_GE(x->ring_size, 4 * 65);

  std::vector<double> in(4096);
  double *ins[1] = {in.data()};
  long phase = 0;
  auto fill = [&] {
    for (size_t i = 0; i < in.size(); ++i, ++phase)
      in[i] = 0.5 * std::sin(2 * std::acos(-1.0) * 440 * static_cast<double>(phase) / 48000);
  };
  fill();
  zorvandescriptor_perform64(x, nullptr, ins, 1, nullptr, 0, 4096, 0, nullptr);
  zorvandescriptor_output(x);
  long allocations;
  {
    zorvan::testing::AllocationCount count;
    // Nothing sends meanwhile: the ring fills, and the frames beyond it are dropped.
    for (int k = 0; k < 8; ++k) {
      fill();
      zorvandescriptor_perform64(x, nullptr, ins, 1, nullptr, 0, 4096, 0, nullptr);
    }
    allocations = count.count();
  }
  EXPECT_EQ(allocations, 0);
  EXPECT_GT(__atomic_load_n(&x->lost_frames, __ATOMIC_ACQUIRE), 0);
  zhost::set_sample_rate(44100);
  zhost::set_block_size(64);
}

// The ring of every descriptor with a hop of one sample (4411 frames of 48 slots) is a few
// blocks, not an allocation a frame or a slot, and the block of its values keeps to 64 MB.
TEST(Ring, ManyFramesOfManySlotsAreAFewBlocks) {
  zhost::set_sample_rate(44100);
  ASSERT_TRUE(zhost::load_plugin("zorvandescriptor~"));
  zorvandescriptor_init_tables();
  zhost::Patch patch;
  std::string box = "zorvandescriptor~ 64 1 @ResampleTo 44100 @descriptors";
  const char *const names[] = {"SpectralCentroid", "SpectralSpread", "Loudness",
                               "PerceptualModel",  "MFCC",           "TotalEnergy",
                               "SpectralFlatness", "SpectralCrest"};
  for (const char *n : names) box += std::string(" ") + n;
  t_object *o = patch.create("zorvandescriptor~ @descriptors TotalEnergy");
  ASSERT_NE(o, nullptr);
  long allocations = 0;
  unsigned long largest = 0;
  t_zorvandescriptor *x = nullptr;
  {
    zorvan::testing::AllocationCount count;
    x = reinterpret_cast<t_zorvandescriptor *>(patch.create(box));
    allocations = count.count();
    largest = count.largest();
  }
  ASSERT_NE(x, nullptr);
  ASSERT_EQ(x->state, ZD_STATE_BUILT);
  // 0.1 s of frames at a hop of one sample.
  ASSERT_GE(x->ring_size, 4411);
  EXPECT_LT(allocations, x->ring_size);
  EXPECT_LE(largest, 64ul << 20);
}

}  // namespace
