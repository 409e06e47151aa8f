// The split-complex FFT layer against a long-double naive DFT.
#include "platform/vdsp/vdsp.h"
#include "platform/vdsp/vdsp_internal.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <complex>
#include <cstring>
#include <random>
#include <thread>
#include <vector>

namespace {

using cld = std::complex<long double>;

// Unscaled DFT with exponent sign `sign`, in long double, of bins 0 .. kmax - 1.
std::vector<cld> naive_dft(const std::vector<cld>& x, int sign, std::size_t kmax = 0) {
  const std::size_t n = x.size();
  if (kmax == 0) kmax = n;
  std::vector<long double> c(n), s(n), xr(n), xi(n);
  const long double pi = 3.141592653589793238462643383279502884L;
  for (std::size_t j = 0; j < n; ++j) {
    const long double a = 2.0L * pi * (long double)j / (long double)n;
    c[j] = std::cos(a);
    s[j] = sign * std::sin(a);
    xr[j] = x[j].real();
    xi[j] = x[j].imag();
  }
  std::vector<cld> X(n);
  for (std::size_t k = 0; k < kmax; ++k) {
    long double ar = 0, ai = 0;
    std::size_t idx = 0;
    for (std::size_t j = 0; j < n; ++j) {
      ar += xr[j] * c[idx] - xi[j] * s[idx];
      ai += xr[j] * s[idx] + xi[j] * c[idx];
      idx += k;
      if (idx >= n) idx -= n;
    }
    X[k] = cld(ar, ai);
  }
  return X;
}

std::vector<double> random_values(std::size_t n, unsigned seed) {
  std::mt19937 gen(seed);
  std::uniform_real_distribution<double> d(-1.0, 1.0);
  std::vector<double> v(n);
  for (auto& x : v) x = d(gen);
  return v;
}

// Rounding bound for an FFT of n values of magnitude about 1 (output magnitude
// up to n): a few ulps times log2 n, scaled by sqrt(n) for the typical norm.
double tolerance(std::size_t n) {
  return 1e-15 * 8.0 * (1.0 + std::log2((double)n + 1.0)) * std::sqrt((double)n + 1.0);
}

// Split-complex buffers of n values. dist 0: two separate allocations;
// otherwise one block with the imaginary part dist values after the real part
// (the layouts the FFTW plans are made for are dist n and 2n, anything else runs
// on the fallback code).
struct Split {
  std::vector<double> block, sepIm;
  double* re;
  double* im;
  std::size_t n;
  Split(std::size_t n_, std::size_t dist = 0) : n(n_) {
    if (dist == 0) {
      block.resize(n);
      sepIm.resize(n);
      re = block.data();
      im = sepIm.data();
    } else {
      block.resize(dist + n);
      re = block.data();
      im = re + dist;
    }
  }
  DSPDoubleSplitComplex rec() { return {re, im}; }
};

class VdspSetup : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { setup_ = vDSP_create_fftsetupD(14, kFFTRadix2); }
  static void TearDownTestSuite() { vDSP_destroy_fftsetupD(setup_); }
  static FFTSetupD setup_;
};
FFTSetupD VdspSetup::setup_ = nullptr;

