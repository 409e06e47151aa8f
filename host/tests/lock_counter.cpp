#include "lock_counter.h"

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
extern "C" {
// The C library's own entry, under the older name it also exports (x86-64 glibc).
int zhost_libc_mutex_lock(pthread_mutex_t *m);
__asm__(".symver zhost_libc_mutex_lock,__pthread_mutex_lock@GLIBC_2.2.5");

int pthread_mutex_lock(pthread_mutex_t *m) {
  if (t_counting) ++t_locks;
  return zhost_libc_mutex_lock(m);
}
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
