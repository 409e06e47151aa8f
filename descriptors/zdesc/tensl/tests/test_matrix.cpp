/*
 * Tests the column-major TenslMatrix, the view exTenslMatrix over an external table, and the
 * helpers zeros and horzcat. iota fills a matrix with consecutive numbers in storage order and
 * stored reads that order back, so a misplaced element shows up by its value. Two rules run
 * through the tests: copy construction shares one storage block, while assignment copies elements,
 * and resizing a sharer gives it storage of its own.
 */
#include <gtest/gtest.h>

#include <numeric>
#include <vector>

#include "tensl/tensl.h"

namespace {

using tensl::Container::exTenslMatrix;
using tensl::Container::TenslMatrix;
using tensl::Container::TenslVector;
using M = TenslMatrix<double>;

std::vector<double> stored(const M& m) {
  return std::vector<double>(m.data(), m.data() + m.size());
}

// iota(2, 3) stores 1..6 column by column, so its rows read 1 3 5 and 2 4 6.
M iota(int rows, int cols, double start = 1.0) {
  M m(rows, cols, 0.0);
  for (int k = 0; k < m.size(); ++k) m[k] = start + k;
  return m;
}

TEST(TenslMatrix, DefaultAndFill) {
  M m;
  EXPECT_EQ(m.rows(), 0);
  EXPECT_EQ(m.cols(), 1);
  EXPECT_EQ(m.data(), nullptr);
  EXPECT_EQ(m.ld(), 0);
  m.resize_for_assign(0, 1);
  EXPECT_EQ(m.data(), nullptr);

  M f(2, 3, 1.5);
  EXPECT_EQ(stored(f), std::vector<double>(6, 1.5));
  EXPECT_EQ(f.ld(), 2);
  TenslMatrix<int> im(2, 2, 0);
  // Row 1, column 1 of a 2 by 2 matrix has linear index 1 + 1 * 2 = 3.
  im(1, 1) = 7;
  EXPECT_EQ(im[3], 7);
}

TEST(TenslMatrix, ResizeForAssignKeepsStorageOrder) {
  M m;
  m.resize_for_assign(2, 3);
  EXPECT_EQ(stored(m), std::vector<double>(6, 0.0));
  for (int k = 0; k < 6; ++k) m[k] = k + 1;
  const double* block = m.data();
  // The same six elements fit the new shape, so block and order stay while elements change their
  // row and column.
  m.resize_for_assign(3, 2);
  EXPECT_EQ(m.data(), block);
  EXPECT_EQ(stored(m), (std::vector<double>{1, 2, 3, 4, 5, 6}));
  EXPECT_EQ(m.ld(), 3);
  m.resize_for_assign(1, 4);
  EXPECT_EQ(stored(m), (std::vector<double>{1, 2, 3, 4}));
  // Positions 4 and 5 held 5 and 6 before the shrink; they must come back as 0, not with their old
  // values.
  m.resize_for_assign(2, 4);
  EXPECT_EQ(stored(m), (std::vector<double>{1, 2, 3, 4, 0, 0, 0, 0}));
}

TEST(TenslMatrix, ResizeKeepsElementPlaces) {
  struct Case {
    int r0, c0, r, c;
  };
  const Case cases[] = {{2, 3, 4, 3}, {4, 3, 2, 3}, {2, 3, 2, 5}, {3, 3, 1, 1},
                        {2, 2, 5, 4}, {4, 4, 2, 6}, {3, 2, 0, 2}, {0, 1, 3, 2}};
  for (const Case& c : cases) {
    M m = iota(c.r0, c.c0);
    // Built anew instead of copied from m, since a copy would share its storage.
    M orig = iota(c.r0, c.c0);
    m.resize(c.r, c.c);
    ASSERT_EQ(m.rows(), c.r);
    ASSERT_EQ(m.cols(), c.c);
    ASSERT_EQ(m.ld(), c.r);
    for (int j = 0; j < c.c; ++j)
      for (int i = 0; i < c.r; ++i) {
        // Here (i, j) is kept, so the linear index moves: going from 2 to 4 rows shifts element
        // (0, 1) from index 2 to 4. Places outside the old shape become 0.
        double want = (i < c.r0 && j < c.c0) ? orig(i, j) : 0.0;
        EXPECT_EQ(m(i, j), want) << c.r0 << "x" << c.c0 << "->" << c.r << "x" << c.c << " at " << i
                                 << "," << j;
      }
  }
  M shared = iota(2, 2);
  M other(shared);
  shared.resize(3, 3);
  EXPECT_EQ(stored(other), (std::vector<double>{1, 2, 3, 4}));
  EXPECT_EQ(shared(1, 1), 4.0);
}

TEST(TenslMatrix, Transpose) {
  M row = iota(1, 5);
  // A single row or column has the same storage order either way, so the shape alone changes.
  row.transpose();
  EXPECT_EQ(row.rows(), 5);
  EXPECT_EQ(row.cols(), 1);
  EXPECT_EQ(stored(row), (std::vector<double>{1, 2, 3, 4, 5}));

  M sq = iota(2, 2);  // stored a, b, c, d
  sq.transpose();
  EXPECT_EQ(stored(sq), (std::vector<double>{1, 3, 2, 4}));

  M r = iota(2, 3);
  r.transpose();
  EXPECT_EQ(r.rows(), 3);
  EXPECT_EQ(r.cols(), 2);
  EXPECT_EQ(stored(r), (std::vector<double>{1, 3, 5, 2, 4, 6}));

  // Against the definition for a few rectangular shapes.
  for (auto shape : {std::pair<int, int>{3, 5}, {5, 3}, {4, 7}, {6, 2}}) {
    M a = iota(shape.first, shape.second);
    M t = iota(shape.first, shape.second);
    t.transpose();
    ASSERT_EQ(t.rows(), shape.second);
    for (int i = 0; i < a.rows(); ++i)
      for (int j = 0; j < a.cols(); ++j) EXPECT_EQ(t(j, i), a(i, j));
  }
}

TEST(TenslMatrix, ColumnRowViewsAndAssignment) {
  M m = iota(4, 3, 0.0);
  auto c2 = m.col(2);
  // Column 2 starts after two columns of four elements. The view points into m, so assigning to it
  // writes m.
  EXPECT_EQ(c2.data(), m.data() + 8);
  EXPECT_EQ(c2.size(), 4);
  EXPECT_TRUE(c2.is_column());
  c2 = 2.0 * c2;  // a column scaled in place
  EXPECT_EQ(m(3, 2), 22.0);
  // Both ends are included; the last element of column 1 was 7.
  auto block = m.columns(0, 1);
  block = -block;
  EXPECT_EQ(m(3, 1), -7.0);

  M copy;
  copy = m;
  EXPECT_EQ(stored(copy), stored(m));
  EXPECT_EQ(copy.use_count(), 1);
  M scaled;
  scaled = 0.5 * m;
  EXPECT_EQ(scaled.rows(), 4);
  EXPECT_EQ(scaled(3, 2), 11.0);
  m = 2.0 * m;  // matrix that is itself an operand
  EXPECT_EQ(m(3, 2), 44.0);

  TenslVector<double> v(3, 1.0, false);
  M fromv;
  fromv = v;
  EXPECT_EQ(fromv.rows(), 1);
  EXPECT_EQ(fromv.cols(), 3);
}

TEST(TenslMatrix, SharedCopyAndSwap) {
  M a = iota(2, 2);
  M b(a);
  EXPECT_EQ(b.ld(), 2);
  EXPECT_EQ(b.dims(), &*b.dims());
  b(0, 0) = 9;
  EXPECT_EQ(a(0, 0), 9);
  M c = iota(3, 1);
  // b shared its block with a, so after the swap the 9 written through b is found in c.
  a.swap(c);
  EXPECT_EQ(a.rows(), 3);
  EXPECT_EQ(a.ld(), 3);
  EXPECT_EQ(c.ld(), 2);
  EXPECT_EQ(c(0, 0), 9);
  M e;
  a.swap(e);
  EXPECT_EQ(a.data(), nullptr);
  EXPECT_EQ(e.rows(), 3);

  // A sharer assigned an expression of another size gets storage of its own.
  M p = iota(2, 2);
  M q(p);
  q = 2.0 * iota(3, 3);
  EXPECT_EQ(stored(p), (std::vector<double>{1, 2, 3, 4}));
  EXPECT_EQ(q.rows(), 3);
  EXPECT_EQ(q(2, 2), 18.0);
  EXPECT_EQ(p.use_count(), 1);
  // An expression over the matrix's own first column, into the matrix itself.
  q = -q.col(0);
  EXPECT_EQ(q.rows(), 3);
  EXPECT_EQ(q.cols(), 1);
  EXPECT_EQ(stored(q), (std::vector<double>{-2, -4, -6}));
}

TEST(ExTenslMatrix, ViewOverTable) {
  static const double table[8] = {250, 500, 500, 1000, 1000, 2000, 2000, 4000};
  exTenslMatrix<const double> view(table, 2, 4);
  exTenslMatrix<const double> copy(view);
  EXPECT_EQ(copy.ld(), 2);
  // Element (1, 3) is table[1 + 3 * 2], the last entry.
  EXPECT_EQ(copy(1, 3), 4000.0);
  M own;
  own = view;
  EXPECT_EQ(own.rows(), 2);
  EXPECT_EQ(own.cols(), 4);
  EXPECT_EQ(own(0, 2), 1000.0);
  EXPECT_EQ(view.col(1)[1], 1000.0);
}

TEST(TenslMatrix, ZerosAndHorzcat) {
  // A negative count is taken as 0, giving a 1 by 0 matrix that adds nothing when joined below.
  M z = tensl::zeros(1, -3);
  EXPECT_EQ(z.rows(), 1);
  EXPECT_EQ(z.cols(), 0);
  M g = iota(1, 3);
  M h;
  h = tensl::horzcat(tensl::zeros(1, 2), g);
  EXPECT_EQ(h.cols(), 5);
  EXPECT_EQ(stored(h), (std::vector<double>{0, 0, 1, 2, 3}));
  h = tensl::horzcat(h, g);  // target is an operand
  EXPECT_EQ(stored(h), (std::vector<double>{0, 0, 1, 2, 3, 1, 2, 3}));
  h = tensl::horzcat(z, g);
  EXPECT_EQ(stored(h), (std::vector<double>{1, 2, 3}));
  // Two rows and one row cannot stand side by side.
  EXPECT_THROW(tensl::horzcat(iota(2, 1), g), tensl::error);
}

}  // namespace
