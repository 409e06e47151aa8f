// Real and complex FFT through every handle kind, against direct DFT sums.
#include "libspek/libspek.h"
#include "libspek/libspek_plans.h"
#include "libspek/tests/naive.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstring>
#include <vector>

using namespace spektest;

namespace {

struct Vec {
  int n;
  std::vector<double> x, packed;
};

// Forward real FFTs with known results, both layouts (even: platform, odd and
// 6: FFTPACK).
const Vec kRealVectors[] = {
    {2, {3, 1}, {4, 2}},
    {4, {0, 1, 0, 0}, {1, -1, 0, -1}},
    {4, {1, 1, 1, 1}, {4, 0, 0, 0}},
    {6, {1, 0, 0, 0, 0, 0}, {1, 1, 1, 0, 1, 0}},
    {3, {0, 1, 0}, {1, -std::sqrt(3.0) / 2, -0.5}},
    {5, {1, 2, 3, 4, 5}, {15, 0.81229924, -2.5, 3.44095480, -2.5}},
};

TEST(RealFft, KnownVectors) {
  for (const auto& v : kRealVectors) {
    std::vector<double> out(v.n, -99.0);
    ASSERT_EQ(spk_realfft_d(const_cast<double*>(v.x.data()), out.data(), v.n, 1), 1) << v.n;
    for (int i = 0; i < v.n; ++i)
      EXPECT_NEAR(out[i], v.packed[i], 5e-9) << "n " << v.n << " i " << i;
  }
}

// Sizes of both backends and of every packing case.
const int kSizes[] = {2, 3, 4, 5, 6, 7, 8, 12, 15, 16, 30, 64, 97, 100, 128, 1024, 1000, 4096};

TEST(RealFft, MatchesDirectDftAndRoundTripsInAndOutOfPlace) {
  for (int n : kSizes) {
    const auto x = random_values(n, 1000 + n);
    const auto ref = packed_dft(x);
    const double tol = 1e-13 * n;

    // Out of place: the input stays unchanged.
    std::vector<double> in = x, spectrum(n);
    ASSERT_EQ(libspek::realfft(in.data(), spectrum.data(), n, 1, nullptr), 1);
    EXPECT_EQ(in, x);
    EXPECT_LT(max_abs_diff(spectrum, ref), tol) << "n " << n;

    // In place gives the same spectrum.
    std::vector<double> inplace = x;
    ASSERT_EQ(libspek::realfft(inplace.data(), inplace.data(), n, 1, nullptr), 1);
    EXPECT_LT(max_abs_diff(inplace, spectrum), 1e-15 * n) << "n " << n;

    // Inverse, out of place and in place, scaled by 1/n.
    const std::vector<double> spectrumCopy = spectrum;
    std::vector<double> back(n);
    ASSERT_EQ(libspek::realfft(back.data(), spectrum.data(), n, -1, nullptr), 1);
    EXPECT_EQ(spectrum, spectrumCopy);
    EXPECT_LT(max_abs_diff(back, x), (1e-14 + 2e-15 * n)) << "n " << n;
    ASSERT_EQ(libspek::realfft(inplace.data(), inplace.data(), n, -1, nullptr), 1);
    EXPECT_LT(max_abs_diff(inplace, x), (1e-14 + 2e-15 * n)) << "n " << n;
  }
}

TEST(ComplexFft, MatchesDirectDftAndRoundTrips) {
  for (int n : kSizes) {
    const auto re = random_values(n, 7 + n), im = random_values(n, 77 + n);
    std::vector<double> x(2 * n);
    std::vector<cld> xc(n);
    for (int i = 0; i < n; ++i) {
      x[2 * i] = re[i];
      x[2 * i + 1] = im[i];
      xc[i] = cld(re[i], im[i]);
    }
    const auto X = dft(xc, -1);
    std::vector<double> in = x, spectrum(2 * n);
    ASSERT_EQ(libspek::complexfft(in.data(), spectrum.data(), n, 1, nullptr), 1);
    EXPECT_EQ(in, x);
    double err = 0;
    for (int k = 0; k < n; ++k)
      err = std::max(err, (double)std::abs(cld(spectrum[2 * k], spectrum[2 * k + 1]) - X[k]));
    EXPECT_LT(err, 1e-13 * n) << "n " << n;

    // The std::complex overload computes bit-identical results.
    std::vector<std::complex<double>> zc(n), zs(n);
    for (int i = 0; i < n; ++i) zc[i] = {re[i], im[i]};
    ASSERT_EQ(libspek::complexfft(zc.data(), zs.data(), n, 1, nullptr), 1);
    for (int k = 0; k < n; ++k) {
      EXPECT_EQ(zs[k].real(), spectrum[2 * k]);
      EXPECT_EQ(zs[k].imag(), spectrum[2 * k + 1]);
    }

    std::vector<double> back(2 * n);
    ASSERT_EQ(libspek::complexfft(back.data(), spectrum.data(), n, -1, nullptr), 1);
    EXPECT_LT(max_abs_diff(back, x), (1e-14 + 2e-15 * n)) << "n " << n;
    std::vector<double> inplace = x;
    ASSERT_EQ(spk_complexfft_d(inplace.data(), inplace.data(), n, 1), 1);
    EXPECT_LT(max_abs_diff(inplace, spectrum), 1e-15 * n);
    ASSERT_EQ(spk_complexfft_d(inplace.data(), inplace.data(), n, -1), 1);
    EXPECT_LT(max_abs_diff(inplace, x), (1e-14 + 2e-15 * n)) << "n " << n;
  }
}

TEST(ComplexFft, KnownVectors) {
  double t4[8] = {0, 0, 1, 0, 0, 0, 0, 0}, f4[8];
  ASSERT_EQ(spk_complexfft_d(t4, f4, 4, 1), 1);
  const double e4[8] = {1, 0, 0, -1, -1, 0, 0, 1};
  for (int i = 0; i < 8; ++i) EXPECT_NEAR(f4[i], e4[i], 1e-15);

  double t3[6] = {0, 0, 1, 0, 0, 0}, f3[6];
  ASSERT_EQ(spk_complexfft_d(t3, f3, 3, 1), 1);
  const double e3[6] = {1, 0, -0.5, -std::sqrt(3.0) / 2, -0.5, std::sqrt(3.0) / 2};
  for (int i = 0; i < 6; ++i) EXPECT_NEAR(f3[i], e3[i], 1e-15);

  // One point: both directions are the identity.
  double one[2] = {2.5, -1.5}, out[2] = {0, 0};
  ASSERT_EQ(spk_complexfft_d(one, out, 1, 1), 1);
  EXPECT_EQ(out[0], 2.5);
  EXPECT_EQ(out[1], -1.5);
  ASSERT_EQ(spk_complexfft_d(one, out, 1, -1), 1);
  EXPECT_EQ(one[0], 2.5);
  EXPECT_EQ(one[1], -1.5);
}

TEST(Transforms, BadDirectionAndSizesFailWithoutTouchingData) {
  using libspek_implementation::_fft_global_macinfo_d;
  using libspek_implementation::_fft_global_netlibinfo_d;
  for (int dir : {0, 2, -2}) {
    for (int n : {8, 6}) {
      std::vector<double> t(2 * n, 1.0), f(2 * n, 7.0);
      EXPECT_EQ(spk_realfft_d(t.data(), f.data(), n, dir), 0);
      EXPECT_EQ(spk_complexfft_d(t.data(), f.data(), n, dir), 0);
      EXPECT_EQ(t, std::vector<double>(2 * n, 1.0));
      EXPECT_EQ(f, std::vector<double>(2 * n, 7.0));
    }
  }
  // The plan was obtained before the direction was checked.
  EXPECT_NE(_fft_global_macinfo_d.peek(8), nullptr);
  EXPECT_NE(_fft_global_netlibinfo_d.peek(6), nullptr);
  EXPECT_EQ(_fft_global_macinfo_d.peek(8)->uses, 0);

  // Negative sizes are refused before any plan is made.
  double d[4] = {1, 2, 3, 4};
  EXPECT_EQ(spk_realfft_d(d, d, -4, 1), 0);
  EXPECT_EQ(spk_complexfft_d(d, d, -3, 1), 0);
  EXPECT_EQ(_fft_global_macinfo_d.peek(-4), nullptr);
  EXPECT_EQ(_fft_global_netlibinfo_d.peek(-3), nullptr);

  // n = 0 and n = 1 of the real FFT read and write nothing and succeed.
  double a = 5.0, b = -3.0;
  EXPECT_EQ(spk_realfft_d(&a, &b, 1, 1), 1);
  EXPECT_EQ(spk_realfft_d(&a, &b, 0, -1), 1);
  EXPECT_EQ(spk_complexfft_d(&a, &b, 0, 1), 1);
  EXPECT_EQ(a, 5.0);
  EXPECT_EQ(b, -3.0);
}

TEST(Transforms, PlanListMissesFailUntilTheSizeIsAdded) {
  fft_list_s* list = spk_create_fft_list(0, 0);
  auto* li = static_cast<libspek_implementation::ListInfo*>(list);
  for (int n : {8, 6}) {
    std::vector<double> x = random_values(2 * n, n), out(2 * n, 9.0);
    const std::size_t macBefore = li->macinfo_d.size(), netBefore = li->netlibinfo_d.size();
    EXPECT_EQ(libspek::realfft(x.data(), out.data(), n, 1, list), 0);
    EXPECT_EQ(libspek::complexfft(x.data(), out.data(), n, 1, list), 0);
    EXPECT_EQ(out, std::vector<double>(2 * n, 9.0));
    EXPECT_EQ(li->macinfo_d.size(), macBefore);
    EXPECT_EQ(li->netlibinfo_d.size(), netBefore);

    spk_extend_fft_list_d(list, n);
    ASSERT_EQ(libspek::realfft(x.data(), out.data(), n, 1, list), 1);
    std::vector<double> first(x.begin(), x.begin() + n);
    EXPECT_LT(max_abs_diff(std::vector<double>(out.begin(), out.begin() + n), packed_dft(first)),
              1e-13);
    ASSERT_EQ(libspek::complexfft(x.data(), out.data(), n, 1, list), 1);
    // The list's entries are free again after each transform.
    for (auto* e : li->macinfo_d) EXPECT_EQ(e->uses, 0);
    for (auto* e : li->netlibinfo_d) EXPECT_EQ(e->uses, 0);
  }
  // A list holding 8 does not serve 16.
  double z[16] = {};
  EXPECT_EQ(libspek::realfft(z, z, 16, 1, list), 0);
  spk_free_fft_list(list);
}

TEST(Transforms, CacheSwitchesBetweenKindsAndSizes) {
  using namespace libspek_implementation;
  using PoolMacInfo = MacFFTInfo<double, GlobalBase>::Info;
  fft_list_s* cache = spk_create_cache();
  auto* c = static_cast<CacheInfo*>(cache);
  EXPECT_EQ(c->kind, srx_f);
  EXPECT_EQ(c->size, 0);
  EXPECT_EQ(c->info, nullptr);

  std::vector<double> x = random_values(8, 3), out(8);
  ASSERT_EQ(libspek::realfft(x.data(), out.data(), 8, 1, cache), 1);
  EXPECT_EQ(c->kind, mac_d);
  EXPECT_EQ(c->size, 8);
  void* held8 = c->info;
  auto* e8 = _fft_global_macinfo_d.peek(8);
  ASSERT_NE(e8, nullptr);
  const int uses8 = e8->uses;
  EXPECT_GE(uses8, 1);
  EXPECT_TRUE(static_cast<PoolMacInfo*>(held8)->busy);

  // The same size reuses the held work area.
  ASSERT_EQ(libspek::realfft(out.data(), out.data(), 8, -1, cache), 1);
  EXPECT_EQ(c->info, held8);
  EXPECT_EQ(e8->uses, uses8);
  EXPECT_LT(max_abs_diff(out, x), 1e-15);

  // Size 6 switches to FFTPACK and gives the platform work area back.
  ASSERT_EQ(libspek::realfft(x.data(), out.data(), 6, 1, cache), 1);
  EXPECT_EQ(c->kind, netlib_d);
  EXPECT_EQ(c->size, 6);
  EXPECT_EQ(e8->uses, uses8 - 1);
  EXPECT_FALSE(static_cast<PoolMacInfo*>(held8)->busy);

  // A DCT switches it to the split-radix kind.
  ASSERT_EQ(libspek::realdct(x.data(), out.data(), 8, 1, cache), 1);
  EXPECT_EQ(c->kind, srx_d);
  EXPECT_EQ(c->size, 8);

  // Back to 8: a work area is taken again.
  ASSERT_EQ(libspek::realfft(x.data(), out.data(), 8, 1, cache), 1);
  EXPECT_EQ(c->kind, mac_d);
  EXPECT_EQ(e8->uses, uses8);

  // Clearing keeps the kind, empties the rest and gives the use back.
  spk_clear_cache(cache);
  EXPECT_EQ(c->kind, mac_d);
  EXPECT_EQ(c->size, 0);
  EXPECT_EQ(c->info, nullptr);
  EXPECT_EQ(e8->uses, uses8 - 1);
  spk_clear_cache(cache);  // an empty cache stays empty
  spk_clear_cache(nullptr);
  spk_free_cache(cache);
}

}  // namespace

