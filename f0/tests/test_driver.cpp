// The per-frame driver, end to end on synthetic harmonic spectra.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "f0/F0.h"
#include "f0/tests/test_support.h"

using testing::internal::CaptureStderr;
using testing::internal::GetCapturedStderr;
using ZorvanF0::F0;

namespace {

constexpr double kSr = 22050;
constexpr int kN = 4096;

double flat(int) { return 1.0; }
double decaying(int h) { return 1.0 / h; }
double steep(int h) { return std::pow(0.7, h - 1); }

enum class Outcome { Correct, Octave, Other };

// Within 1 %: correct; within 1 % of f0 times or divided by 2, 3 or 4: an octave (or
// twelfth) error; anything else is plainly wrong.
Outcome classify(double got, double truth) {
  if (std::fabs(got / truth - 1.0) <= 0.01) return Outcome::Correct;
  for (double m : {2.0, 3.0, 4.0, 0.5, 1.0 / 3.0, 0.25})
    if (std::fabs(got / (truth * m) - 1.0) <= 0.01) return Outcome::Octave;
  return Outcome::Other;
}

struct Tally {
  int correct = 0, octave = 0, other = 0;
  std::string misses;
};

struct Envelope {
  const char* name;
  double (*amp)(int);
  int first;         // first harmonic present
  double noise;      // uniform floor, relative to a unit partial
  double threshold;  // dynamic range kept by the normalisation, dB
};

// Noise sits below the kept dynamic range (-34 dB against 30 dB, -54 dB against 50 dB):
// a floor inside the range turns into hundreds of peaks that outvote the harmonics.
const Envelope kEnvelopes[] = {
    {"flat", flat, 1, 0.0, 50},
    {"decaying", decaying, 1, 0.0, 50},
    {"steep", steep, 1, 0.0, 50},
    {"missing fundamental", decaying, 2, 0.0, 50},
    {"missing fundamental, flat", flat, 2, 0.0, 50},
    {"decaying with noise", decaying, 1, 0.02, 30},
    {"flat with noise", flat, 1, 0.02, 30},
    {"flat with faint noise", flat, 1, 0.002, 50},
};

std::vector<double> f0_grid(double lowest = 60) {
  std::vector<double> v;
  for (double f = 60; f <= 800.0 * 1.0001; f *= 1.17)
    if (f >= lowest) v.push_back(f);
  v.push_back(800);
  return v;
}

Tally sweep(F0& e, const Envelope& env, double lowest = 60) {
  Tally t;
  struct_resultats ri[3][5], rp[3][5];
  uint32_t seed = 99;
  e.setAmpThreshParam(env.threshold);
  for (double f0 : f0_grid(lowest)) {
    auto s = f0test::hann_spectrum(kSr, kN, f0test::harmonics(f0, 5000, env.amp, env.first),
                                   env.noise, seed++);
    e.f0_sur_un_spectre(0.0, s.data(), ri, rp);
    const double got = f0test::reported_f0(ri);
    switch (classify(got, f0)) {
      case Outcome::Correct: ++t.correct; break;
      case Outcome::Octave:
        ++t.octave;
        t.misses += " " + std::to_string(f0) + "->" + std::to_string(got);
        break;
      case Outcome::Other:
        ++t.other;
        t.misses += " " + std::to_string(f0) + "->" + std::to_string(got) + "(!)";
        break;
    }
  }
  return t;
}

}  // namespace

TEST(Driver, HistogramMethodOnSyntheticHarmonicSpectra) {
  F0 e;
  f0test::setup_like_analyser(e, kSr, kN, 5000, 50, 1000);
  const int cases = static_cast<int>(f0_grid().size());
  for (const Envelope& env : kEnvelopes) {
    const Tally t = sweep(e, env);
    std::printf("[histogram] %-22s correct %d/%d octave %d other %d%s\n", env.name, t.correct,
                cases, t.octave, t.other, t.misses.c_str());
    EXPECT_EQ(t.other, 0) << env.name << t.misses;
    EXPECT_EQ(t.octave, 0) << env.name << t.misses;
  }
}

