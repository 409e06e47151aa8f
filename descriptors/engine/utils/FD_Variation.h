// Spectral variation: one minus the normalised cross-correlation of the two
// newest frames of a multi-spectrum, per amplitude scale ("lin-ampl" from
// "lin-amp", "power-ampl" from "pow-amp", "log-ampl" from "log-amp").
// The harmonic form skips frames with fewer than two partials.
#ifndef ZORVAN_DESCRIPTORS_ENGINE_UTILS_FD_VARIATION_H
#define ZORVAN_DESCRIPTORS_ENGINE_UTILS_FD_VARIATION_H

#include "descriptors/engine/ModelingSpace.h"
#include "descriptors/engine/utils/MultiVariationDescriptor.h"
#include "tensl/tensl.h"

namespace zorvandescriptor {
namespace utils {

class FD_Variation {
 public:
  FD_Variation();

  // Marks the multi-spectrum rows that the wanted own variations compare.
  static void request_variations(MultiVariationDescriptor<5>& input,
                                 const MultiVariationDescriptor<3>& own);
  // The input column of each wanted variation, in variation order.
  void init(const int* inputMap, const int* ownMap);

  // Writes one value per output column, comparing the same column of the
  // two frames; a position that only the longer frame holds counts as 0
  // (as ln EPS in "log-ampl").
  void compute_variations(const tensl::Container::TenslMatrix<double>& previous,
                          const tensl::Container::TenslMatrix<double>& current,
                          tensl::Container::TenslMatrix<double>& output) const;

  void operator()(const ModelingSpace::FrameReader& input,
                  const ModelingSpace::FrameWriter& writer);

  tensl::Container::TenslVectorDC<tensl::Container::TenslMatrix<double>*> recentFrames;
  int amplitudeColumns[3] = {0, 0, 0};
  int logIndex = -1;
  int wantedCount = 0;

 protected:
  // Puts the input's two newest frames in recentFrames (previous first) and
  // returns the new output frame; when the input holds fewer than two
  // frames, zero-fills the output and returns null.
  tensl::Container::TenslMatrix<double>* start(const ModelingSpace::FrameReader& input,
                                               const ModelingSpace::FrameWriter& writer);
};

class FD_HarmonicVariation : public FD_Variation {
 public:
  FD_HarmonicVariation() {}

  // Room for the largest harmonic frame, so that storing one allocates nothing.
  void init_last(int rows, int columns);

  void operator()(const ModelingSpace::FrameReader& input,
                  const ModelingSpace::FrameWriter& writer);

  tensl::Container::TenslMatrix<double> lastFrame;
  bool hasLastFrame = false;
};

}  // namespace utils
}  // namespace zorvandescriptor

#endif