TEST_F(VdspSetup, ComplexTransformMatchesNaiveDftForEveryExponent) {
  ASSERT_NE(setup_, nullptr);
  for (vDSP_Length m = 0; m <= 14; ++m) {
    const std::size_t n = std::size_t(1) << m;
    const auto re = random_values(n, 11 + m), im = random_values(n, 101 + m);
    std::vector<cld> x(n);
    for (std::size_t j = 0; j < n; ++j) x[j] = cld(re[j], im[j]);
    const auto X = naive_dft(x, -1);
    // Scratch slots free (interleaved FFTW plans), then held: split FFTW plans
    // for the planned distances, the radix-2 loop for any other layout.
    for (int held = 0; held < 2; ++held)
      for (std::size_t dist : {std::size_t(0), n, 2 * n, n + 3}) {
        vdsp_hold_scratch(setup_, held == 1);
        // Forward: exponent sign minus, unscaled.
        Split s(n, dist);
        std::copy(re.begin(), re.end(), s.re);
        std::copy(im.begin(), im.end(), s.im);
        DSPDoubleSplitComplex rec = s.rec();
        vDSP_fft_zipD(setup_, &rec, 1, m, FFT_FORWARD);
        double err = 0;
        for (std::size_t k = 0; k < n; ++k)
          err = std::max(err, (double)std::abs(cld(s.re[k], s.im[k]) - X[k]));
        EXPECT_LT(err, tolerance(n)) << "forward, exponent " << m << ", layout " << dist;
        // Inverse: exponent sign plus, unscaled, so the exact spectrum goes back to n x.
        Split p(n, dist);
        for (std::size_t k = 0; k < n; ++k) {
          p.re[k] = (double)X[k].real();
          p.im[k] = (double)X[k].imag();
        }
        DSPDoubleSplitComplex prec = p.rec();
        vDSP_fft_zipD(setup_, &prec, 1, m, FFT_INVERSE);
        err = 0;
        for (std::size_t k = 0; k < n; ++k)
          err = std::max(err, (double)std::abs(cld(p.re[k], p.im[k]) - (long double)n * x[k]));
        EXPECT_LT(err, tolerance(n) * std::sqrt((double)n))
            << "inverse, exponent " << m << ", layout " << dist << ", held " << held;
        vdsp_hold_scratch(setup_, false);
      }
  }
}

TEST_F(VdspSetup, RealTransformGivesTwiceThePackedSpectrumAndInverseGivesNTimesSignal) {
  ASSERT_NE(setup_, nullptr);
  for (vDSP_Length m = 1; m <= 14; ++m) {
    const std::size_t n = std::size_t(1) << m, h = n / 2;
    const auto x = random_values(n, 7 + m);
    std::vector<cld> xc(x.begin(), x.end());
    const auto X = naive_dft(xc, -1, h + 1);

    // Layouts: separate buffers, and buffers of n values in one block (the
    // library's work areas), of which the real transform uses the first h.
    for (int held = 0; held < 2; ++held)
      for (std::size_t dist : {std::size_t(0), n}) {
        vdsp_hold_scratch(setup_, held == 1);
        // Forward: split holds z[k] = x[2k] + i x[2k+1].
        Split s(h, dist);
        for (std::size_t k = 0; k < h; ++k) {
          s.re[k] = x[2 * k];
          s.im[k] = x[2 * k + 1];
        }
        DSPDoubleSplitComplex rec = s.rec();
        vDSP_fft_zripD(setup_, &rec, 1, m, FFT_FORWARD);
        double err = std::max(std::abs(s.re[0] - 2.0 * (double)X[0].real()),
                              std::abs(s.im[0] - 2.0 * (double)X[h].real()));
        for (std::size_t k = 1; k < h; ++k)
          err = std::max(err, (double)std::abs(cld(s.re[k], s.im[k]) - 2.0L * X[k]));
        EXPECT_LT(err, 2 * tolerance(n)) << "forward, exponent " << m << ", layout " << dist;

        // Inverse: from the (unscaled) packed spectrum back to n times the signal.
        Split p(h, dist);
        p.re[0] = (double)X[0].real();
        p.im[0] = (double)X[h].real();
        for (std::size_t k = 1; k < h; ++k) {
          p.re[k] = (double)X[k].real();
          p.im[k] = (double)X[k].imag();
        }
        DSPDoubleSplitComplex prec = p.rec();
        vDSP_fft_zripD(setup_, &prec, 1, m, FFT_INVERSE);
        err = 0;
        for (std::size_t k = 0; k < h; ++k) {
          err = std::max(err, std::abs(p.re[k] - (double)n * x[2 * k]));
          err = std::max(err, std::abs(p.im[k] - (double)n * x[2 * k + 1]));
        }
        EXPECT_LT(err, 2 * tolerance(n) * std::sqrt((double)n))
            << "inverse, exponent " << m << ", layout " << dist << ", held " << held;
        vdsp_hold_scratch(setup_, false);
      }
  }
}

