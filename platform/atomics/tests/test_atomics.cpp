/*
 * Checks the returned values on one thread, then that four threads updating the same counter lose
 * no update.
 */
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "platform/atomics/OSAtomic.h"

TEST(OSAtomic, EachCallReturnsTheNewValue) {
  volatile int32_t v = 5;
  EXPECT_EQ(OSAtomicAdd32(3, &v), 8);
  EXPECT_EQ(OSAtomicIncrement32(&v), 9);
  EXPECT_EQ(OSAtomicDecrement32(&v), 8);
  EXPECT_EQ(OSAtomicAdd32(-10, &v), -2);
  EXPECT_EQ(v, -2);
  volatile int32_t w = INT32_MAX;
  EXPECT_EQ(OSAtomicIncrement32(&w), INT32_MIN);  // wraps like the 32-bit register
}

TEST(OSAtomic, ConcurrentUpdatesAreNotLost) {
  volatile int32_t v = 0;
  std::vector<std::thread> ts;
  for (int t = 0; t < 4; ++t)
    ts.emplace_back([&v, t] {
      for (int i = 0; i < 20000; ++i) {
        if (t % 2) {
          OSAtomicIncrement32(&v);
        } else {
          OSAtomicAdd32(3, &v);
          OSAtomicDecrement32(&v);
        }
      }
    });
  for (auto &t : ts) t.join();
  // Threads 1 and 3 add 1 per pass, threads 0 and 2 add 3 and take 1 back: 40000 + 80000 = 120000.
  EXPECT_EQ(v, 2 * 20000 + 2 * 20000 * (3 - 1));
}
