// Registry and computation graph: attachment, dependency checks, ordering,
// life frames, frame storage set-up, finalisation.
#include <algorithm>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "descriptors/engine/tests/FakeDescriptor.h"

using namespace zorvandescriptor;
using zorvandescriptor::testing::FakeDescriptor;
using zorvandescriptor::testing::fakeKey;
using zorvandescriptor::testing::FakeOptions;
using zorvandescriptor::testing::makePlainSpace;

namespace {

Loki::TypeInfo key(const std::type_info& t) { return Loki::TypeInfo(t); }

FakeOptions reading(std::vector<Loki::TypeInfo> inputs) {
  FakeOptions o;
  o.inputs = std::move(inputs);
  return o;
}

// Returns the message of a failed init, or a marker text that no expected message equals, so
// success and failure can both be compared as strings. Exceptions of other types pass through and
// fail the test.
std::string initFailure(ModelingSpace& s, unsigned inputSize = 0) {
  try {
    s.init(nullptr, inputSize, 0, 0);
  } catch (const LLDException& e) {
    return e.what();
  }
  return "<no exception>";
}

// Index of d in computation order, or g.size() if the graph does not hold it. A missing entry
// would thus look like the last one, which is why the caller checks the graph's size first.
size_t position(const ComputationGraph& g, const AbstractDescriptor* d) {
  return static_cast<size_t>(std::find(g.begin(), g.end(), d) - g.begin());
}

// The registry visits its keys in the order of std::type_info::before.
std::vector<const std::type_info*> inKeyOrder(std::vector<const std::type_info*> keys) {
  // The keys are sorted through pointers because std::type_info cannot be copied. The order can
  // differ between implementations, so tests derive it here and never assume that key 1 comes
  // before key 2.
  std::sort(keys.begin(), keys.end(),
            [](const std::type_info* a, const std::type_info* b) { return a->before(*b); });
  return keys;
}

}  // namespace

// Constructing a descriptor attaches it, so a refused attachment shows up as an exception from the
// constructor. The refused object must leave no trace: the registry still has one entry, and it
// still points to A.
TEST(Registry, Attachment) {
  std::unique_ptr<ModelingSpace> s(makePlainSpace(11, 5));
  FakeDescriptor a(s.get(), fakeKey<1>(), "A");
  try {
    FakeDescriptor again(s.get(), fakeKey<1>(), "Again");
    FAIL();
  } catch (const LLDException& e) {
    EXPECT_STREQ(e.what(), "descriptor A (ShortTermFeature) already attached");
  }
  ASSERT_EQ(s->registry.size(), 1u);
  EXPECT_EQ(s->registry.begin()->second->descriptor, &a);
  EXPECT_EQ(s->getMaxTrigger(), 0u);  // nothing allocated before init

  s->init(nullptr, 0, 0, 0);
  // Late uses a key that is still free, so the refusal can only come from the computed graph and
  // not from the check for duplicates.
  try {
    FakeDescriptor late(s.get(), fakeKey<2>(), "Late");
    FAIL();
  } catch (const LLDException& e) {
    EXPECT_STREQ(e.what(), "invalid attachment after graph computation");
  }
  EXPECT_EQ(s->registry.size(), 1u);
}

// All three ways to reach a record by type end in the same message. With no descriptor to ask for
// a name, it uses type_info::name, whose text depends on the implementation and is therefore read
// at run time.
TEST(Registry, LookupOfUnregisteredType) {
  std::unique_ptr<ModelingSpace> s(makePlainSpace(11, 5));
  const std::string expected = std::string("descriptor ") + fakeKey<9>().name() + " not present";
  try {
    s->desc_not_found(key(fakeKey<9>()));
    FAIL();
  } catch (const LLDException& e) {
    EXPECT_EQ(e.what(), expected);
  }
  try {
    s->lookup(fakeKey<9>());
    FAIL();
  } catch (const LLDException& e) {
    EXPECT_EQ(e.what(), expected);
  }
  try {
    s->new_frame(fakeKey<9>());
    FAIL();
  } catch (const LLDException& e) {
    EXPECT_EQ(e.what(), expected);
  }
}

