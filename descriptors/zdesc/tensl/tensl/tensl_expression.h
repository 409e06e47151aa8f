// Lazily evaluated element-wise expressions: operands (scalars, dense runs, gathers), functors,
// expression nodes, the arithmetic operators that build them and the kernels that evaluate them.
#ifndef TENSL_TENSL_EXPRESSION_H
#define TENSL_TENSL_EXPRESSION_H

#include <cmath>
#include <cstdint>
#include <type_traits>
#include <utility>

#include "tensl/tensl_error.h"
#include "tensl/tensl_storage.h"

// SSE2 unless the build asks for the portable code paths only.
#include "platform/simd/simd.h"
#if ZORVAN_SSE2()
#include <emmintrin.h>
#endif

namespace tensl {

// Two doubles that the packed kernel computes together, and the operations on them: an SSE2
// register, or else a pair of doubles taken lane by lane. Either way every lane is exactly the
// scalar operation (std::floor's result included), so a value never depends on whether it was
// computed in a pair, nor on the build.
namespace simd {

#if ZORVAN_SSE2()
using pd2 = __m128d;
inline pd2 set1(double s) { return _mm_set1_pd(s); }
inline pd2 zero() { return _mm_setzero_pd(); }
inline pd2 load(const double* p) { return _mm_load_pd(p); }  // p 16-byte aligned
inline void store(double* p, pd2 a) { _mm_store_pd(p, a); }  // p 16-byte aligned
inline pd2 mul(pd2 a, pd2 b) { return _mm_mul_pd(a, b); }
inline pd2 add(pd2 a, pd2 b) { return _mm_add_pd(a, b); }
inline pd2 sub(pd2 a, pd2 b) { return _mm_sub_pd(a, b); }
inline pd2 div(pd2 a, pd2 b) { return _mm_div_pd(a, b); }
inline pd2 neg(pd2 a) { return _mm_xor_pd(a, _mm_set1_pd(-0.0)); }
inline pd2 sqrt(pd2 a) { return _mm_sqrt_pd(a); }
inline pd2 abs(pd2 a) {
  return _mm_and_pd(a, _mm_castsi128_pd(_mm_set1_epi64x(0x7fffffffffffffffLL)));
}

// Floor of both lanes: adding and removing 2^52 rounds to an integer (default rounding mode),
// lanes where that overshoots are lowered by one, magnitudes beyond 2^52 pass unchanged, and
// the sign of x goes to the result (floor keeps the sign: -0.0 stays -0.0).
inline pd2 vec_FLOOR(pd2 x) {
  static const __m128d two52 = _mm_set1_pd(4503599627370496.0);
  static const __m128d abs_mask = _mm_castsi128_pd(_mm_set1_epi64x(0x7fffffffffffffffLL));
  static const __m128d one = _mm_set1_pd(1.0);
  static const __m128d sign = _mm_set1_pd(-0.0);
  __m128d r = _mm_sub_pd(_mm_add_pd(_mm_add_pd(_mm_sub_pd(x, two52), two52), two52), two52);
  __m128d over = _mm_cmplt_pd(x, r);
  r = _mm_or_pd(_mm_sub_pd(r, _mm_and_pd(over, one)), _mm_and_pd(x, sign));
  __m128d big = _mm_cmpgt_pd(_mm_and_pd(x, abs_mask), two52);
  return _mm_or_pd(_mm_and_pd(big, x), _mm_andnot_pd(big, r));
}
#else
struct pd2 {
  double lo, hi;
};
inline pd2 set1(double s) { return {s, s}; }
inline pd2 zero() { return {0.0, 0.0}; }
inline pd2 load(const double* p) { return {p[0], p[1]}; }
inline void store(double* p, pd2 a) {
  p[0] = a.lo;
  p[1] = a.hi;
}
inline pd2 mul(pd2 a, pd2 b) { return {a.lo * b.lo, a.hi * b.hi}; }
inline pd2 add(pd2 a, pd2 b) { return {a.lo + b.lo, a.hi + b.hi}; }
inline pd2 sub(pd2 a, pd2 b) { return {a.lo - b.lo, a.hi - b.hi}; }
inline pd2 div(pd2 a, pd2 b) { return {a.lo / b.lo, a.hi / b.hi}; }
inline pd2 neg(pd2 a) { return {-a.lo, -a.hi}; }
inline pd2 sqrt(pd2 a) { return {std::sqrt(a.lo), std::sqrt(a.hi)}; }
inline pd2 abs(pd2 a) { return {std::fabs(a.lo), std::fabs(a.hi)}; }
inline pd2 vec_FLOOR(pd2 x) { return {std::floor(x.lo), std::floor(x.hi)}; }
#endif

}  // namespace simd

namespace Expression {
// Stands in the right place of a unary expression.
struct NoArg {};
template <class F, class L, class R> struct Expr;
}  // namespace Expression

namespace detail {

template <class T> struct is_cplx : std::false_type {};
template <class T> struct is_cplx<tensl_cplx_class::cplx<T>> : std::true_type {};

template <class T>
struct is_scalar_value
    : std::integral_constant<bool, std::is_arithmetic<T>::value || is_cplx<T>::value> {};

// Operand traits: every container specialises this with a leaf type and make(); see the
// container headers. Scalars and expression nodes are handled here.
template <class T, class Enable = void> struct operand_traits {
  static constexpr bool is_container = false;
  static constexpr bool is_operand = false;
};

// A scalar operand: the same value at every position, no shape.
template <class S> struct ScalarLeaf {
  using value_type = S;
  static constexpr bool packable = std::is_same<S, double>::value;
  static constexpr bool has_shape = false;
  S s;
  explicit ScalarLeaf(const S& v) : s(v) {}
  S at(int) const { return s; }
  simd::pd2 at2(int) const { return simd::set1(s); }
  bool aligned() const { return true; }
  void check_self(std::uintptr_t) const {}
  int rows() const { return -1; }
  int cols() const { return -1; }
};

// A run of elements at a fixed stride, with the shape of the container it came from. A matrix
// leaf also knows the span of the matrix, for the self-assignment check of views.
template <class T> struct DenseLeaf {
  using value_type = typename std::remove_const<T>::type;
  static constexpr bool packable = std::is_same<value_type, double>::value;
  static constexpr bool has_shape = true;
  const value_type* p;
  int n;
  int stride;
  int r;
  int c;
  int ld;
  bool matrix;
  DenseLeaf(const value_type* data, int count, int step, int rows_, int cols_, int ld_,
            bool is_matrix)
      : p(data),
        n(count < 0 ? 0 : count),
        stride(step),
        r(rows_),
        c(cols_),
        ld(ld_),
        matrix(is_matrix) {}
  value_type at(int k) const { return p[static_cast<std::ptrdiff_t>(k) * stride]; }
  simd::pd2 at2(int k) const { return simd::load(p + k); }
  bool aligned() const { return stride == 1 && (reinterpret_cast<std::uintptr_t>(p) & 15u) == 0; }
  void check_self(std::uintptr_t dst) const {
    if (!matrix || r < 1 || c < 1 || p == nullptr) return;
    std::uintptr_t first = reinterpret_cast<std::uintptr_t>(p);
    std::uintptr_t last = reinterpret_cast<std::uintptr_t>(
        p + (static_cast<std::ptrdiff_t>(r) - 1) + (static_cast<std::ptrdiff_t>(c) - 1) * ld);
    if (first <= dst && dst < last) TenslError("unsupported self assignment detected\n");
  }
  int rows() const { return r; }
  int cols() const { return c; }
};

// Elements of a base run gathered through a list of positions (offset -1 for 1-based lists).
template <class T, class I> struct IndexLeaf {
  using value_type = typename std::remove_const<T>::type;
  static constexpr bool packable = false;
  static constexpr bool has_shape = true;
  const value_type* base;
  const I* idx;
  int n;
  int inc;
  int off;
  IndexLeaf(const value_type* b, const I* i, int count, int increment, int offset)
      : base(b), idx(i), n(count), inc(increment), off(offset) {}
  value_type at(int k) const {
    return base[(static_cast<std::ptrdiff_t>(static_cast<int>(idx[k])) + off) * inc];
  }
  simd::pd2 at2(int) const { return simd::zero(); }
  bool aligned() const { return false; }
  void check_self(std::uintptr_t) const {}
  int rows() const { return n; }
  int cols() const { return 1; }
};

// Scalars become scalar leaves.
template <class S>
struct operand_traits<S, typename std::enable_if<is_scalar_value<S>::value>::type> {
  static constexpr bool is_container = false;
  static constexpr bool is_operand = true;
  using leaf_type = ScalarLeaf<S>;
  static leaf_type make(const S& s) { return leaf_type(s); }
};

// Expression nodes are their own operands.
template <class F, class L, class R> struct operand_traits<Expression::Expr<F, L, R>, void> {
  static constexpr bool is_container = true;
  static constexpr bool is_operand = true;
  using leaf_type = Expression::Expr<F, L, R>;
  static const leaf_type& make(const leaf_type& e) { return e; }
};

template <class T> using leaf_t = typename operand_traits<typename std::decay<T>::type>::leaf_type;
template <class T> using value_t = typename leaf_t<T>::value_type;

template <class A>
constexpr bool is_container_v = operand_traits<typename std::decay<A>::type>::is_container;
template <class A>
constexpr bool is_operand_v = operand_traits<typename std::decay<A>::type>::is_operand;

template <class A> leaf_t<A> to_leaf(const A& a) {
  return operand_traits<typename std::decay<A>::type>::make(a);
}

// Element count of a shape (negative extents count as 0).
inline int shape_count(int rows, int cols) {
  if (rows <= 0 || cols <= 0) return 0;
  return rows * cols;
}

}  // namespace detail

namespace vec_fun {

template <class L, class R, class Tag = true_tag> struct vec_multiply {
  using result_type = decltype(std::declval<L>() * std::declval<R>());
  static constexpr bool packable = std::is_same<L, double>::value && std::is_same<R, double>::value;
  static result_type apply(const L& a, const R& b) { return a * b; }
  static simd::pd2 apply2(simd::pd2 a, simd::pd2 b) { return simd::mul(a, b); }
};

template <class L, class R, class Tag = true_tag> struct vec_add {
  using result_type = decltype(std::declval<L>() + std::declval<R>());
  static constexpr bool packable = std::is_same<L, double>::value && std::is_same<R, double>::value;
  static result_type apply(const L& a, const R& b) { return a + b; }
  static simd::pd2 apply2(simd::pd2 a, simd::pd2 b) { return simd::add(a, b); }
};

template <class L, class R, class Tag = true_tag> struct vec_subtract {
  using result_type = decltype(std::declval<L>() - std::declval<R>());
  static constexpr bool packable = std::is_same<L, double>::value && std::is_same<R, double>::value;
  static result_type apply(const L& a, const R& b) { return a - b; }
  static simd::pd2 apply2(simd::pd2 a, simd::pd2 b) { return simd::sub(a, b); }
};

template <class L, class R, class Tag = true_tag> struct vec_divide {
  using result_type = decltype(std::declval<L>() / std::declval<R>());
  static constexpr bool packable = std::is_same<L, double>::value && std::is_same<R, double>::value;
  static result_type apply(const L& a, const R& b) { return a / b; }
  static simd::pd2 apply2(simd::pd2 a, simd::pd2 b) { return simd::div(a, b); }
};

template <class T, class Tag = true_tag> struct vec_negate {
  using result_type = decltype(-std::declval<T>());
  static constexpr bool packable = std::is_same<T, double>::value;
  static result_type apply(const T& a) { return -a; }
  static simd::pd2 apply2(simd::pd2 a) { return simd::neg(a); }
};

template <class T, class Tag = true_tag> struct vec_sqrt {
  using result_type = double;
  static constexpr bool packable = std::is_same<T, double>::value;
  static double apply(const T& a) { return std::sqrt(static_cast<double>(a)); }
  static simd::pd2 apply2(simd::pd2 a) { return simd::sqrt(a); }
};

template <class T, class Tag = true_tag> struct vec_log10 {
  using result_type = double;
  static constexpr bool packable = false;
  static double apply(const T& a) { return std::log10(static_cast<double>(a)); }
  static simd::pd2 apply2(simd::pd2 a) { return a; }
};

template <class T, class Tag = true_tag> struct vec_abs {
  using result_type = T;
  static constexpr bool packable = std::is_same<T, double>::value;
  // A double loses its sign bit, as in a pair (-0.0 and a negative NaN included).
  static T apply(const T& a) {
    if constexpr (std::is_same<T, double>::value)
      return std::fabs(a);
    else
      return a < T(0) ? -a : a;
  }
  static simd::pd2 apply2(simd::pd2 a) { return simd::abs(a); }
};

// Floor and ceiling: pairs through simd::vec_FLOOR, single elements through the C functions,
// with the same results (ceil(x) is -floor(-x), signed zeros included).
template <class T, class Tag = true_tag> struct vec_floor {
  using result_type = double;
  static constexpr bool packable = std::is_same<T, double>::value;
  static double apply(const T& a) { return std::floor(static_cast<double>(a)); }
  static simd::pd2 apply2(simd::pd2 a) { return simd::vec_FLOOR(a); }
};

template <class T, class Tag = true_tag> struct vec_ceil {
  using result_type = double;
  static constexpr bool packable = std::is_same<T, double>::value;
  static double apply(const T& a) { return std::ceil(static_cast<double>(a)); }
  static simd::pd2 apply2(simd::pd2 a) { return simd::neg(simd::vec_FLOOR(simd::neg(a))); }
};

}  // namespace vec_fun

namespace Expression {

// Binary node: records the functor's operands; nothing is computed until assignment.
template <class F, class L, class R> struct Expr {
  using value_type = typename F::result_type;
  static constexpr bool packable = F::packable && L::packable && R::packable;
  static constexpr bool has_shape = true;
  L l;
  R r;
  int r_;
  int c_;

  Expr(const L& left, const R& right) : l(left), r(right), r_(0), c_(0) {
    if (L::has_shape) {
      r_ = l.rows();
      c_ = l.cols();
      if (R::has_shape && detail::shape_count(r.rows(), r.cols()) != detail::shape_count(r_, c_))
        TenslError("element-wise operation on operands of different sizes\n");
    } else {
      r_ = r.rows();
      c_ = r.cols();
    }
  }
  value_type at(int k) const { return F::apply(l.at(k), r.at(k)); }
  simd::pd2 at2(int k) const { return F::apply2(l.at2(k), r.at2(k)); }
  bool aligned() const { return l.aligned() && r.aligned(); }
  void check_self(std::uintptr_t dst) const {
    l.check_self(dst);
    r.check_self(dst);
  }
  int rows() const { return r_; }
  int cols() const { return c_; }
  int size() const { return detail::shape_count(r_, c_); }
};

// Unary node.
template <class F, class L> struct Expr<F, L, NoArg> {
  using value_type = typename F::result_type;
  static constexpr bool packable = F::packable && L::packable;
  static constexpr bool has_shape = true;
  L l;
  explicit Expr(const L& operand) : l(operand) {}
  value_type at(int k) const { return F::apply(l.at(k)); }
  simd::pd2 at2(int k) const { return F::apply2(l.at2(k)); }
  bool aligned() const { return l.aligned(); }
  void check_self(std::uintptr_t dst) const { l.check_self(dst); }
  int rows() const { return l.rows(); }
  int cols() const { return l.cols(); }
  int size() const { return detail::shape_count(l.rows(), l.cols()); }
};

}  // namespace Expression

namespace detail {

template <class A, class B>
constexpr bool binary_ok_v = is_operand_v<A>&& is_operand_v<B> &&
                             (is_container_v<A> || is_container_v<B>);

template <template <class, class, class> class F, class A, class B>
using binary_expr_t = Expression::Expr<F<value_t<A>, value_t<B>, true_tag>, leaf_t<A>, leaf_t<B>>;

template <template <class, class> class F, class A>
using unary_expr_t = Expression::Expr<F<value_t<A>, true_tag>, leaf_t<A>, Expression::NoArg>;

template <class E>
using enable_if_container_t = typename std::enable_if<is_container_v<E>, int>::type;

// Writes element k of e to dst[k * stride] for k = 0 .. n-1, in increasing k. Double runs of
// unit stride whose operands are all 16-byte aligned go through the packed kernel, two at a time,
// with the values one at a time would give.
template <class T, class E> void eval_into(T* dst, int n, std::ptrdiff_t stride, const E& e) {
  if (n <= 0) return;
  if constexpr (std::is_same<T, double>::value && E::packable) {
    if (stride == 1 && (reinterpret_cast<std::uintptr_t>(dst) & 15u) == 0 && e.aligned()) {
      int even = n & ~1;
      for (int k = 0; k < even; k += 2) simd::store(dst + k, e.at2(k));
      if (n & 1) dst[n - 1] = e.at(n - 1);
      return;
    }
  }
  for (int k = 0; k < n; ++k) dst[k * stride] = static_cast<T>(e.at(k));
}

}  // namespace detail

namespace ops {

template <class A, class B, typename std::enable_if<detail::binary_ok_v<A, B>, int>::type = 0>
detail::binary_expr_t<vec_fun::vec_multiply, A, B> operator*(const A& a, const B& b) {
  return detail::binary_expr_t<vec_fun::vec_multiply, A, B>(detail::to_leaf(a), detail::to_leaf(b));
}
template <class A, class B, typename std::enable_if<detail::binary_ok_v<A, B>, int>::type = 0>
detail::binary_expr_t<vec_fun::vec_add, A, B> operator+(const A& a, const B& b) {
  return detail::binary_expr_t<vec_fun::vec_add, A, B>(detail::to_leaf(a), detail::to_leaf(b));
}
template <class A, class B, typename std::enable_if<detail::binary_ok_v<A, B>, int>::type = 0>
detail::binary_expr_t<vec_fun::vec_subtract, A, B> operator-(const A& a, const B& b) {
  return detail::binary_expr_t<vec_fun::vec_subtract, A, B>(detail::to_leaf(a), detail::to_leaf(b));
}
template <class A, class B, typename std::enable_if<detail::binary_ok_v<A, B>, int>::type = 0>
detail::binary_expr_t<vec_fun::vec_divide, A, B> operator/(const A& a, const B& b) {
  return detail::binary_expr_t<vec_fun::vec_divide, A, B>(detail::to_leaf(a), detail::to_leaf(b));
}
template <class A, detail::enable_if_container_t<A> = 0>
detail::unary_expr_t<vec_fun::vec_negate, A> operator-(const A& a) {
  return detail::unary_expr_t<vec_fun::vec_negate, A>(detail::to_leaf(a));
}

}  // namespace ops

// Element-wise functions.
template <class A, detail::enable_if_container_t<A> = 0>
detail::unary_expr_t<vec_fun::vec_sqrt, A> sqrt(const A& a) {
  return detail::unary_expr_t<vec_fun::vec_sqrt, A>(detail::to_leaf(a));
}
template <class A, detail::enable_if_container_t<A> = 0>
detail::unary_expr_t<vec_fun::vec_log10, A> log10(const A& a) {
  return detail::unary_expr_t<vec_fun::vec_log10, A>(detail::to_leaf(a));
}
template <class A, detail::enable_if_container_t<A> = 0>
detail::unary_expr_t<vec_fun::vec_abs, A> abs(const A& a) {
  return detail::unary_expr_t<vec_fun::vec_abs, A>(detail::to_leaf(a));
}
template <class A, detail::enable_if_container_t<A> = 0>
detail::unary_expr_t<vec_fun::vec_floor, A> floor(const A& a) {
  return detail::unary_expr_t<vec_fun::vec_floor, A>(detail::to_leaf(a));
}
template <class A, detail::enable_if_container_t<A> = 0>
detail::unary_expr_t<vec_fun::vec_ceil, A> ceil(const A& a) {
  return detail::unary_expr_t<vec_fun::vec_ceil, A>(detail::to_leaf(a));
}

using ops::operator*;
using ops::operator+;
using ops::operator-;
using ops::operator/;

namespace Expression {
using ops::operator*;
using ops::operator+;
using ops::operator-;
using ops::operator/;
}  // namespace Expression

namespace Container {
using ops::operator*;
using ops::operator+;
using ops::operator-;
using ops::operator/;
}  // namespace Container

}  // namespace tensl

#endif
