#ifndef ZORVAN_DESCRIPTORS_ENGINE_COPYVALUES_H
#define ZORVAN_DESCRIPTORS_ENGINE_COPYVALUES_H

#include <cstdint>
#include <cstring>

#include "platform/simd/simd.h"
#if ZORVAN_SSE2()
#include <emmintrin.h>
#endif

namespace zorvandescriptor {

// Copies n doubles from `from` to `to` (n <= 0 copies nothing; the ranges
// must not overlap). The C library's copy of large blocks (rep movsb) runs
// many times slower on some processors (about 30 times on AMD Zen 3) when the
// destination lies less than 64 bytes past the source modulo 4 KiB, a layout
// that two frame buffers of the heap end up in by chance; such pairs are
// copied element by element instead, from the last to the first, so that no
// load waits on an earlier store it only seems to depend on.
inline void copy_values(const double* from, long n, double* to) {
  if (n <= 0) return;
  const std::uintptr_t distance =
      (reinterpret_cast<std::uintptr_t>(to) - reinterpret_cast<std::uintptr_t>(from)) & 4095u;
  if (distance == 0 || distance >= 64) {
    std::memcpy(to, from, static_cast<size_t>(n) * sizeof(double));
    return;
  }
  long i = n;
#if ZORVAN_SSE2()
  for (; i >= 8; i -= 8) {
    const __m128d a = _mm_loadu_pd(from + i - 2), b = _mm_loadu_pd(from + i - 4);
    const __m128d c = _mm_loadu_pd(from + i - 6), d = _mm_loadu_pd(from + i - 8);
    _mm_storeu_pd(to + i - 2, a);
    _mm_storeu_pd(to + i - 4, b);
    _mm_storeu_pd(to + i - 6, c);
    _mm_storeu_pd(to + i - 8, d);
  }
#endif
  // The possible overlap, as the compiler sees it, keeps this loop from
  // being turned back into a block copy.
  for (; i > 0; --i) to[i - 1] = from[i - 1];
}

}  // namespace zorvandescriptor

#endif
