// Loudness (the sum of the specific loudness of the bands) and the relative
// specific loudness (each band's share of it).
#ifndef ZORVAN_DESCRIPTORS_ENGINE_UTILS_FD_LOUDNESS_H
#define ZORVAN_DESCRIPTORS_ENGINE_UTILS_FD_LOUDNESS_H

#include "descriptors/engine/ModelingSpace.h"

namespace zorvandescriptor {
namespace utils {

class FD_Loudness {
 public:
  // One value: the sum of the perceptual model's specific-loudness column.
  void operator()(const ModelingSpace::FrameReader& model,
                  const ModelingSpace::FrameWriter& writer) const;

  // Column of "specific-loudness" in the perceptual model's frame.
  int specificLoudnessColumn = 0;
};

class FD_RelativeSpecificLoudness {
 public:
  // One value per band: its specific loudness divided by the loudness (by 1
  // when the loudness is 0).
  void operator()(const ModelingSpace::FrameReader& loudness,
                  const ModelingSpace::FrameReader& model,
                  const ModelingSpace::FrameWriter& writer) const;

  int specificLoudnessColumn = 0;
};

}  // namespace utils
}  // namespace zorvandescriptor

#endif
