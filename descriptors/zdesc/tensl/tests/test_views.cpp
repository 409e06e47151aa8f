/*
 * Checks the dense vector and matrix library through its public header: element-wise expressions,
 * views that write into storage they do not own, minimum and maximum scans, and table
 * interpolation. Most tests build operands with make, assign an expression to a vector or view,
 * then read the underlying buffer to see which elements changed. Refusals go through what_of,
 * which turns the thrown error into text, so the wording of the messages is under test too. Each
 * test makes its own data, but steps inside one test often build on values left by earlier steps.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "tensl/tensl.h"

namespace {

using tensl::Container::TenslMatrix;
using tensl::Container::TenslVector;
using tensl::Container::VectorIndex;
using tensl::Container::VectorRange;
using tensl::Container::VectorSlice;
using tensl::tensl_cplx_class::cplx;
using tensl::tensl_indices::FortranIndex;
using V = TenslVector<double>;
using M = TenslMatrix<double>;

const double kNaN = std::numeric_limits<double>::quiet_NaN();

// The last argument sets the orientation, column by default. The vector is sized first and then
// filled, so an empty list gives an empty vector.
V make(std::vector<double> e, bool column = true) {
  V v(static_cast<int>(e.size()), 0.0, column);
  for (int k = 0; k < v.size(); ++k) v[k] = e[k];
  return v;
}

// Catches the library's own error type only; another exception escapes and fails the calling test.
// The fixed text for success lets one string comparison cover both outcomes.
std::string what_of(const std::function<void()>& f) {
  try {
    f();
  } catch (const tensl::error& e) {
    return e.what();
  }
  return "(no error)";
}

// Aligned and misaligned destinations and operands (scalar and packed kernels) give the same
// values, for even and odd sizes, and match a plain loop.
TEST(Expression, PackedAndScalarKernelsAgree) {
  // With 16-byte alignment, offset 0 starts on a boundary and offset 1 starts 8 bytes past it,
  // which is how the loops below reach both kinds of kernel.
  alignas(16) double buf[16];
  alignas(16) double src[16];
  for (int k = 0; k < 16; ++k) src[k] = 0.1 * k - 0.7;
  for (int n : {1, 2, 3, 5, 8}) {
    for (int dst_off : {0, 1}) {
      for (int src_off : {0, 1}) {
        // Refilled for each combination, so results left by the previous one cannot satisfy the
        // checks.
        for (double& b : buf) b = -99.0;
        VectorRange<double> d(buf + dst_off, n);
        VectorRange<const double> s(src + src_off, n);
        // The comparison below is exact, so the plain loop must keep this grouping, (2 * s) * s +
        // 1. The root's argument is at least 1, so no NaN arises, which would never compare equal.
        d = tensl::sqrt(2.0 * s * s + 1.0) - s / 3.0;
        for (int k = 0; k < n; ++k) {
          double x = src[src_off + k];
          EXPECT_EQ(buf[dst_off + k], std::sqrt(2.0 * x * x + 1.0) - x / 3.0);
        }
        EXPECT_EQ(buf[dst_off + n], -99.0);  // nothing written past the end
      }
    }
  }
  V v = make({1, 2, 3});
  alignas(16) double out[4] = {0, 0, 0, 0};
  VectorRange<double> r(out + 1, 3);  // 8 bytes past a 16-byte boundary
  r = 2.0 * v;
  EXPECT_EQ(out[1], 2.0);
  EXPECT_EQ(out[3], 6.0);
}

// The packed kernel (aligned operands) and the scalar one (an operand 8 bytes off) give the
// same bits as the C functions on the values where implementations part: signed zeros, NaNs of
// either sign, infinities, subnormals and the neighbours of 2^52.
TEST(Expression, PackedAndScalarKernelsAgreeToTheBit) {
  // From 2^52 upwards doubles have no fractional part, while just below they step by 0.5. So floor
  // of 2^52 - 0.5 must give 2^52 - 1 and ceil must give 2^52.
  const double inf = std::numeric_limits<double>::infinity(), two52 = 4503599627370496.0;
  const std::vector<double> xs = {-0.0, 0.0,  kNaN,        -kNaN,        inf,         -inf,
                                  -0.5, 0.5,  -1e-310,     1e-310,       two52 - 0.5, -two52 - 2,
                                  -3.0, 2.75, two52 + 1.0, -two52 + 0.5, 1e300,       -7.25};
  const int n = static_cast<int>(xs.size());
  alignas(16) double packed_in[32], scalar_in[33];
  // The second array holds the same values one place later, so its view starts 8 bytes past a
  // boundary.
  for (int k = 0; k < n; ++k) packed_in[k] = scalar_in[k + 1] = xs[k];
  VectorRange<const double> packed(packed_in, n), scalar(scalar_in + 1, n);
  // Comparing doubles directly would treat -0.0 and 0.0 as equal and a NaN as unequal to itself;
  // comparing the copied bits avoids both.
  const auto bits = [](double v) {
    uint64_t u;
    std::memcpy(&u, &v, sizeof u);
    return u;
  };
  struct Case {
    const char* name;
    std::function<void(V&, const VectorRange<const double>&)> f;
    double (*reference)(double);
  };
  const Case cases[] = {
      {"abs", [](V& o, const VectorRange<const double>& x) { o = tensl::abs(x); },
       [](double x) { return std::fabs(x); }},
      {"floor", [](V& o, const VectorRange<const double>& x) { o = tensl::floor(x); },
       [](double x) { return std::floor(x); }},
      {"ceil", [](V& o, const VectorRange<const double>& x) { o = tensl::ceil(x); },
       [](double x) { return std::ceil(x); }},
      {"negate", [](V& o, const VectorRange<const double>& x) { o = -x; },
       [](double x) { return -x; }},
      {"sqrt", [](V& o, const VectorRange<const double>& x) { o = tensl::sqrt(x); },
       [](double x) { return std::sqrt(x); }},
  };
  for (const Case& c : cases) {
    V a(n, 0.0), b(n, 0.0);
    c.f(a, packed);
    c.f(b, scalar);
    for (int k = 0; k < n; ++k) {
      EXPECT_EQ(bits(a[k]), bits(c.reference(xs[k]))) << c.name << " packed " << xs[k];
      EXPECT_EQ(bits(b[k]), bits(c.reference(xs[k]))) << c.name << " scalar " << xs[k];
    }
  }
}

TEST(Expression, OperandsOfDifferentSizesAreRefused) {
  V a = make({1, 2, 3});
  V b = make({1, 2});
  V out;
  EXPECT_THROW(out = a * b, tensl::error);
  EXPECT_THROW(out = a + 2.0 * b, tensl::error);
}

TEST(Expression, ComplexScalarTimesRealOperands) {
  M m(2, 1, 0.0);
  m(0, 0) = 1.5;
  m(1, 0) = -2.0;
  TenslVector<cplx<double>> y;
  // Traced for the first element: 2i * 1.5 = 3i, then times 3 gives 9i. The empty destination
  // takes its size from the 2 by 1 matrix expression.
  y = (cplx<double>(0.0, 2.0) * m) * 3.0;
  ASSERT_EQ(y.size(), 2);
  EXPECT_EQ(y[0].re, 0.0);
  EXPECT_EQ(y[0].im, 9.0);
  EXPECT_EQ(y[1].im, -12.0);
}

TEST(Views, AssignmentOfADifferentLengthIsRefused) {
  alignas(16) double buf[8] = {0};
  VectorRange<double> r(buf, 3);
  V four = make({1, 2, 3, 4});
  // rfind with position 0 can match only at the start, so this tests the message's prefix and
  // leaves the rest open.
  EXPECT_EQ(what_of([&] { r = 2.0 * four; }).rfind("tensl error: VectorRange:: ", 0), 0u);
  for (double b : buf) EXPECT_EQ(b, 0.0);

  VectorSlice<double> s(buf, 2, 3);
  EXPECT_EQ(what_of([&] { s = four; }).rfind("tensl error: VectorSlice:: ", 0), 0u);

  V base = make({0, 0, 0, 0, 0});
  TenslVector<int> idx(2, 0);
  idx[1] = 4;
  // A view of elements 0 and 4 of base, so an assignment of four values does not fit.
  VectorIndex<double, int> iv = base(idx);
  EXPECT_EQ(what_of([&] { iv = 2.0 * four; }).rfind("tensl error: VectorIndex:: ", 0), 0u);
  for (double b : base) EXPECT_EQ(b, 0.0);

  // Neither dimension is 1, so the matrix cannot be taken as a vector, and the error concerns
  // orientation even though the range length equals the row count.
  M m(3, 4, 1.0);
  EXPECT_EQ(what_of([&] { r = 2.0 * m; }),
            "tensl error: VectorRange:: adjustment of orientation failed for 2d argument object "
            "Vector<>::operator=(OBJS)\n");
  EXPECT_EQ(what_of([&] { iv = 2.0 * m; }),
            "tensl error: VectorIndex:: adjustment of orientation failed for 2d argument object "
            "Vector<>::operator=(OBJS)\n");
}

TEST(Views, ReadOnlyRangesArePointedElsewhereOnAssignment) {
  V a = make({1, 2, 3}), b = make({7, 8});
  VectorRange<const double> r(a);
  // A range over const elements cannot write through, so assignment replaces its pointer and
  // length; a range over mutable elements copies values instead.
  r = VectorRange<const double>(b);
  EXPECT_EQ(r.data(), b.data());
  EXPECT_EQ(r.size(), 2);
  EXPECT_EQ(a[0], 1.0);
}

TEST(Views, SliceOverAMatrixRow) {
  M m(3, 4, 0.0);
  VectorSlice<double> row1 = m.row(1);
  V vals = make({1, 2, 3, 4});
  row1 = vals;
  for (int k = 0; k < 12; ++k) {
    // Storage runs down the columns, so row 1 of a matrix with 3 rows sits at 1, 4, 7 and 10. At k
    // = 7 the integer division gives 2, hence the value 3.
    bool written = (k == 1 || k == 4 || k == 7 || k == 10);
    EXPECT_EQ(m[k], written ? (k - 1) / 3 + 1.0 : 0.0) << k;
  }
  V back;
  back = 2.0 * m.row(1);
  EXPECT_EQ(back.size(), 4);
  EXPECT_EQ(back[3], 8.0);
}

TEST(Views, SelfAssignmentCheck) {
  // A 3 by 1 matrix view over elements 0..2 of a buffer; destinations of 3 elements at offsets.
  V buf = make({1, 2, 3, 4, 5, 6});
  tensl::Container::exTenslMatrix<const double> m(buf.data(), 3, 1);
  struct Case {
    int offset;
    bool refused;
  };
  // The cases share buf, so their order matters: offset 2 leaves 4 in element 3, and offset 3 then
  // replaces it with 2 * 1 = 2.
  const Case cases[] = {{0, true}, {1, true}, {2, false}, {3, false}};
  for (const Case& c : cases) {
    VectorRange<double> dst(buf.data() + c.offset, 3);
    std::string msg = what_of([&] { dst = 2.0 * m; });
    EXPECT_EQ(msg, c.refused ? "tensl error: unsupported self assignment detected\n" : "(no error)")
        << c.offset;
  }
  EXPECT_EQ(buf[0], 1.0);  // refused assignments wrote nothing
  EXPECT_EQ(buf[3], 2.0);  // offset 3 read elements 0..2 (doubled by offset 2 before)
  // Range operands are not checked: an overlapping in-place update runs in increasing order.
  V w = make({1, 2, 3, 4});
  VectorRange<double> dst(w.data(), 3);
  // Both bounds are included, so the source is elements 1 to 3. Each is read before it is
  // overwritten: 2, 3, 4 become 4, 6, 8 in elements 0 to 2.
  EXPECT_EQ(what_of([&] { dst = 2.0 * w.range(1, 3); }), "(no error)");
  EXPECT_EQ(w[0], 4.0);
  EXPECT_EQ(w[2], 8.0);
}

TEST(Views, GatherAndScatter) {
  V base = make({10, 20, 30, 40, 50});
  TenslVector<int> zero_based(3, 0);
  zero_based[0] = 4;
  zero_based[1] = 0;
  zero_based[2] = 2;
  V g;
  g = base(zero_based);
  EXPECT_EQ(g.size(), 3);
  EXPECT_EQ(g[0], 50.0);
  EXPECT_EQ(g[2], 30.0);

  TenslVector<FortranIndex> one_based;
  one_based.push_back(1);
  one_based.push_back(5);
  auto iv = base(one_based);
  // Each selected element is read and written at its own position, so updating in place is well
  // defined. One-based 1 and 5 reach elements 0 and 4 of base.
  iv = 0.5 * iv;
  EXPECT_EQ(base[0], 5.0);
  EXPECT_EQ(base[4], 25.0);
  EXPECT_EQ(base[1], 20.0);

  TenslVector<int> bad(1, 5);
  // The bounds check happens when the view is made, before any element is used; index 5 is one
  // past the end of five elements.
  EXPECT_THROW(base(bad), tensl::error);
  TenslVector<FortranIndex> bad1;
  bad1.push_back(0);
  EXPECT_THROW(base(bad1), tensl::error);

  TenslVector<cplx<double>> c;
  // Relies on the halving above: the first index is 4, where base now holds 25.
  c = cplx<double>(0.0, 1.0) * base(zero_based);
  EXPECT_EQ(c[0].im, 25.0);
  EXPECT_EQ(c[0].re, 0.0);
}

TEST(Reductions, MinMax) {
  EXPECT_EQ(tensl::min_elem(make({3, kNaN, 1})), 1.0);
  // A NaN in first place stays, because no later comparison with it is true; one further on is
  // passed over for the same reason.
  EXPECT_TRUE(std::isnan(tensl::min_elem(make({kNaN, 3, 1}))));
  EXPECT_EQ(tensl::max_elem(make({2, 5, 5})), 5.0);
  EXPECT_EQ(tensl::max_elem(make({2, kNaN, 1})), 2.0);
  M m(3, 1, 2.0);
  m(1, 0) = -4.0;
  EXPECT_EQ(tensl::min_elem(m.col(0)), -4.0);
  // The unary plus turns each lambda into a plain function pointer, giving the list a single
  // element type.
  for (auto f : {+[] { tensl::min_elem(V()); }, +[] { tensl::max_elem(V()); }}) {
    EXPECT_EQ(what_of(f), "tensl error: min/max_elem called for empty vector \n");
  }
}

TEST(Interp1m, TableAndErrors) {
  V xin = make({0, 10, 20});
  V yin = make({0, 1, 4});
  V xi = make({-5, 0, 5, 15, 20, 30});
  // Starts as a row on purpose, so the column check after the call shows that the orientation was
  // changed.
  V out(6, 0.0, false);
  tensl::interp1m(xin, yin, xi, out);
  EXPECT_TRUE(out.is_column());
  // Queries outside the table take the end values; 15 lies halfway between 10 and 20, giving 1 +
  // 0.5 * 3 = 2.5.
  std::vector<double> want = {0, 0, 0.5, 2.5, 4, 4};
  ASSERT_EQ(out.size(), 6);
  for (int k = 0; k < 6; ++k) EXPECT_DOUBLE_EQ(out[k], want[k]) << k;

  // Equal abscissae: the left value; a query below an earlier one extrapolates the segment.
  V x2 = make({0, 1, 1, 2});
  V y2 = make({0, 5, 7, 9});
  // The order of the queries matters. After 1.5 the segment from (1,7) to (2,9) stays in use, so
  // 0.5 gives 7 - 0.5 * 2 = 6, where the first segment would give 2.5.
  V q2 = make({1, 1.5, 0.5});
  V o2(3, 0.0);
  tensl::interp1m(x2, y2, q2, o2);
  EXPECT_DOUBLE_EQ(o2[0], 5.0);
  EXPECT_DOUBLE_EQ(o2[1], 8.0);
  EXPECT_DOUBLE_EQ(o2[2], 6.0);  // on segment (1,7)-(2,9) extended

  V small(5, 0.0);
  EXPECT_EQ(
      what_of([&] { tensl::interp1m(xin, yin, xi, small); }),
      "tensl error: interp1m: output container does not hold enough elements for the result!\n");
  // out has room for all six results here, so only the mismatch of three abscissae and two
  // ordinates can raise the error.
  EXPECT_EQ(what_of([&] {
              tensl::interp1m(xin, make({1, 2}), xi, out);
            }),
            "tensl error: interp1m: sizes of input containers xin and yin do not match!\n");
}

}  // namespace
