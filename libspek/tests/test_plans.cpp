// Plan lists, caches, plan entries and the shared pools.
#include "libspek/libspek.h"
#include "libspek/libspek_plans.h"
#include "libspek/tests/naive.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

using namespace spektest;
using namespace libspek_implementation;

namespace {

ListInfo* as_list(fft_list_s* h) { return static_cast<ListInfo*>(h); }

template <typename L> std::vector<int> sizes(const L& sub) {
  std::vector<int> s;
  for (auto* e : sub) s.push_back(e->size);
  return s;
}

TEST(PlanList, CreateMakesPowersOfTwoUpToTheMaxima) {
  for (auto maxima : {std::pair<int, int>{0, 0}, {1, 1}, {-5, -5}}) {
    fft_list_s* h = spk_create_fft_list(maxima.first, maxima.second);
    ASSERT_TRUE(h->is_list);
    ListInfo* l = as_list(h);
    EXPECT_TRUE(l->srxinfo_f.empty() && l->srxinfo_d.empty() && l->macinfo_f.empty() &&
                l->macinfo_d.empty() && l->netlibinfo_f.empty() && l->netlibinfo_d.empty());
    spk_free_fft_list(h);
  }
  fft_list_s* h = spk_create_fft_list(1000, 0);
  ListInfo* l = as_list(h);
  const std::vector<int> expect = {512, 256, 128, 64, 32, 16, 8, 4, 2};  // newest first
  EXPECT_EQ(sizes(l->srxinfo_f), expect);
  EXPECT_EQ(sizes(l->macinfo_f), expect);
  EXPECT_TRUE(l->netlibinfo_f.empty() && l->srxinfo_d.empty() && l->macinfo_d.empty());
  spk_free_cache(h);  // frees a list exactly like spk_free_fft_list

  h = spk_create_fft_list(0, 2);
  EXPECT_EQ(sizes(as_list(h)->srxinfo_d), std::vector<int>{2});
  EXPECT_EQ(sizes(as_list(h)->macinfo_d), std::vector<int>{2});
  spk_free_fft_list(h);

  // A maximum that is itself a power of two is included.
  h = spk_create_fft_list(0, 1024);
  EXPECT_EQ(as_list(h)->macinfo_d.front()->size, 1024);
  double x[1024] = {};
  x[0] = 1;
  EXPECT_EQ(libspek::realfft(x, x, 1024, 1, h), 1);
  EXPECT_EQ(x[1], 1.0);  // Nyquist value of an impulse
  spk_free_fft_list(h);
  spk_free_fft_list(nullptr);
  spk_free_cache(nullptr);
}

TEST(PlanList, ExtendAddsOnlyWhatIsMissing) {
  fft_list_s* h = spk_create_fft_list(0, 0);
  ListInfo* l = as_list(h);
  spk_extend_fft_list_d(h, 1024);
  spk_extend_fft_list_d(h, 1024);
  EXPECT_EQ(sizes(l->srxinfo_d), std::vector<int>{1024});
  EXPECT_EQ(sizes(l->macinfo_d), std::vector<int>{1024});
  EXPECT_EQ(l->macinfo_d.front()->infos.size(), 1u);
  EXPECT_TRUE(l->netlibinfo_d.empty());

  // A size that is not a power of two gets all three backends.
  spk_extend_fft_list_d(h, 12);
  auto* s12 = l->srxinfo_d.front();
  EXPECT_EQ(s12->size, 12);
  EXPECT_EQ(s12->ip[0], 6);
  EXPECT_EQ(s12->ip[1], 12);
  auto* m12 = l->macinfo_d.front();
  EXPECT_EQ(m12->log2n, 3u);
  EXPECT_EQ(m12->infos.size(), 1u);
  ASSERT_EQ(l->netlibinfo_d.size(), 1u);
  EXPECT_EQ(l->netlibinfo_d.front()->infos.size(), 1u);
  EXPECT_NE(l->netlibinfo_d.front()->infos.front()->wsave_r, nullptr);

  // Size 1: tables with only the size words, platform exponent 0, no FFTPACK.
  spk_extend_fft_list_d(h, 1);
  EXPECT_EQ(l->srxinfo_d.front()->ip[0], 0);
  EXPECT_EQ(l->srxinfo_d.front()->ip[1], 1);
  EXPECT_EQ(l->macinfo_d.front()->log2n, 0u);
  EXPECT_EQ(l->netlibinfo_d.size(), 1u);
  double one = 4.0;
  EXPECT_EQ(libspek::realfft(&one, &one, 1, 1, h), 1);
  EXPECT_EQ(one, 4.0);

  // Float plans go to the float sub-lists only.
  spk_extend_fft_list_f(h, 6);
  EXPECT_EQ(sizes(l->netlibinfo_f), std::vector<int>{6});
  EXPECT_EQ(l->netlibinfo_d.size(), 1u);

  // Ignored: null, a cache, sizes below 1.
  const auto before =
      std::vector<std::size_t>{l->srxinfo_d.size(), l->macinfo_d.size(), l->netlibinfo_d.size()};
  fft_list_s* cache = spk_create_cache();
  spk_extend_fft_list_d(nullptr, 16);
  spk_extend_fft_list_d(cache, 16);
  spk_extend_fft_list_d(h, 0);
  spk_extend_fft_list_d(h, -8);
  spk_extend_fft_list_f(cache, 16);
  EXPECT_EQ(
      (std::vector<std::size_t>{l->srxinfo_d.size(), l->macinfo_d.size(), l->netlibinfo_d.size()}),
      before);
  EXPECT_EQ(static_cast<CacheInfo*>(cache)->info, nullptr);
  spk_free_fft_list(cache);
  for (auto* e : l->macinfo_d) EXPECT_EQ(e->uses, 0);
  spk_free_fft_list(h);
}

TEST(PlanEntries, TakeAddsAWorkAreaOnlyWhenAllAreBusy) {
  fft_list_s* h = spk_create_fft_list(0, 0);
  spk_extend_fft_list_d(h, 10);
  ListInfo* l = as_list(h);
  auto* mac = find(l->macinfo_d, 10);
  ASSERT_NE(mac, nullptr);
  auto* a = mac->take();
  ++mac->uses;
  auto* b = mac->take();
  EXPECT_NE(a, b);
  EXPECT_EQ(mac->infos.size(), 2u);
  EXPECT_EQ(mac->uses, 2);
  give_back(a);
  give_back(b);
  EXPECT_EQ(mac->uses, 0);
  EXPECT_FALSE(a->busy || b->busy);
  ++mac->uses;
  EXPECT_EQ(mac->take(), a);  // the first free one
  give_back(a);
  EXPECT_EQ(mac->infos.size(), 2u);

  // FFTPACK: the work area made by extend is reused, a second taker gets a new one.
  auto* net = find(l->netlibinfo_d, 10);
  auto* n1 = net->take();
  EXPECT_EQ(net->infos.size(), 1u);
  ++net->uses;
  auto* n2 = net->take();
  EXPECT_NE(n1, n2);
  EXPECT_EQ(net->infos.size(), 2u);
  EXPECT_NE(n2->wsave_c, nullptr);
  give_back(n1);
  give_back(n2);
  EXPECT_EQ(net->uses, 0);

  auto* srx = find(l->srxinfo_d, 10);
  ++srx->uses;
  EXPECT_EQ(srx->take(), srx->take());  // one shared work area
  EXPECT_EQ(srx->take()->entry, srx);
  srx->uses -= 2;
  spk_free_fft_list(h);
}

TEST(Pools, SecondTakerGetsASecondWorkAreaOfTheSameEntry) {
  auto& pool = _fft_global_macinfo_d;
  const int entries = pool.entry_count();
  auto* a = pool.alloc(1 << 14);
  auto* b = pool.alloc(1 << 14);
  EXPECT_EQ(pool.entry_count(), entries + 1);
  EXPECT_EQ(a->entry, b->entry);
  EXPECT_NE(a, b);
  EXPECT_EQ(a->entry->uses, 2);
  EXPECT_TRUE(a->busy && b->busy);
  pool.give_back(a);
  pool.give_back(b);
  EXPECT_EQ(a->entry->uses, 0);
  EXPECT_FALSE(a->busy || b->busy);
  EXPECT_EQ(a->entry->infos.size(), 2u);
  auto* c = pool.alloc(1 << 14);  // no new entry, no new work area
  EXPECT_EQ(pool.entry_count(), entries + 1);
  EXPECT_EQ(c->entry->infos.size(), 2u);
  pool.give_back(c);
}

TEST(Pools, TearDownMakesOnePassAndLeavesHeldEntriesAlone) {
  // A pool of our own, torn down while one of its work areas is still held.
  auto* pool = new fft_global_info<MacFFTInfo, double>;
  auto* freeArea = pool->alloc(64);
  auto* heldArea = pool->alloc(128);
  pool->give_back(freeArea);
  auto* heldEntry = heldArea->entry;
  delete pool;  // returns at once: the free entry is deleted, the held one kept
  EXPECT_FALSE(heldEntry->valid);
  EXPECT_EQ(heldEntry->uses, 1);
  // Its holder can still compute with it and give it back.
  std::vector<double> x(2 * 128, 0.0);  // 128 complex values
  x[0] = 1.0;
  EXPECT_EQ(heldEntry->complexdft(x.data(), x.data(), 1, heldArea), 1);
  EXPECT_EQ(x[2], 1.0);
  fft_global_info<MacFFTInfo, double>::give_back(heldArea);
  EXPECT_EQ(heldEntry->uses, 0);
  delete heldEntry;
}

// Runs transforms of several sizes and backends on one handle and returns the
// results, so that concurrent runs can be compared with a serial one.
std::vector<double> workload(fft_list_s* handle, unsigned seed) {
  std::vector<double> all;
  for (int n : {64, 1024, 60, 100}) {
    auto x = random_values(2 * n, seed + n);
    std::vector<double> y(2 * n);
    if (libspek::realfft(x.data(), y.data(), n, 1, handle) != 1) return {};
    if (libspek::complexfft(x.data(), x.data(), n, -1, handle) != 1) return {};
    all.insert(all.end(), y.begin(), y.begin() + n);
    all.insert(all.end(), x.begin(), x.end());
  }
  double d[64];
  for (int i = 0; i < 64; ++i) d[i] = i + seed;
  if (libspek::realdct(d, d, 64, 1, handle) != 1) return {};
  all.insert(all.end(), d, d + 64);
  return all;
}

TEST(Pools, ThreadsShareThePoolsAndTheirOwnHandles) {
  // Reference results on this thread, with the shared pools.
  const auto ref0 = workload(nullptr, 1), ref1 = workload(nullptr, 2);
  ASSERT_FALSE(ref0.empty());
  bool ok[3][2] = {{true, true}, {true, true}, {true, true}};
  auto run = [&](int t) {
    const unsigned seed = 1 + t;
    const auto& ref = t == 0 ? ref0 : ref1;
    fft_list_s* cache = spk_create_cache();
    fft_list_s* list = spk_create_fft_list(0, 0);
    for (int n : {64, 1024, 60, 100}) spk_extend_fft_list_d(list, n);
    for (int rep = 0; rep < 20; ++rep) {
      if (workload(nullptr, seed) != ref) ok[0][t] = false;
      if (workload(cache, seed) != ref) ok[1][t] = false;
      if (workload(list, seed) != ref) ok[2][t] = false;
    }
    spk_free_cache(cache);
    spk_free_fft_list(list);
  };
  std::thread a(run, 0), b(run, 1);
  a.join();
  b.join();
  for (auto& row : ok) {
    EXPECT_TRUE(row[0]);
    EXPECT_TRUE(row[1]);
  }
  // Everything was given back.
  for (int n : {64, 1024}) EXPECT_EQ(_fft_global_macinfo_d.peek(n)->uses, 0);
  for (int n : {60, 100}) EXPECT_EQ(_fft_global_netlibinfo_d.peek(n)->uses, 0);
}

TEST(Freemem, ReleasesUnusedPlansAndKeepsHeldOnesUntilGivenBack) {
  libspek::freemem();
  libspek::freemem();  // empty pools: nothing happens
  EXPECT_EQ(_fft_global_macinfo_d.entry_count(), 0);
  EXPECT_EQ(_fft_global_srxinfo_d.entry_count(), 0);

  double x[512] = {}, y[512];
  x[1] = 1;
  fft_list_s* cache = spk_create_cache();
  ASSERT_EQ(libspek::realfft(x, y, 512, 1, cache), 1);  // held by the cache
  ASSERT_EQ(spk_realfft_d(x, y, 256, 1), 1);
  ASSERT_EQ(spk_realdct_d(x, y, 32, 1), 1);
  ASSERT_EQ(spk_realfft_d(x, y, 30, 1), 1);  // FFTPACK
  auto* held = _fft_global_macinfo_d.peek(512);
  ASSERT_NE(held, nullptr);
  const int netlibEntries = _fft_global_netlibinfo_d.entry_count();

  spk_freemem();
  // Only the held entry survives, invalid; FFTPACK plans stay.
  EXPECT_EQ(_fft_global_macinfo_d.entry_count(), 1);
  EXPECT_EQ(_fft_global_srxinfo_d.entry_count(), 0);
  EXPECT_EQ(_fft_global_macinfo_d.peek(512), nullptr);
  EXPECT_FALSE(held->valid);
  EXPECT_EQ(held->uses, 1);
  EXPECT_EQ(_fft_global_netlibinfo_d.entry_count(), netlibEntries);
  EXPECT_NE(_fft_global_netlibinfo_d.peek(30), nullptr);

  // The cache still computes on its held work area.
  ASSERT_EQ(libspek::realfft(x, y, 512, 1, cache), 1);
  EXPECT_EQ(y[0], 1.0);
  // A null handle makes a new entry for 512.
  ASSERT_EQ(spk_realfft_d(x, y, 512, 1), 1);
  EXPECT_EQ(_fft_global_macinfo_d.entry_count(), 2);
  EXPECT_NE(_fft_global_macinfo_d.peek(512), held);

  spk_clear_cache(cache);
  libspek::freemem();
  EXPECT_EQ(_fft_global_macinfo_d.entry_count(), 0);
  spk_free_cache(cache);
}

}  // namespace
