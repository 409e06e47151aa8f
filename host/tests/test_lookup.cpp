// The host's SDIF-buffer lookup, which fog~ calls in the audio thread at every marker event:
// it takes no lock and stays exact while other threads create and free objects, which replaces
// the host's table of live objects under it.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "lock_counter.h"
#include "zhost/testhost.h"

using namespace zhost;

namespace {

// Replacements of the table in the stress test below. ThreadSanitizer sees a reader and a
// writer at one table without an order between them within a few thousand replacements, and
// slows each one down tenfold; AddressSanitizer needs the reader to touch the freed table.
#if defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define ZT_TSAN 1
#endif
#endif
#if defined(__SANITIZE_THREAD__) || defined(ZT_TSAN)
const int kReplacements = 200000;
#else
const int kReplacements = 1000000;
#endif

t_sdif_buffer_lookup_fn published_lookup() {
  t_object *fn = gensym("##SDIF-buffer-lookup")->s_thing;
  return reinterpret_cast<t_sdif_buffer_lookup_fn>(reinterpret_cast<void *>(fn));
}

TEST(Lookup, TakesNoLock) {
  if (!zhost_tests::LockCount::available()) GTEST_SKIP() << "locks are not counted here";
  Patch p;
  t_sdif_buffer *sb = p.make_sdif_buffer("frames");
  ASSERT_NE(sb, nullptr);
  t_object *plain = p.create("zt_inlets");
  ASSERT_NE(plain, nullptr);
  t_sdif_buffer_lookup_fn lookup = published_lookup();
  ASSERT_NE(lookup, nullptr);
  t_symbol *frames = gensym("frames"), *nobody = gensym("nobody"), *cls = gensym("zt_inlets");
  {
    zhost_tests::LockCount locks;
    std::mutex m;
    m.lock();  // the counter itself counts
    m.unlock();
    ASSERT_EQ(locks.count(), 1);
    locks.reset();
    EXPECT_EQ(lookup(frames), sb);
    EXPECT_EQ(lookup(nobody), nullptr);
    EXPECT_EQ(object_classname(plain), cls);
    EXPECT_EQ(locks.count(), 0);
  }
}

// One thread looks a live SDIF-buffer up without pause while this one creates and frees
// objects, each of which replaces the table: every lookup finds it, and one of a freed buffer's
// name finds nothing.
TEST(Lookup, ExactDuringReplacementsOfTheTable) {
  Patch p;
  t_sdif_buffer *keep = p.make_sdif_buffer("keep");
  ASSERT_NE(keep, nullptr);
  t_sdif_buffer_lookup_fn lookup = published_lookup();
  ASSERT_NE(lookup, nullptr);
  t_symbol *name = gensym("keep");
  t_symbol *nobody = gensym("nobody here");
  std::atomic<bool> stop{false};
  std::atomic<long> lookups{0}, wrong{0};
  std::thread reader([&] {
    while (!stop.load()) {
      if (lookup(name) != keep) wrong.fetch_add(1);
      if (lookup(nobody) != nullptr) wrong.fetch_add(1);
      lookups.fetch_add(1);
    }
  });
  for (int i = 0; i < 400; ++i) {
    t_object *o = p.create("zt_inlets");
    ASSERT_NE(o, nullptr);
    t_object *b = p.create("buffer~ zt_lookup_" + std::to_string(i % 7));
    ASSERT_NE(b, nullptr);
    p.destroy(o);
    p.destroy(b);
  }
  while (lookups.load() < 1000) std::this_thread::yield();
  stop.store(true);
  reader.join();
  EXPECT_EQ(wrong.load(), 0);
  EXPECT_EQ(lookup(name), keep);
  t_sdif_buffer *gone = p.make_sdif_buffer("gone");
  ASSERT_NE(gone, nullptr);
  EXPECT_EQ(lookup(gensym("gone")), gone);
  p.destroy(&gone->sb_obj);
  EXPECT_EQ(lookup(gensym("gone")), nullptr);
}

// The writer frees a replaced table only once no reader can still be reading it, whichever of
// the two counters the reader counted itself in. A writer that waited for one counter only
// would free a table under a reader that chose its counter just before the writer switched
// them, counted itself in just after the writer looked, and was still reading when the writer
// replaced the table again: rare for one replacement, so the readers look without pause while
// the writer replaces the table some hundred thousand times (a freed table read is then a
// fault under the sanitizers, or a wrong answer). Two readers: more would keep the writer
// waiting for readers stopped by the scheduler while counted in, and make fewer replacements.
TEST(Lookup, AReplacedTableOutlivesItsReadersOnBothCounters) {
  Patch p;
  t_object *keep = p.create("zt_inlets");
  ASSERT_NE(keep, nullptr);
  t_symbol *cls = gensym("zt_inlets");
  std::atomic<bool> stop{false};
  std::atomic<long> wrong{0};
  std::vector<std::thread> readers;
  for (int r = 0; r < 2; ++r)
    readers.emplace_back([&] {
      while (!stop.load(std::memory_order_relaxed))
        if (object_classname(keep) != cls) wrong.fetch_add(1);
    });
  // A clock is the cheapest object: its creation and its free replace the table once each.
  for (int i = 0; i < kReplacements / 2; ++i) clock_free(clock_new(nullptr, nullptr));
  stop.store(true);
  for (std::thread &t : readers) t.join();
  EXPECT_EQ(wrong.load(), 0);
}

}  // namespace
