// Sharpness and timbral spread: the loudness of a frame against the specific
// loudness of its perceptual bands.
#ifndef ZORVAN_DESCRIPTORS_ENGINE_UTILS_FD_SHARPNESS_H
#define ZORVAN_DESCRIPTORS_ENGINE_UTILS_FD_SHARPNESS_H

#include "descriptors/engine/ModelingSpace.h"

namespace zorvandescriptor {
namespace utils {

// 0.11 sum(z g(z) N'(z)) / N over the bands z = 1 .. B, g(z) = 1 up to band 14
// and 0.066 exp(0.171 z) from band 15 on; N replaced by 1 when it is 0.
class FD_Sharpness {
 public:
  void operator()(const ModelingSpace::FrameReader& loudness,
                  const ModelingSpace::FrameReader& model,
                  const ModelingSpace::FrameWriter& writer) const;

  // Column of "specific-loudness" in the perceptual model's frame.
  int specificLoudnessColumn = 0;
};

// ((N - M) / N)^2, M the largest specific loudness, N replaced by 1 when it is
// 0. A model without bands raises tensl::error (empty vector).
class FD_TimbralSpread {
 public:
  void operator()(const ModelingSpace::FrameReader& loudness,
                  const ModelingSpace::FrameReader& model,
                  const ModelingSpace::FrameWriter& writer) const;

  int specificLoudnessColumn = 0;
};

}  // namespace utils
}  // namespace zorvandescriptor

#endif
