// Real-time mode under load: a clock sender firing from the scheduler thread while the main
// thread creates receivers, adds cords, sends messages, sets attributes and deletes receivers.
// Run in the sanitizer builds, this is the check that the host serialises all of it. And a
// chain slower than real time, or one with a long vector period, never holds up the main thread.
#include <gtest/gtest.h>

#include <pthread.h>
#include <sched.h>

#include <algorithm>
#include <chrono>
#include <deque>
#include <string>
#include <thread>

#include "wait_until.h"
#include "zhost/testhost.h"

using namespace zhost;

namespace {

// Waits until the capture holds more than `n` messages; false after a generous bound.
bool wait_beyond(const Capture &c, size_t n) {
  return zhost_tests::wait_until([&c, n] { return c.size() > n; });
}

bool has_message(const Capture &c, const std::string &prefix) {
  for (const Message &m : c.messages())
    if (m.text().compare(0, prefix.size(), prefix) == 0) return true;
  return false;
}

// "stats <handler calls> <overlaps>" of a zt_inlets object.
Message stats(Patch &p, t_object *r, Capture &right) {
  right.clear();
  p.send(r, 0, "stats");
  return right.size() == 1 ? right.at(0) : Message{};
}

}  // namespace

TEST(RealTime, PatchEditsMessagesAndClockPassesAreSerialised) {
  Patch p;
  t_object *clk = p.create("zt_clock~");
  ASSERT_NE(clk, nullptr);
  Capture &ticks = p.capture(clk, 0);
  ASSERT_TRUE(p.dsp_start(44100, 16));  // a vector, and so a clock pass, every 0.36 ms
  p.start_realtime();

  struct Receiver {
    t_object *obj;
    Capture *left, *right;
    int round;
    size_t ticks_before;  // ticks sent before its cords were made, or while they were
  };
  std::deque<Receiver> live;
  auto check = [&](const Receiver &r) {
    SCOPED_TRACE(r.round);
    // Every receiver heard the sender after its cord was made, and its own messages.
    EXPECT_TRUE(has_message(*r.left, "got tick 0 "));
    EXPECT_TRUE(has_message(*r.left, "got foo 0 " + std::to_string(r.round)));
    Message s = stats(p, r.obj, *r.right);
    ASSERT_EQ(s.selector, "stats");
    ASSERT_EQ(s.atoms.size(), 2u);
    EXPECT_GE(atom_getlong(&s.atoms[0]), 3);  // foo, note and at least one tick
    EXPECT_EQ(atom_getlong(&s.atoms[1]), 0) << "two threads inside one object";
  };

  // The main thread edits without pause; a receiver is deleted once a tick has been sent
  // after its cords were made.
  const int kRounds = 2000;
  for (int i = 0; i < kRounds; ++i) {
    t_object *r = p.create("zt_inlets");
    ASSERT_NE(r, nullptr);
    Receiver rec{r, &p.capture(r, 0), &p.capture(r, 1), i, 0};
    ASSERT_TRUE(p.connect(clk, 0, r, 0));
    ASSERT_TRUE(p.connect(clk, 0, r, 1));  // a second cord of the same outlet
    // Counted once the cords exist: every later tick comes from a pass that began after them
    // (a pass holds the message lock from its first send to its last), so the receiver hears
    // it. A tick counted before them may come from a pass that took its cords earlier.
    rec.ticks_before = ticks.size();
    p.send(r, 0, "foo " + std::to_string(i));
    EXPECT_EQ(p.set_attr(r, "note", std::to_string(i)), MAX_ERR_NONE);
    p.send(clk, 0, "arm 1");
    live.push_back(rec);
    if (live.size() > 8) {
      ASSERT_TRUE(wait_beyond(ticks, live.front().ticks_before + 1))
          << "the clock stopped at round " << i;
      check(live.front());
      p.destroy(live.front().obj);  // the receiver of a running sender
      live.pop_front();
    }
  }
  ASSERT_TRUE(wait_beyond(ticks, live.back().ticks_before + 1));
  p.stop_realtime();
  for (const Receiver &r : live) check(r);

  // The ticks came in order and the scheduler time never went back.
  std::vector<Message> all = ticks.messages();
  ASSERT_GE(all.size(), static_cast<size_t>(kRounds / 8));
  for (size_t k = 1; k < all.size(); ++k) {
    EXPECT_GE(atom_getlong(&all[k].atoms[0]), atom_getlong(&all[k - 1].atoms[0])) << k;
    EXPECT_GE(atom_getfloat(&all[k].atoms[1]), atom_getfloat(&all[k - 1].atoms[1])) << k;
  }
}

