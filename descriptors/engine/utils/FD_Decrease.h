// Spectral decrease: how fast the linear amplitudes fall from the first one.
#ifndef ZORVAN_DESCRIPTORS_ENGINE_UTILS_FD_DECREASE_H
#define ZORVAN_DESCRIPTORS_ENGINE_UTILS_FD_DECREASE_H

#include "descriptors/engine/ModelingSpace.h"
#include "tensl/tensl.h"

namespace zorvandescriptor {
namespace utils {

class FD_Decrease {
 public:
  FD_Decrease() {}

  // The weights 1/k, k = 1 to n - 1, for an input of n values.
  void init(int n);

  // sum_k (x_k - x_0) / k over sum_k x_k (k = 1 .. min(N - 1, n - 1)) of
  // the "lin-amp" column (column 0); the numerator alone when the
  // denominator is 0, and 0 for fewer than two values.
  void operator()(const ModelingSpace::FrameReader& input,
                  const ModelingSpace::FrameWriter& writer) const;

  tensl::Container::TenslVector<double> weights;
};

}  // namespace utils
}  // namespace zorvandescriptor

#endif
