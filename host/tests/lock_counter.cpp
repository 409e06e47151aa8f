/*
 * Puts a pthread_mutex_lock in front of the next definition, adding to a tally before it passes
 * each call on. LockCount switches the tally on and off through two thread-local variables, so
 * locks of other threads do not show. Under ThreadSanitizer the wrapper is left out and the count
 * stays 0.
 */
#include "lock_counter.h"

#include <dlfcn.h>
#include <pthread.h>

#if defined(__SANITIZE_THREAD__)
#define ZHOST_COUNT_LOCKS 0
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define ZHOST_COUNT_LOCKS 0
#endif
#endif
#ifndef ZHOST_COUNT_LOCKS
#define ZHOST_COUNT_LOCKS 1
#endif

namespace {
thread_local bool t_counting = false;
thread_local long t_locks = 0;
}  // namespace

#if ZHOST_COUNT_LOCKS
namespace {
using lock_fn = int (*)(pthread_mutex_t *);
lock_fn g_next_lock = nullptr;  // the definition after this binary's: the C library's, or a
                                // sanitizer's, which then calls the C library's
}  // namespace

extern "C" int pthread_mutex_lock(pthread_mutex_t *m) {
  if (t_counting) ++t_locks;
  lock_fn next = __atomic_load_n(&g_next_lock, __ATOMIC_ACQUIRE);
  // Threads that race here store the same address, so no lock is needed; a mutex would re-enter
  // this function.
  if (!next) {
    next = reinterpret_cast<lock_fn>(dlsym(RTLD_NEXT, "pthread_mutex_lock"));
    __atomic_store_n(&g_next_lock, next, __ATOMIC_RELEASE);
  }
  return next(m);
}
#endif

namespace zhost_tests {

LockCount::LockCount() {
  t_locks = 0;
  t_counting = true;
}

LockCount::~LockCount() { t_counting = false; }

bool LockCount::available() { return ZHOST_COUNT_LOCKS != 0; }

long LockCount::count() const { return t_locks; }

void LockCount::reset() { t_locks = 0; }

}  // namespace zhost_tests
