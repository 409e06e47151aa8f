// The first frame functions of every analysis frame: the windowed signal, the
// forward transform and the reduced transform, and the FFT size and plan
// set-up the assembly uses.
#ifndef ZORVAN_DESCRIPTORS_ENGINE_UTILS_FD_LOADING_H
#define ZORVAN_DESCRIPTORS_ENGINE_UTILS_FD_LOADING_H

#include "descriptors/engine/ModelingSpace.h"
#include "libspek/libspek.h"

namespace zorvandescriptor {
namespace utils {

// Writes the space's raw frame times `window` (as many values as the output
// frame has rows). With removeMean, each sample first has the frame mean
// taken off and EPS added: ((x - mean) + EPS) * w.
void FD_PreprocessedLoading(const ModelingSpace& space, const double* window, bool removeMean,
                            const ModelingSpace::FrameWriter& writer);

// The raw frame with its mean removed; no window.
void FD_Loading(const ModelingSpace& space, const ModelingSpace::FrameWriter& writer);

// The smallest power of two not below the window length (1 for a length of 1
// or less), times 2^padding when padding is above 0. Stops doubling at 2^30.
int FD_ForwardFFTSize(int windowLength, int padding);

// Adds the double-precision plans of size n to the space's plan list: a list
// serves only the sizes it holds. A null list does nothing.
void FD_ForwardFFTInit(fft_list_s* plans, int n);

// The windowed frame zero-padded to the output's N rows and transformed in
// place into the packed real spectrum (unscaled, negative exponent), with the
// space's plan list. A failed transform raises tensl::error
// "realfft_vec:: Error in realfft".
void FD_ForwardFFT(const ModelingSpace::FrameReader& windowed,
                   const ModelingSpace::FrameWriter& writer);

// The first 2L values of the packed spectrum (L = bin limit) as L (re, im)
// pairs, with the Nyquist slot (value 1) cleared: pair 0 is (Re X0, 0).
void FD_FFTReduction(const ModelingSpace::FrameReader& fft,
                     const ModelingSpace::FrameWriter& writer);

}  // namespace utils
}  // namespace zorvandescriptor

#endif
