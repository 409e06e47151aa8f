// The descriptor base: dimension checks, scheduling-policy validation, the
// bin limit and the standard implementation of LowLevelDescriptor.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "descriptors/engine/LowLevelDescriptor.h"
#include "descriptors/engine/tests/FakeDescriptor.h"

using namespace zorvandescriptor;
using zorvandescriptor::testing::FakeDescriptor;
using zorvandescriptor::testing::fakeKey;
using zorvandescriptor::testing::FakeOptions;
using zorvandescriptor::testing::makePlainSpace;

namespace {
struct SomeType {};

std::string messageOf(void (*f)()) {
  try {
    f();
  } catch (const LLDException& e) {
    return e.what();
  }
  return "<no exception>";
}
}  // namespace

TEST(DescriptorBase, CheckDimensions) {
  const std::type_info& t = typeid(SomeType);
  EXPECT_EQ(AbstractDescriptor::checkDimensions(-1, -1, t), -1);
  EXPECT_EQ(AbstractDescriptor::checkDimensions(5, -1, t), 5);
  EXPECT_EQ(AbstractDescriptor::checkDimensions(-1, 7, t), 7);
  EXPECT_EQ(AbstractDescriptor::checkDimensions(3, 3, t), 3);
  EXPECT_EQ(messageOf([] { AbstractDescriptor::checkDimensions(3, 4, typeid(SomeType)); }),
            std::string("specified dimensions don't match with requirements for ") +
                typeid(SomeType).name());
}

TEST(DescriptorBase, DefineSize) {
  std::unique_ptr<ModelingSpace> space(makePlainSpace(11, 5));
  FakeOptions o;
  o.dimensions = -1;
  FakeDescriptor d(space.get(), fakeKey<1>(), "Sized", o);
  d.defineSize(-1);
  EXPECT_EQ(d.dimensions, -1);
  d.defineSize(12);
  d.defineSize(12);
  EXPECT_EQ(d.dimensions, 12);
  d.defineSize(-1);
  EXPECT_EQ(d.dimensions, 12);
  try {
    d.defineSize(10);
    FAIL();
  } catch (const LLDException& e) {
    EXPECT_STREQ(e.what(), "invalid dimension redefinition for Sized (ShortTermFeature)");
  }
  EXPECT_EQ(d.dimensions, 12);
}

namespace {

// A descriptor on the bare base: cycle c, offset c, reads c frames of each input,
// writes one frame per computation.
struct Plain : AbstractDescriptor {
  Plain(ModelingSpace* s, const std::type_info& key, int dims, int vars, int cycle,
        std::vector<Loki::TypeInfo> deps, ResultStorage st, int preload)
      : AbstractDescriptor(s, dims, vars, cycle, deps, st, preload), key(key), cycle(cycle) {
    s->add_desc(this, key);
  }
  void schedule() override {
    if (count >= cycle) space->new_frame(key);
    ++count;
  }
  void finalize() override {}
  int trigger() const override { return count; }
  void incrementTrigger() override { ++count; }
  int hopFrames() const override { return 1; }
  int span() const override { return 1; }
  int offset() const override { return cycle; }
  const char* name() override { return "Plain"; }
  int outputFrames(int n) const override { return preloadedFrames + 1 - cycle + n; }
  int maxReadFrames() const override { return cycle; }
  const std::type_info& key;
  int cycle;
  int count = 1;
};

}  // namespace

