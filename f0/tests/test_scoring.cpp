// Result tables and the scoring passes of the histogram method.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "f0/F0.h"
#include "f0/tests/test_support.h"

using testing::internal::CaptureStderr;
using testing::internal::GetCapturedStderr;
using ZorvanF0::F0;
using ZorvanF0::F0Config;

namespace {

struct_resultats rec(float f0, float score) { return struct_resultats{f0, score, 1, 2}; }

// Irregularity factor of levels y at abscissae x (x[0] = 0 Hz, 0 dB, then the harmonics),
// one block: 1 + 2 x (summed rise of every inner point onto the upper convex hull through
// the end points) / (summed levels of the harmonics). The hull height at an inner point is
// the highest chord between a point on its left and one on its right.
double irregularity(const std::vector<double>& x, const std::vector<double>& y) {
  const size_t n = x.size();
  double sd = 0, st = 0;
  for (size_t j = 1; j < n; ++j) st += y[j];
  for (size_t j = 1; j + 1 < n; ++j) {
    double hull = y[j];
    for (size_t a = 0; a < j; ++a)
      for (size_t b = j + 1; b < n; ++b)
        hull = std::max(hull, y[a] + (y[b] - y[a]) * (x[j] - x[a]) / (x[b] - x[a]));
    sd += hull - y[j];
  }
  return 1 + 2 * sd / st;
}

std::vector<float> scores(struct_resultats (*t)[5], int row) {
  std::vector<float> v;
  for (int i = 0; i < 5; ++i) v.push_back(t[row][i].score);
  return v;
}

}  // namespace

TEST(ResultTables, SortedInsertion) {
  F0Config c;
  struct_resultats t[3][5];
  c.init_resultats(t);
  for (float s : {1.0f, 2.0f, 3.0f, 4.0f, 5.0f}) c.classe_resultat(rec(100 * s, s), t, 1);
  EXPECT_EQ(scores(t, 1), (std::vector<float>{5, 4, 3, 2, 1}));
  c.classe_resultat(rec(50, 0.5f), t, 1);  // below all five: dropped
  EXPECT_EQ(scores(t, 1), (std::vector<float>{5, 4, 3, 2, 1}));
  c.classe_resultat(rec(333, 3.0f), t, 1);  // a tie goes before the older entry
  EXPECT_EQ(scores(t, 1), (std::vector<float>{5, 4, 3, 3, 2}));
  EXPECT_FLOAT_EQ(t[1][2].f0, 333.0f);
  EXPECT_FLOAT_EQ(t[1][3].f0, 300.0f);
  EXPECT_EQ(t[0][0].f0, 0.0f);  // other rows untouched
  EXPECT_EQ(t[2][0].f0, 0.0f);
}

TEST(ResultTables, ZeroF0EntryStillCountsAsEmpty) {
  F0Config c;
  struct_resultats t[3][5];
  c.init_resultats(t);
  c.classe_resultat(rec(0, 9.0f), t, 0);
  EXPECT_FLOAT_EQ(t[0][0].score, 9.0f);
  c.classe_resultat(rec(120, 1.0f), t, 0);  // position 0 is "empty": taken
  EXPECT_FLOAT_EQ(t[0][0].f0, 120.0f);
  EXPECT_FLOAT_EQ(t[0][1].score, 9.0f);
}

TEST(ResultTables, BestRow) {
  F0Config c;
  struct_resultats t[3][5];
  c.init_resultats(t);
  t[0][0] = rec(1, 0.4f);
  t[1][0] = rec(2, 0.7f);
  t[2][0] = rec(3, 0.7f);
  EXPECT_EQ(c.max_result(t, 3), 1);
  EXPECT_EQ(c.max_result(t, 1), 0);
  EXPECT_EQ(c.max_result(t, 0), 0);
}

TEST(ResultTables, PrintedFormStopsAtTheFirstEmptyRow) {
  F0Config c;
  struct_resultats t[3][5];
  c.init_resultats(t);
  t[1][0] = rec(100, 1);
  CaptureStderr();
  c.affiche_resultats(t);
  EXPECT_EQ(GetCapturedStderr(), "");
  t[0][0] = rec(200, 0.5f);
  t[0][1] = rec(300, 0.25f);
  CaptureStderr();
  c.affiche_resultats(t);
  EXPECT_EQ(GetCapturedStderr(),
            "\nnum score 0\n\nnum   f0      score       ampl_reelle coeff_bon_pitch\n"
            " 0 200.000000 0.500000 1.000000 2.000000\n"
            " 1 300.000000 0.250000 1.000000 2.000000\n"
            "\nnum score 1\n\nnum   f0      score       ampl_reelle coeff_bon_pitch\n"
            " 0 100.000000 1.000000 1.000000 2.000000\n");
}

