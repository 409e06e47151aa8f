/*
 * Fills the wanted columns of one output frame from an input frame of amplitudes and frequencies,
 * plus octave values worked out at set-up. request has to run before setUp, because setUp looks in
 * the map that request stored to decide whether octave values are built. The per-frame operator
 * then reads this state without changing it. Both maps are kept as pointers, so the arrays behind
 * them must outlive the object's use.
 */
#include "descriptors/engine/utils/FD_MultiSpectrum.h"

#include <algorithm>
#include <cmath>

#include "descriptors/engine/CopyValues.h"
#include "descriptors/engine/utils/FD_Utilities.h"

namespace zorvandescriptor {
namespace utils {

void FD_MultiSpectrum::request(int* inputEntries, bool& inputNeedsFrequencies,
                               const int* ownEntries) {
  variationMap = ownEntries;
  if (wanted(ownEntries[0]) || wanted(ownEntries[2]) || wanted(ownEntries[3]))
    needAmplitudes = true;
  // needAmplitudes is not cleared here, so a flag set earlier still marks the input amplitudes.
  if (needAmplitudes) inputEntries[0] = 0;
  if (wanted(ownEntries[1])) inputEntries[1] = 0;
  if (wanted(ownEntries[4])) inputNeedsFrequencies = true;
}

void FD_MultiSpectrum::setUp(const tensl::Container::TenslVector<double>& inputFrequencies,
                             const int* inputMap, int n) {
  numValues = n;
  this->inputMap = inputMap;
  if (!wanted(variationMap[4])) return;
  init_freqs(inputFrequencies);
}

void FD_MultiSpectrum::init_freqs(const tensl::Container::TenslVector<double>& frequencies) {
  const int n = numValues < 0 ? 0 : numValues;
  if (logFrequencies.size() != n) logFrequencies.resize(n);
  const int s = skipFirst ? 1 : 0;
  for (int i = 0; i < n; ++i) {
    // A frequency the input does not hold counts as 0 Hz.
    const double x = i + s < frequencies.size() ? frequencies[i + s] : 0.0;
    // Gives log2(x / 1000): 2000 Hz becomes 1 and 500 Hz becomes -1.
    logFrequencies[i] = x > 0 ? LOG2OF10 * std::log10(x * 0.001) : 0.0;
  }
}

void FD_MultiSpectrum::operator()(const ModelingSpace::FrameReader& input,
                                  const ModelingSpace::FrameWriter& writer) const {
  const FrameMatrix& in = newest_frame(input);
  FrameMatrix& out = new_frame(writer);
  const int n = out.rows();
  const int s = skipFirst ? 1 : 0;
  // Input rows s .. s + n - 1; rows beyond the input count as 0.
  const int available = std::max(0, std::min(n, in.rows() - s));
  const int ld = out.ld();
  auto outColumn = [&](int entry) {
    return wanted(variationMap[entry])
               ? out.data() + static_cast<std::ptrdiff_t>(variationMap[entry]) * ld
               : nullptr;
  };
  if (needAmplitudes) {
    double* lin = outColumn(0);
    double* pow = outColumn(2);
    double* log = outColumn(3);
    const double* a = available > 0 ? in.data() + s : nullptr;
    double S = 0;
    for (int i = 0; i < available; ++i) S += a[i];
    // A zero sum would make T zero and R infinite. A frame without available rows also ends here,
    // since S then stays 0, so the null a is not read.
    if (S == 0) {
      for (double* c : {lin, pow, log})
        if (c) std::fill(c, c + n, 0.0);
    } else {
      const double T = S * P0;
      const double R = 1 / T;
      if (lin) copy_values(a, available, lin);
      if (pow)
        for (int i = 0; i < available; ++i) pow[i] = a[i] * a[i];
      // For non-negative amplitudes, writing 0 below T keeps negative decibels and log10(0) out of
      // the column.
      if (log)
        for (int i = 0; i < available; ++i) log[i] = a[i] >= T ? 20 * std::log10(a[i] * R) : 0.0;
      for (double* c : {lin, pow, log})
        if (c) std::fill(c + available, c + n, 0.0);
    }
  }
  if (double* f = outColumn(1)) {
    if (available > 0) {
      const double* src = in.data() + static_cast<std::ptrdiff_t>(inputMap[1]) * in.ld() + s;
      std::copy(src, src + available, f);
    }
    std::fill(f + available, f + n, 0.0);
  }
  if (double* g = outColumn(4)) {
    // The stored vector may be shorter than the frame: with n 10 and 8 values, rows 8 and 9 get 0.
    const int m = std::min(n, logFrequencies.size());
    std::copy(logFrequencies.data(), logFrequencies.data() + std::max(m, 0), g);
    std::fill(g + std::max(m, 0), g + n, 0.0);
  }
}

}  // namespace utils
}  // namespace zorvandescriptor