TEST(DescriptorBase, ConstructionArgumentsShapeWhatTheSpaceStores) {
  // 100 samples, window 11, hop 5: 18 analysis frames.
  std::unique_ptr<ModelingSpace> space(makePlainSpace(11, 5));
  Plain source(space.get(), fakeKey<1>(), 4, 2, 1, {}, Saved, 0);
  std::unique_ptr<Plain> reader;
  {
    // The dependency list is the caller's temporary: the descriptor keeps its own copy.
    std::vector<Loki::TypeInfo> deps = {Loki::TypeInfo(fakeKey<1>())};
    reader.reset(new Plain(space.get(), fakeKey<2>(), 1, 3, 3, deps, Temporary, 1));
    deps.assign(4, Loki::TypeInfo(fakeKey<9>()));
  }
  // Saved storage leaves the frame count to the space; Temporary starts at one frame.
  EXPECT_EQ(source.lifeFrames, -1);
  EXPECT_EQ(reader->lifeFrames, 1);
  EXPECT_EQ(reader->parentOffset, 0);
  space->init(nullptr, 100, 0, 0);
  // The copied dependency orders the graph and raises the input's life to the
  // reader's three frames; the Saved input is sized for the whole input.
  ASSERT_EQ(space->graph.size(), 2u);
  EXPECT_EQ(space->graph[0], &source);
  EXPECT_EQ(space->graph[1], reader.get());
  EXPECT_EQ(reader->parentOffset, 1);
  EXPECT_EQ(source.parentOffset, -1);
  LLDMetaInfo* in = space->lookup(fakeKey<1>());
  LLDMetaInfo* out = space->lookup(fakeKey<2>());
  EXPECT_EQ(in->slotCount(), 18);
  EXPECT_EQ(out->slotCount(), 1);
  // The preloaded frame counts as written before any computation.
  EXPECT_EQ(in->framesWritten, 0);
  EXPECT_EQ(out->framesWritten, 1);

  std::vector<double> signal(100, 0.5);
  space->consume(signal.data(), 100);
  // Every frame of the Saved input is kept, each of 4 dimensions by 2 variations; the
  // reader computes from its third frame on, into frames of 1 x 3.
  EXPECT_EQ(in->framesWritten, 18);
  EXPECT_EQ(out->framesWritten, 1 + 16);
  LLDMetaInfo::FrameList frames;
  space->last_frames(in, 18, frames);
  ASSERT_EQ(frames.size(), 18);
  for (int k = 0; k < frames.size(); ++k) {
    EXPECT_EQ(frames[k]->rows(), 4) << k;
    EXPECT_EQ(frames[k]->cols(), 2) << k;
  }
  space->last_frames(out, 5, frames);
  ASSERT_EQ(frames.size(), 1);
  EXPECT_EQ(frames[0]->rows(), 1);
  EXPECT_EQ(frames[0]->cols(), 3);
  // The family every descriptor of the base reports.
  EXPECT_STREQ(source.family(), "ShortTermFeature");
  EXPECT_STREQ(AbstractDescriptor::shortTermFamily(), "ShortTermFeature");
}

TEST(SchedulingPolicy, Validation) {
  const std::type_info& t = typeid(SomeType);
  const std::string name = t.name();
  struct Case {
    int required, specified, hop;
    int cycle;            // expected when accepted
    std::string message;  // expected when refused
  };
  const Case cases[] = {
      {-1, -1, 1, 0, "invalid number of cycle frames specified (-1) for " + name},
      {-1, 3, 1, 3, ""},
      {2, -1, 1, 2, ""},
      {2, 2, 1, 2, ""},
      {2, 3, 1, 0, "specified cycle frames don't match with requirements for " + name},
      {0, 0, 1, 0, "invalid number of cycle frames specified (0) for " + name},
      {1, 1, 0, 0, "invalid number of hop frames specified (0) for " + name},
      {1, 1, -4, 0, "invalid number of hop frames specified (-4) for " + name},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.required << "," << c.specified << "," << c.hop);
    try {
      AbstractSchedulingPolicyBase p(c.required, c.specified, c.hop, t);
      EXPECT_TRUE(c.message.empty()) << "accepted";
      EXPECT_EQ(p.cycle, c.cycle);
      EXPECT_EQ(p.hop, c.hop);
      EXPECT_EQ(p.triggerCount, 1);
    } catch (const LLDException& e) {
      EXPECT_EQ(e.what(), c.message);
    }
  }
}

