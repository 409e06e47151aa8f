/*
 * Turns a fixed attenuation curve into one linear weight per bin, then applies the weights to the
 * magnitudes of the reduced transform. init does the costly interpolation and powers once, so the
 * operator only multiplies for each frame. Until init has run there are no weights and the output
 * is all zeros.
 */
#include "descriptors/engine/utils/FD_MiddleEarFiltering.h"

#include <algorithm>
#include <cmath>

#include "descriptors/engine/utils/FD_Utilities.h"

namespace zorvandescriptor {
namespace utils {

namespace {

// The middle-ear transfer curve: frequency in Hz and attenuation in dB.
const int middleEarPoints = 23;
const double middleEarFrequencies[middleEarPoints] = {
    0.0001, 20,   30,   50,   70,   100,  200,  300,   500,   700,   1000, 1250,
    1650,   2000, 2500, 2900, 3650, 5000, 8000, 10000, 11025, 24000, 30000};
const double middleEarAmplitudesDB[middleEarPoints] = {99,  39,   26,   18,   15,  12.5, 8,    6,
                                                       3.5, 2.75, 2.5,  2.75, 3.5, 8.5,  10.5, 8,
                                                       6,   5.5,  11.5, 10,   13,  40,   120};

}  // namespace

void FD_MiddleEarFiltering::init(int nBins, double maxFrequency, double windowNorm) {
  if (nBins < 0) nBins = 0;
  if (weights_.size() != nBins) weights_.resize(nBins);
  // Without bins there is no w[0] to write below.
  if (nBins == 0) return;

  tensl::Container::TenslVector<double> table;
  tensl::Container::TenslVector<double> gains;
  table.resize(middleEarPoints);
  gains.resize(middleEarPoints);
  for (int j = 0; j < middleEarPoints; ++j) {
    table[j] = middleEarFrequencies[j];
    gains[j] = -middleEarAmplitudesDB[j];
  }
  tensl::Container::TenslVector<double> frequencies;
  frequencies.resize(nBins);
  // Dividing by nBins puts the last bin one step below maxFrequency.
  for (int k = 0; k < nBins; ++k) frequencies[k] = (static_cast<double>(k) / nBins) * maxFrequency;
  // Interpolation runs on the dB values, before the conversion to linear: 1125 Hz, midway between
  // 2.5 and 2.75 dB, gets -2.625 dB.
  tensl::interp1m(table, gains, frequencies, weights_);

  double* w = weights_.data();
  // At 1000 Hz the gain of -2.5 dB becomes 10^(-0.125), about 0.75.
  for (int k = 0; k < nBins; ++k) w[k] = std::pow(10.0, w[k] / 20);
  // 0 Hz lies below the table's first frequency. The 0 has to be set after the conversion, since a
  // gain of 0 dB would turn into a weight of 1.
  w[0] = 0;
  for (int k = 0; k < nBins; ++k) w[k] *= windowNorm;
}

void FD_MiddleEarFiltering::operator()(const ModelingSpace::FrameReader& reduced,
                                       const ModelingSpace::FrameWriter& writer) const {
  FrameMatrix& out = new_frame(writer);
  const FrameMatrix& in = newest_frame(reduced);
  const int M = out.rows();
  // Bins the reduced transform and the weights both hold; any further row is 0.
  const int m = std::min(std::min(M, in.rows() / 2), weights_.size());
  const double* p = in.data();
  const double* w = weights_.data();
  double* o = out.data();
  if (m > 0) weightedMagnitudes(p, w, 0.0, m, o);
  for (int k = std::max(m, 0); k < M; ++k) o[k] = 0;
}

}  // namespace utils
}  // namespace zorvandescriptor
