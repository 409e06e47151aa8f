// Handle, defaults, setters, derived parameters and work arrays of the estimator.
#include <gtest/gtest.h>

#include <cmath>
#include <stdexcept>

#include "f0/F0.h"
#include "f0/tests/test_support.h"

using ZorvanF0::F0;
using ZorvanF0::F0Config;

namespace {

F0 configured(double sr, int fftSize, int bins, double fmax, double f0min, double f0max,
              double subdiv = 2.0) {
  F0 e;
  e.initConfig();
  e.setSRateParam(sr);
  e.setFFTSizeParam(fftSize, bins);
  e.setFreqParams(fmax, f0min, f0max, -1.0);
  e.setSubDivParam(subdiv);
  return e;
}

}  // namespace

TEST(F0Config, DefaultsAreTheDocumentedOnes) {
  F0 e;
  EXPECT_EQ(e.config(), nullptr);
  e.initConfig();
  const F0Config& c = *e.config();
  EXPECT_FLOAT_EQ(c.param.freq_ech, 16000.0f);
  EXPECT_EQ(c.param.nb_pts_fft, 512);
  EXPECT_FLOAT_EQ(c.param.pas_freq, 15.625f);
  EXPECT_EQ(c.param.nb_max_pics, 256);
  EXPECT_FLOAT_EQ(c.param.seuil_normalisation_inv, 316.22775f);
  EXPECT_FLOAT_EQ(c.param.f0_minimum, 50.0f);
  EXPECT_FLOAT_EQ(c.param.f0_maximum, 200.0f);
  EXPECT_FLOAT_EQ(c.param.f0_spectre_nul, 0.0f);
  EXPECT_EQ(c.param.fin, 2147483647);
  EXPECT_EQ(c.param.bestScoreCount, 1);
  EXPECT_FLOAT_EQ(c.param.iprimesExp, -1.0f);
  EXPECT_EQ(c.flag.useHisto, 1);
  EXPECT_EQ(c.flag.entreestd, 1);
  EXPECT_EQ(c.flag.debug, 0);
  EXPECT_EQ(c.pics, nullptr);
  EXPECT_EQ(c.histo, nullptr);
}

TEST(F0Config, DerivedParametersOfTheExample) {
  // 44100 Hz, 2048-point FFT, 5000 Hz, f0 from 50 Hz, subdivision 2.
  F0 e = configured(44100, 2048, 1025, 5000, 50, 200);
  e.completeInitialisations();
  const auto& p = e.config()->param;
  EXPECT_FLOAT_EQ(p.pas_freq, 21.533203f);
  EXPECT_EQ(p.k_min, 0);
  EXPECT_EQ(p.k_max, 232);
  EXPECT_FLOAT_EQ(p.freq_max_subdiv, 10000.0f);
  EXPECT_EQ(p.nb_max_histo, 200);
  EXPECT_EQ(p.nb_max_pics, 512);
}

TEST(F0Config, BinStepFromFftSizeOrFromBinCount) {
  struct Case {
    int fftSize, bins;
  } cases[] = {{2048, 1025}, {0, 1025}, {0, 1024}};
  for (const Case& k : cases) {
    F0 e = configured(44100, k.fftSize, k.bins, 5000, 50, 200);
    e.completeInitialisations();
    EXPECT_FLOAT_EQ(e.config()->param.pas_freq, 21.533203f) << k.fftSize << " " << k.bins;
  }
}

TEST(F0Config, MaxFrequencyZeroBecomesHalfTheRateOnce) {
  F0 e = configured(44100, 2048, 1025, 0, 50, 200);
  e.completeInitialisations();
  EXPECT_DOUBLE_EQ(e.getF0AnaMax(), 22050.0);
  e.setSRateParam(16000);
  e.completeInitialisations();
  EXPECT_DOUBLE_EQ(e.getF0AnaMax(), 22050.0);
}

TEST(F0Config, AmplitudeThresholdRoundTrip) {
  F0 e;
  e.initConfig();
  // The stored level is 10^(dB / 20) rounded to float; the getter gives the dB back within
  // that rounding (a relative 6e-8 of the level is 5e-7 dB).
  for (double dB : {50.0, 0.05, 0.35, 0.45, 12.3, -37.5, 120.0}) {
    e.setAmpThreshParam(dB);
    EXPECT_FLOAT_EQ(e.config()->param.seuil_normalisation_inv,
                    static_cast<float>(std::pow(10.0, dB / 20)))
        << dB;
    EXPECT_NEAR(e.getAmpThreshParam(), dB, 2e-6 + std::fabs(dB) * 1e-6) << dB;
  }
  EXPECT_FLOAT_EQ(e.config()->param.seuil_normalisation_inv, 1e6f);
  // Whole decades are exact.
  for (double dB : {0.0, 20.0, 40.0}) {
    e.setAmpThreshParam(dB);
    EXPECT_EQ(e.getAmpThreshParam(), dB) << dB;
  }
  // Below 1e-20 (-400 dB) the getter reports 0; just above it, the level.
  e.setAmpThreshParam(-500);
  EXPECT_NEAR(e.config()->param.seuil_normalisation_inv, 1e-25f, 1e-30f);
  EXPECT_EQ(e.getAmpThreshParam(), 0.0);
  e.setAmpThreshParam(-401);
  EXPECT_EQ(e.getAmpThreshParam(), 0.0);
  e.setAmpThreshParam(-399);
  EXPECT_NEAR(e.getAmpThreshParam(), -399.0, 1e-3);
}

