/*
 * Builds a filter bank from either a band count or explicit band limits, then applies it to each
 * frame to get band values, centre frequencies and specific loudness. Each init drops the bank of
 * the other kind, so at most one of melMap_ and sparseBank_ is held, and the frame operator picks
 * whichever exists. needCenterFreqs must be set before init, because centre frequencies are
 * computed there and merely copied per frame. The sparse bank stores its weights in band order,
 * and its constructor, center_freqs and apply walk them with the same skip and count table.
 */
#include "descriptors/engine/utils/FD_PerceptualMapping.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "descriptors/engine/LLDException.h"
#include "descriptors/engine/utils/FD_Utilities.h"

namespace zorvandescriptor {
namespace utils {

namespace {
// Bin index of a frequency position (in bins), clamped to [lo, hi] before the
// conversion so that huge or infinite limits stay in range.
int clampedBin(double position, int lo, int hi) {
  // The negated comparison also sends a position that is not a number to lo, so the cast does not
  // see it.
  if (!(position > lo)) return lo;
  if (!(position < hi)) return hi;
  return static_cast<int>(position);
}

// The bins band b covers, first .. last (first > last for none), on a grid of n bins spaced df.
void coveredBins(const tensl::Container::TenslMatrix<double>& bandLimits, int b, int n, double df,
                 int& first, int& last) {
  double lo = bandLimits(0, b);
  const double hi = bandLimits(1, b);
  first = 1;
  last = 0;
  if (std::isnan(lo) || std::isnan(hi)) return;
  if (lo < 0.0) lo = 0.0;
  // No width, on the u scale too: no triangle to weigh with.
  if (!(hi > lo) || !(std::log(1.0 + hi / 700.0) > std::log(1.0 + lo / 700.0))) return;
  // With df 10, limits 25 and 52 cover bins 3 to 5, while 21 and 29 give first 3 and last 2, hence
  // none. The clamps differ so that a band wholly above the grid ends as first n, last n - 1,
  // which is also empty.
  first = clampedBin(std::ceil(lo / df), 0, n);
  last = clampedBin(std::floor(hi / df), -1, n - 1);
}

// The bin spacing of a bank over n bins up to maxFreq; false when no bin can be covered.
bool binSpacing(const tensl::Container::TenslMatrix<double>& bandLimits, int n, double maxFreq,
                double& df) {
  if (n <= 0 || bandLimits.cols() <= 0 || bandLimits.rows() < 2) return false;
  df = maxFreq / n;
  return df > 0.0 && std::isfinite(df);
}
}  // namespace

long long FD_PerceptualMapping::SparseFilterBank::weightCount(
    const tensl::Container::TenslMatrix<double>& bandLimits, int nbBins, double maxFreq) {
  double df = 0;
  if (!binSpacing(bandLimits, nbBins, maxFreq, df)) return 0;
  long long total = 0;
  for (int b = 0, first, last; b < bandLimits.cols(); ++b) {
    coveredBins(bandLimits, b, nbBins, df, first, last);
    if (first <= last) total += last - first + 1;
  }
  return total;
}

FD_PerceptualMapping::SparseFilterBank::SparseFilterBank(
    const tensl::Container::TenslMatrix<double>& bandLimits, int nbBins, double maxFreq)
    : bandTable(2, bandLimits.cols(), 0) {
  const int n = nbBins;
  const int nb = bandLimits.cols();
  double df = 0;
  if (!binSpacing(bandLimits, n, maxFreq, df)) return;

  // Bins covered by each band, and the total for one allocation of the weights.
  std::vector<int> first(nb), last(nb);
  long long total = 0;
  for (int b = 0; b < nb; ++b) {
    coveredBins(bandLimits, b, n, df, first[b], last[b]);
    if (first[b] <= last[b]) total += last[b] - first[b] + 1;
  }
  // Passing this check also guarantees that total fits the int cast in the resize below.
  if (total > kMaxWeights) throw LLDException("invalid mel bands");

  std::vector<double> u(static_cast<size_t>(n) + 1);
  for (int k = 0; k <= n; ++k) u[k] = std::log(1.0 + k * (df / 700.0));
  bandWeights.resize(static_cast<int>(total));

  int next = 0;
  long w = 0;
  for (int b = 0; b < nb; ++b) {
    if (first[b] > last[b]) continue;
    // The skip is negative when bands overlap: after a band over bins 3 to 5, next is 6, so a band
    // starting at bin 5 stores -1. Empty bands keep the (0, 0) from the initial fill and leave
    // next alone.
    bandTable(0, b) = first[b] - next;
    bandTable(1, b) = last[b] - first[b] + 1;
    next = last[b] + 1;
    const double lo = std::max(bandLimits(0, b), 0.0);
    const double uLo = std::log(1.0 + lo / 700.0);
    const double uHi = std::log(1.0 + bandLimits(1, b) / 700.0);
    // coveredBins has already ruled out bands whose width in u is not positive, so this does not
    // divide by zero.
    const double inv = 1.0 / (uHi - uLo);
    // The weight is a triangle in u: 0 at both limits, 2 halfway, and 1 a quarter of the way in.
    for (int k = first[b]; k <= last[b]; ++k)
      bandWeights[static_cast<int>(w++)] = 2.0 - 4.0 * std::fabs(0.5 - (u[k] - uLo) * inv);
  }
}

void FD_PerceptualMapping::SparseFilterBank::center_freqs(
    tensl::Container::TenslVector<double>& out, int nbBins, double maxFreq) const {
  const int nb = bandTable.cols();
  out.resize(nb);
  const double df = maxFreq / nbBins;
  int p = 0;
  const double* w = bandWeights.data();
  for (int b = 0; b < nb; ++b) {
    double best = 0.0;
    int kBest = nbBins + 1;
    p += bandTable(0, b);
    const int count = bandTable(1, b);
    for (int i = 0; i < count; ++i) {
      if (*w > best) {
        best = *w;
        kBest = p;
      }
      ++p;
      ++w;
    }
    out[b] = kBest * df;
  }
}

void FD_PerceptualMapping::SparseFilterBank::apply(const double* spectrum, double* bands) const {
  const int nb = bandTable.cols();
  const double* w = bandWeights.data();
  int p = 0;
  for (int b = 0; b < nb; ++b) {
    // p may step back through a negative skip where bands overlap, while w moves on, since each
    // band has its own weights.
    p += bandTable(0, b);
    const int count = bandTable(1, b);
    double value = 0.0;
    for (int i = 0; i < count; ++i) value += spectrum[p + i] * w[i];
    w += count;
    p += count;
    bands[b] = value;
  }
}

FD_PerceptualMapping::FD_PerceptualMapping()
    : variationMap(nullptr), needCenterFreqs(false), nbBands_(0), nbBins_(0) {}
FD_PerceptualMapping::~FD_PerceptualMapping() = default;
FD_PerceptualMapping::FD_PerceptualMapping(FD_PerceptualMapping&&) noexcept = default;
FD_PerceptualMapping& FD_PerceptualMapping::operator=(FD_PerceptualMapping&&) noexcept = default;

void FD_PerceptualMapping::init(int nbBands, int nbBins, double maxFreq, const int* map) {
  // The old state is cleared first and nbBands_ is set only after the bank exists, so if building
  // the bank throws, the object is left with no bank and 0 bands.
  melMap_.reset();
  sparseBank_.reset();
  variationMap = map;
  nbBands_ = 0;
  nbBins_ = nbBins;
  // Doubling both arguments leaves their quotient at maxFreq / nbBins, the same bin spacing the
  // sparse bank uses.
  melMap_.reset(new zorvancommon::MelMap(nbBands, 2 * nbBins, 2 * maxFreq));
  nbBands_ = nbBands;
  if (needCenterFreqs || (map && wanted(map[1]))) {
    centerFreqs.resize(nbBands);
    if (nbBands >= 1)
      melMap_->centerFrequencies(
          zorvancommon::MelMap::Range(centerFreqs.data(), centerFreqs.size()));
  }
}

void FD_PerceptualMapping::init(const tensl::Container::TenslMatrix<double>& bandLimits, int nbBins,
                                double maxFreq, const int* map) {
  melMap_.reset();
  sparseBank_.reset();
  variationMap = map;
  nbBands_ = 0;
  nbBins_ = nbBins;
  sparseBank_.reset(new SparseFilterBank(bandLimits, nbBins, maxFreq));
  nbBands_ = sparseBank_->bands();
  if (needCenterFreqs || (map && wanted(map[1])))
    sparseBank_->center_freqs(centerFreqs, nbBins, maxFreq);
}

void FD_PerceptualMapping::operator()(const ModelingSpace::FrameReader& middleEar,
                                      const ModelingSpace::FrameWriter& writer) const {
  FrameMatrix& out = new_frame(writer);
  const FrameMatrix& in = newest_frame(middleEar);
  const int R = out.rows();
  const int B = std::min(nbBands_, R);
  auto column = [&](int entry) -> double* {
    if (!variationMap) return nullptr;
    // An entry outside the output's columns counts as not wanted, so its values are not written.
    const int c = variationMap[entry];
    return (c >= 0 && c < out.cols()) ? out.data() + static_cast<long>(c) * R : nullptr;
  };
  double* bandsColumn = column(0);
  double* centreColumn = column(1);
  double* loudnessColumn = column(2);

  // When only loudness is wanted, the band values are computed in its own column and then raised
  // to the power in place.
  double* values = bandsColumn ? bandsColumn : loudnessColumn;
  if (values) {
    // A spectrum shorter than the bank was built for is not read.
    const bool usable = in.size() >= nbBins_ && nbBins_ > 0 && B == nbBands_;
    if (!usable) {
      std::fill(values, values + R, 0.0);
    } else if (melMap_) {
      melMap_->operator()(zorvancommon::MelMap::ConstRange(in.data(), nbBins_),
                          zorvancommon::MelMap::Range(values, B));
    } else if (sparseBank_) {
      sparseBank_->apply(in.data(), values);
    } else {
      std::fill(values, values + R, 0.0);
    }
    std::fill(values + B, values + R, 0.0);
    if (loudnessColumn) {
      for (int b = 0; b < R; ++b)
        loudnessColumn[b] = std::pow(values[b], SPECIFIC_LOUDNESS_EXPONENT);
    }
  }
  if (centreColumn) {
    const int n = std::min(B, centerFreqs.size());
    std::copy(centerFreqs.data(), centerFreqs.data() + n, centreColumn);
    std::fill(centreColumn + n, centreColumn + R, 0.0);
  }
}

}  // namespace utils
}  // namespace zorvandescriptor
