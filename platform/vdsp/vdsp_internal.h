// Test access to the platform FFT layer's internals.
#pragma once

#include "platform/vdsp/vdsp.h"

// Claims (hold = true) or frees every scratch slot of a setup, so that
// transforms take the path that computes on the split arrays themselves.
// Only for a setup no transform is running on.
void vdsp_hold_scratch(FFTSetupD setup, bool hold);
