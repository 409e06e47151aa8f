/*
 * Feeds the model's band column to a cepstral transform that init builds for fixed band and
 * coefficient counts. Each call works on a copy of the bands held in a buffer shared by all calls
 * on the object, so calls on one object must not overlap.
 */
#include "descriptors/engine/utils/FD_MFCC.h"

#include <algorithm>

#include "descriptors/engine/utils/FD_Utilities.h"
#include "tensl/tensl.h"

namespace zorvandescriptor {
namespace utils {

FD_MFCC::FD_MFCC(bool removeEnergy, bool normMax)
    : keepFirst(!removeEnergy), normalizeMax(normMax), nbCoeffs_(0) {}
FD_MFCC::~FD_MFCC() = default;
FD_MFCC::FD_MFCC(FD_MFCC&&) noexcept = default;
FD_MFCC& FD_MFCC::operator=(FD_MFCC&&) noexcept = default;

void FD_MFCC::init(const AbstractDescriptor& self, const AbstractDescriptor& model) {
  init(self.dimensions, model.dimensions);
}

void FD_MFCC::init(int nbCoeffs, int nbBands) {
  cepstrum_.reset();
  // The two public flags are read here, so changing them later has no effect until init runs
  // again.
  cepstrum_.reset(new zorvancommon::MfccFromMel(nbBands, nbCoeffs, keepFirst, normalizeMax));
  bandBuffer_.resize(nbBands);
  nbCoeffs_ = nbCoeffs;
}

void FD_MFCC::operator()(const ModelingSpace::FrameReader& model,
                         const ModelingSpace::FrameWriter& writer) const {
  FrameMatrix& out = new_frame(writer);
  const FrameMatrix& m = newest_frame(model);
  const int bands = m.cols() > 0 ? m.rows() : 0;
  const double largest = tensl::max_elem(
      tensl::Container::VectorRange<const double, tensl::tensl_tag>(m.data(), bands));
  const int coeffs = std::min(nbCoeffs_, out.size());
  // The buffer's size records the band count the transform was built for; before init there is no
  // transform, and the output is zeros too.
  if (largest == 0.0 || !cepstrum_ || bands != bandBuffer_.size()) {
    // A silent frame (or one that does not match the set-up) has no cepstrum.
    std::fill(out.data(), out.data() + out.size(), 0.0);
    return;
  }
  std::copy(m.data(), m.data() + bands, bandBuffer_.data());
  (*cepstrum_)(zorvancommon::MfccFromMel::Range(bandBuffer_.data(), bands),
               zorvancommon::MfccFromMel::Slice(out.data(), coeffs, 1));
  // Clears the rest when the output has room for more than nbCoeffs_ values.
  std::fill(out.data() + coeffs, out.data() + out.size(), 0.0);
}

}  // namespace utils
}  // namespace zorvandescriptor
