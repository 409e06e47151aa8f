// Tags, element types and the shared, reference-counted element storage of the toolkit.
#ifndef TENSL_TENSL_STORAGE_H
#define TENSL_TENSL_STORAGE_H

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <new>
#include <vector>

namespace tensl {

// Empty tag types that select container variants; every container of the system uses the defaults.
struct tensl_tag {};
struct options_vec_on {};
struct true_tag {};
struct false_tag {};

namespace allocator {

// Stateless allocator over the C heap. Blocks are aligned as malloc aligns them (16 bytes on the
// platforms we build for); the packed kernels still test every address before using aligned loads.
template <class T> class aligned_allocator {
 public:
  using value_type = T;
  using pointer = T*;
  using const_pointer = const T*;
  using reference = T&;
  using const_reference = const T&;
  using size_type = std::size_t;
  using difference_type = std::ptrdiff_t;
  template <class U> struct rebind { using other = aligned_allocator<U>; };

  aligned_allocator() noexcept = default;
  template <class U> aligned_allocator(const aligned_allocator<U>&) noexcept {}

  T* allocate(std::size_t n, const void* /*hint*/ = nullptr) {
    if (n > std::numeric_limits<std::size_t>::max() / sizeof(T)) throw std::bad_alloc();
    void* p = std::malloc(n * sizeof(T) == 0 ? 1 : n * sizeof(T));
    if (p == nullptr) throw std::bad_alloc();
    return static_cast<T*>(p);
  }
  void deallocate(T* p, std::size_t) noexcept { std::free(p); }

  std::size_t max_size() const noexcept {
    return std::numeric_limits<std::size_t>::max() / sizeof(T);
  }

  template <class U> bool operator==(const aligned_allocator<U>&) const noexcept { return true; }
  template <class U> bool operator!=(const aligned_allocator<U>&) const noexcept { return false; }
};

}  // namespace allocator

// Reference-counted handle of an element array. All handles of one storage share the pointee, the
// (plain, non-atomic) count and the owner flag; the last release destroys the array when owned.
template <class Array, class CountAlloc = allocator::aligned_allocator<int>, bool Flag = true>
class refcnt_ptr {
 public:
  // A fresh handle: an empty array and a count of 1.
  refcnt_ptr() : pointee_(nullptr), count_(nullptr), owner_(true) {
    pointee_ = new Array();
    try {
      count_ = count_alloc_.allocate(1);
    } catch (...) {
      delete pointee_;
      throw;
    }
    *count_ = 1;
  }

  refcnt_ptr(const refcnt_ptr& other)
      : pointee_(other.pointee_), count_(other.count_), owner_(other.owner_) {
    if (count_) ++*count_;
  }

  refcnt_ptr& operator=(const refcnt_ptr& other) {
    if (this == &other) return *this;
    if (other.count_) ++*other.count_;  // before release: other may share our storage
    release();
    pointee_ = other.pointee_;
    count_ = other.count_;
    owner_ = other.owner_;
    return *this;
  }

  ~refcnt_ptr() { release(); }

  Array* get() const noexcept { return pointee_; }
  Array& operator*() const noexcept { return *pointee_; }
  Array* operator->() const noexcept { return pointee_; }
  int use_count() const noexcept { return count_ ? *count_ : 0; }
  bool shared() const noexcept { return count_ != nullptr && *count_ > 1; }
  bool owner() const noexcept { return owner_; }

  void swap(refcnt_ptr& other) noexcept {
    Array* p = pointee_;
    pointee_ = other.pointee_;
    other.pointee_ = p;
    int* c = count_;
    count_ = other.count_;
    other.count_ = c;
    bool o = owner_;
    owner_ = other.owner_;
    other.owner_ = o;
  }

 private:
  // GCC 12 at -O2 warns "pointer may be used after free" at the decrement when
  // two releases of handles that share one count are inlined into one function
  // (a copy taken by value, then the original): its flow analysis cannot see
  // that the first release only lowers the count. Every holder took its own
  // reference, so the count is freed exactly once, by the last release.
#if defined(__GNUC__) && !defined(__clang__) && __GNUC__ >= 12
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wuse-after-free"
#endif
  void release() noexcept {
    if (count_ == nullptr) return;
    if (--*count_ > 0) return;
    if (owner_) delete pointee_;
    count_alloc_.deallocate(count_, 1);
    count_ = nullptr;
    pointee_ = nullptr;
  }
#if defined(__GNUC__) && !defined(__clang__) && __GNUC__ >= 12
#pragma GCC diagnostic pop
#endif

  CountAlloc count_alloc_;
  Array* pointee_;
  int* count_;
  bool owner_;
};

namespace tensl_indices {

// A position counted from 1 (index 1 is the first element).
struct FortranIndex {
  std::int32_t value;
  FortranIndex() noexcept : value(0) {}
  FortranIndex(int v) noexcept : value(v) {}  // NOLINT: converts implicitly, as an int does
  operator int() const noexcept { return value; }
};

}  // namespace tensl_indices

namespace tensl_cplx_class {

// Complex number: re then im.
template <class T> struct cplx {
  T re;
  T im;
  cplx() noexcept : re(0), im(0) {}
  cplx(T r) noexcept : re(r), im(0) {}  // NOLINT: a real is a complex with zero imaginary part
  cplx(T r, T i) noexcept : re(r), im(i) {}

  T real() const noexcept { return re; }
  T imag() const noexcept { return im; }

  friend cplx operator+(const cplx& a, const cplx& b) { return cplx(a.re + b.re, a.im + b.im); }
  friend cplx operator-(const cplx& a, const cplx& b) { return cplx(a.re - b.re, a.im - b.im); }
  friend cplx operator-(const cplx& a) { return cplx(-a.re, -a.im); }
  friend cplx operator*(const cplx& a, const cplx& b) {
    return cplx(a.re * b.re - a.im * b.im, a.re * b.im + a.im * b.re);
  }
  // Division: d = 1 / (e*e + f*f); ((e*a + f*b) * d, (e*b - f*a) * d).
  friend cplx operator/(const cplx& a, const cplx& b) {
    T d = T(1) / (b.re * b.re + b.im * b.im);
    return cplx((b.re * a.re + b.im * a.im) * d, (b.re * a.im - b.im * a.re) * d);
  }
  // A real factor scales both parts.
  friend cplx operator*(const cplx& a, T s) { return cplx(a.re * s, a.im * s); }
  friend cplx operator*(T s, const cplx& a) { return cplx(s * a.re, s * a.im); }
  friend cplx operator/(const cplx& a, T s) { return cplx(a.re / s, a.im / s); }
  friend cplx operator+(const cplx& a, T s) { return cplx(a.re + s, a.im); }
  friend cplx operator+(T s, const cplx& a) { return cplx(s + a.re, a.im); }
  friend cplx operator-(const cplx& a, T s) { return cplx(a.re - s, a.im); }
  friend cplx operator-(T s, const cplx& a) { return cplx(s - a.re, -a.im); }
  friend bool operator==(const cplx& a, const cplx& b) { return a.re == b.re && a.im == b.im; }
  friend bool operator!=(const cplx& a, const cplx& b) { return !(a == b); }
};

}  // namespace tensl_cplx_class

namespace detail {
// Element storage of vectors and matrices: a growable contiguous array over the heap allocator.
template <class T> using storage_array = std::vector<T, allocator::aligned_allocator<T>>;
template <class T>
using storage_handle = refcnt_ptr<storage_array<T>, allocator::aligned_allocator<int>, true>;
}  // namespace detail

}  // namespace tensl

#endif
