/*
 * Splits the sum of each wanted spectrum column into three shares: first value, next three, and
 * the rest. The input's map is marked first and completed, then init resolves the columns, and
 * each call reads those columns from the newest frame.
 */
#include "descriptors/engine/utils/FD_Tristimulus.h"

#include <algorithm>

#include "descriptors/engine/utils/FD_Utilities.h"

namespace zorvandescriptor {
namespace utils {

void FD_Tristimulus::request_variations(MultiVariationDescriptor<5>& input,
                                        const MultiVariationDescriptor<3>& own) {
  request_amplitude_scales(input.map, own.map);
}

void FD_Tristimulus::init(const int* inputMap, const int* ownMap) {
  wantedCount = amplitude_scale_columns(inputMap, ownMap, amplitudeColumns);
}

void FD_Tristimulus::operator()(const ModelingSpace::FrameReader& input,
                                const ModelingSpace::FrameWriter& writer) const {
  const FrameMatrix& in = newest_frame(input);
  FrameMatrix& out = new_frame(writer);
  // Clearing first lets the early return and the skipped columns below leave zeros instead of an
  // earlier frame's values.
  std::fill(out.data(), out.data() + out.size(), 0.0);
  const int N = in.rows();
  if (N <= 3 || out.rows() < 3) return;
  const int C = std::min(std::min(out.cols(), 3), wantedCount);
  for (int k = 0; k < C; ++k) {
    const int c = amplitudeColumns[k];
    if (c < 0 || c >= in.cols()) continue;
    const double* x = in.data() + static_cast<std::ptrdiff_t>(c) * in.ld();
    double total = 0;
    for (int i = 0; i < N; ++i) total += x[i];
    double T1 = x[0];
    double T2 = x[1] + x[2] + x[3];
    double T3 = 0;
    for (int i = 4; i < N; ++i) T3 += x[i];
    // Values 4, 2, 1, 1, 2 total 10 and give 0.4, 0.4 and 0.2. Logarithmic values can be negative,
    // so a zero total does not imply an all-zero column.
    if (total != 0) {
      T1 /= total;
      T2 /= total;
      T3 /= total;
    }
    out(0, k) = T1;
    out(1, k) = T2;
    out(2, k) = T3;
  }
}

}  // namespace utils
}  // namespace zorvandescriptor
