// Counting the mutex locks that a thread takes, to show that a code path (a lookup that an audio
// thread may call, a signal routine) takes none.
//
// A binary that links the `zhost_lock_counter` object library gets a pthread_mutex_lock of its
// own, which counts the calls made on a thread while a LockCount of that thread is alive and then
// locks as the C library does. std::mutex and std::recursive_mutex lock through it. Under
// ThreadSanitizer, whose runtime defines that function itself, nothing is counted and
// available() is false.
#ifndef ZHOST_TESTS_LOCK_COUNTER_H
#define ZHOST_TESTS_LOCK_COUNTER_H

namespace zhost_tests {

// Counts the locks of the calling thread from zero while alive. Scopes do not nest.
class LockCount {
 public:
  LockCount();
  ~LockCount();
  LockCount(const LockCount &) = delete;
  LockCount &operator=(const LockCount &) = delete;

  static bool available();
  long count() const;  // locks since this scope began or was reset
  void reset();
};

}  // namespace zhost_tests

#endif
