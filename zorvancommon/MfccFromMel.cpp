// Cepstral coefficients from mel bands.
#include "zorvancommon/MfccFromMel.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace zorvancommon {

namespace {

// Needs n of at least 1; the caller returns early for an empty band vector.
double runningMax(const double* v, int n) {
  double m = v[0];
  for (int k = 1; k < n; ++k)
    if (v[k] > m) m = v[k];
  return m;
}

}  // namespace

MfccFromMel::MfccFromMel(int nbBands, int nbCoeffs, bool keepFirst, bool normMax)
    : normMax_(normMax) {
  if (nbBands < 0 || nbCoeffs < 0) throw std::length_error("vector::_M_fill_insert");
  dctMatrix_.resize(nbBands, nbCoeffs);
  const int N = nbBands;
  // Leaves before the divisions by N below.
  if (N == 0 || nbCoeffs == 0) return;
  const double a = 3.141592653589793 / (2.0 * N);
  for (int j = 0; j < nbCoeffs; ++j) {
    // Without the zeroth coefficient, column j holds frequency j + 1. The 64-bit type keeps the
    // product with 2i + 1 from overflowing an int.
    const long long c = keepFirst ? j : j + 1;
    for (int i = 0; i < N; ++i)
      dctMatrix_(i, j) = std::cos(static_cast<double>((2LL * i + 1) * c) * a);
  }
  // These factors give each column unit length: for N = 4 they are 0.5 and about 0.707.
  const double first = 1.0 / std::sqrt(static_cast<double>(N));
  const double rest = std::sqrt(2.0 / N);
  for (int j = 0; j < nbCoeffs; ++j) {
    const double s = (keepFirst && j == 0) ? first : rest;
    for (int i = 0; i < N; ++i) dctMatrix_(i, j) *= s;
  }
}

void MfccFromMel::operator()(const Range& bands, Slice coeffs) const {
  const int n = bands.size();
  double* b = bands.data();
  bool allZero = true;
  // Written as a negated equality, so a NaN counts as non-zero and goes on to the transform.
  for (int k = 0; k < n && allZero; ++k)
    if (!(b[k] == 0.0)) allZero = false;
  if (allZero) {
    coeffs = 0.0;
    return;
  }
  if (normMax_) {
    const double inv = 1.0 / runningMax(b, n);
    for (int k = 0; k < n; ++k) b[k] *= inv;
  }
  // Taken after the optional normalisation. With a largest band of 1 the floor is 0.001, and the
  // logarithms run from about -6.9 to 0.
  const double floor = 0.001 * runningMax(b, n);
  for (int k = 0; k < n; ++k) b[k] = std::log(floor > b[k] ? floor : b[k]);

  const int N = std::min(dctMatrix_.rows(), n);
  // Coefficients beyond the matrix's columns keep their old values here, unlike in the all-zero
  // case, which clears the whole slice.
  const int C = std::min(dctMatrix_.cols(), coeffs.size());
  for (int j = 0; j < C; ++j) {
    const double* col = dctMatrix_.data() + static_cast<std::ptrdiff_t>(j) * dctMatrix_.rows();
    double acc = 0.0;
    for (int i = 0; i < N; ++i) acc += b[i] * col[i];
    coeffs[j] = acc;
  }
}

}  // namespace zorvancommon
