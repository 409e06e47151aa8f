// Magnitude spectrum: the packed forward transform as the amplitudes of bins
// 0 to N/2 scaled by the window normalisation (variation 0), and the centre
// frequency of each bin in Hz (variation 1).
#ifndef ZORVAN_DESCRIPTORS_ENGINE_UTILS_FD_SPECTRUMESTIMATION_H
#define ZORVAN_DESCRIPTORS_ENGINE_UTILS_FD_SPECTRUMESTIMATION_H

#include "descriptors/engine/ModelingSpace.h"
#include "tensl/tensl.h"

namespace zorvandescriptor {
namespace utils {

class FD_SpectrumEstimation {
 public:
  FD_SpectrumEstimation() {}

  // Keeps the normalisation and the own (completed) two-entry map, and
  // builds the bin-frequency row of N/2 + 1 values when the frequency
  // variation is wanted or `needFrequencies` is set.
  void init(double normalisation, int fftSize, double sampleRate, const int* map);

  void operator()(const ModelingSpace::FrameReader& fft,
                  const ModelingSpace::FrameWriter& writer) const;

  double normalisation = 0;
  tensl::Container::TenslVector<double> binFrequencies;
  const int* map = nullptr;
  // Set by the limited multi-spectrum when it needs octave frequencies.
  bool needFrequencies = false;
};

}  // namespace utils
}  // namespace zorvandescriptor

#endif
