// Streaming through the real facade: reports, frame times, block sizes, the
// end of the stream and builds that fail.
#include <cmath>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "descriptors/zdesc/tests/FacadeRun.h"
#include "descriptors/zdesc/zdesc_impl.h"

namespace {

using zdesc::internal::ImplAccess;
using zdesc_test::Frame;
using zdesc_test::Recorder;

// Window and hop in analysis samples, computed from the settings as the space does.
int oddWindow(double seconds, double rate) {
  int w = static_cast<int>(std::round(seconds * rate));
  return w % 2 ? w : w + 1;
}
int hopSamples(double seconds, double rate) { return static_cast<int>(std::round(seconds * rate)); }

long framesWritten(zdesc::zdesc& f) {
  return ImplAccess::of(f).outputSlots[0].metaInfo->framesWritten;
}

int noteCount = 0;
void note(double, void*) { ++noteCount; }

TEST(Streaming, WithoutABuildComputeReturnsMinusOneAndCallsNothing) {
  zdesc::zdesc f(44100, 0.0232, 0.0116);
  std::vector<double> x(1000, 0.1);
  std::vector<float> y(1000, 0.1f);
  noteCount = 0;
  EXPECT_EQ(f.compute(1000, x.data(), nullptr, note, note, nullptr), -1);
  EXPECT_EQ(f.compute(1000, y.data(), nullptr, note, note, nullptr), -1);
  EXPECT_EQ(f.compute(0, static_cast<const double*>(nullptr), nullptr, note, note, nullptr), -1);
  EXPECT_EQ(noteCount, 0);
  EXPECT_FALSE(f.build_descriptors());  // nothing requested
  EXPECT_EQ(f.compute(1000, x.data(), nullptr, note, note, nullptr), -1);

  ASSERT_TRUE(f.set_descriptor(0, 0));
  ASSERT_TRUE(f.build_descriptors());
  EXPECT_EQ(f.compute(0, x.data(), nullptr, note, note, nullptr), 0);
  EXPECT_EQ(f.compute(-5, x.data(), nullptr, note, note, nullptr), 0);
  EXPECT_EQ(noteCount, 0);
  f.compute(0, static_cast<const float*>(nullptr), nullptr, nullptr, nullptr, nullptr);
  // The stream has ended: the build is released.
  EXPECT_EQ(ImplAccess::of(f).space, nullptr);
  EXPECT_EQ(f.compute(1000, x.data(), nullptr, note, note, nullptr), -1);
  EXPECT_EQ(f.compute(0, static_cast<const double*>(nullptr), nullptr, note, note, nullptr), -1);
}

// Frame n is reported at (n - 1) hop + half the window, in analysis samples,
// and every report carries the same frame to all callbacks.
TEST(Streaming, FrameTimesCountFromTheBuild) {
  struct Case {
    double input;
    int resampleTo;
  };
  for (const Case c : {Case{22050, 0}, Case{44100, 22050}}) {
    SCOPED_TRACE(c.input);
    const double window = 0.0232, hop = 0.0116;
    zdesc::zdesc f(c.input, window, hop);
    f.set_ResampleTo(c.resampleTo);
    f.set_descriptor(0, 0);
    f.set_descriptor(4, 0);
    ASSERT_TRUE(f.build_descriptors());
    const double rate = c.resampleTo ? c.resampleTo : c.input;
    const int W = oddWindow(window, rate), H = hopSamples(hop, rate);
    Recorder r;
    r.feed(f, zdesc_test::tones({{0.5, 440}}, c.input, static_cast<int>(c.input)), 64);
    ASSERT_GT(r.frames.size(), 10u);
    EXPECT_EQ(r.returned, static_cast<int>(r.frames.size()));
    EXPECT_EQ(static_cast<long>(r.frames.size()), framesWritten(f));
    for (size_t k = 0; k < r.frames.size(); ++k) {
      const double expected = (k * H + 0.5 * W) / rate;
      EXPECT_NEAR(r.frames[k].start, expected, 1e-12) << k;
      EXPECT_EQ(r.frames[k].end, r.frames[k].start);
      ASSERT_EQ(r.frames[k].values.size(), 2u);
    }
    // A new build starts counting again.
    ASSERT_TRUE(f.build_descriptors());
    Recorder again;
    again.feed(f, zdesc_test::tones({{0.5, 440}}, c.input, static_cast<int>(c.input)), 64);
    ASSERT_FALSE(again.frames.empty());
    EXPECT_EQ(again.frames[0].start, r.frames[0].start);
  }
}

// All 48 descriptors (and a few more variations) analysed at 22050 Hz from 44100 Hz.
void requestAll48(zdesc::zdesc& f) {
  f.set_ResampleTo(22050);
  for (int i = 0; i < 48; ++i) f.set_descriptor(i, 0);
  f.set_descriptor(4, 3);
  f.set_descriptor(43, 1);
  f.set_descriptor(47, 1);
}

// A three-partial tone with a little noise, each sample a float value.
std::vector<double> mixture() {
  std::vector<double> x = zdesc_test::tones({{0.4, 220}, {0.2, 440}, {0.1, 660}}, 44100, 20000);
  const std::vector<double> noise = zdesc_test::whiteNoise(0.01, 20000);
  for (size_t i = 0; i < x.size(); ++i) x[i] = static_cast<float>(x[i] + noise[i]);
  return x;
}

std::vector<Frame> runAll48(int block, bool asFloat) {
  zdesc::zdesc f(44100, 1024.0 / 44100, 512.0 / 44100);
  requestAll48(f);
  if (!f.build_descriptors()) return {};
  const std::vector<double> x = mixture();
  Recorder r;
  if (asFloat)
    r.feed(f, std::vector<float>(x.begin(), x.end()), block);
  else
    r.feed(f, x, block);
  r.end(f);
  return r.frames;
}

// The same signal in blocks of 1, 64 or all at once gives the same frames, bit
// for bit, at the same times (rate conversion included).
TEST(Streaming, BlockSizeDoesNotChangeTheFrames) {
  const std::vector<Frame> ones = runAll48(1, false);
  ASSERT_GT(ones.size(), 30u);
  for (int block : {64, 0}) {
    SCOPED_TRACE(block);
    const std::vector<Frame> other = runAll48(block, false);
    // A push of one hop can complete two frames only rarely; every frame
    // reported must be one of the block-of-1 frames, identical.
    ASSERT_GE(other.size(), ones.size() - 2);
    size_t j = 0;
    for (const Frame& fr : other) {
      while (j < ones.size() && ones[j].start < fr.start) ++j;
      ASSERT_LT(j, ones.size());
      ASSERT_EQ(ones[j].start, fr.start);
      ASSERT_EQ(ones[j].values.size(), fr.values.size());
      for (size_t v = 0; v < fr.values.size(); ++v) {
        EXPECT_EQ(ones[j].values[v].descriptor, fr.values[v].descriptor);
        EXPECT_EQ(ones[j].values[v].values, fr.values[v].values)
            << "descriptor " << fr.values[v].descriptor << " at " << fr.start;
      }
    }
    EXPECT_EQ(other.back().start, ones.back().start);
  }
}

TEST(Streaming, SinglePrecisionInputMatchesTheSameValuesInDoubles) {
  const std::vector<Frame> viaFloat = runAll48(64, true);
  const std::vector<Frame> viaDouble = runAll48(64, false);
  ASSERT_GT(viaDouble.size(), 30u);
  ASSERT_EQ(viaDouble.size(), viaFloat.size());
  for (size_t k = 0; k < viaDouble.size(); ++k) {
    ASSERT_EQ(viaDouble[k].start, viaFloat[k].start);
    for (size_t v = 0; v < viaDouble[k].values.size(); ++v)
      EXPECT_EQ(viaDouble[k].values[v].values, viaFloat[k].values[v].values);
  }
}

// A push that completes two frames reports both, in order, each with its own
// time and values: pushes of 92 input samples give 100 or 101 samples at
// 48000 Hz, against a hop of 100. One-sample pushes, which never complete two
// frames, give the frames to compare with.
TEST(Streaming, APushThatCompletesTwoFramesReportsBoth) {
  const double hop = 100.4 / 48000, window = 0.01;
  auto build = [&](zdesc::zdesc& f) {
    f.set_ResampleTo(48000);
    f.set_descriptor(0, 0);
    ASSERT_TRUE(f.build_descriptors());
    ASSERT_EQ(ImplAccess::of(f).pushBlockSize, 92);
  };
  std::vector<double> x = zdesc_test::tones({{1.0, 300}}, 44100, 100000);
  for (size_t i = 0; i < x.size(); ++i) x[i] *= 1.0 + i / 20000.0;  // energy grows frame by frame

  zdesc::zdesc every(44100, window, hop);
  build(every);
  Recorder all;
  all.feed(every, x, 1);
  EXPECT_EQ(static_cast<long>(all.frames.size()), framesWritten(every));

  zdesc::zdesc whole(44100, window, hop);
  build(whole);
  Recorder r;
  r.feed(whole, x, 0);
  EXPECT_EQ(framesWritten(whole), static_cast<long>(all.frames.size()));
  ASSERT_EQ(r.frames.size(), all.frames.size());
  EXPECT_EQ(r.returned, static_cast<int>(r.frames.size()));
  const double period = 100.0 / 48000, first = 0.5 * 481 / 48000;
  for (size_t k = 0; k < r.frames.size(); ++k) {
    ASSERT_NEAR(r.frames[k].start, first + static_cast<double>(k) * period, 1e-12) << k;
    EXPECT_EQ(r.frames[k].first(0), all.frames[k].first(0)) << k;
  }
}

TEST(Streaming, NullCallbacksAreSkippedOneByOneAndReportsStillCount) {
  zdesc::zdesc f(22050, 0.0232, 0.0116);
  f.set_descriptor(0, 0);
  ASSERT_TRUE(f.build_descriptors());
  const std::vector<double> x = zdesc_test::tones({{0.5, 440}}, 22050, 22050);
  noteCount = 0;
  const int half = 11025;
  const int first = f.compute(half, x.data(), nullptr, note, nullptr, nullptr);
  EXPECT_GT(first, 0);
  EXPECT_EQ(noteCount, first);
  const int second = f.compute(half, x.data() + half, nullptr, nullptr, nullptr, nullptr);
  EXPECT_GT(second, 0);
  EXPECT_EQ(first + second, framesWritten(f));
}

// A hop shorter than one input sample still advances: each push takes one sample.
TEST(Streaming, AHopBelowOneInputSamplePushesOneSampleAtATime) {
  zdesc::zdesc f(44100, 0.01, 0.9999 / 44100);
  f.set_descriptor(0, 0);
  ASSERT_TRUE(f.build_descriptors());
  EXPECT_EQ(ImplAccess::of(f).pushBlockSize, 1);
  const std::vector<double> x(1000, 0.25);
  Recorder r;
  r.feed(f, x, 0);
  EXPECT_EQ(r.frames.size(), 1000u - 441 + 1);
}

// A spectral variation's preloaded (zero) frame is its first frame, reported once the frame loop
// has analysed the first window, never before: alone, a stream shorter than a window (at its end
// too, with or without a converter) reports nothing; in the first slot, the first report carries
// every other descriptor's first frame, as the same selection without the variation does.
TEST(Streaming, APreloadedFrameIsReportedOnlyWithTheFirstAnalysisFrame) {
  const int variations[] = {13, 24, 41};       // spectral, perceptual and harmonic variation
  const double window = 0.0232, hop = 0.0116;  // 513 and 256 samples at 22050 Hz
  for (const double input : {22050.0, 44100.0})
    for (const int v : variations) {
      SCOPED_TRACE(std::to_string(v) + " at " + std::to_string(input));
      const int W = 513, H = 256;
      const double ratio = input / 22050;
      const std::vector<double> x = zdesc_test::tones({{0.5, 440}, {0.2, 1250}}, input,
                                                      static_cast<int>(ratio * (W + 6 * H)));
      auto build = [&](zdesc::zdesc& f, bool with_variation) {
        f.set_ResampleTo(22050);
        if (with_variation) {
          ASSERT_TRUE(f.set_descriptor(v, 0));
        }
        ASSERT_TRUE(f.set_descriptor(4, 0));
        ASSERT_TRUE(f.build_descriptors());
      };
      // Less than a window, then the end of the stream: no frame at all.
      for (const int n : {1, 10, static_cast<int>(ratio * (W - 20))}) {
        zdesc::zdesc alone(input, window, hop);
        alone.set_ResampleTo(22050);
        ASSERT_TRUE(alone.set_descriptor(v, 0));
        ASSERT_TRUE(alone.build_descriptors());
        Recorder r;
        r.feed(alone, std::vector<double>(x.begin(), x.begin() + n), 7);
        r.end(alone);
        EXPECT_TRUE(r.frames.empty()) << n;
        EXPECT_EQ(r.returned, 0) << n;
      }
      // The whole signal: the same frames as without the variation, whose first is 0.
      zdesc::zdesc with(input, window, hop), without(input, window, hop);
      build(with, true);
      build(without, false);
      Recorder a, b;
      a.feed(with, x, 64);
      a.end(with);
      b.feed(without, x, 64);
      b.end(without);
      ASSERT_EQ(b.frames.size(), 7u);
      ASSERT_EQ(a.frames.size(), b.frames.size());
      for (size_t k = 0; k < a.frames.size(); ++k) {
        EXPECT_NEAR(a.frames[k].start, (k * H + 0.5 * W) / 22050, 1e-12) << k;
        EXPECT_EQ(a.frames[k].start, b.frames[k].start) << k;
        ASSERT_NE(a.frames[k].find(4), nullptr);
        EXPECT_EQ(*a.frames[k].find(4), *b.frames[k].find(4)) << k;
      }
      EXPECT_EQ(a.frames[0].first(v), 0.0);
      EXPECT_GT(a.frames[1].first(v), 0.0);
    }
}

// The end of the stream feeds the converter's tail, whose last samples complete
// one more frame, reported after the space is finalized.
TEST(Streaming, EndOfStreamDrainsTheTailAndReportsTheLastFrame) {
  const double window = 0.0232, hop = 0.0116;  // 513 and 256 samples at 22050
  const int W = 513, H = 256;
  const int D = zdesc::internal::UnlockedMS(44100, 22050, window, hop, 511).resampler.delay();
  ASSERT_GT(D, 0);
  ASSERT_LT(D, H);
  // The whole stream converts to ceil(N / 2) samples, the last frame ending
  // exactly on the last one: N = 2 (W + 9 H).
  const int N = 2 * (W + 9 * H);
  zdesc::zdesc f(44100, window, hop);
  f.set_ResampleTo(22050);
  f.set_descriptor(0, 0);
  ASSERT_TRUE(f.build_descriptors());
  Recorder r;
  r.feed(f, zdesc_test::tones({{0.5, 440}}, 44100, N), 64);
  EXPECT_EQ(r.frames.size(), 9u);  // the tenth frame waits for the tail
  const int last = f.compute(0, static_cast<const double*>(nullptr), Recorder::onData,
                             Recorder::onStart, Recorder::onEnd, &r);
  EXPECT_EQ(last, 1);
  ASSERT_EQ(r.frames.size(), 10u);
  EXPECT_NEAR(r.frames.back().start, (9.0 * H + 0.5 * W) / 22050, 1e-12);
  EXPECT_EQ(ImplAccess::of(f).space, nullptr);

  // Without conversion the end feeds nothing and reports nothing new.
  zdesc::zdesc g(22050, window, hop);
  g.set_descriptor(0, 0);
  ASSERT_TRUE(g.build_descriptors());
  Recorder s;
  s.feed(g, zdesc_test::tones({{0.5, 440}}, 22050, W + 3 * H + 100), 64);
  EXPECT_EQ(s.frames.size(), 4u);
  EXPECT_EQ(g.compute(0, static_cast<const double*>(nullptr), nullptr, nullptr, nullptr, nullptr),
            0);
  EXPECT_EQ(g.compute(10, std::vector<double>(10).data(), nullptr, nullptr, nullptr, nullptr), -1);
}

// The end of the stream a step at a time reports, one frame a step, the frames a null block
// reports at once (a tail of several frames at a hop of one analysis sample), the last step
// says so and releases the build, and a step without a build returns -1.
TEST(Streaming, EndStepsReportTheTailFrameByFrame) {
  const double window = 1024 / 48000.0, hop = 24 / 48000.0;  // 43 and 1 samples at 2000 Hz
  const std::vector<double> x = zdesc_test::tones({{0.5, 220}}, 48000, 4800);
  Recorder whole, steps;
  for (Recorder* r : {&whole, &steps}) {
    zdesc::zdesc f(48000, window, hop);
    f.set_ResampleTo(2000);
    f.set_descriptor(4, 0);
    ASSERT_TRUE(f.build_descriptors());
    r->feed(f, x, 24);
    const size_t fed = r->frames.size();
    if (r == &whole) {
      r->end(f);
      EXPECT_GT(r->frames.size(), fed + 2);  // several frames come from the tail
      continue;
    }
    bool ended = false;
    int calls = 0;
    while (!ended) {
      const size_t before = r->frames.size();
      const int n = f.end_step(Recorder::onData, Recorder::onStart, Recorder::onEnd, r, &ended);
      ASSERT_GE(n, 0);
      ASSERT_LE(n, 1);
      EXPECT_EQ(r->frames.size(), before + static_cast<size_t>(n));
      ASSERT_LT(++calls, 1000);
    }
    EXPECT_EQ(ImplAccess::of(f).space, nullptr);
    EXPECT_EQ(f.end_step(nullptr, nullptr, nullptr, nullptr, &ended), -1);
    EXPECT_TRUE(ended);
  }
  ASSERT_EQ(steps.frames.size(), whole.frames.size());
  for (size_t k = 0; k < whole.frames.size(); ++k) {
    EXPECT_EQ(steps.frames[k].start, whole.frames[k].start) << k;
    EXPECT_EQ(steps.frames[k].first(4), whole.frames[k].first(4)) << k;
  }
}

std::string buildError(zdesc::zdesc& f) {
  try {
    f.build_descriptors();
  } catch (const std::exception& e) {
    return e.what();
  }
  return "";
}

// A build that fails, before or after its space exists, leaves the previous
// build analysing as if nothing had happened.
TEST(Streaming, AFailedBuildKeepsThePreviousOneWorking) {
  const std::vector<double> x = zdesc_test::tones({{0.5, 440}, {0.25, 1500}}, 44100, 44100);
  auto setUp = [](zdesc::zdesc& f) {
    f.set_ResampleTo(22050);
    f.set_descriptor(0, 0);
    f.set_descriptor(4, 0);
    f.set_descriptor(12, 1);
    ASSERT_TRUE(f.build_descriptors());
  };
  zdesc::zdesc plain(44100, 0.0232, 0.0116);
  setUp(plain);
  Recorder expected;
  expected.feed(plain, x, 64);
  expected.end(plain);

  zdesc::zdesc f(44100, 0.0232, 0.0116);
  setUp(f);
  Recorder r;
  const std::vector<double> head(x.begin(), x.begin() + 20000), tail(x.begin() + 20000, x.end());
  r.feed(f, head, 64);
  const zdesc::internal::UnlockedMS* space = ImplAccess::of(f).space.get();
  f.set_window("Hanning");
  EXPECT_EQ(buildError(f), "invalid window type");
  f.set_window("hanning");
  f.set_ResampleTo(-1);
  EXPECT_EQ(buildError(f), "invalid resampling rate");
  f.set_ResampleTo(22050);
  f.set_descriptor(29, 0);
  f.set_NumMFCCs(30);
  EXPECT_EQ(buildError(f), "invalid number of MFCC");
  EXPECT_EQ(ImplAccess::of(f).space.get(), space);
  r.feed(f, tail, 64);
  r.end(f);

  ASSERT_EQ(r.frames.size(), expected.frames.size());
  for (size_t k = 0; k < r.frames.size(); ++k) {
    ASSERT_EQ(r.frames[k].start, expected.frames[k].start);
    ASSERT_EQ(r.frames[k].values.size(), 3u);
    for (size_t v = 0; v < 3; ++v)
      EXPECT_EQ(r.frames[k].values[v].values, expected.frames[k].values[v].values);
  }
}

TEST(Streaming, DestroyingAFacadeInEveryState) {
  { zdesc::zdesc never(44100, 0.0232, 0.0116); }
  {
    zdesc::zdesc built(44100, 0.0232, 0.0116);
    built.set_descriptor(47, 0);
    built.set_descriptor(30, 2);
    ASSERT_TRUE(built.build_descriptors());
    ASSERT_TRUE(built.build_descriptors());  // replaces a build never ended
  }
  {
    zdesc::zdesc ended(44100, 0.0232, 0.0116);
    ended.set_ResampleTo(22050);
    ended.set_descriptor(2, 0);
    ASSERT_TRUE(ended.build_descriptors());
    ended.compute(5000, std::vector<double>(5000, 0.1).data(), nullptr, nullptr, nullptr, nullptr);
    ended.compute(0, static_cast<const double*>(nullptr), nullptr, nullptr, nullptr, nullptr);
  }
}

}  // namespace
