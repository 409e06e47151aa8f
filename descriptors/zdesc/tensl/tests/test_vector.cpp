/*
 * Tests TenslVector, a vector with a row or column orientation and reference-counted storage,
 * together with the pair-wise floor behind it, stream output, text assignment and the pointer list
 * TenslVectorDC. Copy construction shares storage, so writes through one holder show in the
 * others. An operation that changes size or capacity first detaches the holder, and assignment
 * copies elements rather than sharing. expect_invariant checks the tie between a vector and its
 * storage after such operations.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <iomanip>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "tensl/tensl.h"

namespace {

using tensl::Container::TenslMatrix;
using tensl::Container::TenslVector;
using tensl::Container::TenslVectorDC;
using V = TenslVector<double>;

// The storage array must be exactly as long as the vector, and data() must point at its block, or
// be null when the vector is empty even if capacity remains.
void expect_invariant(const V& v) {
  ASSERT_EQ(static_cast<int>(v.storage()->size()), v.size());
  if (v.size() == 0)
    EXPECT_EQ(v.data(), nullptr);
  else
    EXPECT_EQ(v.data(), v.storage()->data());
}

std::vector<double> elems(const V& v) { return std::vector<double>(v.begin(), v.end()); }

TEST(TenslVector, ConstructionAndDoResize) {
  V empty;
  EXPECT_EQ(empty.size(), 0);
  EXPECT_EQ(empty.data(), nullptr);
  EXPECT_EQ(empty.use_count(), 1);

  V v(0, 0.0);
  EXPECT_EQ(v.data(), nullptr);
  EXPECT_TRUE(v.is_column());
  v.do_resize(3, 2.5);
  EXPECT_EQ(elems(v), (std::vector<double>{2.5, 2.5, 2.5}));
  expect_invariant(v);

  v[0] = 1;
  v[1] = 2;
  v[2] = 3;
  const double* block = v.data();
  v.do_resize(1, 9.0);  // shrink keeps the leading elements and the block
  EXPECT_EQ(v.data(), block);
  EXPECT_EQ(elems(v), (std::vector<double>{1}));
  v.do_resize(3, 7.0);  // growing back fills only the new positions
  EXPECT_EQ(elems(v), (std::vector<double>{1, 7, 7}));
  EXPECT_EQ(v.data(), block);
  expect_invariant(v);

  // Unlike do_resize, this takes no fill value; new elements become 0.
  v.try_to_adjust_size(5);
  EXPECT_EQ(elems(v), (std::vector<double>{1, 7, 7, 0, 0}));
  v.resize(6);  // element count only: orientation kept, new element 0
  EXPECT_EQ(elems(v), (std::vector<double>{1, 7, 7, 0, 0, 0}));
  EXPECT_TRUE(v.is_column());
  v.clear();
  EXPECT_EQ(v.size(), 0);
  EXPECT_EQ(v.data(), nullptr);
  // Clearing drops the elements but not the reserved block, although data() is now null.
  EXPECT_GE(v.capacity(), 5);
}

TEST(TenslVector, ReserveAndAppend) {
  V v;
  v.reserve(10);
  EXPECT_EQ(v.size(), 0);
  EXPECT_GE(v.capacity(), 10);
  // Read through storage(), because data() is null as long as the vector is empty.
  const double* before = v.storage()->data();
  for (int k = 0; k < 10; ++k) v.push_back(k * 0.5);
  EXPECT_EQ(v.storage()->data(), before);  // no reallocation within the reserved capacity
  EXPECT_EQ(v.size(), 10);
  EXPECT_EQ(v[9], 4.5);
  expect_invariant(v);

  TenslVector<tensl::tensl_indices::FortranIndex> idx;
  for (int k = 0; k < 5; ++k) idx.push_back(k + 1);
  EXPECT_EQ(idx.size(), 5);
  EXPECT_EQ(static_cast<int>(idx[4]), 5);
}

// A shape with one dimension above 1 sets the orientation. 1 by 1 and the empty shapes fix none,
// so the previous one stays.
TEST(TenslVector, ResizeShapes) {
  struct Case {
    int rows, cols;
    bool start_column;
    int size;
    bool column;
  };
  const Case cases[] = {
      {1, 5, true, 5, false},  {5, 1, false, 5, true},  {1, 1, true, 1, true},
      {1, 1, false, 1, false}, {0, 1, false, 0, false}, {1, 0, true, 0, true},
  };
  for (const Case& c : cases) {
    V v(5, 1.0, c.start_column);
    v.resize(c.rows, c.cols);
    EXPECT_EQ(v.size(), c.size) << c.rows << "x" << c.cols;
    EXPECT_EQ(v.is_column(), c.column) << c.rows << "x" << c.cols;
    expect_invariant(v);
  }
  V v(5, 1.0);
  const double* block = v.data();
  v.resize(1, 5);  // same count: elements untouched
  EXPECT_EQ(v.data(), block);
  // Neither dimension is 1, so the call throws and leaves the vector as it was.
  EXPECT_THROW(v.resize(2, 3), tensl::error);
  EXPECT_EQ(v.size(), 5);
}

TEST(TenslVector, NegativeCountIsALengthError) {
  V v(2, 1.0);
  EXPECT_THROW(v.do_resize(-1, 0.0), std::length_error);
  EXPECT_EQ(v.size(), 2);
}

TEST(TenslVector, CopiesShareStorage) {
  // Allocated with new so that the first holder can be destroyed while the second is still in use.
  V* a = new V(3, 1.0);
  V* b = new V(*a);
  EXPECT_EQ(a->use_count(), 2);
  (*b)[1] = 5.0;
  EXPECT_EQ((*a)[1], 5.0);
  delete a;
  EXPECT_EQ(b->use_count(), 1);
  EXPECT_EQ((*b)[1], 5.0);
  delete b;  // frees block, array and count (checked by the leak sanitizer)
}

TEST(TenslVector, ResizingAHolderOfSharedStorageDetachesIt) {
  V a(2, 1.0);
  V b(a);
  V c(a);
  b.do_resize(1000, 3.0);  // would reallocate the shared block
  // a and c still share the old block; b alone has moved to a new one.
  EXPECT_EQ(a.use_count(), 2);
  EXPECT_EQ(b.use_count(), 1);
  ASSERT_EQ(a.size(), 2);
  EXPECT_EQ(a[0], 1.0);
  EXPECT_EQ(a[1], 1.0);
  expect_invariant(a);
  EXPECT_EQ(b[0], 1.0);
  EXPECT_EQ(b[999], 3.0);
  c.do_resize(1, 0.0);  // shrinking detaches too, so a keeps its two elements
  EXPECT_EQ(a.size(), 2);
  expect_invariant(a);
  EXPECT_EQ(c.size(), 1);

  V d(a);
  d.push_back(4.0);
  EXPECT_EQ(a.size(), 2);
  EXPECT_EQ(d.size(), 3);
  V e(a);
  // Reserving changes no element but detaches as well, so the write through e below does not reach
  // a.
  e.reserve(500);
  e[0] = -1;
  EXPECT_EQ(a[0], 1.0);

  // Assignment of an expression of another size into a sharer.
  V f(a);
  // The source has seven elements and the shared block two, so f needs its own storage and a must
  // not notice.
  f = 2.0 * V(7, 1.0);
  EXPECT_EQ(a.size(), 2);
  EXPECT_EQ(f.size(), 7);
  EXPECT_EQ(f[6], 2.0);
}

TEST(TenslVector, AssignmentFromVectorCopiesElementsAndFlags) {
  V src(3, 4.0, false);
  src.set_aux_flag(true);
  V dst(1, 0.0, true);
  const double* block = dst.storage()->data();
  dst = src;
  EXPECT_FALSE(dst.is_column());
  EXPECT_TRUE(dst.aux_flag());
  EXPECT_EQ(elems(dst), (std::vector<double>{4, 4, 4}));
  // A count of 1 shows that dst holds its own copy, which the write below confirms from the other
  // side.
  EXPECT_EQ(dst.use_count(), 1);  // no re-pointing
  dst[0] = 1.0;
  EXPECT_EQ(src[0], 4.0);
  (void)block;
  // From a range over its own elements.
  V w(5, 0.0);
  for (int k = 0; k < 5; ++k) w[k] = k;
  // Source and target are the same block: elements 2 to 4 move to the front while the vector
  // shrinks to three.
  w = w.range(2, 4);
  EXPECT_EQ(elems(w), (std::vector<double>{2, 3, 4}));
}

TEST(TenslVector, ExpressionAssignmentShape) {
  TenslMatrix<double> row(1, 7, 2.0);
  V v(3, 0.0, true);
  v.set_aux_flag(true);
  // An expression has no aux flag to pass on, so the assignment clears it, unlike the assignment
  // from a vector above. The 1 by 7 shape turns v into a row.
  v = 3.0 * row;
  EXPECT_FALSE(v.is_column());
  EXPECT_FALSE(v.aux_flag());
  EXPECT_EQ(v.size(), 7);
  EXPECT_EQ(v[6], 6.0);

  TenslMatrix<double> col(4, 1, 1.0);
  v = col;
  EXPECT_TRUE(v.is_column());
  EXPECT_EQ(v.size(), 4);

  TenslMatrix<double> one(1, 1, 5.0);
  V r(2, 0.0, false);
  r = one;  // 1 by 1 keeps the orientation
  EXPECT_FALSE(r.is_column());
  EXPECT_EQ(r.size(), 1);

  TenslMatrix<double> empty;  // 0 by 1
  // Unlike a 1 by 1 source, the 0 by 1 shape of an empty matrix does change the orientation, to a
  // column.
  r = empty;
  EXPECT_TRUE(r.is_column());
  EXPECT_EQ(r.size(), 0);
  EXPECT_EQ(r.data(), nullptr);

  TenslMatrix<double> m(3, 4, 1.0);
  V keep(2, 8.0);
  try {
    keep = 2.0 * m;
    FAIL();
  } catch (const tensl::error& e) {
    EXPECT_STREQ(e.what(),
                 "tensl error: TenslVector:: adjustment of orientation failed for 2d argument "
                 "object Vector<>::operator=(OBJS)\n");
  }
  // The shape is checked before anything is written, so the target keeps its size and values.
  EXPECT_EQ(elems(keep), (std::vector<double>{8, 8}));

  // In place: shape and block stay.
  V x(4, 1.5);
  const double* block = x.data();
  // The target is its own operand. With equal sizes the elements are overwritten in place and
  // nothing is reallocated.
  x = 2.0 * x;
  EXPECT_EQ(x.data(), block);
  EXPECT_EQ(elems(x), (std::vector<double>{3, 3, 3, 3}));
}

TEST(TenslVector, Swap) {
  V a(2, 1.0, true);
  V b(5, 2.0, false);
  // Orientation and storage travel together with the size.
  a.swap(b);
  EXPECT_EQ(a.size(), 5);
  EXPECT_FALSE(a.is_column());
  EXPECT_EQ(b.size(), 2);
  EXPECT_TRUE(b.is_column());
  expect_invariant(a);
  expect_invariant(b);
  EXPECT_EQ(a[4], 2.0);
  EXPECT_EQ(b[1], 1.0);
}

TEST(TenslVector, SetAndInPlaceFunctions) {
  V v(4, 0.0);
  // A scalar fills the existing elements and leaves the size alone.
  v = 16.0;
  EXPECT_EQ(elems(v), (std::vector<double>{16, 16, 16, 16}));
  v[1] = 100.0;
  v[2] = 0.25;
  const double* block = v.data();
  // The roots of 16, 100, 0.25 and 16 are 4, 10, 0.5 and 4, the inputs for the logarithm below.
  v = tensl::sqrt(v);
  EXPECT_EQ(elems(v), (std::vector<double>{4, 10, 0.5, 4}));
  v = 10.0 * tensl::log10(v);
  EXPECT_EQ(v.data(), block);
  for (int k : {0, 1, 2, 3})
    EXPECT_EQ(v[k], 10.0 * std::log10(std::vector<double>{4, 10, 0.5, 4}[k]));
  v = v * 0.5;
  EXPECT_EQ(v[1], 5.0);
}

TEST(TenslVector, FloorAndCeilMatchTheCFunctions) {
  // Beside ordinary fractions the list holds 1e300, which no integer type could carry, and values
  // around 2^52 = 4503599627370496. From there on a double has no fraction bits, while
  // -4503599627370495.5 just below still has one half to round.
  const std::vector<double> xs = {2.7,
                                  -2.2,
                                  -0.3,
                                  5.0,
                                  1e300,
                                  -1e300,
                                  0.5,
                                  -0.5,
                                  4503599627370497.0,
                                  -4503599627370495.5,
                                  123456.999999,
                                  std::numeric_limits<double>::infinity()};
  V v(static_cast<int>(xs.size()), 0.0);
  for (int k = 0; k < v.size(); ++k) v[k] = xs[k];
  V f, c;
  f = tensl::floor(v);
  c = tensl::ceil(v);
  for (int k = 0; k < v.size(); ++k) {
    EXPECT_EQ(f[k], std::floor(xs[k])) << xs[k];
    EXPECT_EQ(c[k], std::ceil(xs[k])) << xs[k];
  }
}

TEST(VecFloor, Lanes) {
  struct Case {
    double a, b, fa, fb;
  };
  // 2^53 + 2, large enough to be an integer already, so floor must return it unchanged.
  const double two53p2 = 9007199254740994.0;
  const Case cases[] = {{2.7, -2.2, 2, -3}, {-0.3, 5.0, -1, 5}, {-0.0, two53p2, 0.0, two53p2}};
  // Both lanes through the pair type of the build (an SSE2 register or a portable pair).
  const auto floor2 = [](double a, double b, double out[2]) {
    // Aligned to 16 bytes, the width of an SSE2 register; callers align out the same way.
    alignas(16) double in[2] = {a, b};
    tensl::simd::store(out, tensl::simd::vec_FLOOR(tensl::simd::load(in)));
  };
  for (const Case& c : cases) {
    alignas(16) double out[2];
    floor2(c.a, c.b, out);
    EXPECT_EQ(out[0], c.fa);
    EXPECT_EQ(out[1], c.fb);
  }
  alignas(16) double out[2];
  floor2(0.0, -0.0, out);
  // Equality treats both zeros alike, so the sign bits are checked separately, one zero per lane.
  EXPECT_FALSE(std::signbit(out[0]));
  EXPECT_TRUE(std::signbit(out[1]));  // -0.0 stays -0.0, as std::floor leaves it
  const double inf = std::numeric_limits<double>::infinity();
  floor2(std::nan(""), -inf, out);
  EXPECT_TRUE(std::isnan(out[0]));
  EXPECT_EQ(out[1], -inf);
}

// The text is the shape, a newline and the elements in brackets: a row separates them by commas, a
// column by a semicolon and a newline.
TEST(TenslVector, StreamOutput) {
  struct Case {
    std::vector<double> e;
    bool column;
    const char* text;
  };
  const Case cases[] = {
      {{1, 2.5, 3}, false, "1x3\n[1, 2.5, 3]\n"},
      {{1, 2.5}, true, "2x1\n[1;\n2.5]\n"},
      {{}, true, "0x1\n[]\n"},
  };
  for (const Case& c : cases) {
    V v(static_cast<int>(c.e.size()), 0.0, c.column);
    for (int k = 0; k < v.size(); ++k) v[k] = c.e[k];
    std::ostringstream os;
    os << v;
    EXPECT_EQ(os.str(), c.text);
  }
  // A default vector is an empty row; a field width applies to the first item only.
  std::ostringstream os;
  os << std::setw(8) << V();
  // The first item is the row count alone: seven blanks and the 1 fill the width of 8, then x0
  // follows unpadded.
  EXPECT_EQ(os.str(), "       1x0\n[]\n");

  V chars(4, 0.0, false);
  // With this flag set, elements print as characters without shape or brackets, and the value 0
  // prints as a blank.
  chars.set_aux_flag(true);
  chars[0] = 'a';
  chars[1] = 0;
  chars[2] = 'b';
  chars[3] = 'c';
  std::ostringstream oc;
  oc << chars;
  EXPECT_EQ(oc.str(), "a bc");
  // As a column, each character gets a line of its own.
  chars.set_is_column(true);
  std::ostringstream ocol;
  ocol << chars;
  EXPECT_EQ(ocol.str(), "a\n \nb\nc\n");
}

TEST(TenslVector, TextAssignment) {
  struct Case {
    const char* text;
    const char* chars;
  };
  // If the first character after leading blanks is a quote, one character is cut from each end of
  // the whole text, blanks included. So two blanks and 'ab' lose one blank and the closing quote,
  // and the opening quote stays. Text without a leading quote is kept whole.
  const Case cases[] = {
      {"hilbert", "hilbert"}, {"'hilbert'", "hilbert"}, {"''", ""}, {"", ""}, {"'", ""},
      {"  'ab'", " 'ab"},     {"  x", "  x"},
  };
  for (const Case& c : cases) {
    TenslVector<char> t;
    t = c.text;
    EXPECT_EQ(std::string(t.begin(), t.end()), c.chars) << c.text;
  }
  TenslVector<char> t;
  t = std::string("abc");
  EXPECT_EQ(t.size(), 3);
  // The bracket is recognised behind leading blanks too, and the refused text leaves the old three
  // characters in place.
  EXPECT_THROW(t = "  [1 2]", tensl::error);
  EXPECT_EQ(t.size(), 3);
}

TEST(TenslVectorDC, ResizeFillsNullAndNeverOwnsPointees) {
  TenslMatrix<double> m1(2, 2, 1.0), m2(1, 1, 2.0);
  // Holds bare pointers to two local matrices, so they must outlive their use through the list,
  // and resizing it must not delete them.
  TenslVectorDC<TenslMatrix<double>*> list;
  list.reserve(2);
  list.resize(2);
  EXPECT_EQ(list.size(), 2);
  EXPECT_EQ(list[0], nullptr);
  list[0] = &m1;
  list[1] = &m2;
  // Growing keeps the two stored pointers and sets the new one to null.
  list.resize(3);
  EXPECT_EQ(list[2], nullptr);
  EXPECT_EQ((*list[1])(0, 0), 2.0);
  list.resize(0);
  EXPECT_EQ(list.data(), nullptr);
}

}  // namespace
