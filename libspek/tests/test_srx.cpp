// Split-radix tables, complex kernels and the real DCT.
#include "libspek/libspek.h"
#include "libspek/libspek_plans.h"
#include "libspek/tests/naive.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

using namespace spektest;
using namespace libspek_implementation;

namespace {

// This constant, about 0.7071, sits in slot 1 of the twiddle levels checked below and also scales
// some expected DCT values.
const double kS45 = std::cos(kPi / 4);

TEST(SrxTables, TinyTwiddleSizesWriteOnlyTheSizeWords) {
  // For W up to 2 there is no level to build, so w may be untouched; W itself is stored as given,
  // even when negative. The -1 fill exposes stray writes.
  for (int W : {-3, 0, 1, 2}) {
    int ip[4] = {-1, -1, -1, -1};
    double w[4] = {-1, -1, -1, -1};
    makewt<double>(W, ip, w);
    EXPECT_EQ(ip[0], W);
    EXPECT_EQ(ip[1], 1);
    EXPECT_EQ(ip[2], -1);
    EXPECT_EQ(w[0], -1);
  }
  for (int W : {3, 4, 5, 6, 7}) {
    int ip[4] = {-1, -1, -1, -1};
    std::vector<double> w(8, -1);
    makewt<double>(W, ip, w.data());
    EXPECT_EQ(w[0], 1);
    EXPECT_DOUBLE_EQ(w[1], kS45);
    // The first level has half-size W / 2. For 6 and 7 that is 3, large enough for a second level,
    // which starts right behind it at slot 3; smaller sizes stop after one.
    if (W >= 6) {
      EXPECT_EQ(w[3], 1);
      EXPECT_DOUBLE_EQ(w[4], kS45);
    } else {
      EXPECT_EQ(w[3], -1);
    }
    EXPECT_EQ(ip[2], -1);
  }
}

TEST(SrxTables, LevelsOfSixteenAndBitReversalBlocks) {
  int ip[20] = {};
  std::vector<double> w(16, -7);
  makewt<double>(16, ip, w.data());
  const double p = (double)kPi;
  // Levels lie one after another with halving sizes: half-size 8 in slots 0 to 7, 4 in slots 8 to
  // 11 and 2 in slots 12 and 13, W - 2 slots in total. Slots 4 to 7 hold the cosine and sine of
  // pi/8, then the cosine and negated sine of three times that angle.
  const double expect[14] = {1,
                             kS45,
                             0.5 / std::cos(p / 16),
                             0.5 / std::cos(3 * p / 16),
                             std::cos(p / 8),
                             std::sin(p / 8),
                             std::cos(3 * p / 8),
                             -std::sin(3 * p / 8),
                             1,
                             kS45,
                             std::cos(p / 8),
                             std::sin(p / 8),
                             1,
                             kS45};
  // Doubles between 0.5 and 1 are 1.1e-16 apart, so for those entries this tolerance amounts to
  // exact equality.
  for (int i = 0; i < 14; ++i) EXPECT_NEAR(w[i], expect[i], 1e-16) << i;
  EXPECT_EQ(w[14], -7);  // slots W-2, W-1 are not written
  EXPECT_EQ(ip[0], 16);
  EXPECT_EQ(ip[1], 1);
  EXPECT_EQ(ip[2], 0);
  EXPECT_EQ(ip[3], 16);

  int ip8[8] = {0, 0, -1, -1};
  double w8[8];
  makewt<double>(8, ip8, w8);
  EXPECT_NEAR(w8[2], std::cos(p / 8), 1e-16);
  EXPECT_NEAR(w8[3], std::sin(p / 8), 1e-16);
  EXPECT_EQ(w8[4], 1);
  EXPECT_EQ(ip8[2], -1);  // W = 8 builds no bit-reversal block

  int ip64[16] = {};
  std::vector<double> w64(64);
  makewt<double>(64, ip64, w64.data());
  // The blocks double in length, two entries from ip[2] and four from ip[4]. The second is the
  // bit-reversed order 0, 2, 1, 3 times 32.
  const int e64[6] = {0, 16, 0, 64, 32, 96};
  for (int i = 0; i < 6; ++i) EXPECT_EQ(ip64[2 + i], e64[i]);

  int ip256[32] = {};
  std::vector<double> w256(256);
  makewt<double>(256, ip256, w256.data());
  // The third block has eight entries from ip[8]: 0, 4, 2, 6, 1, 5, 3, 7 times 64.
  const int e256[8] = {0, 256, 128, 384, 64, 320, 192, 448};
  for (int i = 0; i < 8; ++i) EXPECT_EQ(ip256[8 + i], e256[i]);
}

TEST(SrxTables, LargerTablesHoldTheSmallerLevelsAndFloatAgrees) {
  for (int W = 16; W <= 2048; W *= 2) {
    std::vector<int> ip1(W), ip2(2 * W);
    std::vector<double> w1(W), w2(2 * W);
    std::vector<float> wf(W);
    std::vector<int> ipf(W);
    makewt<double>(W, ip1.data(), w1.data());
    makewt<double>(2 * W, ip2.data(), w2.data());
    makewt<float>(W, ipf.data(), wf.data());
    // The level of half-size h starts at W - 2h in the W table and at 2W - 2h
    // in the 2W table.
    for (int h = W / 2; h >= 2; h /= 2)
      for (int j = 0; j < h; ++j) {
        if (h < 4 && j >= 2) continue;
        // Levels are found by their distance from the table's end, so a larger table can serve a
        // smaller transform. For W = 16 and h = 4 the same values sit at slot 8 here and at slot
        // 24 in the table for 32.
        EXPECT_EQ(w1[W - 2 * h + j], w2[2 * W - 2 * h + j]) << "W " << W << " h " << h;
      }
    for (int i = 0; i < W - 2; ++i) EXPECT_NEAR(wf[i], w1[i], 4e-7 * (1 + std::abs(w1[i])));
    // Twiddles are single and (conjugated) triple angles of level 0.
    const int h0 = W / 2;
    // Slots 0 to 3 hold constants, so the groups of four begin at 4. With W = 16, j = 4 gives th =
    // pi/8.
    for (int j = 4; j < h0; j += 4) {
      const long double th = (long double)j * kPi / (4.0L * h0);
      EXPECT_NEAR(w1[j], (double)std::cos(th), 1e-15);
      EXPECT_NEAR(w1[j + 1], (double)std::sin(th), 1e-15);
      EXPECT_NEAR(w1[j + 2], (double)std::cos(3 * th), 1e-15);
      EXPECT_NEAR(w1[j + 3], (double)-std::sin(3 * th), 1e-15);
    }
  }
}

TEST(SrxTables, CosineTable) {
  int ip[2] = {0, 0};
  double c[4];
  makect<double>(4, ip, c);
  // makect records its size in ip[1], beside the twiddle size that makewt keeps in ip[0].
  EXPECT_EQ(ip[1], 4);
  EXPECT_NEAR(c[0], kS45, 1e-16);
  EXPECT_NEAR(c[1], 0.5 * std::cos(kPi / 8), 1e-16);
  EXPECT_NEAR(c[2], 0.5 * kS45, 1e-16);
  EXPECT_NEAR(c[3], 0.5 * std::sin(kPi / 8), 1e-16);

  // With size 1 just the size word is written and the table keeps its -5.
  double one[1] = {-5};
  makect<double>(1, ip, one);
  EXPECT_EQ(ip[1], 1);
  EXPECT_EQ(one[0], -5);

  std::vector<double> big(512);
  std::vector<float> bigf(512);
  makect<double>(512, ip, big.data());
  makect<float>(512, ip, bigf.data());
  // Slot 0 is left out because it holds cos(pi/4) without the factor 0.5 that the other entries
  // carry.
  for (int k = 1; k < 512; ++k) {
    EXPECT_NEAR(big[k], 0.5 * std::cos(kPi * k / 1024.0L), 1e-16) << k;
    EXPECT_NEAR(bigf[k], big[k], 1e-7);
  }
}

// Tables of a split-radix plan: makewt for twiddle size nw, ip of the plan's length.
struct Tables {
  std::vector<int> ip;
  std::vector<double> w;
  // Both vectors are sized with room to spare and start at zero, so slots that makewt does not
  // write read as 0.
  explicit Tables(int nw) : ip(int(std::sqrt(double(2 * nw))) + 12 + 2 * nw), w(2 * nw + 10) {
    makewt<double>(nw, ip.data(), w.data());
  }
};

TEST(SrxKernels, MatchDirectDftWithTheirSigns) {
  for (int n = 2; n <= 4096; n *= 2) {
    // n counts doubles, so there are n / 2 complex points. cftfsub uses the exponent sign +1 and
    // cftbsub -1, and neither scales its result.
    const int N = n / 2;
    Tables t(n / 2);
    const auto x = random_values(n, 500 + n);
    std::vector<cld> xc(N);
    for (int c = 0; c < N; ++c) xc[c] = cld(x[2 * c], x[2 * c + 1]);
    for (int sign : {+1, -1}) {
      std::vector<double> a = x;
      if (sign > 0)
        cftfsub<double>(n, a.data(), t.ip.data(), n / 2, t.w.data());
      else
        cftbsub<double>(n, a.data(), t.ip.data(), n / 2, t.w.data());
      const auto X = dft(xc, sign);
      double err = 0;
      for (int k = 0; k < N; ++k)
        err = std::max(err, (double)std::abs(cld(a[2 * k], a[2 * k + 1]) - X[k]));
      EXPECT_LT(err, 1e-14 * n) << "n " << n << " sign " << sign;
    }
  }
}

TEST(SrxKernels, MinimalTablesGiveIdenticalResultsAndRoundTripScalesByN) {
  for (int n = 4; n <= (1 << 15); n *= 2) {
    // A quarter of n is enough twiddle size. The size passed to the kernel must be the one its
    // table was built for, because levels are located from the table's end; the results then have
    // to match bit for bit.
    Tables big(n / 2), small(std::max(n / 4, 1));
    const auto x = random_values(n, n);
    std::vector<double> a = x, b = x;
    cftfsub<double>(n, a.data(), big.ip.data(), n / 2, big.w.data());
    cftfsub<double>(n, b.data(), small.ip.data(), std::max(n / 4, 1), small.w.data());
    EXPECT_EQ(a, b) << "n " << n;
    cftbsub<double>(n, a.data(), big.ip.data(), n / 2, big.w.data());
    // Forward then backward multiplies by the number of complex points, n / 2. That is a power of
    // two, so dividing by it adds no rounding error.
    for (double& v : a) v /= (n / 2);
    EXPECT_LT(max_abs_diff(a, x), 1e-15 * std::log2(n) * 4) << "n " << n;
  }
  // One point is left alone; two points give (x0 + x1, x0 - x1).
  Tables t(2);
  double one[2] = {3, 4};
  cftfsub<double>(2, one, t.ip.data(), 1, t.w.data());
  EXPECT_EQ(one[0], 3);
  EXPECT_EQ(one[1], 4);
  double two[4] = {1, 2, 5, 7};
  cftbsub<double>(4, two, t.ip.data(), 2, t.w.data());
  EXPECT_EQ(two[0], 6);
  EXPECT_EQ(two[1], 9);
  EXPECT_EQ(two[2], -4);
  EXPECT_EQ(two[3], -5);
}

TEST(SrxKernels, ButterfliesGiveBitReversedPlainAndShiftedDfts) {
  // Tables for W = 64: the level of half-size 4 at slot W - 8, 16 at W - 32.
  Tables t(64);
  const double* w = t.w.data();
  struct Case {
    int points;
    bool shifted;
    void (*fn)(double*, const double*);
    const double* level;
  };
  // The plain 8-point butterfly runs with two different levels and must be right with both, as
  // they share cos(pi/4) in slot 1. cftf161 gets the half-size-4 level, whose slots 2 and 3 are
  // the cosine and sine of pi/8, and cftf162 the half-size-16 one.
  const Case cases[] = {{8, false, cftf081<double>, w + 56},
                        {8, false, cftf081<double>, w},
                        {8, true, cftf082<double>, w + 56},
                        {16, false, cftf161<double>, w + 56},
                        {16, true, cftf162<double>, w + 32}};
  for (const auto& c : cases) {
    const int N = c.points;
    const auto x = random_values(2 * N, N + (c.shifted ? 1 : 0));
    std::vector<double> a = x;
    c.fn(a.data(), c.level);
    const int bits = N == 8 ? 3 : 4;
    for (int p = 0; p < N; ++p) {
      // Output position p holds frequency k, which is p with its bits reversed: with 8 points,
      // position 1 holds frequency 4 and position 3 holds 6.
      int k = 0;
      for (int b = 0; b < bits; ++b)
        if (p & (1 << b)) k |= 1 << (bits - 1 - b);
      cld X = 0;
      for (int j = 0; j < N; ++j) {
        // The shifted form evaluates at k + 0.5, the same as turning input j by pi * j / N before
        // a plain transform.
        const long double ang = 2.0L * kPi * j * (k + (c.shifted ? 0.5L : 0.0L)) / N;
        X += cld(x[2 * j], x[2 * j + 1]) * cld(std::cos(ang), std::sin(ang));
      }
      EXPECT_NEAR(a[2 * p], (double)X.real(), 1e-14) << N << " shifted " << c.shifted;
      EXPECT_NEAR(a[2 * p + 1], (double)X.imag(), 1e-14) << N << " shifted " << c.shifted;
    }
  }
}

TEST(SrxKernels, DeepLeafWalksGiveTheShiftedImpulseSpectrum) {
  // A unit value at c = 1 gives X[k] = e^{+-2 pi i k/N}. These sizes have leaves
  // under two and three levels of blocks above them (256 and 512 doubles).
  for (int n : {1 << 14, 1 << 15, 1 << 16}) {
    const int N = n / 2;
    Tables t(n / 2);
    for (int sign : {+1, -1}) {
      std::vector<double> a(n, 0.0);
      // Slot 2 is the real part of complex index 1.
      a[2] = 1;
      if (sign > 0)
        cftfsub<double>(n, a.data(), t.ip.data(), n / 2, t.w.data());
      else
        cftbsub<double>(n, a.data(), t.ip.data(), n / 2, t.w.data());
      double err = 0;
      for (int k = 0; k < N; ++k) {
        const long double ang = 2.0L * kPi * k / N;
        err = std::max(err, std::abs(a[2 * k] - (double)std::cos(ang)));
        err = std::max(err, std::abs(a[2 * k + 1] - sign * (double)std::sin(ang)));
      }
      // Unlike the random-data bound, this one does not grow with n: an impulse only passes
      // through twiddle products, with no long sums to gather rounding errors.
      EXPECT_LT(err, 2e-15) << "n " << n << " sign " << sign;
    }
  }
}

TEST(SrxKernels, ShiftedSixteenPointButterflyReadsOnlyItsConstants) {
  // Only slots 1 and 4 to 9 of the half-size-16 level; every other slot is
  // poisoned, so reading one shows up as NaN.
  Tables t(64);
  // The half-size-16 level starts at slot 64 - 32 = 32. Working on a copy keeps the real table
  // intact for the second call.
  std::vector<double> level(t.w.begin() + 32, t.w.begin() + 64);
  for (int s = 0; s < 32; ++s)
    if (s != 1 && (s < 4 || s > 9)) level[s] = std::nan("");
  const auto x = random_values(32, 162);
  std::vector<double> a = x, b = x;
  cftf162<double>(a.data(), level.data());
  cftf162<double>(b.data(), t.w.data() + 32);
  // NaN never equals anything, itself included, so a poisoned value that reached an output fails
  // here.
  for (int i = 0; i < 32; ++i) EXPECT_EQ(a[i], b[i]) << i;
}

TEST(SrxKernels, EighthTurnRotatesByProductsWithCosQuarterPi) {
  // An impulse z at complex index N/8 has X[k] = z e^{i pi k/4}; the odd
  // eighths are formed as s (a - b), s (a + b) with s = cos(pi/4), one
  // rounding after the sum, and every other step only adds zeros or swaps.
  const double a = 0.3, b = 0.9;  // s a -+ s b differs from s (a -+ b) here
  for (int n : {16, 64, 128, 512, 2048}) {
    const int N = n / 2;
    Tables t(n / 2);
    const double s = t.w[1];
    // If both ways of rounding agreed for these inputs, the exact comparisons below could not tell
    // them apart, so the test stops instead of passing emptily.
    ASSERT_NE(s * a - s * b, s * (a - b));
    ASSERT_NE(s * a + s * b, s * (a + b));
    // Multiplying a + ib by e^{i pi/4} gives s (a - b) + i s (a + b); three eighths of a turn
    // gives -s (a + b) + i s (a - b).
    const double r45[2] = {s * (a - b), s * (a + b)};
    const double r135[2] = {-s * (a + b), s * (a - b)};
    std::vector<double> x(n, 0.0);
    x[2 * (N / 8)] = a;
    x[2 * (N / 8) + 1] = b;
    cftfsub<double>(n, x.data(), t.ip.data(), n / 2, t.w.data());
    // Entries 4 to 7 are entries 0 to 3 negated, because half a turn is a factor of -1; the
    // pattern repeats every eight bins.
    const double want[8][2] = {{a, b},   {r45[0], r45[1]},   {-b, a}, {r135[0], r135[1]},
                               {-a, -b}, {-r45[0], -r45[1]}, {b, -a}, {-r135[0], -r135[1]}};
    for (int k = 0; k < N; ++k) {
      EXPECT_EQ(x[2 * k], want[k % 8][0]) << "n " << n << " k " << k;
      EXPECT_EQ(x[2 * k + 1], want[k % 8][1]) << "n " << n << " k " << k;
    }
  }
}

TEST(RealDct, KnownValues) {
  double x[4] = {1, 2, 3, 4}, X[4];
  ASSERT_EQ(spk_realdct_d(x, X, 4, 1), 1);
  // The forward DCT is the unscaled sum of x[j] cos(pi k (j + 1/2) / n). Bin 0 is 1 + 2 + 3 + 4 =
  // 10, and bin 2 is (1 - 2 - 3 + 4) cos(pi/4) = 0.
  const double e[4] = {10, -3.1543220, 0, -0.2241708};
  for (int i = 0; i < 4; ++i) EXPECT_NEAR(X[i], e[i], 5e-8);
  double y[4];
  // Direction -1 reads the second array and writes the first. Its scaling is built in, so the
  // input comes back without a division.
  ASSERT_EQ(spk_realdct_d(y, X, 4, -1), 1);
  for (int i = 0; i < 4; ++i) EXPECT_NEAR(y[i], x[i], 1e-15);

  double p[2] = {3, 1}, P[2];
  ASSERT_EQ(spk_realdct_d(p, P, 2, 1), 1);
  EXPECT_DOUBLE_EQ(P[0], 4);
  EXPECT_DOUBLE_EQ(P[1], 2 * kS45);
  double q[2];
  ASSERT_EQ(spk_realdct_d(q, P, 2, -1), 1);
  EXPECT_DOUBLE_EQ(q[0], 3);
  EXPECT_DOUBLE_EQ(q[1], 1);

  for (int n : {8, 64}) {
    // A constant signal has all its content in bin 0, where the unscaled sum is n. Going back, n
    // in bin 0 alone must yield ones.
    std::vector<double> ones(n, 1.0), C(n);
    ASSERT_EQ(spk_realdct_d(ones.data(), C.data(), n, 1), 1);
    EXPECT_NEAR(C[0], n, 1e-13);
    for (int k = 1; k < n; ++k) EXPECT_NEAR(C[k], 0, 1e-13);
    std::vector<double> delta(n, 0.0), back(n);
    delta[0] = n;
    ASSERT_EQ(spk_realdct_d(back.data(), delta.data(), n, -1), 1);
    for (double v : back) EXPECT_NEAR(v, 1.0, 1e-14);
  }
}

TEST(RealDct, MatchesDirectSumAndInvertsForEveryPowerOfTwo) {
  for (int n = 2; n <= 8192; n *= 2) {
    const auto x = random_values(n, 900 + n);
    std::vector<double> in = x, X(n);
    ASSERT_EQ(libspek::realdct(in.data(), X.data(), n, 1, nullptr), 1);
    EXPECT_EQ(in, x);
    // The direct sum takes n * n steps, so the larger sizes rely on the in-place and round-trip
    // checks.
    if (n <= 2048) {
      EXPECT_LT(max_abs_diff(X, dct2(x)), 1e-14 * n) << "n " << n;
    }
    std::vector<double> inplace = x;
    ASSERT_EQ(libspek::realdct(inplace.data(), inplace.data(), n, 1, nullptr), 1);
    // In place must match the separate-buffer result exactly, not just closely.
    EXPECT_EQ(inplace, X);
    // The inverse has to leave the spectrum it reads unchanged, which is checked against this
    // copy.
    const std::vector<double> Xc = X;
    std::vector<double> back(n);
    ASSERT_EQ(libspek::realdct(back.data(), X.data(), n, -1, nullptr), 1);
    EXPECT_EQ(X, Xc);
    EXPECT_LT(max_abs_diff(back, x), 1e-15 * n + 1e-14) << "n " << n;
  }
}

TEST(RealDct, RejectsBadDirectionsAndSizes) {
  std::vector<double> t(16, 1.0), f(16, 2.0);
  EXPECT_EQ(spk_realdct_d(t.data(), f.data(), 16, 0), 0);
  EXPECT_EQ(spk_realdct_d(t.data(), f.data(), 16, 2), 0);
  // The plan was still made, and a second call finds it.
  auto* e = _fft_global_srxinfo_d.peek(16);
  ASSERT_NE(e, nullptr);
  // A call refused for its direction must still release the plan it looked up; otherwise the use
  // count would stay above 0.
  EXPECT_EQ(e->uses, 0);
  const int before = _fft_global_srxinfo_d.entry_count();
  EXPECT_EQ(spk_realdct_d(t.data(), f.data(), 16, 1), 1);
  EXPECT_EQ(_fft_global_srxinfo_d.entry_count(), before);
  // The successful call wrote to f, so both arrays are refilled before checking that refused sizes
  // leave them alone.
  t.assign(16, 1.0);
  f.assign(16, 2.0);
  // Sizes without a split-radix DCT are refused before any plan is made.
  for (int n : {-8, 0, 1, 3, 6, 12}) {
    EXPECT_EQ(spk_realdct_d(t.data(), f.data(), n, 1), 0) << n;
    EXPECT_EQ(_fft_global_srxinfo_d.peek(n), nullptr) << n;
  }
  EXPECT_EQ(t, std::vector<double>(16, 1.0));
  EXPECT_EQ(f, std::vector<double>(16, 2.0));

  fft_list_s* list = spk_create_fft_list(0, 0);
  // A list passed by the caller is not extended on demand: size 16 fails until its plan is added,
  // even though the global cache already has one. With nullptr, as above, no such preparation is
  // needed.
  EXPECT_EQ(libspek::realdct(t.data(), f.data(), 16, 1, list), 0);
  spk_extend_fft_list_d(list, 16);
  EXPECT_EQ(libspek::realdct(t.data(), f.data(), 16, 1, list), 1);
  EXPECT_NEAR(f[0], 16, 1e-13);
  spk_free_fft_list(list);
}

}  // namespace
