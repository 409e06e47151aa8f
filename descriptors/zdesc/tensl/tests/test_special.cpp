/*
 * Tests two special functions: expint, the exponential integral E1 of complex arguments, and
 * sineint, the sine integral Si. Both take an expression and write into a container, which they
 * resize. The tests compare values with tabulated references, then check the edge cases (zeros,
 * signed zeros, NaN, infinity, overflow, empty input) and the shape of the result. Several
 * arguments carry factors such as 1.0, or 2.0 and 0.5, that form an expression without changing
 * the values.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "tensl/tensl.h"

namespace {

using tensl::Container::TenslMatrix;
using tensl::Container::TenslVector;
using tensl::Container::VectorIndex;
using tensl::sig_proc::expint;
using tensl::sig_proc::firls_helper::sineint;
using tensl::tensl_cplx_class::cplx;
using C = cplx<double>;
using CV = TenslVector<C>;
using V = TenslVector<double>;
using M = TenslMatrix<double>;

const double kInf = std::numeric_limits<double>::infinity();
const double kNaN = std::numeric_limits<double>::quiet_NaN();

void expect_close(double got, double want, const char* what, double z_re, double z_im) {
  // Absolute below 1 and relative above: a value of -2248.7 may be off by about 2.2e-9.
  double tol = 1e-12 * std::fmax(1.0, std::fabs(want));
  EXPECT_NEAR(got, want, tol) << what << " of E1(" << z_re << ", " << z_im << ")";
}

// E1 of each argument computed on its own (one element per call).
CV e1_each(const CV& zs) {
  // Calling with one element at a time shows whether a result depends on its neighbours in the
  // same call.
  CV out(zs.size(), C());
  for (int k = 0; k < zs.size(); ++k) {
    CV z(1, zs[k]);
    CV y;
    expint(1.0 * z, y);
    out[k] = y[0];
  }
  return out;
}

// Reference values of the principal-branch E1 (computed with an independent library).
TEST(Expint, AgainstReferenceValues) {
  struct Case {
    double re, im, e_re, e_im;
  };
  const Case cases[] = {
      {1.0, 0.0, 0.21938393439552062, 0},
      {5.0, 0.0, 0.0011482955912760495, 0},
      {0.5, 0.5, 0.2578664571379839, -0.39669043545581517},
      {-2.0, 1.0, -4.0699809478939262, 0.2593513162103287},
      {3.0, 4.0, 0.00086395395897964633, 0.0087862083771977906},
      {-10.0, 0.5, -2248.7252378707681, 1060.9516830083567},
      {0.0, 20.0, -0.044419820845353335, -0.022554625751456787},
      {-0.0, -20.0, -0.044419820845353335, 0.022554625751456787},
      {0.0, 8.0, -0.12243388253200958, 0.0033904949120454227},
      {0.0, 9.0, -0.055347531333133637, 0.094243749034705879},
      {0.1, 0.0, 1.8229239584193906, 0},
      {2.0, -0.01, 0.048895435768862683, 0.00067664822192447117},
      {-5.0, 0.001, -40.185263482751175, -3.1119100251333096},
      {30.0, 1.0, 1.5487580835976933e-15, -2.5926013195574965e-15},
      {-45.0, 2.0, 2.9709792643965139e+17, 7.3585680480538586e+17},
      {0.001, 0.001, 5.9849660236895623, -0.78439866328633723},
      {0.3, -7.0, -0.052951280712029883, 0.087806755464118078},
      {0.0, 40.0, -0.019020007896208772, 0.016188792559887893},
      // Negative real axis, imaginary part +0: -Ei(a) - i pi (series and continued fraction).
      {-2.0, 0.0, -4.954234356001891, -3.141592653589793},
      {-10.0, 0.0, -2492.2289762418773, -3.141592653589793},
      {-30.0, 0.0, -368973209407.2738, -3.141592653589793},
      {-40.0, 0.0, -6039718263611242.0, -3.141592653589793},
      {-100.0, 0.0, -2.7155527448538806e+41, -3.141592653589793},
  };
  // All at once (one call, both regions) and one at a time give the reference values.
  CV z;
  for (const Case& c : cases) z.push_back(C(c.re, c.im));
  CV y;
  expint(1.0 * z, y);
  ASSERT_EQ(y.size(), z.size());
  CV single = e1_each(z);
  // y and single follow the order of cases, so one running index serves both.
  int k = 0;
  for (const Case& c : cases) {
    expect_close(y[k].re, c.e_re, "re", c.re, c.im);
    expect_close(y[k].im, c.e_im, "im", c.re, c.im);
    expect_close(single[k].re, c.e_re, "re (single)", c.re, c.im);
    expect_close(single[k].im, c.e_im, "im (single)", c.re, c.im);
    ++k;
  }
  EXPECT_TRUE(y.is_column());
}

// One call holds ordinary and exceptional arguments together. Zero gives plus infinity, a NaN in
// either part gives 0, while an infinite argument and one whose exponential overflows give NaN in
// both parts. The last element must still get its normal value.
TEST(Expint, SpecialArguments) {
  CV z;
  z.push_back(C(0.0, 0.0));
  // The sign of a zero imaginary part selects the side of the branch cut on the negative real
  // axis, here turning -pi into +pi.
  z.push_back(C(-2.0, -0.0));   // series, imaginary part -0: +pi
  z.push_back(C(-40.0, -0.0));  // continued fraction: -pi either way
  z.push_back(C(kNaN, 1.0));
  z.push_back(C(1.0, kNaN));
  z.push_back(C(kInf, 0.0));
  z.push_back(C(-800.0, 0.0));  // e^800 overflows
  z.push_back(C(1.0, 0.0));     // not held up by the elements above
  CV y;
  expint(1.0 * z, y);
  ASSERT_EQ(y.size(), 8);
  EXPECT_EQ(y[0].re, kInf);
  EXPECT_EQ(y[0].im, 0.0);
  EXPECT_NEAR(y[1].re, -4.954234356001891, 1e-12);
  EXPECT_EQ(y[1].im, 3.141592653589793);
  EXPECT_EQ(y[2].im, -3.141592653589793);
  EXPECT_EQ(y[3].re, 0.0);
  EXPECT_EQ(y[3].im, 0.0);
  EXPECT_EQ(y[4].re, 0.0);
  EXPECT_EQ(y[4].im, 0.0);
  EXPECT_TRUE(std::isnan(y[5].re));
  EXPECT_TRUE(std::isnan(y[5].im));
  EXPECT_TRUE(std::isnan(y[6].re));
  EXPECT_TRUE(std::isnan(y[6].im));
  EXPECT_NEAR(y[7].re, 0.21938393439552062, 1e-14);

  // An empty argument must also empty the target, which starts as a row of three and ends as a
  // column.
  CV empty, out(3, C(1, 1), false);
  expint(1.0 * empty, out);
  EXPECT_EQ(out.size(), 0);
  EXPECT_TRUE(out.is_column());
  // A single element fixes no orientation, so the target shrinks from four elements to one and
  // stays a row.
  CV one(1, C(1.0, 0.0)), keep(4, C(), false);
  expint(1.0 * one, keep);
  EXPECT_EQ(keep.size(), 1);
  EXPECT_FALSE(keep.is_column());
}

TEST(Expint, MatrixAndIndexArguments) {
  // (kappa * M) * delta over a matrix in storage order, and kappa * gathered elements.
  M m(2, 2, 0.0);
  m[0] = 0.5;
  m[1] = 1.0;
  m[2] = 2.0;
  m[3] = 4.0;
  CV y;
  // The factors 2 and 0.5 are powers of two and cancel without rounding, so the results can be
  // compared exactly with those of the direct arguments below.
  expint((C(0.0, 2.0) * m) * 0.5, y);  // E1(i t) for t = 0.5, 1, 2, 4
  ASSERT_EQ(y.size(), 4);
  CV direct;
  for (double t : {0.5, 1.0, 2.0, 4.0}) direct.push_back(C(0.0, t));
  CV want;
  expint(1.0 * direct, want);
  for (int k = 0; k < 4; ++k) {
    EXPECT_EQ(y[k].re, want[k].re);
    EXPECT_EQ(y[k].im, want[k].im);
  }
  V base(4, 0.0);
  for (int k = 0; k < 4; ++k) base[k] = m[k];
  TenslVector<int> idx(2, 0);
  // Indices are zero-based and need not ascend: base(idx) yields base[3] = 4 and then base[1] = 1,
  // which match want[3] and want[1].
  idx[0] = 3;
  idx[1] = 1;
  CV g;
  expint(C(0.0, 1.0) * base(idx), g);
  ASSERT_EQ(g.size(), 2);
  EXPECT_EQ(g[0].im, want[3].im);
  EXPECT_EQ(g[1].re, want[1].re);
}

TEST(Sineint, AgainstReferenceValues) {
  struct Case {
    double x, si;
  };
  const Case cases[] = {
      {1.0, 0.94608307036718309},      {0.5, 0.49310741804306674},   {2.0, 1.605412976802695},
      {5.0, 1.549931244944674},        {8.0, 1.5741868217069421},    {8.5, 1.6295970995903857},
      {10.0, 1.6583475942188739},      {25.0, 1.5314825509999612},   {100.0, 1.5622254668890563},
      {0.001, 0.00099999994444444616}, {1000.0, 1.5702331219687713},
  };
  // Two columns per case, for x and -x, because Si is odd: Si(-x) = -Si(x). The target vector
  // takes over the row shape.
  M x(1, 2 * static_cast<int>(std::size(cases)), 0.0);
  int k = 0;
  for (const Case& c : cases) {
    x[k++] = c.x;
    x[k++] = -c.x;
  }
  V out;
  sineint((2.0 * x) * 0.5, out);  // vector form
  ASSERT_EQ(out.size(), x.cols());
  EXPECT_FALSE(out.is_column());
  k = 0;
  for (const Case& c : cases) {
    EXPECT_NEAR(out[k++], c.si, 2e-14) << c.x;
    EXPECT_NEAR(out[k++], -c.si, 2e-14) << -c.x;
  }
}

TEST(Sineint, MatrixFormsAndZeros) {
  M x(2, 3, 0.0);
  // In storage order; the fourth value is a negative zero.
  const double vals[6] = {1.0, -2.0, 0.0, -0.0, 10.0, -1.0};
  for (int k = 0; k < 6; ++k) x[k] = vals[k];
  M out;
  sineint(1.0 * x, out);
  ASSERT_EQ(out.rows(), 2);
  ASSERT_EQ(out.cols(), 3);
  const double si1 = 0.94608307036718309, si2 = 1.605412976802695, si10 = 1.6583475942188739;
  const double want[6] = {si1, -si2, 0.0, 0.0, si10, -si1};
  for (int k = 0; k < 6; ++k) EXPECT_NEAR(out[k], want[k], 2e-14) << k;
  EXPECT_EQ(out[2], 0.0);
  // Negative zero must come out as positive zero. EXPECT_EQ could not tell the two apart, hence
  // the sign bit.
  EXPECT_FALSE(std::signbit(out[3]));

  M neg;
  // The sign and the factor sit in different parts of the expression, yet the result must equal
  // that of a matrix already scaled by -2.
  sineint(2.0 * (-x), neg);  // Si(-2 x)
  M direct;
  M scaled;
  scaled = -2.0 * x;
  sineint(1.0 * scaled, direct);
  for (int k = 0; k < 6; ++k) EXPECT_EQ(neg[k], direct[k]);

  M big(1, 1, 1e6);
  M s;
  sineint(1.0 * big, s);
  // Si tends to pi / 2, and for large x the difference is about cos(x) / x, so at most about 1e-6
  // here.
  EXPECT_NEAR(s[0], 1.5707963267948966, 1e-6);

  M square(2, 2, 1.0);
  V v;
  // A 2 by 2 result has no single orientation and cannot go into a vector.
  EXPECT_THROW(sineint((1.0 * square) * 1.0, v), tensl::error);
}

}  // namespace
