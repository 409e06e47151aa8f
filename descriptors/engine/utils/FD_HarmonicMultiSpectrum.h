// Harmonic multi-spectrum: the harmonic model's partials as the five row kinds
// that the statistics read ("lin-amp", "lin-freq", "pow-amp", "log-amp",
// "log-freq").
#ifndef ZORVAN_DESCRIPTORS_ENGINE_UTILS_FD_HARMONICMULTISPECTRUM_H
#define ZORVAN_DESCRIPTORS_ENGINE_UTILS_FD_HARMONICMULTISPECTRUM_H

#include "descriptors/engine/ModelingSpace.h"
#include "descriptors/engine/utils/MultiVariationDescriptor.h"

namespace zorvandescriptor {
namespace utils {

// Frame: min(model rows, harmonics) rows, row h the harmonic h + 1; one
// column per wanted kind, at the own map's column.
class FD_HarmonicMultiSpectrum {
 public:
  explicit FD_HarmonicMultiSpectrum(int harmonics);

  // Keeps the own map; marks the model's "amp" for an amplitude kind and its
  // "freq" for a frequency kind ("phase" is never asked for).
  void request_variations(MultiVariationDescriptor<3>& model, MultiVariationDescriptor<5>& own);
  void request_variations(int* modelMap, const int* ownMap);
  // Keeps the model's map; the other two arguments are not used.
  void init(int nVariations, bool alwaysFrequency, const int* modelMap);

  void operator()(const ModelingSpace::FrameReader& model,
                  const ModelingSpace::FrameWriter& writer) const;

  int harmonics() const { return harmonics_; }

 private:
  int harmonics_;
  const int* modelMap_;
  const int* ownMap_;
  bool amplitudeNeeded_;
};

}  // namespace utils
}  // namespace zorvandescriptor

#endif
