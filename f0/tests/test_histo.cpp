// Candidate histogram: band scale, votes, weighted band sums, clearing, maxima and the
// small searches of the scoring.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "f0/F0.h"
#include "f0/tests/test_support.h"

using ZorvanF0::F0;
using ZorvanF0::F0Config;

namespace {

// fmax 5000 Hz, subdivision 2, f0 50..200 Hz, delta 0.4: N = 200 bands, S = 10000.
struct Histo : ::testing::Test {
  F0 e;
  F0Config* c = nullptr;
  void SetUp() override {
    e.initConfig();
    e.setSRateParam(44100);
    e.setFFTSizeParam(2048, 1025);
    e.setFreqParams(5000, 50, 200, -1);
    e.setSubDivParam(2);
    e.setDelta_f0Param(0.4f);
    e.completeInitialisations();
    e.adjustArrays();
    c = e.config();
    ASSERT_EQ(c->param.nb_max_histo, 200);
  }
  void set_peaks(const std::vector<struct_pics>& p) {
    c->pics[0] = struct_pics{0, 0, 1, 0};
    for (size_t i = 0; i < p.size(); ++i) c->pics[i + 1] = p[i];
  }
};

}  // namespace

TEST_F(Histo, BandScale) {
  EXPECT_EQ(c->freq_to_k(5000), 198);
  EXPECT_EQ(c->freq_to_k(6000), 199);
  EXPECT_FLOAT_EQ(c->k_to_freq(100), 100.0f);
  EXPECT_FLOAT_EQ(c->k_to_freq(0), 50.0f);
  EXPECT_EQ(c->freq_to_k(40), 0);  // below the first band
  EXPECT_EQ(c->freq_to_k(0), 0);
}

TEST_F(Histo, A440PeakVotesInSixRankRanges) {
  set_peaks({{440, 40, 100, 0}});
  c->construire_histo(1, c->pics, c->histo);
  EXPECT_EQ(c->bande_max_histo, 164);
  struct Range {
    int rank, lo, hi;
  } ranges[] = {{3, 121, 140}, {4, 99, 117}, {5, 76, 95}, {6, 54, 72}, {7, 31, 50}, {8, 9, 27}};
  std::vector<int> expected(200, 0);
  for (const Range& r : ranges)
    for (int b = r.lo; b <= r.hi; ++b) expected[b] = r.rank;
  for (int b = 0; b < 200; ++b) EXPECT_EQ(c->histo[b][1], expected[b]) << "band " << b;

  c->sommer_bandes_histo(1, c->pics, c->histo, c->somme_histo);
  // Full weight in the band of each candidate 440/n.
  for (int b : {132, 109, 86, 64, 41, 18}) EXPECT_FLOAT_EQ(c->somme_histo[b], 40.0f) << b;
  // Triangle: 40 (1 - d), d the distance of n times the band edge from 440 Hz in units
  // of the band's half width (values computed independently in double precision).
  struct Weighted {
    int band;
    double sum;
  } weighted[] = {{131, 38.589781}, {133, 37.022222}, {121, 0.0},
                  {140, 6.479339},  {108, 37.385792}, {27, 3.505476}};
  for (const Weighted& w : weighted) EXPECT_NEAR(c->somme_histo[w.band], w.sum, 1e-3) << w.band;
  // No vote, no sum; bands from bande_max_histo on are 0.
  for (int b = 0; b < 200; ++b) {
    if (expected[b] == 0) {
      EXPECT_EQ(c->somme_histo[b], 0.0f) << b;
    }
  }

  c->clear_histo(c->histo, 1);
  EXPECT_EQ(c->bande_max_histo, 0);
  for (int b = 0; b < 200; ++b)
    for (int i = 0; i < c->param.nb_max_pics; ++i) ASSERT_EQ(c->histo[b][i], 0);
}

TEST_F(Histo, VerboseTracesChangeNoVote) {
  // A 150 Hz peak: its rank-1 band [90, 210] and rank-2 band [60, 90] share the band
  // of 90 Hz. The overlap is traced; the votes are the same as without traces.
  set_peaks({{150, 40, 100, 0}, {640, 30, 30, 0}});
  c->construire_histo(2, c->pics, c->histo);
  std::vector<int> quiet;
  for (int b = 0; b < 200; ++b) quiet.push_back(c->histo[b][1] * 100 + c->histo[b][2]);
  c->clear_histo(c->histo, 2);
  c->flag.verbose = 1;
  testing::internal::CaptureStderr();
  c->construire_histo(2, c->pics, c->histo);
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("HHHH km "), std::string::npos);
  EXPECT_NE(err.find("ATTENTION: recouvrement de la bande"), std::string::npos);
  for (int b = 0; b < 200; ++b) EXPECT_EQ(c->histo[b][1] * 100 + c->histo[b][2], quiet[b]) << b;
}

