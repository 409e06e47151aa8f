// Exact record of the histogram method over 3 s of a mixture: every frame's reported
// f0, the first score of each ranked row, the peak count, and a hash of every bit of
// the result tables, the band sums and the histogram votes. It guards changes that
// must leave the analysis bit for bit as it was (speed work on the histogram); a
// change that means to alter results regenerates the record:
//   ZORVAN_F0_RECORD=<file> f0_tests --gtest_filter='RecordedFrames.*'
// writes the lines of recorded_frames.inc to <file> instead of comparing.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "f0/F0.h"
#include "f0/tests/test_support.h"
#include "testsupport/RecordedLines.h"

namespace {

#include "f0/tests/recorded_frames.inc"

const double kRate = 22050;
const int kWindow = 1023;  // samples, zero-padded to the transform size
const int kFFT = 2048;
const int kHop = 256;
const double kSeconds = 3.0;
const double kPi = 3.14159265358979323846;

// Three harmonic sources, one of them low enough for a 50 Hz floor only, over a white
// noise floor (fixed-seed generator), with a quiet start and a noise-only passage.
std::vector<double> mixture() {
  const int n = static_cast<int>(kSeconds * kRate);
  std::vector<double> x(static_cast<size_t>(n), 0.0);
  uint32_t seed = 0x2545F491u;
  double p1 = 0, p2 = 0, p3 = 0;
  for (int i = 0; i < n; ++i) {
    const double t = i / kRate;
    double v = 0;
    // 98 Hz with vibrato, 14 harmonics at 1/h, from 0.1 s to 2.2 s.
    const double f1 = 98.0 * (1.0 + 0.01 * std::sin(2 * kPi * 5.5 * t));
    p1 += 2 * kPi * f1 / kRate;
    if (t >= 0.1 && t < 2.2)
      for (int h = 1; h <= 14; ++h) v += 0.25 * std::sin(h * p1) / h;
    // 247 Hz gliding down to 185 Hz, odd harmonics stronger, from 0.6 s to 2.6 s.
    const double f2 = 247.0 * std::pow(2.0, -0.415 * std::min(std::max(t - 0.6, 0.0), 2.0) / 2.0);
    p2 += 2 * kPi * f2 / kRate;
    if (t >= 0.6 && t < 2.6)
      for (int h = 1; h <= 10; ++h) v += (h % 2 ? 0.2 : 0.07) * std::sin(h * p2) / h;
    // 58 Hz with a bright spectrum, from 1.4 s to 2.4 s.
    p3 += 2 * kPi * 58.0 / kRate;
    if (t >= 1.4 && t < 2.4)
      for (int h = 1; h <= 40; ++h)
        v += 0.08 * std::sin(h * p3) / std::sqrt(static_cast<double>(h));
    // Noise from 0.05 s on, louder after 2.6 s where it stands alone.
    seed = seed * 1664525u + 1013904223u;
    const double u = static_cast<double>(seed >> 8) / 16777216.0 - 0.5;
    if (t >= 0.05) v += (t >= 2.6 ? 0.05 : 0.015) * u;
    x[static_cast<size_t>(i)] = v;
  }
  return x;
}

// Magnitudes of the windowed, zero-padded frame as the analyser hands them over: a
// direct transform up to the bin one above the highest analysed frequency, converted
// to single precision like the analyser's polar conversion, zero beyond.
class Spectra {
 public:
  explicit Spectra(double fmax) : cos_(kFFT), sin_(kFFT), win_(kWindow) {
    for (int m = 0; m < kFFT; ++m) {
      cos_[static_cast<size_t>(m)] = std::cos(2 * kPi * m / kFFT);
      sin_[static_cast<size_t>(m)] = std::sin(2 * kPi * m / kFFT);
    }
    for (int j = 0; j < kWindow; ++j)
      win_[static_cast<size_t>(j)] = 0.5 - 0.5 * std::cos(2 * kPi * (j + 1) / (kWindow + 1));
    const int b = static_cast<int>(kFFT * (fmax / kRate));
    bins_ = std::min(b + 2, kFFT / 2 + 1);
  }
  void frame(const std::vector<double>& x, size_t start, std::vector<struct_fft>& out) const {
    out.assign(kFFT / 2 + 1, struct_fft{0.0f, 0.0f});
    for (int k = 0; k < bins_; ++k) {
      double re = 0, im = 0;
      for (int j = 0; j < kWindow; ++j) {
        const double v = win_[static_cast<size_t>(j)] * x[start + static_cast<size_t>(j)];
        const size_t m = static_cast<size_t>((j * k) & (kFFT - 1));
        re += v * cos_[m];
        im -= v * sin_[m];
      }
      const float r = static_cast<float>(re), i = static_cast<float>(im);
      out[static_cast<size_t>(k)].amplitude = std::sqrt(i * i + r * r);
    }
  }

