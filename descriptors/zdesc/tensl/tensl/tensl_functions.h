// Reductions and table interpolation over vectors and views.
#ifndef TENSL_TENSL_FUNCTIONS_H
#define TENSL_TENSL_FUNCTIONS_H

#include "tensl/tensl_dense_vector"
#include "tensl/tensl_error.h"
#include "tensl/tensl_matrix.h"

namespace tensl {

// Smallest element; ties keep the earlier one, a NaN after the first element is never taken.
template <class V>
typename std::remove_const<
    typename std::remove_reference<decltype(std::declval<const V&>()[0])>::type>::type
min_elem(const V& v) {
  if (v.size() == 0) TenslError("min/max_elem called for empty vector \n");
  auto cur = v[0];
  for (int k = 1; k < v.size(); ++k)
    if (v[k] < cur) cur = v[k];
  return cur;
}

// Largest element; ties keep the earlier one, a NaN after the first element is never taken.
template <class V>
typename std::remove_const<
    typename std::remove_reference<decltype(std::declval<const V&>()[0])>::type>::type
max_elem(const V& v) {
  if (v.size() == 0) TenslError("min/max_elem called for empty vector \n");
  auto cur = v[0];
  for (int k = 1; k < v.size(); ++k)
    if (v[k] > cur) cur = v[k];
  return cur;
}

// Piecewise-linear interpolation of the table (xin, yin) at the non-decreasing positions xi.
// out must already hold at least as many elements as xi; it becomes a column of xi's size.
// Positions at or below xin[0] get yin[0], positions beyond the table its last value.
template <class X, class Y, class Q, class T, class Tag, class Opt>
Container::TenslVector<T, Tag, Opt>& interp1m(const X& xin, const Y& yin, const Q& xi,
                                              Container::TenslVector<T, Tag, Opt>& out) {
  if (xin.size() != yin.size())
    TenslError("interp1m: sizes of input containers xin and yin do not match!\n");
  if (out.size() < xi.size())
    TenslError("interp1m: output container does not hold enough elements for the result!\n");
  const int nq = xi.size();
  const int nt = xin.size();
  out.resize(nq, 1);
  int q = 0;
  if (nt == 0) {
    // No table: nothing to interpolate from.
    for (; q < nq; ++q) out[q] = T();
    return out;
  }
  for (; q < nq && xi[q] <= xin[0]; ++q) out[q] = yin[0];
  int seg = 0;  // segment (seg, seg + 1)
  for (; q < nq; ++q) {
    const double x = xi[q];
    while (seg + 1 < nt && xin[seg + 1] < x) ++seg;
    if (seg + 1 >= nt) {
      for (; q < nq; ++q) out[q] = yin[nt - 1];
      break;
    }
    const double xl = xin[seg], xr = xin[seg + 1];
    const double yl = yin[seg], yr = yin[seg + 1];
    if (xr - xl <= 2.220446049250313e-16)
      out[q] = yl;
    else
      out[q] = ((x - xl) * yr + (xr - x) * yl) / (xr - xl);
  }
  return out;
}

}  // namespace tensl

#endif