TEST_F(Histo, UniformSumsIgnoreTheTriangle) {
  set_peaks({{440, 40, 100, 0}});
  c->param.somme_uniforme = 1;
  c->construire_histo(1, c->pics, c->histo);
  c->sommer_bandes_histo(1, c->pics, c->histo, c->somme_histo);
  EXPECT_FLOAT_EQ(c->somme_histo[121], 40.0f);
  EXPECT_FLOAT_EQ(c->somme_histo[140], 40.0f);
  EXPECT_FLOAT_EQ(c->somme_histo[141], 0.0f);
}

TEST_F(Histo, PeakAtMaxFrequencyEndsTheConstruction) {
  set_peaks({{5000, 40, 100, 0}, {5100, 40, 100, 0}});
  c->construire_histo(2, c->pics, c->histo);
  for (int b = 0; b < 200; ++b) {
    EXPECT_EQ(c->histo[b][1], 0);
    EXPECT_EQ(c->histo[b][2], 0);
  }
}

TEST_F(Histo, MorePeaksThanTheTableAreNotRecorded) {
  // A peak count beyond the table's columns is bounded, never written past the row.
  const int cols = c->param.nb_max_pics;
  for (int i = 1; i < cols; ++i) c->pics[i] = struct_pics{100.0f + i, 20, 10, 0};
  c->construire_histo(cols + 50, c->pics, c->histo);
  c->sommer_bandes_histo(cols + 50, c->pics, c->histo, c->somme_histo);
  c->clear_histo(c->histo, cols + 50);
  for (int b = 0; b < 200; ++b) ASSERT_EQ(c->histo[b][cols - 1], 0);
}

TEST_F(Histo, Maxima) {
  std::vector<float> s(200, 0.0f);
  s[0] = 5;
  s[1] = 3;  // falling start: recorded as band 1
  s[10] = 7;
  s[11] = 7;  // flat top after a rise: both bands
  s[50] = 9;
  std::copy(s.begin(), s.end(), c->somme_histo);
  const int m = c->trouver_les_pics_histo(c->somme_histo, c->pics_histo);
  ASSERT_EQ(m, 4);
  const int bands[] = {1, 10, 11, 50};
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(c->pics_histo[i].bande, bands[i]);
    EXPECT_EQ(c->pics_histo[i].f0, 0.0f);
  }
  EXPECT_EQ(c->pic_max_histo(c->somme_histo, c->pics_histo, m), 3);
  c->pics_histo[3].f0 = 123;  // taken: next best, the earlier of the two equal tops
  EXPECT_EQ(c->pic_max_histo(c->somme_histo, c->pics_histo, m), 1);
  EXPECT_EQ(c->pic_max_histo(c->somme_histo, c->pics_histo, 0), -1);
  std::fill(c->somme_histo, c->somme_histo + 200, 0.0f);
  EXPECT_EQ(c->pic_max_histo(c->somme_histo, c->pics_histo, m), -1);
}

TEST_F(Histo, NearestMaximumAndItsTieRule) {
  std::fill(c->somme_histo, c->somme_histo + 200, 0.0f);
  struct_pics_histo* m = c->pics_histo;
  m[0] = {100, 0};
  m[1] = {110, 0};
  m[2] = {130, 0};
  const float f120 = c->k_to_freq(120);  // band 120, halfway between 110 and 130
  c->somme_histo[110] = 5;
  c->somme_histo[130] = 5;
  // Tie between entries 1 and 2: the later wins unless the earlier sum is smaller.
  EXPECT_EQ(c->chercher_pic(c->somme_histo, 3, m, f120), 2);
  c->somme_histo[110] = 6;
  EXPECT_EQ(c->chercher_pic(c->somme_histo, 3, m, f120), 2);
  c->somme_histo[110] = 4;
  EXPECT_EQ(c->chercher_pic(c->somme_histo, 3, m, f120), 1);
  // No tie: the nearest.
  EXPECT_EQ(c->chercher_pic(c->somme_histo, 3, m, c->k_to_freq(128)), 2);
  EXPECT_EQ(c->chercher_pic(c->somme_histo, 3, m, c->k_to_freq(104)), 0);
  EXPECT_EQ(c->chercher_pic(c->somme_histo, 0, m, f120), 0);
}

