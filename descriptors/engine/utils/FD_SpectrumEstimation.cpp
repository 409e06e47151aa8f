/*
 * Turns the newest packed real transform into scaled bin amplitudes and, where wanted, supplies
 * the matching bin frequencies. init has to run first: it keeps the scale and borrows the map
 * pointer, so the map must outlive this object, and it builds the frequency row once. Each call
 * then fills only the columns the map selects and zeroes rows the input cannot supply, because a
 * new frame still holds old values.
 */
#include "descriptors/engine/utils/FD_SpectrumEstimation.h"

#include <algorithm>
#include <cmath>

#include "descriptors/engine/utils/FD_Utilities.h"

namespace zorvandescriptor {
namespace utils {

void FD_SpectrumEstimation::init(double normalisation, int fftSize, double sampleRate,
                                 const int* map) {
  this->normalisation = normalisation;
  this->map = map;
  // needFrequencies must be set before init, the one place where the row is built.
  if (!needFrequencies && !wanted(map[1])) return;
  const int n = fftSize / 2 + 1;
  if (binFrequencies.size() != n) binFrequencies.resize(n);
  double* row = binFrequencies.data();
  const double r = 1.0 / fftSize;
  // With fftSize 8 at 8000 Hz, n is 5: this loop gives 1000, 2000 and 3000 Hz, and the last bin
  // gets 4000 Hz.
  for (int k = 1; k <= n - 2; ++k) row[k] = (k * r) * sampleRate;
  // The last bin is the Nyquist bin, except for a one-point transform whose
  // only bin is at 0 Hz.
  if (n >= 2) row[n - 1] = 0.5 * sampleRate;
}

void FD_SpectrumEstimation::operator()(const ModelingSpace::FrameReader& fft,
                                       const ModelingSpace::FrameWriter& writer) const {
  FrameMatrix& out = new_frame(writer);
  const int R = out.rows();
  if (wanted(map[0])) {
    const FrameMatrix& in = newest_frame(fft);
    const double* p = in.data();
    const int N = in.rows();
    double* a = out.data() + static_cast<std::ptrdiff_t>(map[0]) * out.ld();
    // Bins the packed spectrum holds: 0, 1 .. N/2 - 1 and N/2 (value 1).
    const int bins = std::min(R, N / 2 + 1);
    if (bins >= 1) a[0] = normalisation * std::fabs(N >= 1 ? p[0] : 0.0);
    // Slots 0 and 1 hold the two purely real end bins, so the pairs start at p[2]. For N = 8 and R
    // = 5, three pairs fill a[1] to a[3].
    if (bins > 2) weightedMagnitudes(p + 2, nullptr, normalisation, bins - 2, a + 1);
    if (bins >= 2) a[bins - 1] = normalisation * std::fabs(p[1]);
    for (int k = std::max(bins, 0); k < R; ++k) a[k] = 0;
  }
  if (wanted(map[1])) {
    double* f = out.data() + static_cast<std::ptrdiff_t>(map[1]) * out.ld();
    const int m = std::min(R, binFrequencies.size());
    std::copy(binFrequencies.data(), binFrequencies.data() + std::max(m, 0), f);
    for (int k = std::max(m, 0); k < R; ++k) f[k] = 0;
  }
}

}  // namespace utils
}  // namespace zorvandescriptor
