// Cepstrum from mel bands: optional normalisation by the largest band, a floor
// at 0.001 of the largest band, the natural logarithm and an orthonormal DCT-II
// whose zeroth coefficient can be left out.
#ifndef ZORVANCOMMON_MFCCFROMMEL_H
#define ZORVANCOMMON_MFCCFROMMEL_H

#include "tensl/tensl.h"

namespace zorvancommon {

class MfccFromMel {
 public:
  using Range = tensl::Container::VectorRange<double, tensl::tensl_tag>;
  using Slice = tensl::Container::VectorSlice<double, tensl::tensl_tag>;
  using Matrix = tensl::Container::TenslMatrix<double, tensl::tensl_tag, tensl::options_vec_on>;

  // nbBands bands to nbCoeffs coefficients: DCT-II rows 0 .. nbCoeffs - 1 when
  // keepFirst, rows 1 .. nbCoeffs otherwise. Negative counts throw
  // std::length_error.
  MfccFromMel(int nbBands, int nbCoeffs, bool keepFirst, bool normMax);

  // Transforms bands in place into their floored logarithms and writes the
  // coefficients. An empty or all-zero band vector gives all-zero
  // coefficients and leaves the bands as they are.
  void operator()(const Range& bands, Slice coeffs) const;

  // Band i, column j: s cos(pi c (2i + 1) / (2N)), s = 1/sqrt(N) for c = 0 and
  // sqrt(2/N) otherwise.
  const Matrix& dctMatrix() const noexcept { return dctMatrix_; }

 private:
  bool normMax_;
  Matrix dctMatrix_;
};

}  // namespace zorvancommon

#endif
