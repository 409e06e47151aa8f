// Perceptual mapping: the middle-ear spectrum onto bands spaced on
// u(f) = ln(1 + f/700), with their centre frequencies and specific loudness.
#ifndef ZORVAN_DESCRIPTORS_ENGINE_UTILS_FD_PERCEPTUALMAPPING_H
#define ZORVAN_DESCRIPTORS_ENGINE_UTILS_FD_PERCEPTUALMAPPING_H

#include <memory>

#include "descriptors/engine/ModelingSpace.h"
#include "tensl/tensl.h"
#include "zorvancommon/MelMap.h"

namespace zorvandescriptor {
namespace utils {

// Exponent of the specific loudness: the single-precision 0.46 widened.
constexpr double SPECIFIC_LOUDNESS_EXPONENT = static_cast<double>(0.46f);

// Frame (one row per band) with the variations, by map entry: 0 "bands",
// 1 "filters-center-frequencies", 2 "specific-loudness".
class FD_PerceptualMapping {
 public:
  // Triangular bands given by explicit limits in Hz, stored sparsely: for
  // each band the bins it covers (skip from the end of the previous covered
  // band, count) and their weights, packed band after band.
  class SparseFilterBank {
   public:
    // bandLimits: 2 rows (lower, upper limit in Hz) by one column per band,
    // over nbBins bins spaced maxFreq / nbBins. Limits are clamped to the
    // bins 0 .. nbBins - 1 (a band below 0 Hz starts at 0 Hz); a band of
    // no width, with no bin inside, or with limits that are not numbers
    // covers no bin.
    // Throws LLDException "invalid mel bands" when the bank would hold more than kMaxWeights
    // weights, before they are allocated.
    SparseFilterBank(const tensl::Container::TenslMatrix<double>& bandLimits, int nbBins,
                     double maxFreq);

    // Largest number of weights a bank holds: 2^24 doubles, 128 MB. A mel-like layout (each
    // bin in at most two bands) takes at most twice the bins, 2^21 at the largest FFT, where
    // 540 bands that each span the whole spectrum of that FFT would ask for 4.5 GB.
    static constexpr long long kMaxWeights = 1LL << 24;

    // The weights a bank of these limits over nbBins bins up to maxFreq holds: the bins its
    // bands cover, summed.
    static long long weightCount(const tensl::Container::TenslMatrix<double>& bandLimits,
                                 int nbBins, double maxFreq);

    // The frequency of each band's peak bin (the lower one on ties);
    // (nbBins + 1) * maxFreq / nbBins for a band without a positive weight.
    void center_freqs(tensl::Container::TenslVector<double>& out, int nbBins, double maxFreq) const;

    // Band values of `spectrum` (nbBins values) into `bands` (one per band).
    void apply(const double* spectrum, double* bands) const;

    int bands() const { return bandTable.cols(); }

    tensl::Container::TenslMatrix<int> bandTable;  // column b: (skip, count)
    tensl::Container::TenslVector<double> bandWeights;
  };

  FD_PerceptualMapping();
  ~FD_PerceptualMapping();
  FD_PerceptualMapping(FD_PerceptualMapping&&) noexcept;
  FD_PerceptualMapping& operator=(FD_PerceptualMapping&&) noexcept;

  // nbBands mel bands between 0 Hz and maxFreq over nbBins bins.
  void init(int nbBands, int nbBins, double maxFreq, const int* variationMap);
  // One band per column of bandLimits (lower and upper limit in Hz).
  void init(const tensl::Container::TenslMatrix<double>& bandLimits, int nbBins, double maxFreq,
            const int* variationMap);

  void operator()(const ModelingSpace::FrameReader& middleEar,
                  const ModelingSpace::FrameWriter& writer) const;

  int bands() const { return nbBands_; }
  const zorvancommon::MelMap* melBank() const { return melMap_.get(); }
  const SparseFilterBank* sparseBank() const { return sparseBank_.get(); }

  // Centre frequency of each band in Hz, computed at set-up when variation
  // 1 is wanted or needCenterFreqs is set.
  tensl::Container::TenslVector<double> centerFreqs;
  const int* variationMap;
  bool needCenterFreqs;

 private:
  std::unique_ptr<zorvancommon::MelMap> melMap_;
  std::unique_ptr<SparseFilterBank> sparseBank_;
  int nbBands_;
  int nbBins_;
};

}  // namespace utils
}  // namespace zorvandescriptor

#endif
