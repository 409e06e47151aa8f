// Once a space is initialised, feeding it (with and without rate
// conversion), storing frames and listing recent frames allocate nothing.
// Every allocation of this binary is counted (testsupport/AllocationCounter.h).
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "descriptors/engine/tests/FakeDescriptor.h"
#include "testsupport/AllocationCounter.h"

using namespace zorvandescriptor;
using zorvandescriptor::testing::FakeDescriptor;
using zorvandescriptor::testing::fakeKey;
using zorvandescriptor::testing::FakeOptions;

namespace {

// Two descriptors: one copies the frame, the other reads its two newest
// frames through last_frames, as a spectral variation does.
void runAudioPath(double inputRate, double analysisRate, unsigned block, unsigned maxBlock) {
  std::unique_ptr<ModelingSpace> s(new ModelingSpace(
      inputRate, analysisRate, analysisRate / 2, 101 / analysisRate, 50 / analysisRate,
      ModelingSpace::ChromaInit(), false, static_cast<int>(maxBlock), 1, 24,
      ModelingSpace::s_defaultReducedBands, 13, 12, 20));
  FakeOptions copyOpts;
  copyOpts.dimensions = s->windowSize;
  FakeDescriptor copy(s.get(), fakeKey<1>(), "Copy", copyOpts);
  copy.fill = [](FakeDescriptor& d, FakeDescriptor::Frame& f) {
    for (int k = 0; k < f.size(); ++k) f[k] = d.space->frame[k];
  };
  FakeOptions varOpts;
  varOpts.inputs = {Loki::TypeInfo(fakeKey<1>())};
  varOpts.cycle = 2;
  varOpts.preload = 1;
  FakeDescriptor variation(s.get(), fakeKey<2>(), "Variation", varOpts);
  LLDMetaInfo::FrameList recent;
  recent.do_resize(2, nullptr);  // the frame function's list, sized once
  LLDMetaInfo* input = s->lookup(fakeKey<1>());
  variation.fill = [&recent, input](FakeDescriptor& d, FakeDescriptor::Frame& f) {
    d.space->last_frames(input, 2, recent);
    f[0] = (*recent[1])[0] - (*recent[0])[0];
  };
  s->init(nullptr, 0, 0, 0);

  std::vector<double> x(20000);
  for (size_t i = 0; i < x.size(); ++i) x[i] = 0.001 * static_cast<double>(i % 977);
  int frames = 0;
  {
    zorvan::testing::AllocationCount c;
    for (size_t done = 0; done < x.size(); done += block)
      frames +=
          s->push(x.data() + done, static_cast<unsigned>(std::min<size_t>(block, x.size() - done)));
    frames += s->flush(64);
    frames += s->prepad(300);
    EXPECT_EQ(c.count(), 0);
  }
  EXPECT_GT(frames, 100);
  EXPECT_EQ(variation.computations, frames - 1);
}

}  // namespace

TEST(AudioPath, CountingWorks) {
  {
    zorvan::testing::AllocationCount c;
    std::unique_ptr<int> p(new int(3));
    EXPECT_EQ(c.count(), 1);
  }
  {
    // The toolkit's storage comes from the C heap.
    zorvan::testing::AllocationCount c;
    tensl::Container::TenslVector<double> v;
    c.reset();
    v.do_resize(100, 1.0);
    EXPECT_GE(c.count(), 1);
  }
}

TEST(AudioPath, NoAllocationWithoutConversion) { runAudioPath(22050, 22050, 256, 256); }

TEST(AudioPath, NoAllocationWithConversion) { runAudioPath(44100, 22050, 256, 256); }

// Blocks longer than the converter was built for are split, still without allocating.
TEST(AudioPath, NoAllocationWithLongBlocks) { runAudioPath(48000, 22050, 1000, 128); }
