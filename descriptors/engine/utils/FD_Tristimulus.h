// Tristimulus: the shares of the first value, of values 2 to 4 and of the
// values from the fifth on in the sum of a multi-spectrum frame, for each
// wanted amplitude scale ("lin-ampl", "power-ampl", "log-ampl").
#ifndef ZORVAN_DESCRIPTORS_ENGINE_UTILS_FD_TRISTIMULUS_H
#define ZORVAN_DESCRIPTORS_ENGINE_UTILS_FD_TRISTIMULUS_H

#include "descriptors/engine/ModelingSpace.h"
#include "descriptors/engine/utils/MultiVariationDescriptor.h"

namespace zorvandescriptor {
namespace utils {

class FD_Tristimulus {
 public:
  FD_Tristimulus() {}

  // Marks "lin-amp", "pow-amp" or "log-amp" for each wanted own variation.
  void request_variations(MultiVariationDescriptor<5>& input,
                          const MultiVariationDescriptor<3>& own);
  // The multi-spectrum column read by each wanted own variation, in order.
  void init(const int* inputMap, const int* ownMap);

  // Rows T1, T2, T3 per output column; all 0 for three values or fewer,
  // undivided shares for a zero sum.
  void operator()(const ModelingSpace::FrameReader& input,
                  const ModelingSpace::FrameWriter& writer) const;

  int amplitudeColumns[3] = {0, 0, 0};
  int wantedCount = 0;
};

}  // namespace utils
}  // namespace zorvandescriptor

#endif
