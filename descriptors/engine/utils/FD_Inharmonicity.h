// Inharmonicity: how far the partials lie from the multiples of the f0,
// weighted by their power.
#ifndef ZORVAN_DESCRIPTORS_ENGINE_UTILS_FD_INHARMONICITY_H
#define ZORVAN_DESCRIPTORS_ENGINE_UTILS_FD_INHARMONICITY_H

#include "descriptors/engine/ModelingSpace.h"
#include "descriptors/engine/utils/MultiVariationDescriptor.h"

namespace zorvandescriptor {
namespace utils {

// (2 / F) x sum(p_k |f_k - (k + 1) F|) / sum(p_k) over the rows k of the
// harmonic multi-spectrum; 0 without power or without a positive F.
class FD_Inharmonicity {
 public:
  // Marks "lin-freq" and "pow-amp".
  static void request_variations(MultiVariationDescriptor<5>& input);
  static void request_variations(int* inputMap);
  void init(const int* inputMap) { inputMap_ = inputMap; }

  void operator()(const ModelingSpace::FrameReader& harmonicMultiSpectrum,
                  const ModelingSpace::FrameReader& f0,
                  const ModelingSpace::FrameWriter& writer) const;

 private:
  const int* inputMap_ = nullptr;
};

}  // namespace utils
}  // namespace zorvandescriptor

#endif
