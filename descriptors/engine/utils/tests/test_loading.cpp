// Windowed signal, forward transform, reduced transform and FFT sizes.
#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "descriptors/engine/utils/FD_Loading.h"
#include "descriptors/engine/utils/FD_Utilities.h"
#include "descriptors/engine/utils/tests/SpectralChain.h"

using namespace zorvandescriptor;
using zorvandescriptor::testing::FrameHarness;
using zorvandescriptor::testing::naiveDft;

// The window length is rounded up to a power of two and then doubled once per padding step: 9
// becomes 16, and padding 1 makes it 32. Lengths below 1 count as 1, so {0, 2} gives 4, and a
// negative padding counts as 0.
TEST(ForwardFFTSize, PowerOfTwoTimesPadding) {
  const int cases[][3] = {{1, 0, 1},  {0, 2, 4},      {5, 0, 8},       {8, 0, 8},
                          {9, 1, 32}, {9, -1, 16},    {1023, 0, 1024}, {1023, 1, 2048},
                          {-4, 0, 1}, {1025, 2, 8192}};
  for (const auto& c : cases)
    EXPECT_EQ(utils::FD_ForwardFFTSize(c[0], c[1]), c[2]) << c[0] << " " << c[1];
}

TEST(PreprocessedLoading, WindowAndMeanRemoval) {
  FrameHarness h(1000, 5);
  h.setOutput(5);
  h.init();
  const double w[5] = {0.1, 0.5, 1.0, 0.5, 0.1};
  h.setSignal({1, 2, 3, 4, 5});
  h.poisonOutput();
  utils::FD_PreprocessedLoading(h.space(), w, false, h.writer());
  for (int i = 0; i < 5; ++i) EXPECT_EQ(h.output()[i], (i + 1) * w[i]);

  h.poisonOutput();
  utils::FD_PreprocessedLoading(h.space(), w, true, h.writer());
  // The mean of 1 to 5 is 3. EPS joins after the subtraction and before the window factor, and the
  // exact comparison holds the code to that order of operations.
  for (int i = 0; i < 5; ++i) EXPECT_EQ(h.output()[i], ((i + 1 - 3.0) + utils::EPS) * w[i]);

  // Silence with mean removal is EPS times the window, not zeros.
  h.setSignal({0, 0, 0, 0, 0});
  utils::FD_PreprocessedLoading(h.space(), w, true, h.writer());
  for (int i = 0; i < 5; ++i) EXPECT_EQ(h.output()[i], utils::EPS * w[i]);
  // Without mean removal no EPS is added, so silence stays exactly zero.
  utils::FD_PreprocessedLoading(h.space(), w, false, h.writer());
  for (int i = 0; i < 5; ++i) EXPECT_EQ(h.output()[i], 0.0);

  h.setSignal({1, 2, 3, 4, 10});
  h.poisonOutput();
  // This loader takes neither window nor EPS: it only subtracts the mean, here 20 / 5 = 4.
  utils::FD_Loading(h.space(), h.writer());
  for (int i = 0; i < 5; ++i) EXPECT_DOUBLE_EQ(h.output()[i], (i < 4 ? i + 1 : 10) - 4.0);
}

TEST(ForwardFFT, MatchesANaiveDftOfTheZeroPaddedFrame) {
  // 1023 and 9 leave a zero-padded tail even at padding 0 (N = 1024 and 16), while 16 fills its
  // transform exactly until padding 1 doubles it to 32.
  for (int W : {1023, 9, 16}) {
    for (int padding : {0, 1}) {
      const int N = utils::FD_ForwardFFTSize(W, padding);
      const std::vector<double> x = zorvandescriptor::testing::whiteNoise(W, 7 + W);
      FrameHarness h(1000, 1);
      const int in = h.addInput(W);
      h.setOutput(N);
      h.init();
      // The plan for size N has to be in the list before the transform runs; the next test shows
      // the error raised when it is not.
      utils::FD_ForwardFFTInit(h.plans(), N);
      h.feed(in, x);
      h.poisonOutput();
      utils::FD_ForwardFFT(h.reader(in), h.writer());
      ASSERT_TRUE(h.outputWhollyWritten());
      const FrameHarness::Frame& p = h.output();
      // Bins 0 and N/2 of a real signal have no imaginary part, so the packed layout stores their
      // real parts together in slots 0 and 1. Every bin k between them takes slots 2k and 2k + 1.
      EXPECT_NEAR(p[0], naiveDft(x, N, 0).real(), 1e-9);
      EXPECT_NEAR(p[1], naiveDft(x, N, N / 2).real(), 1e-9);
      for (int k = 1; k < N / 2; ++k) {
        const std::complex<double> X = naiveDft(x, N, k);
        EXPECT_NEAR(p[2 * k], X.real(), 1e-9) << "W " << W << " bin " << k;
        EXPECT_NEAR(p[2 * k + 1], X.imag(), 1e-9) << "W " << W << " bin " << k;
      }
    }
  }
}