TEST(Vdsp, SmallSetupsServeSmallerExponentsAndRejectBadRequests) {
  // A setup of exponent 2 serves exponents 0, 1 and 2.
  FFTSetupD s = vDSP_create_fftsetupD(2, kFFTRadix2);
  ASSERT_NE(s, nullptr);
  Split one(1, 1);
  one.re[0] = 3.5;
  one.im[0] = -1.25;
  DSPDoubleSplitComplex r1 = one.rec();
  vDSP_fft_zipD(s, &r1, 1, 0, FFT_FORWARD);  // one-point DFT is the identity
  EXPECT_EQ(one.re[0], 3.5);
  EXPECT_EQ(one.im[0], -1.25);
  vDSP_fft_zripD(s, &r1, 1, 0, FFT_FORWARD);  // a one-value real transform does nothing
  EXPECT_EQ(one.re[0], 3.5);
  EXPECT_EQ(one.im[0], -1.25);

  Split two(1, 2);  // n = 2 real values (a, b) -> (2(a + b), 2(a - b))
  two.re[0] = 3.0;
  two.im[0] = 1.0;
  DSPDoubleSplitComplex r2 = two.rec();
  vDSP_fft_zripD(s, &r2, 1, 1, FFT_FORWARD);
  EXPECT_EQ(two.re[0], 8.0);
  EXPECT_EQ(two.im[0], 4.0);

  // An exponent above the setup's, or a stride other than 1, leaves the data alone.
  Split eight(8, 8);
  eight.re[0] = 1.0;
  DSPDoubleSplitComplex r8 = eight.rec();
  vDSP_fft_zipD(s, &r8, 1, 3, FFT_FORWARD);
  vDSP_fft_zipD(s, &r8, 2, 2, FFT_FORWARD);
  EXPECT_EQ(eight.re[1], 0.0);
  vDSP_destroy_fftsetupD(s);

  EXPECT_EQ(vDSP_create_fftsetupD(3, 5), nullptr);
  EXPECT_EQ(vDSP_create_fftsetupD(31, kFFTRadix2), nullptr);
  FFTSetup f = vDSP_create_fftsetup(5, kFFTRadix2);
  EXPECT_NE(f, nullptr);
  vDSP_destroy_fftsetup(f);
  EXPECT_EQ(vDSP_create_fftsetup(4, 1), nullptr);
}

TEST(Vdsp, InterleavingAndScalingHonourStrides) {
  const double inter[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  double re[4] = {}, im[4] = {};
  DSPDoubleSplitComplex z = {re, im};
  vDSP_ctozD(reinterpret_cast<const DSPDoubleComplex*>(inter), 2, &z, 1, 4);
  EXPECT_EQ(re[0], 1);
  EXPECT_EQ(im[0], 2);
  EXPECT_EQ(re[3], 7);
  EXPECT_EQ(im[3], 8);
  double back[8] = {};
  vDSP_ztocD(&z, 2, reinterpret_cast<DSPDoubleComplex*>(back), 4, 2);  // values 0 and 2
  EXPECT_EQ(back[0], 1);
  EXPECT_EQ(back[1], 2);
  EXPECT_EQ(back[4], 5);
  EXPECT_EQ(back[5], 6);
  EXPECT_EQ(back[2], 0);

  double v[6] = {1, 2, 3, 4, 5, 6};
  const double half = 0.5;
  vDSP_vsmulD(v, 2, &half, v, 2, 3);
  EXPECT_EQ(v[0], 0.5);
  EXPECT_EQ(v[1], 2);
  EXPECT_EQ(v[4], 2.5);
  vDSP_vsmulD(v, 1, &half, v, 1, 0);  // count 0 touches nothing
  EXPECT_EQ(v[0], 0.5);
}

TEST_F(VdspSetup, TwoThreadsShareOneSetup) {
  ASSERT_NE(setup_, nullptr);
  const vDSP_Length m = 10;
  const std::size_t n = std::size_t(1) << m;
  // Work buffers laid out as the library's (one block, distance n), so the
  // FFTW plans run.
  auto run = [&](unsigned seed, std::vector<double>& re, std::vector<double>& im) {
    Split s(n, n);
    const auto r = random_values(n, seed), i = random_values(n, seed + 1);
    std::copy(r.begin(), r.end(), s.re);
    std::copy(i.begin(), i.end(), s.im);
    DSPDoubleSplitComplex rec = s.rec();
    vDSP_fft_zipD(setup_, &rec, 1, m, FFT_FORWARD);
    vDSP_fft_zripD(setup_, &rec, 1, m, FFT_INVERSE);
    re.assign(s.re, s.re + n);
    im.assign(s.im, s.im + n);
  };
  // Both threads on scratch slots, then both on the split arrays directly.
  for (int held = 0; held < 2; ++held) {
    vdsp_hold_scratch(setup_, held == 1);
    // Reference results of this path, computed on one thread.
    std::vector<double> refRe[2], refIm[2];
    run(1, refRe[0], refIm[0]);
    run(2, refRe[1], refIm[1]);
    bool same[2] = {true, true};
    auto worker = [&](int t) {
      for (int rep = 0; rep < 50; ++rep) {
        std::vector<double> re, im;
        run(1 + t, re, im);
        if (re != refRe[t] || im != refIm[t]) same[t] = false;
      }
    };
    std::thread a(worker, 0), b(worker, 1);
    a.join();
    b.join();
    EXPECT_TRUE(same[0]) << "held " << held;
    EXPECT_TRUE(same[1]) << "held " << held;
  }
  vdsp_hold_scratch(setup_, false);
}

}  // namespace

