// Frame storage: new_frame, last_frames, positional access and FrameCenter.
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "descriptors/engine/tests/FakeDescriptor.h"

using namespace zorvandescriptor;
using zorvandescriptor::testing::FakeDescriptor;
using zorvandescriptor::testing::fakeKey;
using zorvandescriptor::testing::FakeOptions;
using zorvandescriptor::testing::makePlainSpace;

namespace {

// A space whose one descriptor (key 1) keeps `slots` frames, plus a reader
// that raises it to that many.
struct Fixture {
  // With Temporary storage the slot count is the reader's maxRead, so Fixture f(3) gets a ring of
  // three. With Saved storage it comes from inputSize instead, which must then not be 0 or init
  // throws. Both descriptors have to be attached before init, because a space with a computed
  // graph refuses new ones.
  explicit Fixture(int slots, int preload = 0, ResultStorage storage = Temporary,
                   unsigned inputSize = 0) {
    space.reset(makePlainSpace(11, 5));
    FakeOptions o;
    o.preload = preload;
    o.storage = storage;
    o.dimensions = 2;
    o.variations = 3;
    d.reset(new FakeDescriptor(space.get(), fakeKey<1>(), "Stored", o));
    FakeOptions r;
    r.inputs = {Loki::TypeInfo(fakeKey<1>())};
    r.maxRead = slots;
    reader.reset(new FakeDescriptor(space.get(), fakeKey<2>(), "Reader", r));
    space->init(nullptr, inputSize, 0, 0);
    record = space->lookup(fakeKey<1>());
  }
  // Finds a frame by address, not by content, and returns its 1-based slot number; 0 means the
  // pointer belongs to no slot of this record.
  int slotOf(const LLDMetaInfo::Frame* m) const {
    for (int s = 0; s < record->slotCount(); ++s)
      if (record->slots[s] == m) return s + 1;
    return 0;
  }
  // Turns the pointers from last_frames into slot numbers, so that a table of small integers can
  // state the expected order.
  std::vector<int> listed(int n) {
    LLDMetaInfo::FrameList list;
    space->last_frames(record, n, list);
    std::vector<int> out;
    for (int k = 0; k < list.size(); ++k) out.push_back(slotOf(list[k]));
    return out;
  }
  // The space is declared first and therefore destroyed last, after the two descriptors that were
  // built on it.
  std::unique_ptr<ModelingSpace> space;
  std::unique_ptr<FakeDescriptor> d, reader;
  LLDMetaInfo* record = nullptr;
};

}  // namespace

// One slot means that each new_frame wraps onto the same matrix. writePos stays at 1, one past the
// slot just written, and is not reset to 0 when the ring is full; framesWritten goes on counting,
// here 1 + 3 = 4.
TEST(NewFrame, RingOfOneSlot) {
  Fixture f(1);
  LLDMetaInfo::Frame* first = f.space->new_frame(fakeKey<1>());
  for (int k = 0; k < 3; ++k) EXPECT_EQ(f.space->new_frame(fakeKey<1>()), first);
  EXPECT_EQ(f.record->writePos, 1);
  EXPECT_EQ(f.record->framesWritten, 4);
  EXPECT_EQ(first->rows(), 2);
  EXPECT_EQ(first->cols(), 3);
}

// Init counts the preloaded frame as written, leaving writePos and framesWritten at 1. The first
// new_frame therefore takes slot 2 and brings the count to 2, and the next one wraps to slot 1.
TEST(NewFrame, PreloadedFrameComesFirst) {
  Fixture f(2, 1);
  EXPECT_EQ(f.slotOf(f.space->new_frame(fakeKey<1>())), 2);
  EXPECT_EQ(f.record->framesWritten, 2);
  EXPECT_EQ(f.slotOf(f.space->new_frame(fakeKey<1>())), 1);
  EXPECT_EQ(f.record->writePos, 1);
}