 private:
  std::vector<double> cos_, sin_, win_;
  int bins_;
};

uint32_t bits(float f) {
  uint32_t u;
  std::memcpy(&u, &f, sizeof u);
  return u;
}

// One line per frame: peak count, reported f0, first score of rows 0..2, hash.
std::vector<std::string> record(double f0min, double f0max, double fmax, double thresholdDb) {
  const std::vector<double> x = mixture();
  const Spectra spectra(fmax);
  ZorvanF0::F0 e;
  f0test::setup_like_analyser(e, kRate, kFFT, fmax, f0min, f0max, thresholdDb);
  ZorvanF0::F0Config& c = *e.config();
  const int N = c.param.nb_max_histo;
  std::vector<std::string> lines;
  std::vector<struct_fft> s, copy;
  for (size_t start = 0; start + kWindow <= x.size(); start += kHop) {
    spectra.frame(x, start, s);
    // The votes, as the frame's own analysis builds them and clears them again.
    copy = s;
    c.normaliser_le_spectre(copy.data());
    const int n = c.trouver_les_pics(copy.data(), c.pics);
    zorvan::testing::BitHash h;
    if (n > 0) {
      c.construire_histo(n, c.pics, c.histo);
      h.add(&c.bande_max_histo, sizeof c.bande_max_histo);
      for (int b = 0; b < N; ++b) h.add(c.histo[b], static_cast<size_t>(n + 1) * sizeof(int32_t));
      c.clear_histo(c.histo, n);
    }
    struct_resultats ri[3][5], rp[3][5];
    std::memset(ri, 0, sizeof ri);
    std::memset(rp, 0, sizeof rp);
    std::fill(c.somme_histo, c.somme_histo + N, 0.0f);
    e.f0_sur_un_spectre(0.0, s.data(), ri, rp);
    h.add(ri, sizeof ri);
    h.add(c.somme_histo, static_cast<size_t>(N) * sizeof(float));
    char line[128];
    std::snprintf(line, sizeof line, "%d %08x %08x %08x %08x %016llx", n,
                  bits(f0test::reported_f0(ri)), bits(ri[0][0].score), bits(ri[1][0].score),
                  bits(ri[2][0].score), static_cast<unsigned long long>(h.h));
    lines.push_back(line);
  }
  return lines;
}

void compare(const char* name, const std::vector<std::string>& got, const char* const* want,
             size_t count) {
  zorvan::testing::compareWithRecord("ZORVAN_F0_RECORD", name, got, want, count);
}

}  // namespace

// F0 from 50 Hz and a 50 dB threshold, the settings real notes need.
TEST(RecordedFrames, LowFloorWideThreshold) {
  compare("kLowFloor", record(50, 1000, 3000, 50), kLowFloor,
          sizeof kLowFloor / sizeof kLowFloor[0]);
}

// The analyser's defaults: 200 .. 1000 Hz, a 1 dB threshold.
TEST(RecordedFrames, AnalyserDefaults) {
  compare("kDefaults", record(200, 1000, 3000, 1), kDefaults,
          sizeof kDefaults / sizeof kDefaults[0]);
}