namespace {

// Every transform path of a setup for exponents 1 .. m on fixed data: complex
// forward and inverse and real forward and inverse, with the scratch slots free
// and held, for the parts in one block at the planned distances n and 2n and at
// another distance, with the real part on and off FFTW's SIMD alignment; all
// results in order. (Parts in separate allocations are left out: their distance
// could happen to be a planned one, which picks another path.)
std::vector<double> all_paths(FFTSetupD setup, vDSP_Length m) {
  std::vector<double> out;
  for (vDSP_Length k = 1; k <= m; ++k) {
    const std::size_t n = std::size_t(1) << k;
    const auto re = random_values(n, 500 + unsigned(k)), im = random_values(n, 900 + unsigned(k));
    for (int held = 0; held < 2; ++held) {
      vdsp_hold_scratch(setup, held == 1);
      for (std::size_t dist : {n, 2 * n, n + 3, n + 5}) {
        for (int op = 0; op < 4; ++op) {
          Split s(n + 1, dist + 1);
          double* r = s.re + (dist == n + 5 ? 1 : 0);  // odd offset: unaligned
          double* i = r + dist;
          std::copy(re.begin(), re.end(), r);
          std::copy(im.begin(), im.end(), i);
          DSPDoubleSplitComplex rec = {r, i};
          const FFTDirection d = op % 2 == 0 ? FFT_FORWARD : FFT_INVERSE;
          if (op < 2)
            vDSP_fft_zipD(setup, &rec, 1, k, d);
          else
            vDSP_fft_zripD(setup, &rec, 1, k, d);
          const std::size_t len = op < 2 ? n : n / 2;
          out.insert(out.end(), r, r + len);
          out.insert(out.end(), i, i + len);
        }
      }
      vdsp_hold_scratch(setup, false);
    }
  }
  return out;
}

bool same_bits(const std::vector<double>& a, const std::vector<double>& b) {
  return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(double)) == 0;
}

}  // namespace

TEST(VdspPlanCache, SetupsOfAnySizeRunTheSamePlanPerExponentAndKind) {
  FFTSetupD small = vDSP_create_fftsetupD(5, kFFTRadix2);
  FFTSetupD large = vDSP_create_fftsetupD(9, kFFTRadix2);
  ASSERT_NE(small, nullptr);
  ASSERT_NE(large, nullptr);
  for (vDSP_Length k = 0; k <= 5; ++k)
    for (int kind = 0; kind < 10; ++kind) {
      EXPECT_NE(vdsp_plan_of(small, kind, k), nullptr);
      EXPECT_EQ(vdsp_plan_of(small, kind, k), vdsp_plan_of(large, kind, k))
          << "kind " << kind << ", exponent " << k;
    }
  // Distinct kinds are distinct plans.
  EXPECT_NE(vdsp_plan_of(large, 0, 9), vdsp_plan_of(large, 1, 9));
  EXPECT_NE(vdsp_plan_of(large, 6, 9), vdsp_plan_of(large, 7, 9));
  vDSP_destroy_fftsetupD(large);
  vDSP_destroy_fftsetupD(small);
}