namespace {

struct ClockRec {  // the leading fields of a zt_clock~
  t_pxobject ob;
  t_clock *clock;
  t_critical crit;
  long vectors;
};

long vectors(t_object *c) {
  return __atomic_load_n(&reinterpret_cast<ClockRec *>(c)->vectors, __ATOMIC_ACQUIRE);
}

double seconds_since(std::chrono::steady_clock::time_point t0) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// 64 samples at 44.1 kHz last 1.45 ms; a vector that takes 6.5 ms of work runs the chain at
// 4.5 times its real time, which no machine keeps up with.
const double kOverloadMs = 6.5;

// A zt_clock~ armed to count its vectors from now on.
t_object *armed_clock(Patch &p) {
  t_object *c = p.create("zt_clock~");
  if (c) p.send(c, 0, "arm 0");
  return c;
}

// A zt_clock~ whose vectors take kOverloadMs each.
t_object *overloading_object(Patch &p) {
  t_object *c = armed_clock(p);
  if (c) p.send(c, 0, "load " + std::to_string(kOverloadMs));
  return c;
}

// Keeps the threads that `start` makes on one CPU and this thread on another, until destroyed.
// A thread woken on the CPU of the thread that woke it may run at once in its place; on a CPU of
// its own it runs only some microseconds later, as it does on a machine with idle cores.
class ApartFromThisThread {
 public:
  template <class F> explicit ApartFromThisThread(F start) {
    const bool have = pthread_getaffinity_np(pthread_self(), sizeof was_, &was_) == 0;
    int cpus[2], n = 0;
    for (int c = 0; have && c < CPU_SETSIZE && n < 2; ++c)
      if (CPU_ISSET(c, &was_)) cpus[n++] = c;
    pinned_ = n == 2 && pin(cpus[1]);
    start();
    if (pinned_) pin(cpus[0]);
  }
  ~ApartFromThisThread() {
    if (pinned_) pthread_setaffinity_np(pthread_self(), sizeof was_, &was_);
  }
  ApartFromThisThread(const ApartFromThisThread &) = delete;
  ApartFromThisThread &operator=(const ApartFromThisThread &) = delete;

 private:
  static bool pin(int cpu) {
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(cpu, &one);
    return pthread_setaffinity_np(pthread_self(), sizeof one, &one) == 0;
  }
  cpu_set_t was_;
  bool pinned_ = false;
};

}  // namespace

// Behind its time, the audio loop lets the main thread in between two vectors: a delete (which
// waits for the vector running) and the messages after it take about a vector each, not as
// long as the overload lasts. A delete takes the DSP lock three times (twice to take the object
// out of the chain, once to drop its feeds), each after at most the vector running then.
TEST(RealTime, AnOverloadedChainLetsTheMainThreadIn) {
  Patch p;
  t_object *load = overloading_object(p);
  ASSERT_NE(load, nullptr);
  std::vector<t_object *> receivers;
  for (int i = 0; i < 5; ++i) receivers.push_back(p.create("zt_inlets"));
  ASSERT_TRUE(p.dsp_start(44100, 64));
  ApartFromThisThread apart([&] { p.start_realtime(); });
  ASSERT_TRUE(zhost_tests::wait_until([&] { return vectors(load) >= 20; }));  // well behind
  const auto t0 = std::chrono::steady_clock::now();
  for (t_object *r : receivers) {
    const long before = vectors(load);
    p.destroy(r);
    EXPECT_LE(vectors(load) - before, 4) << "a delete waited for more than the vectors running";
    ASSERT_LT(seconds_since(t0), 2.0) << "a delete waited for the overloaded chain";
  }
  // A clock armed from the main thread runs: the scheduler is not held up either.
  Capture &ticks = p.capture(load, 0);
  p.send(load, 0, "delay 1");
  ASSERT_TRUE(zhost_tests::wait_until([&] { return ticks.size() >= 1; }));
  EXPECT_LT(seconds_since(t0), 2.0);
  p.stop_realtime();
}

