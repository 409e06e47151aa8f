// Clocks: deterministic stepping, delays, unset and free; real-time mode with a clock armed
// from the audio thread; critical regions.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "zhost/testhost.h"

using namespace zhost;

TEST(Clock, ArmedFromPerformRunsOncePerVectorAfterIt)
{
    Patch p;
    t_object *c = p.create("zt_clock~");
    ASSERT_NE(c, nullptr);
    Capture &ticks = p.capture(c, 0);
    ASSERT_TRUE(p.dsp_start(1000, 10));   // 10 ms per vector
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

TEST(Clock, DelayReplacesThePendingCallAndUnsetCancels)
{
    Patch p;
    t_object *c = p.create("zt_clock~");
    Capture &ticks = p.capture(c, 0);
    double t0 = now();
    p.send(c, 0, "delay 5");
    p.send(c, 0, "delay 20");   // one pending call: the later time wins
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

TEST(Clock, RealTimeModeHandsVectorsToTheScheduler)
{
    Patch p;
    t_object *c = p.create("zt_clock~");
    Capture &ticks = p.capture(c, 0);
    ASSERT_TRUE(p.dsp_start(44100, 64));
    p.start_realtime();
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    // The main thread holds the object's critical region: the audio thread skips, never waits.
    p.send(c, 0, "hold");
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    p.send(c, 0, "release");
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    p.stop_realtime();
    size_t n = ticks.size();
    EXPECT_GT(n, 5u);
    t_atom_long last = 0;
    for (size_t i = 0; i < n; ++i) {
        t_atom_long v = atom_getlong(&ticks.at(i).atoms[0]);
        EXPECT_GE(v, last);
        last = v;
    }
    struct Rec {
        t_pxobject ob;
        t_clock *clock;
        t_critical crit;
        long vectors, arm, skipped;
    };
    Rec *r = reinterpret_cast<Rec *>(c);
    EXPECT_GT(__atomic_load_n(&r->skipped, __ATOMIC_RELAXED), 0);
    EXPECT_GT(__atomic_load_n(&r->vectors, __ATOMIC_RELAXED), 10);
    // Freeing while real time runs is safe as well.
    p.start_realtime();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    p.destroy(c);
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    p.stop_realtime();
}

TEST(Critical, TryEnterNeverWaits)
{
    t_critical cr = nullptr;
    critical_new(&cr);
    critical_enter(cr);
    EXPECT_EQ(critical_tryenter(cr), MAX_ERR_NONE);   // recursive in the owning thread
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
