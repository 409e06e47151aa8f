/*
 * OSAtomic.h - atomic 32-bit add, increment and decrement on an int32 in place.
 * Each returns the new value and is a full barrier.
 */
#ifndef ZORVAN_PLATFORM_OSATOMIC_H
#define ZORVAN_PLATFORM_OSATOMIC_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

int32_t OSAtomicAdd32(int32_t amount, volatile int32_t *value);
int32_t OSAtomicIncrement32(volatile int32_t *value);
int32_t OSAtomicDecrement32(volatile int32_t *value);

#ifdef __cplusplus
}
#endif

#endif
