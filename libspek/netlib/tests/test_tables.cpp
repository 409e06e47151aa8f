// Factor lists and twiddle layouts of the real and complex table sets.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "libspek/netlib/factorize.h"
#include "libspek/netlib/netlib.h"

namespace nl = libspek_implementation::netlib;

namespace {

constexpr long double kTwoPiL = 6.283185307179586476925286766559L;

// One size with the factor lists expected from the real and the complex set-up, in stored order.
// They can differ because the set-ups try factors in different orders: 12 gives 4, 3 for real and
// 3, 4 for complex.
struct FactorCase {
  int n;
  std::vector<int> real;
  std::vector<int> cplx;
};

const std::vector<FactorCase>& factor_cases() {
  // A 2 found after other factors goes to the front of the list. For 24 the real order takes 4
  // (leaving 6), then 2, then 3, and the stored list is 2, 4, 3. The complex order tries 3 before
  // 4, so the same 2 ends up ahead of 3, 4.
  static const std::vector<FactorCase> cases = {
      {2, {2}, {2}},
      {3, {3}, {3}},
      {4, {4}, {4}},
      {6, {2, 3}, {2, 3}},
      {7, {7}, {7}},
      {8, {2, 4}, {2, 4}},
      {12, {4, 3}, {3, 4}},
      {16, {4, 4}, {4, 4}},
      {24, {2, 4, 3}, {2, 3, 4}},
      {30, {2, 3, 5}, {2, 3, 5}},
      {60, {4, 3, 5}, {3, 4, 5}},
      {77, {7, 11}, {7, 11}},
      {96, {2, 4, 4, 3}, {2, 3, 4, 4}},
      {100, {4, 5, 5}, {4, 5, 5}},
      {360, {2, 4, 3, 3, 5}, {2, 3, 3, 4, 5}},
      {1155, {3, 5, 7, 11}, {3, 5, 7, 11}},
      {1009, {1009}, {1009}},
      {2 * 531441,
       {2, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3},
       {2, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3}},
  };
  return cases;
}

// The ASSERT on the length leaves this helper before the loop can index factors that the list does
// not have. It returns only from here, so the caller still frees its tables.
template <typename T> void expect_factors(const int* ifac, int n, const std::vector<int>& f) {
  EXPECT_EQ(ifac[0], n);
  ASSERT_EQ(ifac[1], static_cast<int>(f.size()));
  for (std::size_t i = 0; i < f.size(); ++i) EXPECT_EQ(ifac[2 + i], f[i]) << "factor " << i;
}

template <typename T> void check_factor_lists() {
  for (const auto& c : factor_cases()) {
    SCOPED_TRACE(c.n);
    // The set-up allocates both arrays and hands them back through w and f. They must be released
    // before zffti reuses the pointers, or the real tables would leak.
    T* w = nullptr;
    int* f = nullptr;
    nl::dffti<T>(c.n, w, f);
    expect_factors<T>(f, c.n, c.real);
    delete[] w;
    delete[] f;
    nl::zffti<T>(c.n, w, f);
    expect_factors<T>(f, c.n, c.cplx);
    delete[] w;
    delete[] f;
  }
}

TEST(NetlibTables, FactorListsFollowTrialOrder) {
  check_factor_lists<double>();
  check_factor_lists<float>();
}

// 2*3^13 has 14 factors, one more than a 15-entry list can hold; the list
// has room for any int32 size, with the entries after the factors untouched.
TEST(NetlibTables, FactorListHoldsEveryInt32Size) {
  struct Big {
    int n;
    int nf;
  };
  // Both trial orders test 4 before 2, so they yield the same number of factors in a different
  // arrangement, and one nf serves both.
  const int ntr[4] = {4, 2, 3, 5};
  const int ntc[4] = {3, 4, 2, 5};
  const Big cases[] = {{2 * 1594323, 14},    // 2 * 3^13
                       {4 * 387420489, 19},  // 4 * 3^18
                       {1162261467, 19},     // 3^19
                       {1073741824, 15},     // 4^15
                       {3 * 536870912, 16},  // 3 * 2^29: 2, fourteen 4s, 3
                       {2147483647, 1}};     // prime
  for (const Big& b : cases) {
    SCOPED_TRACE(b.n);
    for (const int* tr : {ntr, ntc}) {
      // No factor can equal -7, so the fill shows writes past the last factor. The four extra
      // entries also expose an overrun of the normal list size.
      std::vector<int> ifac(nl::kFactorListSize + 4, -7);
      nl::detail::factorize(b.n, tr, ifac.data());
      EXPECT_EQ(ifac[0], b.n);
      ASSERT_EQ(ifac[1], b.nf);
      long long prod = 1;
      for (int i = 0; i < b.nf; ++i) prod *= ifac[2 + i];
      EXPECT_EQ(prod, b.n);
      for (std::size_t i = 2 + b.nf; i < ifac.size(); ++i) EXPECT_EQ(ifac[i], -7);
    }
  }
  // The allocating set-up and a transform of that size (float keeps it small).
  const int n = 2 * 1594323;
  float* w = nullptr;
  int* f = nullptr;
  nl::dffti<float>(n, w, f);
  EXPECT_EQ(f[1], 14);
  std::vector<float> x(n, 0.0f);
  x[1] = 1.0f;
  nl::dfftf<float>(n, x.data(), w, f);
  // Impulse at j = 1: X_k = exp(-2 pi i k / n); bins 0, 1 and n/2.
  EXPECT_NEAR(x[0], 1.0f, 1e-5);
  // n is even, so packed slot 1 holds the real part of bin n/2, where exp(-pi i) = -1. Bin 1
  // follows in slots 2 and 3, with the negative sine of the forward sign.
  EXPECT_NEAR(x[1], -1.0f, 1e-5);
  EXPECT_NEAR(x[2], std::cos(kTwoPiL / n), 1e-5);
  EXPECT_NEAR(x[3], -std::sin(kTwoPiL / n), 1e-5);
  nl::dfftb<float>(n, x.data(), w, f);
  EXPECT_NEAR(x[1], 1.0f, 1e-5);
  EXPECT_NEAR(x[0], 0.0f, 1e-5);
  EXPECT_NEAR(x[n - 1], 0.0f, 1e-5);
  delete[] w;
  delete[] f;
}

template <typename T> T tol() { return std::is_same<T, float>::value ? 1e-6 : 2e-15; }

template <typename T> bool is_nan(T v) { return v != v; }

// Every written entry of the real twiddle half against the closed form, and
// every entry outside the blocks' written pairs left as it was.
template <typename T> void check_real_layout(int n) {
  SCOPED_TRACE(n);
  // NaN marks entries the routine has not written. It also makes EXPECT_NEAR fail for a pair that
  // was left out, since comparisons with NaN are false.
  std::vector<T> wa(n, std::numeric_limits<T>::quiet_NaN());
  std::vector<int> ifac(nl::kFactorListSize);
  EXPECT_EQ(nl::rffti1_<T>(&n, wa.data(), ifac.data()), 0);
  std::vector<bool> written(n, false);
  const int nf = ifac[1];
  long is = 0, l1 = 1;
  // The last factor is left out because its ido is 1, which gives no pairs. For n = 12 with
  // factors 4, 3 only k = 1 runs: ip = 4 and ido = 3 give one pair for each j, at offsets 0, 3 and
  // 6, with angles 2 pi j / 12.
  for (int k = 1; k < nf; ++k) {
    const long ip = ifac[k + 1], ido = n / (l1 * ip);
    for (long j = 1; j < ip; ++j) {
      for (long i = 1; i <= (ido - 1) / 2; ++i) {
        const long off = is + (j - 1) * ido + 2 * (i - 1);
        const long double a = kTwoPiL * ((i * j * l1) % n) / n;
        EXPECT_NEAR(wa[off], std::cos(a), tol<T>()) << "offset " << off;
        EXPECT_NEAR(wa[off + 1], std::sin(a), tol<T>()) << "offset " << off + 1;
        written[off] = written[off + 1] = true;
      }
    }
    is += (ip - 1) * ido;
    l1 *= ip;
  }
  for (int i = 0; i < n; ++i) {
    // A run spans ido entries but fills only 2 * ((ido - 1) / 2) of them, so one stays free for
    // odd ido and two for even. The final entries, as many as the last factor, stay free too.
    if (!written[i]) {
      EXPECT_TRUE(is_nan(wa[i])) << "offset " << i << " written";
    }
  }
}

// The complex twiddle half: run j of factor k holds pair 0 (1, 0), or the
// root exp(2 pi i j/ip) for factors above 5, then the pairs of 2 pi f j l1/n;
// the very last pair holds f = 1 of the last run. All 2n entries are written.
template <typename T> void check_complex_layout(int n) {
  SCOPED_TRACE(n);
  std::vector<T> wa(2 * n, std::numeric_limits<T>::quiet_NaN());
  std::vector<int> ifac(nl::kFactorListSize);
  EXPECT_EQ(nl::cffti1_<T>(&n, wa.data(), ifac.data()), 0);
  const int nf = ifac[1];
  long b = 0, l1 = 1;
  for (int k = 1; k <= nf; ++k) {
    const long ip = ifac[k + 1], ido = n / (l1 * ip);
    for (long j = 1; j < ip; ++j) {
      const long run = b + 2 * (j - 1) * ido;
      const long double a0 = ip > 5 ? kTwoPiL * j / ip : 0.0L;
      EXPECT_NEAR(wa[run], std::cos(a0), tol<T>()) << "run " << run;
      EXPECT_NEAR(wa[run + 1], std::sin(a0), tol<T>()) << "run " << run;
      for (long f = 1; f < ido; ++f) {
        const long double a = kTwoPiL * ((f * j * l1) % n) / n;
        EXPECT_NEAR(wa[run + 2 * f], std::cos(a), tol<T>()) << "offset " << run + 2 * f;
        EXPECT_NEAR(wa[run + 2 * f + 1], std::sin(a), tol<T>()) << "offset " << run + 2 * f;
      }
    }
    b += 2 * (ip - 1) * ido;
    l1 *= ip;
  }
  // A factor's block holds (ip - 1) * ido = n / l1 - n / (l1 * ip) pairs, and these differences
  // add up to n - 1. For n = 6 with factors 2, 3 that is 3 + 2 = 5 pairs, so one pair remains
  // after the blocks.
  EXPECT_EQ(b, 2 * (n - 1));
  const long ip = ifac[nf + 1];
  const long double last = kTwoPiL * (ip - 1) / ip;
  EXPECT_NEAR(wa[2 * n - 2], std::cos(last), tol<T>());
  EXPECT_NEAR(wa[2 * n - 1], std::sin(last), tol<T>());
}

// Sizes with a factor above 5, such as 49 or 2310 = 2 * 3 * 5 * 7 * 11, reach the runs that start
// with a root instead of (1, 0). Single-factor sizes such as 7 have no real pairs, so the real
// check then demands an untouched table.
const int kLayoutSizes[] = {2, 3, 4, 5, 6, 7, 12, 24, 30, 49, 77, 96, 100, 360, 1001, 1155, 2310};

TEST(NetlibTables, RealTwiddleLayout) {
  for (int n : kLayoutSizes) {
    check_real_layout<double>(n);
    check_real_layout<float>(n);
  }
}

TEST(NetlibTables, ComplexTwiddleLayout) {
  for (int n : kLayoutSizes) {
    check_complex_layout<double>(n);
    check_complex_layout<float>(n);
  }
}

// Two layouts written out in full, independent of the checkers above.
TEST(NetlibTables, SmallLayoutsLiterally) {
  const double pi = 3.141592653589793;
  {
    int n = 12;
    std::vector<double> wa(n, -99.0);
    std::vector<int> ifac(nl::kFactorListSize);
    nl::rffti1_<double>(&n, wa.data(), ifac.data());
    const double expect[12] = {std::cos(pi / 6),
                               std::sin(pi / 6),
                               -99,
                               std::cos(pi / 3),
                               std::sin(pi / 3),
                               -99,
                               std::cos(pi / 2),
                               std::sin(pi / 2),
                               -99,
                               -99,
                               -99,
                               -99};
    for (int i = 0; i < n; ++i) EXPECT_NEAR(wa[i], expect[i], 1e-15) << i;
  }
  {
    int n = 6;
    std::vector<double> wa(2 * n, -99.0);
    std::vector<int> ifac(nl::kFactorListSize);
    nl::cffti1_<double>(&n, wa.data(), ifac.data());
    const double a = pi / 3;
    const double expect[12] = {1, 0, std::cos(a), std::sin(a), std::cos(2 * a), std::sin(2 * a),
                               1, 0, 1,           0,           std::cos(4 * a), std::sin(4 * a)};
    for (int i = 0; i < 2 * n; ++i) EXPECT_NEAR(wa[i], expect[i], 1e-15) << i;
  }
}

// dffti/zffti put the same tables behind the work half, and the float and
// double table sets agree to single precision.
TEST(NetlibTables, AllocatingSetUpMatchesTableComputation) {
  for (int n : {30, 360, 1155}) {
    SCOPED_TRACE(n);
    double* wd = nullptr;
    int* fd = nullptr;
    float* wf = nullptr;
    int* ff = nullptr;
    // There is room for the complex table of 2n values; the real one uses the first n. No sine or
    // cosine equals -5.0, so it marks unwritten entries.
    std::vector<double> wa(2 * n, -5.0);
    std::vector<int> ifac(nl::kFactorListSize);

    nl::dffti<double>(n, wd, fd);
    nl::dffti<float>(n, wf, ff);
    nl::rffti1_<double>(&n, wa.data(), ifac.data());
    EXPECT_EQ(std::memcmp(fd, ifac.data(), sizeof(int) * (2 + ifac[1])), 0);
    EXPECT_EQ(std::memcmp(ff, ifac.data(), sizeof(int) * (2 + ifac[1])), 0);
    for (int i = 0; i < n; ++i) {
      if (wa[i] == -5.0) continue;  // not part of any pair
      // The twiddles start at offset n, after the n work values. The double tables must match
      // exactly, while the float ones are allowed single-precision rounding.
      EXPECT_EQ(wd[n + i], wa[i]) << i;
      EXPECT_NEAR(wf[n + i], wa[i], 1e-6) << i;
    }
    delete[] wd;
    delete[] fd;
    delete[] wf;
    delete[] ff;

    nl::zffti<double>(n, wd, fd);
    nl::zffti<float>(n, wf, ff);
    // This overwrites all 2n entries of wa, including what the real check left there, so the whole
    // table can be compared bytewise without skipping a marker.
    nl::cffti1_<double>(&n, wa.data(), ifac.data());
    EXPECT_EQ(std::memcmp(fd, ifac.data(), sizeof(int) * (2 + ifac[1])), 0);
    EXPECT_EQ(std::memcmp(ff, ifac.data(), sizeof(int) * (2 + ifac[1])), 0);
    EXPECT_EQ(std::memcmp(wd + 2 * n, wa.data(), sizeof(double) * 2 * n), 0);
    for (int i = 0; i < 2 * n; ++i) EXPECT_NEAR(wf[2 * n + i], wa[i], 1e-6) << i;
    delete[] wd;
    delete[] fd;
    delete[] wf;
    delete[] ff;
  }
}

// Sizes below 2 give an empty factor list and tables no transform reads past.
TEST(NetlibTables, SizesBelowTwoAreHarmless) {
  for (int n : {1, 0, -5}) {
    SCOPED_TRACE(n);
    double* w = nullptr;
    int* f = nullptr;
    nl::dffti<double>(n, w, f);
    EXPECT_EQ(f[1], 0);
    // For n = 1 the transform is the identity, and for n of 0 or below there is nothing to
    // transform, so both values must come back unchanged.
    double r[2] = {3.5, -1.0};
    nl::dfftf<double>(n, r, w, f);
    nl::dfftb<double>(n, r, w, f);
    EXPECT_EQ(r[0], 3.5);
    EXPECT_EQ(r[1], -1.0);
    delete[] w;
    delete[] f;
    nl::zffti<double>(n, w, f);
    EXPECT_EQ(f[1], 0);
    double c[2] = {3.5, -1.0};
    nl::zfftf<double>(n, c, w, f);
    nl::zfftb<double>(n, c, w, f);
    EXPECT_EQ(c[0], 3.5);
    EXPECT_EQ(c[1], -1.0);
    delete[] w;
    delete[] f;
  }
}

}  // namespace
