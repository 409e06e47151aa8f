// Chroma: the spectrum of a frame folded onto the pitch classes of one octave.
#ifndef ZORVAN_DESCRIPTORS_ENGINE_UTILS_FD_CHROMA_H
#define ZORVAN_DESCRIPTORS_ENGINE_UTILS_FD_CHROMA_H

#include <memory>

#include "descriptors/engine/ModelingSpace.h"
#include "tensl/tensl.h"
#include "zorvancommon/ChromaNote.h"

namespace zorvandescriptor {
namespace utils {

// Turns the packed forward transform into a power spectrum (scaled by the
// window normalisation, or to a maximum of 1 when the chroma computer
// normalises frames itself) and hands it to the chroma computer.
class FD_Chroma {
 public:
  FD_Chroma();
  ~FD_Chroma();
  FD_Chroma(FD_Chroma&&) noexcept;
  FD_Chroma& operator=(FD_Chroma&&) noexcept;

  // Builds the chroma computer for nChroma bins over an fftSize-point
  // transform at `rate`. windowNorm: 2 / (sum of the window samples).
  // Throws std::logic_error "Need to sync with ChromaInit::Scale" for a
  // scale outside 0 .. 2 (an earlier chroma computer is then kept).
  void init(const ModelingSpace::ChromaInit& settings, int nChroma, int fftSize, double rate,
            double windowNorm);

  // One chroma frame (one value per chroma bin) from the newest transform.
  void operator()(const ModelingSpace::FrameReader& fft,
                  const ModelingSpace::FrameWriter& writer) const;

  // Factor applied to the power spectrum; 0 when it is scaled to its maximum.
  double normalisation() const { return normalisation_; }
  const zorvancommon::ChromaNote* computer() const { return computer_.get(); }
  // The power spectrum of the last frame (fftSize / 2 + 1 values).
  const tensl::Container::TenslVector<double>& powerSpectrum() const { return power_; }

 private:
  double normalisation_;
  std::unique_ptr<zorvancommon::ChromaNote> computer_;
  mutable tensl::Container::TenslVector<double> power_;
  int fftSize_;
  int nChroma_;
};

// Peak-picking width in bins for a width of `hertz` Hz: round(n * (hertz /
// rate)), halves away from zero; 0 when hertz is not above 0.
int FD_ChromaPeakWidth(double hertz, int fftSize, double rate);

}  // namespace utils
}  // namespace zorvandescriptor

#endif