TEST(F0Config, ScoreSettersClampTheCountAndSwitchMethods) {
  F0 e;
  e.initConfig();
  const unsigned long counts[] = {0, 1, 2, 3, 7};
  const long expected[] = {1, 1, 2, 3, 3};
  for (int i = 0; i < 5; ++i) {
    e.setScoreParams(0.26, 0.14, 40, counts[i], 0.5);
    EXPECT_EQ(e.getBestScoreCount(), expected[i]);
    e.setViterbiparams(0.3, 0.9, 0, 0.5, counts[i]);
    EXPECT_EQ(e.getBestScoreCount(), expected[i]);
  }
  EXPECT_EQ(e.config()->param.useViterbi, 1);
  e.setDIPParams(1.0, 0.0, 0.5, 1.0, 0.5, 229, 2);
  EXPECT_TRUE(e.getIsDIP());
  EXPECT_EQ(e.config()->param.useViterbi, 0);
  EXPECT_DOUBLE_EQ(e.getIPrimesWeight(), 1.0);
  EXPECT_DOUBLE_EQ(e.getDiffStatWeight(), 0.0);
  e.setScoreParams(0.3, 0.2, -1, 1, 0.5);
  EXPECT_FALSE(e.getIsDIP());
  EXPECT_DOUBLE_EQ(e.getIPrimesWeight(), 0.0);
  EXPECT_NEAR(e.getSpecMatchWeight(), 0.3, 1e-7);
}

TEST(F0Config, DipParamsRefusals) {
  F0 e;
  e.initConfig();
  e.setViterbiparams(0.3, 0.9, 0, 0.7, 2);
  // Both weights off: refused after storing the switches; Viterbi stays as it was.
  EXPECT_THROW(e.setDIPParams(0, 0, 0.5, 2.0, 0.1, 100, 3), std::runtime_error);
  EXPECT_EQ(e.config()->param.useViterbi, 1);
  EXPECT_FLOAT_EQ(e.config()->param.iprimesNegScale, 2.0f);
  EXPECT_EQ(e.getBestScoreCount(), 2);
  EXPECT_NEAR(e.getPrimesWeightExp(), 0.7, 1e-7);
  // A non-positive exponent for the prime-harmonic criterion is refused outright.
  EXPECT_THROW(e.setDIPParams(1, 0, 0.0, 1, 0.5, 229, 1), std::runtime_error);
  EXPECT_THROW(e.setDIPParams(1, 0, -1.0, 1, 0.5, 229, 1), std::runtime_error);
  EXPECT_EQ(e.config()->param.useIPrimes, 0);
  // Diff-stat alone does not use the exponent's sign for a power.
  EXPECT_NO_THROW(e.setDIPParams(0, 1, -1.0, 1, 0.5, 229, 1));
}

TEST(F0Config, ResetKeepsArraysAndClearsDerivedValues) {
  F0 e = configured(44100, 2048, 1025, 5000, 50, 200);
  e.completeInitialisations();
  e.adjustArrays();
  struct_pics* pics = e.config()->pics;
  e.resetParams();
  EXPECT_EQ(e.config()->pics, pics);
  EXPECT_EQ(e.config()->param.nb_max_histo, 0);
  e.completeInitialisations();  // the defaults: 16000 Hz, 8000 Hz x 2 / 50 Hz
  EXPECT_EQ(e.config()->param.nb_max_histo, 320);
}

TEST(F0Config, WithoutHistogramOnlyPeakArraysAreAllocated) {
  F0 e = configured(44100, 2048, 1025, 5000, 50, 200);
  e.setUseHistoFlag(false);
  e.completeInitialisations();
  e.adjustArrays();
  EXPECT_NE(e.config()->pics, nullptr);
  EXPECT_NE(e.config()->pics_histo, nullptr);
  EXPECT_EQ(e.config()->histo, nullptr);
  EXPECT_EQ(e.config()->somme_histo, nullptr);
}

TEST(F0Config, HistogramRowsPointIntoOneZeroedBlock) {
  F0 e = configured(44100, 2048, 1025, 5000, 50, 200);
  e.completeInitialisations();
  e.adjustArrays();
  const F0Config& c = *e.config();
  // Rows hold nb_max_pics cells each, an odd number of 64-byte lines apart.
  const size_t pas = F0Config::pas_histo(c.param.nb_max_pics);
  EXPECT_GE(pas, static_cast<size_t>(c.param.nb_max_pics));
  EXPECT_EQ(pas * sizeof(int32_t) % 128, 64u);
  for (int r = 0; r < c.param.nb_max_histo; ++r) {
    ASSERT_EQ(c.histo[r], c.histo[0] + static_cast<size_t>(r) * pas);
    for (int i = 0; i < c.param.nb_max_pics; ++i) ASSERT_EQ(c.histo[r][i], 0);
  }
}