TEST(Driver, CandidateEvaluationOnSyntheticHarmonicSpectra) {
  // With the analyser's score weights the centroid term favours high candidates when
  // many harmonics are strong: the method is checked where its model holds, on steep
  // envelopes everywhere and on 1/h envelopes above 90 Hz.
  F0 e;
  e.initConfig();
  e.setUseHistoFlag(false);
  e.setDelta_f0Param(0.4f);
  e.setSRateParam(kSr);
  e.setSubDivParam(2);
  e.setScoreParams(0.26, 0.14, 40, 1, 0.5);
  e.setFreqParams(5000, 50, 1000, -1);
  e.setFFTSizeParam(kN, kN / 2 + 1);
  e.completeInitialisations();
  e.adjustArrays();
  struct Case {
    Envelope env;
    double lowest;
  } cases[] = {{{"steep", steep, 1, 0.0, 50}, 60},
               {{"decaying", decaying, 1, 0.0, 50}, 90},
               {{"steep with noise", steep, 1, 0.02, 30}, 60}};
  for (const Case& k : cases) {
    const Tally t = sweep(e, k.env, k.lowest);
    std::printf("[evaluation] %-22s correct %d/%d octave %d other %d%s\n", k.env.name, t.correct,
                static_cast<int>(f0_grid(k.lowest).size()), t.octave, t.other, t.misses.c_str());
    EXPECT_EQ(t.other, 0) << k.env.name << t.misses;
    EXPECT_EQ(t.octave, 0) << k.env.name << t.misses;
  }
}

TEST(Driver, SaliencePeakPicking) {
  // The parabolic peak search (and, for the candidate evaluation, the peak saliences).
  for (bool histo : {true, false}) {
    F0 e;
    f0test::setup_like_analyser(e, kSr, kN, 5000, 50, 1000);
    e.setUseHistoFlag(histo);
    e.setUsePeakSalience(true);
    e.adjustArrays();
    const Envelope env = {"steep, salience", steep, 1, 0.0, 50};
    const Tally t = sweep(e, env);
    std::printf("[%s] %-22s correct %d octave %d other %d%s\n", histo ? "histogram" : "evaluation",
                env.name, t.correct, t.octave, t.other, t.misses.c_str());
    EXPECT_EQ(t.other + t.octave, 0) << histo << t.misses;
  }
}

TEST(Driver, FrameWithoutPeaksReportsTheConfiguredF0) {
  for (bool histo : {true, false}) {
    F0 e;
    f0test::setup_like_analyser(e, kSr, kN, 5000, 50, 1000);
    e.setUseHistoFlag(histo);
    e.adjustArrays();
    e.config()->param.f0_spectre_nul = 77;
    std::vector<struct_fft> s(kN / 2 + 1, struct_fft{0.0f, 0.0f});
    struct_resultats ri[3][5], rp[3][5];
    for (auto& row : rp)
      for (auto& x : row) x = struct_resultats{-1, -1, -1, -1};
    e.f0_sur_un_spectre(0.0, s.data(), ri, rp);
    for (int r = 0; r < 3; ++r) {
      EXPECT_EQ(ri[r][0].f0, 77.0f);
      EXPECT_EQ(ri[r][0].score, 0.0f);
      EXPECT_EQ(rp[r][0].f0, 77.0f);  // written whatever the second-score flag
      EXPECT_EQ(rp[r][1].f0, -1.0f);
    }
    for (auto& b : s) EXPECT_EQ(b.amplitude, 0.0f);  // not normalised
  }
}

TEST(Driver, EnergyIsBackOnTheCallersScale) {
  // Scaling the frame by 10 leaves the normalised spectrum as it is; the energy of the
  // chosen harmonics follows the caller's scale, by 100.
  for (bool histo : {true, false}) {
    F0 e;
    f0test::setup_like_analyser(e, kSr, kN, 5000, 50, 1000);
    e.setUseHistoFlag(histo);
    e.adjustArrays();
    const double f0 = 36 * kSr / kN;  // harmonics on bin centres
    const auto frame = f0test::hann_spectrum(kSr, kN, f0test::harmonics(f0, 5000, steep));
    auto a = frame;
    auto b = frame;
    for (auto& x : b) x.amplitude *= 10.0f;
    struct_resultats ra[3][5], rb[3][5], rp[3][5];
    e.f0_sur_un_spectre(0.0, a.data(), ra, rp);
    e.f0_sur_un_spectre(0.0, b.data(), rb, rp);
    EXPECT_FLOAT_EQ(ra[0][0].f0, rb[0][0].f0) << histo;
    EXPECT_GT(ra[0][0].ampl_reelle, 0.0f);
    EXPECT_NEAR(rb[0][0].ampl_reelle / ra[0][0].ampl_reelle, 100.0, 1e-3) << histo;
    // On the caller's scale the energy is near the sum of the squared peak amplitudes
    // (the interpolated peak levels are a few per cent off the lobe tops).
    double e2 = 0;
    for (int h = 1; h * f0 < 5000; ++h) e2 += std::pow(std::pow(0.7, h - 1) * kN / 4.0, 2);
    EXPECT_NEAR(ra[0][0].ampl_reelle / e2, 1.0, 0.1) << histo;
  }
}

