// Input ring and frame loop: frame counts, frame contents against the input
// signal, block-size independence, rate conversion, padding and drains.
#include <cmath>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "descriptors/engine/tests/FakeDescriptor.h"

using namespace zorvandescriptor;
using zorvandescriptor::testing::FakeDescriptor;
using zorvandescriptor::testing::fakeKey;
using zorvandescriptor::testing::FakeOptions;
using zorvandescriptor::testing::makePlainSpace;

namespace {

typedef std::vector<std::vector<double> > Frames;

// A descriptor that records every raw frame the space cuts.
struct Recorder {
  Recorder(ModelingSpace* s, const std::type_info& key = fakeKey<1>()) {
    FakeOptions o;
    o.dimensions = s->windowSize;
    d.reset(new FakeDescriptor(s, key, "Recorder", o));
    d->fill = [this](FakeDescriptor& self, FakeDescriptor::Frame& f) {
      const int W = self.space->windowSize;
      frames.emplace_back(self.space->frame.get(), self.space->frame.get() + W);
      for (int k = 0; k < W; ++k) f[k] = self.space->frame[k];
    };
  }
  std::unique_ptr<FakeDescriptor> d;
  Frames frames;
};

std::vector<double> signal(size_t n) {
  std::vector<double> x(n);
  for (size_t i = 0; i < n; ++i) x[i] = std::sin(0.01 * i * i) + 1e-3 * i;
  return x;
}

// Frame k of a stream is its samples k*hop .. k*hop + W - 1.
Frames cut(const std::vector<double>& x, int W, int hop) {
  Frames out;
  for (size_t start = 0; start + W <= x.size(); start += hop)
    out.emplace_back(x.begin() + start, x.begin() + start + W);
  return out;
}

ModelingSpace* makeConverting(double in, double out, int window, int hop, int maxBlock) {
  return new ModelingSpace(in, out, out / 2, window / out, hop / out, ModelingSpace::ChromaInit(),
                           false, maxBlock, 0, 24, ModelingSpace::s_defaultReducedBands, 13, 12,
                           20);
}

}  // namespace

TEST(FrameLoop, FrameCountsForWindow1103Hop256) {
  std::unique_ptr<ModelingSpace> s(makePlainSpace(1103, 256));
  ASSERT_EQ(s->windowSize, 1103);
  ASSERT_EQ(s->hopSize, 256);
  Recorder r(s.get());
  s->init(nullptr, 0, 0, 0);
  const std::vector<double> x = signal(1103 + 3 * 256);
  EXPECT_EQ(s->consume(x.data(), 0), 0);
  EXPECT_EQ(s->consume(x.data(), 1102), 0);
  EXPECT_EQ(s->consume(x.data() + 1102, 1), 1);
  EXPECT_EQ(s->consume(x.data() + 1103, 255), 0);
  EXPECT_EQ(s->consume(x.data() + 1358, 1), 1);
  EXPECT_EQ(s->consume(x.data() + 1359, 512), 2);
  EXPECT_EQ(r.frames, cut(x, 1103, 256));
}

TEST(FrameLoop, OneSampleAtATimeEqualsOneCall) {
  const std::vector<double> x = signal(5000);
  std::unique_ptr<ModelingSpace> bulk(makePlainSpace(1103, 256));
  std::unique_ptr<ModelingSpace> single(makePlainSpace(1103, 256));
  Recorder rb(bulk.get()), rs(single.get());
  bulk->init(nullptr, 0, 0, 0);
  single->init(nullptr, 0, 0, 0);
  const int total = bulk->consume(x.data(), static_cast<unsigned>(x.size()));
  int sum = 0;
  for (size_t i = 0; i < x.size(); ++i) sum += single->consume(&x[i], 1);
  EXPECT_EQ(total, (5000 - 1103) / 256 + 1);
  EXPECT_EQ(sum, total);
  EXPECT_EQ(rs.frames, rb.frames);
  EXPECT_EQ(rb.frames, cut(x, 1103, 256));
}

// The ring holds four windows; one call may still carry any number of samples.
TEST(FrameLoop, CallLongerThanTheRing) {
  std::unique_ptr<ModelingSpace> s(makePlainSpace(101, 33));
  Recorder r(s.get());
  s->init(nullptr, 0, 0, 0);
  const std::vector<double> x = signal(10 * 101);
  EXPECT_EQ(s->consume(x.data(), static_cast<unsigned>(x.size())), (1010 - 101) / 33 + 1);
  EXPECT_EQ(r.frames, cut(x, 101, 33));
}

