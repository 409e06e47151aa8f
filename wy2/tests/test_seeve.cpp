// Sorting and the harmonic sieve.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "wy2_test_util.h"

using namespace Wy2;
using wy2test::entry;

namespace {
// Checks how a PartialSet is ordered by frequency or amplitude, and how Wy2Seeve assigns peaks to
// harmonics of f0. The sieve writes its winners to a second set, where slot k - 1 stands for
// harmonic k and stays zero when no peak qualifies. It sorts the peak set on the way, so tests
// that look at both sets see the input reordered. The helper builds peaks in the order given, with
// idents from 1 and state 1.
PartialSet peaksAt(std::initializer_list<std::pair<float, float>> fa) {
  PartialSet s;
  int i = 0;
  for (const auto& p : fa) s.addToSet(entry(i + 1, p.first, p.second, 0.1f * float(i), 1), i), ++i;
  return s;
}
}  // namespace

TEST(PartialSorts, PresentFirstThenKey) {
  PartialSet s;
  s.addToSet(entry(1, 50, 3, 0, 0), 0);
  s.addToSet(entry(2, 300, 1, 0, 1), 1);
  s.addToSet(entry(3, 100, 2, 0, 2), 2);
  // Sorting works in place, so each check below starts from its own copy of s.
  PartialSet full = s;
  EXPECT_EQ(Wy2FreqSortPartials(full, -1), 2);
  EXPECT_EQ(full[0].freq, 100.f);
  EXPECT_EQ(full[1].freq, 300.f);
  EXPECT_EQ(full[2].freq, 50.f);
  PartialSet one = s;
  EXPECT_EQ(Wy2FreqSortPartials(one, 1), 1);
  EXPECT_EQ(one[0].freq, 100.f);
  PartialSet amp = s;
  // Amplitudes run from high to low, but presence comes first: the state 0 entry has the largest
  // amplitude, 3, and still ends up last and uncounted.
  EXPECT_EQ(Wy2AmplSortPartials(amp, -1), 2);
  EXPECT_EQ(amp[0].amp, 2.f);
  EXPECT_EQ(amp[2].amp, 3.f);
  PartialSet zero = s;
  EXPECT_EQ(Wy2AmplSortPartials(zero, 0), 0);
  PartialSet empty;
  EXPECT_EQ(Wy2FreqSortPartials(empty, -1), 0);
  PartialSet held;
  held.addToSet(entry(1, 10, 1, 0, 4), 0);
  held.addToSet(entry(2, 20, 1, 0, 3), 1);
  // State 4 counts as absent just like state 0, so the 20 Hz entry moves ahead of the lower 10 Hz
  // one.
  EXPECT_EQ(Wy2FreqSortPartials(held, 5), 1);
  EXPECT_EQ(held[0].state, 3);

  // Undefined frequencies keep the order strict: a large shuffled set with
  // NaNs sorts without fault and puts them after every number.
  std::mt19937 rng(7);
  PartialSet big;
  for (int i = 0; i < 500; ++i)
    big.addToSet(entry(i + 1, i % 7 == 0 ? NAN : float(rng() % 1000), 1, 0, 1 + int(rng() % 3)), i);
  // NaN entries have states 1 to 3 and therefore count as present; only their position is special.
  EXPECT_EQ(Wy2FreqSortPartials(big, -1), 500);
  bool seenNan = false;
  for (int i = 0; i < 500; ++i) {
    if (std::isnan(big[i].freq)) {
      seenNan = true;
    } else {
      EXPECT_FALSE(seenNan) << i;
      if (i > 0) {
        EXPECT_LE(big[i - 1].freq, big[i].freq);
      }
    }
  }
}