namespace {

// fmax 5000 Hz, f0 50..1000 Hz at 22050 Hz, with hand-made peaks run through the
// histogram.
struct Passes : ::testing::Test {
  F0 e;
  F0Config* c = nullptr;
  struct_resultats ri[3][5], rp[3][5];
  int nb = 0;
  void SetUp() override {
    f0test::setup_like_analyser(e, 22050, 4096, 5000, 50, 1000);
    c = e.config();
    // S = 5000 Hz x 2 over N = S / 50 Hz bands: band k stands for 10000 / (200 - k) Hz.
    ASSERT_EQ(c->param.nb_max_histo, 200);
    ASSERT_FLOAT_EQ(c->param.freq_max_subdiv, 10000.0f);
    c->init_resultats(ri);
    for (auto& row : rp)
      for (auto& x : row) x = rec(-1, -1);  // sentinel: must stay when scorep is off
  }
  void peaks(const std::vector<std::pair<float, float>>& fa) {
    c->pics[0] = struct_pics{0, 0, 1, 0};
    nb = static_cast<int>(fa.size());
    for (int i = 0; i < nb; ++i) {
      const float lin = fa[i].second;
      c->pics[i + 1] = struct_pics{fa[i].first, 20 * std::log10(lin), lin, 0};
    }
    c->construire_histo(nb, c->pics, c->histo);
    c->sommer_bandes_histo(nb, c->pics, c->histo, c->somme_histo);
  }
  // energie: the summed dB levels of the frame's peaks.
  void score(float gain = 1.0f) {
    float energie = 0;
    for (int i = 1; i <= nb; ++i) energie += c->pics[i].ampl_db;
    c->calcul_scores_harmoniques_max_histo(nb, c->pics, c->histo, c->somme_histo, c->pics_histo, ri,
                                           rp, gain, energie);
  }
};

}  // namespace

TEST_F(Passes, HarmonicSeriesWinsItsRowAndScoresMatchTheMeasures) {
  std::vector<std::pair<float, float>> fa;
  for (int h = 1; h <= 10; ++h) fa.push_back({200.0f * h, 300.0f / h});
  peaks(fa);
  score(2.0f);
  EXPECT_NEAR(ri[0][0].f0, 200.0f, 0.05f);
  // Every peak lies exactly on a harmonic of 200 Hz: each weighs 1, so the weighted level
  // sum is the frame's whole energy and coeff_bon_pitch is 1. The score is then
  // 1 / irregularity of the dB levels 20 log10(300 / h) at 200 h Hz, one block of ten
  // harmonics anchored at (0 Hz, 0 dB).
  EXPECT_NEAR(ri[0][0].coeff_bon_pitch, 1.0f, 1e-5);
  std::vector<double> x{0}, y{0};
  for (int h = 1; h <= 10; ++h) {
    x.push_back(200.0 * h);
    y.push_back(20 * std::log10(300.0 / h));
  }
  const double irrg = irregularity(x, y);
  EXPECT_GT(irrg, 1.05);  // the decaying levels dip below their hull
  EXPECT_NEAR(ri[0][0].score, 1.0 / irrg, 1e-4);
  // The real amplitude: the harmonics' squared linear amplitudes over gain^2.
  double e2 = 0;
  for (auto& p : fa) e2 += double(p.second) * p.second;
  EXPECT_NEAR(ri[0][0].ampl_reelle, e2 / 4.0, e2 * 1e-4);
  // Rows are sorted and the second table, switched off, is untouched.
  for (int r = 0; r < 3; ++r)
    for (int i = 0; i + 1 < 5 && ri[r][i + 1].f0 != 0; ++i)
      EXPECT_GE(ri[r][i].score, ri[r][i + 1].score);
  EXPECT_EQ(rp[0][0].f0, -1.0f);
  EXPECT_EQ(rp[2][4].score, -1.0f);
}

TEST_F(Passes, DetunedHarmonicsAreWeightedByTheirDeviation) {
  // 100 Hz with harmonic 2 at 220 Hz (10 % off) and harmonic 3 at 300 Hz, all at 40 dB.
  // The fits move the fundamental slightly; its record must weigh harmonic 2 by
  // ((0.4 - d) / 0.35)^2, d its relative deviation from 2 F, and the others by 1.
  peaks({{100, 100}, {220, 100}, {300, 100}});
  score();
  ASSERT_GT(ri[0][0].f0, 0.0f);
  float F = 0;
  for (int i = 0; i < 5; ++i)
    if (std::fabs(ri[0][i].f0 - 100.0f) < 5.0f) F = ri[0][i].f0;
  ASSERT_GT(F, 0.0f) << "no candidate near 100 Hz";
  int i100 = 0;
  while (ri[0][i100].f0 != F) ++i100;
  // The harmonic fit over (100, 1), (220, 2), (300, 3), equal weights: (100 + 440 + 900) / 14.
  EXPECT_NEAR(F, 1440.0 / 14.0, 0.01);
  auto w = [](double d) {
    d = std::fabs(d);
    return d < 0.05 ? 1.0 : d > 0.4 ? 0.0 : std::pow((0.4 - d) / 0.35, 2);
  };
  const double a_p = 40 * (w((100 - F) / F) + w((220 - 2 * F) / F) + w((300 - 3 * F) / F));
  EXPECT_NEAR(ri[0][i100].coeff_bon_pitch, a_p / 120.0, 1e-4);
}