TEST(FrameLoop, GraphRunsOncePerFrameInOrder) {
  std::unique_ptr<ModelingSpace> s(makePlainSpace(11, 5));
  FakeDescriptor a(s.get(), fakeKey<1>(), "A");
  FakeOptions o;
  o.inputs = {Loki::TypeInfo(fakeKey<1>())};
  FakeDescriptor b(s.get(), fakeKey<2>(), "B", o);
  std::vector<const FakeDescriptor*> computed;
  a.computed = b.computed = &computed;
  s->init(nullptr, 0, 0, 0);
  const std::vector<double> x = signal(21);
  EXPECT_EQ(s->consume(x.data(), 21), 3);
  EXPECT_EQ(computed, (std::vector<const FakeDescriptor*>{&a, &b, &a, &b, &a, &b}));
}

TEST(FrameLoop, BeforeInitFramesAreCutWithoutDescriptors) {
  std::unique_ptr<ModelingSpace> s(makePlainSpace(11, 5));
  const std::vector<double> x = signal(30);
  EXPECT_EQ(s->consume(x.data(), 30), 4);
  for (int k = 0; k < 11; ++k) EXPECT_EQ(s->frame[k], x[15 + k]);
}

TEST(FrameLoop, PushWithoutConversionIsConsume) {
  const std::vector<double> x = signal(3000);
  std::unique_ptr<ModelingSpace> a(makePlainSpace(101, 50, 64));
  std::unique_ptr<ModelingSpace> b(makePlainSpace(101, 50, 64));
  Recorder ra(a.get()), rb(b.get());
  a->init(nullptr, 0, 0, 0);
  b->init(nullptr, 0, 0, 0);
  // Blocks longer than maxBlockSize are fine here: there is nothing to convert.
  EXPECT_EQ(a->push(x.data(), 3000), b->consume(x.data(), 3000));
  EXPECT_EQ(ra.frames, rb.frames);
}

// Rates equal once truncated: nothing to convert, blocks go straight to the frame loop.
TEST(FrameLoop, EqualIntegerRatesPassStraightThrough) {
  std::unique_ptr<ModelingSpace> s(makeConverting(22050.5, 22050, 101, 50, 16));
  ASSERT_TRUE(s->resampling);
  ASSERT_FALSE(s->resampler.isEnabled());
  Recorder r(s.get());
  s->init(nullptr, 0, 0, 0);
  const std::vector<double> x = signal(1000);
  EXPECT_EQ(s->push(x.data(), 1000), (1000 - 101) / 50 + 1);
  EXPECT_EQ(r.frames, cut(x, 101, 50));
  // No tail to drain; the zeros are fed, and one more window is complete.
  EXPECT_EQ(s->flush(10), 1);
}

// The converted stream is compared with one batch conversion of the whole
// input by a separate converter, followed by its tail. The converter may sum
// an output's taps in another order on a block edge, so the samples are
// compared to within 1e-12; a misplaced sample is off by far more.
TEST(FrameLoop, ConvertedFramesIndependentOfBlockSizes) {
  typedef tensl::Container::VectorRange<double, tensl::tensl_tag> Range;
  const int maxBlock = 300;
  const unsigned N = 4000;
  const std::vector<double> x = signal(N);
  // Down by 2, down by 320/147, and up by 2.
  const double rates[][2] = {{44100, 22050}, {48000, 22050}, {22050, 44100}};
  for (const auto& r : rates) {
    SCOPED_TRACE(r[0]);
    ModelingSpace::ResamplerType reference(static_cast<int>(r[0]), static_cast<int>(r[1]), N);
    std::vector<double> y(static_cast<size_t>(reference.maxOutputSize(N)) + 64);
    const int m = reference.convert(Range(const_cast<double*>(x.data()), N),
                                    Range(y.data(), reference.outputSize(N)));
    const int t = reference.drain(Range(y.data() + m, reference.tailLength()));
    y.resize(static_cast<size_t>(m + t));
    ASSERT_EQ(
        static_cast<int>(y.size()),
        static_cast<int>(std::ceil(N * double(reference.upFactor()) / reference.downFactor())));

    // Blocks of every size up to and beyond maxBlockSize; the first is
    // long enough to cover the converter's delay.
    const std::vector<unsigned> sizes = {400, 1, 2, 3, 299, 300, 301, 7, 1000, 13};
    std::unique_ptr<ModelingSpace> s(makeConverting(r[0], r[1], 101, 40, maxBlock));
    Recorder rec(s.get());
    s->init(nullptr, 0, 0, 0);
    int frames = 0;
    size_t done = 0;
    for (size_t i = 0; done < x.size(); ++i) {
      unsigned n =
          std::min<unsigned>(sizes[i % sizes.size()], static_cast<unsigned>(x.size() - done));
      frames += s->push(x.data() + done, n);
      done += n;
    }
    frames += s->flushResampler();
    const Frames expected = cut(y, 101, 40);
    EXPECT_EQ(frames, static_cast<int>(expected.size()));
    ASSERT_EQ(rec.frames.size(), expected.size());
    for (size_t k = 0; k < expected.size(); ++k)
      for (int i = 0; i < 101; ++i)
        ASSERT_NEAR(rec.frames[k][i], expected[k][i], 1e-12) << "frame " << k << " sample " << i;
  }
}

