// Sine integral Si(x) = integral of sin(t)/t from 0 to x, through E1 on the imaginary axis:
// Si(x) = Im(E1(i x)) + pi/2 for x > 0, odd in x, 0 at 0.
#ifndef TENSL_SIG_PROC_TENSL_SINEINT_H
#define TENSL_SIG_PROC_TENSL_SINEINT_H

#include "tensl/sig_proc/tensl_expint.h"
#include "tensl/tensl_dense_vector"
#include "tensl/tensl_matrix.h"

namespace tensl {
namespace sig_proc {
namespace firls_helper {
namespace sineint_detail {

// Fills out (already holding |x| element by element in X) from E1 of the non-zero elements.
template <class Out> void fill(Out& X, Out& out, const std::vector<int>& negative) {
  using cplx = tensl_cplx_class::cplx<double>;
  const int n = X.size();
  for (int k = 0; k < n; ++k) out[k] = 0.0;
  Container::TenslVector<int> nonzero;
  nonzero.reserve(n);
  for (int k = 0; k < n; ++k)
    if (X[k] != 0) nonzero.push_back(k);
  if (nonzero.size() > 0) {
    Container::VectorIndex<double, int> view(X.data(), n, nonzero);
    Container::TenslVector<cplx> E;
    expint(cplx(0.0, 1.0) * view, E);
    for (int j = 0; j < nonzero.size(); ++j) out[nonzero[j]] = 1.5707963267948966 + E[j].im;
  }
  for (int p : negative) out[p] = -out[p];
}

template <class Out> std::vector<int> reflect(Out& X) {
  std::vector<int> negative;
  for (int k = 0; k < X.size(); ++k)
    if (X[k] < 0) {
      negative.push_back(k);
      X[k] = -X[k];
    }
  return negative;
}

}  // namespace sineint_detail

// Matrix forms: out takes the shape of the expression.
template <class E, class Tag, class Opt,
          typename std::enable_if<detail::is_container_v<E>, int>::type = 0>
Container::TenslMatrix<double, Tag, Opt>& sineint(const E& x,
                                                  Container::TenslMatrix<double, Tag, Opt>& out) {
  Container::TenslMatrix<double, Tag, Opt> X;
  X = x;
  std::vector<int> negative = sineint_detail::reflect(X);
  out.resize_for_assign(X.rows(), X.cols());
  sineint_detail::fill(X, out, negative);
  return out;
}

// Vector form: the expression must hold one row or one column.
template <class E, class Tag, class Opt,
          typename std::enable_if<detail::is_container_v<E>, int>::type = 0>
Container::TenslVector<double, Tag, Opt>& sineint(const E& x,
                                                  Container::TenslVector<double, Tag, Opt>& out) {
  Container::TenslVector<double, Tag, Opt> X;
  X = x;
  std::vector<int> negative = sineint_detail::reflect(X);
  out.resize(X.rows(), X.cols());
  if (X.size() != 1) out.set_is_column(X.is_column());
  sineint_detail::fill(X, out, negative);
  return out;
}

}  // namespace firls_helper
}  // namespace sig_proc
}  // namespace tensl

#endif
