/*
 * Reduces a harmonic multi-spectrum frame and its fundamental to one power-weighted deviation,
 * reading the two columns it needs through the map that request_variations marks and init later
 * keeps.
 */
#include "descriptors/engine/utils/FD_Inharmonicity.h"

#include <cmath>

#include "descriptors/engine/utils/FD_Utilities.h"

namespace zorvandescriptor {
namespace utils {

void FD_Inharmonicity::request_variations(MultiVariationDescriptor<5>& input) {
  request_variations(input.map);
}

void FD_Inharmonicity::request_variations(int* inputMap) {
  inputMap[1] = 0;
  inputMap[2] = 0;
}

void FD_Inharmonicity::operator()(const ModelingSpace::FrameReader& harmonicMultiSpectrum,
                                  const ModelingSpace::FrameReader& f0,
                                  const ModelingSpace::FrameWriter& writer) const {
  const double F = newest_frame(f0).data()[0];
  FrameMatrix& out = new_frame(writer);
  const FrameMatrix& x = newest_frame(harmonicMultiSpectrum);
  const int N = x.rows();
  out.data()[0] = 0.0;
  if (N <= 0 || inputMap_ == nullptr) return;
  const int fc = inputMap_[1], pc = inputMap_[2];
  // A column outside the frame ends the call with the 0 already written to the output.
  if (fc < 0 || fc >= x.cols() || pc < 0 || pc >= x.cols()) return;
  const double* f = x.data() + static_cast<long>(fc) * N;
  const double* p = x.data() + static_cast<long>(pc) * N;
  double S = 0.0, W = 0.0;
  for (int k = 0; k < N; ++k) {
    S += p[k];
    W += p[k] * std::fabs(f[k] - (k + 1) * F);
  }
  // Without power, or without a fundamental to compare with, there is no
  // deviation to report.
  if (S == 0.0 || !(F > 0.0)) return;
  // With F = 100, partials at 100 and 210 and powers 3 and 1, W is 10 and S is 4, giving 0.02 *
  // 2.5 = 0.05.
  out.data()[0] = (2.0 / F) * (W / S);
}

}  // namespace utils
}  // namespace zorvandescriptor
