// Chord sets: slot store, entry and frame interpolation, alignment.
#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>

#include "wy2_test_util.h"

using namespace Wy2;
using wy2test::chord;

namespace {
// Checks the slot store of chord sets, the interpolation of single entries and whole frames, and
// the alignment to a left frame. Frames are built from literal entries given as ident, frequency,
// amplitude, phase and state, with the time set separately. The expected phases follow from
// frequency times elapsed time, wrapped to half a turn either way.
constexpr float kPiF = 3.14159265f;

// Passing explicit indexes keeps each entry in its listed slot. With -1, an entry after one of
// state 0 would take over that slot instead of a new one.
ChordSet makeChord(std::initializer_list<ChordSet::PartialParam> es, double time) {
  ChordSet s;
  s.time = time;
  int i = 0;
  for (const auto& e : es) s.addToSet(e, i++);
  return s;
}

// State 0 alone is not enough here: an entry with state 0 but a leftover ident or frequency counts
// as not empty.
bool slotEmpty(const ChordSet::PartialParam& e) {
  return e.ident == 0 && e.freq == 0 && e.amp == 0 && e.phase == 0 && e.state == 0;
}
}  // namespace

TEST(ChordSetStore, AddToSetClearClone) {
  ChordSet s;
  EXPECT_EQ(s.addToSet(chord(1, 1, 1, 0, 2), -1), 0);
  EXPECT_EQ(s.size(), 1);
  ChordSet four = makeChord(
      {chord(1, 1, 1, 0, 2), chord(2, 1, 1, 0, 2), chord(9, 1, 1, 0, 0), chord(4, 1, 1, 0, 2)},
      0.0);
  EXPECT_EQ(four.addToSet(chord(5, 5, 5, 0, 2), -1), 2);  // state 0, not ident 0, frees a slot
  EXPECT_EQ(four.size(), 4);
  EXPECT_EQ(four[2].ident, 5);

  ChordSet two = makeChord({chord(1, 1, 1, 0, 2), chord(2, 1, 1, 0, 2)}, 0.0);
  // An index past the end grows the set to index + 1, here from 2 to 6, and the skipped slots 2 to
  // 4 must be zeroed.
  EXPECT_EQ(two.addToSet(chord(6, 6, 6, 0, 2), 5), 5);
  EXPECT_EQ(two.size(), 6);
  for (int i = 2; i < 5; ++i) EXPECT_TRUE(slotEmpty(two[i]));
  EXPECT_EQ(two.addToSet(chord(7, 7, 7, 0, 1), 1), 1);
  EXPECT_EQ(two.size(), 6);

  two.time = 2.5;
  std::unique_ptr<Wy2Frame> c(two.clone());
  auto* cc = dynamic_cast<ChordSet*>(c.get());
  ASSERT_NE(cc, nullptr);
  EXPECT_EQ(cc->size(), 6);
  EXPECT_EQ(cc->time, 2.5);
  (*cc)[0].freq = 99;
  // Changing the clone must leave the source alone, which proves that the entries were copied and
  // not shared.
  EXPECT_EQ(two[0].freq, 1.f);
  two.clear();
  EXPECT_TRUE(two.empty());
  EXPECT_EQ(two.time, 2.5);
  ChordSet one;
  // A default entry still takes up a slot, so empty() goes by the number of slots and not by their
  // states.
  one.addToSet(ChordSet::PartialParam(), 0);
  EXPECT_EQ(one.size(), 1);
  EXPECT_FALSE(one.empty());
}

TEST(ChordSetInterpolation, EntryPhaseAdvance) {
  struct Case {
    float freq, phase;
    double t;
    float expect;
  };
  // The first case is 100 * 0.0025 = 0.25 turn, or 1.5708. The second adds half a turn to 3,
  // giving 6.1416, which wraps to -0.1416. Exactly half a turn changes sign: forward gives -pi,
  // backward +pi.
  const Case cases[] = {
      {100.f, 0.f, 0.0025, 1.5707964f}, {50.f, 3.f, 0.01, -0.14159265f},
      {50.f, 3.f, -0.01, -0.14159265f}, {1.f, 0.f, 0.5, -kPiF},
      {1.f, 0.f, -0.5, kPiF},
  };
  for (const Case& c : cases) {
    ChordSet::PartialParam out;
    // The right entry is all zeros, yet the amplitude stays 0.5, so the left entry is held and not
    // blended. The ident comes from the argument 8, not from the entry's 3.
    EXPECT_EQ(ChordSet::interpolate(chord(3, c.freq, 0.5f, c.phase, 2), chord(0, 0, 0, 0, 0), c.t,
                                    1.0, 0.f, 8, out),
              1);
    EXPECT_NEAR(out.phase, c.expect, 1e-6) << c.freq << " " << c.t;
    EXPECT_EQ(out.state, 2);
    EXPECT_EQ(out.ident, 8);
    EXPECT_EQ(out.amp, 0.5f);
  }
  testing::internal::CaptureStderr();
  ChordSet::PartialParam out;
  // Continuing an entry that has ended returns 0 and prints a warning, but out is still filled in
  // as a continuing partial.
  EXPECT_EQ(ChordSet::interpolate(chord(3, 10, 1, 0, 3), chord(3, 10, 1, 0, 3), 0.1, 1, 0, 3, out),
            0);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "ChordSet::interpolate sets a cont after end \n");
  EXPECT_EQ(out.state, 2);
}