// An init without descriptors leaves the graph empty, and the space then counts as not yet
// initialised: finalize refuses it, while attaching and a further init are still allowed. Once
// init has placed one descriptor, the next init is refused.
TEST(Registry, EmptyInitLeavesSpaceAttachable) {
  std::unique_ptr<ModelingSpace> s(makePlainSpace(11, 5));
  s->init(nullptr, 0, 0, 0);
  EXPECT_TRUE(s->graph.empty());
  try {
    s->finalize();
    FAIL();
  } catch (const LLDException& e) {
    EXPECT_STREQ(e.what(), "computation graph empty or not computed yet");
  }
  FakeDescriptor a(s.get(), fakeKey<1>(), "A");
  s->init(nullptr, 0, 0, 0);
  EXPECT_EQ(s->graph.size(), 1u);
  EXPECT_EQ(initFailure(*s), "the modeling space cannot be initialized twice");
}

// D reads B and C, both read A.
TEST(Graph, DiamondPlacesSharedInputOnce) {
  std::unique_ptr<ModelingSpace> s(makePlainSpace(11, 5));
  FakeDescriptor a(s.get(), fakeKey<1>(), "A");
  FakeDescriptor b(s.get(), fakeKey<2>(), "B", reading({key(fakeKey<1>())}));
  FakeDescriptor c(s.get(), fakeKey<3>(), "C", reading({key(fakeKey<1>())}));
  FakeDescriptor d(s.get(), fakeKey<4>(), "D", reading({key(fakeKey<2>()), key(fakeKey<3>())}));
  std::vector<std::string> events;
  // All four write to one list, so the test sees how their calls interleave and not just how often
  // each was called.
  for (FakeDescriptor* x : {&a, &b, &c, &d}) x->events = &events;
  s->init(nullptr, 0, 0, 0);

  const ComputationGraph& g = s->graph;
  ASSERT_EQ(g.size(), 4u);
  EXPECT_LT(position(g, &a), position(g, &b));
  EXPECT_LT(position(g, &a), position(g, &c));
  EXPECT_LT(position(g, &b), position(g, &d));
  EXPECT_LT(position(g, &c), position(g, &d));
  // Entries are entered in key order and D lists B before C, so C is placed
  // before B only when C itself is entered before both B and D.
  const auto keys = inKeyOrder({&fakeKey<1>(), &fakeKey<2>(), &fakeKey<3>(), &fakeKey<4>()});
  // Position of a key in the registry's visiting order, found by address.
  auto rank = [&keys](const std::type_info& t) {
    return std::find(keys.begin(), keys.end(), &t) - keys.begin();
  };
  // With key order A, B, C, D the graph is A, B, C, D. With C, B, D, A, entering C first pulls in
  // A, so the graph becomes A, C, B, D. If D is entered before C, it pulls in B first and then C.
  const bool cEnteredBeforeB =
      rank(fakeKey<3>()) < rank(fakeKey<2>()) && rank(fakeKey<3>()) < rank(fakeKey<4>());
  EXPECT_EQ(position(g, &b) < position(g, &c), !cEnteredBeforeB);

  // Variation requests consumers first, then set-ups producers first: the
  // exact reverse and the exact graph order.
  std::vector<std::string> expected;
  for (auto it = g.rbegin(); it != g.rend(); ++it)
    expected.push_back(std::string("request:") + (*it)->name());
  for (auto it = g.begin(); it != g.end(); ++it)
    expected.push_back(std::string("init:") + (*it)->name());
  EXPECT_EQ(events, expected);
  // A has two readers and D is reached last, yet each descriptor gets exactly one request and one
  // set-up; sharing an input does not repeat the calls.
  for (FakeDescriptor* x : {&a, &b, &c, &d}) {
    EXPECT_EQ(x->requestCalls, 1);
    EXPECT_EQ(x->initCalls, 1);
  }
}

// Inputs are resolved at init and not at attachment, so descriptors that form a cycle can be built
// without error and the failure appears only when the graph is computed.
TEST(Graph, Cycles) {
  {
    // A reads B, B reads A: the one entered first in key order is named.
    std::unique_ptr<ModelingSpace> s(makePlainSpace(11, 5));
    FakeDescriptor a(s.get(), fakeKey<1>(), "A", reading({key(fakeKey<2>())}));
    FakeDescriptor b(s.get(), fakeKey<2>(), "B", reading({key(fakeKey<1>())}));
    // If A is entered first, placing it leads to B, and B leads back to A, which is still being
    // placed; the message then names A. With the other key order it names B.
    const bool aFirst = fakeKey<1>().before(fakeKey<2>());
    EXPECT_EQ(initFailure(*s),
              std::string("cyclic dependency for descriptor ") + (aFirst ? "A" : "B"));
  }
  {
    std::unique_ptr<ModelingSpace> s(makePlainSpace(11, 5));
    // The shortest cycle: the descriptor is its own input and is met again while it is still being
    // placed.
    FakeDescriptor self(s.get(), fakeKey<1>(), "Self", reading({key(fakeKey<1>())}));
    EXPECT_EQ(initFailure(*s), "cyclic dependency for descriptor Self");
  }
}

