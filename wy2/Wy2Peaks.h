// Spectral peak detection: local maxima of a magnitude spectrum refined by a
// four-point cubic fit, with window-centred phases.
#pragma once

#include <utility>
#include <vector>

#include "wy2/Wy2Partials.h"

namespace Wy2 {

// spectrum: fftSize/2 interleaved (re, im) bins. Fills peaks with state-1
// entries numbered from 1 and returns their count. magnitudes and phases are
// work arrays of fftSize/2 values, left as computed.
int Wy2DetectSpectralPeaks2(const float* spectrum, PartialSet& peaks, float sampleRate, int fftSize,
                            int windowLength, float ampScale, float minAmp, const float* extra,
                            std::vector<float>& magnitudes, std::vector<float>& phases);
// The same peak set, magnitudes and result as Wy2DetectSpectralPeaks2, for a
// caller that does not read the phases array: only the bins within 2 of a
// peak's bin get their phases (and, around each peak, the unwrapped values the
// full computation leaves); the other bins hold arbitrary values. Saves the
// phase of every other bin.
int Wy2DetectSpectralPeaks2Sparse(const float* spectrum, PartialSet& peaks, float sampleRate,
                                  int fftSize, int windowLength, float ampScale, float minAmp,
                                  std::vector<float>& magnitudes, std::vector<float>& phases);
int Wy2DetectSpectralPeaks(const float* spectrum, PartialSet& peaks, float sampleRate, int fftSize,
                           int windowLength, std::vector<float>& magnitudes,
                           std::vector<float>& phases);

// Phase of a bin re + i im (not 0 + 0i) of magnitude mag, the phase of a sine:
// with q = re / mag in single precision, pi/2 + acos(q) for im > 0, pi/2 -
// acos(q) for im < 0 and pi/2 otherwise, formed in double precision and
// rounded to float, exactly as with std::acos.
float wy_sinePhase(float re, float im, float mag);

// Position in [0, 3] and value of the maximum of the cubic through four
// magnitudes (fitted on their logarithms when all are positive).
std::pair<float, float> lagrange(float y0, float y1, float y2, float y3);

}  // namespace Wy2
