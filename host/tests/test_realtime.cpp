// Real-time mode under load: a clock sender firing from the scheduler thread while the main
// thread creates receivers, adds cords, sends messages, sets attributes and deletes receivers.
// Run in the sanitizer builds, this is the check that the host serialises all of it.
#include <gtest/gtest.h>

#include <deque>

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
