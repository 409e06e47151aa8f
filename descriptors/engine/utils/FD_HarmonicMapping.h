// Harmonic mapping: spectral peaks of the forward transform, the harmonics of
// the frame's f0 among them, and one row per harmonic number.
#ifndef ZORVAN_DESCRIPTORS_ENGINE_UTILS_FD_HARMONICMAPPING_H
#define ZORVAN_DESCRIPTORS_ENGINE_UTILS_FD_HARMONICMAPPING_H

#include <memory>

#include "descriptors/engine/ModelingSpace.h"

namespace zorvandescriptor {
namespace utils {

// The number of partial rows of the harmonic mapping (its declared dimension,
// and so that of the harmonic model): the smaller of fftSize / 4 and
// rate / (2 minF0) rounded to the nearest integer, halves to even. minF0 is
// taken as the F0 estimator stores it (rounded to single precision, as
// FD_F0::min_f0 returns it). 0 when minF0 is not above 0 or the quotient is
// not a finite number that fits 64 bits. The harmonic mapping and the
// facade's dimension query both use this function, so the declared and the
// built dimension agree.
int harmonic_max_partials(double rate, int fftSize, double minF0);

// Frame: R rows by one column per wanted variation ("amp", "freq", "phase",
// map entries 0 to 2). R is the highest harmonic number found, at most
// maxPartials; row h - 1 holds harmonic h when it was found and zeros
// otherwise. A frame without a found harmonic, or without a usable f0, is one
// row of zeros.
class FD_HarmonicMapping {
 public:
  explicit FD_HarmonicMapping(const ModelingSpace& space);
  ~FD_HarmonicMapping();
  FD_HarmonicMapping(FD_HarmonicMapping&&) noexcept;
  FD_HarmonicMapping& operator=(FD_HarmonicMapping&&) noexcept;

  // fftSize: the forward transform's size; amplitudeScale: 2 / (sum of the
  // window samples); minF0: FD_F0::min_f0 of the F0 descriptor.
  void init(int fftSize, double amplitudeScale, double minF0, const int* variationMap);

  int max_partials() const;

  void operator()(const ModelingSpace::FrameReader& fft, const ModelingSpace::FrameReader& f0,
                  const ModelingSpace::FrameWriter& writer) const;

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace utils
}  // namespace zorvandescriptor

#endif
