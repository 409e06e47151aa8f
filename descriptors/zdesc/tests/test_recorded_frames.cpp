// Exact record of the analysis: every variation of all 48 descriptors, fed as the analyser
// feeds it (the analyser's settings, one hop of double samples a call, then the end of the
// stream), over a signal made here. One line per reported frame: the frame's index on the
// analysis grid, the bits of its time and a hash of every value's bits (with each variation's
// descriptor, variation and value count). Any change of any bit fails; so does a frame more or
// less. Four runs: the analyser's defaults on 22050 Hz input (no rate conversion), a wide
// setting, and the defaults on 44100 Hz (2:1 conversion) and 48000 Hz input (147:320).
//
// It guards changes that must leave the results as they were (speed work, the portable code
// paths, a refactoring); a change that means to alter them records again:
//   ZORVAN_ZDESC_RECORD=<file> zdesc_tests --gtest_filter='RecordedAnalysis.*'
// writes the lines of recorded_frames.inc to <file> instead of comparing. A frame that a
// change adds shows there as an added line: the index comes from the frame's time, not from
// its place in the report.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "descriptors/zdesc/zdesc.h"
#include "descriptors/zdesc/zdesc_impl.h"
#include "testsupport/RecordedLines.h"

namespace {

#include "descriptors/zdesc/tests/recorded_frames.inc"

const double kPi = 3.14159265358979323846;
const double kSeconds = 2.5;

// The analyser's settings; its defaults unless a run changes them.
struct Settings {
  double rate = 22050;  // input rate, Hz
  int window = 1024;    // samples at the input rate
  int hop = 1024;
  int resampleTo = 22050;
  int fftPadding = 1;
  int numBands = 24;
  int numReducedBands = 4;
  int numAutoCorrCoeffs = 12;
  int numHarmonics = 20;
  double chromaResolution = 1;
  double chromaTuning = 440;
  double chromaLow = 77, chromaHigh = 10000;
  int numMFCCs = 13;
  bool mfccFftBandNormMax = true;
  bool mfccRemoveEnergy = true;
  float f0MaxFreq = 3000, f0Min = 200, f0Max = 1000, f0AmpThreshold = 1;
  float spectralRolloff = 0.95f, perceptualRolloff = 0.95f, harmonicRolloff = 0.95f;
  int perceptualStopBand = 10, harmonicStopBand = 10;
  const char* window_type = "blackman";
};

// 2.5 s as a buffer holds it (single precision): silence, then a 196 Hz tone with vibrato
// (12 harmonics), a second voice of odd harmonics gliding from 330 Hz to 294 Hz over it, a
// click, a noise burst alone, and silence again; a quiet noise floor from 0.05 s on. The same
// signal at every rate.
std::vector<float> signal(double rate) {
  const int n = static_cast<int>(kSeconds * rate);
  std::vector<float> x(static_cast<size_t>(n), 0.0f);
  uint32_t seed = 0x9E3779B9u;
  double p1 = 0, p2 = 0;
  for (int i = 0; i < n; ++i) {
    const double t = i / rate;
    double v = 0;
    p1 += 2 * kPi * 196.0 * (1.0 + 0.012 * std::sin(2 * kPi * 5.0 * t)) / rate;
    if (t >= 0.1 && t < 1.5)
      for (int h = 1; h <= 12; ++h) v += 0.3 * std::sin(h * p1) / h;
    p2 += 2 * kPi * (330.0 - 36.0 * std::min(std::max(t - 0.8, 0.0), 1.0)) / rate;
    if (t >= 0.8 && t < 2.0)
      for (int h = 1; h <= 9; h += 2) v += 0.2 * std::sin(h * p2) / h;
    if (i == static_cast<int>(1.7 * rate)) v += 0.9;
    seed = seed * 1664525u + 1013904223u;
    const double u = static_cast<double>(seed >> 8) / 16777216.0 - 0.5;
    if (t >= 0.05 && t < 2.3) v += (t >= 2.0 ? 0.4 : 0.01) * u;
    x[static_cast<size_t>(i)] = static_cast<float>(v);
  }
  return x;
}

struct Run {
  double first = 0, period = 1;  // the facade's frame grid
  std::vector<std::string> lines;
  zorvan::testing::BitHash hash;