TEST(ChordSetInterpolation, FrameCases) {
  const ChordSet left =
      makeChord({chord(7, 100, 0.5f, 0, 2), chord(8, 1, 1, 0, 2), chord(5, 5, 5, 0, 1)}, 0.0);
  const ChordSet right =
      makeChord({chord(7, 300, 0.9f, 0, 2), chord(9, 1, 1, 0, 2), chord(5, 5, 5, 0, 3),
                 chord(6, 6, 6, 0, 0), chord(4, 4, 4, 0, 2)},
                0.01);
  // A quarter of the way along, a linear blend would give frequency 150 and amplitude 0.6; the
  // left values 100 and 0.5 are expected instead. Slot 1 holds ident 8 on the left and 9 on the
  // right, so it comes out empty.
  ChordSet mid;
  mid.time = 0.0025;
  EXPECT_EQ(mid.interpolate(left, right), 1);
  ASSERT_EQ(mid.size(), 3);
  EXPECT_EQ(mid[0].ident, 7);
  EXPECT_EQ(mid[0].freq, 100.f);
  EXPECT_EQ(mid[0].amp, 0.5f);
  EXPECT_NEAR(mid[0].phase, 1.5707964f, 1e-6);
  EXPECT_TRUE(slotEmpty(mid[1]));
  EXPECT_EQ(mid[2].state, 2);  // a beginning partial interpolates to a continuing one

  // At exactly the left time the frame is taken over as it stands, so the beginning state 1
  // survives and no warning appears.
  ChordSet atLeft;
  atLeft.time = 0.0;
  testing::internal::CaptureStderr();
  atLeft.interpolate(left, right);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(atLeft.size(), 3);
  EXPECT_EQ(atLeft[2].state, 1);

  // Past the right frame the slots follow the right set, and ident 4 appears although the left has
  // no slot for it.
  ChordSet after;
  after.time = 0.02;
  after.interpolate(left, right);
  ASSERT_EQ(after.size(), 5);
  EXPECT_EQ(after[0].ident, 7);
  EXPECT_EQ(after[0].freq, 300.f);
  EXPECT_TRUE(slotEmpty(after[2]));  // ending
  EXPECT_TRUE(slotEmpty(after[3]));  // empty
  EXPECT_EQ(after[4].ident, 4);

  // The time 0.5 lies before the left frame at 1.0. The ending partial is carried back with a
  // warning, while the beginning one does not exist yet and leaves an empty slot.
  const ChordSet endingLeft = makeChord({chord(1, 10, 1, 0, 3), chord(2, 10, 1, 0, 1)}, 1.0);
  ChordSet before;
  before.time = 0.5;
  testing::internal::CaptureStderr();
  before.interpolate(endingLeft, right);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "ChordSet::interpolate sets a cont after end \n");
  ASSERT_EQ(before.size(), 2);
  EXPECT_EQ(before[0].state, 2);
  EXPECT_TRUE(slotEmpty(before[1]));

  PartialSet p;
  ChordSet untouched = makeChord({chord(1, 1, 1, 0, 2)}, 4.0);
  // The base class reference selects the overload that takes any frame. A mismatched type gives 0
  // and leaves entries and time alone.
  const Wy2Frame& pf = p;
  EXPECT_EQ(untouched.interpolate(pf, left), 0);
  EXPECT_EQ(untouched.size(), 1);
  EXPECT_EQ(untouched.time, 4.0);
}

TEST(ChordSetAlignment, SyncToLeft) {
  // Grows to the left frame's count, swaps a matching partial into place and
  // carries the left partial on.
  const ChordSet left =
      makeChord({chord(3, 100, 0.7f, 0, 2), chord(0, 0, 0, 0, 0), chord(0, 0, 0, 0, 0),
                 chord(0, 0, 0, 0, 0), chord(0, 0, 0, 0, 0)},
                0.0);
  // Ident 3 moves from slot 2 to slot 0 in exchange for ident 1. Its own 333 and 0.1 give way to
  // the left values, with the phase advanced by 100 * 0.0025 turns.
  ChordSet cur =
      makeChord({chord(1, 1, 1, 0, 1), chord(2, 2, 2, 0, 2), chord(3, 333, 0.1f, 0, 2)}, 0.0025);
  EXPECT_EQ(cur.syncToLeft(left), 1);
  ASSERT_EQ(cur.size(), 5);
  EXPECT_EQ(cur[0].ident, 3);
  EXPECT_EQ(cur[0].freq, 100.f);
  EXPECT_EQ(cur[0].amp, 0.7f);
  EXPECT_NEAR(cur[0].phase, 1.5707964f, 1e-6);
  EXPECT_EQ(cur[2].ident, 1);

  // A beginning entry with the left ident stays as it is.
  const ChordSet l2 = makeChord({chord(4, 100, 1, 0, 2)}, 0.0);
  ChordSet c2 = makeChord({chord(4, 150, 2, 0.5f, 1)}, 0.01);
  c2.syncToLeft(l2);
  EXPECT_EQ(c2[0].freq, 150.f);
  EXPECT_EQ(c2[0].phase, 0.5f);

  // Move past a continuing and an ending left slot.
  const ChordSet l3 = makeChord({chord(4, 1, 1, 0, 2), chord(5, 1, 1, 0, 3)}, 0.0);
  ChordSet c3 = makeChord({chord(6, 60, 1, 0, 2)}, 0.01);
  EXPECT_EQ(c3.syncToLeft(l3), 1);
  ASSERT_EQ(c3.size(), 3);
  EXPECT_EQ(c3[2].ident, 6);
  EXPECT_EQ(c3[2].freq, 60.f);
  EXPECT_TRUE(slotEmpty(c3[0]));

  PartialSet p;
  try {
    c3.syncToLeft(p);
    // Without this line the test would pass when nothing is thrown. Unlike interpolate, alignment
    // answers a wrong frame type with an exception.
    FAIL();
  } catch (const std::logic_error& e) {
    EXPECT_NE(std::string(e.what()).find("Wy2:ChordSet"), std::string::npos);
  }
}
