// Mel filter bank weights and mapping.
#include "zorvancommon/MelMap.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace zorvancommon {

namespace {

// Triangle of height 2 over [0, 1].
inline double triangle(double s) { return 2.0 - 4.0 * std::fabs(0.5 - s); }

void init_mel_bands(int n, int N, double fs, tensl::Container::TenslVector<int>& evenBand,
                    tensl::Container::TenslVector<double>& evenWeight,
                    tensl::Container::TenslVector<int>& oddBand,
                    tensl::Container::TenslVector<double>& oddWeight, double binWidth) {
  const int m = N / 2 - 1;
  evenBand.do_resize(m, 0);
  evenWeight.do_resize(m, 0.0);
  oddBand.do_resize(m, 0);
  oddWeight.do_resize(m, 0.0);
  const double U = std::log(1.0 + fs / 1400.0);
  // n + 1 in double: the largest band count must not overflow.
  const double step = 2.0 * U / (n + 1.0);
  for (int k = 0; k < m; ++k) {
    const double f = (k + 1) * binWidth;
    const double x = std::log(f / 700.0 + 1.0) / step;
    const int j = static_cast<int>(std::floor(x));
    const double r = x - j;
    evenBand[k] = 2 * j;
    if (2 * j < n) evenWeight[k] = triangle(r);
    if (r < 0.5) {
      if (j > 0) {
        oddBand[k] = 2 * j - 1;
        oddWeight[k] = triangle(r + 0.5);
      }
    } else {
      oddBand[k] = 2 * j + 1;
      if (2 * j + 1 < n) oddWeight[k] = triangle(r - 0.5);
    }
  }
}

}  // namespace

MelMap::MelMap(int n, int N, double fs) : binWidth_(0.0) {
  if (n < 1) TenslError("MelMap: the band count must be at least 1.");
  if (!(fs > 0.0) || !std::isfinite(fs)) TenslError("MelMap: the sample rate must be positive.");
  if (N < 2) throw std::length_error("vector::_M_fill_insert");
  binWidth_ = fs / N;
  init_mel_bands(n, N, fs, evenBand_, evenWeight_, oddBand_, oddWeight_, binWidth_);
}

void MelMap::operator()(const ConstRange& spectrum, const Range& bands) const {
  std::fill(bands.begin(), bands.end(), 0.0);
  // Views shorter than the bank was built for are read and written only as
  // far as they reach.
  const int m = std::min(oddBand_.size(), spectrum.size() - 1);
  const int nb = bands.size();
  const double* s = spectrum.data();
  double* b = bands.data();
  // Consecutive bins feed the same even and the same odd band: each of the
  // two sums runs in a register while its band stays the same, so that the
  // additions do not wait on the store of the previous one. The even and odd
  // bands are distinct; a band met again later is continued from its stored
  // value, so every band still adds its terms in bin order.
  int even = -1, odd = -1;
  double evenSum = 0.0, oddSum = 0.0;
  for (int k = 0; k < m; ++k) {
    const double v = s[k + 1];
    if (evenWeight_[k] != 0.0 && evenBand_[k] < nb) {
      if (evenBand_[k] != even) {
        if (even >= 0) b[even] = evenSum;
        even = evenBand_[k];
        evenSum = b[even];
      }
      evenSum += evenWeight_[k] * v;
    }
    if (oddWeight_[k] != 0.0 && oddBand_[k] < nb) {
      if (oddBand_[k] != odd) {
        if (odd >= 0) b[odd] = oddSum;
        odd = oddBand_[k];
        oddSum = b[odd];
      }
      oddSum += v * oddWeight_[k];
    }
  }
  if (even >= 0) b[even] = evenSum;
  if (odd >= 0) b[odd] = oddSum;
}

void MelMap::centerFrequencies(const Range& output) const {
  double prevMax = 0.0, prevDelta = -1.0;
  int i = 0;
  const int m = oddBand_.size();
  for (int k = 0; k < m; ++k) {
    const double cur = evenWeight_[k] > oddWeight_[k] ? evenWeight_[k] : oddWeight_[k];
    const double delta = cur - prevMax;
    if (delta < 0 && prevDelta > 0 && i < output.size()) output[i++] = k * binWidth_;
    prevMax = cur;
    prevDelta = delta;
  }
}

}  // namespace zorvancommon
