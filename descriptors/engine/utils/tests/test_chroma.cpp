// The chroma frame function: power spectrum scaling, the chroma computer's
// set-up, and pitch classes of real tones.
#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "descriptors/engine/tests/FrameHarness.h"
#include "descriptors/engine/utils/FD_Chroma.h"
#include "descriptors/engine/utils/tests/HarmonicToneFixture.h"

using namespace zorvandescriptor;
using zorvandescriptor::testing::FrameHarness;
using namespace zorvan_tone;

namespace {
typedef ModelingSpace::ChromaInit ChromaInit;

// A chroma function with 12 columns and a harness of its own. f stays public so that a test can
// look at the normalisation and the power spectrum as well as the result.
struct ChromaRun {
  ChromaRun(const ChromaInit& settings, int N, double rate = 22050, double windowNorm = 0.004)
      : h(rate, 1) {
    f.init(settings, 12, N, rate, windowNorm);
    in = h.addInput(N);
    h.setOutput(12);
    h.init();
  }
  std::vector<double> operator()(const std::vector<double>& spectrum) {
    h.feed(in, spectrum);
    // Poisoned after the feed and before the call, so a column the function leaves unwritten shows
    // up as a failure.
    h.poisonOutput();
    f(h.reader(in), h.writer());
    EXPECT_TRUE(h.outputWhollyWritten());
    const auto& o = h.output();
    return std::vector<double>(o.data(), o.data() + o.size());
  }
  utils::FD_Chroma f;
  FrameHarness h;
  int in;
};

int loudestClass(const std::vector<double>& c) {
  return static_cast<int>(std::max_element(c.begin(), c.end()) - c.begin());
}
}  // namespace

TEST(Chroma, PowerSpectrumScaledToItsMaximumOrByTheWindow) {
  const int N = 1024;
  // Packed layout: x[0] is bin 0, x[1] the Nyquist bin, and x[2k] and x[2k + 1] are the real and
  // imaginary parts of bin k. Index 41 is thus the imaginary part of bin 20.
  std::vector<double> x(N, 0.0);
  x[0] = 1;    // bin 0: power 1
  x[1] = 0.5;  // Nyquist bin (last): power 0.25
  x[20] = 2;   // bin 10: power 4
  x[21] = 0;
  x[41] = -1;  // bin 20: power 1
  struct Case {
    bool fftNorm;
    ChromaInit::Scale scale;
    double factor;  // 0: scaled to a maximum of 1
  };
  // fftNorm overrides the scale, hence the 0 in the first two rows. Without it the window norm is
  // the factor, squared for Power: 0.004 * 0.004 = 1.6e-5.
  const Case cases[] = {
      {true, ChromaInit::Power, 0},
      {true, ChromaInit::Linear, 0},
      {false, ChromaInit::Power, 0.004 * 0.004},
      {false, ChromaInit::Linear, 0.004},
      {false, ChromaInit::Logarithmic, 0.004},
  };
  for (const Case& c : cases) {
    ChromaInit s;
    s.fftNorm = c.fftNorm;
    s.amplScale = c.scale;
    ChromaRun run(s, N);
    EXPECT_EQ(run.f.normalisation(), c.factor);
    run(x);
    const auto& P = run.f.powerSpectrum();
    ASSERT_EQ(P.size(), 513);
    // The largest power is 4, so scaling to a maximum of 1 means a factor of 1 / 4: bin 10 becomes
    // 1, bin 0 becomes 0.25 and the last bin 0.0625.
    const double k = c.factor == 0 ? 0.25 : c.factor;
    EXPECT_DOUBLE_EQ(P[0], 1 * k);
    EXPECT_DOUBLE_EQ(P[10], 4 * k);
    EXPECT_DOUBLE_EQ(P[20], 1 * k);
    EXPECT_DOUBLE_EQ(P[512], 0.25 * k);  // the packed second value, last
    EXPECT_EQ(P[11], 0.0);
  }
}

TEST(Chroma, SilentFrameStaysZero) {
  ChromaRun run(ChromaInit(), 1024);
  const std::vector<double> c = run(std::vector<double>(1024, 0.0));
  const auto& P = run.f.powerSpectrum();
  // NaN compares unequal to 0, so a zero spectrum divided by its own zero maximum would fail here.
  for (int k = 0; k < P.size(); ++k) EXPECT_EQ(P[k], 0.0);
  for (double v : c) EXPECT_FALSE(std::isnan(v));
}

TEST(Chroma, PeakPickingWidthInBins) {
  EXPECT_EQ(utils::FD_ChromaPeakWidth(0, 1024, 22050), 0);
  EXPECT_EQ(utils::FD_ChromaPeakWidth(10, 1024, 22050), 0);                  // round(0.464)
  EXPECT_EQ(utils::FD_ChromaPeakWidth(50, 1024, 22050), 2);                  // round(2.322)
  EXPECT_EQ(utils::FD_ChromaPeakWidth(2.5 * 22050 / 1024, 1024, 22050), 3);  // halves away from 0
  EXPECT_EQ(utils::FD_ChromaPeakWidth(-5, 1024, 22050), 0);
  // The width in bins, 1e300 * 1024 / 22050, is far beyond the range of int; the result is held at
  // the largest 32-bit value.
  EXPECT_EQ(utils::FD_ChromaPeakWidth(1e300, 1024, 22050), 2147483647);
}

TEST(Chroma, ScaleOutOfRangeIsRefusedAndKeepsAnEarlierComputer) {
  ChromaInit bad;
  bad.amplScale = static_cast<ChromaInit::Scale>(3);
  utils::FD_Chroma fresh;
  try {
    fresh.init(bad, 12, 1024, 22050, 0.004);
    FAIL();
  } catch (const std::logic_error& e) {
    EXPECT_EQ(std::string(e.what()), "Need to sync with ChromaInit::Scale");
  }
  EXPECT_EQ(fresh.computer(), nullptr);

  utils::FD_Chroma used;
  used.init(ChromaInit(), 12, 1024, 22050, 0.004);
  const zorvancommon::ChromaNote* before = used.computer();
  EXPECT_THROW(used.init(bad, 12, 1024, 22050, 0.004), std::logic_error);
  // The same pointer as before shows that the refused init left the earlier computer in place.
  EXPECT_EQ(used.computer(), before);
}

TEST(Chroma, EveryPitchClassInItsOwnColumn) {
  const double rate = 22050;
  // Bins are 22050 / 4096 = 5.4 Hz apart, while the two closest notes, C4 and C sharp 4 at 261.6
  // and 277.2 Hz, are 15.6 Hz apart, nearly three bins.
  const int L = 4095, N = 4096;
  ChromaRun run(ChromaInit(), N, rate, windowNorm(hann(L)));
  // C4 .. B4: column 0 is C, column 9 is A (440 Hz).
  for (int k = 0; k < 12; ++k) {
    const double f = 440 * std::pow(2.0, (k - 9) / 12.0);
    const std::vector<double> c = run(windowedSpectrum({{f, 1.0, 0}}, L, N, rate));
    EXPECT_EQ(loudestClass(c), k) << f << " Hz";
  }
  // A harmonic tone on A3 is still A.
  const std::vector<double> a = run(windowedSpectrum(harmonicTone(220, 4, 1.0, 0.5), L, N, rate));
  // The harmonics are 220, 440, 660 and 880 Hz: three of them are an A, and 660 Hz is close to an
  // E.
  EXPECT_EQ(loudestClass(a), 9);
}
