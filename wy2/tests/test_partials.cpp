// Partial sets: entry store, fundamental, ident counter, interpolation,
// alignment, conversion from chords and reversal.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <memory>
#include <stdexcept>
#include <thread>
#include <vector>

#include "wy2_test_util.h"

using namespace Wy2;
using wy2test::entry;
using wy2test::isZero;

namespace {
// Double precision, so that the wrapped-phase checks below lose nothing to rounding beyond that of
// the float results they test.
constexpr double kPi = 3.141592653589793;

// Passes an explicit index for each entry, so that an entry sits at its position in the list even
// when its ident is 0; a negative index would search for a free slot instead.
PartialSet makeSet(std::initializer_list<PartialSet::PartialParam> es, double time = 0.0) {
  PartialSet s;
  s.time = time;
  int i = 0;
  for (const auto& e : es) s.addToSet(e, i++);
  return s;
}
}  // namespace

TEST(PartialSetStore, AddToSetCases) {
  const auto e = entry(42, 440.f, 0.5f, 1.f, 2);
  // One call of addToSet: `before` is stored position by position, `expectResult` is the index the
  // call must return and `expectSize` the set's size afterwards.
  struct Case {
    const char* what;
    std::vector<PartialSet::PartialParam> before;
    int index;
    int expectResult;
    int expectSize;
  };
  const std::vector<Case> cases = {
      {"negative index on empty set", {}, -1, 0, 1},
      {"index past the end grows with empty slots",
       {entry(1, 1, 1, 0, 2), entry(2, 1, 1, 0, 2)},
       5,
       5,
       6},
      {"negative index reuses first ident-0 slot whatever its state",
       {entry(1, 1, 1, 0, 2), entry(0, 9, 9, 0, 2)},
       -1,
       1,
       2},
      {"negative index appends when no slot is free",
       {entry(1, 1, 1, 0, 2), entry(2, 1, 1, 0, 2), entry(3, 1, 1, 0, 2)},
       -1,
       3,
       4},
      {"index inside replaces", {entry(1, 1, 1, 0, 2), entry(2, 1, 1, 0, 2)}, 0, 0, 2},
  };
  for (const Case& c : cases) {
    PartialSet s;
    for (size_t i = 0; i < c.before.size(); ++i) s.addToSet(c.before[i], int(i));
    EXPECT_EQ(s.addToSet(e, c.index), c.expectResult) << c.what;
    ASSERT_EQ(s.size(), c.expectSize) << c.what;
    const auto& got = s[c.expectResult];
    EXPECT_EQ(got.ident, 42) << c.what;
    EXPECT_EQ(got.freq, 440.f) << c.what;
    // Slots created between the old end and the written index must be zeroed. Index 5 on a set of
    // two checks slots 2, 3 and 4; in the other cases the loop has nothing to run over.
    for (int i = int(c.before.size()); i < c.expectResult; ++i) EXPECT_TRUE(isZero(s[i])) << c.what;
    // Apart from the written slot, the earlier entries must stay where they were, since an entry's
    // index is what pairs it with the neighbouring frame.
    for (int i = 0; i < int(c.before.size()); ++i)
      if (i != c.expectResult) {
        EXPECT_EQ(s[i].ident, c.before[size_t(i)].ident) << c.what;
      }
  }
}

