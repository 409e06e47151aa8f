/*
 * Sums one column of the perceptual model's newest frame, then scales that column by the sum; the
 * second functor reads a finished loudness value, so that value must be computed for the same
 * frame first.
 */
#include "descriptors/engine/utils/FD_Loudness.h"

#include "descriptors/engine/utils/FD_Utilities.h"

namespace zorvandescriptor {
namespace utils {

void FD_Loudness::operator()(const ModelingSpace::FrameReader& model,
                             const ModelingSpace::FrameWriter& writer) const {
  FrameMatrix& out = new_frame(writer);
  const FrameMatrix& m = newest_frame(model);
  double sum = 0.0;
  if (specificLoudnessColumn >= 0 && specificLoudnessColumn < m.cols()) {
    const double* s = m.data() + static_cast<long>(specificLoudnessColumn) * m.rows();
    for (int b = 0; b < m.rows(); ++b) sum += s[b];
  }
  out.data()[0] = sum;
}

void FD_RelativeSpecificLoudness::operator()(const ModelingSpace::FrameReader& loudness,
                                             const ModelingSpace::FrameReader& model,
                                             const ModelingSpace::FrameWriter& writer) const {
  FrameMatrix& out = new_frame(writer);
  const FrameMatrix& m = newest_frame(model);
  const double L = newest_frame(loudness).data()[0];
  // Bands 1, 3, 4 with loudness 8 give 0.125, 0.375, 0.5; a loudness of 0 would otherwise divide
  // by zero.
  const double divisor = L != 0.0 ? L : 1.0;
  const int rows = out.rows();
  const bool column = specificLoudnessColumn >= 0 && specificLoudnessColumn < m.cols();
  const int bands = column ? (m.rows() < rows ? m.rows() : rows) : 0;
  const double* s =
      column ? m.data() + static_cast<long>(specificLoudnessColumn) * m.rows() : nullptr;
  double* o = out.data();
  for (int b = 0; b < bands; ++b) o[b] = s[b] / divisor;
  // An invalid column leaves bands at 0, so this loop then clears the entire output.
  for (int b = bands; b < out.size(); ++b) o[b] = 0.0;
}

}  // namespace utils
}  // namespace zorvandescriptor
