// Test access to the platform FFT layer's internals.
#pragma once

#include "platform/vdsp/vdsp.h"

#include <cstddef>

// Claims (hold = true) or frees every scratch slot of a setup, so that
// transforms take the path that computes on the split arrays themselves.
// Only for a setup no transform is running on.
void vdsp_hold_scratch(FFTSetupD setup, bool hold);

// Destroys the cached FFTW plans of every exponent no live setup serves;
// returns how many were destroyed.
std::size_t vdsp_release_plan_cache();

// Number of FFTW plans in the process-wide cache.
std::size_t vdsp_cached_plan_count();

// The FFTW plan a setup runs for exponent k; kind 0 .. 9: complex forward,
// complex backward, real-to-complex, complex-to-real, the two half
// transforms, the four split layouts.
const void* vdsp_plan_of(FFTSetupD setup, int kind, vDSP_Length k);