TEST(SpectrumLimit, ComputeLimit) {
  struct Case {
    double rate;
    int size;
    double maxFrequency;
    bool skipDC;
    int bins;
  };
  // Closed form: the bins k (from skipDC on) with k * rate / size below maxFrequency.
  const Case cases[] = {
      {22050, 2048, 11025, false, 1024}, {22050, 2048, 11025, true, 1023},
      {22050, 2048, 5000, false, 465},   {22050, 2048, 5000, true, 464},
      {22050, 2048, 0, false, 0},        {1000, 100, 250, false, 25},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(AbstractSpectrum::computeLimit(c.rate, c.size, c.maxFrequency, c.skipDC), c.bins)
        << c.maxFrequency << " " << c.skipDC;
    int count = 0;
    for (int k = c.skipDC ? 1 : 0; k * c.rate / c.size < c.maxFrequency; ++k) ++count;
    EXPECT_EQ(count, c.bins);
  }
  for (double bad : {11025.001, -0.5, std::numeric_limits<double>::quiet_NaN()}) {
    try {
      AbstractSpectrum::computeLimit(22050, 2048, bad, false);
      FAIL() << bad;
    } catch (const LLDException& e) {
      EXPECT_STREQ(e.what(), "invalid max frequency specified");
    }
  }
}

// A descriptor built the catalogue's way: a leaf over LowLevelDescriptor with
// an Algorithm tag naming it and its input.
namespace {

template <class Desc, class... Inputs> struct CopyAlgorithm {};

struct SourceLeaf;
struct CopyLeaf;

struct SourceLeaf : LowLevelDescriptor<TemporalDescription<SourceLeaf, CopyAlgorithm<SourceLeaf> >,
                                       CopyAlgorithm<SourceLeaf> > {
  typedef LowLevelDescriptor<TemporalDescription<SourceLeaf, CopyAlgorithm<SourceLeaf> >,
                             CopyAlgorithm<SourceLeaf> >
      Base;
  explicit SourceLeaf(ModelingSpace* s) : Base(s, 1, 1, 1, 1, 1, {}) {}
  const char* name() override { return "Source"; }
  // Writes the first raw sample of the current frame.
  void compute(const ModelingSpace::FrameWriter& w) {
    (*w.space->new_frame(w.writerType))(0, 0) = w.space->frame[0];
  }
};

struct CopyLeaf
    : LowLevelDescriptor<TemporalDescription<CopyLeaf, CopyAlgorithm<CopyLeaf, SourceLeaf> >,
                         CopyAlgorithm<CopyLeaf, SourceLeaf> > {
  typedef LowLevelDescriptor<TemporalDescription<CopyLeaf, CopyAlgorithm<CopyLeaf, SourceLeaf> >,
                             CopyAlgorithm<CopyLeaf, SourceLeaf> >
      Base;
  // Cycle 2 with one preloaded frame, as the spectral variations are built.
  explicit CopyLeaf(ModelingSpace* s)
      : Base(s, 2, 2, 1, 1, 2, {Loki::TypeInfo(typeid(SourceLeaf))}, Temporary, 1) {}
  const char* name() override { return "Copy"; }
  // Column 0: the newest input value; column 1: the one before it.
  void compute(const ModelingSpace::FrameReader& r, const ModelingSpace::FrameWriter& w) {
    EXPECT_EQ(&r.inputType, &typeid(SourceLeaf));
    EXPECT_EQ(&r.readerType, &typeid(CopyLeaf));
    LLDMetaInfo* in = r.space->lookup(r.inputType);
    LLDMetaInfo::FrameList recent;
    r.space->last_frames(in, 2, recent);
    tensl::Container::TenslMatrix<double>& out = *w.space->new_frame(w.writerType);
    out(0, 0) = (*recent[recent.size() - 1])(0, 0);
    out(0, 1) = recent.size() > 1 ? (*recent[0])(0, 0) : -1;
  }
};

}  // namespace

