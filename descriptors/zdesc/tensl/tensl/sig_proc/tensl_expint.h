// Exponential integral E1 of complex arguments: power series near the origin, continued fraction
// elsewhere, with the branch term -i*pi on the negative real axis.
#ifndef TENSL_SIG_PROC_TENSL_EXPINT_H
#define TENSL_SIG_PROC_TENSL_EXPINT_H

#include <cmath>
#include <vector>

#include "tensl/tensl_dense_vector"
#include "tensl/tensl_error.h"
#include "tensl/tensl_expression.h"
#include "tensl/tensl_storage.h"

namespace tensl {
namespace sig_proc {
namespace expint_detail {

using cplx = tensl_cplx_class::cplx<double>;

constexpr double kEps = 2.220446049250313e-16;
constexpr double kTiny = 2.2250738585072014e-308;
constexpr double kPi = 3.141592653589793;
constexpr double kHalfPi = 1.5707963267948966;
constexpr double kTwoPi = 6.283185307179586;
constexpr double kMinusEuler = -0.5772156649015329;

// Guards against inputs whose iterations never settle; converging arguments stop far earlier
// (the slowest, near the series boundary on the negative real axis, take about a hundred passes).
constexpr int kMaxPasses = 10000;

// Modulus as the logarithm takes it (squares divided).
inline double log_modulus(const cplx& w) {
  double a = w.re, b = w.im;
  if (b == 0) return std::fabs(a);
  if (std::fabs(b) > std::fabs(a)) return std::fabs(b) * std::sqrt(a * a / (b * b) + 1.0);
  if (a != 0) return std::fabs(a) * std::sqrt(b * b / (a * a) + 1.0);
  return 0.0;
}

inline double log_argument(const cplx& w) {
  double a = w.re, b = w.im;
  if (a == 0) return b > 0 ? kHalfPi : (b < 0 ? -kHalfPi : 0.0);
  return std::atan2(b, a);
}

// Absolute value for the stopping tests (quotient squared after dividing).
inline double absval(const cplx& w) {
  double p = std::fabs(w.re), q = std::fabs(w.im);
  if (q == 0) return p;
  if (q > p) {
    double t = p / q;
    return q * std::sqrt(t * t + 1.0);
  }
  if (p != 0) {
    double t = q / p;
    return p * std::sqrt(t * t + 1.0);
  }
  return 0.0;
}

inline cplx mul(const cplx& x, const cplx& y) {
  return cplx(x.re * y.re - x.im * y.im, x.re * y.im + x.im * y.re);
}

inline cplx div(const cplx& x, const cplx& y) {
  double d = 1.0 / (y.re * y.re + y.im * y.im);
  return cplx((y.re * x.re + y.im * x.im) * d, (y.re * x.im - y.im * x.re) * d);
}

inline cplx add(const cplx& x, const cplx& y) { return cplx(x.re + y.re, x.im + y.im); }
inline cplx sub(const cplx& x, const cplx& y) { return cplx(x.re - y.re, x.im - y.im); }
inline cplx scale(double h, const cplx& x) { return cplx(h * x.re, h * x.im); }

// Horner evaluation of the region polynomial at each real part.
template <class Coef>
void polyval(const Coef& p, const std::vector<cplx>& X, std::vector<double>& R) {
  if (p.size() == 0) TenslError("polyval:InvalidP -- P  must be a vector.\n");
  R.assign(X.size(), 0.0);
  for (std::size_t k = 0; k < X.size(); ++k) {
    double v = p[0];
    for (int i = 1; i < p.size(); ++i) v = X[k].re * v + p[i];
    R[k] = v;
  }
}

// Power series: S = -gamma - log z + sum of (-1)^(j+1) z^j / (j * j!), stopped when every term
// is below eps times its sum.
inline void series(std::vector<cplx>& z) {
  const std::size_t n = z.size();
  std::vector<cplx> S(n), U(z), T(z);
  for (std::size_t k = 0; k < n; ++k)
    S[k] = cplx(kMinusEuler - std::log(log_modulus(z[k])), -log_argument(z[k]));
  int j = 1;
  for (int pass = 0; pass < kMaxPasses; ++pass) {
    bool going = false;
    for (std::size_t k = 0; k < n; ++k) {
      double ref = std::fmax(absval(S[k]), kTiny);
      if (absval(T[k]) > kEps * ref) {
        going = true;
        break;
      }
    }
    if (!going) break;
    ++j;
    const double mj = -static_cast<double>(j), pj = static_cast<double>(j);
    for (std::size_t k = 0; k < n; ++k) {
      S[k] = add(S[k], T[k]);
      cplx uz = mul(U[k], z[k]);
      U[k] = cplx(uz.re / mj, uz.im / mj);
      T[k] = cplx(U[k].re / pj, U[k].im / pj);
    }
  }
  z.swap(S);
}

// Continued fraction of e^z E1(z), two half-steps per pass, then the factor e^-z and the branch
// term for the negative real axis.
inline void continued_fraction(std::vector<cplx>& z) {
  const std::size_t n = z.size();
  std::vector<cplx> Pa(n, cplx(0, 0)), Qa(n, cplx(1, 0)), Pb(n, cplx(1, 0)), Qb(z), F(n),
      G(n, cplx(0, 0));
  for (std::size_t k = 0; k < n; ++k) F[k] = div(Pb[k], Qb[k]);
  double c = 2.0;
  for (int pass = 0; pass < kMaxPasses; ++pass) {
    bool going = false;
    for (std::size_t k = 0; k < n; ++k) {
      double lim = (std::fmax(absval(F[k]), kTiny) * kEps) * 100.0;
      if (absval(sub(F[k], G[k])) > lim) {
        going = true;
        break;
      }
    }
    if (!going) break;
    double h = 0 + 0.5 * c;
    for (std::size_t k = 0; k < n; ++k) {
      cplx P = add(scale(h, Pa[k]), Pb[k]);
      cplx Q = add(scale(h, Qa[k]), Qb[k]);
      Pa[k] = div(Pb[k], Q);
      Qa[k] = div(Qb[k], Q);
      Pb[k] = div(P, Q);
      Qb[k] = cplx(1, 0);
      F[k] = Pb[k];
    }
    double c1 = c + 1.0;
    h = (c1 - 1.0) * 0.5;
    for (std::size_t k = 0; k < n; ++k) {
      cplx P = add(scale(h, Pa[k]), mul(Pb[k], z[k]));
      cplx Q = add(scale(h, Qa[k]), mul(Qb[k], z[k]));
      Pa[k] = div(Pb[k], Q);
      Qa[k] = div(Qb[k], Q);
      Pb[k] = div(P, Q);
      Qb[k] = cplx(1, 0);
      G[k] = F[k];
      F[k] = Pb[k];
    }
    c = c1 + 1.0;
  }
  for (std::size_t k = 0; k < n; ++k) {
    double x = z[k].re, v = z[k].im;
    double sigma = (x < 0 && v == 0) ? 1.0 : 0.0;
    double theta = std::fmod(-v, kTwoPi);
    double E = std::exp(-x);
    double s = std::sin(theta) * E;
    double co = std::cos(theta) * E;
    z[k] =
        cplx((co * F[k].re - F[k].im * s) - 0 * sigma, (F[k].re * s + F[k].im * co) - kPi * sigma);
  }
}

}  // namespace expint_detail

// y[k] = E1(x[k]) for every element of the complex expression x, taken in storage order. y
// becomes an n by 1 vector (a one-element y keeps its orientation) and is returned.
template <class E, class Tag, class Opt,
          typename std::enable_if<detail::is_container_v<E>, int>::type = 0>
Container::TenslVector<tensl_cplx_class::cplx<double>, Tag, Opt>& expint(
    const E& x, Container::TenslVector<tensl_cplx_class::cplx<double>, Tag, Opt>& y) {
  using cplx = tensl_cplx_class::cplx<double>;
  using namespace expint_detail;
  auto leaf = detail::to_leaf(x);
  const int n = detail::shape_count(leaf.rows(), leaf.cols());

  // Evaluate the argument before touching y: x may read y's own elements.
  std::vector<cplx> X(static_cast<std::size_t>(n));
  for (int k = 0; k < n; ++k) X[k] = cplx(leaf.at(k));

  y.resize(n, 1);
  if (n != 1) y.set_is_column(true);
  y.set_aux_flag(false);
  for (int k = 0; k < n; ++k) y[k] = cplx(0.0, 0.0);

  static const double coef[9] = {
      -3.602693626336023e-09, -4.81953845214096e-07, -2.569498322115933e-05,
      -0.000697379085953419,  -0.01019573529845792,  -0.07811863559248197,
      -0.3012432892762715,    -0.7773807325735529,   8.267661952366478};
  Container::TenslVector<double> p(9, 0.0);
  for (int i = 0; i < 9; ++i) p[i] = coef[i];
  std::vector<double> R;
  polyval(p, X, R);

  std::vector<int> idx;
  std::vector<cplx> part;
  for (int k = 0; k < n; ++k)
    if (R[k] >= std::fabs(X[k].im)) idx.push_back(k);
  if (!idx.empty()) {
    for (int k : idx) part.push_back(X[k]);
    series(part);
    for (std::size_t j = 0; j < idx.size(); ++j) y[idx[j]] = part[j];
  }
  idx.clear();
  part.clear();
  for (int k = 0; k < n; ++k)
    if (std::fabs(X[k].im) > R[k]) idx.push_back(k);
  if (!idx.empty()) {
    for (int k : idx) part.push_back(X[k]);
    continued_fraction(part);
    for (std::size_t j = 0; j < idx.size(); ++j) y[idx[j]] = part[j];
  }
  return y;
}

}  // namespace sig_proc
}  // namespace tensl

#endif
