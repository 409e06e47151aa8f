// Harmonic model: the harmonic mapping's rows restricted to the variations
// that the model's readers want, with an optional hold of partials that lost
// their frequency.
#ifndef ZORVAN_DESCRIPTORS_ENGINE_UTILS_FD_HARMONICMODEL_H
#define ZORVAN_DESCRIPTORS_ENGINE_UTILS_FD_HARMONICMODEL_H

#include "descriptors/engine/ModelingSpace.h"
#include "descriptors/engine/utils/MultiVariationDescriptor.h"
#include "tensl/tensl.h"

namespace zorvandescriptor {
namespace utils {

// Frame: row r is harmonic r + 1 (zeros when it was not found), as many rows
// as the harmonic mapping's frame; columns "amp", "freq", "phase" by the own
// map (entries 0 to 2).
class FD_HarmonicModel {
 public:
  // hold: a partial whose frequency is 0 in the current frame keeps the
  // values of the previous output frame.
  explicit FD_HarmonicModel(bool hold = false);

  // Marks on the mapping the variations the model reads.
  void request_variations(MultiVariationDescriptor<3>& mapping,
                          MultiVariationDescriptor<3>& own) const;
  void request_variations(int* mappingMap, const int* ownMap) const;
  void init(const int* mappingMap, const int* ownMap);

  void operator()(const ModelingSpace::FrameReader& mapping,
                  const ModelingSpace::FrameWriter& writer) const;

  bool sameLayout() const { return sameLayout_; }

 private:
  mutable tensl::Container::TenslMatrix<double> previousFrame_;
  int frequencyColumn_;
  int sourceColumns_[3];
  bool hold_;
  bool sameLayout_;
};

}  // namespace utils
}  // namespace zorvandescriptor

#endif
