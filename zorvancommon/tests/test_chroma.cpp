// Chroma filter bank, peak picking and the chroma computer.
#include "zorvancommon/ChromaNote.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace {

using namespace zorvancommon;

std::vector<int> toInts(const PeakList& v) {
  std::vector<int> r;
  for (int k = 0; k < v.size(); ++k) r.push_back(v[k]);
  return r;
}

// ---------------------------------------------------------------- filter bank

TEST(ChromaBank, KnownRowsAtHalfToneResolution) {
  ChromaBank bank(3, 5, 7.0);  // any previous shape and content is discarded
  Fcreatefilter_chromaband(4096, 22050, 77, 1500, 1.0, 440, bank);
  ASSERT_EQ(bank.rows(), 2049);
  ASSERT_EQ(bank.cols(), 12);
  struct Cell {
    int row, col;
    double value;
  };
  const Cell cells[] = {
      {82, 9, 0.996230}, {82, 10, 0.003770}, {15, 3, 0.134339},
      {15, 4, 0.865661}, {96, 11, 0.027041}, {96, 0, 0.972959},
  };
  for (const Cell& c : cells)
    EXPECT_NEAR(bank(c.row, c.col), c.value, 1e-6) << c.row << "," << c.col;
  for (int k = 0; k < bank.rows(); ++k) {
    double s = 0;
    int nonzero = 0;
    for (int j = 0; j < 12; ++j) {
      s += bank(k, j);
      nonzero += bank(k, j) != 0.0;
    }
    if (k >= 15 && k <= 278) {
      EXPECT_NEAR(s, 1.0, 1e-12) << k;
      EXPECT_LE(nonzero, 2) << k;
    } else {
      EXPECT_EQ(nonzero, 0) << k;
    }
  }
}

TEST(ChromaBank, ThirdToneResolutionAndExactTuningBin) {
  ChromaBank bank;
  Fcreatefilter_chromaband(4096, 22050, 77, 1500, 12.0 / 36, 440, bank);
  ASSERT_EQ(bank.cols(), 36);
  EXPECT_NEAR(bank(82, 28), 0.984700, 1e-6);
  EXPECT_NEAR(bank(82, 29), 0.015300, 1e-6);
  // Bin 80 of a 4096-point FFT at 22528 Hz lies exactly on 440 Hz.
  Fcreatefilter_chromaband(4096, 22528, 77, 1500, 1.0, 440, bank);
  EXPECT_EQ(bank(80, 9), 1.0);
  for (int j = 0; j < 12; ++j)
    if (j != 9) {
      EXPECT_EQ(bank(80, j), 0.0) << j;
    }
}

TEST(ChromaBank, ColumnsKeepTheirPitchClassOnSparseGrids) {
  // 10 bins of 110 Hz: only a few bands occur as lower bands.
  ChromaBank bank;
  Fcreatefilter_chromaband(80, 8800, 100, 1000, 1.0, 440, bank);
  ASSERT_EQ(bank.rows(), 41);
  ASSERT_EQ(bank.cols(), 12);
  for (int k = 0; k < bank.rows(); ++k) {
    const double f = k * 110.0;
    const bool inRange = f > 100 && f < 1000;
    const double pc = std::fmod(12 * std::log2(f / 440.0) + 69 + 1200, 12.0);
    for (int j = 0; j < 12; ++j) {
      if (!inRange) {
        EXPECT_EQ(bank(k, j), 0.0);
        continue;
      }
      const bool enclosing =
          j == static_cast<int>(std::floor(pc)) % 12 || j == static_cast<int>(std::ceil(pc)) % 12;
      if (!enclosing) {
        EXPECT_EQ(bank(k, j), 0.0) << k << "," << j;
      }
    }
    if (inRange) {
      int best = 0;
      for (int j = 1; j < 12; ++j)
        if (bank(k, j) > bank(k, best)) best = j;
      EXPECT_EQ(best, static_cast<int>(std::lround(pc)) % 12) << k;
    }
  }
}