// Key 7 is never attached. The constructor of A accepts it all the same, since an input may be
// attached later than its reader, and init reports what is still absent.
TEST(Graph, MissingDependency) {
  std::unique_ptr<ModelingSpace> s(makePlainSpace(11, 5));
  FakeDescriptor a(s.get(), fakeKey<1>(), "A", reading({key(fakeKey<7>())}));
  EXPECT_EQ(initFailure(*s), std::string("missing dependency ") + fakeKey<7>().name() +
                                 " for descriptor A (ShortTermFeature)");
}

// A reaches B through placement before B's own check has run; B's missing
// input is then reported by placement, naming B.
TEST(Graph, MissingDependencyFoundThroughPlacement) {
  // The consumer gets whichever key sorts first, so it is always entered before Inner. With fixed
  // keys, some implementations would enter Inner first and its own check would report the missing
  // input, leaving the path through placement untested.
  const bool oneFirst = fakeKey<1>().before(fakeKey<2>());
  const std::type_info& consumerKey = oneFirst ? fakeKey<1>() : fakeKey<2>();
  const std::type_info& innerKey = oneFirst ? fakeKey<2>() : fakeKey<1>();
  std::unique_ptr<ModelingSpace> s(makePlainSpace(11, 5));
  FakeDescriptor consumer(s.get(), consumerKey, "Consumer", reading({key(innerKey)}));
  FakeDescriptor inner(s.get(), innerKey, "Inner", reading({key(fakeKey<8>())}));
  EXPECT_EQ(initFailure(*s), std::string("missing dependency ") + fakeKey<8>().name() +
                                 " for descriptor Inner (ShortTermFeature)");
}

// A Temporary input must keep as many frames as its most demanding reader asks for. In is read
// with 3, 5 and 2, and the result is 5 in whatever order the readers are visited. Kept is read
// with 3 as well, but a Saved descriptor keeps the undefined value -1 and takes its slot count
// from the input size.
TEST(Graph, LifeFramesAndParentOffset) {
  std::unique_ptr<ModelingSpace> s(makePlainSpace(101, 50));
  FakeOptions savedInput;
  savedInput.storage = Saved;
  FakeDescriptor in(s.get(), fakeKey<1>(), "In");
  FakeDescriptor kept(s.get(), fakeKey<2>(), "Kept", savedInput);
  FakeOptions r3 = reading({key(fakeKey<1>()), key(fakeKey<2>())});
  r3.maxRead = 3;
  r3.cycle = 3;
  FakeOptions r5 = reading({key(fakeKey<1>())});
  r5.maxRead = 5;
  FakeOptions r2 = reading({key(fakeKey<1>())});
  r2.maxRead = 2;
  FakeDescriptor c3(s.get(), fakeKey<3>(), "C3", r3);
  FakeDescriptor c5(s.get(), fakeKey<4>(), "C5", r5);
  FakeDescriptor c2(s.get(), fakeKey<5>(), "C2", r2);
  // The input size is required here because Kept is Saved; with 0, init would throw.
  s->init(nullptr, 1000, 0, 0);

  EXPECT_EQ(in.lifeFrames, 5);  // the largest reader, never lowered
  EXPECT_EQ(kept.lifeFrames, -1);
  // 1000 samples, window 101, hop 50: 18 frames; a Saved descriptor with cycle 1 keeps them all.
  EXPECT_EQ(s->lookup(fakeKey<2>())->slotCount(), 18);
  EXPECT_EQ(s->lookup(fakeKey<1>())->slotCount(), 5);
  EXPECT_EQ(s->getMaxTrigger(), 18u);
  // C3 has inputs and gets 1, while In has none and gets -1. FrameCenter uses this value when it
  // turns a trigger into a time.
  EXPECT_EQ(c3.parentOffset, 1);
  EXPECT_EQ(in.parentOffset, -1);
  // Saved records carry one trigger per slot, all the trigger of init time.
  const auto& triggers = s->lookup(fakeKey<2>())->triggers;
  ASSERT_EQ(triggers.size(), 18);
  for (int k = 0; k < 18; ++k) EXPECT_EQ(triggers[k], 1);
  // Temporary records carry no trigger list, so its length cannot stand for the number of slots.
  EXPECT_EQ(s->lookup(fakeKey<1>())->triggers.size(), 0);
}

