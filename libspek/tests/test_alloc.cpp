// Exhausted memory while plans are made: the library's allocations through
// operator new fail on request, and every failure must leave consistent state.
#include "libspek/libspek.h"
#include "libspek/libspek_plans.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <new>
#include <vector>

namespace {
// Number of further allocations that succeed; -1 = never fail.
int g_allowed = -1;
bool g_failed = false;

void* counted_alloc(std::size_t n) {
  if (g_allowed == 0) {
    g_failed = true;
    return nullptr;
  }
  if (g_allowed > 0) --g_allowed;
  return std::malloc(n ? n : 1);
}
}  // namespace

void* operator new(std::size_t n) {
  void* p = counted_alloc(n);
  if (!p) throw std::bad_alloc();
  return p;
}
void* operator new[](std::size_t n) {
  void* p = counted_alloc(n);
  if (!p) throw std::bad_alloc();
  return p;
}
void* operator new(std::size_t n, const std::nothrow_t&) noexcept { return counted_alloc(n); }
void* operator new[](std::size_t n, const std::nothrow_t&) noexcept { return counted_alloc(n); }
// Out of line, so that the compiler does not pair an inlined free with the
// replaced operator new and warn about a mismatch.
__attribute__((noinline)) static void heap_free(void* p) noexcept { std::free(p); }
void operator delete(void* p) noexcept { heap_free(p); }
void operator delete[](void* p) noexcept { heap_free(p); }
void operator delete(void* p, std::size_t) noexcept { heap_free(p); }
void operator delete[](void* p, std::size_t) noexcept { heap_free(p); }

using namespace libspek_implementation;

namespace {

// Calls f with the k-th allocation failing, for k = 0, 1, ..., until a call
// runs without a failure. check(k) runs after each failed call.
template <typename F, typename C> int fail_each_allocation(F f, C check) {
  for (int k = 0; k < 1000; ++k) {
    g_failed = false;
    g_allowed = k;
    f();
    g_allowed = -1;
    if (!g_failed) return k;
    check(k);
  }
  return -1;
}

TEST(OutOfMemory, NullHandleTransformsFailCleanly) {
  struct Case {
    int n;
    int (*fn)(double*, double*, int, int);
  };
  const Case cases[] = {
      {8, spk_realfft_d}, {6, spk_realfft_d}, {12, spk_complexfft_d}, {16, spk_realdct_d}};
  for (const auto& c : cases) {
    std::vector<double> x(2 * c.n, 1.0), y(2 * c.n, 5.0);
    int result = -1;
    const int steps = fail_each_allocation([&] { result = c.fn(x.data(), y.data(), c.n, 1); },
                                           [&](int k) {
                                             EXPECT_EQ(result, 0)
                                                 << "n " << c.n << " failing allocation " << k;
                                             EXPECT_EQ(y, std::vector<double>(2 * c.n, 5.0));
                                             // No use is left counted on whatever entry exists.
                                             if (auto* e = _fft_global_macinfo_d.peek(c.n)) {
                                               EXPECT_EQ(e->uses, 0);
                                             }
                                             if (auto* e = _fft_global_netlibinfo_d.peek(c.n)) {
                                               EXPECT_EQ(e->uses, 0);
                                             }
                                             if (auto* e = _fft_global_srxinfo_d.peek(c.n)) {
                                               EXPECT_EQ(e->uses, 0);
                                             }
                                           });
    EXPECT_GT(steps, 0) << "n " << c.n;
    EXPECT_EQ(result, 1);
    // Locks were released: the pool keeps working from another call.
    EXPECT_EQ(c.fn(x.data(), y.data(), c.n, 1), 1);
  }
}

TEST(OutOfMemory, ListOperationsPassTheFailureOnAndKeepFinishedEntries) {
  fft_list_s* list = spk_create_fft_list(0, 0);
  auto* l = static_cast<ListInfo*>(list);
  bool threw = false;
  const int steps = fail_each_allocation(
      [&] {
        threw = false;
        try {
          spk_extend_fft_list_d(list, 10);
        } catch (const std::bad_alloc&) {
          threw = true;
        }
      },
      [&](int) {
        EXPECT_TRUE(threw);
        for (auto* e : l->srxinfo_d) EXPECT_EQ(e->uses, 0);
        for (auto* e : l->macinfo_d) EXPECT_EQ(e->uses, 0);
        for (auto* e : l->netlibinfo_d) EXPECT_EQ(e->uses, 0);
      });
  EXPECT_GT(steps, 0);
  // Retrying after the failures never duplicates an entry.
  EXPECT_EQ(l->srxinfo_d.size(), 1u);
  EXPECT_EQ(l->macinfo_d.size(), 1u);
  EXPECT_EQ(l->netlibinfo_d.size(), 1u);
  std::vector<double> x(10, 1.0);
  EXPECT_EQ(libspek::realfft(x.data(), x.data(), 10, 1, list), 1);
  EXPECT_EQ(x[0], 10.0);
  spk_free_fft_list(list);

  // A failed create returns no list (and leaks nothing).
  fft_list_s* made = nullptr;
  fail_each_allocation(
      [&] {
        try {
          made = spk_create_fft_list(16, 16);
        } catch (const std::bad_alloc&) {
          made = nullptr;
        }
      },
      [&](int) { EXPECT_EQ(made, nullptr); });
  ASSERT_NE(made, nullptr);
  EXPECT_EQ(static_cast<ListInfo*>(made)->macinfo_d.size(), 4u);
  spk_free_fft_list(made);
}

TEST(OutOfMemory, TransformOnAFullListEntryFailsWithoutLeavingAUse) {
  fft_list_s* list = spk_create_fft_list(0, 0);
  spk_extend_fft_list_d(list, 8);
  auto* e = static_cast<ListInfo*>(list)->macinfo_d.front();
  auto* held = e->take();  // the only work area is busy, so a transform must make one
  ++e->uses;
  std::vector<double> x(8, 1.0);
  g_allowed = 0;
  EXPECT_EQ(libspek::realfft(x.data(), x.data(), 8, 1, list), 0);
  g_allowed = -1;
  EXPECT_EQ(e->uses, 1);
  EXPECT_EQ(x, std::vector<double>(8, 1.0));
  give_back(held);
  spk_free_fft_list(list);
}

TEST(OutOfMemory, CacheWhoseRefillFailsIsLeftEmpty) {
  fft_list_s* cache = spk_create_cache();
  auto* c = static_cast<CacheInfo*>(cache);
  std::vector<double> x(32, 1.0);
  ASSERT_EQ(libspek::realfft(x.data(), x.data(), 8, 1, cache), 1);
  auto* e8 = _fft_global_macinfo_d.peek(8);
  const int uses = e8->uses;
  g_allowed = 0;
  EXPECT_EQ(libspek::realfft(x.data(), x.data(), 1 << 15, 1, cache), 0);  // a new size
  g_allowed = -1;
  EXPECT_EQ(c->info, nullptr);
  EXPECT_EQ(c->size, 0);
  EXPECT_EQ(e8->uses, uses - 1);  // the old work area went back
  EXPECT_EQ(libspek::realfft(x.data(), x.data(), 8, 1, cache), 1);
  spk_free_cache(cache);
}

}  // namespace
