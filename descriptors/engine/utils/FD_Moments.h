// Spectral centroid and the central moments around it (spread, skewness,
// kurtosis) of a multi-spectrum, in six amplitude/frequency scalings:
//   0 lin-amp / lin-freq   1 pow-amp / lin-freq   2 log-amp / lin-freq
//   3 lin-amp / log-freq   4 pow-amp / log-freq   5 log-amp / log-freq
// Variation v of a moment is taken around variation v of the centroid (and
// divided by the powers of variation v of the spread).
#ifndef ZORVAN_DESCRIPTORS_ENGINE_UTILS_FD_MOMENTS_H
#define ZORVAN_DESCRIPTORS_ENGINE_UTILS_FD_MOMENTS_H

#include "descriptors/engine/ModelingSpace.h"
#include "descriptors/engine/utils/MultiVariationDescriptor.h"

namespace zorvandescriptor {
namespace utils {

// Which rows of the multi-spectrum a set of wanted variations reads.
struct MomentRows {
  bool linFreq = false;
  bool logFreq = false;
  bool linAmp = false;
  bool powAmp = false;
  bool logAmp = false;
};

class FD_Centroid {
 public:
  FD_Centroid() {}

  // Keeps the own map (already numbered) and marks the multi-spectrum rows
  // the wanted variations read.
  void request_variations(MultiVariationDescriptor<5>& input, MultiVariationDescriptor<6>& own);
  // Keeps the multi-spectrum's completed map.
  void init(const int* inputMap) { this->inputMap = inputMap; }

  // Amplitude-weighted mean frequency; 0 where the amplitude sum is at or
  // below DBL_EPSILON.
  void operator()(const ModelingSpace::FrameReader& input,
                  const ModelingSpace::FrameWriter& writer) const;

  const int* inputMap = nullptr;
  int* ownMap = nullptr;
  MomentRows need;
};

// Set-up shared by the spread and, through FD_DeltaMoment, the skewness and kurtosis.
class FD_CenteredMoment {
 public:
  // Keeps the own map; for every wanted own variation marks the same
  // variation of the centroid and the multi-spectrum rows it reads.
  void do_request_variations(MultiVariationDescriptor<5>& input,
                             MultiVariationDescriptor<6>& centroid,
                             MultiVariationDescriptor<6>& own);
  void do_init(const int* inputMap, const int* centroidMap) {
    this->inputMap = inputMap;
    this->centroidMap = centroidMap;
  }

  int* ownMap = nullptr;
  const int* inputMap = nullptr;
  const int* centroidMap = nullptr;
  MomentRows need;
};

// sqrt(sum a (f - mu)^2 / sum a); 0 for a zero amplitude sum.
class FD_Spread : public FD_CenteredMoment {
 public:
  void operator()(const ModelingSpace::FrameReader& input,
                  const ModelingSpace::FrameReader& centroid,
                  const ModelingSpace::FrameWriter& writer) const;
};

class FD_DeltaMoment : public FD_CenteredMoment {
 public:
  // As the spread's request, and marks the same variations of the spread.
  void request_variations(MultiVariationDescriptor<5>& input, MultiVariationDescriptor<6>& centroid,
                          MultiVariationDescriptor<6>& spread, MultiVariationDescriptor<6>& own);
  void init(const int* inputMap, const int* centroidMap, const int* spreadMap) {
    do_init(inputMap, centroidMap);
    this->spreadMap = spreadMap;
  }

  const int* spreadMap = nullptr;
};

// (sum a (f - mu)^3 / sum a) / sigma^3, undivided when sigma^3 is 0.
class FD_Skewness : public FD_DeltaMoment {
 public:
  void operator()(const ModelingSpace::FrameReader& input,
                  const ModelingSpace::FrameReader& centroid,
                  const ModelingSpace::FrameReader& spread,
                  const ModelingSpace::FrameWriter& writer) const;
};

// (sum a (f - mu)^4 / sum a) / sigma^4, undivided when sigma^4 is 0.
class FD_Kurtosis : public FD_DeltaMoment {
 public:
  void operator()(const ModelingSpace::FrameReader& input,
                  const ModelingSpace::FrameReader& centroid,
                  const ModelingSpace::FrameReader& spread,
                  const ModelingSpace::FrameWriter& writer) const;
};

}  // namespace utils
}  // namespace zorvandescriptor

#endif
