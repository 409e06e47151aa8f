// The host's SDIF-buffer lookup, which fog~ calls in the audio thread at every marker event:
// it takes no lock and stays exact while other threads create and free objects, which replaces
// the host's table of live objects under it.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>

#include "lock_counter.h"
#include "zhost/testhost.h"

using namespace zhost;

namespace {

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

}  // namespace