TEST(HarmonicSieve, SlotCounts) {
  struct Case {
    float f0, sr;
    int maxH;
    double B;
    int expectSize;
  };
  // The slot count is the number of harmonics up to sr / 2, cut by maxH unless that is negative.
  // For 440 Hz, 11025 / 440 = 25.06 gives 25. With B = 0.001, harmonic 54 of 100 Hz lies near
  // 10686 Hz and harmonic 55 near 11034 Hz, so 54 fit.
  const Case cases[] = {
      {440, 22050, -1, 0.0, 25},  {440, 22050, 10, 0.0, 10},
      {440, 22050, 0, 0.0, 0},    {0, 22050, -1, 0.0, 0},
      {-5, 22050, -1, 0.0, 0},    {100, 22050, -1, 0.001, 54},
      {30000, 22050, -1, 0.0, 0}, {1e-30f, 22050, -1, 0.0, kWy2MaxHarmonics},
      {100, NAN, -1, 0.0, 0},
  };
  for (const Case& c : cases) {
    PartialSet peaks = peaksAt({{440, 1}});
    PartialSet h;
    // An old entry in the result set shows that the sieve replaces its contents, even when zero
    // slots are expected.
    h.addToSet(entry(1, 1, 1, 1, 2), 3);
    Wy2Seeve(peaks, h, c.f0, 50, c.sr, c.maxH, c.B);
    EXPECT_EQ(h.size(), c.expectSize) << c.f0 << " " << c.maxH << " " << c.B;
  }
  // A non-positive f0 leaves the peaks unsorted.
  PartialSet unsorted = peaksAt({{300, 1}, {100, 1}});
  PartialSet h;
  EXPECT_EQ(Wy2Seeve(unsorted, h, 0, 50, 22050, -1, 0.0), 0);
  EXPECT_EQ(unsorted[0].freq, 300.f);
}

TEST(HarmonicSieve, ToleranceAndSelection) {
  struct Case {
    const char* what;
    std::vector<std::pair<float, float>> peaks;
    float f0, tol;
    int slot;
    float expectFreq;  // 0: slot stays empty
  };
  // Tolerance is a percentage of f0. A peak goes to the nearest harmonic: 215 / 100 = 2.15 picks
  // harmonic 2, and its deviation of 0.15 exceeds 0.10. At 150 the ratio 1.5 rounds to 2 with a
  // deviation of exactly 0.5, which is rejected even at the cap.
  const std::vector<Case> cases = {
      {"stronger of two candidates", {{445, 1}, {430, 2}}, 440, 50, 0, 430},
      {"deviation beyond tolerance", {{215, 1}}, 100, 10, 1, 0},
      {"tolerance capped at one half", {{150, 1}}, 100, 80, 1, 0},
      {"within tolerance", {{148, 1}}, 100, 50, 0, 148},
      {"halfway peak rounds up and is rejected", {{150, 1}}, 100, 50, 1, 0},
      {"equal amplitudes: lower frequency wins", {{205, 1}, {195, 1}}, 100, 50, 1, 195},
  };
  for (const Case& c : cases) {
    PartialSet peaks;
    for (size_t i = 0; i < c.peaks.size(); ++i)
      peaks.addToSet(entry(int(i) + 1, c.peaks[i].first, c.peaks[i].second, 0, 1), int(i));
    PartialSet h;
    Wy2Seeve(peaks, h, c.f0, c.tol, 22050, 5, 0.0);
    ASSERT_GT(h.size(), c.slot) << c.what;
    if (c.expectFreq == 0) {
      EXPECT_TRUE(wy2test::isZero(h[c.slot])) << c.what;
    } else {
      EXPECT_EQ(h[c.slot].freq, c.expectFreq) << c.what;
      // The ident becomes the harmonic number, not the peak's own: the winning 430 Hz peak enters
      // with ident 2 and leaves with 1.
      EXPECT_EQ(h[c.slot].ident, c.slot + 1) << c.what;
      EXPECT_EQ(h[c.slot].state, 2) << c.what;
    }
  }
}

