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
#include "zorvandescriptor/tests/zd_fixture.h"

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

namespace {

// Bytes of a ring of `frames` frames of one HarmonicMultiSpectrum slot of `values` values, as a
// closed form: a time (8), a count (4) and the values (16 each) a frame, a capacity and an offset
// (4 each) for the slot.
long long one_slot_ring(long long frames, long long values) {
  return frames * (8 + 4 + 16 * values) + 8;
}

class RingBudget : public ZdTest {
  void TearDown() override {
    ZdTest::TearDown();
    zhost::set_block_size(64);
  }
};

// A hop of 32 samples at 22050 Hz would have the ring hold 73 frames; frames of 100000 values
// (1.6 MB each) hold it to the 41 that 2^26 bytes take, made as one block, and no request of
// the build is larger. The audio thread then fills it, drops what no longer fits and allocates
// nothing.
TEST_F(RingBudget, ARingOfLargeFramesIsHeldToItsBytes) {
  t_zorvandescriptor *x = nullptr;
  unsigned long largest = 0;
  {
    zorvan::testing::AllocationCount count;
    x = reinterpret_cast<t_zorvandescriptor *>(
        patch.create("zorvandescriptor~ 1024 64 @descriptors HarmonicMultiSpectrum "
                     "@NumHarmonics 100000"));
    largest = count.largest();
  }
  ASSERT_NE(x, nullptr);
  ASSERT_EQ(x->state, ZD_STATE_BUILT);
  EXPECT_EQ(x->ring_size, 41);
  EXPECT_LE(one_slot_ring(41, 100000), 1LL << 26);
  EXPECT_GT(one_slot_ring(42, 100000), 1LL << 26);
  EXPECT_EQ(x->ring->bytes(), one_slot_ring(41, 100000));
  EXPECT_EQ(static_cast<long long>(largest), one_slot_ring(41, 100000));

  std::vector<double> in(64);
  double *ins[1] = {in.data()};
  long phase = 0;
  long allocations = 0;
  {
    zorvan::testing::AllocationCount count;
    for (int k = 0; k < 200; ++k) {
      for (double &v : in) v = 0.5 * std::sin(0.0627 * static_cast<double>(phase++));
      zorvandescriptor_perform64(x, nullptr, ins, 1, nullptr, 0, 64, 0, nullptr);
    }
    allocations = count.count();
  }
  EXPECT_EQ(allocations, 0);
  EXPECT_GT(__atomic_load_n(&x->lost_frames, __ATOMIC_ACQUIRE), 0);
  EXPECT_EQ(x->ring->bytes(), one_slot_ring(41, 100000));
}

// A rebuild ("reconfigure", and the two builds of "analyzebuffer" at a buffer~ of another rate)
// frees the ring in force before it makes the new one: the heap in use never grows by anything
// near a second ring's 65.6 MB.
TEST_F(RingBudget, ARebuildNeverHoldsTwoRings) {
  t_zorvandescriptor *x = reinterpret_cast<t_zorvandescriptor *>(patch.create(
      "zorvandescriptor~ 1024 64 @descriptors HarmonicMultiSpectrum @NumHarmonics 100000"));
  ASSERT_NE(x, nullptr);
  ASSERT_EQ(x->state, ZD_STATE_BUILT);
  const long long ring = x->ring->bytes();
  std::vector<float> s(4800);
  for (size_t i = 0; i < s.size(); ++i) s[i] = static_cast<float>(0.5 * std::sin(0.05 * i));
  t_buffer *b = patch.make_buffer("b48", 0, 1, 48000);
  zhost::buffer_set(b, static_cast<long>(s.size()), 1, 48000, s.data());
  zhost::Capture &times = patch.capture(reinterpret_cast<t_object *>(x), 1);
  patch.capture(reinterpret_cast<t_object *>(x), 0).set_keep(false);
  unsigned long peaks[2];
  {
    zorvan::testing::AllocationCount count;
    patch.send(reinterpret_cast<t_object *>(x), 0, "reconfigure");
    peaks[0] = count.peak();
    count.reset();
    patch.send(reinterpret_cast<t_object *>(x), 0, "analyzebuffer b48");
    peaks[1] = count.peak();
  }
  EXPECT_TRUE(errors().empty());
  EXPECT_EQ(x->state, ZD_STATE_BUILT);
  EXPECT_GT(times.size(), 50u);
  for (const unsigned long p : peaks) EXPECT_LT(static_cast<long long>(p), ring / 4) << p;
}

// At DSP set-up a larger vector grows the ring: where the grown ring and the one in force do not
// fit in 2^26 bytes together (here 22.4 MB and 66.9 MB), the one in force goes first and the
// frames waiting in it are counted lost; the ring is never above its bytes.
TEST_F(RingBudget, AGrowthBeyondTheBudgetFreesFirstAndCountsTheWaitingFrames) {
  t_zorvandescriptor *x = reinterpret_cast<t_zorvandescriptor *>(patch.create(
      "zorvandescriptor~ 1024 64 @descriptors HarmonicMultiSpectrum @NumHarmonics 20000"));
  ASSERT_NE(x, nullptr);
  ASSERT_EQ(x->ring_size, 70);  // 0.1 s of hops of 32 samples at 22050 Hz, and one
  for (int k = 0; k < 3; ++k) zorvandescriptor_endcb(k / 1000.0, x);
  unsigned long peak = 0;
  {
    zorvan::testing::AllocationCount count;
    ASSERT_TRUE(patch.dsp_start(44100, 8192));
    peak = count.peak();
  }
  patch.dsp_stop();
  EXPECT_EQ(x->ring_size, 209);  // the most that 2^26 bytes hold
  EXPECT_LE(one_slot_ring(209, 20000), 1LL << 26);
  EXPECT_GT(one_slot_ring(210, 20000), 1LL << 26);
  EXPECT_EQ(x->ring->bytes(), one_slot_ring(209, 20000));
  EXPECT_LT(static_cast<long long>(peak), (1LL << 26) + (4LL << 20));
  EXPECT_EQ(__atomic_load_n(&x->lost_frames, __ATOMIC_ACQUIRE), 3);
  EXPECT_EQ(__atomic_load_n(&x->read_index, __ATOMIC_ACQUIRE),
            __atomic_load_n(&x->write_index, __ATOMIC_ACQUIRE));
}

}  // namespace