// The platform real transform's output equals, bit for bit, the platform
// sequence it stands for: split, transform, both parts times 0.5 (forward) or
// 0.5 / (n / 2) (inverse), interleave. Sizes 2 .. 2^12, odd and even halves.
TEST(RealFFT, PlatformPathScalesAndInterleavesLikeTheSplitSequence) {
  for (int log2n = 1; log2n <= 12; ++log2n) {
    const int n = 1 << log2n, h = n / 2;
    std::vector<double> x(n);
    for (int i = 0; i < n; ++i) x[i] = std::sin(0.37 * i + 0.1) + 0.25 * std::cos(1.9 * i * i);
    FFTSetupD setup = vDSP_create_fftsetupD(vDSP_Length(std::max(log2n, 2)), kFFTRadix2);
    ASSERT_NE(setup, nullptr);
    for (int dir : {1, -1}) {
      std::vector<double> re(h), im(h), want(n), got(n), in = x;
      DSPDoubleSplitComplex sp = {re.data(), im.data()};
      vDSP_ctozD(reinterpret_cast<const DSPDoubleComplex*>(in.data()), 2, &sp, 1, h);
      vDSP_fft_zripD(setup, &sp, 1, log2n, dir == 1 ? FFT_FORWARD : FFT_INVERSE);
      for (int k = 0; k < h; ++k) {
        const double s = dir == 1 ? 0.5 : 0.5 / double(h);
        want[2 * k] = re[k] * s;
        want[2 * k + 1] = im[k] * s;
      }
      if (dir == 1)
        ASSERT_EQ(libspek::realfft(in.data(), got.data(), n, 1, nullptr), 1);
      else
        ASSERT_EQ(libspek::realfft(got.data(), in.data(), n, -1, nullptr), 1);
      for (int i = 0; i < n; ++i)
        ASSERT_EQ(got[i], want[i]) << "n " << n << ", dir " << dir << ", value " << i;
    }
    vDSP_destroy_fftsetupD(setup);
  }
}

