// Left division A\b through LAPACK: LU with partial pivoting for square A, minimum-norm least
// squares through the SVD otherwise.
#ifndef TENSL_TENSL_MLDIVIDE_H
#define TENSL_TENSL_MLDIVIDE_H

#include <algorithm>
#include <cstdio>
#include <string>

#include "tensl/tensl_dense_vector"
#include "tensl/tensl_error.h"
#include "tensl/tensl_matrix.h"

extern "C" {
void dgesv_(const int* n, const int* nrhs, double* a, const int* lda, int* ipiv, double* b,
            const int* ldb, int* info);
void dgelss_(const int* m, const int* n, const int* nrhs, double* a, const int* lda, double* b,
             const int* ldb, double* s, const double* rcond, int* rank, double* work,
             const int* lwork, int* info);
}

namespace tensl {
namespace matrix_fun {
namespace {

// Solves A x = b into x and returns a vector sharing x's storage. Failures throw tensl::error
// unless status is given, in which case the code is stored there (0 on success, -100 for a right
// side whose row count differs from A's, LAPACK's INFO otherwise). A and b are never modified.
inline Container::TenslVector<double> mldivide(const Container::TenslMatrix<double>& A,
                                               const Container::TenslVector<double>& b,
                                               Container::TenslVector<double>& x,
                                               int* status = nullptr) {
  const int m = A.rows();
  const int n = A.cols();
  // Working copies: LAPACK overwrites its arguments.
  Container::TenslMatrix<double> a(m, n, 0.0);
  std::copy(A.data(), A.data() + a.size(), a.data());
  const int brows = b.is_column() ? b.size() : 1;
  const int nrhs = b.is_column() ? 1 : b.size();
  Container::TenslMatrix<double> B(brows, nrhs, 0.0);
  std::copy(b.data(), b.data() + b.size(), B.data());
  Container::TenslVector<int> ipiv(m < 0 ? 0 : m, 0);

  int info = 0;
  if (m == n) {
    if (brows != m)
      info = -100;
    else if (ipiv.size() < m)
      info = -104;
    else {
      int lda = std::max(1, m), ldb = std::max(1, m);
      dgesv_(&m, &nrhs, a.data(), &lda, ipiv.data(), B.data(), &ldb, &info);
    }
  } else {
    if (brows != m) {
      info = -100;
    } else {
      const int mx = std::max(m, n);
      if (nrhs >= 2 && mx >= 2) detail::throw_2d_resize();
      if (x.size() != mx * nrhs) x.try_to_adjust_size(mx * nrhs);
      if (mx > 1)
        x.set_is_column(true);
      else if (nrhs > 1)
        x.set_is_column(false);
      for (int j = 0; j < nrhs; ++j)
        for (int i = 0; i < m; ++i) x[j * mx + i] = B(i, j);
      Container::TenslVector<double> s(std::max(1, std::min(m, n)), 0.0);
      int lwork = 5 * mx;
      Container::TenslVector<double> work(lwork, 0.0);
      double rcond = m * 2.220446049250313e-16;
      int rank = 0;
      int lda = std::max(1, m), ldb = std::max(1, mx);
      dgelss_(&m, &n, &nrhs, a.data(), &lda, x.data(), &ldb, s.data(), &rcond, &rank, work.data(),
              &lwork, &info);
      x.do_resize(n, 0.0);
    }
  }

  if (info == 0) {
    if (status) *status = 0;
  } else if (status) {
    *status = info;
  } else if (info < 0) {
    char text[96];
    std::snprintf(text, sizeof text, "mldivide :: argument error in mldivide info = %d\n", info);
    TenslError(text);
  } else {
    TenslError("mldivide :: solution is badly conditioned \n");
  }

  if (m == n && info == 0) {
    if (B.rows() > 1)
      x.set_is_column(true);
    else if (B.rows() == 1 && B.cols() > 1)
      x.set_is_column(false);
    x.set_aux_flag(b.aux_flag());
    x.try_to_adjust_size(B.size());
    std::copy(B.data(), B.data() + B.size(), x.data());
  }
  return x;
}

}  // namespace
}  // namespace matrix_fun
}  // namespace tensl

#endif