// In a ring of two the third frame gets the first matrix back. new_frame does not clear it, so a
// descriptor has to write each element it does not want to inherit from the older frame.
TEST(NewFrame, ReusedSlotKeepsOldValues) {
  Fixture f(2);
  LLDMetaInfo::Frame* m = f.space->new_frame(fakeKey<1>());
  (*m)(1, 2) = 42;
  f.space->new_frame(fakeKey<1>());
  EXPECT_EQ(f.space->new_frame(fakeKey<1>()), m);
  EXPECT_EQ((*m)(1, 2), 42);
}

// The sizes are checked before the ring moves, so a refused call leaves both counters at 1, from
// the one good frame. Dimensions are checked before variations: when both are -1, the message
// names the dimensions.
TEST(NewFrame, UndefinedSizesRefusedWithoutChange) {
  Fixture f(2);
  f.space->new_frame(fakeKey<1>());
  struct Case {
    int dims, vars;
    std::string message;
  };
  const Case cases[] = {
      {-1, 3, "invalid number of dimensions specified (-1) for Stored"},
      {-1, -1, "invalid number of dimensions specified (-1) for Stored"},
      {2, -1, "invalid number of variations specified (-1) for Stored"},
  };
  for (const Case& c : cases) {
    // The sizes are spoiled after a successful init, which shows that new_frame looks at the
    // descriptor's current values on each call.
    f.d->dimensions = c.dims;
    f.d->variations = c.vars;
    try {
      f.space->new_frame(fakeKey<1>());
      FAIL();
    } catch (const LLDException& e) {
      EXPECT_EQ(e.what(), c.message);
    }
    EXPECT_EQ(f.record->writePos, 1);
    EXPECT_EQ(f.record->framesWritten, 1);
  }
}

// Before init a record has no slots to write into.
TEST(NewFrame, RefusedBeforeInit) {
  std::unique_ptr<ModelingSpace> s(makePlainSpace(11, 5));
  FakeDescriptor d(s.get(), fakeKey<1>(), "Early");
  try {
    s->new_frame(fakeKey<1>());
    FAIL();
  } catch (const LLDException& e) {
    EXPECT_STREQ(e.what(), "no frame storage for descriptor Early (ShortTermFeature)");
  }
  EXPECT_EQ(s->lookup(fakeKey<1>())->writePos, 0);
  EXPECT_EQ(s->lookup(fakeKey<1>())->framesWritten, 0);
}

TEST(NewFrame, SavedRecordsTheTrigger) {
  // (100 - 11) / 5 is 17.8, so 17 + 1 = 18 frames; the reader's maxRead of 1 does not limit a
  // Saved record.
  Fixture f(1, 0, Saved, 100);  // 100 samples, window 11, hop 5: 18 frames
  ASSERT_EQ(f.record->slotCount(), 18);
  f.d->triggerCount = 7;
  f.space->new_frame(fakeKey<1>());
  f.d->triggerCount = 9;
  f.space->new_frame(fakeKey<1>());
  EXPECT_EQ(f.record->triggers[0], 7);
  EXPECT_EQ(f.record->triggers[1], 9);
  EXPECT_EQ(f.record->triggers[2], 1);  // not yet written: the trigger at init
}

// The list is cut to what exists: after one frame a request for two gives one, and after five
// frames a request for five gives the three slots still held. Zero, a negative n or an unwritten
// ring gives an empty list. Example of the wrap: frame 4 overwrites slot 1, so the last two frames
// are in slots 3 and 1.
TEST(LastFrames, OldestFirstAcrossTheWrap) {
  Fixture f(3);
  struct Step {
    int written;  // frames written so far
    int n;
    std::vector<int> slots;
  };
  // Slot numbers are 1-based; the newest is always last.
  const Step steps[] = {
      {0, 2, {}},        {1, 2, {1}},    {1, 0, {}},        {2, 2, {1, 2}},
      {3, 3, {1, 2, 3}}, {4, 2, {3, 1}}, {4, 3, {2, 3, 1}}, {5, 5, {3, 1, 2}},
      {7, 2, {3, 1}},    {7, 1, {1}},    {8, 3, {3, 1, 2}}, {8, -1, {}},
  };
  int written = 0;
  for (const Step& s : steps) {
    // All steps share one fixture and frames can only be added, so the written column of the table
    // must never decrease.
    while (written < s.written) {
      f.space->new_frame(fakeKey<1>());
      ++written;
    }
    EXPECT_EQ(f.listed(s.n), s.slots) << "after " << s.written << " frames, n = " << s.n;
  }
}

