// Middle-ear weighting: the reduced transform as a magnitude spectrum weighted
// by a fixed middle-ear transfer curve and the window's amplitude
// normalisation.
#ifndef ZORVAN_DESCRIPTORS_ENGINE_UTILS_FD_MIDDLEEARFILTERING_H
#define ZORVAN_DESCRIPTORS_ENGINE_UTILS_FD_MIDDLEEARFILTERING_H

#include "descriptors/engine/ModelingSpace.h"
#include "tensl/tensl.h"

namespace zorvandescriptor {
namespace utils {

class FD_MiddleEarFiltering {
 public:
  FD_MiddleEarFiltering() {}

  // Weights of the nBins bins, bin k at (k / nBins) * maxFrequency Hz:
  // windowNorm * 10^(-A(f) / 20), A the curve's attenuation in dB
  // interpolated linearly over frequency; bin 0 (0 Hz) always gets 0.
  void init(int nBins, double maxFrequency, double windowNorm);

  // out[k] = weight[k] * |bin k| over the (re, im) pairs of the reduced transform.
  void operator()(const ModelingSpace::FrameReader& reduced,
                  const ModelingSpace::FrameWriter& writer) const;

  const tensl::Container::TenslVector<double>& weights() const { return weights_; }

 private:
  tensl::Container::TenslVector<double> weights_;
};

}  // namespace utils
}  // namespace zorvandescriptor

#endif
