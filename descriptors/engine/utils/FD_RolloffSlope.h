// Spectral rolloff (the frequency below which a share of the power lies) and
// spectral slope (least-squares slope of amplitude over frequency, in the six
// amplitude/frequency scalings of the centroid).
#ifndef ZORVAN_DESCRIPTORS_ENGINE_UTILS_FD_ROLLOFFSLOPE_H
#define ZORVAN_DESCRIPTORS_ENGINE_UTILS_FD_ROLLOFFSLOPE_H

#include "descriptors/engine/ModelingSpace.h"
#include "descriptors/engine/utils/MultiVariationDescriptor.h"

namespace zorvandescriptor {
namespace utils {

class FD_Rolloff {
 public:
  explicit FD_Rolloff(double threshold) : threshold(threshold) {}

  // Marks "lin-freq" and "pow-amp".
  void request_variations(MultiVariationDescriptor<5>& input) {
    input.map[1] = 0;
    input.map[2] = 0;
  }
  void init(const int* spectrumMap) { this->spectrumMap = spectrumMap; }

  // The "lin-freq" value of the first row whose cumulated power reaches
  // threshold times the total; 0 for no rows or no power.
  void operator()(const ModelingSpace::FrameReader& input,
                  const ModelingSpace::FrameWriter& writer) const;

  double threshold;
  const int* spectrumMap = nullptr;
};

class FD_Slope {
 public:
  FD_Slope() {}

  // Keeps the own (numbered) map and marks the multi-spectrum rows that the
  // wanted variations read.
  void request_variations(MultiVariationDescriptor<5>& input, MultiVariationDescriptor<6>& own);
  void init(const int* spectrumMap) { this->spectrumMap = spectrumMap; }

  // Regression slope of each wanted amplitude row over its frequency row;
  // the linear and power slopes divided by their amplitude sum (1 when 0).
  void operator()(const ModelingSpace::FrameReader& input,
                  const ModelingSpace::FrameWriter& writer) const;

  const int* spectrumMap = nullptr;
  const int* variationMap = nullptr;
  bool needLinFreq = false;
  bool needLogFreq = false;
  bool needLinAmp = false;
  bool needPowAmp = false;
  bool needLogAmp = false;
};

}  // namespace utils
}  // namespace zorvandescriptor

#endif
