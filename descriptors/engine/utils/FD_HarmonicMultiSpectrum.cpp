/*
 * Expresses the harmonic model's partials on up to five scales, one output column each.
 * request_variations must run before frames are processed, because it stores the own map and marks
 * the model columns to supply; init then stores the model's map. Both maps are kept as pointers
 * and read on each frame, so they must stay alive.
 */
#include "descriptors/engine/utils/FD_HarmonicMultiSpectrum.h"

#include <cmath>

#include "descriptors/engine/utils/FD_Utilities.h"

namespace zorvandescriptor {
namespace utils {

FD_HarmonicMultiSpectrum::FD_HarmonicMultiSpectrum(int harmonics)
    : harmonics_(harmonics), modelMap_(nullptr), ownMap_(nullptr), amplitudeNeeded_(false) {}

void FD_HarmonicMultiSpectrum::request_variations(MultiVariationDescriptor<3>& model,
                                                  MultiVariationDescriptor<5>& own) {
  request_variations(model.map, own.map);
}

void FD_HarmonicMultiSpectrum::request_variations(int* modelMap, const int* ownMap) {
  ownMap_ = ownMap;
  // Power and log amplitude are derived from the linear amplitude, so any of the three requires
  // the same model column.
  amplitudeNeeded_ = wanted(ownMap[0]) || wanted(ownMap[2]) || wanted(ownMap[3]);
  if (amplitudeNeeded_) modelMap[0] = 0;
  if (wanted(ownMap[1]) || wanted(ownMap[4])) modelMap[1] = 0;
}

void FD_HarmonicMultiSpectrum::init(int, bool, const int* modelMap) { modelMap_ = modelMap; }

void FD_HarmonicMultiSpectrum::operator()(const ModelingSpace::FrameReader& model,
                                          const ModelingSpace::FrameWriter& writer) const {
  const FrameMatrix& in = newest_frame(model);
  FrameMatrix& out = new_frame(writer);
  const int P = in.rows();
  int n = P < harmonics_ ? P : harmonics_;
  if (n < 0) n = 0;
  if (out.rows() != n) out.resize_for_assign(n, out.cols());
  // Without an own map the frame is resized but its values are not written.
  if (n == 0 || ownMap_ == nullptr) return;

  const int R = out.rows();
  auto column = [&](int kind) -> double* {
    const int c = ownMap_[kind];
    // A null pointer marks a scale without an output column, and the loop below skips it.
    return (c >= 0 && c < out.cols()) ? out.data() + static_cast<long>(c) * R : nullptr;
  };
  double* linAmp = column(0);
  double* linFreq = column(1);
  double* powAmp = column(2);
  double* logAmp = column(3);
  double* logFreq = column(4);

  // Amplitudes are in column 0 whenever they are wanted; the frequencies in
  // the model's column of "freq".
  const double* amp = (amplitudeNeeded_ && in.cols() > 0) ? in.data() : nullptr;
  const int fc = modelMap_ ? modelMap_[1] : -1;
  const double* freq =
      (fc >= 0 && fc < in.cols()) ? in.data() + static_cast<long>(fc) * P : nullptr;

  double q = 0.0;
  if (logAmp && amp) {
    double S = 0.0;
    for (int h = 0; h < n; ++h) S += amp[h];
    // The log amplitude is relative to the sum of the amplitudes used; a zero sum gives q = 0
    // instead of a division by zero.
    q = S != 0.0 ? 1.0 / S : 0.0;
  }
  for (int h = 0; h < n; ++h) {
    const double a = amp ? amp[h] : 0.0;
    if (linAmp) linAmp[h] = a;
    if (powAmp) powAmp[h] = a * a;
    if (logAmp) {
      double v = 0.0;
      if (a != 0.0) {
        const double r = a * q;
        // The outer 2 makes this 20 log10, as r is an amplitude ratio: halving r lowers the result
        // by about 6.02 dB while it stays above P0. Shares below P0 stay at 0.
        if (!(r < P0)) v = 2.0 * (10.0 * std::log10(r / P0));
      }
      logAmp[h] = v;
    }
    const double f = freq ? freq[h] : 0.0;
    if (linFreq) linFreq[h] = f;
    // The reference is 1000, which maps to 0, the same value a missing partial gets; lower
    // frequencies come out negative.
    if (logFreq) logFreq[h] = f > 0.0 ? LOG2OF10 * std::log10(f * 0.001) : 0.0;
  }
}

}  // namespace utils
}  // namespace zorvandescriptor
