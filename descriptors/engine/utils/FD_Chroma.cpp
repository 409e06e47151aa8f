/*
 * Turns the newest spectrum frame into a chroma vector. init translates the settings into a
 * configured ChromaNote and sizes the power buffer; operator() then fills that buffer with squared
 * magnitudes, scales them and has the ChromaNote write the result into the writer's new frame.
 * Until init has run, operator() writes zeros. Although it is const, operator() overwrites the
 * shared power buffer, so calls on one object must not overlap.
 */
#include "descriptors/engine/utils/FD_Chroma.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <stdexcept>

#include "descriptors/engine/utils/FD_Utilities.h"

namespace zorvandescriptor {
namespace utils {

FD_Chroma::FD_Chroma() : normalisation_(0.0), fftSize_(0), nChroma_(0) {}
FD_Chroma::~FD_Chroma() = default;
FD_Chroma::FD_Chroma(FD_Chroma&&) noexcept = default;
FD_Chroma& FD_Chroma::operator=(FD_Chroma&&) noexcept = default;

// Converts a width in Hz to the nearest number of FFT bins: 10 Hz with 4096 points at 22050 Hz is
// 1.86, so 2. Zero, negative and NaN widths give 0.
int FD_ChromaPeakWidth(double hertz, int fftSize, double rate) {
  if (!(hertz > 0.0)) return 0;
  const double w = std::round(fftSize * (hertz / rate));
  // A width beyond any spectrum is as good as the largest int.
  if (!(w < static_cast<double>(INT_MAX))) return INT_MAX;
  return w > 0.0 ? static_cast<int>(w) : 0;
}

void FD_Chroma::init(const ModelingSpace::ChromaInit& settings, int nChroma, int fftSize,
                     double rate, double windowNorm) {
  // With its own normalisation off the chroma computer takes the spectrum
  // as scaled here: by the window normalisation, squared for power.
  if (!settings.fftNorm)
    normalisation_ = settings.amplScale == ModelingSpace::ChromaInit::Power
                         ? windowNorm * windowNorm
                         : windowNorm;
  else
    normalisation_ = 0.0;
  fftSize_ = fftSize;
  power_.resize(fftSize / 2 + 1);

  const int nBands = settings.sfmBands.size();
  const zorvancommon::ConstDoubleRange bands(nBands > 0 ? settings.sfmBands.data() : nullptr,
                                             nBands);

  zorvancommon::ChromaNote::Scale scale;
  switch (static_cast<int>(settings.amplScale)) {
    case 0: scale = zorvancommon::ChromaNote::LinAmpl; break;
    case 1: scale = zorvancommon::ChromaNote::PowerAmpl; break;
    case 2: scale = zorvancommon::ChromaNote::LogAmpl; break;
    default: throw std::logic_error("Need to sync with ChromaInit::Scale");
  }
  const int width = FD_ChromaPeakWidth(settings.peakPicking, fftSize, rate);

  // The old computer is released before the new one is created, so if creation throws, the pointer
  // stays empty and operator() falls back to zeros.
  computer_.reset();
  computer_.reset(new zorvancommon::ChromaNote());
  computer_->init(fftSize, rate, settings.freqMin, settings.freqMax, static_cast<double>(nChroma),
                  settings.fftNorm, scale, settings.sfmThreshold > 0 ? &bands : nullptr,
                  settings.sfmThreshold, settings.fftThreshold, width, settings.chromaNorm,
                  settings.reference);
  nChroma_ = nChroma;
}

void FD_Chroma::operator()(const ModelingSpace::FrameReader& fft,
                           const ModelingSpace::FrameWriter& writer) const {
  const FrameMatrix& x = newest_frame(fft);
  FrameMatrix& out = new_frame(writer);
  const int N = fftSize_;
  if (!computer_ || N < 2 || x.size() < N || out.size() < nChroma_) {
    std::fill(out.data(), out.data() + out.size(), 0.0);
    return;
  }
  const double* v = x.data();
  double* P = power_.data();
  const int half = N / 2;
  // The spectrum is packed: the two purely real bins, zero and half the rate, sit in v[0] and
  // v[1], and real and imaginary pairs follow. For N = 8 the pairs fill v[2] to v[7] and give P[1]
  // to P[3].
  P[0] = v[0] * v[0];
  for (int k = 1; k < half; ++k) P[k] = v[2 * k] * v[2 * k] + v[2 * k + 1] * v[2 * k + 1];
  P[half] = v[1] * v[1];

  // Zero marks the mode in which the frame is scaled by its own largest bin, which becomes 1. An
  // all-zero frame is left alone to avoid dividing by zero.
  if (normalisation_ != 0.0) {
    for (int k = 0; k <= half; ++k) P[k] *= normalisation_;
  } else {
    double m = P[0];
    for (int k = 1; k <= half; ++k)
      if (P[k] > m) m = P[k];
    if (m != 0.0) {
      const double inv = 1.0 / m;
      for (int k = 0; k <= half; ++k) P[k] *= inv;
    }
  }
  computer_->compute(zorvancommon::ConstDoubleRange(P, half + 1),
                     zorvancommon::DoubleRange(out.data(), out.size()));
}

}  // namespace utils
}  // namespace zorvandescriptor