// An equal data pointer shows that a second call of the same length refills the list without
// allocating. A request for zero frames releases the storage, so pointers into the list do not
// survive a change of length.
TEST(LastFrames, ListIsReusedWhileItsLengthHolds) {
  Fixture f(2);
  f.space->new_frame(fakeKey<1>());
  f.space->new_frame(fakeKey<1>());
  LLDMetaInfo::FrameList list;
  f.space->last_frames(f.record, 2, list);
  LLDMetaInfo::Frame** storage = list.data();
  f.space->new_frame(fakeKey<1>());
  f.space->last_frames(f.record, 2, list);
  EXPECT_EQ(list.data(), storage);
  f.space->last_frames(f.record, 0, list);
  EXPECT_EQ(list.size(), 0);
  EXPECT_EQ(list.data(), nullptr);
}

// The state is checked before the index: 0 and 1 are valid positions later, yet before finalize
// they get the same message as 7.
TEST(PositionalAccess, OnlyOnceFinalized) {
  Fixture f(1);
  for (unsigned i : {0u, 1u, 7u}) {
    try {
      (*f.space)[i];
      FAIL();
    } catch (const LLDException& e) {
      EXPECT_STREQ(e.what(), "cannot use operator [] if the space is not finalized");
    }
  }
  f.space->finalize();
  // Positions follow key order, which the language leaves to the implementation, so the expected
  // owner of position 0 is worked out at run time.
  const bool oneFirst = fakeKey<1>().before(fakeKey<2>());
  EXPECT_EQ((*f.space)[0]->descriptor, oneFirst ? f.d.get() : f.reader.get());
  EXPECT_EQ((*f.space)[1]->descriptor, oneFirst ? f.reader.get() : f.d.get());
  try {
    (*f.space)[2];
    FAIL();
  } catch (const LLDException& e) {
    EXPECT_STREQ(e.what(), "specified position 2 is not valid");
  }
}

namespace {
// k = (preload - offset) - (span - 1) / 2 - parentOffset + 1; with preload 0,
// cycle 1 and a parent offset of 1 this is -1.
struct CenterFixture {
  // The record is built by hand, outside the registry and without init, so the test can choose
  // parentOffset and the triggers freely.
  CenterFixture() {
    space.reset(makePlainSpace(11, 5));
    d.reset(new FakeDescriptor(space.get(), fakeKey<1>(), "Timed", FakeOptions()));
    record.reset(new LLDMetaInfo(d.get()));
    d->parentOffset = 1;
    record->triggers.do_resize(3, 0);
    for (int k = 0; k < 3; ++k) record->triggers[k] = k + 1;
  }
  std::unique_ptr<ModelingSpace> space;
  std::unique_ptr<FakeDescriptor> d;
  std::unique_ptr<LLDMetaInfo> record;
};
}  // namespace

