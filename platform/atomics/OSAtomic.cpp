/*
 * Each call is one sequentially consistent compiler builtin that updates first and then returns
 * the result, with wraparound on overflow.
 */
#include "platform/atomics/OSAtomic.h"

extern "C" {

int32_t OSAtomicAdd32(int32_t amount, volatile int32_t *value) {
  return __atomic_add_fetch(value, amount, __ATOMIC_SEQ_CST);
}

int32_t OSAtomicIncrement32(volatile int32_t *value) {
  return __atomic_add_fetch(value, 1, __ATOMIC_SEQ_CST);
}

int32_t OSAtomicDecrement32(volatile int32_t *value) {
  return __atomic_sub_fetch(value, 1, __ATOMIC_SEQ_CST);
}
}
