#include "testsupport/AllocationCounter.h"

#include <atomic>
#include <cstddef>
#include <cstdlib>
#include <new>

namespace {
std::atomic<bool> g_counting{false};
std::atomic<long> g_allocations{0};
std::atomic<bool> g_refuseRealloc{false};

void note() {
  if (g_counting.load(std::memory_order_relaxed))
    g_allocations.fetch_add(1, std::memory_order_relaxed);
}
}  // namespace

namespace zorvan {
namespace testing {

AllocationCount::AllocationCount() {
  g_allocations = 0;
  g_counting = true;
}
AllocationCount::~AllocationCount() { g_counting = false; }
long AllocationCount::count() const { return g_allocations.load(); }
void AllocationCount::reset() { g_allocations = 0; }

void refuseRealloc(bool refuse) { g_refuseRealloc = refuse; }

}  // namespace testing
}  // namespace zorvan

// The C heap, wrapped at link time (-Wl,--wrap=malloc and so on).
extern "C" {
void* __real_malloc(size_t n);
void* __real_calloc(size_t n, size_t m);
void* __real_realloc(void* p, size_t n);
void* __wrap_malloc(size_t n) {
  note();
  return __real_malloc(n);
}
void* __wrap_calloc(size_t n, size_t m) {
  note();
  return __real_calloc(n, m);
}
void* __wrap_realloc(void* p, size_t n) {
  note();
  if (g_refuseRealloc.load()) return nullptr;
  return __real_realloc(p, n);
}
}

// operator new takes its blocks from the C heap and gives them back to it.
void* operator new(size_t n) {
  note();
  void* p = __real_malloc(n ? n : 1);
  if (!p) throw std::bad_alloc();
  return p;
}
void* operator new[](size_t n) { return operator new(n); }
void* operator new(size_t n, const std::nothrow_t&) noexcept {
  note();
  return __real_malloc(n ? n : 1);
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
