// Clocks: deterministic stepping, delays, unset and free; real-time mode with a clock armed
// from the audio thread; critical regions.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "wait_until.h"
#include "zhost/testhost.h"

using namespace zhost;
using zhost_tests::wait_until;

TEST(Clock, ArmedFromPerformRunsOncePerVectorAfterIt) {
  Patch p;
  t_object *c = p.create("zt_clock~");
  ASSERT_NE(c, nullptr);
  Capture &ticks = p.capture(c, 0);
  ASSERT_TRUE(p.dsp_start(1000, 10));  // 10 ms per vector
  double t0 = now();
  p.step(3);
  ASSERT_EQ(ticks.size(), 3u);
  for (size_t i = 0; i < 3; ++i) {
    Message m = ticks.at(i);
    EXPECT_EQ(m.selector, "tick");
    EXPECT_EQ(atom_getlong(&m.atoms[0]), static_cast<t_atom_long>(i + 1));
    // Armed with delay 0 during the vector that starts at t0 + 10 i.
    EXPECT_DOUBLE_EQ(atom_getfloat(&m.atoms[1]), t0 + 10.0 * static_cast<double>(i));
  }
  EXPECT_DOUBLE_EQ(now(), t0 + 30.0);
}

TEST(Clock, DelayReplacesThePendingCallAndUnsetCancels) {
  Patch p;
  t_object *c = p.create("zt_clock~");
  Capture &ticks = p.capture(c, 0);
  double t0 = now();
  p.send(c, 0, "delay 5");
  p.send(c, 0, "delay 20");  // one pending call: the later time wins
  p.advance(10);
  EXPECT_EQ(ticks.size(), 0u);
  p.advance(15);
  ASSERT_EQ(ticks.size(), 1u);
  EXPECT_DOUBLE_EQ(atom_getfloat(&ticks.at(0).atoms[1]), t0 + 20.0);
  p.send(c, 0, "delay 1");
  p.send(c, 0, "unset");
  p.advance(5);
  EXPECT_EQ(ticks.size(), 1u);
  // A freed clock never calls back.
  p.send(c, 0, "delay 1");
  p.destroy(c);
  p.advance(5);
  EXPECT_EQ(ticks.size(), 1u);
}

namespace {

// The record of zt_clock~ up to the fields the tests read.
struct ClockRec {
  t_pxobject ob;
  t_clock *clock;
  t_critical crit;
  long vectors, arm, skipped;
};

long load(const long &v) { return __atomic_load_n(&v, __ATOMIC_ACQUIRE); }

}  // namespace

TEST(Clock, RealTimeModeHandsVectorsToTheScheduler) {
  Patch p;
  t_object *c = p.create("zt_clock~");
  Capture &ticks = p.capture(c, 0);
  ClockRec *r = reinterpret_cast<ClockRec *>(c);
  ASSERT_TRUE(p.dsp_start(44100, 64));
  p.start_realtime();
  ASSERT_TRUE(wait_until([&] { return ticks.size() >= 5; }));
  // Another thread holds the object's critical region: the audio thread skips, never waits.
  critical_enter(r->crit);
  ASSERT_TRUE(wait_until([&] { return load(r->skipped) >= 3; }));
  long held = load(r->vectors);
  critical_exit(r->crit);
  ASSERT_TRUE(wait_until([&] { return load(r->vectors) > held + 3; }));
  p.stop_realtime();
  p.advance(1);  // the call armed by the last vector, if the scheduler had not run it yet
  std::vector<Message> all = ticks.messages();
  ASSERT_GE(all.size(), 5u);
  for (size_t i = 1; i < all.size(); ++i) {
    EXPECT_GE(atom_getlong(&all[i].atoms[0]), atom_getlong(&all[i - 1].atoms[0])) << i;
    EXPECT_GE(atom_getfloat(&all[i].atoms[1]), atom_getfloat(&all[i - 1].atoms[1])) << i;
  }
  // The last vector's call came: the last tick counts every vector.
  EXPECT_EQ(atom_getlong(&all.back().atoms[0]), load(r->vectors));

  // Freed while real time runs: no call after object_free has returned.
  p.start_realtime();
  size_t before = ticks.size();
  ASSERT_TRUE(wait_until([&] { return ticks.size() > before + 2; }));
  p.destroy(c);
  size_t at_free = ticks.size();
  std::this_thread::sleep_for(std::chrono::milliseconds(5));
  p.stop_realtime();
  p.advance(10);
  EXPECT_EQ(ticks.size(), at_free);
}

TEST(Clock, RealTimeLosesNoArmedCall) {
  // Armed again only once the previous call came: every call shows as the next number, and
  // a lost one would stop the sequence for good.
  Patch p;
  t_object *c = p.create("zt_clock~");
  Capture &ticks = p.capture(c, 0);
  p.send(c, 0, "pace 1");
  ASSERT_TRUE(p.dsp_start(44100, 64));
  p.start_realtime();
  // Main-thread messages to the same object meanwhile.
  ASSERT_TRUE(wait_until([&] {
    p.send(c, 0, "arm 1");
    return ticks.size() >= 200;
  })) << ticks.size()
      << " calls";
  p.stop_realtime();
  p.advance(1);
  std::vector<Message> all = ticks.messages();
  for (size_t i = 0; i < all.size(); ++i)
    ASSERT_EQ(atom_getlong(&all[i].atoms[0]), static_cast<t_atom_long>(i + 1));
}

TEST(Critical, TryEnterNeverWaits) {
  t_critical cr = nullptr;
  critical_new(&cr);
  critical_enter(cr);
  EXPECT_EQ(critical_tryenter(cr), MAX_ERR_NONE);  // recursive in the owning thread
  critical_exit(cr);
  std::atomic<long> got{-1};
  std::thread t([&] { got = critical_tryenter(cr); });
  t.join();
  EXPECT_NE(got.load(), MAX_ERR_NONE);
  critical_exit(cr);
  std::thread t2([&] {
    got = critical_tryenter(cr);
    if (got == MAX_ERR_NONE) critical_exit(cr);
  });
  t2.join();
  EXPECT_EQ(got.load(), MAX_ERR_NONE);
  critical_free(cr);
}
