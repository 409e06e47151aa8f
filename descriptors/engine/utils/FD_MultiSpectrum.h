// Multi-spectra: one spectrum-like frame of n values (FFT bins or perceptual
// bands) in up to five row kinds, each in the column its variation map gives:
//   0 "lin-amp"  a
//   1 "lin-freq" f in Hz
//   2 "pow-amp"  a^2
//   3 "log-amp"  20 log10(a / (S P0)), S the frame's amplitude sum; 0 where a < S P0
//   4 "log-freq" log2(f / 1000) in octaves; 0 where f <= 0
// The limited multi-spectrum reads the magnitude spectrum without its bin 0;
// the perceptual one reads the perceptual model from band 0 on.
#ifndef ZORVAN_DESCRIPTORS_ENGINE_UTILS_FD_MULTISPECTRUM_H
#define ZORVAN_DESCRIPTORS_ENGINE_UTILS_FD_MULTISPECTRUM_H

#include "descriptors/engine/ModelingSpace.h"
#include "descriptors/engine/utils/FD_SpectrumEstimation.h"
#include "descriptors/engine/utils/MultiVariationDescriptor.h"
#include "tensl/tensl.h"

namespace zorvandescriptor {
namespace utils {

class FD_MultiSpectrum {
 public:
  explicit FD_MultiSpectrum(bool skipFirst) : skipFirst(skipFirst) {}

  // Octave values of n frequencies of F (from F[skipFirst] on).
  void init_freqs(const tensl::Container::TenslVector<double>& frequencies);

  void operator()(const ModelingSpace::FrameReader& input,
                  const ModelingSpace::FrameWriter& writer) const;

  const int* variationMap = nullptr;
  bool needAmplitudes = false;
  tensl::Container::TenslVector<double> logFrequencies;
  const int* inputMap = nullptr;
  int numValues = 0;
  bool skipFirst;

 protected:
  // Keeps the own map and marks the input's amplitudes (entry 0) and
  // frequencies (entry 1) as the own variations need them; "log-freq" sets
  // the input's frequencies-needed flag instead.
  void request(int* inputEntries, bool& inputNeedsFrequencies, const int* ownEntries);
  // Keeps n and the input map; builds the octave values from the input's
  // frequencies when "log-freq" is wanted.
  void setUp(const tensl::Container::TenslVector<double>& inputFrequencies, const int* inputMap,
             int n);
};

// Over the magnitude spectrum (type MagnitudeSpectrum): bins 1 to n.
class FD_LimitedMultiSpectrum : public FD_MultiSpectrum {
 public:
  explicit FD_LimitedMultiSpectrum(bool skipFirst) : FD_MultiSpectrum(skipFirst) {}

  void request_variations(FD_SpectrumEstimation& spectrum, MultiVariationDescriptor<2>& input,
                          const MultiVariationDescriptor<5>& own) {
    request(input.map, spectrum.needFrequencies, own.map);
  }
  void init(const FD_SpectrumEstimation& spectrum, const int* inputMap, int n) {
    setUp(spectrum.binFrequencies, inputMap, n);
  }
};

// Over the perceptual model: its "bands" as amplitudes and its
// "filters-center-frequencies" as frequencies. The mapping functor is the
// perceptual mapping (FD_PerceptualMapping), whose `needCenterFreqs` flag and
// `centerFreqs` vector it uses.
class FD_PerceptualMultiSpectrum : public FD_MultiSpectrum {
 public:
  FD_PerceptualMultiSpectrum() : FD_MultiSpectrum(false) {}

  template <class PerceptualMapping>
  void request_variations(PerceptualMapping& mapping, MultiVariationDescriptor<3>& input,
                          const MultiVariationDescriptor<5>& own) {
    request(input.map, mapping.needCenterFreqs, own.map);
  }
  template <class PerceptualMapping>
  void init(const PerceptualMapping& mapping, const int* inputMap, int n) {
    setUp(mapping.centerFreqs, inputMap, n);
  }
};

}  // namespace utils
}  // namespace zorvandescriptor

#endif