TEST(PartialSetStore, ClearEmptyCloneAndFundamental) {
  // The fundamental is the index of the lowest frequency among entries in state 2 or 3. The 100 Hz
  // entry is passed over for its state 1, so 150 Hz at index 2 wins over 200 Hz.
  PartialSet s = makeSet({entry(1, 100, 1, 0, 1), entry(2, 200, 1, 0, 2), entry(3, 150, 1, 0, 3)});
  s.time = 1.5;
  s.holdDuration = 0.25;
  EXPECT_EQ(s.getFundamental(), 2);
  EXPECT_EQ(makeSet({entry(1, 50, 1, 0, 1), entry(2, 120, 1, 0, 2), entry(3, 300, 1, 0, 2)})
                .getFundamental(),
            1);
  // Equal frequencies: the first index is kept.
  EXPECT_EQ(makeSet({entry(1, 120, 1, 0, 2), entry(2, 120, 1, 0, 2)}).getFundamental(), 0);

  // The clone comes back as a base pointer that the caller must delete, hence the unique_ptr; the
  // cast then proves that the dynamic type survived.
  std::unique_ptr<Wy2Frame> copy(s.clone());
  auto* cs = dynamic_cast<PartialSet*>(copy.get());
  ASSERT_NE(cs, nullptr);
  EXPECT_EQ(cs->size(), 3);
  EXPECT_EQ(cs->time, 1.5);
  EXPECT_EQ(cs->holdDuration, 0.25);
  EXPECT_EQ(cs->capacity(), 3);
  (*cs)[0].freq = 1.f;
  EXPECT_EQ(s[0].freq, 100.f);  // independent copy

  // Clearing drops the entries but keeps the frame's place in time, so time and holdDuration must
  // still hold their values.
  s.clear();
  EXPECT_EQ(s.size(), 0);
  EXPECT_TRUE(s.empty());
  EXPECT_EQ(s.time, 1.5);
  EXPECT_EQ(s.holdDuration, 0.25);
  EXPECT_EQ(s.getFundamental(), -1);

  PartialSet slots;
  // Storing a default entry at index 3 of an empty set makes four slots. empty() goes by the slot
  // count and not by idents, while getFundamental finds no candidate and returns -1.
  slots.addToSet(PartialSet::PartialParam(), 3);
  EXPECT_EQ(slots.size(), 4);
  EXPECT_FALSE(slots.empty());
  EXPECT_EQ(slots.getFundamental(), -1);
}

TEST(StaticIdentCounter, RaisesNeverLowersAndIsThreadSafe) {
  // The counter is shared by the whole process and other tests may have raised it, so expectations
  // are relative. updateIdent(0) serves as a read: it cannot lower the counter and returns its
  // current value.
  const int base = StaticIdent::updateIdent(0) + 7;
  EXPECT_EQ(StaticIdent::updateIdent(base), base);
  EXPECT_EQ(StaticIdent::updateIdent(base - 2), base);
  EXPECT_EQ(StaticIdent::newIdent(), base + 1);
  EXPECT_EQ(StaticIdent::updateIdent(base + 5), base + 5);

  const int start = StaticIdent::updateIdent(0);
  std::vector<std::thread> ts;
  for (int t = 0; t < 4; ++t)
    ts.emplace_back([] {
      for (int i = 0; i < 1000; ++i) StaticIdent::newIdent();
    });
  for (auto& t : ts) t.join();
  // Four threads take 1000 idents each; an increment lost to a race would leave the total below
  // start + 4000.
  EXPECT_EQ(StaticIdent::updateIdent(0), start + 4000);
  // INT_MIN has no positive counterpart in int, so its absolute value is expected to saturate.
  EXPECT_EQ(wy_absIdent(INT_MIN), INT_MAX);
}