TEST(VdspPlanCache, CachedPlansGiveTheResultsOfFreshlyMadeOnes) {
  // Fresh plans: nothing cached for these exponents when the setup is made.
  vdsp_release_plan_cache();
  ASSERT_EQ(vdsp_cached_plan_count(), 0u);
  FFTSetupD fresh = vDSP_create_fftsetupD(10, kFFTRadix2);
  ASSERT_NE(fresh, nullptr);
  EXPECT_EQ(vdsp_cached_plan_count(), 11u * 10u);
  const std::vector<double> ref = all_paths(fresh, 10);
  vDSP_destroy_fftsetupD(fresh);
  // The same exponent again from the cache, then a larger setup whose lower
  // exponents come from the cache, then a smaller one.
  for (vDSP_Length m : {10u, 12u, 10u}) {
    FFTSetupD s = vDSP_create_fftsetupD(m, kFFTRadix2);
    ASSERT_NE(s, nullptr);
    EXPECT_TRUE(same_bits(all_paths(s, 10), ref)) << "setup exponent " << m;
    vDSP_destroy_fftsetupD(s);
  }
  vdsp_release_plan_cache();
}

TEST(VdspPlanCache, ReleaseKeepsThePlansOfLiveSetupsAndDestroysTheRest) {
  vdsp_release_plan_cache();
  ASSERT_EQ(vdsp_cached_plan_count(), 0u);
  FFTSetupD a = vDSP_create_fftsetupD(4, kFFTRadix2);
  FFTSetupD b = vDSP_create_fftsetupD(7, kFFTRadix2);
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(vdsp_cached_plan_count(), 8u * 10u);
  const std::vector<double> refA = all_paths(a, 4);
  const std::vector<double> refB = all_paths(b, 7);
  // Both live: nothing to release.
  EXPECT_EQ(vdsp_release_plan_cache(), 0u);
  // b gone: exponents 5 .. 7 have no user left; a's plans stay and still run.
  vDSP_destroy_fftsetupD(b);
  EXPECT_EQ(vdsp_cached_plan_count(), 8u * 10u);
  EXPECT_EQ(vdsp_release_plan_cache(), 3u * 10u);
  EXPECT_EQ(vdsp_cached_plan_count(), 5u * 10u);
  EXPECT_TRUE(same_bits(all_paths(a, 4), refA));
  // A new setup of exponent 7 plans 5 .. 7 again and gives b's results.
  FFTSetupD c = vDSP_create_fftsetupD(7, kFFTRadix2);
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(vdsp_plan_of(c, 0, 4), vdsp_plan_of(a, 0, 4));
  EXPECT_TRUE(same_bits(all_paths(c, 7), refB));
  vDSP_destroy_fftsetupD(a);
  vDSP_destroy_fftsetupD(c);
  EXPECT_EQ(vdsp_release_plan_cache(), 8u * 10u);
  EXPECT_EQ(vdsp_cached_plan_count(), 0u);
  EXPECT_EQ(vdsp_release_plan_cache(), 0u);
}

TEST(VdspPlanCache, ConcurrentSetupsTransformsAndReleasesAgree) {
  vdsp_release_plan_cache();
  std::vector<std::vector<double>> ref(9);
  for (vDSP_Length m = 3; m <= 8; ++m) {
    FFTSetupD s = vDSP_create_fftsetupD(m, kFFTRadix2);
    ASSERT_NE(s, nullptr);
    ref[m] = all_paths(s, m);
    vDSP_destroy_fftsetupD(s);
  }
  vdsp_release_plan_cache();
  std::atomic<int> failures{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 6; ++t)
    threads.emplace_back([t, &ref, &failures] {
      for (int round = 0; round < 6; ++round) {
        const vDSP_Length m = 3 + vDSP_Length((t + round) % 6);
        FFTSetupD s = vDSP_create_fftsetupD(m, kFFTRadix2);
        if (!s || !same_bits(all_paths(s, m), ref[m])) ++failures;
        if (round % 2 == t % 2) vdsp_release_plan_cache();
        if (s) vDSP_destroy_fftsetupD(s);
      }
    });
  for (auto& th : threads) th.join();
  EXPECT_EQ(failures.load(), 0);
  vdsp_release_plan_cache();
  EXPECT_EQ(vdsp_cached_plan_count(), 0u);
}