TEST(F0Config, InvalidSettingsAreRefusedBeforeSizing) {
  struct Case {
    const char* what;
    double sr, fmax, f0min, f0max, subdiv;
    int bins;
  } cases[] = {
      {"f0 min 0", 44100, 5000, 0, 200, 2, 1025},
      {"f0 min negative", 44100, 5000, -5, 200, 2, 1025},
      {"f0 min tiny", 44100, 5000, 1e-30, 200, 2, 1025},
      {"subdivision below 0.5", 44100, 5000, 50, 200, 0.49, 1025},
      {"sample rate 0", 0, 5000, 50, 200, 2, 1025},
      {"no bins", 44100, 5000, 50, 200, 2, 0},
      {"negative max frequency", 44100, -1, 50, 200, 2, 1025},
      {"f0 max 0", 44100, 5000, 50, 0, 2, 1025},
  };
  for (const Case& k : cases) {
    F0 e = configured(k.sr, 0, k.bins, k.fmax, k.f0min, k.f0max, k.subdiv);
    EXPECT_THROW(e.completeInitialisations(), std::runtime_error) << k.what;
  }
  F0 ok = configured(44100, 0, 1025, 5000, 50, 200, 0.5);
  EXPECT_NO_THROW(ok.completeInitialisations());
}

TEST(F0Config, UnpreparedHandleAndStaleArraysNeverThrowOnTheFramePath) {
  std::vector<struct_fft> s(2049, struct_fft{1.0f, 0.0f});
  s[300].amplitude = 50.0f;
  struct_resultats ri[3][5], rp[3][5];
  auto fill = [&]() {
    for (int r = 0; r < 3; ++r)
      for (int i = 0; i < 5; ++i) ri[r][i] = rp[r][i] = struct_resultats{9, 9, 9, 9};
  };
  // A frame that cannot be analysed reads as one without peaks: the configured f0 in
  // entry 0 of every row of both tables, scores 0, the spectrum left as it was.
  auto expect_neutral = [&](float f0_nul) {
    for (int r = 0; r < 3; ++r) {
      EXPECT_EQ(ri[r][0].f0, f0_nul) << r;
      EXPECT_EQ(ri[r][0].score, 0.0f) << r;
      EXPECT_EQ(rp[r][0].f0, f0_nul) << r;
    }
    EXPECT_EQ(s[300].amplitude, 50.0f);
    EXPECT_EQ(s[0].amplitude, 1.0f);
  };

  F0 none;
  EXPECT_THROW(none.setSRateParam(44100), std::logic_error);
  fill();
  EXPECT_NO_THROW(none.f0_sur_un_spectre(0, s.data(), ri, rp));
  expect_neutral(0.0f);
  EXPECT_EQ(rp[0][0].score, 0.0f);

  F0 e = configured(44100, 2048, 1025, 5000, 50, 200);
  e.config()->param.f0_spectre_nul = 77.0f;
  e.completeInitialisations();
  e.adjustArrays();
  e.setFFTSizeParam(4096, 2049);
  e.completeInitialisations();  // arrays not adjusted to the new size
  fill();
  EXPECT_NO_THROW(e.f0_sur_un_spectre(0, s.data(), ri, rp));
  expect_neutral(77.0f);
  e.adjustArrays();
  EXPECT_NO_THROW(e.f0_sur_un_spectre(0, s.data(), ri, rp));
  EXPECT_GT(ri[0][0].f0, 0.0f);
  EXPECT_NE(ri[0][0].f0, 77.0f);  // analysed now
  // A histogram left from an earlier size, re-sized only while the method was off.
  e.setUseHistoFlag(false);
  e.setFFTSizeParam(2048, 1025);
  e.completeInitialisations();
  e.adjustArrays();
  e.setUseHistoFlag(true);
  s.assign(2049, struct_fft{1.0f, 0.0f});
  s[300].amplitude = 50.0f;
  fill();
  EXPECT_NO_THROW(e.f0_sur_un_spectre(0, s.data(), ri, rp));
  expect_neutral(77.0f);
}

TEST(F0Config, InitConfigAgainReplacesTheRecord) {
  F0 e = configured(44100, 2048, 1025, 5000, 50, 200);
  e.completeInitialisations();
  e.adjustArrays();
  e.initConfig();  // the old record and its arrays are released (ASan checks the leak)
  EXPECT_EQ(e.config()->pics, nullptr);
  EXPECT_FLOAT_EQ(e.config()->param.freq_ech, 16000.0f);
}

TEST(F0Config, HugeHistogramIsRefusedNotOverflowed) {
  // 1e6 bands of 1e6 peaks (4 TB) cannot be sized: exhausted memory, as bad_alloc.
  F0 e = configured(2e6, 0, 2000000, 1e6, 1.0, 200, 1.0);
  e.completeInitialisations();
  EXPECT_THROW(e.adjustArrays(), std::bad_alloc);
  EXPECT_EQ(e.config()->histo, nullptr);
}
