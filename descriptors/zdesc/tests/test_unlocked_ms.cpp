// The facade's modeling space: its fixed parameters and the drain of the
// converter's tail.
#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "descriptors/zdesc/zdesc_impl.h"

namespace {

using zdesc::internal::UnlockedMS;
typedef tensl::Container::VectorRange<double, tensl::tensl_tag> Range;
typedef tensl::Container::VectorRange<const double, tensl::tensl_tag> ConstRange;

// The phase of the first term grows with i squared, so its frequency keeps rising and sweeps the
// band, and the steady cosine is added on top; no random input is used, so every run compares the
// same numbers.
std::vector<double> testSignal(int n) {
  std::vector<double> x(n);
  for (int i = 0; i < n; ++i) x[i] = std::sin(0.01 * i * i) + 0.25 * std::cos(0.3 * i);
  return x;
}

// Everything fed to the frame loop so far: the ring never wraps in these tests.
std::vector<double> fed(const UnlockedMS& space) {
  // Copies from the start of the ring up to the write position, which is the whole history only
  // while nothing has been overwritten.
  return std::vector<double>(space.ring->data, space.ring->data + space.ring->writeIndex);
}

TEST(UnlockedMS, ConstructedWithTheFacadesFixedSpaceParameters) {
  UnlockedMS space(44100, 22050, 0.0232, 0.0116, 511);
  EXPECT_TRUE(space.resampling);
  EXPECT_EQ(space.sampleRate, 22050);
  EXPECT_EQ(space.maxFrequency, 11025);
  EXPECT_EQ(space.windowSize, 513);  // round(0.0232 * 22050) = 512, made odd
  // 0.0116 * 22050 = 255.78, rounded to 256; unlike the window, the hop is not made odd.
  EXPECT_EQ(space.hopSize, 256);
  EXPECT_EQ(space.numBands, 24);
  EXPECT_EQ(space.numMFCC, 14);
  EXPECT_EQ(space.numAutocorr, 12);
  EXPECT_EQ(space.numHarmonics, 20);
  EXPECT_EQ(space.reducedBands.cols(), 4);
  EXPECT_FALSE(space.medianNormalize);
  // One hop at the input rate, rounded down: 0.0116 * 44100 = 511.56 gives 511.
  EXPECT_EQ(space.maxBlockSize, 511);
  EXPECT_EQ(space.pending, nullptr);
  EXPECT_EQ(space.pendingCount, 0);
  // An analysis rate below 1000 Hz puts the maximum frequency below 500 Hz.
  EXPECT_THROW(UnlockedMS(44100, 900, 0.0232, 0.0116, 511), zorvandescriptor::LLDException);
}

TEST(UnlockedMS, WithoutConversionThereIsNoTail) {
  UnlockedMS space(22050, 22050, 0.0232, 0.0116, 256);
  const std::vector<double> x = testSignal(300);
  space.push(x.data(), 300);
  space.start_flush();
  // With equal rates no filter delay is owed, so the flush leaves nothing pending and the ring
  // holds just the 300 pushed samples.
  EXPECT_EQ(space.pendingCount, 0);
  EXPECT_FALSE(space.feed_pending(1000));
  EXPECT_EQ(space.ring->writeIndex, 300u);
}

struct Rates {
  double input, analysis;
};

class TailDrain : public testing::TestWithParam<Rates> {};

// The stream plus its tail is the conversion of the input followed by zeros,
// and holds exactly ceil(N p / q) values however the tail is stepped.
TEST_P(TailDrain, TailContinuesTheStreamWithZerosAndCompletesIt) {
  const Rates r = GetParam();
  const int n = 3000, block = 441;
  const std::vector<double> x = testSignal(n);
  // Single samples, a step that may leave a remainder, and one meant to take the whole tail in a
  // single call.
  for (int stepSize : {1, 7, 100000}) {
    SCOPED_TRACE(stepSize);
    // Each step size needs a fresh space, since draining ends the stream.
    UnlockedMS space(r.input, r.analysis, 0.1, 0.05, block);
    for (int i = 0; i < n; i += block) space.push(x.data() + i, std::min(block, n - i));
    const unsigned streamed = static_cast<unsigned>(space.ring->writeIndex);
    space.start_flush();
    const int tail = space.pendingCount;
    EXPECT_EQ(tail, space.resampler.delay());
    ASSERT_GT(tail, 0);
    int steps = 0;
    // The call that feeds the last samples returns false and is not counted: a tail of 10 in steps
    // of 7 feeds 7 (true), then 3 (false), so steps is 1 = (10 + 6) / 7 - 1.
    while (space.feed_pending(stepSize)) {
      ++steps;
      EXPECT_EQ(space.ring->writeIndex, streamed + std::min(tail, steps * stepSize));
    }
    EXPECT_EQ(space.pendingCount, 0);
    EXPECT_EQ(steps, (tail + stepSize - 1) / stepSize - 1);
    EXPECT_FALSE(space.feed_pending(stepSize));

    const std::vector<double> got = fed(space);
    const double p = space.resampler.upFactor(), q = space.resampler.downFactor();
    // Multiplying before dividing keeps whole results exact, so ceil cannot round them up by one.
    // 44100 to 48000 is 160/147, and 3000 * 160 / 147 = 3265.3 gives 3266.
    EXPECT_EQ(got.size(), static_cast<size_t>(std::ceil(n * p / q)));

    // Reference: a converter of the same rates fed the input and then zeros.
    zorvancommon::DoubleResampler ref(static_cast<int>(r.input), static_cast<int>(r.analysis),
                                      n + 4096);
    std::vector<double> in(x);
    in.resize(n + 4096, 0.0);
    std::vector<double> out(ref.maxOutputSize(in.size()));
    // The reference converts everything in one call, so the comparison also covers the joins
    // between pushed blocks.
    const int written = ref.convert(ConstRange(in.data(), static_cast<int>(in.size())),
                                    Range(out.data(), static_cast<int>(out.size())));
    // Guards the loop below: entries of out past written are still its initial zeros, not
    // converted values.
    ASSERT_GE(written, static_cast<int>(got.size()));
    for (size_t i = 0; i < got.size(); ++i) ASSERT_NEAR(got[i], out[i], 1e-12) << i;
  }
}

INSTANTIATE_TEST_SUITE_P(Ratios, TailDrain,
                         testing::Values(Rates{44100, 22050}, Rates{22050, 44100},
                                         Rates{44100, 48000}),
                         [](const testing::TestParamInfo<Rates>& info) {
                           // The casts matter because test names may not contain a dot, which
                           // to_string of a double would insert.
                           return "From" + std::to_string(int(info.param.input)) + "To" +
                                  std::to_string(int(info.param.analysis));
                         });

TEST(UnlockedMS, AStreamShorterThanTheDelayGetsOnlyWhatItOwes) {
  UnlockedMS space(44100, 22050, 0.1, 0.05, 441);
  const std::vector<double> x = testSignal(3);
  space.push(x.data(), 3);
  space.start_flush();
  // The body is empty because the final sample is fed by the call that returns false.
  while (space.feed_pending(1)) {
  }
  EXPECT_EQ(space.ring->writeIndex, 2u);  // ceil(3 / 2)
}

}  // namespace