TEST(PartialSetInterpolation, KernelMeetsBothEnds) {
  // f_a = 100, f_b = 120 over T = 0.05: the track's derivative meets both
  // frequencies and the phase meets both phases modulo 2 pi.
  const auto a = entry(3, 100.f, 1.f, 0.5f, 2), b = entry(3, 120.f, 3.f, -2.0f, 2);
  PartialSet::PartialParam out;
  // A marker value: the kernel must leave holdTime as the caller set it.
  out.holdTime = 9.0;
  const double T = 0.05;
  ASSERT_EQ(PartialSet::interpolate(a, b, 0.0, T, 0.f, 3, out), 1);
  EXPECT_NEAR(out.freq, 100.f, 1e-3);
  EXPECT_FLOAT_EQ(out.amp, 1.f);
  EXPECT_NEAR(out.phase, 0.5f, 1e-6);
  EXPECT_EQ(out.holdTime, 9.0);
  EXPECT_EQ(out.state, 2);
  ASSERT_EQ(PartialSet::interpolate(a, b, T, T, 1.f, 3, out), 1);
  EXPECT_NEAR(out.freq, 120.f, 0.05);
  EXPECT_FLOAT_EQ(out.amp, 3.f);
  // The track may arrive at the right phase plus whole turns, so the difference is reduced modulo
  // 2 pi before it is compared.
  EXPECT_NEAR(std::remainder(out.phase - (-2.0), 2 * kPi), 0.0, 1e-3);
  EXPECT_EQ(PartialSet::interpolate(a, b, 0.0, 0.0, 0.f, 3, out), 0);  // no interval

  // Linear track: equal frequencies, phase advanced by exactly 2 pi f T.
  const float f = 50.f;
  const auto c = entry(1, f, 1, 0.f, 2);
  // 50 Hz over 0.03 s is 1.5 turns, which wraps to half a turn. The kernel has to recover the
  // missing whole turn from the frequencies, or the frequency in between would drift from 50 Hz.
  const auto d = entry(1, f, 1, float(std::remainder(2 * kPi * f * 0.03, 2 * kPi)), 3);
  for (double t : {0.0, 0.01, 0.02, 0.03}) {
    PartialSet::PartialParam o;
    PartialSet::interpolate(c, d, t, 0.03, float(t / 0.03), 1, o);
    EXPECT_NEAR(o.freq, f, 1e-3) << t;
    EXPECT_NEAR(std::remainder(o.phase - 2 * kPi * f * t, 2 * kPi), 0.0, 1e-4) << t;
    EXPECT_EQ(o.state, 3);
    EXPECT_GE(o.phase, -kPi);
    EXPECT_LE(o.phase, kPi);
  }
}

TEST(PartialSetInterpolation, SetFormsAndVirtualDispatch) {
  PartialSet left = makeSet({entry(1, 100, 1, 0, 2), entry(2, 200, 1, 0, 1), entry(3, 300, 1, 0, 2),
                             entry(4, 400, 1, 0, 2), entry(5, 500, 1, 0, 2)},
                            1.0);
  left.holdDuration = 0.3;
  PartialSet right =
      makeSet({entry(1, 100, 2, 0, 3), entry(2, 200, 1, 0, 2), entry(9, 300, 1, 0, 2)}, 1.1);
  PartialSet r;
  // Halfway between the frames at 1.0 and 1.1, so the amplitudes 1 and 2 of ident 1 give 1.5. The
  // result has three slots, as many as the shorter frame, and takes its state from the right
  // entry.
  r.time = 1.05;
  EXPECT_EQ(r.interpolate(left, right), 1);
  ASSERT_EQ(r.size(), 3);
  EXPECT_EQ(r[0].state, 3);
  EXPECT_EQ(r[0].ident, 1);
  EXPECT_NEAR(r[0].amp, 1.5f, 1e-5);
  EXPECT_TRUE(isZero(r[1]));  // one end is a peak
  EXPECT_TRUE(isZero(r[2]));  // idents differ
  EXPECT_EQ(r.time, 1.05);

  // A time before the left frame is not extrapolated: the receiver becomes a copy of the left
  // frame, its time and holdDuration included.
  PartialSet before;
  before.time = 0.5;
  EXPECT_EQ(before.interpolate(left, right), 1);
  EXPECT_EQ(before.time, 1.0);
  EXPECT_EQ(before.holdDuration, 0.3);
  EXPECT_EQ(before.size(), 5);
  // At the right frame's own time the right entries are taken over, even ident 9, which has no
  // partner on the left.
  PartialSet atRight;
  atRight.time = 1.1;
  atRight.interpolate(left, right);
  EXPECT_EQ(atRight.size(), 3);
  EXPECT_EQ(atRight[2].ident, 9);

  EXPECT_EQ(left.interpolate(left, right), 1);  // own left frame: unchanged
  EXPECT_EQ(left.size(), 5);

  ChordSet chords;
  PartialSet untouched = makeSet({entry(1, 1, 1, 0, 2)}, 7.0);
  // Base references select the overload that checks the frame kinds at run time. A chord set on
  // either side gives 0 and must leave the receiver as it was.
  const Wy2Frame& lf = left;
  const Wy2Frame& cf = chords;
  EXPECT_EQ(untouched.interpolate(lf, cf), 0);
  EXPECT_EQ(untouched.interpolate(cf, lf), 0);
  EXPECT_EQ(untouched.size(), 1);
  EXPECT_EQ(untouched.time, 7.0);
  const Wy2Frame& rf = right;
  untouched.time = 1.05;
  EXPECT_EQ(untouched.interpolate(lf, rf), 1);
  EXPECT_EQ(untouched.size(), 3);
}