// Worked cases: (1000 - 101) / 50 = 17.98 gives 18 frames, and 50 samples of pre-padding make it
// 949 / 50 = 18.98, so 19. The 500 samples of post-padding change nothing without rate conversion.
// Exactly one window, 101 samples, gives one frame, and 40 samples cannot fill a window and give
// none.
TEST(Graph, InputFrameCount) {
  struct Case {
    unsigned inputSize;
    int prepad, postpad;
    int frames;
  };
  // F = floor((prepad - W + N + E) / H) + 1 with W 101, H 50; E only when resampling.
  const Case cases[] = {
      {1000, 0, 0, 18}, {1000, 50, 0, 19}, {40, 0, 0, 0}, {1000, 0, 500, 18}, {101, 0, 0, 1},
  };
  for (const Case& c : cases) {
    std::unique_ptr<ModelingSpace> s(makePlainSpace(101, 50));
    FakeOptions o;
    o.storage = Saved;
    FakeDescriptor d(s.get(), fakeKey<1>(), "D", o);
    FakeOptions other = o;
    // The second Saved descriptor shows that the count is the same for both and, when there are no
    // frames, that the failure names the one that comes first in key order.
    FakeDescriptor e(s.get(), fakeKey<2>(), "E", other);
    if (c.frames == 0) {
      // outputFrames(0) = 0 slots: no ring can be made.
      EXPECT_EQ(initFailure(*s, c.inputSize),
                "invalid number of life frames (0) for descriptor " +
                    std::string(fakeKey<1>().before(fakeKey<2>()) ? "D" : "E") +
                    " (ShortTermFeature)");
      continue;
    }
    s->init(nullptr, c.inputSize, c.prepad, c.postpad);
    EXPECT_EQ(s->lookup(fakeKey<1>())->slotCount(), c.frames) << c.inputSize << " " << c.prepad;
    EXPECT_EQ(s->lookup(fakeKey<2>())->slotCount(), c.frames);
  }
}

TEST(Graph, InputFrameCountWithRateConversion) {
  // 44100 -> 22050 (p = 1, q = 2): 1001 input samples become ceil(1001 / 2) = 501.
  // Window 101 and hop 50 at 22050 Hz; the post-padding counts while resampling.
  auto make = [] {
    // Window and hop are passed in seconds. The literals must stay floating point: 101 / 22050 in
    // integers would be 0.
    return std::unique_ptr<ModelingSpace>(new ModelingSpace(
        44100, 22050, 11025, 101.0 / 22050, 50.0 / 22050, ModelingSpace::ChromaInit(), false, 256,
        0, 24, ModelingSpace::s_defaultReducedBands, 13, 12, 20));
  };
  struct Case {
    unsigned n;
    int postpad;
    int frames;
  };
  const Case cases[] = {{1001, 0, 9}, {1001, 100, 11}};  // floor(400/50)+1, floor(500/50)+1
  for (const Case& c : cases) {
    // A space with a computed graph cannot be initialised again, so each case builds its own.
    std::unique_ptr<ModelingSpace> s = make();
    FakeOptions o;
    o.storage = Saved;
    FakeDescriptor d(s.get(), fakeKey<1>(), "D", o);
    s->init(nullptr, c.n, 0, c.postpad);
    EXPECT_EQ(s->lookup(fakeKey<1>())->slotCount(), c.frames);
    // The block buffer now also holds the post-padding and the converter's tail.
    EXPECT_GE(s->scratch.size(), std::max(c.postpad, s->resampler.tailLength()));
  }
}

