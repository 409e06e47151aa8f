// Mel filter bank: one spectrum (one value per FFT bin) onto n overlapping
// triangular bands spaced evenly on u(f) = ln(1 + f/700) between 0 Hz and half
// the sample rate. Band b rises from 0 to its peak weight 2 and falls back to 0
// over the span of its two neighbours' peaks; each bin strictly between DC and
// the Nyquist bin feeds at most two bands.
#ifndef ZORVANCOMMON_MELMAP_H
#define ZORVANCOMMON_MELMAP_H

#include "tensl/tensl.h"

namespace zorvancommon {

class MelMap {
 public:
  using ConstRange = tensl::Container::VectorRange<const double, tensl::tensl_tag>;
  using Range = tensl::Container::VectorRange<double, tensl::tensl_tag>;

  // n bands over the bins 1 .. N/2 - 1 of an N-point FFT at rate fs (Hz).
  // Throws tensl::error for n < 1 or fs <= 0, std::length_error for N < 2.
  MelMap(int n, int N, double fs);

  // Overwrites all of bands (n values) with the band values of spectrum (at
  // least N/2 values; bin 0 and bins from N/2 on are not read).
  void operator()(const ConstRange& spectrum, const Range& bands) const;

  // Writes, from the start of output, the frequency of each band's peak bin
  // that the bin grid resolves (at most n values); later values are left.
  void centerFrequencies(const Range& output) const;

  double binWidth() const noexcept { return binWidth_; }
  const tensl::Container::TenslVector<int>& evenBand() const noexcept { return evenBand_; }
  const tensl::Container::TenslVector<double>& evenWeight() const noexcept { return evenWeight_; }
  const tensl::Container::TenslVector<int>& oddBand() const noexcept { return oddBand_; }
  const tensl::Container::TenslVector<double>& oddWeight() const noexcept { return oddWeight_; }

 private:
  double binWidth_;
  tensl::Container::TenslVector<int> evenBand_;
  tensl::Container::TenslVector<double> evenWeight_;
  tensl::Container::TenslVector<int> oddBand_;
  tensl::Container::TenslVector<double> oddWeight_;
};

}  // namespace zorvancommon

#endif