TEST(PartialSetAlignment, SwapHoldAndMove) {
  // Swap into place.
  PartialSet left = makeSet({entry(7, 100, 1, 0, 2), entry(9, 200, 1, 0, 2)});
  // The same idents in the opposite order: each must end at the index it has in the left frame,
  // with the receiver's own values (101 Hz for ident 7).
  PartialSet recv = makeSet({entry(9, 201, 1, 0, 2), entry(7, 101, 1, 0, 2)});
  EXPECT_EQ(recv.syncToLeft(left), 1);
  ASSERT_EQ(recv.size(), 2);
  EXPECT_EQ(recv[0].ident, 7);
  EXPECT_EQ(recv[0].freq, 101.f);
  EXPECT_EQ(recv[1].ident, 9);

  // Missing partial: placeholder, the occupant moves to the first free index.
  PartialSet l2 = makeSet({entry(7, 100, 1, 0, 2)});
  // The placeholder's holdTime is the receiver's time plus the left frame's holdDuration: 2.0 +
  // 0.1 = 2.1.
  l2.holdDuration = 0.1;
  PartialSet r2 = makeSet({entry(5, 300, 0.5f, 0.25f, 2)}, 2.0);
  EXPECT_EQ(r2.syncToLeft(l2), 1);
  ASSERT_EQ(r2.size(), 2);
  EXPECT_EQ(r2[0].ident, 7);
  EXPECT_EQ(r2[0].state, 4);
  EXPECT_EQ(r2[0].freq, 0.f);
  EXPECT_DOUBLE_EQ(r2[0].holdTime, 2.1);
  EXPECT_EQ(r2[0].amp, 0.5f);  // amp and phase stay those of the moved entry
  EXPECT_EQ(r2[1].ident, 5);
  EXPECT_EQ(r2[1].freq, 300.f);
  // Aligning also raises the ident counter to the idents it meets, so that a later newIdent does
  // not hand out one already in use.
  EXPECT_GE(StaticIdent::updateIdent(0), 7);

  // A held left entry carries its holdTime while live, and claims nothing once expired.
  PartialSet l3 = makeSet({entry(7, 0, 0, 0, 4, 2.1)});
  PartialSet r3;
  // 2.05 lies before the hold's end at 2.1, so the hold passes on with its original end instead of
  // being extended. At 2.2 below it has expired and leaves an empty slot.
  r3.time = 2.05;
  r3.syncToLeft(l3);
  ASSERT_EQ(r3.size(), 1);
  EXPECT_EQ(r3[0].state, 4);
  EXPECT_EQ(r3[0].holdTime, 2.1);
  PartialSet r4;
  r4.time = 2.2;
  r4.syncToLeft(l3);
  ASSERT_EQ(r4.size(), 1);
  EXPECT_TRUE(isZero(r4[0]));

  // Empty left frame: nothing changes; larger left frame: receiver grows.
  PartialSet none;
  PartialSet r5 = makeSet({entry(3, 1, 1, 0, 2)});
  EXPECT_EQ(r5.syncToLeft(none), 1);
  EXPECT_EQ(r5.size(), 1);
  PartialSet l6 = makeSet({entry(0, 0, 0, 0, 0), entry(0, 0, 0, 0, 0), entry(0, 0, 0, 0, 0)});
  PartialSet r6;
  EXPECT_EQ(r6.syncToLeft(l6), 1);
  EXPECT_EQ(r6.size(), 3);

  // Wrong frame kind.
  ChordSet chords;
  PartialSet r7 = makeSet({entry(1, 1, 1, 0, 2)});
  // Caught by hand because the message is compared too, including its trailing newline; the size
  // check afterwards shows that the receiver was not touched.
  try {
    r7.syncToLeft(chords);
    FAIL() << "no exception";
  } catch (const std::logic_error& e) {
    EXPECT_STREQ(e.what(),
                 "PartialSet::syncToLeft(const Wy2Frame &leftFrame) called with leftFrame not "
                 "being a Wy2:PartialSet\n");
  }
  EXPECT_EQ(r7.size(), 1);
}

