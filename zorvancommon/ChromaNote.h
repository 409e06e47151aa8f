// Chroma: the pitch-class filter bank, spectral peak picking and the chroma
// computer that turns one power spectrum frame into one value per band.
#ifndef ZORVANCOMMON_CHROMANOTE_H
#define ZORVANCOMMON_CHROMANOTE_H

#include <cstdint>
#include <vector>

#include "tensl/tensl.h"

namespace zorvancommon {

using ChromaBank = tensl::Container::TenslMatrix<double, tensl::tensl_tag, tensl::options_vec_on>;
using PeakList = tensl::Container::TenslVector<tensl::tensl_indices::FortranIndex, tensl::tensl_tag,
                                               tensl::options_vec_on>;
using ConstDoubleRange = tensl::Container::VectorRange<const double, tensl::tensl_tag>;
using DoubleRange = tensl::Container::VectorRange<double, tensl::tensl_tag>;

// Builds the chroma filter bank: N/2 + 1 rows (FFT bins 0 .. N/2 of an N-point
// FFT at rate sr) by round(12 / res) columns (bands of res half-tones). Every
// bin with fmin < f < fmax (the bin N/2 excluded) is placed on the circle of
// pitch classes relative to tuning (the frequency of MIDI note 69) and shares
// a weight of 1 between the two bands whose centres enclose it, with a tanh
// cross-fade; other rows are zero. Column j holds the band centred (j - shift)
// * res half-tones above C, shift = ceil((1/res - 1) / 2) (0 for 12 bands or
// fewer). Throws tensl::error for N < 2, a non-positive sr, tuning or res, or a
// resolution wider than 24 half-tones (no band).
void Fcreatefilter_chromaband(int N, double sr, double fmin, double fmax, double res, double tuning,
                              ChromaBank& bank);

// Local maxima of x as 1-based positions, in ascending order. A point is a peak
// when it is above its left neighbour and not below its right one (the first
// and last points need a strictly lower inner neighbour), when no point within
// w on its left reaches it and none within w on its right exceeds it, and, for
// ratio > 0, when it exceeds ratio times the mean of the points within w2 less
// the global minimum. Negative half windows count as 0. out keeps its storage.
void Fcomparepics2(const ConstDoubleRange& x, int w, int w2, double ratio, PeakList& out);

template <class T> class ChromanoteFilter;

// The chroma computer: owns the filter bank and the per-frame chroma filter.
class ChromaNote {
 public:
  // Amplitude scale applied to the power spectrum before the projection.
  enum Scale : std::int32_t { LinAmpl = 0, PowerAmpl = 1, LogAmpl = 2 };

  ChromaNote();
  ~ChromaNote();
  ChromaNote(const ChromaNote&) = delete;
  ChromaNote& operator=(const ChromaNote&) = delete;

  // Builds the bank for an FFT of fftSize points at sampleRate with nbChroma
  // bands per octave between freqMin and freqMax (tuning reference in Hz), and
  // the filter with its frame settings. sfmBands: flatness band edges in Hz or
  // null; a band flatter than sfmThreshold is cleared. fftThreshold: values
  // below this fraction of the frame maximum are cleared (0: off). peakWidth:
  // half width of the peak picking in bins (0: off). May be called again.
  void init(int fftSize, double sampleRate, double freqMin, double freqMax, double nbChroma,
            bool fftNorm, Scale amplScale, const ConstDoubleRange* sfmBands, double sfmThreshold,
            double fftThreshold, int peakWidth, bool chromaNorm, double reference);

  // One chroma vector of the power spectrum in (bins 0 .. N/2) into out; in is
  // left untouched. Only after a successful init.
  void compute(const ConstDoubleRange& in, const DoubleRange& out);

  const ChromaBank& bank() const noexcept { return bank_; }
  const ChromanoteFilter<double>* filter() const noexcept { return filter_; }

 private:
  ChromanoteFilter<double>* filter_;
  ChromaBank bank_;
};

// Interface of the per-frame chroma filter.
template <class T> class ChromanoteFilter {
 public:
  virtual ~ChromanoteFilter() {}
  virtual int nb_chroma() const = 0;
  virtual void operator()(const tensl::Container::VectorRange<const T, tensl::tensl_tag>& in,
                          tensl::Container::VectorRange<T, tensl::tensl_tag> out) = 0;
};

// The chroma filter: frame normalisation, amplitude scale, flatness gating,
// relative threshold, peak picking, projection on the bank, chroma
// normalisation. It borrows the bank of its chroma computer.
class ComplexChromanoteFilter : public ChromanoteFilter<double> {
 public:
  ComplexChromanoteFilter(int fftSize, double sampleRate, bool fftNorm, ChromaNote::Scale amplScale,
                          const ConstDoubleRange* sfmBands, double sfmThreshold,
                          double fftThreshold, int peakWidth, const ChromaBank& bank,
                          bool chromaNorm);
  ~ComplexChromanoteFilter() override;

  int nb_chroma() const override;
  void operator()(const ConstDoubleRange& in, DoubleRange out) override;

  const tensl::Container::TenslVector<std::int32_t>& sfmBins() const noexcept { return sfmBins_; }

  // Lists the bank's non-zero weights, column by column, so that the
  // projection visits only those (each bin weighs on at most two bands): the
  // chroma computer calls it once it has built the bank, which then stays as
  // it is until the computer's next init makes a new filter. Without it the
  // projection reads the whole bank. Same sums either way.
  void index_bank();

 private:
  const ChromaBank* bank_;
  tensl::Container::TenslVector<std::int32_t> sfmBins_;
  double sfmThreshold_;
  double fftThreshold_;
  int peakWidth_;
  ChromaNote::Scale amplScale_;
  bool fftNorm_;
  bool chromaNorm_;
  tensl::Container::TenslVector<double> spectrum_;
  tensl::Container::TenslVector<double> peakSpectrum_;
  PeakList peaks_;
  // The non-zero weights of column j: rows bankRows_[t] and weights
  // bankWeights_[t] for t from bankStart_[j] to bankStart_[j + 1], rows
  // ascending. Empty until index_bank.
  std::vector<int> bankStart_;
  std::vector<int> bankRows_;
  std::vector<double> bankWeights_;
};

// Spectral flatness of a band: geometric over arithmetic mean (2^-52 added
// inside the logarithm); NaN for an empty band, +inf for an all-zero one.
double FLsfm(const ConstDoubleRange& band);

}  // namespace zorvancommon

#endif
