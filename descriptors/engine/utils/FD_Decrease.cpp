/*
 * Reduces a frame to one weighted slope value. Call init first: it stores the reciprocal weights
 * used for each frame, and with no weights both sums stay empty and the result is 0.
 */
#include "descriptors/engine/utils/FD_Decrease.h"

#include <algorithm>

#include "descriptors/engine/utils/FD_Utilities.h"

namespace zorvandescriptor {
namespace utils {

void FD_Decrease::init(int n) {
  const int W = n < 2 ? 0 : n - 1;
  weights.resize(W);
  for (int j = 0; j < W; ++j) weights[j] = 1.0 / (j + 1);
}

void FD_Decrease::operator()(const ModelingSpace::FrameReader& input,
                             const ModelingSpace::FrameWriter& writer) const {
  FrameMatrix& out = new_frame(writer);
  const FrameMatrix& in = newest_frame(input);
  const int N = in.cols() > 0 ? in.rows() : 0;
  double value = 0;
  if (N >= 2) {
    const int K = std::min(N - 1, weights.size());
    const double* x = in.data();
    const double* w = weights.data();
    double numerator = 0, denominator = 0;
    for (int k = 1; k <= K; ++k) {
      numerator += (x[k] - x[0]) * w[k - 1];
      denominator += x[k];
    }
    // Values 4, 2, 1 give (-2 * 1 - 3 * 0.5) / 3, about -1.17.
    value = denominator == 0 ? numerator : numerator / denominator;
  }
  out.data()[0] = value;
}

}  // namespace utils
}  // namespace zorvandescriptor
