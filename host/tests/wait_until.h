// Waiting in the host tests for what another thread (the scheduler, the audio thread) does.
#ifndef ZHOST_TESTS_WAIT_UNTIL_H
#define ZHOST_TESTS_WAIT_UNTIL_H

#include <chrono>
#include <thread>

namespace zhost_tests {

// Waits until cond() holds; false after a generous bound.
template <class F> bool wait_until(F cond) {
  auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!cond()) {
    if (std::chrono::steady_clock::now() > limit) return false;
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  return true;
}

}  // namespace zhost_tests

#endif