// 1/2 conversion: D = 11. A first block of 21 or 22 samples yields 11
// outputs, all inside the converter's delay, and one of 10 samples yields 5:
// nothing reaches the ring and nothing is refused. What is left of the delay
// is dropped from the next block, so the stream stays aligned with the
// conversion of the whole input.
TEST(FrameLoop, FirstBlockInsideTheDelay) {
  typedef tensl::Container::VectorRange<double, tensl::tensl_tag> Range;
  const unsigned N = 600;
  const std::vector<double> x = signal(N);
  ModelingSpace::ResamplerType reference(44100, 22050, N);
  std::vector<double> y(static_cast<size_t>(reference.outputSize(N)));
  reference.convert(Range(const_cast<double*>(x.data()), N), Range(y.data(), y.size()));
  const Frames expected = cut(y, 101, 40);
  ASSERT_FALSE(expected.empty());
  for (unsigned n : {21u, 22u, 10u}) {
    SCOPED_TRACE(n);
    std::unique_ptr<ModelingSpace> s(makeConverting(44100, 22050, 101, 40, 64));
    ASSERT_EQ(s->resampler.tailLength(), 11);
    Recorder r(s.get());
    s->init(nullptr, 0, 0, 0);
    EXPECT_EQ(s->push(x.data(), n), 0);
    EXPECT_EQ(s->ring->writeIndex, 0u);
    EXPECT_EQ(s->push(x.data(), 0), 0);
    int frames = 0;
    for (unsigned done = n; done < N; done += 64)
      frames += s->push(x.data() + done, std::min(64u, N - done));
    EXPECT_EQ(frames, static_cast<int>(expected.size()));
    ASSERT_EQ(r.frames.size(), expected.size());
    for (size_t k = 0; k < expected.size(); ++k)
      for (int i = 0; i < 101; ++i)
        ASSERT_NEAR(r.frames[k][i], expected[k][i], 1e-12) << "frame " << k << " sample " << i;
  }
}

TEST(FrameLoop, PaddingAndFlush) {
  {
    std::unique_ptr<ModelingSpace> s(makePlainSpace(11, 5, 4));
    Recorder r(s.get());
    s->init(nullptr, 0, 0, 0);
    EXPECT_EQ(s->prepad(0), 0);
    // More zeros than the block buffer holds (4) are fed all the same.
    EXPECT_EQ(s->prepad(10), 0);
    const std::vector<double> x = signal(6);
    EXPECT_EQ(s->consume(x.data(), 6), 2);  // 16 samples
    std::vector<double> stream(10, 0.0);
    stream.insert(stream.end(), x.begin(), x.end());
    EXPECT_EQ(r.frames, cut(stream, 11, 5));
    // No conversion: flush feeds nothing.
    const size_t w = s->ring->writeIndex;
    EXPECT_EQ(s->flush(100), 0);
    EXPECT_EQ(s->flushResampler(), 0);
    EXPECT_EQ(s->ring->writeIndex, w);
  }
  {
    // With conversion: the tail (D values), then zeros.
    std::unique_ptr<ModelingSpace> s(makeConverting(44100, 22050, 11, 5, 64));
    ASSERT_EQ(s->resampler.tailLength(), 11);
    Recorder r(s.get());
    s->init(nullptr, 0, 0, 0);
    const std::vector<double> x = signal(64);
    EXPECT_EQ(s->push(x.data(), 64), 3);  // 32 - 11 = 21 values
    EXPECT_EQ(s->flush(25), 7);           // + 11 tail values + 25 zeros = 57
    EXPECT_EQ(r.frames.back(), std::vector<double>(11, 0.0));
  }
}
