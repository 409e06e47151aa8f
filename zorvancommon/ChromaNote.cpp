// The chroma computer and its per-frame filter.
#include "zorvancommon/ChromaNote.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

namespace zorvancommon {

namespace {

// Smallest power that the decibel scale takes: a zero (or negative) power bin
// becomes -300 dB instead of -inf, which would turn the projection into NaN.
const double kLogFloor = 1e-30;

// Throws on an empty frame, as v[0] is read unconditionally. A NaN after the first value loses
// every comparison and is skipped, but one in v[0] stays the result.
double frameMax(const double* v, int n) {
  if (n == 0) TenslError("min/max_elem called for empty vector \n");
  double m = v[0];
  for (int k = 1; k < n; ++k)
    if (v[k] > m) m = v[k];
  return m;
}

}  // namespace

// The geometric mean is taken through logarithms, so a long product cannot overflow or underflow;
// eps keeps the logarithm of a zero bin finite. For the band 1, 4 the result is 2 * 2 / 5 = 0.8,
// and equal positive values give about 1.
double FLsfm(const ConstDoubleRange& band) {
  const double eps = 2.220446049250313e-16;
  const int n = band.size();
  double logSum = 0.0, sum = 0.0;
  for (int k = 0; k < n; ++k) logSum += std::log(eps + band[k]);
  for (int k = 0; k < n; ++k) sum += band[k];
  return std::exp(logSum * (1.0 / n)) * n / sum;
}

// Only the address of bank is kept, so the bank must outlive the filter. A negative peakWidth is
// stored as 0, which turns peak picking off.
ComplexChromanoteFilter::ComplexChromanoteFilter(int fftSize, double sampleRate, bool fftNorm,
                                                 ChromaNote::Scale amplScale,
                                                 const ConstDoubleRange* sfmBands,
                                                 double sfmThreshold, double fftThreshold,
                                                 int peakWidth, const ChromaBank& bank,
                                                 bool chromaNorm)
    : bank_(&bank),
      sfmThreshold_(sfmThreshold),
      fftThreshold_(fftThreshold),
      peakWidth_(peakWidth < 0 ? 0 : peakWidth),
      amplScale_(amplScale),
      fftNorm_(fftNorm),
      chromaNorm_(chromaNorm) {
  const int nbins = fftSize / 2 + 1;
  if (sfmBands != nullptr && sfmBands->size() > 0) {
    // Each edge goes to its nearest bin, a tie to the lower one.
    const double step = sampleRate / fftSize;
    std::vector<double> freq(nbins);
    for (int k = 0; k < nbins; ++k) freq[k] = k * step;
    sfmBins_.do_resize(sfmBands->size(), 0);
    for (int i = 0; i < sfmBands->size(); ++i) {
      const double e = (*sfmBands)[i];
      // First bin at or above the edge. With bins 10 Hz apart, an edge of 25 Hz finds bin 3, and
      // the tie of 5 Hz on either side moves it to bin 2. An edge above the last bin is held at
      // nbins - 1.
      const int k = static_cast<int>(std::lower_bound(freq.begin(), freq.end(), e) - freq.begin());
      int bin;
      if (k == nbins)
        bin = nbins - 1;
      else if (k > 0 && freq[k] - e >= e - freq[k - 1])
        bin = k - 1;
      else
        bin = k;
      sfmBins_[i] = bin;
    }
  }
  // Room for a whole frame is set aside here, ahead of the per-frame calls.
  spectrum_.reserve(nbins);
  if (peakWidth_ != 0) {
    peakSpectrum_.reserve(nbins);
    // Two peaks can't lie within peakWidth_ bins of each other: the left one must not be exceeded
    // and the right one must not be reached. This count is therefore an upper bound.
    peaks_.reserve((nbins - 1) / peakWidth_ + 1);
  }
}

ComplexChromanoteFilter::~ComplexChromanoteFilter() = default;

int ComplexChromanoteFilter::nb_chroma() const { return bank_->cols(); }

void ComplexChromanoteFilter::operator()(const ConstDoubleRange& in, DoubleRange out) {
  const int n = in.size();
  // The stages below edit this copy in place, each seeing the result of the one before. The
  // buffers are members reused between calls, so one filter must not process two frames at once.
  spectrum_ = in;
  // Bands of out beyond the bank's columns are not written by the projection and keep this zero.
  out = 0.0;
  double* s = spectrum_.data();

  if (fftNorm_) {
    const double m = frameMax(s, n);
    // A maximum of 0 would make the inverse infinite and turn zero bins into NaN.
    if (m != 0.0) {
      const double inv = 1.0 / m;
      for (int k = 0; k < n; ++k) s[k] *= inv;
    }
  }

  switch (amplScale_) {
    case ChromaNote::LinAmpl:
      for (int k = 0; k < n; ++k) s[k] = std::sqrt(s[k]);
      break;
    case ChromaNote::LogAmpl:
      // The comparison is also false for a NaN, which therefore lands on the floor too.
      for (int k = 0; k < n; ++k) s[k] = 10.0 * std::log10(s[k] > kLogFloor ? s[k] : kLogFloor);
      break;
    default: break;
  }

  const int edges = sfmBins_.size();
  // Neighbouring edges form a band with both ends included: bins 2, 5, 9 give 2..5 and 5..9.
  // Clearing the first band zeroes bin 5 before the second one is measured.
  for (int i = 0; i + 1 < edges; ++i) {
    const int a = sfmBins_[i], b = sfmBins_[i + 1];
    // The edge bins were computed for the constructor's FFT size; a shorter frame skips bands
    // starting past its end and clips the one that crosses it.
    if (a < 0 || a >= n) continue;
    const int last = std::min(b, n - 1);
    // Descending edges give length 0, whose flatness is NaN; the comparison below is then false
    // and nothing is cleared.
    const int len = a > last ? 0 : last - a + 1;
    const ConstDoubleRange band(s + a, len);
    if (FLsfm(band) > sfmThreshold_)
      for (int k = 0; k < len; ++k) s[a + k] = 0.0;
  }

  if (fftThreshold_ != 0.0) {
    // The maximum is taken after the flatness gating, so cleared bands don't raise the threshold.
    // With a maximum of 8 and a fraction of 0.25, values under 2 are cleared and 2 itself stays.
    const double t = frameMax(s, n) * fftThreshold_;
    for (int k = 0; k < n; ++k)
      if (s[k] < t) s[k] = 0.0;
  }

  if (peakWidth_ != 0) {
    // The mean's half window (four times the peak width) is unused with a
    // ratio of 0; it is capped so that a huge width cannot overflow it.
    const int meanWidth = peakWidth_ > std::numeric_limits<int>::max() / 4
                              ? std::numeric_limits<int>::max()
                              : 4 * peakWidth_;
    Fcomparepics2(ConstDoubleRange(s, n), peakWidth_, meanWidth, 0.0, peaks_);
    peakSpectrum_.do_resize(n, 0.0);
    // Wipes what the swap at the end of the previous frame left in this buffer.
    peakSpectrum_ = 0.0;
    double* ps = peakSpectrum_.data();
    for (int k = 0; k < peaks_.size(); ++k) {
      // Peak positions are 1-based.
      const int at = peaks_[k] - 1;
      ps[at] = s[at];
    }
    spectrum_.swap(peakSpectrum_);
    // Fetched again, because s still refers to the buffer held before the swap.
    s = spectrum_.data();
  }

  const ChromaBank& bank = *bank_;
  const int nb = std::min(bank.cols(), out.size());
  const int rows = std::min(n, bank.rows());
  // A zero weight adds s[i] * 0 = +-0, which leaves every sum as it is (a sum
  // from +0 never is -0) unless s[i] is infinite or not a number: then the
  // whole bank is read, as such a value turns every band into NaN.
  bool finite = !bankStart_.empty();
  for (int i = 0; finite && i < rows; ++i) finite = std::isfinite(s[i]);
  if (finite) {
    for (int j = 0; j < nb; ++j) {
      double acc = 0.0;
      const int end = bankStart_[j + 1];
      // Rows ascend within a column, so the first row past a short frame ends the column.
      for (int t = bankStart_[j]; t < end && bankRows_[t] < rows; ++t)
        acc += s[bankRows_[t]] * bankWeights_[t];
      out[j] = acc;
    }
  } else {
    for (int j = 0; j < nb; ++j) {
      const double* col = bank.data() + static_cast<std::ptrdiff_t>(j) * bank.rows();
      double acc = 0.0;
      for (int i = 0; i < rows; ++i) acc += s[i] * col[i];
      out[j] = acc;
    }
  }

  if (chromaNorm_) {
    const double m = frameMax(out.data(), out.size());
    // A zero maximum skips the scaling; a positive one brings the largest band to 1.
    if (m != 0.0) {
      const double inv = 1.0 / m;
      for (int k = 0; k < out.size(); ++k) out[k] *= inv;
    }
  }
}

// Counts the non-zero weights first to reserve exact room, then gathers them by column. Each
// column's end is the next one's start, so columns with 2, 0 and 3 weights give the offsets 0, 2,
// 2, 5, and an empty column is an empty range.
void ComplexChromanoteFilter::index_bank() {
  const ChromaBank& bank = *bank_;
  const int rows = bank.rows(), cols = bank.cols();
  const double* data = bank.data();
  const std::size_t total = static_cast<std::size_t>(rows) * static_cast<std::size_t>(cols);
  std::size_t count = 0;
  for (std::size_t k = 0; k < total; ++k)
    if (data[k] != 0.0) ++count;
  // Built aside: a failed allocation leaves the filter as it was.
  std::vector<int> start(static_cast<std::size_t>(cols) + 1, 0), at;
  std::vector<double> weights;
  at.reserve(count);
  weights.reserve(count);
  for (int j = 0; j < cols; ++j) {
    const double* col = data + static_cast<std::ptrdiff_t>(j) * rows;
    for (int i = 0; i < rows; ++i) {
      if (col[i] == 0.0) continue;
      at.push_back(i);
      weights.push_back(col[i]);
    }
    start[static_cast<std::size_t>(j) + 1] = static_cast<int>(at.size());
  }
  // Swapping vectors doesn't throw, so the three lists change together.
  bankStart_.swap(start);
  bankRows_.swap(at);
  bankWeights_.swap(weights);
}

ChromaNote::ChromaNote() : filter_(nullptr) {}

ChromaNote::~ChromaNote() { delete filter_; }

void ChromaNote::init(int fftSize, double sampleRate, double freqMin, double freqMax,
                      double nbChroma, bool fftNorm, Scale amplScale,
                      const ConstDoubleRange* sfmBands, double sfmThreshold, double fftThreshold,
                      int peakWidth, bool chromaNorm, double reference) {
  // Bands per octave become a width in half-tones: 36 bands give 12 / 36 = 1/3. The bank comes
  // first because the filter keeps a pointer to it, and a rejected argument throws before the old
  // filter is deleted.
  Fcreatefilter_chromaband(fftSize, sampleRate, freqMin, freqMax, 12.0 / nbChroma, reference,
                           bank_);
  delete filter_;
  // Reset before the allocation: if that throws, the destructor doesn't delete the old filter
  // twice and compute reports the absence of a filter.
  filter_ = nullptr;
  ComplexChromanoteFilter* filter =
      new ComplexChromanoteFilter(fftSize, sampleRate, fftNorm, amplScale, sfmBands, sfmThreshold,
                                  fftThreshold, peakWidth, bank_, chromaNorm);
  // Stored before indexing, so that a throw in index_bank doesn't leak the filter; it stays usable
  // and reads the whole bank.
  filter_ = filter;
  filter->index_bank();
}

void ChromaNote::compute(const ConstDoubleRange& in, const DoubleRange& out) {
  if (filter_ == nullptr) TenslError("ChromaNote::compute called before a successful init.");
  (*filter_)(in, out);
}

}  // namespace zorvancommon