TEST(ChromaBank, EmptyRangesAndRejectedSettings) {
  ChromaBank bank(2, 2, 1.0);
  for (auto range : {std::pair<double, double>{500, 500}, {600, 400}, {440.1, 440.2}}) {
    Fcreatefilter_chromaband(1024, 22050, range.first, range.second, 1.0, 440, bank);
    ASSERT_EQ(bank.rows(), 513);
    for (int k = 0; k < bank.size(); ++k) ASSERT_EQ(bank[k], 0.0);
  }
  // A bin exactly at fmin or fmax is out; fmax beyond Nyquist keeps bin N/2 out.
  Fcreatefilter_chromaband(64, 6400, 200, 400, 1.0, 440, bank);  // 100 Hz bins
  double row2 = 0, row4 = 0, row3 = 0;
  for (int j = 0; j < 12; ++j) row2 += bank(2, j), row3 += bank(3, j), row4 += bank(4, j);
  EXPECT_EQ(row2, 0.0);
  EXPECT_NEAR(row3, 1.0, 1e-12);
  EXPECT_EQ(row4, 0.0);
  Fcreatefilter_chromaband(64, 6400, -50, 1e6, 1.0, 440, bank);  // bin 0 has no pitch
  for (int j = 0; j < 12; ++j) {
    EXPECT_EQ(bank(0, j), 0.0);
    EXPECT_EQ(bank(32, j), 0.0);
    EXPECT_FALSE(std::isnan(bank(1, j)));
  }
  EXPECT_THROW(Fcreatefilter_chromaband(1, 22050, 50, 500, 1.0, 440, bank), tensl::error);
  EXPECT_THROW(Fcreatefilter_chromaband(64, 0, 50, 500, 1.0, 440, bank), tensl::error);
  EXPECT_THROW(Fcreatefilter_chromaband(64, 6400, 50, 500, 30.0, 440, bank), tensl::error);
  EXPECT_THROW(Fcreatefilter_chromaband(64, 6400, 50, 500, 1.0, 0.0, bank), tensl::error);
  EXPECT_THROW(Fcreatefilter_chromaband(64, 6400, 50, 500, 1e-300, 440, bank), tensl::error);
  EXPECT_THROW(Fcreatefilter_chromaband(64, HUGE_VAL, 50, 500, 1.0, 440, bank), tensl::error);
}

// ---------------------------------------------------------------- peak picking

// Direct reading of the peak rule.
std::vector<int> naivePeaks(const std::vector<double>& x, int w, int w2, double ratio) {
  const int n = static_cast<int>(x.size());
  std::vector<int> r;
  if (n == 1) return {1};
  if (n == 2) {
    if (x[0] > x[1]) r.push_back(1);
    if (x[1] > x[0]) r.push_back(2);
    return r;
  }
  double mn = n ? x[0] : 0;
  for (double v : x) mn = std::min(mn, v);
  for (int i = 0; i < n; ++i) {
    const bool leftOk = i == 0 || x[i] > x[i - 1];
    const bool rightOk = i == n - 1 ? true : (i == 0 ? x[i] > x[i + 1] : x[i] >= x[i + 1]);
    if (!leftOk || !rightOk) continue;
    bool ok = true;
    for (int j = i - w; j < i; ++j)
      if (j >= 0 && x[j] >= x[i]) ok = false;
    for (int j = i + 1; j <= i + w; ++j)
      if (j < n && x[j] > x[i]) ok = false;
    if (ok && ratio > 0) {
      double s = 0;
      int c = 0;
      for (int j = std::max(0, i - w2); j <= std::min(n - 1, i + w2); ++j) s += x[j], ++c;
      ok = x[i] > (s / c - mn) * ratio;
    }
    if (ok) r.push_back(i + 1);
  }
  return r;
}

