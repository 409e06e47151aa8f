/*
 * Tests mldivide, which solves A x = b for square, overdetermined and underdetermined A. Expected
 * solutions come from multiplying out a known x or from 2 by 2 systems solved by formula, so no
 * second solver is involved. The failure cases show two ways of reporting: without a status
 * pointer a failed solve throws, with one it stores a code, except when the solution does not fit
 * in a vector.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "tensl/tensl.h"

namespace {

using tensl::Container::TenslMatrix;
using tensl::Container::TenslVector;
using tensl::matrix_fun::mldivide;
using M = TenslMatrix<double>;
using V = TenslVector<double>;

// colmajor lists the elements column by column and must hold at least rows * cols of them.
M mat(int rows, int cols, std::vector<double> colmajor) {
  M m(rows, cols, 0.0);
  for (int k = 0; k < m.size(); ++k) m[k] = colmajor[k];
  return m;
}
V vec(std::vector<double> e, bool column = true) {
  V v(static_cast<int>(e.size()), 0.0, column);
  for (int k = 0; k < v.size(); ++k) v[k] = e[k];
  return v;
}

TEST(Mldivide, SquareSystem) {
  // A = [4 -2 1; 3 6 -4; 2 1 8], x = (1, -2, 3): b = A x.
  M A = mat(3, 3, {4, 3, 2, -2, 6, 1, 1, -4, 8});
  V xs = vec({1, -2, 3});
  V b(3, 0.0);
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) b[i] += A(i, j) * xs[j];
  M A0 = A;
  // Starts as a row of one element, so the call has to change both its size and its orientation.
  V x(1, 0.0, false);
  V r = mldivide(A, b, x);
  ASSERT_EQ(x.size(), 3);
  EXPECT_TRUE(x.is_column());
  for (int i = 0; i < 3; ++i) EXPECT_NEAR(x[i], xs[i], 1e-13);
  // The returned vector shares the storage of x: one block with two holders.
  EXPECT_EQ(r.data(), x.data());
  EXPECT_EQ(x.use_count(), 2);
  for (int k = 0; k < 9; ++k) EXPECT_EQ(A[k], A0[k]);  // caller's A untouched
  // Row 0 times x is 4 * 1 + (-2) * (-2) + 1 * 3 = 11. Finding it here after the solve shows that
  // b was not overwritten.
  EXPECT_EQ(b[0], 4 + 4 + 3.0);
}

TEST(Mldivide, Failures) {
  M singular = mat(3, 3, {1, 1, 0, 2, 2, 1, 3, 3, 5});  // rows 0 and 1 equal
  V b = vec({1, 2, 3});
  V x;
  try {
    mldivide(singular, b, x);
    FAIL();
  } catch (const tensl::error& e) {
    EXPECT_STREQ(e.what(), "tensl error: mldivide :: solution is badly conditioned \n");
  }
  // A singular matrix gives a positive status, mismatched row counts give -100.
  int status = 0;
  EXPECT_NO_THROW(mldivide(singular, b, x, &status));
  EXPECT_GT(status, 0);

  V b4 = vec({1, 2, 3, 4});
  try {
    mldivide(singular, b4, x);
    FAIL();
  } catch (const tensl::error& e) {
    EXPECT_STREQ(e.what(), "tensl error: mldivide :: argument error in mldivide info = -100\n");
  }
  status = 0;
  mldivide(singular, b4, x, &status);
  EXPECT_EQ(status, -100);
  // A row right side has one row: a row count mismatch for a square A.
  mldivide(singular, vec({1, 2, 3}, false), x, &status);
  EXPECT_EQ(status, -100);

  // Non-square A with several right sides cannot be held in a vector, status or not.
  M rowA = mat(1, 3, {1, 2, 3});
  EXPECT_THROW(mldivide(rowA, vec({1, 2}, false), x, &status), tensl::error);
}

TEST(Mldivide, LeastSquaresAndMinimumNorm) {
  // Overdetermined 4 x 2: compare with the normal equations solved by Cramer's rule.
  M A = mat(4, 2, {1, 1, 1, 1, 0, 1, 2, 3});
  V b = vec({1, 2, 2.5, 5});
  double s00 = 0, s01 = 0, s11 = 0, t0 = 0, t1 = 0;
  for (int i = 0; i < 4; ++i) {
    s00 += A(i, 0) * A(i, 0);
    s01 += A(i, 0) * A(i, 1);
    s11 += A(i, 1) * A(i, 1);
    t0 += A(i, 0) * b[i];
    t1 += A(i, 1) * b[i];
  }
  // The sums are s00 = 4, s01 = 6, s11 = 14, t0 = 10.5 and t1 = 22, so det = 20 and x = (0.75,
  // 1.25).
  double det = s00 * s11 - s01 * s01;
  V x;
  // Starts nonzero, so the 0 expected below must have been written by the call.
  int status = 7;
  mldivide(A, b, x, &status);
  EXPECT_EQ(status, 0);
  ASSERT_EQ(x.size(), 2);
  EXPECT_NEAR(x[0], (t0 * s11 - s01 * t1) / det, 1e-12);
  EXPECT_NEAR(x[1], (s00 * t1 - s01 * t0) / det, 1e-12);

  // Underdetermined 2 x 4: x = A' (A A')^-1 b.
  M U = mat(2, 4, {1, 0, 2, 1, 0, 3, 1, 1});
  V c = vec({3, 4});
  double g00 = 0, g01 = 0, g11 = 0;
  for (int j = 0; j < 4; ++j) {
    g00 += U(0, j) * U(0, j);
    g01 += U(0, j) * U(1, j);
    g11 += U(1, j) * U(1, j);
  }
  // With g00 = 6, g01 = 3 and g11 = 11, d is 57 and y = (21/57, 15/57). Element 1 of the solution
  // is then 2 * 21/57 + 15/57 = 1.
  double d = g00 * g11 - g01 * g01;
  double y0 = (g11 * c[0] - g01 * c[1]) / d, y1 = (g00 * c[1] - g01 * c[0]) / d;
  V z;
  mldivide(U, c, z);
  ASSERT_EQ(z.size(), 4);
  for (int j = 0; j < 4; ++j) EXPECT_NEAR(z[j], U(0, j) * y0 + U(1, j) * y1, 1e-12) << j;
}

}  // namespace