TEST_F(Histo, StrongestPeakBelowF0Max) {
  set_peaks({{90, 0, 5, 0}, {150, 0, 9, 0}, {180, 0, 9, 0}, {250, 0, 50, 0}});
  EXPECT_FLOAT_EQ(c->freq_max_fft_f(c->pics, 4, 100), 150.0f);  // first of equal amplitudes
  EXPECT_FLOAT_EQ(c->freq_max_fft_f(c->pics, 4, 190), 200.0f);  // none: f0 max
  EXPECT_FLOAT_EQ(c->freq_max_fft_f(c->pics, 0, 10), 200.0f);
}

TEST_F(Histo, ChordStep) {
  struct_pics pts[4] = {{0, 0, 0, 0}, {100, 0, 20, 0}, {200, 0, 10, 0}, {300, 0, 30, 0}};
  float acc = 0;
  // Chord (0,0)-(300,30): point 2 lies 10 below (raised), point 1 lies 10 above.
  EXPECT_EQ(c->max_et_sommer(0, 3, &acc, pts), 1);
  EXPECT_FLOAT_EQ(acc, 10.0f);
  EXPECT_FLOAT_EQ(pts[2].ampl_lin, 20.0f);
  EXPECT_EQ(c->max_et_sommer(0, 1, &acc, pts), 0);
}

namespace {

// The band sums as the formula reads, band by band and peak by peak, with nothing
// shared between entries.
std::vector<float> direct_sums(const F0Config& c, int nb_pics, const struct_pics* p) {
  const int N = c.param.nb_max_histo;
  const float S = c.param.freq_max_subdiv;
  std::vector<float> out(N, 0.0f);
  const int bmax = std::min(c.bande_max_histo, N);
  for (int b = 0; b < bmax; ++b) {
    float s = 0.0f;
    for (int i = 1; i <= nb_pics; ++i) {
      const int n = c.histo[b][i];
      if (n == 0) continue;
      if (c.param.somme_uniforme) {
        s += p[i].ampl_db;
        continue;
      }
      const int kc = c.freq_to_k(p[i].freq / static_cast<float>(n));
      if (kc == b) {
        s += p[i].ampl_db;
        continue;
      }
      const float nb = static_cast<float>(N - b);
      const float fe = kc > b ? S / (nb - 0.5f) : S / (nb + 0.5f);
      const float d = std::fabs(static_cast<float>(n) * fe - p[i].freq) *
                      (1.0f / ((S / nb) * c.param.delta_f0));
      if (d < 1.0f) s += (1.0f - d) * p[i].ampl_db;
    }
    out[b] = s;
  }
  return out;
}

}  // namespace

TEST_F(Histo, SumsEqualTheFormulaBitForBit) {
  // Votes of every kind: ranks whose candidate falls in the band, beside it, beyond
  // the triangle, above the maximum frequency or at 0 Hz, peak counts and band limits
  // that are not multiples of four, uniform sums.
  struct Case {
    int nb_pics, bmax;
    bool uniforme;
  } cases[] = {{1, 164, false},  {3, 164, false}, {4, 163, false}, {5, 7, false},
               {17, 164, false}, {17, 3, false},  {17, 0, false},  {9, 161, true}};
  uint32_t x = 2463534242u;
  auto next = [&x]() {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    return x;
  };
  for (const Case& k : cases) {
    std::vector<struct_pics> peaks;
    for (int i = 0; i < k.nb_pics; ++i) {
      const float f = i == 0 ? 0.0f : i == 1 ? 7000.0f : 50.0f + static_cast<float>(next() % 4950);
      peaks.push_back({f, static_cast<float>(next() % 6000) / 100.0f, 1, 0});
    }
    set_peaks(peaks);
    for (int b = 0; b < 200; ++b)
      for (int i = 1; i <= k.nb_pics; ++i)
        c->histo[b][i] = next() % 3 == 0 ? 0 : static_cast<int32_t>(next() % 60);
    c->bande_max_histo = k.bmax;
    c->param.somme_uniforme = k.uniforme ? 1 : 0;
    const std::vector<float> want = direct_sums(*c, k.nb_pics, c->pics);
    std::fill(c->somme_histo, c->somme_histo + 200, -1.0f);
    c->sommer_bandes_histo(k.nb_pics, c->pics, c->histo, c->somme_histo);
    for (int b = 0; b < 200; ++b) {
      uint32_t got_bits, want_bits;
      std::memcpy(&got_bits, &c->somme_histo[b], 4);
      std::memcpy(&want_bits, &want[b], 4);
      ASSERT_EQ(got_bits, want_bits)
          << "peaks " << k.nb_pics << " bmax " << k.bmax << " band " << b;
    }
    c->init_histo(c->histo);
  }
}