TEST_F(Passes, SecondScoreRanksTheSameCandidates) {
  std::vector<std::pair<float, float>> fa;
  for (int h = 1; h <= 8; ++h) fa.push_back({150.0f * h, 200.0f / h});
  peaks(fa);
  c->flag.scorep = 1;
  c->init_resultats(rp);
  score();
  EXPECT_NEAR(rp[0][0].f0 + rp[0][1].f0 + rp[0][2].f0 + rp[0][3].f0 + rp[0][4].f0,
              ri[0][0].f0 + ri[0][1].f0 + ri[0][2].f0 + ri[0][3].f0 + ri[0][4].f0, 1e-2);
  for (int i = 0; i + 1 < 5 && rp[0][i + 1].f0 != 0; ++i)
    EXPECT_GE(rp[0][i].score, rp[0][i + 1].score);
}

TEST_F(Passes, ExhaustedHistogramLeavesRowsAndMarks) {
  // A lone peak far above f0 max makes few maxima: the later passes find nothing.
  std::fill(c->somme_histo, c->somme_histo + c->param.nb_max_histo, 0.0f);
  c->pics[0] = struct_pics{0, 0, 1, 0};
  c->pics[1] = struct_pics{440, 40, 100, 0};
  nb = 1;
  c->bande_max_histo = c->param.nb_max_histo - 1;
  const int k = 120;
  c->somme_histo[k] = 10;  // one maximum, no votes behind it: no harmonic (nn = 0)
  score();
  EXPECT_FLOAT_EQ(ri[0][0].f0, 10000.0f / 80.0f);  // band 120
  EXPECT_EQ(ri[0][0].score, 0.0f);
  EXPECT_EQ(ri[0][0].ampl_reelle, 0.0f);
  EXPECT_EQ(ri[0][0].coeff_bon_pitch, 0.0f);
  EXPECT_EQ(ri[0][1].f0, 0.0f);
  for (int r = 1; r < 3; ++r) EXPECT_EQ(ri[r][0].f0, 0.0f);
  // No unmarked maximum: -1, nothing written, no mark changed.
  const int m = c->trouver_les_pics_histo(c->somme_histo, c->pics_histo);
  c->pics_histo[0].f0 = 77;
  ri[1][0] = rec(5, 5);
  EXPECT_EQ(c->choix_octave(1, nb, c->pics, c->histo, c->somme_histo, m, c->pics_histo, ri, rp,
                            1.0f, 40.0f),
            -1);
  EXPECT_EQ(ri[1][0].f0, 5.0f);
  EXPECT_EQ(c->pics_histo[0].f0, 77.0f);
}

TEST_F(Passes, MultiplesSkipMarkedMaximaAndEndAtTheirBound) {
  // Maxima at the bands of 100, 200, 300, 400 and 500 Hz (N 200, S 10000). The pass
  // takes 100 Hz (no votes: nn 0, record {100, 0}). Its multiples: 200 Hz is already
  // marked and skipped, 300 Hz has no harmonic (marked, no record), 400 Hz has the only
  // peak as its first harmonic and is scored; 500 Hz lies beyond kmax = band of
  // 1.2 x 400 Hz (179) and ends the pass, leaving its maximum unmarked.
  std::fill(c->somme_histo, c->somme_histo + c->param.nb_max_histo, 0.0f);
  c->pics[0] = struct_pics{0, 0, 1, 0};
  c->pics[1] = struct_pics{400, 40, 100, 0};
  nb = 1;
  c->histo[175][1] = 1;
  c->bande_max_histo = c->param.nb_max_histo - 1;
  const int bands[5] = {100, 150, 167, 175, 180};
  const float sums[5] = {10, 5, 4, 3, 2};
  struct_pics_histo m[5];
  for (int j = 0; j < 5; ++j) {
    c->somme_histo[bands[j]] = sums[j];
    m[j] = struct_pics_histo{bands[j], 0.0f};
  }
  m[1].f0 = 123.0f;
  ASSERT_EQ(c->freq_to_k(480.0f), 179);
  EXPECT_EQ(c->choix_octave(2, nb, c->pics, c->histo, c->somme_histo, 5, m, ri, rp, 1.0f, 40.0f),
            0);
  EXPECT_FLOAT_EQ(ri[2][0].f0, 400.0f);
  EXPECT_FLOAT_EQ(ri[2][0].score, 1.0f);  // a_p 40 / (irrg 1 x energie 40)
  EXPECT_FLOAT_EQ(ri[2][0].ampl_reelle, 10000.0f);
  EXPECT_FLOAT_EQ(ri[2][1].f0, 100.0f);  // the maximum's own record, pushed down
  EXPECT_EQ(ri[2][1].score, 0.0f);
  EXPECT_EQ(ri[2][2].f0, 0.0f);
  EXPECT_FLOAT_EQ(m[0].f0, 100.0f);
  EXPECT_FLOAT_EQ(m[1].f0, 123.0f);
  EXPECT_FLOAT_EQ(m[2].f0, 10000.0f / 33.0f);  // band 167
  EXPECT_FLOAT_EQ(m[3].f0, 400.0f);
  EXPECT_EQ(m[4].f0, 0.0f);
  EXPECT_EQ(ri[0][0].f0, 0.0f);  // other rows untouched
}

