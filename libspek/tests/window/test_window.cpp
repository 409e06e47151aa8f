// Analysis windows against closed forms, std::cyl_bessel_i and finite differences.
#include "libspek/libspek_window.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <vector>

namespace {

// Runs window generation for each kind and compares the samples with values derived independently:
// cosine sums, exponentials, Bessel series and hand-computed tables. A test sizes an Arrays for n
// points, run fills its five vectors in one call, and expectCompanions then ties them together: tw
// and tdw must be w and dw weighted by the distance from the centre, while dw and d2w must agree
// with numerical derivatives of a continuous formula. Later tests cover the float and C forms,
// rejected arguments, extreme Kaiser shapes, sums over a period and the one-point window. A return
// of 1 means the arguments were accepted, so most tests assert it before they read any samples.
struct Arrays {
  std::vector<double> w, tw, dw, tdw, d2w;
  explicit Arrays(int n) : w(n), tw(n), dw(n), tdw(n), d2w(n) {}
  int run(spk_WindowType type, double param) {
    const int n = static_cast<int>(w.size());
    return libspek::window(type, n, w.data(), param, tw.data(), dw.data(), tdw.data(), d2w.data());
  }
};

// The window is a[0] + a[1] cos(x) + a[2] cos(2x) + a[3] cos(3x) with x = 2 pi k / (n - 1). Signs
// are stored in the coefficients, so Hann is 0.5 - 0.5 cos(x) and has a[1] = -0.5.
struct CosineKind {
  spk_WindowType type;
  double a[4];
};

const CosineKind kCosineKinds[] = {
    {spk_Rectangle, {1.0, 0, 0, 0}},
    {spk_Hann, {0.5, -0.5, 0, 0}},
    {spk_Hamming, {0.54, -0.46, 0, 0}},
    {spk_Blackman, {0.42, -0.5, 0.08, 0}},
    {spk_ExactBlackman, {0.42659, -0.49656, 0.07685, 0}},
    {spk_HannSquared, {0.375, -0.5, 0.125, 0}},
    {spk_BlackmanHarris3_67, {0.42323, -0.49755, 0.07922, 0}},
    {spk_BlackmanHarris3_61, {0.44959, -0.49364, 0.05677, 0}},
    {spk_BlackmanHarris4_92, {0.35875, -0.48829, 0.14128, -0.01168}},
    {spk_BlackmanHarris4_74, {0.40217, -0.49703, 0.09392, -0.00183}},
    {spk_Nuttall3A, {0.40897, -0.5, 0.09103, 0}},
    {spk_Nuttall3B, {0.375, -0.5, 0.125, 0}},
    {spk_Nuttall4A, {0.3635819, -0.4891775, 0.1365995, -0.0106411}},
    {spk_Nuttall4B, {0.338946, -0.481973, 0.161054, -0.018027}},
    {spk_Nuttall4C, {0.3125, -0.46875, 0.1875, -0.03125}},
};

// Central differences of a smooth function of the continuous sample index.
double d1(const std::function<double(double)>& f, double t, double h = 1e-4) {
  // The truncation error shrinks with h^2, while rounding in f is divided by 2h. With h = 1e-4 the
  // rounding part stays near 1e-12 for values around 1.
  return (f(t + h) - f(t - h)) / (2 * h);
}
double d2(const std::function<double(double)>& f, double t, double h = 1e-4) {
  // Rounding is divided by h^2 = 1e-8 here, so an error of 1e-16 in f grows to about 1e-8. This is
  // why expectCompanions gives d2w a tolerance 100 times wider than the one for dw.
  return (f(t + h) - 2 * f(t) + f(t - h)) / (h * h);
}

// Checks tw and tdw against w and dw, and dw, d2w against finite differences of f.
void expectCompanions(const Arrays& a, const std::function<double(double)>& f, double tolD) {
  const int n = static_cast<int>(a.w.size());
  // The centre lies on a sample for odd n and halfway between two for even n: 2 for n = 5, 3.5 for
  // n = 8.
  const double c = (n - 1) / 2.0;
  for (int k = 0; k < n; ++k) {
    SCOPED_TRACE(k);
    EXPECT_NEAR(a.w[k], f(k), 1e-13);
    EXPECT_NEAR(a.tw[k], (k - c) * a.w[k], 1e-12);
    // The bound is absolute for small derivatives and relative for large ones, through the factor
    // 1 + |dw|. The differences also evaluate f slightly outside 0 to n - 1 at the end samples, so
    // f must be defined there.
    EXPECT_NEAR(a.dw[k], d1(f, k), tolD * (1 + std::fabs(a.dw[k])));
    EXPECT_NEAR(a.tdw[k], (k - c) * a.dw[k], 1e-12);
    EXPECT_NEAR(a.d2w[k], d2(f, k), 100 * tolD * (1 + std::fabs(a.d2w[k])));
  }
}

TEST(Window, CosineSumKindsMatchClosedFormAndDerivatives) {
  for (const CosineKind& kind : kCosineKinds) {
    // The lengths cover the shortest window that has two ends, odd and even sizes, and a longer
    // one. One point is left to a separate test, because n - 1 would be a zero divisor below.
    for (int n : {2, 5, 8, 33}) {
      SCOPED_TRACE(::testing::Message() << "kind " << kind.type << " n " << n);
      Arrays a(n);
      ASSERT_EQ(a.run(kind.type, 0.0), 1);
      const double om = 2 * M_PI / (n - 1);
      auto f = [&](double t) {
        return kind.a[0] + kind.a[1] * std::cos(om * t) + kind.a[2] * std::cos(2 * om * t) +
               kind.a[3] * std::cos(3 * om * t);
      };
      expectCompanions(a, f, 1e-7);
      // At both ends each cosine is 1, so the sample is the plain sum of the coefficients: 0.54 -
      // 0.46 = 0.08 for Hamming.
      const double ends = kind.a[0] + kind.a[1] + kind.a[2] + kind.a[3];
      EXPECT_NEAR(a.w[0], ends, 1e-15);
      EXPECT_NEAR(a.w[n - 1], ends, 1e-15);
      if (n % 2 == 1) {
        // At the centre x is pi, so the odd harmonics are -1 and the even one is 1, which flips
        // the signs of a[1] and a[3].
        const double centre = kind.a[0] - kind.a[1] + kind.a[2] - kind.a[3];
        EXPECT_NEAR(a.w[n / 2], centre, 1e-15);
        // The coefficients of this one kind add up to 0.40217 + 0.49703 + 0.09392 + 0.00183 =
        // 0.99495; the others peak at 1.
        EXPECT_NEAR(centre, kind.type == spk_BlackmanHarris4_74 ? 0.99495 : 1.0, 1e-12);
        // The weight k - c is exactly 0 at the middle of an odd window, so no tolerance is needed.
        EXPECT_EQ(a.tw[n / 2], 0.0);
      }
    }
  }
}

TEST(Window, KnownSmallWindows) {
  struct Case {
    spk_WindowType type;
    int n;
    double param;
    std::vector<double> w;
  };
  // For n = 5 and parameter 2.5 sigma is 5 / 2.5 = 2. The end samples lie 2 from the centre and
  // give exp(-4 / 8), their neighbours lie 1 away and give exp(-1 / 8). The sign of the parameter
  // vanishes in the square.
  const double g = std::exp(-0.5);
  const double g1 = std::exp(-1.0 / 8.0);
  const Case cases[] = {
      {spk_Hann, 5, 0, {0, 0.5, 1, 0.5, 0}},
      {spk_Hamming, 5, 0, {0.08, 0.54, 1, 0.54, 0.08}},
      {spk_Triangle, 4, 0, {0, 2.0 / 3, 2.0 / 3, 0}},
      {spk_Triangle, 5, 0, {0, 0.5, 1, 0.5, 0}},
      {spk_Triangle, 2, 0, {0, 0}},
      {spk_Gauss, 5, 2.5, {g, g1, 1, g1, g}},
      {spk_Gauss, 5, -2.5, {g, g1, 1, g1, g}},
      {spk_Kaiser, 5, 5.0, {0.0367108922712867, 0.0, 1, 0.0, 0.0367108922712867}},
      {spk_Kaiser, 4, 0.0, {1, 1, 1, 1}},
  };
  for (const Case& cs : cases) {
    SCOPED_TRACE(::testing::Message() << "kind " << cs.type << " n " << cs.n);
    // The fill value -7 lies outside the expected values, so a sample that was never written fails
    // the comparison.
    std::vector<double> w(cs.n, -7.0);
    ASSERT_EQ(libspek::window(cs.type, cs.n, w.data(), cs.param), 1);
    for (int k = 0; k < cs.n; ++k) {
      if (cs.type == spk_Kaiser && (k == 1 || k == 3)) continue;  // checked against I0 below
      EXPECT_NEAR(w[k], cs.w[k], 1e-12) << k;
    }
  }
  std::vector<double> a(6), b(6);
  libspek::window(spk_HannSquared, 6, a.data());
  libspek::window(spk_Nuttall3B, 6, b.data());
  // Both kinds have the coefficients 0.375, -0.5, 0.125, so the results must be identical and not
  // merely close.
  EXPECT_EQ(a, b);
}

// The slope is 1 / c towards the centre and -1 / c after it: 2/3 for n = 4, where c = 1.5. The two
// middle samples of an even window and the peak of an odd one are expected to have slope 0. With n
// = 2 both samples belong to the middle pair, so everything is 0. Finite differences are not used
// because the triangle has a corner at its peak.
TEST(Window, TriangleCompanions) {
  struct Case {
    int n;
    std::vector<double> dw, tdw;
  };
  const double t = 2.0 / 3;
  const Case cases[] = {
      {4, {t, 0, 0, -t}, {-1, 0, 0, -1}},
      {5, {0.5, 0.5, 0, -0.5, -0.5}, {-1, -0.5, 0, -0.5, -1}},
      {2, {0, 0}, {0, 0}},
  };
  for (const Case& cs : cases) {
    SCOPED_TRACE(cs.n);
    Arrays a(cs.n);
    ASSERT_EQ(a.run(spk_Triangle, 0), 1);
    const double c = (cs.n - 1) / 2.0;
    for (int k = 0; k < cs.n; ++k) {
      EXPECT_NEAR(a.dw[k], cs.dw[k], 1e-15) << k;
      EXPECT_NEAR(a.tdw[k], cs.tdw[k], 1e-15) << k;
      EXPECT_NEAR(a.tw[k], (k - c) * a.w[k], 1e-15) << k;
      // The sides are straight, so the second derivative is expected to be exactly 0, including at
      // the corner.
      EXPECT_EQ(a.d2w[k], 0.0) << k;
    }
  }
}

TEST(Window, GaussianMatchesClosedForm) {
  for (double param : {2.5, -2.5, 4.0}) {
    for (int n : {5, 16}) {
      SCOPED_TRACE(::testing::Message() << "param " << param << " n " << n);
      Arrays a(n);
      ASSERT_EQ(a.run(spk_Gauss, param), 1);
      // The width scales with n, not with n - 1: n = 16 and parameter 4 give sigma = 4.
      const double sigma = n / param, c = (n - 1) / 2.0;
      auto f = [&](double t) { return std::exp(-(t - c) * (t - c) / (2 * sigma * sigma)); };
      expectCompanions(a, f, 1e-8);
      if (n == 5 && std::fabs(param) == 2.5) {
        // The curvature at the peak is -1 / sigma^2, and sigma = 2 gives -0.25.
        EXPECT_NEAR(a.d2w[2], -0.25, 1e-15);
      }
    }
  }
}

TEST(Window, KaiserMatchesBesselI0) {
  struct Case {
    int n;
    double beta;
  };
  const Case cases[] = {{5, 5.0}, {41, 5.0}, {64, 8.6}, {17, 0.5}, {12, -3.0}, {2, 5.0}, {9, 0.0}};
  for (const Case& cs : cases) {
    SCOPED_TRACE(::testing::Message() << "n " << cs.n << " beta " << cs.beta);
    Arrays a(cs.n);
    ASSERT_EQ(a.run(spk_Kaiser, cs.beta), 1);
    // I0 is even, so a negative beta describes the same window. The absolute value is needed
    // because std::cyl_bessel_i takes a non-negative argument.
    const double c = (cs.n - 1) / 2.0, b = std::fabs(cs.beta);
    const double i0b = std::cyl_bessel_i(0.0, b);
    // I0(b*s) is a series in s^2 = 1 - r^2, so it extends smoothly beyond the ends.
    auto f = [&](double t) {
      const double r = (t - c) / c, u = 1 - r * r;
      // At an end sample the difference formulas step to r just beyond -1 or 1, where u is
      // negative and the square root would not be a number. The series below takes over there.
      if (u >= 0) return std::cyl_bessel_i(0.0, b * std::sqrt(u)) / i0b;
      double sum = 0, term = 1, z = b * b * u / 4;
      for (int m = 1; m < 60; ++m) {
        // Each term is z^m / (m!)^2, starting from 1, and is added before it is advanced. The z
        // used here is close to 0, since u barely passes below it, so the 59 terms are far more
        // than needed.
        sum += term;
        term *= z / (m * m);
      }
      return sum / i0b;
    };
    expectCompanions(a, f, 1e-6);
    EXPECT_NEAR(a.w[0], 1 / i0b, 1e-15);
  }
}

TEST(Window, KaiserEndSamplesAreTheLimitsOfTheSeries) {
  // With u = 1 - r^2 and I0(x) = sum (x^2/4)^m / (m!)^2, the window is a power series in
  // u: w = (1 + beta^2 u / 4 + beta^4 u^2 / 64 + ...) / I0(beta). At r = -1 (u = 0,
  // du/dr = 2, d2u/dr2 = -2, d2(u^2)/dr2 = 8) and with dr/dk = 1/c:
  // dw = beta^2 / (2 c I0), d2w = beta^2 (beta^2 - 4) / (8 c^2 I0).
  struct Case {
    int n;
    double beta;
  } cases[] = {{5, 5.0}, {7, 5.0}, {9, 5.0}, {16, 8.6}, {33, 1.5}, {6, -3.0}};
  for (const Case& k : cases) {
    SCOPED_TRACE(::testing::Message() << "n " << k.n << " beta " << k.beta);
    Arrays a(k.n);
    ASSERT_EQ(a.run(spk_Kaiser, k.beta), 1);
    const double c = (k.n - 1) / 2.0, b2 = k.beta * k.beta;
    const double i0 = std::cyl_bessel_i(0.0, std::fabs(k.beta));
    // For n = 5 and beta = 5, c is 2 and I0 is about 27.24. That gives e = 25 / 108.96 = 0.229 and
    // d2 = 25 * 21 / (32 * 27.24) = 0.602.
    const double e = b2 / (2 * c * i0), d2 = b2 * (b2 - 4) / (8 * c * c * i0);
    const double tol = 1e-13;
    // The tolerances are scaled by the expected value, so they test relative accuracy even where 1
    // / I0 is small. No beta in the table is 2 in size, which would make d2 and its tolerance 0.
    EXPECT_NEAR(a.w[0], 1 / i0, tol / i0);
    EXPECT_EQ(a.w[k.n - 1], a.w[0]);
    EXPECT_NEAR(a.dw[0], e, tol * std::fabs(e));
    EXPECT_NEAR(a.dw[k.n - 1], -e, tol * std::fabs(e));
    EXPECT_NEAR(a.tw[0], -c / i0, tol * c / i0);
    EXPECT_NEAR(a.tw[k.n - 1], c / i0, tol * c / i0);
    // Both ends have the same sign: at the start -c multiplies e, at the end c multiplies -e.
    EXPECT_NEAR(a.tdw[0], -c * e, tol * c * std::fabs(e));
    EXPECT_NEAR(a.tdw[k.n - 1], -c * e, tol * c * std::fabs(e));
    EXPECT_NEAR(a.d2w[0], d2, tol * std::fabs(d2));
    EXPECT_NEAR(a.d2w[k.n - 1], d2, tol * std::fabs(d2));
  }
}

TEST(Window, FloatOverloadAndCFormsAgree) {
  for (int type = 0; type <= 17; ++type) {
    SCOPED_TRACE(type);
    const int n = 31;
    // The Gaussian needs a non-zero parameter, and Kaiser takes 6 as its beta. The cosine kinds
    // and the triangle are passed a value too.
    const double param = type == spk_Gauss ? 3.0 : 6.0;
    Arrays d(n);
    ASSERT_EQ(d.run(static_cast<spk_WindowType>(type), param), 1);
    std::vector<float> w(n), tw(n), dw(n), tdw(n), d2w(n);
    ASSERT_EQ(libspek::window(static_cast<spk_WindowType>(type), n, w.data(), float(param),
                              tw.data(), dw.data(), tdw.data(), d2w.data()),
              1);
    for (int k = 0; k < n; ++k) {
      EXPECT_NEAR(w[k], d.w[k], 2e-6) << k;
      // The centre is 15 for n = 31, so the weighted arrays can magnify a float error of 2e-6 up
      // to 15 times, which is 3e-5.
      EXPECT_NEAR(tw[k], d.tw[k], 3e-5) << k;
      EXPECT_NEAR(dw[k], d.dw[k], 2e-6) << k;
      EXPECT_NEAR(tdw[k], d.tdw[k], 3e-5) << k;
      EXPECT_NEAR(d2w[k], d.d2w[k], 2e-6) << k;
    }
    std::vector<double> cw(n);
    std::vector<float> cf(n);
    spk_window_d(static_cast<spk_WindowType>(type), n, cw.data(), param, nullptr, nullptr, nullptr,
                 nullptr);
    spk_window_f(static_cast<spk_WindowType>(type), n, cf.data(), float(param), nullptr, nullptr,
                 nullptr, nullptr);
    // These calls pass null for the companion arrays while d.w was computed along with them. Exact
    // equality means that asking for companions must not alter w.
    EXPECT_EQ(cw, d.w);
    EXPECT_EQ(cf, w);
  }
}

TEST(Window, RejectedArgumentsWriteNothing) {
  std::vector<double> w(4, -7.0);
  const std::vector<double> untouched = w;
  // The kinds run from 0 to 17, so 18 and -1 are the nearest values outside on either side.
  EXPECT_EQ(libspek::window(static_cast<spk_WindowType>(18), 4, w.data()), 0);
  EXPECT_EQ(libspek::window(static_cast<spk_WindowType>(-1), 4, w.data()), 0);
  EXPECT_EQ(libspek::window(spk_Gauss, 4, w.data(), 0.0), 0);
  EXPECT_EQ(libspek::window(spk_Gauss, 4, w.data(), std::nan("")), 0);
  EXPECT_EQ(libspek::window(spk_Gauss, 0, w.data(), 0.0), 0);  // param test comes first
  // A length of zero or less is accepted as an empty window: the call returns 1 and stores
  // nothing.
  EXPECT_EQ(libspek::window(spk_Hann, 0, w.data()), 1);
  EXPECT_EQ(libspek::window(spk_Hann, -3, w.data()), 1);
  EXPECT_EQ(w, untouched);
}

TEST(Window, KaiserLargeAndUndefinedShapes) {
  // A large shape whose I0 still fits a double: the window is I0(x) / I0(beta).
  {
    const double beta = 700;
    Arrays a(9);
    ASSERT_EQ(a.run(spk_Kaiser, beta), 1);
    // I0(700) is roughly 1e302, just within the range of a double, so the end sample 1 / I0 is
    // tiny but not zero. The tolerance in the loop is therefore relative to the expected value.
    const double i0b = std::cyl_bessel_i(0.0, beta), c = 4;
    for (int k = 0; k < 9; ++k) {
      const double r = (k - c) / c;
      const double want = std::cyl_bessel_i(0.0, beta * std::sqrt(1 - r * r)) / i0b;
      EXPECT_NEAR(a.w[k], want, 1e-11 * want) << k;
    }
    EXPECT_NEAR(a.w[4], 1.0, 1e-11);
  }
  // A shape that is not a number: I0 of it is not a number, and so is every value stored.
  {
    Arrays a(7);
    // Kaiser accepts a parameter that is not a number and returns 1, whereas the Gaussian returns
    // 0 for it.
    ASSERT_EQ(a.run(spk_Kaiser, std::nan("")), 1);
    for (int k = 0; k < 7; ++k) {
      EXPECT_TRUE(std::isnan(a.w[k])) << k;
      EXPECT_TRUE(std::isnan(a.dw[k])) << k;
    }
    std::vector<float> f(7);
    ASSERT_EQ(libspek::window(spk_Kaiser, 7, f.data(), std::nanf("")), 1);
    for (int k = 0; k < 7; ++k) EXPECT_TRUE(std::isnan(f[k])) << k;
  }
  // Shapes whose I0 overflows: the normaliser 1 / I0 is 0, so the end samples are 0, and
  // so is every sample whose own I0 still fits (800 sqrt(1 - (2/3)^2) = 596 for n = 7).
  for (double beta : {800.0, 1e300, std::numeric_limits<double>::infinity()}) {
    SCOPED_TRACE(beta);
    Arrays a(7);
    ASSERT_EQ(a.run(spk_Kaiser, beta), 1);
    EXPECT_EQ(a.w[0], 0.0);
    EXPECT_EQ(a.w[6], 0.0);
    // Only samples 1 and 5 are checked for this shape. The next ones inwards have the argument 800
    // sqrt(1 - (1/3)^2) = 754, whose I0 overflows as well.
    if (beta == 800.0) {
      EXPECT_EQ(a.w[1], 0.0);
      EXPECT_EQ(a.w[5], 0.0);
    }
    std::vector<float> f(7), df(7);
    // Converting 1e300 to float is outside the range of float and undefined in C++, so infinity is
    // passed in its place.
    const float fb = beta > 1e38 ? std::numeric_limits<float>::infinity() : float(beta);
    // The companion pointers are independent: tw is null here while dw is requested.
    ASSERT_EQ(libspek::window(spk_Kaiser, 7, f.data(), fb, nullptr, df.data()), 1);
    EXPECT_EQ(f[0], 0.0f);
    EXPECT_EQ(f[6], 0.0f);
  }
}

TEST(Window, HannPowersAndWindowSums) {
  // Squared Hann and the last Nuttall kind are the Hann window squared and cubed.
  for (int n : {5, 17, 64}) {
    SCOPED_TRACE(n);
    std::vector<double> hann(n), sq(n), cube(n);
    libspek::window(spk_Hann, n, hann.data());
    libspek::window(spk_HannSquared, n, sq.data());
    libspek::window(spk_Nuttall4C, n, cube.data());
    for (int k = 0; k < n; ++k) {
      EXPECT_NEAR(sq[k], hann[k] * hann[k], 1e-15) << k;
      EXPECT_NEAR(cube[k], hann[k] * hann[k] * hann[k], 1e-15) << k;
    }
  }
  // Hann of 5 points squared and cubed, Blackman of 5 points.
  std::vector<double> w(5);
  libspek::window(spk_HannSquared, 5, w.data());
  EXPECT_NEAR(w[1], 0.25, 1e-15);
  libspek::window(spk_Nuttall4C, 5, w.data());
  EXPECT_NEAR(w[1], 0.125, 1e-15);
  libspek::window(spk_Blackman, 5, w.data());
  const double blackman5[] = {0, 0.34, 1, 0.34, 0};
  // At k = 1 the cosines are 0 and -1, which gives 0.42 - 0.08 = 0.34. The centre is 0.42 + 0.5 +
  // 0.08 = 1.
  for (int k = 0; k < 5; ++k) EXPECT_NEAR(w[k], blackman5[k], 1e-15) << k;
  // Over one period (samples 0 to n - 2) the cosines sum to zero and their squares to
  // (n - 1) / 2: sum w = (n - 1) a0 + w[n - 1], sum w^2 = (n - 1)(a0^2 + (a1^2 + a2^2 + a3^2) / 2).
  for (const CosineKind& kind : kCosineKinds) {
    SCOPED_TRACE(kind.type);
    const int n = 41;
    std::vector<double> v(n);
    ASSERT_EQ(libspek::window(kind.type, n, v.data()), 1);
    double s1 = 0, s2 = 0;
    // The last sample repeats the phase of the first, so it is left out to sum exactly one period.
    // For Hann with n = 41 the sums are 40 * 0.5 = 20 and 40 * (0.25 + 0.125) = 15.
    for (int k = 0; k + 1 < n; ++k) {
      s1 += v[k];
      s2 += v[k] * v[k];
    }
    const double* a = kind.a;
    EXPECT_NEAR(s1, (n - 1) * a[0], 1e-12);
    EXPECT_NEAR(s2, (n - 1) * (a[0] * a[0] + (a[1] * a[1] + a[2] * a[2] + a[3] * a[3]) / 2), 1e-12);
  }
}

// With one point the centre is sample 0 and n - 1 is 0, so the general formulas would divide by
// zero. The expected result is 1 with zero weighted values and slope, whatever the kind.
TEST(Window, OnePointWindowIsUnitAndFlat) {
  for (int type = 0; type <= 17; ++type) {
    SCOPED_TRACE(type);
    Arrays a(1);
    ASSERT_EQ(a.run(static_cast<spk_WindowType>(type), 2.0), 1);
    EXPECT_EQ(a.w[0], 1.0);
    EXPECT_EQ(a.tw[0], 0.0);
    EXPECT_EQ(a.dw[0], 0.0);
    EXPECT_EQ(a.tdw[0], 0.0);
    // The Gaussian formula stays defined for one point and has a curvature of -1 / sigma^2 at its
    // centre. With sigma = 1 / 2 that is -4, so the zero is not required of this kind.
    if (type != spk_Gauss) {
      EXPECT_EQ(a.d2w[0], 0.0);
    }
    std::vector<float> f(1);
    ASSERT_EQ(libspek::window(static_cast<spk_WindowType>(type), 1, f.data(), 2.0f), 1);
    EXPECT_EQ(f[0], 1.0f);
  }
}

}  // namespace
