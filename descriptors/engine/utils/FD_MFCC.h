// Mel-frequency cepstral coefficients of the perceptual model's bands.
#ifndef ZORVAN_DESCRIPTORS_ENGINE_UTILS_FD_MFCC_H
#define ZORVAN_DESCRIPTORS_ENGINE_UTILS_FD_MFCC_H

#include <memory>

#include "descriptors/engine/AbstractDescriptor.h"
#include "descriptors/engine/ModelingSpace.h"
#include "tensl/tensl.h"
#include "zorvancommon/MfccFromMel.h"

namespace zorvandescriptor {
namespace utils {

class FD_MFCC {
 public:
  // removeEnergy leaves out coefficient 0 (the output starts at coefficient
  // 1); normMax divides the bands by their maximum first.
  FD_MFCC(bool removeEnergy, bool normMax);
  ~FD_MFCC();
  FD_MFCC(FD_MFCC&&) noexcept;
  FD_MFCC& operator=(FD_MFCC&&) noexcept;

  // Coefficients: the dimension of `self`; bands: the dimension of `model`.
  void init(const AbstractDescriptor& self, const AbstractDescriptor& model);
  // Same, from the two counts.
  void init(int nbCoeffs, int nbBands);

  // Reads the "bands" column (column 0) of the perceptual model; an all-zero
  // frame gives zeros. The model's frame is left as it was.
  void operator()(const ModelingSpace::FrameReader& model,
                  const ModelingSpace::FrameWriter& writer) const;

  bool keepFirst;
  bool normalizeMax;

 private:
  std::unique_ptr<zorvancommon::MfccFromMel> cepstrum_;
  mutable tensl::Container::TenslVector<double> bandBuffer_;
  int nbCoeffs_;
};

}  // namespace utils
}  // namespace zorvandescriptor

#endif
