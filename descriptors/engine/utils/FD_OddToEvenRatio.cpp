/*
 * Divides, for each wanted amplitude scaling, the sum over rows 0, 2, 4, ... by the sum over rows
 * 1, 3, 5, ... and writes the quotients into the first output row. request_variations marks the
 * input columns needed, init then resolves which input column feeds each output column, and the
 * per-frame operator works from that stored table.
 */
#include "descriptors/engine/utils/FD_OddToEvenRatio.h"

#include "descriptors/engine/utils/FD_Utilities.h"

namespace zorvandescriptor {
namespace utils {

void FD_OddToEvenRatio::request_variations(MultiVariationDescriptor<5>& input,
                                           MultiVariationDescriptor<3>& own) {
  request_variations(input.map, own.map);
}

void FD_OddToEvenRatio::request_variations(int* inputMap, const int* ownMap) {
  request_amplitude_scales(inputMap, ownMap);
}

void FD_OddToEvenRatio::init(int n, const int* inputMap, const int* ownMap) {
  maxValues_ = n;
  columnCount_ = amplitude_scale_columns(inputMap, ownMap, sourceColumns_);
}

void FD_OddToEvenRatio::operator()(const ModelingSpace::FrameReader& input,
                                   const ModelingSpace::FrameWriter& writer) const {
  FrameMatrix& out = new_frame(writer);
  const FrameMatrix& x = newest_frame(input);
  const int R = x.rows();
  const int m = R < maxValues_ ? R : maxValues_;
  double* o = out.data();
  if (m <= 0) {
    for (int k = 0; k < out.size(); ++k) o[k] = 0.0;
    return;
  }
  const int columns = out.cols() < columnCount_ ? out.cols() : columnCount_;
  for (int c = 0; c < columns; ++c) {
    const int source = sourceColumns_[c];
    double result = 0.0;
    // A source column outside the input leaves the result at 0 instead of reading past the frame.
    if (source >= 0 && source < x.cols()) {
      const double* v = x.data() + static_cast<long>(source) * R;
      if (m == 1) {
        result = v[0];
      } else {
        double odd = 0.0, even = 0.0;
        for (int i = 0; i < R; i += 2) odd += v[i];
        for (int i = 1; i < R; i += 2) even += v[i];
        // Values 4, 2, 6, 3 give odd 10 and even 5, so 2.
        result = even == 0.0 ? odd : odd / even;
      }
    }
    o[static_cast<long>(c) * out.rows()] = result;
  }
  for (int c = columns; c < out.cols(); ++c) o[static_cast<long>(c) * out.rows()] = 0.0;
}

}  // namespace utils
}  // namespace zorvandescriptor