// Both bounds return an index from 0 to 3, where 3 means past the last centre. frame_range gives
// first and last index, both inclusive, and marks an empty range with (0, -1), so a loop from
// first to last does not run.
TEST(FrameCenter, SearchTable) {
  CenterFixture f;
  // Centres of triggers 1, 2, 3: 0.25, 0.75, 1.25 s.
  LLDMetaInfo::FrameCenter c(*f.record, 0.25, 0.5);
  // A centre is (trigger + triggerOffset) * period + time offset; for trigger 3 that is (3 - 1) *
  // 0.5 + 0.25 = 1.25.
  EXPECT_EQ(c.triggerOffset, -1);
  EXPECT_EQ(c.lower_bound(0.75), 1);
  EXPECT_EQ(c.upper_bound(0.75), 2);
  EXPECT_EQ(c.lower_bound(0.0), 0);
  EXPECT_EQ(c.lower_bound(2.0), 3);
  EXPECT_EQ(c.upper_bound(1.25), 3);
  EXPECT_EQ(c.frame_range(0.25, 0.75), std::make_pair(0, 1));
  EXPECT_EQ(c.frame_range(0.5, 1.25), std::make_pair(1, 2));
  EXPECT_EQ(c.frame_range(0.8, 1.2), std::make_pair(0, -1));
  EXPECT_EQ(c.frame_range(1.75, 2.25), std::make_pair(0, -1));
  EXPECT_EQ(c.frame_range(-5, 5), std::make_pair(0, 2));
  // A tie goes to the earlier frame: 0.5 lies midway between 0.25 and 0.75 and gives 0, and 1.0
  // gives 1. Times outside the list give the first or last frame. These centres are exact in
  // binary, so the ties are real ones.
  const std::pair<double, int> closest[] = {{0.75, 1}, {0.6, 1},  {0.4, 0}, {0.5, 0},
                                            {100, 2},  {-100, 0}, {1.0, 1}, {1.01, 2}};
  for (const auto& q : closest) EXPECT_EQ(c.closest_frame(q.first), q.second) << q.first;
  // Times that are not numbers, or endless, stay inside the list.
  EXPECT_EQ(c.lower_bound(std::nan("")), 3);
  EXPECT_EQ(c.lower_bound(-INFINITY), 0);
  EXPECT_EQ(c.lower_bound(INFINITY), 3);
}

// closest_frame returns 0 even though there is no frame 0, so a caller must check that the list is
// not empty before using the index.
TEST(FrameCenter, EmptyTriggerList) {
  CenterFixture f;
  f.record->triggers.do_resize(0, 0);
  LLDMetaInfo::FrameCenter c(*f.record, 0.25, 0.5);
  EXPECT_EQ(c.lower_bound(1), 0);
  EXPECT_EQ(c.upper_bound(1), 0);
  EXPECT_EQ(c.closest_frame(1), 0);
  EXPECT_EQ(c.frame_range(0, 10), std::make_pair(0, -1));
}

// Over a whole run: frame i of a Saved descriptor is centred at i hops plus
// half a window, and is found there.
TEST(FrameCenter, FromTheSpace) {
  // 56 samples give (56 - 11) / 5 + 1 = 10 frames, exactly the number of slots, so nothing is
  // overwritten and slot i still holds frame i.
  std::unique_ptr<ModelingSpace> s(makePlainSpace(11, 5));
  FakeOptions o;
  o.storage = Saved;
  FakeDescriptor d(s.get(), fakeKey<1>(), "Kept", o);
  const std::vector<double> x(56, 0.5);
  s->init(nullptr, 56, 0, 0);
  EXPECT_EQ(s->consume(x.data(), 56), 10);
  s->finalize();
  LLDMetaInfo* rec = s->lookup(fakeKey<1>());
  ASSERT_EQ(rec->slotCount(), 10);
  LLDMetaInfo::FrameCenter c(*rec);
  EXPECT_DOUBLE_EQ(c.framePeriod, 0.005);
  EXPECT_DOUBLE_EQ(c.timeOffset, 0.0055);
  // No input: parent offset -1, so k = (0 - 1) - 0 - (-1) + 1 = 1. Frame i
  // was written at trigger i + 1.
  EXPECT_EQ(c.triggerOffset, 1);
  for (int i = 0; i < 10; ++i) {
    EXPECT_EQ(rec->triggers[i], i + 1);
    // For i = 0 this is 2 * 0.005 + 0.0055 = 0.0155. The two bounds differ by one only when t hits
    // the centre itself; a time between two centres would give the same index twice.
    const double t = (i + 1 + 1) * 0.005 + 0.0055;
    EXPECT_EQ(c.closest_frame(t), i);
    EXPECT_EQ(c.lower_bound(t), i);
    EXPECT_EQ(c.upper_bound(t), i + 1);
  }
}
