// Dense column-major matrix over shared storage, and the non-owning matrix view exTenslMatrix.
#ifndef TENSL_TENSL_MATRIX_H
#define TENSL_TENSL_MATRIX_H

#include <algorithm>
#include <cstdint>
#include <type_traits>
#include <vector>

#include "tensl/tensl_dense_vector"
#include "tensl/tensl_error.h"
#include "tensl/tensl_expression.h"
#include "tensl/tensl_storage.h"

namespace tensl {
namespace Container {

// Element (i, j) is at data()[i + j * ld()], ld() being the row count, so every column is
// contiguous. Copies share the storage; a holder whose element count or layout changes while the
// storage is shared detaches onto storage of its own first.
template <class T, class Tag = tensl_tag, class Opt = options_vec_on> class TenslMatrix {
 public:
  using value_type = T;
  using array_type = detail::storage_array<T>;
  using handle_type = detail::storage_handle<T>;

  // An empty matrix: 0 rows, 1 column, data null.
  TenslMatrix() : data_(nullptr), rows_(0), cols_(1), dims_(&rows_), inc_(1), aux_flag_(false) {}
  explicit TenslMatrix(const allocator::aligned_allocator<T>&) : TenslMatrix() {}

  // rows by cols elements equal to fill.
  TenslMatrix(int rows, int cols, const T& fill = T())
      : data_(nullptr), rows_(0), cols_(1), dims_(&rows_), inc_(1), aux_flag_(false) {
    long long n = (rows < 0 || cols < 0) ? -1 : static_cast<long long>(rows) * cols;
    storage_->resize(static_cast<std::size_t>(n), fill);
    rows_ = rows;
    cols_ = cols;
    refresh();
  }

  TenslMatrix(const TenslMatrix& other)
      : storage_(other.storage_),
        data_(other.data_),
        rows_(other.rows_),
        cols_(other.cols_),
        dims_(&rows_),
        inc_(other.inc_),
        aux_flag_(other.aux_flag_) {}

  // Copies the elements; the shape follows the source.
  TenslMatrix& operator=(const TenslMatrix& other) {
    if (this == &other) return *this;
    assign_expr(detail::to_leaf(other));
    aux_flag_ = other.aux_flag_;
    return *this;
  }

  // Assignment of a matrix view, vector or expression: the shape follows it.
  template <class E,
            typename std::enable_if<
                detail::is_container_v<E> && !std::is_same<E, TenslMatrix>::value, int>::type = 0>
  TenslMatrix& operator=(const E& expr) {
    assign_expr(detail::to_leaf(expr));
    aux_flag_ = false;
    return *this;
  }

  // Sets every element to value.
  TenslMatrix& operator=(const T& value) {
    std::fill(data_, data_ + size(), value);
    return *this;
  }

  // --- access
  T* data() noexcept { return data_; }
  const T* data() const noexcept { return data_; }
  int rows() const noexcept { return rows_; }
  int cols() const noexcept { return cols_; }
  int ld() const noexcept { return *dims_; }
  const int* dims() const noexcept { return dims_; }
  int inc() const noexcept { return inc_; }
  bool aux_flag() const noexcept { return aux_flag_; }
  int size() const noexcept { return detail::shape_count(rows_, cols_); }
  bool empty() const noexcept { return size() == 0; }
  int capacity() const noexcept { return static_cast<int>(storage_->capacity()); }
  int use_count() const noexcept { return storage_.use_count(); }

  T& operator()(int i, int j) noexcept {
    return data_[i + static_cast<std::ptrdiff_t>(j) * *dims_];
  }
  const T& operator()(int i, int j) const noexcept {
    return data_[i + static_cast<std::ptrdiff_t>(j) * *dims_];
  }
  // Element k in storage order.
  T& operator[](int k) noexcept { return data_[k]; }
  const T& operator[](int k) const noexcept { return data_[k]; }

  // Column k as a contiguous view.
  VectorRange<T, Tag> col(int k) noexcept {
    return VectorRange<T, Tag>(col_data(k), col_size(), true, aux_flag_);
  }
  VectorRange<const T, Tag> col(int k) const noexcept {
    return VectorRange<const T, Tag>(col_data(k), col_size(), true, aux_flag_);
  }
  // Columns first to last (both included) as one contiguous view.
  VectorRange<T, Tag> columns(int first, int last) noexcept {
    return VectorRange<T, Tag>(col_data(first), (last - first + 1) * rows_, true, aux_flag_);
  }
  // Row i as a strided view.
  VectorSlice<T, Tag> row(int i) noexcept { return VectorSlice<T, Tag>(data_ + i, cols_, *dims_); }
  VectorSlice<const T, Tag> row(int i) const noexcept {
    return VectorSlice<const T, Tag>(data_ + i, cols_, *dims_);
  }

  // --- shape
  // Shape r by c over the same flat storage: elements keep their storage positions, new ones 0.
  void resize_for_assign(int r, int c) {
    if (rows_ == r && cols_ == c) return;
    long long n = (r < 0 || c < 0) ? -1 : static_cast<long long>(r) * c;
    set_count(n);
    rows_ = r;
    cols_ = c;
    refresh();
  }

  // Shape r by c keeping every element (i, j) inside both shapes at its (i, j) place; every
  // other element becomes 0.
  void resize(int r, int c) {
    if (rows_ == r && cols_ == c) return;
    if (r < 0 || c < 0) {
      set_count(-1);  // refused by the storage
      return;
    }
    if (storage_.shared()) detach();
    const int r0 = rows_ < 0 ? 0 : rows_;
    const int c0 = cols_ < 0 ? 0 : cols_;
    const std::size_t old_n = storage_->size();
    const std::size_t new_n = static_cast<std::size_t>(r) * static_cast<std::size_t>(c);
    if (new_n > old_n) storage_->resize(new_n, T());
    T* p = storage_->data();
    const int rm = std::min(r0, r);
    const int cm = std::min(c0, c);
    if (r > r0) {
      for (int j = cm - 1; j >= 0; --j)
        for (int i = rm - 1; i >= 0; --i)
          p[i + static_cast<std::size_t>(j) * r] = p[i + static_cast<std::size_t>(j) * r0];
    } else if (r < r0) {
      for (int j = 0; j < cm; ++j)
        for (int i = 0; i < rm; ++i)
          p[i + static_cast<std::size_t>(j) * r] = p[i + static_cast<std::size_t>(j) * r0];
    }
    for (int j = 0; j < cm; ++j)
      for (int i = rm; i < r; ++i) p[i + static_cast<std::size_t>(j) * r] = T();
    for (std::size_t k = static_cast<std::size_t>(cm) * r; k < new_n; ++k) p[k] = T();
    if (new_n < storage_->size()) storage_->resize(new_n);
    rows_ = r;
    cols_ = c;
    refresh();
  }

  // Capacity for n elements; the shape stays.
  void reserve(int n) {
    if (n <= capacity()) return;
    if (storage_.shared()) detach();
    storage_->reserve(static_cast<std::size_t>(n));
    refresh();
  }

  // In-place transpose; one row or one column only exchanges the extents.
  TenslMatrix& transpose() {
    if (rows_ == cols_) {
      const int ld_ = *dims_;
      for (int j = 0; j < rows_; ++j)
        for (int i = j; i < cols_; ++i)
          std::swap(data_[static_cast<std::size_t>(i) * ld_ + j],
                    data_[i + static_cast<std::size_t>(j) * ld_]);
      return *this;
    }
    if (rows_ == 1 || cols_ == 1) {
      std::swap(rows_, cols_);
      return *this;
    }
    const std::size_t N = static_cast<std::size_t>(rows_) * cols_;
    std::vector<bool> done(N, false);
    if (N - 1 >= 2) {
      for (std::size_t s = 1; s + 1 < N; ++s) {
        if (done[s]) continue;
        T v = data_[s];
        std::size_t p = s;
        for (;;) {
          std::size_t target = (p % rows_) * cols_ + p / rows_;
          if (done[target]) break;
          std::swap(data_[target], v);
          done[target] = true;
          p = target;
        }
      }
    }
    std::swap(rows_, cols_);
    return *this;
  }

  // Exchanges storage, shape and flag.
  void swap(TenslMatrix& other) noexcept {
    storage_.swap(other.storage_);
    std::swap(rows_, other.rows_);
    std::swap(cols_, other.cols_);
    std::swap(aux_flag_, other.aux_flag_);
    refresh();
    other.refresh();
  }

 private:
  T* col_data(int k) const noexcept {
    return data_ ? data_ + static_cast<std::ptrdiff_t>(k) * *dims_ : nullptr;
  }
  int col_size() const noexcept {
    int n = (inc_ < 0 ? -inc_ : inc_) * (rows_ - 1) + 1;
    return n < 0 ? 0 : n;
  }

  void refresh() noexcept { data_ = storage_->empty() ? nullptr : storage_->data(); }

  void detach() {
    handle_type fresh;
    fresh->reserve(storage_->capacity());
    fresh->assign(storage_->begin(), storage_->end());
    storage_.swap(fresh);
    refresh();
  }

  void set_count(long long n) {
    if (n != static_cast<long long>(storage_->size()) && storage_.shared()) {
      handle_type fresh;
      std::size_t keep =
          std::min<long long>(static_cast<long long>(storage_->size()), n < 0 ? 0 : n);
      fresh->resize(static_cast<std::size_t>(n), T());
      std::copy(storage_->begin(), storage_->begin() + static_cast<std::ptrdiff_t>(keep),
                fresh->begin());
      storage_.swap(fresh);
    } else {
      storage_->resize(static_cast<std::size_t>(n), T());
    }
  }

  // resize_for_assign(r, c), then the expression's elements in storage order. When the block
  // must grow or the storage is shared with a different count, the elements are computed into
  // the new block while the old one is still alive.
  template <class L> void assign_expr(const L& e) {
    int r = e.rows() < 0 ? 0 : e.rows();
    int c = e.cols() < 0 ? 0 : e.cols();
    const std::size_t n = static_cast<std::size_t>(detail::shape_count(r, c));
    if (n != storage_->size() && (storage_.shared() || n > storage_->capacity())) {
      if (storage_.shared()) {
        handle_type fresh;
        fresh->resize(n);
        detail::eval_into(fresh->data(), static_cast<int>(n), 1, e);
        storage_.swap(fresh);
      } else {
        array_type block(n);
        detail::eval_into(block.data(), static_cast<int>(n), 1, e);
        storage_->swap(block);
      }
      rows_ = r;
      cols_ = c;
      refresh();
      return;
    }
    resize_for_assign(r, c);
    detail::eval_into(data_, static_cast<int>(n), 1, e);
  }

  handle_type storage_;
  T* data_;
  int rows_;
  int cols_;
  int* dims_;
  int inc_;
  bool aux_flag_;
};

// Non-owning matrix view over a dense column-major table (leading dimension = rows).
template <class T, class Tag = tensl_tag> class exTenslMatrix {
 public:
  using value_type = typename std::remove_const<T>::type;

  exTenslMatrix() noexcept
      : data_(nullptr), rows_(0), dims_(&rows_), inc_(1), cols_(0), aux_flag_(false) {}
  exTenslMatrix(T* data, int rows, int cols) noexcept
      : data_(data), rows_(rows), dims_(&rows_), inc_(1), cols_(cols), aux_flag_(false) {}
  exTenslMatrix(const exTenslMatrix& o) noexcept
      : data_(o.data_),
        rows_(o.rows_),
        dims_(&rows_),
        inc_(o.inc_),
        cols_(o.cols_),
        aux_flag_(o.aux_flag_) {}
  exTenslMatrix& operator=(const exTenslMatrix& o) noexcept {
    data_ = o.data_;
    rows_ = o.rows_;
    cols_ = o.cols_;
    inc_ = o.inc_;
    aux_flag_ = o.aux_flag_;
    dims_ = &rows_;
    return *this;
  }

  T* data() const noexcept { return data_; }
  int rows() const noexcept { return rows_; }
  int cols() const noexcept { return cols_; }
  int ld() const noexcept { return *dims_; }
  int inc() const noexcept { return inc_; }
  bool aux_flag() const noexcept { return aux_flag_; }
  int size() const noexcept { return detail::shape_count(rows_, cols_); }
  T& operator()(int i, int j) const noexcept {
    return data_[i + static_cast<std::ptrdiff_t>(j) * *dims_];
  }
  VectorRange<T, Tag> col(int k) const noexcept {
    int n = rows_ < 0 ? 0 : rows_;
    return VectorRange<T, Tag>(data_ + static_cast<std::ptrdiff_t>(k) * *dims_, n, true, aux_flag_);
  }

 private:
  T* data_;
  int rows_;
  int* dims_;
  int inc_;
  int cols_;
  bool aux_flag_;
};

}  // namespace Container

namespace detail {

template <class T, class Tag, class Opt>
struct operand_traits<Container::TenslMatrix<T, Tag, Opt>, void> {
  static constexpr bool is_container = true;
  static constexpr bool is_operand = true;
  using leaf_type = DenseLeaf<const T>;
  static leaf_type make(const Container::TenslMatrix<T, Tag, Opt>& m) {
    return leaf_type(m.data(), m.size(), 1, m.rows(), m.cols(), m.ld(), true);
  }
};
template <class T, class Tag> struct operand_traits<Container::exTenslMatrix<T, Tag>, void> {
  static constexpr bool is_container = true;
  static constexpr bool is_operand = true;
  using leaf_type = DenseLeaf<const T>;
  static leaf_type make(const Container::exTenslMatrix<T, Tag>& m) {
    return leaf_type(m.data(), m.size(), 1, m.rows(), m.cols(), m.ld(), true);
  }
};

}  // namespace detail

// A matrix of rows by cols zeros (negative extents count as 0).
inline Container::TenslMatrix<double> zeros(int rows, int cols) {
  return Container::TenslMatrix<double>(rows < 0 ? 0 : rows, cols < 0 ? 0 : cols, 0.0);
}

// [a, b]: the columns of a followed by the columns of b. An operand without elements is left out;
// otherwise both must have the same number of rows.
template <
    class A, class B,
    typename std::enable_if<detail::is_container_v<A> && detail::is_container_v<B>, int>::type = 0>
Container::TenslMatrix<typename std::common_type<detail::value_t<A>, detail::value_t<B>>::type>
horzcat(const A& a, const B& b) {
  using V = typename std::common_type<detail::value_t<A>, detail::value_t<B>>::type;
  auto la = detail::to_leaf(a);
  auto lb = detail::to_leaf(b);
  int ra = la.rows() < 0 ? 0 : la.rows(), ca = la.cols() < 0 ? 0 : la.cols();
  int rb = lb.rows() < 0 ? 0 : lb.rows(), cb = lb.cols() < 0 ? 0 : lb.cols();
  int na = detail::shape_count(ra, ca), nb = detail::shape_count(rb, cb);
  int rows = na ? ra : rb;
  if (na && nb && ra != rb) TenslError("horzcat: dimensions of the operands are not consistent\n");
  int cols = (na ? ca : 0) + (nb ? cb : 0);
  if (na == 0 && nb == 0) {
    rows = std::max(ra, rb);
    cols = ca + cb;
  }
  Container::TenslMatrix<V> out(rows, cols, V());
  V* p = out.data();
  for (int k = 0; k < na; ++k) p[k] = static_cast<V>(la.at(k));
  for (int k = 0; k < nb; ++k) p[na + k] = static_cast<V>(lb.at(k));
  return out;
}

}  // namespace tensl

#endif