TEST(HarmonicSieve, HarmonicAndStretchedSeries) {
  // A detuned harmonic series with spurious peaks in between, shuffled.
  const float f0 = 220.f;
  PartialSet peaks;
  int id = 1;
  std::vector<int> missing = {4, 7};
  for (int h = 1; h <= 12; ++h) {
    if (h == 4 || h == 7) continue;
    const float fh = h * f0 * (1.f + 0.01f * float((h % 3) - 1));
    peaks.addToSet(entry(id++, fh, 1.f / h, 0.3f, 1), -1);
    // For h = 12 this peak sits at 12.18 f0, inside the 20 percent tolerance, so there only its
    // lower amplitude keeps it out.
    peaks.addToSet(entry(id++, fh + 0.3f * f0, 0.5f / h, 0.f, 1), -1);  // weaker, off harmonic
  }
  // With 20 peaks, i and 19 - i are never both multiples of 3, so no swap is undone later in the
  // loop.
  for (int i = 0; i < peaks.size(); i += 3) std::swap(peaks[i], peaks[peaks.size() - 1 - i]);
  PartialSet h;
  const int found = Wy2Seeve(peaks, h, f0, 20, 22050, 12, 0.0);
  EXPECT_EQ(found, 10);
  ASSERT_EQ(h.size(), 12);
  for (int k = 1; k <= 12; ++k) {
    const auto& e = h[k - 1];
    if (k == 4 || k == 7) {
      EXPECT_TRUE(wy2test::isZero(e)) << k;
      continue;
    }
    EXPECT_NEAR(e.freq, k * f0 * (1.f + 0.01f * float((k % 3) - 1)), 1e-3) << k;
    EXPECT_FLOAT_EQ(e.amp, 1.f / k) << k;
    EXPECT_EQ(e.ident, k);
    EXPECT_EQ(e.state, 2);
    EXPECT_EQ(e.phase, 0.3f);
  }
  for (int i = 1; i < peaks.size(); ++i) EXPECT_LE(peaks[i - 1].freq, peaks[i].freq);

  // Stretched series f_h = h f0 sqrt(1 + B h^2): exact positions are taken,
  // a peak on the plain harmonic h f0 is too far for high h.
  const double B = 0.002;
  PartialSet sp;
  for (int k = 1; k <= 8; ++k)
    sp.addToSet(entry(k, float(k * 100.0 * std::sqrt(1 + B * k * k)), 1, 0, 1), -1);
  sp.addToSet(entry(20, 800.f, 5.f, 0, 1), -1);  // plain 8th harmonic, stronger
  PartialSet sh;
  // The stretched 8th harmonic is near 849.7 Hz, which puts the 800 Hz peak about 0.5 f0 away
  // against a tolerance of 0.1; its amplitude of 5 never matters.
  EXPECT_EQ(Wy2Seeve(sp, sh, 100, 10, 22050, 8, B), 8);
  EXPECT_NEAR(sh[7].freq, 800 * std::sqrt(1 + B * 64), 1e-2);
  EXPECT_EQ(sh[7].amp, 1.f);
}

TEST(HarmonicSieve, ErrorsAndInPlace) {
  PartialSet peaks = peaksAt({{100, 1}});
  PartialSet h;
  try {
    // With B = -0.5 the term 1 + B h^2 is already -1 at h = 2, so the series cannot climb to the
    // limit and the call throws.
    Wy2Seeve(peaks, h, 100, 50, 22050, -1, -0.5);
    FAIL();
  } catch (const std::runtime_error& e) {
    EXPECT_EQ(std::string(e.what()),
              "PartialSet::Wy2Seeve(...) inharmonicity -0.5 does not allow to reach samplerate "
              "for f0 100 and srate 22050\n");
  }
  EXPECT_TRUE(h.empty());

  testing::internal::CaptureStderr();
  // Passing one set as both input and output is refused with a message and a count of 0, and the
  // set keeps its peak.
  EXPECT_EQ(Wy2Seeve(peaks, peaks, 100, 50, 22050, -1, 0.0), 0);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            " Wy2Seeve in place processing not supported !\n");
  EXPECT_EQ(peaks.size(), 1);
}