TEST(Driver, NothingOnStandardErrorWithoutDebug) {
  F0 e;
  f0test::setup_like_analyser(e, kSr, kN, 5000, 50, 1000);
  e.config()->flag.scorep = 1;
  struct_resultats ri[3][5], rp[3][5];
  CaptureStderr();
  for (double f0 : {73.0, 220.0, 611.0}) {
    auto s = f0test::hann_spectrum(kSr, kN, f0test::harmonics(f0, 5000, decaying), 0.001);
    e.f0_sur_un_spectre(0.0, s.data(), ri, rp);
  }
  std::vector<struct_fft> z(kN / 2 + 1, struct_fft{0, 0});
  e.f0_sur_un_spectre(0.0, z.data(), ri, rp);
  EXPECT_EQ(GetCapturedStderr(), "");
}

TEST(Driver, DebugModeWritesItsFilesInTheCurrentDirectory) {
  f0test::ScratchDir dir;
  F0 e;
  f0test::setup_like_analyser(e, kSr, kN, 5000, 50, 1000);
  e.setDebugFlag(true);
  auto s = f0test::hann_spectrum(kSr, kN, f0test::harmonics(250, 5000, steep));
  struct_resultats ri[3][5], rp[3][5];
  CaptureStderr();
  e.f0_sur_un_spectre(0.0, s.data(), ri, rp);
  const std::string err = GetCapturedStderr();
  EXPECT_NE(err.find("fft: gain "), std::string::npos);
  EXPECT_NEAR(f0test::reported_f0(ri), 250.0f, 2.5f);  // debug changes no result

  const std::string fft = f0test::read_file(dir.file("FFT.g"));
  // One line per bin, the closing line, then three stroke lines per peak, entry 0 first.
  size_t lines = 0;
  for (char ch : fft) lines += ch == '\n';
  const int nb_pics = static_cast<int>(lines) - (kN / 2 + 1) - 1;
  EXPECT_EQ(nb_pics % 3, 0);
  EXPECT_GE(nb_pics / 3, 2);
  EXPECT_EQ(fft.substr(0, fft.find('\n')), "0 0.000000");  // bin 0 lies on the floor
  const std::string stroke0 = "0.000000   0.000000\n0.000000   0.000000\n0.000000   0.000000\n";
  EXPECT_NE(fft.find(stroke0), std::string::npos);

  const std::string histo = f0test::read_file(dir.file("HISTO.g"));
  size_t hl = 0;
  for (char ch : histo) hl += ch == '\n';
  EXPECT_EQ(hl, static_cast<size_t>(e.config()->param.nb_max_histo));
  EXPECT_EQ(histo.substr(0, histo.find('\n')).substr(0, 13), "0  50.000000 ");
  EXPECT_TRUE(f0test::file_exists(dir.file("SCOREi.g")));
}

TEST(Driver, WholeHistogramInsteadOfScores) {
  f0test::ScratchDir dir;
  F0 e;
  f0test::setup_like_analyser(e, kSr, kN, 5000, 50, 1000);
  auto& c = *e.config();
  c.flag.histo_entier = 1;
  c.fichier_resulti = std::fopen(dir.file("out.txt").c_str(), "w");
  ASSERT_NE(c.fichier_resulti, nullptr);
  auto s = f0test::hann_spectrum(kSr, kN, f0test::harmonics(250, 5000, steep));
  struct_resultats ri[3][5], rp[3][5];
  e.f0_sur_un_spectre(1.5, s.data(), ri, rp);
  std::fclose(c.fichier_resulti);
  c.fichier_resulti = nullptr;
  for (int r = 0; r < 3; ++r) EXPECT_EQ(ri[r][0].f0, 0.0f);  // not scored
  const std::string out = f0test::read_file(dir.file("out.txt"));
  ASSERT_EQ(out.substr(0, 9), "1.500000\t");
  // Bands 0 .. freq_to_k(f0 max), two values each.
  const int bands = std::min(c.param.nb_max_histo - 1, c.freq_to_k(c.param.f0_maximum)) + 1;
  size_t values = 0;
  for (size_t p = 0; (p = out.find(' ', p)) != std::string::npos; ++p) ++values;
  EXPECT_EQ(values, static_cast<size_t>(2 * bands));
  EXPECT_EQ(out.back(), '\n');
  // The histogram was cleared afterwards.
  for (int b = 0; b < c.param.nb_max_histo; ++b)
    for (int i = 0; i < c.param.nb_max_pics; ++i) ASSERT_EQ(c.histo[b][i], 0);
}