TEST(PeakPicking, KnownSequences) {
  struct Case {
    std::vector<double> x;
    int w, w2;
    double ratio;
    std::vector<int> peaks;
  };
  const Case cases[] = {
      {{}, 1, 0, 0, {}},
      {{5}, 1, 0, 0, {1}},
      {{1, 3}, 1, 0, 0, {2}},
      {{3, 3}, 1, 0, 0, {}},
      {{1, 3, 2}, 1, 0, 0, {2}},
      {{3, 1, 2}, 1, 0, 0, {1, 3}},
      {{1, 4, 4, 1}, 1, 0, 0, {2}},
      {{4, 4, 1, 0}, 1, 0, 0, {}},
      {{0, 5, 1, 6, 0}, 1, 0, 0, {2, 4}},
      {{0, 5, 1, 6, 0}, 2, 0, 0, {4}},
      {{0, 6, 1, 5, 0}, 2, 0, 0, {2}},
      {{0, 3, 1, 3, 0}, 2, 0, 0, {2}},
      {{1, 1, 4, 1, 1}, 1, 2, 5, {3}},
      {{1, 1, 4, 1, 1}, 1, 2, 10, {}},
      {{1, 1, 4, 1, 1}, 1, 2, -3, {3}},
      {{0, 2, 0, 3, 0}, -2, -1, 0, {2, 4}},  // negative windows count as 0
  };
  PeakList out;
  for (int k = 0; k < 5; ++k) out.push_back(99);  // stale content
  for (const Case& c : cases) {
    Fcomparepics2(ConstDoubleRange(c.x.data(), static_cast<int>(c.x.size())), c.w, c.w2, c.ratio,
                  out);
    EXPECT_EQ(toInts(out), c.peaks) << "case with " << c.x.size() << " points, w " << c.w;
    EXPECT_TRUE(out.is_column());
  }
}

TEST(PeakPicking, MatchesNaiveRuleOnRandomDataWithTies) {
  std::mt19937 gen(99);
  std::uniform_int_distribution<int> level(0, 4), len(0, 40), win(0, 5);
  PeakList out;
  for (int trial = 0; trial < 2000; ++trial) {
    std::vector<double> x(len(gen));
    for (double& v : x) v = level(gen);
    const int w = win(gen), w2 = win(gen);
    const double ratio = trial % 3 == 0 ? 0.0 : 0.5 * (trial % 5);
    Fcomparepics2(ConstDoubleRange(x.data(), static_cast<int>(x.size())), w, w2, ratio, out);
    ASSERT_EQ(toInts(out), naivePeaks(x, w, w2, ratio)) << "trial " << trial;
  }
}

// ---------------------------------------------------------------- chroma computer

const int kFft = 4096;
const double kRate = 22050;
const int kBins = kFft / 2 + 1;

// Power spectrum of a tone at f: a narrow Gaussian main lobe on the bin grid.
std::vector<double> tone(double f, double amp = 1.0) {
  std::vector<double> s(kBins, 0.0);
  const double centre = f * kFft / kRate;
  for (int k = 0; k < kBins; ++k) s[k] = amp * std::exp(-0.5 * std::pow((k - centre) / 1.2, 2));
  return s;
}

void initNote(ChromaNote& note, double nb, ChromaNote::Scale scale, int peakWidth,
              bool chromaNorm = false, bool fftNorm = false, double fftThreshold = 0.0,
              const ConstDoubleRange* sfm = nullptr, double sfmThreshold = 0.0) {
  note.init(kFft, kRate, 50, 5000, nb, fftNorm, scale, sfm, sfmThreshold, fftThreshold, peakWidth,
            chromaNorm, 440.0);
}

TEST(ChromaNote, TonesLandInTheirPitchClass) {
  for (double nb : {12.0, 36.0}) {
    for (int peakWidth : {0, 3}) {
      ChromaNote note;
      initNote(note, nb, ChromaNote::LinAmpl, peakWidth, true, true);
      const int bands = static_cast<int>(nb);
      const int perTone = bands / 12, shift = perTone == 3 ? 1 : 0;
      // A third of a half-tone needs a bin grid finer than that: higher notes.
      const int lowest = perTone == 1 ? 55 : 72;
      for (int midi = lowest; midi < lowest + 24; ++midi) {
        const double f = 440.0 * std::pow(2.0, (midi - 69) / 12.0);
        const std::vector<double> in = tone(f), copy = in;
        std::vector<double> out(bands, -1.0);
        note.compute(ConstDoubleRange(in.data(), kBins), DoubleRange(out.data(), bands));
        int best = 0;
        for (int j = 1; j < bands; ++j)
          if (out[j] > out[best]) best = j;
        EXPECT_EQ(best, (midi % 12) * perTone + shift) << "nb " << nb << " midi " << midi;
        EXPECT_NEAR(out[best], 1.0, 1e-15);
        EXPECT_EQ(in, copy);
      }
    }
  }
}

