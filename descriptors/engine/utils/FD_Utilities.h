// Constants and frame access shared by the frame descriptor functions, and the
// zero-crossing rate of the windowed signal.
#ifndef ZORVAN_DESCRIPTORS_ENGINE_UTILS_FD_UTILITIES_H
#define ZORVAN_DESCRIPTORS_ENGINE_UTILS_FD_UTILITIES_H

#include "descriptors/engine/ModelingSpace.h"
#include "tensl/tensl.h"

namespace zorvandescriptor {
namespace utils {

typedef tensl::Container::TenslMatrix<double> FrameMatrix;
typedef tensl::Container::TenslVectorDC<FrameMatrix*> FrameList;

// Reference amplitude of the decibel values, 20 log10(a / P0): 1/2147483647
// (the full scale of a 32-bit sample), not 2^-31.
constexpr double P0 = 1.0 / 2147483647.0;
// Guard added to the spectral variation's denominator and to mean-removed
// samples; the literal is slightly below 2^-52.
constexpr double EPS = 2.22044604925031e-16;
// log2(10): turns base-10 logarithms into octaves.
constexpr double LOG2OF10 = 3.321928094887362;

// A variation map entry of 0 or above is wanted (and, once the map is
// complete, is the variation's column).
inline bool wanted(int entry) { return entry >= 0; }

// The newest frame of the input behind `reader` (the frame it wrote last; its
// first, zero-filled slot while it has written none).
const FrameMatrix& newest_frame(const ModelingSpace::FrameReader& reader);

// The writer's new frame (counted as written from here on). It holds whatever
// an earlier frame left in the slot: the caller writes every value.
inline FrameMatrix& new_frame(const ModelingSpace::FrameWriter& writer) {
  return *writer.space->new_frame(writer.writerType);
}

// Sign changes of the windowed frame about its own mean, per second of signal.
void FD_ZeroCrossingRate(const ModelingSpace& space, const ModelingSpace::FrameReader& windowed,
                         const ModelingSpace::FrameWriter& writer);

// Weighted magnitudes of n (re, im) pairs: out[k] = w[k] x sqrt(re_k^2 + im_k^2)
// with w[k] = weights[k], or `scale` when weights is null; pair k is
// (pairs[2k], pairs[2k + 1]).
void weightedMagnitudes(const double* pairs, const double* weights, double scale, int n,
                        double* out);

// Over n values: sum = a[0] + ... + a[n-1], sumF = f[0] a[0] + ... + f[n-1] a[n-1] and sumG
// likewise with g, each summed from 0.0 in index order; a null f or g leaves
// its sum at 0.
void weightedSums(const double* a, const double* f, const double* g, int n, double& sum,
                  double& sumF, double& sumG);

// Effective duration in seconds of element (row, column) followed over
// `frames` (oldest first): from the first to the last frame in which it
// exceeds `threshold` times its maximum. `start` and `stop` receive those
// frames, counted from 1 (0 when none); both stay untouched for fewer than
// two frames, which give 0.
double duration(int row, int column, const FrameList& frames, double threshold, double rate,
                int& start, int& stop);

}  // namespace utils
}  // namespace zorvandescriptor

#endif
