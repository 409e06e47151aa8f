// The F0 frame function: settings checks, the estimator's buffer layout, the
// choice among score kinds, and estimates of harmonic tones.
#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "descriptors/engine/tests/FrameHarness.h"
#include "descriptors/engine/utils/FD_F0.h"
#include "descriptors/engine/utils/tests/HarmonicToneFixture.h"

using namespace zorvandescriptor;
using zorvandescriptor::testing::FrameHarness;
using namespace zorvan_tone;

namespace {
// Only std::runtime_error is caught, so an exception of another type escapes and fails the calling
// test.
std::string constructionError(double sr, double fmax, double f0min, double f0max, double thr) {
  try {
    utils::FD_F0 f(sr, fmax, f0min, f0max, thr);
  } catch (const std::runtime_error& e) {
    return e.what();
  }
  return "";
}

// Runs the F0 function once on a packed spectrum of N values.
double estimate(utils::FD_F0& f, const std::vector<double>& spectrum, double rate) {
  // The harness is new for each call but f belongs to the caller, so one initialised function can
  // run on many spectra. Calling init is left to the caller, because one test needs the function
  // before it.
  FrameHarness h(rate, 1);
  const int in = h.addInput(static_cast<int>(spectrum.size()));
  h.setOutput(1);
  h.init();
  h.feed(in, spectrum);
  h.poisonOutput();
  f(h.reader(in), h.writer());
  EXPECT_TRUE(h.outputWhollyWritten());
  return h.output()(0, 0);
}
}  // namespace