TEST(ChromaNote, ProjectionThresholdAndScales) {
  // Power at three bins only: the chroma is their bank rows weighted by the
  // (scaled, thresholded) values.
  ChromaNote note;
  initNote(note, 12, ChromaNote::PowerAmpl, 0, false, true, 0.5);
  const ChromaBank& bank = note.bank();
  std::vector<double> in(kBins, 0.0);
  in[82] = 4.0;                       // A
  in[48] = 2.0;                       // exactly half the maximum: kept
  in[60] = 1.99;                      // below half: cleared
  std::vector<double> out(14, -1.0);  // two spare values stay 0
  note.compute(ConstDoubleRange(in.data(), kBins), DoubleRange(out.data(), 14));
  for (int j = 0; j < 12; ++j) EXPECT_NEAR(out[j], bank(82, j) + 0.5 * bank(48, j), 1e-15) << j;
  EXPECT_EQ(out[12], 0.0);
  EXPECT_EQ(out[13], 0.0);

  // Square root and decibels of the power. Bins 0 (no pitch: a zero bank row) and 100
  // (538 Hz, in the bank) have zero power. Bands that bin 100 does not reach are the
  // projections of the positive bins alone: a silent bin must not turn them into NaN
  // (-inf times a zero bank entry). The bands it reaches stay finite and, in decibels,
  // no louder than with that bin at the frame's quietest positive power.
  for (auto scale : {ChromaNote::LinAmpl, ChromaNote::LogAmpl}) {
    SCOPED_TRACE(scale);
    initNote(note, 12, scale, 0);
    const ChromaBank& b = note.bank();
    for (int j = 0; j < 12; ++j) ASSERT_EQ(b(0, j), 0.0);
    std::vector<double> power(kBins, 1e-4);
    power[82] = 9.0;
    power[0] = 0.0;
    power[100] = 0.0;
    std::vector<double> chroma(12), quiet(12);
    note.compute(ConstDoubleRange(power.data(), kBins), DoubleRange(chroma.data(), 12));
    std::vector<double> p2 = power;
    p2[100] = 1e-4;
    note.compute(ConstDoubleRange(p2.data(), kBins), DoubleRange(quiet.data(), 12));
    int reached = 0;
    for (int j = 0; j < 12; ++j) {
      double want = 0;
      for (int k = 0; k < kBins; ++k) {
        if (power[k] == 0) continue;
        const double v =
            scale == ChromaNote::LinAmpl ? std::sqrt(power[k]) : 10 * std::log10(power[k]);
        want += v * b(k, j);
      }
      EXPECT_TRUE(std::isfinite(chroma[j])) << j;
      if (b(100, j) == 0 || scale == ChromaNote::LinAmpl) {
        EXPECT_NEAR(chroma[j], want, 1e-9 * (1 + std::fabs(want))) << j;
      } else {
        ++reached;
        EXPECT_LE(chroma[j], quiet[j]) << j;
      }
    }
    if (scale == ChromaNote::LogAmpl) {
      EXPECT_EQ(reached, 2);  // bin 100 lies between two pitch classes
    }
  }
}

