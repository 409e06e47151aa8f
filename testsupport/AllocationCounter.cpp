#include "testsupport/AllocationCounter.h"

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdlib>
#include <malloc.h>
#include <new>

namespace {
std::atomic<bool> g_counting{false};
std::atomic<long> g_allocations{0};
std::atomic<bool> g_refuseRealloc{false};
std::atomic<unsigned long> g_largest{0};
std::atomic<unsigned long> g_refuseAbove{0};
// Bytes in use since counting began (blocks freed that were made before count negative), and
// the highest value that has reached.
std::atomic<long long> g_live{0};
std::atomic<long long> g_peak{0};

// A block made (p) or about to be freed (-1), while counting.
void track(void* p, int sign) {
  if (!p || !g_counting.load(std::memory_order_relaxed)) return;
  const long long n = static_cast<long long>(malloc_usable_size(p)) * sign;
  const long long now = g_live.fetch_add(n, std::memory_order_relaxed) + n;
  long long seen = g_peak.load(std::memory_order_relaxed);
  while (now > seen && !g_peak.compare_exchange_weak(seen, now, std::memory_order_relaxed)) {
  }
}
void* made(void* p) {
  track(p, 1);
  return p;
}

void note() {
  if (g_counting.load(std::memory_order_relaxed))
    g_allocations.fetch_add(1, std::memory_order_relaxed);
}

// Notes a request of n bytes; false when it is to be refused.
bool admit(size_t n) {
  if (g_counting.load(std::memory_order_relaxed)) {
    unsigned long seen = g_largest.load(std::memory_order_relaxed);
    while (n > seen && !g_largest.compare_exchange_weak(seen, n, std::memory_order_relaxed)) {
    }
  }
  const unsigned long limit = g_refuseAbove.load(std::memory_order_relaxed);
  return limit == 0 || n <= limit;
}

// n * m, or the largest size when the product overflows (a request that is then refused).
size_t product(size_t n, size_t m) { return m && n > static_cast<size_t>(-1) / m ? -1 : n * m; }
}  // namespace

namespace zorvan {
namespace testing {

AllocationCount::AllocationCount() {
  g_allocations = 0;
  g_largest = 0;
  g_live = 0;
  g_peak = 0;
  g_counting = true;
}
AllocationCount::~AllocationCount() { g_counting = false; }
long AllocationCount::count() const { return g_allocations.load(); }
void AllocationCount::reset() {
  g_allocations = 0;
  g_largest = 0;
  g_live = 0;
  g_peak = 0;
}
unsigned long AllocationCount::largest() const { return g_largest.load(); }
unsigned long AllocationCount::peak() const {
  return static_cast<unsigned long>(std::max(0LL, g_peak.load()));
}

void refuseRealloc(bool refuse) { g_refuseRealloc = refuse; }
void refuseAbove(unsigned long bytes) { g_refuseAbove = bytes; }

}  // namespace testing
}  // namespace zorvan

// The C heap, wrapped at link time (-Wl,--wrap=malloc and so on).
extern "C" {
void* __real_malloc(size_t n);
void* __real_calloc(size_t n, size_t m);
void* __real_realloc(void* p, size_t n);
void __real_free(void* p);
void* __wrap_malloc(size_t n) {
  note();
  if (!admit(n)) return nullptr;
  return made(__real_malloc(n));
}
void* __wrap_calloc(size_t n, size_t m) {
  note();
  if (!admit(product(n, m))) return nullptr;
  return made(__real_calloc(n, m));
}
void* __wrap_realloc(void* p, size_t n) {
  note();
  if (g_refuseRealloc.load() || !admit(n)) return nullptr;
  const long long before =
      p && g_counting.load() ? static_cast<long long>(malloc_usable_size(p)) : 0;
  void* q = __real_realloc(p, n);
  if (q || n == 0) g_live.fetch_sub(before, std::memory_order_relaxed);
  return made(q);
}
void __wrap_free(void* p) {
  track(p, -1);
  __real_free(p);
}
}

// operator new takes its blocks from the C heap and gives them back to it.
void* operator new(size_t n) {
  note();
  if (!admit(n)) throw std::bad_alloc();
  void* p = __real_malloc(n ? n : 1);
  if (!p) throw std::bad_alloc();
  return made(p);
}
void* operator new[](size_t n) { return operator new(n); }
void* operator new(size_t n, const std::nothrow_t&) noexcept {
  note();
  if (!admit(n)) return nullptr;
  return made(__real_malloc(n ? n : 1));
}
void* operator new[](size_t n, const std::nothrow_t& t) noexcept { return operator new(n, t); }

// Out of line, so that the compiler does not pair an inlined free with the
// replaced operator new and warn about a mismatch.
__attribute__((noinline)) static void heapFree(void* p) noexcept { std::free(p); }
void operator delete(void* p) noexcept { heapFree(p); }
void operator delete[](void* p) noexcept { heapFree(p); }
void operator delete(void* p, size_t) noexcept { heapFree(p); }
void operator delete[](void* p, size_t) noexcept { heapFree(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { heapFree(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { heapFree(p); }