// A chain that was behind its time does not rush through the vectors it missed once the load
// falls: the vectors keep their period.
TEST(RealTime, MissedVectorsAreNotMadeUpFor) {
  Patch p;
  t_object *load = overloading_object(p);
  ASSERT_NE(load, nullptr);
  ASSERT_TRUE(p.dsp_start(44100, 64));
  p.start_realtime();
  // A second of overload leaves the chain 0.78 s, some 540 vectors, behind its time.
  std::this_thread::sleep_for(std::chrono::seconds(1));
  const long before = vectors(load);
  const auto t0 = std::chrono::steady_clock::now();
  p.send(load, 0, "load 0");
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  const long ran = vectors(load) - before;
  const double period = 64.0 / 44100.0;
  const double real_time = seconds_since(t0) / period;  // about 345 vectors
  p.stop_realtime();
  EXPECT_LE(static_cast<double>(ran), 1.5 * real_time + 10)
      << ran << " vectors in " << real_time << " vector periods";
}

// Stopping does not wait out the vector period: at 1 Hz and 16 samples a vector, it is 16 s.
TEST(RealTime, StoppingTakesNoVectorPeriod) {
  Patch p;
  t_object *c = armed_clock(p);
  ASSERT_NE(c, nullptr);
  ASSERT_TRUE(p.dsp_start(1, 16));
  p.start_realtime();
  ASSERT_TRUE(zhost_tests::wait_until([&] { return vectors(c) >= 1; }));
  std::this_thread::sleep_for(std::chrono::milliseconds(50));  // into the wait for the next
  auto t0 = std::chrono::steady_clock::now();
  p.stop_realtime();
  EXPECT_LT(seconds_since(t0), 2.0);
  EXPECT_EQ(vectors(c), 1);
  // The same through dsp_stop, and a new start runs its first vector at once.
  p.start_realtime();
  ASSERT_TRUE(zhost_tests::wait_until([&] { return vectors(c) >= 2; }));
  t0 = std::chrono::steady_clock::now();
  p.dsp_stop();
  EXPECT_LT(seconds_since(t0), 2.0);
}

// A stop right after the first vector, while the audio loop goes into its wait for the next,
// still wakes it: in thousands of such cycles, each stopping a little later after the vector,
// no stop waits out the vector period (16 s), nor half of it.
TEST(RealTime, ImmediateStartStopCyclesNeverWaitOutThePeriod) {
  Patch p;
  t_object *c = armed_clock(p);
  ASSERT_NE(c, nullptr);
  ASSERT_TRUE(p.dsp_start(1, 16));
  double longest = 0;
  for (int i = 0; i < 2000; ++i) {
    const long before = vectors(c);
    p.start_realtime();
    while (vectors(c) == before) {
    }
    const auto t0 = std::chrono::steady_clock::now();
    while (seconds_since(t0) < 1e-7 * (i % 50)) {
    }
    p.stop_realtime();
    longest = std::max(longest, seconds_since(t0));
  }
  EXPECT_LT(longest, 8.0);
}

// Muting and unmuting an object while the chain runs in real time: the change reaches the
// signal routine between two vectors, so each vector is played or muted whole (and, under
// ThreadSanitizer, the flag is handed over in order).
TEST(RealTime, MutingWhileTheChainRunsActsOnWholeVectors) {
  Patch p;
  t_object *g = p.create("zt_gain~ 3");
  ASSERT_NE(g, nullptr);
  const long vs = 64;
  p.feed(g, 0, std::vector<double>(44100, 1.0));  // one second of ones
  Probe &out = p.probe(g, 0);
  ASSERT_TRUE(p.dsp_start(44100, vs));
  p.start_realtime();
  for (int i = 0; i < 400; ++i) {
    p.set_disabled(g, i % 2 == 0);
    std::this_thread::sleep_for(std::chrono::microseconds(300 + 50 * (i % 7)));
  }
  p.stop_realtime();
  const std::vector<double> o = out.samples();
  long muted = 0, played = 0;
  for (size_t v = 0; v + static_cast<size_t>(vs) <= std::min<size_t>(o.size(), 44100); v += vs) {
    const double first = o[v];
    ASSERT_TRUE(first == 0.0 || first == 3.0) << v;
    for (size_t k = 1; k < static_cast<size_t>(vs); ++k)
      ASSERT_EQ(o[v + k], first) << "vector at sample " << v << " muted in part";
    ++(first == 0.0 ? muted : played);
  }
  EXPECT_GT(muted, 0);
  EXPECT_GT(played, 0);
}