TEST(ChromaNote, DegenerateFrames) {
  ChromaNote note;
  std::vector<double> out(12, 5.0);
  // Compute before init is refused instead of crashing.
  std::vector<double> zero(kBins, 0.0);
  EXPECT_THROW(note.compute(ConstDoubleRange(zero.data(), kBins), DoubleRange(out.data(), 12)),
               tensl::error);
  // All zero: all zero out, whatever the normalisations.
  initNote(note, 12, ChromaNote::LinAmpl, 2, true, true, 0.001);
  note.compute(ConstDoubleRange(zero.data(), kBins), DoubleRange(out.data(), 12));
  for (double v : out) EXPECT_EQ(v, 0.0);
  // A constant spectrum has no peak.
  std::vector<double> flat(kBins, 3.0);
  note.compute(ConstDoubleRange(flat.data(), kBins), DoubleRange(out.data(), 12));
  for (double v : out) EXPECT_EQ(v, 0.0);
  // An empty frame with the frame normalisation on: the toolkit's empty-maximum error.
  try {
    note.compute(ConstDoubleRange(zero.data(), 0), DoubleRange(out.data(), 12));
    FAIL();
  } catch (const tensl::error& e) {
    EXPECT_EQ(std::string(e.what()), "tensl error: min/max_elem called for empty vector \n");
  }
  initNote(note, 12, ChromaNote::PowerAmpl, 0);
  note.compute(ConstDoubleRange(zero.data(), 0), DoubleRange(out.data(), 12));
  for (double v : out) EXPECT_EQ(v, 0.0);
  // A peak width wider than the spectrum: the single highest point is the
  // only peak (its mean window, four times as wide, must not overflow).
  initNote(note, 12, ChromaNote::PowerAmpl, std::numeric_limits<int>::max());
  const std::vector<double> a = tone(440.0);
  note.compute(ConstDoubleRange(a.data(), kBins), DoubleRange(out.data(), 12));
  // Bin 82 (441.43 Hz) is the tone's highest point.
  for (int j = 0; j < 12; ++j) EXPECT_EQ(out[j], a[82] * note.bank()(82, j)) << j;
  EXPECT_GT(out[9], 0.9);
}

TEST(ChromaNote, FlatnessGating) {
  // Bin step 22050/4096 = 5.383 Hz: edges at 0 Hz and at a bin halfway point,
  // beyond the last bin, and below 0 Hz.
  const double step = kRate / kFft;
  const std::vector<double> edges = {-3.0, 100.5 * step, 300 * step, 20000.0};
  ConstDoubleRange view(edges.data(), static_cast<int>(edges.size()));
  ChromaNote note;
  initNote(note, 12, ChromaNote::PowerAmpl, 0, false, false, 0.0, &view, 0.5);
  const auto* filter = dynamic_cast<const ComplexChromanoteFilter*>(note.filter());
  ASSERT_NE(filter, nullptr);
  const std::vector<int> bins(filter->sfmBins().begin(), filter->sfmBins().end());
  EXPECT_EQ(bins, (std::vector<int>{0, 100, 300, 2048}));

  // Bins 0..100 flat (flatness ~1, cleared); bins 100..300 one tone (kept).
  std::vector<double> in(kBins, 0.0);
  for (int k = 0; k <= 100; ++k) in[k] = 1.0;
  const std::vector<double> t = tone(880.0);
  for (int k = 101; k < 300; ++k) in[k] = t[k];
  std::vector<double> out(12);
  note.compute(ConstDoubleRange(in.data(), kBins), DoubleRange(out.data(), 12));
  std::vector<double> want(12, 0.0);
  for (int j = 0; j < 12; ++j)
    for (int k = 101; k < 300; ++k) want[j] += t[k] * note.bank()(k, j);
  for (int j = 0; j < 12; ++j) EXPECT_NEAR(out[j], want[j], 1e-12) << j;

  EXPECT_NEAR(FLsfm(ConstDoubleRange(in.data(), 50)), 1.0, 1e-12);
  EXPECT_TRUE(std::isnan(FLsfm(ConstDoubleRange(in.data(), 0))));
  EXPECT_TRUE(std::isinf(FLsfm(ConstDoubleRange(in.data() + 400, 5))));
}

