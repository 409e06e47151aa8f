/*
 * Computes two single-value descriptors from the total loudness and the specific-loudness column
 * of a perceptual model frame. read fetches both inputs and replaces a zero loudness, and each
 * operator then combines them: sharpness as a band-weighted sum over the loudness, spread as the
 * squared relative gap between the loudness and its largest band.
 */
#include "descriptors/engine/utils/FD_Sharpness.h"

#include <cmath>

#include "descriptors/engine/utils/FD_Utilities.h"
#include "tensl/tensl.h"

namespace zorvandescriptor {
namespace utils {

namespace {
// What both functions read: the loudness as a divisor (1 in place of 0) and
// the model's specific-loudness column.
struct LoudnessInputs {
  double norm;
  const double* s;
  int bands;
};

LoudnessInputs read(const ModelingSpace::FrameReader& loudness,
                    const ModelingSpace::FrameReader& model, int column) {
  const double N = newest_frame(loudness).data()[0];
  const FrameMatrix& m = newest_frame(model);
  LoudnessInputs in{N != 0.0 ? N : 1.0, nullptr, 0};
  // A column out of range or an empty model leaves bands at 0 and s null, so callers must look at
  // bands before reading s.
  if (column >= 0 && column < m.cols() && m.rows() > 0) {
    in.bands = m.rows();
    in.s = m.data() + static_cast<long>(column) * m.rows();
  }
  return in;
}
}  // namespace

void FD_Sharpness::operator()(const ModelingSpace::FrameReader& loudness,
                              const ModelingSpace::FrameReader& model,
                              const ModelingSpace::FrameWriter& writer) const {
  FrameMatrix& out = new_frame(writer);
  const LoudnessInputs in = read(loudness, model, specificLoudnessColumn);
  double S = 0.0;
  for (int k = 0; k < in.bands; ++k) {
    // Bands are counted from 1: band 15 weighs about 0.86 and so contributes about 12.9 times its
    // value.
    const double z = k + 1;
    // Bands up to 14 weigh 1; from band 15 on the weight grows exponentially.
    const double g = k + 1 <= 14 ? 1.0 : std::exp(0.171 * z) * 0.066;
    S = S + (z * g) * in.s[k];
  }
  out.data()[0] = 0.11 * S / in.norm;
}

void FD_TimbralSpread::operator()(const ModelingSpace::FrameReader& loudness,
                                  const ModelingSpace::FrameReader& model,
                                  const ModelingSpace::FrameWriter& writer) const {
  FrameMatrix& out = new_frame(writer);
  const LoudnessInputs in = read(loudness, model, specificLoudnessColumn);
  if (in.bands == 0) TenslError("min/max_elem called for empty vector \n");
  double M = in.s[0];
  for (int k = 1; k < in.bands; ++k)
    if (in.s[k] > M) M = in.s[k];
  // A loudness of 4 with a largest band of 1 gives 0.75, squared 0.5625.
  const double r = (in.norm - M) / in.norm;
  out.data()[0] = r * r;
}

}  // namespace utils
}  // namespace zorvandescriptor