TEST(PartialSetAlignment, MovedEntriesAvoidLiveAndOccupiedIndexes) {
  // Left: live idents 1, 2 at 0, 1. Receiver: 8 at 0, 9 at 1, 10 at 2.
  // 8 must move past both live left indexes and the occupied index 2 -> 3;
  // then 9 moves to 4.
  PartialSet left = makeSet({entry(1, 1, 1, 0, 2), entry(2, 1, 1, 0, 2)}, 0.0);
  PartialSet recv =
      makeSet({entry(8, 8, 1, 0, 2), entry(9, 9, 1, 0, 2), entry(10, 10, 1, 0, 2)}, 0.01);
  ASSERT_EQ(recv.syncToLeft(left), 1);
  ASSERT_EQ(recv.size(), 5);
  // Ident 10 stays at 2, where the left frame has no entry to claim the index. Idents 1 and 2 are
  // missing from the receiver, so placeholders in state 4 stand at 0 and 1.
  const int expected[] = {1, 2, 10, 8, 9};
  for (int i = 0; i < 5; ++i) EXPECT_EQ(recv[i].ident, expected[i]) << i;
  EXPECT_EQ(recv[0].state, 4);
  EXPECT_EQ(recv[3].freq, 8.f);
}

TEST(PartialSetConversion, FromChordsAndReversal) {
  ChordSet c;
  c.time = 3.0;
  c.addToSet(wy2test::chord(11, 110, 0.1f, 0.2f, 1), 0);
  c.addToSet(wy2test::chord(12, 120, 0.2f, 0.3f, 0), 1);
  c.addToSet(wy2test::chord(13, 130, 0.3f, 0.4f, 2), 2);
  c.addToSet(wy2test::chord(0, 0, 0, 0, 0), 3);
  PartialSet p = makeSet({entry(1, 1, 1, 0, 2)});
  // Set beforehand to show that assignment from chords resets it to 0 rather than keeping the old
  // value.
  p.holdDuration = 5.0;
  p = c;
  ASSERT_EQ(p.size(), 4);
  EXPECT_EQ(p.time, 3.0);
  EXPECT_EQ(p.holdDuration, 0.0);
  EXPECT_EQ(p[0].ident, 11);
  EXPECT_EQ(p[0].state, 2);
  EXPECT_EQ(p[0].freq, 110.f);
  // A chord in state 0 becomes an empty slot even though its ident is 12. The slot is kept, so the
  // chords after it hold their indexes.
  EXPECT_TRUE(isZero(p[1]));
  EXPECT_EQ(p[2].state, 2);
  EXPECT_TRUE(isZero(p[3]));
  EXPECT_GE(StaticIdent::updateIdent(0), 13);
  ChordSet none;
  none.time = 4.0;
  // An empty chord set still passes on its time while the old entries go.
  p = none;
  EXPECT_TRUE(p.empty());
  EXPECT_EQ(p.time, 4.0);

  PartialSet r = makeSet({entry(1, 1, 1, 1.0f, 2), entry(2, 1, 1, -1.0f, 3), entry(3, 1, 1, 0.f, 2),
                          entry(4, 1, 1, 1.f, 1)});
  // A positive phase p becomes pi - p, the others -pi - p, which keeps the result within [-pi,
  // pi]: 1 gives pi - 1, -1 gives -pi + 1 and 0 gives -pi. The entry in state 1 is left alone.
  Wy2ReversePartialSet(r);
  EXPECT_FLOAT_EQ(r[0].phase, float(kPi - 1.0));
  EXPECT_FLOAT_EQ(r[1].phase, float(-kPi + 1.0));
  EXPECT_FLOAT_EQ(r[2].phase, float(-kPi));
  EXPECT_EQ(r[3].phase, 1.f);
}