// The slot count is settled during init, so a count that cannot work stops init before a frame is
// requested. An input size of 0 means that none was given, which matters only if a Saved
// descriptor is present.
TEST(Graph, SlotCountFailures) {
  {
    std::unique_ptr<ModelingSpace> s(makePlainSpace(101, 50));
    FakeOptions o;
    o.storage = Saved;
    FakeDescriptor d(s.get(), fakeKey<1>(), "Whole", o);
    // A Temporary descriptor next to the Saved one does not change the outcome, and the message
    // still names Whole.
    FakeDescriptor t(s.get(), fakeKey<2>(), "Temp");
    EXPECT_EQ(initFailure(*s, 0),
              "descriptor Whole (ShortTermFeature) has undefined lifeFrames but no input size "
              "was provided");
  }
  {
    std::unique_ptr<ModelingSpace> s(makePlainSpace(101, 50));
    FakeDescriptor t(s.get(), fakeKey<2>(), "Temp");
    EXPECT_EQ(initFailure(*s, 0), "<no exception>");  // Temporary only: no size needed
  }
  {
    // One slot cannot hold two preloaded frames.
    std::unique_ptr<ModelingSpace> s(makePlainSpace(101, 50));
    FakeOptions o;
    // No reader raises the life frames above the default of 1, and init refuses two preloaded
    // frames instead of letting the second overwrite the first.
    o.preload = 2;
    FakeDescriptor d(s.get(), fakeKey<1>(), "Preloaded", o);
    EXPECT_EQ(initFailure(*s),
              "invalid number of life frames (1) for descriptor Preloaded (ShortTermFeature)");
  }
}

// Preloaded frames count as written although nothing was computed: with a preload of 1, both
// counters start at 1. One slot is just enough for one preloaded frame. Rows are the dimensions
// and columns the variations, so 3 and 2 give a 3 x 2 matrix.
TEST(Graph, PreloadedFramesAndZeroedSlots) {
  std::unique_ptr<ModelingSpace> s(makePlainSpace(11, 5));
  FakeOptions o;
  o.preload = 1;
  o.cycle = 2;
  o.dimensions = 3;
  o.variations = 2;
  FakeDescriptor in(s.get(), fakeKey<1>(), "In");
  FakeOptions r = reading({key(fakeKey<1>())});
  r.maxRead = 2;
  FakeDescriptor reader(s.get(), fakeKey<2>(), "Reader", r);
  FakeDescriptor pre(s.get(), fakeKey<3>(), "Pre", o);
  s->init(nullptr, 0, 0, 0);
  LLDMetaInfo* rec = s->lookup(fakeKey<3>());
  EXPECT_EQ(rec->writePos, 1);
  EXPECT_EQ(rec->framesWritten, 1);
  ASSERT_EQ(rec->slotCount(), 1);
  const auto& m = *rec->slots[0];
  EXPECT_EQ(m.rows(), 3);
  EXPECT_EQ(m.cols(), 2);
  // The single index runs over the whole matrix, 3 * 2 = 6 elements. A reader that looks at the
  // preloaded frame before the first computation therefore sees zeros.
  for (int k = 0; k < 6; ++k) EXPECT_EQ(m[k], 0.0);
  // In gets its two slots from Reader's maxRead, and without a preload its write position starts
  // at 0.
  EXPECT_EQ(s->lookup(fakeKey<1>())->slotCount(), 2);
  EXPECT_EQ(s->lookup(fakeKey<1>())->writePos, 0);
}

TEST(Graph, FinalizeStates) {
  std::unique_ptr<ModelingSpace> s(makePlainSpace(11, 5));
  FakeDescriptor a(s.get(), fakeKey<1>(), "A");
  FakeDescriptor b(s.get(), fakeKey<2>(), "B", reading({key(fakeKey<1>())}));
  std::vector<std::string> events;
  a.events = b.events = &events;
  // Any non-null address will do, because the test only compares the pointer: init has to store it
  // in the space and hand it on to the descriptors.
  fft_list_s* plans = reinterpret_cast<fft_list_s*>(&events);  // borrowed, never touched
  s->init(plans, 0, 0, 0);
  EXPECT_EQ(s->fftList, plans);
  EXPECT_EQ(a.lastPlans, plans);
  // Drops the request and init entries, so the list compared below holds nothing but the finalize
  // calls.
  events.clear();
  s->finalize();
  // Finalisation follows the graph, producers first. A comes before B because B reads it, whatever
  // the key order.
  EXPECT_EQ(events, (std::vector<std::string>{"finalize:A", "finalize:B"}));
  EXPECT_TRUE(s->finalized);
  // The space lets go of the plan list when it is finalised, so nothing may rely on fftList after
  // this point.
  EXPECT_EQ(s->fftList, nullptr);
  try {
    // The second call is refused before it reaches a descriptor, which is why finalizeCalls is
    // still 1 below.
    s->finalize();
    FAIL();
  } catch (const LLDException& e) {
    EXPECT_STREQ(e.what(), "space already finalized");
  }
  EXPECT_EQ(a.finalizeCalls, 1);
}