TEST_F(Passes, ZeroEnergyGivesScoreZeroNotNaN) {
  std::vector<std::pair<float, float>> fa;
  for (int h = 1; h <= 6; ++h) fa.push_back({200.0f * h, 1.0f});  // every peak at 0 dB
  peaks(fa);
  score();
  for (int r = 0; r < 3; ++r)
    for (int i = 0; i < 5; ++i) {
      EXPECT_TRUE(std::isfinite(ri[r][i].score));
      EXPECT_TRUE(std::isfinite(ri[r][i].coeff_bon_pitch));
      if (ri[r][i].f0 != 0) {
        EXPECT_EQ(ri[r][i].score, 0.0f);
      }
    }
}

TEST_F(Passes, DebugModeTracesAndLeavesEmptyScoreFiles) {
  f0test::ScratchDir dir;
  peaks({{300, 100}, {600, 50}});
  c->flag.debug = 1;
  CaptureStderr();
  score();
  const std::string err = GetCapturedStderr();
  size_t count = 0;
  for (size_t p = err.find("RESULT: NUM_SCORE"); p != std::string::npos;
       p = err.find("RESULT: NUM_SCORE", p + 1))
    ++count;
  EXPECT_EQ(count, 3u);
  EXPECT_NE(err.find("nb_pics_histo:"), std::string::npos);
  ASSERT_TRUE(f0test::file_exists(dir.file("SCOREi.g")));
  ASSERT_TRUE(f0test::file_exists(dir.file("SCOREp.g")));
  EXPECT_EQ(f0test::read_file(dir.file("SCOREi.g")), "");
  EXPECT_EQ(f0test::read_file(dir.file("SCOREp.g")), "");
}

TEST(OctaveChoice, MultipleOfTheStrongestMaximumPushesItDown) {
  // A 1/h series of 300 Hz: its quarter, 75 Hz, collects the largest band sum (every
  // peak votes for it), the pass takes it first (its record goes to position 0), then
  // its multiples 150 and 300 Hz score higher and move it down the row.
  F0 e;
  f0test::setup_like_analyser(e, 22050, 4096, 5000, 50, 1000);
  F0Config& c = *e.config();
  auto s = f0test::hann_spectrum(22050, 4096,
                                 f0test::harmonics(300, 5000, [](int h) { return 1.0 / h; }));
  struct_resultats ri[3][5], rp[3][5];
  e.f0_sur_un_spectre(0.0, s.data(), ri, rp);
  // The band sums stay after the frame: find the maxima again.
  const int m = c.trouver_les_pics_histo(c.somme_histo, c.pics_histo);
  int strongest = 0;
  for (int j = 1; j < m; ++j)
    if (c.somme_histo[c.pics_histo[j].bande] > c.somme_histo[c.pics_histo[strongest].bande])
      strongest = j;
  ASSERT_EQ(c.param.nb_max_histo, 200);
  EXPECT_NEAR(10000.0f / (200 - c.pics_histo[strongest].bande), 75.0f, 1.5f);
  EXPECT_NEAR(ri[0][0].f0, 300.0f, 1.0f);
  bool pushed = false, octave = false;
  for (int i = 1; i < 5; ++i) {
    pushed |= std::fabs(ri[0][i].f0 - 75.0f) < 0.75f;
    octave |= std::fabs(ri[0][i].f0 - 150.0f) < 1.5f;
  }
  EXPECT_TRUE(pushed);
  EXPECT_TRUE(octave);
}