  static void onStart(double, void* user) {
    static_cast<Run*>(user)->hash = zorvan::testing::BitHash();
  }
  static void onData(int d, int v, int n, const double* x, void* user) {
    zorvan::testing::BitHash& h = static_cast<Run*>(user)->hash;
    const int32_t head[3] = {d, v, n};
    h.add(head, sizeof head);
    if (n > 0 && x) h.add(x, static_cast<size_t>(n) * sizeof(double));
  }
  static void onEnd(double t, void* user) {
    Run& r = *static_cast<Run*>(user);
    uint64_t bits;
    std::memcpy(&bits, &t, sizeof bits);
    char line[80];
    std::snprintf(line, sizeof line, "%lld %016llx %016llx",
                  static_cast<long long>(std::llround((t - r.first) / r.period)),
                  static_cast<unsigned long long>(bits), static_cast<unsigned long long>(r.hash.h));
    r.lines.push_back(line);
  }
};

std::vector<std::string> record(const Settings& s) {
  zdesc::zdesc f(s.rate, s.window / s.rate, s.hop / s.rate);
  f.set_ResampleTo(s.resampleTo);
  f.set_FFTPadding(s.fftPadding);
  f.set_NumBands(s.numBands);
  f.set_NumReducedBands(s.numReducedBands);
  f.set_NumAutoCorrCoeffs(s.numAutoCorrCoeffs);
  f.set_NumHarmonics(s.numHarmonics);
  f.set_ChromaResolution(s.chromaResolution);
  f.set_ChromaTuning(s.chromaTuning);
  f.set_NumMFCCs(s.numMFCCs);
  f.set_MfccFftBandNormMax(s.mfccFftBandNormMax);
  f.set_MfccRemoveEnergy(s.mfccRemoveEnergy);
  f.set_F0MaxFreq(s.f0MaxFreq);
  f.set_F0Min(s.f0Min);
  f.set_F0Max(s.f0Max);
  f.set_F0AmpThreshold(s.f0AmpThreshold);
  f.set_SpectralRolloffThreshold(s.spectralRolloff);
  f.set_HarmonicSpectralDeviationStopBand(s.harmonicStopBand);
  f.set_HarmonicSpectralRolloffThreshold(s.harmonicRolloff);
  f.set_PerceptualSpectralDeviationStopBand(s.perceptualStopBand);
  f.set_PerceptualSpectralRolloffThreshold(s.perceptualRolloff);
  f.set_ChromaRange(s.chromaLow, s.chromaHigh);
  f.set_window(s.window_type);
  for (int d = 0; d < zdesc::zdesc::get_num_descriptors(); ++d)
    for (int v = 0; v < zdesc::zdesc::get_num_variations(d); ++v)
      EXPECT_TRUE(f.set_descriptor(d, v)) << d << " " << v;
  EXPECT_TRUE(f.build_descriptors());
  Run run;
  const zdesc::zdesc::Impl& impl = zdesc::internal::ImplAccess::of(f);
  run.first = impl.firstFrameTime;
  run.period = impl.framePeriod;

  const std::vector<float> x = signal(s.rate);
  std::vector<double> hop(static_cast<size_t>(s.hop));
  for (size_t at = 0; at + hop.size() <= x.size(); at += hop.size()) {
    for (size_t j = 0; j < hop.size(); ++j) hop[j] = static_cast<double>(x[at + j]);
    f.compute(s.hop, hop.data(), Run::onData, Run::onStart, Run::onEnd, &run);
  }
  f.compute(s.hop, static_cast<const double*>(nullptr), Run::onData, Run::onStart, Run::onEnd,
            &run);
  return run.lines;
}

void compare(const char* name, const std::vector<std::string>& got, const char* const* want,
             size_t count) {
  zorvan::testing::compareWithRecord("ZORVAN_ZDESC_RECORD", name, got, want, count);
}

Settings at(double rate) {
  Settings s;
  s.rate = rate;
  return s;
}

}  // namespace

TEST(RecordedAnalysis, AnalyserDefaults) {
  compare("kDefaults", record(at(22050)), kDefaults, sizeof kDefaults / sizeof kDefaults[0]);
}

// Long window, short hop, padding, more bands (fewer reduced ones), harmonics, coefficients and
// chroma steps, the F0 settings real notes need, other thresholds and another window.
TEST(RecordedAnalysis, WideSetting) {
  Settings s = at(22050);
  s.window = 4096;
  s.hop = 256;
  s.fftPadding = 2;
  s.numBands = 40;
  s.numReducedBands = 3;
  s.numAutoCorrCoeffs = 24;
  s.numHarmonics = 40;
  s.chromaResolution = 0.5;
  s.chromaTuning = 442;
  s.chromaLow = 50;
  s.chromaHigh = 8000;
  s.numMFCCs = 20;
  s.mfccFftBandNormMax = false;
  s.mfccRemoveEnergy = false;
  s.f0MaxFreq = 5000;
  s.f0Min = 50;
  s.f0Max = 2000;
  s.f0AmpThreshold = 50;
  s.spectralRolloff = s.perceptualRolloff = s.harmonicRolloff = 0.85f;
  s.perceptualStopBand = s.harmonicStopBand = 5;
  s.window_type = "hanning";
  compare("kWide", record(s), kWide, sizeof kWide / sizeof kWide[0]);
}

// 44100 Hz input, converted 2:1 to the analysis rate.
TEST(RecordedAnalysis, HalfRateConversion) {
  compare("kHalfRate", record(at(44100)), kHalfRate, sizeof kHalfRate / sizeof kHalfRate[0]);
}

// 48000 Hz input, converted by 147:320; one hop is 470.4 samples at the analysis rate.
TEST(RecordedAnalysis, NonIntegerRateConversion) {
  compare("kNonInteger", record(at(48000)), kNonInteger,
          sizeof kNonInteger / sizeof kNonInteger[0]);
}