// The transform of a frame given without its padding equals, bit for bit, the
// in-place transform of the padded copy: power-of-two sizes (platform) and
// others (FFTPACK), every count from below 0 to above n.
TEST(RealFFT, PaddedInputGivesTheTransformOfThePaddedCopy) {
  for (int n : {1, 2, 4, 8, 16, 64, 512, 2048, 3, 6, 10, 12, 30}) {
    std::vector<double> x(n + 3);
    for (int i = 0; i < n + 3; ++i) x[i] = std::cos(0.71 * i) - 0.3 * std::sin(2.3 * i + 0.5);
    const int step = n > 64 ? 37 : 1;
    for (int count = -1; count <= n + 2; count += (count >= 0 && count < n ? step : 1)) {
      const int kept = std::max(0, std::min(count, n));
      std::vector<double> padded(n, 0.0);
      std::copy(x.begin(), x.begin() + kept, padded.begin());
      ASSERT_EQ(libspek::realfft(padded.data(), padded.data(), n, 1, nullptr), 1);
      std::vector<double> got(n, -7.0);
      ASSERT_EQ(libspek::realfft_padded(x.data(), count, got.data(), n, nullptr), 1);
      for (int i = 0; i < n; ++i)
        ASSERT_EQ(std::memcmp(&got[i], &padded[i], sizeof(double)), 0)
            << "n " << n << ", count " << count << ", value " << i << ": " << got[i] << " "
            << padded[i];
    }
  }
}