TEST(ForwardFFT, APlanListMissIsReportedAndTheSetUpAddsTheSize) {
  FrameHarness h(1000, 1);
  const int in = h.addInput(8);
  h.setOutput(8);
  h.init();
  h.feed(in, {1, 0, 0, 0, 0, 0, 0, 0});
  try {
    // No plan of size 8 has been added yet, so this call must throw.
    utils::FD_ForwardFFT(h.reader(in), h.writer());
    FAIL() << "a size missing from the plan list must fail";
  } catch (const tensl::error& e) {
    EXPECT_EQ(std::string(e.what()), "tensl error: realfft_vec:: Error in realfft");
  }
  // Adding the size after the failed call is enough: the same harness, input and output then work
  // without another init.
  utils::FD_ForwardFFTInit(h.plans(), 8);
  utils::FD_ForwardFFT(h.reader(in), h.writer());
  // An impulse at sample 0 has the value 1 + 0i in each bin. The even slots are real parts and
  // slot 1 is the real part of bin N/2, so these hold 1 and the other odd slots hold 0.
  for (int k = 0; k < 8; ++k) EXPECT_DOUBLE_EQ(h.output()[k], k == 1 || k % 2 == 0 ? 1.0 : 0.0);
  utils::FD_ForwardFFTInit(nullptr, 8);  // a null list: nothing to do
}

TEST(ForwardFFT, SizesOneAndTwoStayInsideTheirFrames) {
  // Size 1: the transform of one value is that value.
  {
    FrameHarness h(1000, 1);
    const int in = h.addInput(1);
    h.setOutput(1);
    h.init();
    h.feed(in, {0.75});
    // Size 1 has to work without a call to FD_ForwardFFTInit, unlike size 2 below.
    utils::FD_ForwardFFT(h.reader(in), h.writer());
    EXPECT_EQ(h.output()[0], 0.75);
  }
  {
    FrameHarness h(1000, 1);
    const int in = h.addInput(2);
    h.setOutput(2);
    h.init();
    utils::FD_ForwardFFTInit(h.plans(), 2);
    h.feed(in, {3, 1});
    utils::FD_ForwardFFT(h.reader(in), h.writer());
    // With N = 2 only the two real bins exist: 3 + 1 = 4 in slot 0 and 3 - 1 = 2 in slot 1.
    EXPECT_DOUBLE_EQ(h.output()[0], 4);
    EXPECT_DOUBLE_EQ(h.output()[1], 2);
  }
  // The reduction of a one-value transform into one (re, im) pair.
  {
    FrameHarness h(1000, 1);
    const int in = h.addInput(1);
    h.setOutput(2);
    h.init();
    h.feed(in, {0.75});
    h.poisonOutput();
    // The output is longer than the input here. Slot 1 has no source value and must be written as
    // 0, not read from beyond the one-value frame.
    utils::FD_FFTReduction(h.reader(in), h.writer());
    EXPECT_EQ(h.output()[0], 0.75);
    EXPECT_EQ(h.output()[1], 0.0);
  }
}

TEST(FFTReduction, KeepsTheFirstPairsAndClearsTheNyquistSlot) {
  // Packed transform of size 8: 5 is bin 0, 9 is bin N/2, then come the pairs (1, 2), (3, 4) and
  // (6, 7). M = 4 keeps 5, 0, 1, 2.
  const std::vector<double> packed = {5, 9, 1, 2, 3, 4, 6, 7};
  for (int M : {4, 8}) {  // L = 2, and L = N/2 (limit at half the rate)
    FrameHarness h(1000, 1);
    const int in = h.addInput(8);
    h.setOutput(M);
    h.init();
    h.feed(in, packed);
    h.poisonOutput();
    utils::FD_FFTReduction(h.reader(in), h.writer());
    ASSERT_TRUE(h.outputWhollyWritten());
    EXPECT_EQ(h.output()[0], 5);
    // The 9 is dropped even when all eight slots are kept, so that the first pair reads as a plain
    // complex bin 0, (5, 0).
    EXPECT_EQ(h.output()[1], 0);
    for (int k = 2; k < M; ++k) EXPECT_EQ(h.output()[k], packed[k]);
  }
}
