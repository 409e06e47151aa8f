// Real and complex transforms against closed forms and a long-double DFT.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <type_traits>
#include <vector>

#include "libspek/netlib/netlib.h"
#include "reference.h"

namespace nl = libspek_implementation::netlib;
using netlib_test::cld;

namespace {

// A table set of one kind, freed with array delete as its owner must.
template <typename T> struct TableSet {
  T* w = nullptr;
  int* f = nullptr;
  int n;
  bool complex;
  TableSet(int size, bool cplx) : n(size), complex(cplx) {
    if (cplx)
      nl::zffti<T>(n, w, f);
    else
      nl::dffti<T>(n, w, f);
  }
  ~TableSet() {
    delete[] w;
    delete[] f;
  }
  // Copying is ruled out because two objects would then delete the same arrays.
  TableSet(const TableSet&) = delete;
  TableSet& operator=(const TableSet&) = delete;
  // Number of scratch values at the start of w: one per real sample, two per complex point. The
  // twiddles begin right after them.
  int work() const { return complex ? 2 * n : n; }
  // NaN spreads through arithmetic, so a transform that reads scratch before writing it shows up
  // as a NaN in the result.
  void poison_work() { std::fill(w, w + work(), std::numeric_limits<T>::quiet_NaN()); }
};

enum class Kind { RealForward, RealBackward, ComplexForward, ComplexBackward };

// Runs one transform on a copy of x (n or 2n values) with a poisoned work
// half and a guard after the data; checks that the tables, the factor list
// and the guard come through bit for bit.
template <typename T> std::vector<T> run(Kind kind, TableSet<T>& t, const std::vector<double>& x) {
  // The vector length has to match the table set: n values for the real kinds, 2n for the complex
  // ones. The transform is told only t.n, so a shorter vector would be overrun.
  const int len = static_cast<int>(x.size());
  std::vector<T> buf(len + 3);
  for (int i = 0; i < len; ++i) buf[i] = static_cast<T>(x[i]);
  const T guard = static_cast<T>(-12345.5);
  for (int i = len; i < len + 3; ++i) buf[i] = guard;
  const int tw = t.complex ? 2 * t.n : t.n;
  // The snapshot starts after the work half, which a transform may overwrite; the twiddles and
  // factor list must survive, since later calls use the same set.
  std::vector<T> twiddles(t.w + t.work(), t.w + t.work() + tw);
  std::vector<int> ifac(t.f, t.f + 2 + t.f[1]);
  t.poison_work();
  switch (kind) {
    case Kind::RealForward: nl::dfftf<T>(t.n, buf.data(), t.w, t.f); break;
    case Kind::RealBackward: nl::dfftb<T>(t.n, buf.data(), t.w, t.f); break;
    case Kind::ComplexForward: nl::zfftf<T>(t.n, buf.data(), t.w, t.f); break;
    case Kind::ComplexBackward: nl::zfftb<T>(t.n, buf.data(), t.w, t.f); break;
  }
  EXPECT_EQ(std::memcmp(twiddles.data(), t.w + t.work(), sizeof(T) * tw), 0) << "twiddles changed";
  EXPECT_EQ(std::memcmp(ifac.data(), t.f, sizeof(int) * ifac.size()), 0) << "factor list changed";
  for (int i = len; i < len + 3; ++i) EXPECT_EQ(buf[i], guard) << "written past the data";
  buf.resize(len);
  return buf;
}

// Reference results in long double.
std::vector<long double> ref_real_forward(const std::vector<double>& x) {
  std::vector<cld> c(x.begin(), x.end());
  return netlib_test::pack(netlib_test::naive_dft(c, -1));
}
// unpack restores the conjugate bins, so the sum is real up to rounding and its imaginary part can
// be dropped. For r = {0, 0, 1.5}, X_1 = X_2 = 1.5 and the scaled output is cos(2 pi j / 3), that
// is 1, -0.5, -0.5.
std::vector<long double> ref_real_backward(const std::vector<double>& r) {
  const int n = static_cast<int>(r.size());
  auto X = netlib_test::unpack(std::vector<long double>(r.begin(), r.end()));
  auto y = netlib_test::naive_dft(X, +1);
  std::vector<long double> out(n);
  for (int j = 0; j < n; ++j) out[j] = y[j].real() / n;
  return out;
}
// A positive sign selects the backward transform, which carries the 1/n factor; forward results
// stay unscaled. Points are interleaved (re, im), so n is half the vector length.
std::vector<long double> ref_complex(const std::vector<double>& x, int sign) {
  const int n = static_cast<int>(x.size() / 2);
  std::vector<cld> c(n);
  for (int j = 0; j < n; ++j) c[j] = cld(x[2 * j], x[2 * j + 1]);
  auto y = netlib_test::naive_dft(c, sign);
  std::vector<long double> out(2 * n);
  for (int k = 0; k < n; ++k) {
    const long double s = sign > 0 ? 1.0L / n : 1.0L;
    out[2 * k] = y[k].real() * s;
    out[2 * k + 1] = y[k].imag() * s;
  }
  return out;
}

// Largest absolute difference over the length of got, so want must be at least as long. A NaN
// turns the result into infinity, and so poisoned scratch that reaches the output fails any finite
// bound.
template <typename T, typename R>
long double max_dev(const std::vector<T>& got, const std::vector<R>& want) {
  long double m = 0;
  for (std::size_t i = 0; i < got.size(); ++i) {
    const long double d =
        std::fabs(static_cast<long double>(got[i]) - static_cast<long double>(want[i]));
    if (!(d <= m)) m = d;  // a NaN makes the deviation NaN-free infinite
    if (d != d) return std::numeric_limits<long double>::infinity();
  }
  return m;
}

// No bin of an unscaled transform can exceed the sum of the input magnitudes, because each term is
// only multiplied by a root of unit size. This sum is therefore the scale for forward errors.
template <typename R> long double sum_abs(const std::vector<R>& v) {
  long double s = 0;
  for (auto x : v) s += std::fabs(static_cast<long double>(x));
  return s;
}
template <typename R> long double max_abs(const std::vector<R>& v) {
  long double s = 0;
  for (auto x : v) s = std::max(s, std::fabs(static_cast<long double>(x)));
  return s;
}

// ---------------------------------------------------------------------------
// Closed forms.

struct Literal {
  Kind kind;
  std::vector<double> in;
  std::vector<double> out;
};

const double kPi = 3.141592653589793;
const double s3 = 0.8660254037844386;
const double c1 = 0.30901699437494745, s1 = 0.9510565162951535;  // 2 pi / 5
const double c2 = -0.8090169943749475, s2 = 0.5877852522924731;  // 4 pi / 5

// For an impulse at index 1 with n = 5, bin 1 is (c1, -s1) in slots 2 and 3, while the top bin 2
// is split: -s2 goes to slot 1 and c2 to slot 4. That gives {1, -s2, c1, -s1, c2}. For even n slot
// 1 holds the real bin n/2, which is 6 for the alternating signal of length 6.
const std::vector<Literal>& literals() {
  static const std::vector<Literal> cases = {
      // Real forward: packed order, DC first, then slot 1.
      {Kind::RealForward, {1, 2}, {3, -1}},
      {Kind::RealForward, {0, 1, 0}, {1, -s3, -0.5}},
      {Kind::RealForward, {1, 0, 0}, {1, 0, 1}},
      {Kind::RealForward, {0, 1, 0, 0, 0}, {1, -s2, c1, -s1, c2}},
      {Kind::RealForward, {1, -1, 1, -1, 1, -1}, {0, 6, 0, 0, 0, 0}},
      {Kind::RealForward, {1, 1, 1, 1, 1, 1, 1}, {7, 0, 0, 0, 0, 0, 0}},
      // Real backward, scaled by 1/n.
      {Kind::RealBackward, {3, -1}, {1, 2}},
      {Kind::RealBackward, {3, 1}, {2, 1}},
      {Kind::RealBackward, {3, 0, 0}, {1, 1, 1}},
      {Kind::RealBackward, {0, 0, 1.5}, {1, -0.5, -0.5}},
      {Kind::RealBackward, {0, 1.5, 0}, {0, -s3, s3}},
      {Kind::RealBackward, {1, -s3, -0.5}, {0, 1, 0}},
      {Kind::RealBackward, {0, 2.5, 0, 0, 0}, {0, -s2, s1, -s1, s2}},
      {Kind::RealBackward, {6, 0, 0, 0, 0, 0}, {1, 1, 1, 1, 1, 1}},
      {Kind::RealBackward, {0, 6, 0, 0, 0, 0}, {1, -1, 1, -1, 1, -1}},
      {Kind::RealBackward,
       {0, 0, 3.5, 0, 0, 0, 0},
       {1, std::cos(2 * kPi / 7), std::cos(4 * kPi / 7), std::cos(6 * kPi / 7),
        std::cos(8 * kPi / 7), std::cos(10 * kPi / 7), std::cos(12 * kPi / 7)}},
      // Complex forward, interleaved (re, im).
      {Kind::ComplexForward, {1, 0, 2, 0}, {3, 0, -1, 0}},
      {Kind::ComplexForward, {0, 0, 1, 0, 0, 0}, {1, 0, -0.5, -s3, -0.5, s3}},
      {Kind::ComplexForward, {0, 1, 0, 0, 0, 0}, {0, 1, 0, 1, 0, 1}},
      {Kind::ComplexForward, {0, 0, 1, 0, 0, 0, 0, 0}, {1, 0, 0, -1, -1, 0, 0, 1}},
      {Kind::ComplexForward,
       {0, 0, 1, 0, 0, 0, 0, 0, 0, 0},
       {1, 0, c1, -s1, c2, -s2, c2, s2, c1, s1}},
      {Kind::ComplexForward,
       {1, 0, 1, 0, 1, 0, 1, 0, 1, 0, 1, 0},
       {6, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
      // Complex backward, scaled by 1/n.
      {Kind::ComplexBackward, {1, 2, 3, 4}, {2, 3, -1, -1}},
      {Kind::ComplexBackward, {1, 0, 0, 0}, {0.5, 0, 0.5, 0}},
      {Kind::ComplexBackward,
       {0, 0, 1, 0, 0, 0},
       {1.0 / 3, 0, -1.0 / 6, s3 / 3, -1.0 / 6, -s3 / 3}},
      {Kind::ComplexBackward, {3, 0, 0, 0, 0, 0}, {1, 0, 1, 0, 1, 0}},
      {Kind::ComplexBackward, {1, 0, 1, 0, 1, 0}, {1, 0, 0, 0, 0, 0}},
      {Kind::ComplexBackward,
       {0, 0, 1, 0, 0, 0, 0, 0, 0, 0},
       {0.2, 0, c1 / 5, s1 / 5, c2 / 5, s2 / 5, c2 / 5, -s2 / 5, c1 / 5, -s1 / 5}},
      {Kind::ComplexBackward,
       {0, 0, 0, 0, 0, 0, 6, 0, 0, 0, 0, 0},
       {1, 0, -1, 0, 1, 0, -1, 0, 1, 0, -1, 0}},
  };
  return cases;
}

template <typename T> void check_literals() {
  // The comparison below allows eight times this value: 1.6e-5 for float and 3.2e-15 for double.
  const double tol = std::is_same<T, float>::value ? 2e-6 : 4e-16;
  for (std::size_t c = 0; c < literals().size(); ++c) {
    const Literal& l = literals()[c];
    SCOPED_TRACE(c);
    const bool cplx = l.kind == Kind::ComplexForward || l.kind == Kind::ComplexBackward;
    TableSet<T> t(static_cast<int>(cplx ? l.in.size() / 2 : l.in.size()), cplx);
    const auto got = run<T>(l.kind, t, l.in);
    for (std::size_t i = 0; i < got.size(); ++i) EXPECT_NEAR(got[i], l.out[i], 8 * tol) << i;
  }
}

TEST(NetlibTransforms, ClosedForms) {
  check_literals<double>();
  check_literals<float>();
}

// Exact small-integer results: the 1/n scale is a multiplication, and the
// one-point structure of each radix keeps integers exact.
TEST(NetlibTransforms, ExactIntegerResults) {
  // EXPECT_EQ leaves no room for rounding, so the constant bin of 7 scaled by 1/7 must come to
  // exactly 1 at each point, with imaginary parts of exactly 0.
  TableSet<double> t(7, true);
  const auto got =
      run<double>(Kind::ComplexBackward, t, {7, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0});
  for (int j = 0; j < 7; ++j) {
    EXPECT_EQ(got[2 * j], 1.0);
    EXPECT_EQ(got[2 * j + 1], 0.0);
  }
  TableSet<double> t3(3, true);
  const auto g3 = run<double>(Kind::ComplexBackward, t3, {3, 0, 0, 0, 0, 0});
  for (int j = 0; j < 3; ++j) EXPECT_EQ(g3[2 * j], 1.0);
}

// ---------------------------------------------------------------------------
// Every radix path, against the long-double DFT.

// Sizes reaching each butterfly: radix 2, 3, 4, 5 alone; the general radix
// with a stage width of 1 and above (both loop orders); the 2 and 4 stages
// with even widths; mixed sizes, with and without the final copy.
const int kSizes[] = {2,   3,    4,    5,    6,    7,    8,    9,    11,   12,  13,  16,
                      24,  25,   30,   32,   45,   48,   49,   75,   77,   90,  96,  105,
                      121, 125,  147,  169,  210,  240,  289,  360,  363,  384, 441, 539,
                      693, 1001, 1155, 1225, 1232, 2079, 2310, 3969, 6237, 97,  1009};

// Dividing out each d completely before moving on means that a d which still divides n is prime,
// and the last one found is the largest. 360 loses 2 three times and 3 twice, and the remaining 5
// gives p = 5. The loop bound shrinks with n, and n = 1 returns 1.
int largest_prime(int n) {
  int p = 1;
  for (int d = 2; d <= n; ++d)
    while (n % d == 0) {
      p = d;
      n /= d;
    }
  return p;
}

// Bounds relative to the input scale (forward: sum of magnitudes) or the
// output scale (backward: largest magnitude). The general radix runs a
// rotation recurrence whose error grows with the prime.
struct Bounds {
  long double forward, backward;
};
template <typename T> Bounds bounds(int n) {
  const bool f = std::is_same<T, float>::value;
  const int p = largest_prime(n);
  // The class depends on the largest prime, not on the size. Among kSizes, 1009 gets the loosest
  // bounds and 97 the middle ones, while 289 = 17 * 17 and 6237 = 3^4 * 7 * 11 stay in the
  // tightest class.
  if (p > 100) return f ? Bounds{1e-2, 1e-2} : Bounds{1e-11, 1e-11};
  if (p > 17) return f ? Bounds{1e-4, 1e-4} : Bounds{1e-13, 1e-13};
  return f ? Bounds{1e-6, 5e-6} : Bounds{1e-15, 5e-15};
}

template <typename T> void sweep(int n) {
  SCOPED_TRACE(::testing::Message()
               << "n=" << n << (std::is_same<T, float>::value ? " float" : " double"));
  const Bounds b = bounds<T>(n);
  // The seeds depend on n and differ between real and complex data, so each size has its own input
  // and a failure can be repeated.
  const auto x = netlib_test::random_values(n, 1000u + n);
  const auto xc = netlib_test::random_values(2 * n, 2000u + n);
  {
    TableSet<T> t(n, false);
    const auto fwd = run<T>(Kind::RealForward, t, x);
    const auto want = ref_real_forward(x);
    EXPECT_LE(max_dev(fwd, want), b.forward * sum_abs(x)) << "real forward";
    // The random x serves here as a packed spectrum in its own right, so the backward transform is
    // checked without depending on the forward result.
    const auto back = run<T>(Kind::RealBackward, t, x);
    const auto wantb = ref_real_backward(x);
    EXPECT_LE(max_dev(back, wantb), b.backward * max_abs(wantb)) << "real backward";
    // run takes doubles, so the result is widened first; for float this loses nothing, as the cast
    // back inside run restores the same values. The round trip needs no scaling because the
    // backward transform already divides by n.
    std::vector<double> fwd_d(fwd.begin(), fwd.end());
    const auto round = run<T>(Kind::RealBackward, t, fwd_d);
    EXPECT_LE(max_dev(round, x), b.backward * max_abs(x)) << "real round trip";
  }
  {
    TableSet<T> t(n, true);
    const auto fwd = run<T>(Kind::ComplexForward, t, xc);
    const auto want = ref_complex(xc, -1);
    EXPECT_LE(max_dev(fwd, want), b.forward * sum_abs(xc)) << "complex forward";
    const auto back = run<T>(Kind::ComplexBackward, t, xc);
    const auto wantb = ref_complex(xc, +1);
    EXPECT_LE(max_dev(back, wantb), b.backward * max_abs(wantb)) << "complex backward";
    std::vector<double> fwd_d(fwd.begin(), fwd.end());
    const auto round = run<T>(Kind::ComplexBackward, t, fwd_d);
    EXPECT_LE(max_dev(round, xc), b.backward * max_abs(xc)) << "complex round trip";
  }
}

TEST(NetlibTransforms, EveryPathMatchesDirectSumDouble) {
  for (int n : kSizes) sweep<double>(n);
}

TEST(NetlibTransforms, EveryPathMatchesDirectSumFloat) {
  for (int n : kSizes) sweep<float>(n);
}

// The float instance computes in single precision and tracks the double one.
TEST(NetlibTransforms, FloatAgreesWithDouble) {
  for (int n : {45, 96, 360, 1155}) {
    SCOPED_TRACE(n);
    const auto x = netlib_test::random_values(2 * n, 77u + n);
    // The real kinds use the first n of the 2n random values, so one draw feeds all four kinds.
    const std::vector<double> xr(x.begin(), x.begin() + n);
    for (Kind k :
         {Kind::RealForward, Kind::RealBackward, Kind::ComplexForward, Kind::ComplexBackward}) {
      const bool cplx = k == Kind::ComplexForward || k == Kind::ComplexBackward;
      const auto& in = cplx ? x : xr;
      TableSet<float> tf(n, cplx);
      TableSet<double> td(n, cplx);
      const auto f = run<float>(k, tf, in);
      const auto d = run<double>(k, td, in);
      // The float run also rounds its input to single precision, so this bound has to cover that
      // error as well as the arithmetic. It is relative to the largest double result.
      EXPECT_LE(max_dev(f, d), 5e-6L * max_abs(d)) << static_cast<int>(k);
    }
  }
}

// One table set serves many transforms in a row, in both directions.
TEST(NetlibTransforms, TableSetIsReusable) {
  const int n = 360;
  TableSet<double> t(n, false);
  const auto x = netlib_test::random_values(n, 5u);
  const auto first = run<double>(Kind::RealForward, t, x);
  // The result of this call is not needed. Together with the NaN fill that run applies to the
  // scratch before each transform, it would disturb the next forward result if that depended on
  // leftover state. Equal bytes in first and again show that it does not.
  run<double>(Kind::RealBackward, t, x);
  const auto again = run<double>(Kind::RealForward, t, x);
  EXPECT_EQ(std::memcmp(first.data(), again.data(), sizeof(double) * n), 0);
}

}  // namespace