// The projection visits only the bank's non-zero weights; it gives the plain
// sum over every bin of the bank, bit for bit: on spectra with zeros, negative
// zeros, negative values (decibels), shorter frames, and infinite or undefined
// values (every band not a number).
TEST(ChromaNote, ProjectionEqualsTheSumOverTheWholeBank) {
  std::mt19937 rng(26);
  std::uniform_real_distribution<double> u(0.0, 1.0);
  const ChromaNote::Scale scales[] = {ChromaNote::LinAmpl, ChromaNote::PowerAmpl,
                                      ChromaNote::LogAmpl};
  for (double nb : {12.0, 36.0, 6.0}) {
    for (ChromaNote::Scale scale : scales) {
      ChromaNote note;
      initNote(note, nb, scale, 0);
      const ChromaBank& bank = note.bank();
      const int cols = bank.cols();
      for (int trial = 0; trial < 8; ++trial) {
        const int n = trial == 3 ? kBins / 3 : kBins;
        std::vector<double> in(kBins);
        for (int k = 0; k < kBins; ++k) {
          const double r = u(rng);
          in[k] = r < 0.2 ? 0.0 : r < 0.25 ? -0.0 : r < 0.3 ? 1e-40 : u(rng) * 100.0;
        }
        if (trial == 4) in[700] = std::numeric_limits<double>::infinity();
        if (trial == 5) in[10] = std::numeric_limits<double>::quiet_NaN();
        if (trial == 6) in[kBins - 1] = -std::numeric_limits<double>::infinity();
        std::vector<double> out(cols, 5.0);
        note.compute(ConstDoubleRange(in.data(), n), DoubleRange(out.data(), cols));
        for (int j = 0; j < cols; ++j) {
          double want = 0.0;
          for (int i = 0; i < n; ++i) {
            double v = in[i];
            if (scale == ChromaNote::LinAmpl) v = std::sqrt(v);
            if (scale == ChromaNote::LogAmpl) v = 10.0 * std::log10(v > 1e-30 ? v : 1e-30);
            want += v * bank(i, j);
          }
          if (std::isnan(want))
            EXPECT_TRUE(std::isnan(out[j])) << nb << " " << scale << " " << trial << " " << j;
          else
            EXPECT_EQ(std::memcmp(&out[j], &want, sizeof(double)), 0)
                << nb << " " << scale << " " << trial << " " << j << ": " << out[j] << " " << want;
        }
      }
    }
  }
}

TEST(ChromaNote, InitAgainReplacesBankAndFilter) {
  ChromaNote note;
  initNote(note, 12, ChromaNote::PowerAmpl, 0);
  EXPECT_EQ(note.filter()->nb_chroma(), 12);
  initNote(note, 36, ChromaNote::PowerAmpl, 2);
  EXPECT_EQ(note.filter()->nb_chroma(), 36);
  EXPECT_EQ(note.bank().cols(), 36);
  const std::vector<double> in = tone(440.0);
  std::vector<double> out(36);
  for (int frame = 0; frame < 3; ++frame)  // the peak step swaps its work vectors each frame
    note.compute(ConstDoubleRange(in.data(), kBins), DoubleRange(out.data(), 36));
  int best = 0;
  for (int j = 1; j < 36; ++j)
    if (out[j] > out[best]) best = j;
  EXPECT_EQ(best, 28);
  // A failing rebuild leaves a note that is still safe to destroy.
  EXPECT_THROW(initNote(note, 0.0, ChromaNote::PowerAmpl, 0), tensl::error);
}

}  // namespace

namespace {

TEST(ChromaFilterRelease, DeletingThroughTheBaseFreesOwnStorageOnly) {
  ChromaBank bank;
  Fcreatefilter_chromaband(kFft, kRate, 50, 5000, 1.0, 440, bank);
  const std::vector<double> before(bank.data(), bank.data() + bank.size());
  const std::vector<double> edges = {100.0, 400.0, 1600.0};
  const ConstDoubleRange edgeView(edges.data(), 3);
  const std::vector<double> in = tone(523.25);
  std::vector<double> out(12);
  for (const ConstDoubleRange* sfm : {static_cast<const ConstDoubleRange*>(nullptr), &edgeView}) {
    for (int peakWidth : {0, 2}) {
      ChromanoteFilter<double>* filter = new ComplexChromanoteFilter(
          kFft, kRate, true, ChromaNote::PowerAmpl, sfm, 0.9, 0.0, peakWidth, bank, true);
      EXPECT_EQ(filter->nb_chroma(), 12);
      for (int frame = 0; frame < 3; ++frame)  // odd number of work-vector exchanges
        (*filter)(ConstDoubleRange(in.data(), kBins), DoubleRange(out.data(), 12));
      delete filter;  // leaks or double frees show under the sanitizers
    }
  }
  EXPECT_EQ(std::vector<double>(bank.data(), bank.data() + bank.size()), before);
}

}  // namespace
