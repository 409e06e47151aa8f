// Odd-to-even ratio: the sum of the values at the odd positions (1st, 3rd, ...)
// of an amplitude row over the sum at the even positions, per amplitude
// scaling ("lin-ampl", "power-ampl", "log-ampl").
#ifndef ZORVAN_DESCRIPTORS_ENGINE_UTILS_FD_ODDTOEVENRATIO_H
#define ZORVAN_DESCRIPTORS_ENGINE_UTILS_FD_ODDTOEVENRATIO_H

#include "descriptors/engine/ModelingSpace.h"
#include "descriptors/engine/utils/MultiVariationDescriptor.h"

namespace zorvandescriptor {
namespace utils {

class FD_OddToEvenRatio {
 public:
  // Own "lin-ampl" marks the input's "lin-amp", "power-ampl" its "pow-amp",
  // "log-ampl" its "log-amp".
  static void request_variations(MultiVariationDescriptor<5>& input,
                                 MultiVariationDescriptor<3>& own);
  static void request_variations(int* inputMap, const int* ownMap);
  // n: the input's declared dimension count.
  void init(int n, const int* inputMap, const int* ownMap);

  // One row, one column per wanted variation. 0 rows give 0; one value x
  // gives x; a zero even sum gives the odd sum.
  void operator()(const ModelingSpace::FrameReader& input,
                  const ModelingSpace::FrameWriter& writer) const;

 private:
  int maxValues_ = 0;
  int sourceColumns_[3] = {0, 0, 0};
  int columnCount_ = 0;
};

}  // namespace utils
}  // namespace zorvandescriptor

#endif