namespace {

// A new "descriptors" list whose ring cannot be made (memory refused above 32 MB, the ring
// taking 65.6 MB): the build fails with the reason, the list in force stays, and its analysis
// goes on with a ring of its own again, frames coming out of the signal path.
TEST_F(RingBudget, AListWhoseRingCannotBeMadeLeavesTheListInForceWorking) {
  t_object *o = patch.create("zorvandescriptor~ 1024 64 @descriptors TotalEnergy");
  t_zorvandescriptor *x = reinterpret_cast<t_zorvandescriptor *>(o);
  ASSERT_NE(x, nullptr);
  patch.set_attr(o, "NumHarmonics", "100000");
  zhost::console::clear();
  zorvan::testing::refuseAbove(32ul << 20);
  patch.set_attr(o, "descriptors", "HarmonicMultiSpectrum");
  zorvan::testing::refuseAbove(0);
  EXPECT_EQ(errors(),
            (std::vector<std::string>{"ZorvanDescriptor library: error building computation graph: "
                                      "std::bad_alloc",
                                      "couldn't set 1 descriptors"}));
  EXPECT_EQ(zhost::atoms_text(patch.get_attr(o, "descriptors")), "TotalEnergy");
  ASSERT_EQ(x->state, ZD_STATE_BUILT);
  EXPECT_GE(x->ring_size, ZD_RING_FRAMES);
  zhost::Capture &vals = patch.capture(o, 0);
  patch.feed(o, 0, std::vector<double>(8192, 0.25));
  ASSERT_TRUE(patch.dsp_start(44100, 64));
  patch.step(128);
  patch.dsp_stop();
  patch.advance(1);
  ASSERT_GT(vals.size(), 50u);
  EXPECT_EQ(vals.at(0).selector, "TotalEnergy");
}

}  // namespace