TEST(F0FrameFunction, ConstructorRefusesSettingsInOrder) {
  struct Case {
    double sr, fmax, f0min, f0max, thr;
    const char* message;
  };
  // Each f0 bound is checked against the one before it: the minimum lies in 0 .. fmax and the
  // maximum in minimum .. fmax. The NaN row matters because a plain pair of below and above
  // comparisons is false for NaN and would let it through.
  const Case cases[] = {
      {22050, 30000, 50, 1000, 1, "invalid max frequency specified for f0 analysis"},
      {22050, -1, 50, 1000, 1, "invalid max frequency specified for f0 analysis"},
      {22050, NAN, 50, 1000, 1, "invalid max frequency specified for f0 analysis"},
      {22050, 22050, 50, 1000, 1, ""},  // the bound is the rate itself
      {22050, 3000, -1, 1000, 1, "invalid min range specified for f0 analysis"},
      {22050, 3000, 3001, 3001, 1, "invalid min range specified for f0 analysis"},
      {22050, 3000, 0, 1000, 1, ""},
      {22050, 3000, 200, 100, 1, "invalid max range specified for f0 analysis"},
      {22050, 3000, 200, 3001, 1, "invalid max range specified for f0 analysis"},
      {22050, 3000, 3000, 3000, 0, ""},  // equal values pass
      {22050, 3000, 200, 1000, -1, "invalid amp threshold specified for f0 analysis"},
      // The first failing check wins.
      {22050, 30000, -1, -1, -1, "invalid max frequency specified for f0 analysis"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(constructionError(c.sr, c.fmax, c.f0min, c.f0max, c.thr), c.message)
        << c.fmax << " " << c.f0min << " " << c.f0max << " " << c.thr;
}

TEST(F0FrameFunction, EstimatorThatCannotBeSetUpFailsAtInit) {
  // The constructor accepts a minimum of 0, as the table in the test above shows, so the refusal
  // has to come from init.
  utils::FD_F0 f(22050, 3000, 0, 1000, 1);
  try {
    f.init(22050, 2048);
    FAIL() << "a minimum f0 of 0 cannot be analysed";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "invalid min range specified for f0 analysis");
  }
}

TEST(F0FrameFunction, AnalysedBinsFollowTheMaximumFrequency) {
  struct Case {
    double fmax;
    int n, kept, zeroed;
  };
  // kept + zeroed is n + 2, two values for each of the n / 2 + 1 bins. With b = floor(fmax * n /
  // rate), bins 0 .. b + 1 are kept, which is 2 * b + 4 values: 1000 * 1024 / 22050 = 46.4 gives b
  // = 46 and 96 kept, leaving 930. From half the rate upwards, kept is capped at n.
  const Case cases[] = {
      {3000, 2048, 560, 1490},  // b = 278: bins 0 .. 279 analysed
      {11025, 2048, 2048, 2},   // half the rate: only the Nyquist bin cleared
      {22050, 1024, 1024, 2},
      {1000, 1024, 2 * 46 + 4, 1026 - 96},
  };
  for (const Case& c : cases) {
    // The upper f0 bound is held to fmax because the constructor refuses a larger one.
    utils::FD_F0 f(22050, c.fmax, 50, c.fmax < 1000 ? c.fmax : 1000, 1);
    // Before init the FFT size is not known, and -1 marks the count as not set.
    EXPECT_EQ(f.keptValues(), -1);
    f.init(22050, c.n);
    EXPECT_EQ(f.keptValues(), c.kept) << c.fmax;
    EXPECT_EQ(f.zeroedValues(), c.zeroed) << c.fmax;
  }
}

TEST(F0FrameFunction, MinF0IsTheStoredSinglePrecisionValue) {
  utils::FD_F0 f(22050, 3000, 55.1, 1000, 1);
  // 55.1 has no exact binary form, so its float value widened back to double differs from the
  // double 55.1. Code that derives sizes from the minimum f0 should read it from here to agree
  // with the estimator.
  EXPECT_EQ(f.min_f0(), static_cast<double>(55.1f));
}

TEST(F0FrameFunction, SilentFrameAndUninitialisedFunctionGiveZero) {
  utils::FD_F0 f(22050, 5000, 50, 1000, 50);
  EXPECT_EQ(estimate(f, std::vector<double>(2048, 0.0), 22050), 0.0);  // before init
  f.init(22050, 2048);
  EXPECT_EQ(estimate(f, std::vector<double>(2048, 0.0), 22050), 0.0);
}

TEST(F0FrameFunction, HarmonicTonesWithinOnePercent) {
  const double rate = 22050;
  const int L = 2047, N = 2048;
  utils::FD_F0 f(rate, 5000, 50, 1000, 50);
  f.init(rate, N);
  struct Case {
    double f0;
    int count;
    std::vector<int> skip;
  };
  // Without harmonic 1 the estimate has to come from the spacing of the others: 200 Hz with
  // harmonic 1 skipped holds 400, 600, 800 Hz and so on.
  const Case cases[] = {
      {80, 12, {}},   {110, 10, {}}, {200, 8, {}}, {261.6, 8, {}},
      {440, 6, {}},   {620, 5, {}},  {800, 5, {}}, {200, 8, {1}},  // missing fundamental
      {150, 10, {1}},
  };
  for (const Case& c : cases) {
    const std::vector<double> X =
        windowedSpectrum(harmonicTone(c.f0, c.count, 1.0, 0.5, c.skip), L, N, rate);
    const double got = estimate(f, X, rate);
    // The tolerance is finer than the bins: for 80 Hz it is 0.8 Hz, while a bin is 22050 / 2048 =
    // 10.8 Hz wide and the nearest one lies at 75.4 Hz. Octave errors such as 100 or 400 Hz for a
    // 200 Hz tone fall far outside it.
    EXPECT_NEAR(got, c.f0, 0.01 * c.f0) << "f0 " << c.f0;
  }
}

TEST(F0FrameFunction, BestScoreKindWithTiesToTheLowerKind) {
  struct Case {
    float s0, s1, s2;
    int row;
  };
  // A later kind wins only with a strictly higher score: in {1, 2, 2} kind 1 beats kind 0 and kind
  // 2 merely equals it, so the row is 1. All zeros still give a valid row, 0.
  const Case cases[] = {
      {0, 0, 0, 0}, {1, 1, 1, 0}, {1, 2, 2, 1},    {1, 2, 3, 2},
      {3, 2, 1, 0}, {1, 0, 1, 0}, {1, 0, 1.5f, 2}, {0, 2, 1, 1},
  };
  for (const Case& c : cases) {
    // Only the first entry of each row gets a score; zero initialisation keeps the other entries
    // defined.
    struct_resultats r[3][5] = {};
    r[0][0].score = c.s0;
    r[1][0].score = c.s1;
    r[2][0].score = c.s2;
    EXPECT_EQ(utils::FD_F0::best_row(r), c.row) << c.s0 << " " << c.s1 << " " << c.s2;
  }
}

TEST(F0FrameFunction, EstimateDependsOnTheBinAmplitudesUpToTheAnalysedBinsOnly) {
  // Each bin's amplitude is sqrt(im^2 + re^2) of that bin alone: exchanging
  // the two parts of every bin, or negating them, gives the very same
  // estimate, and so do values changed past the analysed bins. Maximum
  // frequencies with an odd and an even number of analysed bins.
  const double rate = 22050;
  const int L = 2047, N = 2048;
  // 3000 gives b = 278 and 280 analysed bins, 3050 gives b = 283 and 285 bins, so both parities
  // occur.
  for (double fmax : {3000.0, 3050.0, 5000.0, 5040.0, 11025.0}) {
    utils::FD_F0 f(rate, fmax, 50, 1000, 50);
    f.init(rate, N);
    const int kept = f.keptValues();
    for (double f0 : {110.0, 261.6, 620.0}) {
      const std::vector<double> X = windowedSpectrum(harmonicTone(f0, 8, 1.0, 0.5, {}), L, N, rate);
      const double want = estimate(f, X, rate);
      // Without this, an estimator that returned 0 for every spectrum would pass the equalities
      // below.
      EXPECT_GT(want, 0.0);
      std::vector<double> swapped = X, negated = X, tail = X;
      // Starts at 1 because the first two values are not the two parts of one bin: in the packed
      // layout they are the DC and Nyquist values.
      for (int k = 1; 2 * k + 1 < N; ++k) {
        std::swap(swapped[2 * k], swapped[2 * k + 1]);
        negated[2 * k] = -X[2 * k];
        negated[2 * k + 1] = -X[2 * k + 1];
      }
      // At 11025 kept already equals N, so nothing is changed and tail is a plain copy of X.
      for (int i = kept; i < N; ++i) tail[i] = 1e3 * (i % 7 + 1);
      // Exact equality is meant: the sum of two squares is the same in either order, and squaring
      // drops the sign.
      EXPECT_EQ(estimate(f, swapped, rate), want) << fmax << " " << f0;
      EXPECT_EQ(estimate(f, negated, rate), want) << fmax << " " << f0;
      EXPECT_EQ(estimate(f, tail, rate), want) << fmax << " " << f0;
    }
  }
}