namespace {

// FNV-1a over the bit patterns of the values: any change of any bit, the sign of a zero
// included, changes it.
uint64_t bits_hash(const double* v, std::size_t n, uint64_t h = 1469598103934665603ull) {
  for (std::size_t i = 0; i < n; ++i) {
    uint64_t b;
    std::memcpy(&b, &v[i], sizeof b);
    for (int k = 0; k < 8; ++k) {
      h ^= (b >> (8 * k)) & 0xff;
      h *= 1099511628211ull;
    }
  }
  return h;
}

}  // namespace

// The packed spectra of the forward real transform, to the bit: the same in the build with
// SSE2 branches and in the portable one (CI runs both on this record). The impulse and the even
// signals give zero imaginary parts, whose signs the two-bin loop and the portable loop must
// form alike; each layout takes another route (the merge of two half transforms from aligned
// arrays, the interleaved transform from arrays off by one value).
TEST_F(VdspSetup, PackedSpectrumBitsAreTheSameInEveryBuild) {
  ASSERT_NE(setup_, nullptr);
  struct Case {
    const char* input;
    vDSP_Length m;
    bool aligned;
    uint64_t hash;       // of re, then im
    int negative_zeros;  // zero values with the sign bit set
  } cases[] = {
      {"impulse", 4, true, 10375613762966062275ull, 3},
      {"impulse", 4, false, 12439089464659844675ull, 0},
      {"impulse", 10, true, 18083596703278573635ull, 376},
      {"even", 5, true, 7402725945696658385ull, 4},
      {"even", 10, true, 9309887088397663190ull, 2},
      {"even", 10, false, 2458267371906257542ull, 5},
      {"random", 6, true, 13154615222766999523ull, 0},
      {"random", 12, true, 11760860567698945041ull, 0},
      {"random", 12, false, 5538594617147025184ull, 0},
  };
  for (const Case& c : cases) {
    const std::size_t n = std::size_t(1) << c.m, h = n / 2;
    std::vector<double> x(n, 0.0);
    const std::string what = c.input;
    if (what == "impulse") {
      x[0] = 1;
    } else if (what == "even") {  // x[j] = x[n - j]: a real spectrum
      const auto r = random_values(n, 3);
      for (std::size_t j = 0; j <= h; ++j) x[j] = x[(n - j) % n] = r[j];
    } else {
      x = random_values(n, 11);
    }
    // One block, the real part from an aligned value or one after it, the imaginary n later.
    std::vector<double> block(2 * n + 4);
    double* base = block.data();
    while (reinterpret_cast<uintptr_t>(base) % 16 != 0) ++base;
    double* re = base + (c.aligned ? 0 : 1);
    double* im = re + n;
    for (std::size_t k = 0; k < h; ++k) {
      re[k] = x[2 * k];
      im[k] = x[2 * k + 1];
    }
    DSPDoubleSplitComplex rec{re, im};
    vDSP_fft_zripD(setup_, &rec, 1, c.m, FFT_FORWARD);
    int negz = 0;
    for (std::size_t k = 0; k < h; ++k)
      for (double v : {re[k], im[k]}) negz += v == 0 && std::signbit(v);
    EXPECT_EQ(bits_hash(im, h, bits_hash(re, h)), c.hash)
        << c.input << ", exponent " << c.m << (c.aligned ? ", aligned" : ", off by one");
    EXPECT_EQ(negz, c.negative_zeros)
        << c.input << ", exponent " << c.m << (c.aligned ? ", aligned" : ", off by one");
  }
}
