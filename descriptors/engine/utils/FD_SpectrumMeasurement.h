// Band flatness and crest of the middle-ear spectrum (the band-reduced model),
// and the selection of one of its columns for the flatness and crest
// descriptors.
#ifndef ZORVAN_DESCRIPTORS_ENGINE_UTILS_FD_SPECTRUMMEASUREMENT_H
#define ZORVAN_DESCRIPTORS_ENGINE_UTILS_FD_SPECTRUMMEASUREMENT_H

#include "descriptors/engine/ModelingSpace.h"
#include "tensl/tensl.h"

namespace zorvandescriptor {
namespace utils {

// Amplitudes at or below this (2^-26) count as silence in a band.
extern const double eps_root;

class FD_SpectrumMeasurement {
 public:
  FD_SpectrumMeasurement() {}

  // Builds the bin range of every band (2 rows of limits in Hz, one column
  // per band) over binCount bins spread up to limitFrequency, and keeps the
  // own (completed) two-entry map: 0 flatness, 1 crest. Every bin index
  // lies in [min(1, binCount - 1), binCount - 1]; a negative or NaN limit
  // counts as 0 Hz, so bin 0 (DC) never belongs to a band.
  void init(const tensl::Container::TenslMatrix<double>& bandLimits, double limitFrequency,
            int binCount, const int* map);

  // Per band: flatness (geometric over arithmetic mean of the powers) and
  // crest (largest power over their mean); 0 and 0 for a silent band.
  void operator()(const ModelingSpace::FrameReader& middleEar,
                  const ModelingSpace::FrameWriter& writer) const;

  tensl::Container::TenslMatrix<int> binLimits;  // (first, last) bin of each band
  const int* map = nullptr;
};

// Copies column `column` of the band-reduced model's frame into the output
// (one row per band, one column).
void FD_FlatnessCrest(int column, const ModelingSpace::FrameReader& bandModel,
                      const ModelingSpace::FrameWriter& writer);

}  // namespace utils
}  // namespace zorvandescriptor

#endif
