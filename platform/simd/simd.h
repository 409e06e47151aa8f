/*
 * simd.h - the one switch for the SSE2 code paths of the whole tree.
 *
 * ZORVAN_SSE2() is 1 where the compiler targets SSE2 and the build has not asked for the
 * portable code paths only (ZORVAN_PORTABLE), else 0. Every SSE2 branch tests it, and only it:
 *     #if ZORVAN_SSE2()
 *     #include <emmintrin.h>
 *     #endif
 * The portable branches compute in the order of the SSE2 ones, so both give the same bits.
 * It takes parentheses so that a file that tests it without including this header fails to
 * compile instead of taking the portable path unnoticed.
 */
#ifndef ZORVAN_PLATFORM_SIMD_H
#define ZORVAN_PLATFORM_SIMD_H

#if defined(__SSE2__) && !defined(ZORVAN_PORTABLE)
#define ZORVAN_SSE2() 1
#else
#define ZORVAN_SSE2() 0
#endif

#endif