TEST(LowLevelDescriptor, StandardImplementation) {
  std::unique_ptr<ModelingSpace> space(makePlainSpace(1, 1));
  SourceLeaf source(space.get());
  CopyLeaf copy(space.get());
  // Both registered themselves under their own class.
  EXPECT_EQ(space->lookup(typeid(SourceLeaf))->descriptor, &source);
  EXPECT_EQ(space->lookup(typeid(CopyLeaf))->descriptor, &copy);

  // The policy points at the leaf from construction on.
  EXPECT_EQ(copy.descriptor, &copy);
  EXPECT_EQ(source.descriptor, &source);
  EXPECT_EQ(copy.cycle, 2);
  EXPECT_EQ(copy.cycleFrames, 2);
  EXPECT_EQ(copy.hopFrames(), 1);
  EXPECT_EQ(copy.span(), 1);
  EXPECT_EQ(copy.offset(), 2);
  EXPECT_EQ(copy.maxReadFrames(), 2);
  EXPECT_EQ(source.outputFrames(7), 7);  // 0 + 1 - 1 + 7
  EXPECT_EQ(copy.outputFrames(7), 7);    // 1 + 1 - 2 + 7
  EXPECT_EQ(copy.trigger(), 1);

  space->init(nullptr, 0, 0, 0);
  EXPECT_EQ(source.lifeFrames, 2);  // raised to the reader's maxReadFrames
  EXPECT_EQ(copy.parentOffset, 1);
  EXPECT_EQ(source.parentOffset, -1);

  const double signal[4] = {10, 20, 30, 40};
  EXPECT_EQ(space->consume(signal, 4), 4);
  // The copy computes from its second frame on; its first is the preloaded zero frame.
  LLDMetaInfo* rec = space->lookup(typeid(CopyLeaf));
  EXPECT_EQ(rec->framesWritten, 4);
  EXPECT_EQ(copy.trigger(), 5);
  LLDMetaInfo::FrameList frames;
  space->last_frames(rec, 4, frames);
  ASSERT_EQ(frames.size(), 1);  // nobody reads the copy: one slot
  EXPECT_EQ((*frames[0])(0, 0), 40);
  EXPECT_EQ((*frames[0])(0, 1), 30);
  space->last_frames(space->lookup(typeid(SourceLeaf)), 4, frames);
  ASSERT_EQ(frames.size(), 2);
  EXPECT_EQ((*frames[0])(0, 0), 30);
  EXPECT_EQ((*frames[1])(0, 0), 40);
  copy.incrementTrigger();
  EXPECT_EQ(copy.trigger(), 6);
}

// The catalogue's order of building: the scheduling state is validated
// first, then the dimension counts are reconciled under the name of the
// LowLevelDescriptor instance, and only a complete object is attached.
namespace {

struct CheckedLeaf
    : LowLevelDescriptor<TemporalDescription<CheckedLeaf, CopyAlgorithm<CheckedLeaf> >,
                         CopyAlgorithm<CheckedLeaf> > {
  typedef LowLevelDescriptor<TemporalDescription<CheckedLeaf, CopyAlgorithm<CheckedLeaf> >,
                             CopyAlgorithm<CheckedLeaf> >
      Base;
  CheckedLeaf(ModelingSpace* s, int requiredCycle, int specifiedCycle, int requiredDims,
              int specifiedDims)
      : Base(s, requiredCycle, specifiedCycle, 1, DimensionRequest{requiredDims, specifiedDims}, 1,
             {}) {}
  const char* name() override { return "Checked"; }
  void compute(const ModelingSpace::FrameWriter&) {}
};

}  // namespace

TEST(LowLevelDescriptor, PolicyThenDimensionsThenAttachment) {
  const std::string policyName =
      typeid(AbstractSchedulingPolicy<CheckedLeaf, CopyAlgorithm<CheckedLeaf> >).name();
  const std::string baseName = typeid(CheckedLeaf::Base).name();
  struct Case {
    int requiredCycle, specifiedCycle, requiredDims, specifiedDims;
    std::string message;  // empty: accepted
    int dimensions;
  };
  const Case cases[] = {
      {1, 2, 3, 4, "specified cycle frames don't match with requirements for " + policyName, 0},
      {1, 1, 3, 4, "specified dimensions don't match with requirements for " + baseName, 0},
      {1, 1, 3, -1, "", 3},
      {-1, 2, -1, 7, "", 7},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    std::unique_ptr<ModelingSpace> space(makePlainSpace(11, 5));
    try {
      CheckedLeaf leaf(space.get(), c.requiredCycle, c.specifiedCycle, c.requiredDims,
                       c.specifiedDims);
      EXPECT_TRUE(c.message.empty()) << "accepted";
      EXPECT_EQ(leaf.dimensions, c.dimensions);
      EXPECT_EQ(space->lookup(typeid(CheckedLeaf))->descriptor, &leaf);
    } catch (const LLDException& e) {
      EXPECT_EQ(e.what(), c.message);
      EXPECT_TRUE(space->registry.empty());
    }
  }
}
