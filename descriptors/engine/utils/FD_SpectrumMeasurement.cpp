/*
 * Measures how tonal or noise-like each frequency band is, from the amplitudes of the newest input
 * frame. init converts band limits in Hz to inclusive bin ranges once; each call then walks those
 * ranges and derives flatness and crest from one pass over the powers. The free function at the
 * end serves descriptors that need just one of these columns, copying it from the frame already
 * computed.
 */
#include "descriptors/engine/utils/FD_SpectrumMeasurement.h"

#include <algorithm>
#include <cmath>

#include "descriptors/engine/utils/FD_Utilities.h"

namespace zorvandescriptor {
namespace utils {

const double eps_root = 1.0 / 67108864.0;  // 2^-26, the square root of 2^-52

namespace {

// The bin of a band limit f in Hz, kept inside [min(1, binCount - 1), binCount - 1].
int limitBin(double f, double limitFrequency, int binCount) {
  if (!(f > 0)) f = 0;  // negative and NaN limits
  // Rounds to the nearest bin: 1000 Hz of 8000 Hz over 512 bins gives 64, while 8000 Hz gives 512
  // and is pulled back to 511 below.
  const double x = std::floor(std::min(limitFrequency, f) / limitFrequency * binCount + 0.5);
  const int lowest = std::min(1, binCount - 1);
  // The negated test also catches NaN, which must not reach the cast to int, where the result
  // would be undefined.
  if (!(x >= 1)) return lowest;  // 0, or a NaN from a zero limit frequency
  if (x >= binCount) return binCount - 1;
  return static_cast<int>(x);
}

}  // namespace

void FD_SpectrumMeasurement::init(const tensl::Container::TenslMatrix<double>& bandLimits,
                                  double limitFrequency, int binCount, const int* map) {
  // A matrix without both limit rows yields no bands, and the output rows are then written as
  // silent.
  const int B = bandLimits.rows() >= 2 ? bandLimits.cols() : 0;
  if (binLimits.rows() != 2 || binLimits.cols() != B) binLimits.resize(2, B);
  for (int j = 0; j < B; ++j) {
    if (binCount < 1) {
      // No bins at all: every band is empty.
      binLimits(0, j) = 0;
      binLimits(1, j) = -1;
      continue;
    }
    for (int i = 0; i < 2; ++i)
      binLimits(i, j) = limitBin(bandLimits(i, j), limitFrequency, binCount);
  }
  this->map = map;
}

void FD_SpectrumMeasurement::operator()(const ModelingSpace::FrameReader& middleEar,
                                        const ModelingSpace::FrameWriter& writer) const {
  FrameMatrix& out = new_frame(writer);
  const int B = out.rows();
  if (B < 1) return;
  const FrameMatrix& in = newest_frame(middleEar);
  const double* a = in.data();
  const int lastBin = (in.cols() > 0 ? in.rows() : 0) - 1;
  const bool wantFlatness = wanted(map[0]);
  const bool wantCrest = wanted(map[1]);
  const int bands = binLimits.cols();
  for (int j = 0; j < B; ++j) {
    int lo = 0, hi = -1;
    if (j < bands) {
      lo = binLimits(0, j);
      // The frame may hold fewer bins than init was told, so the upper end is clipped to avoid
      // reading past it. A range left empty by this stays silent.
      hi = std::min(binLimits(1, j), lastBin);
    }
    bool silent = true;
    // One amplitude above the threshold ends the scan. It also guarantees S > 0 below, so n / S
    // never divides by zero.
    for (int k = lo; k <= hi && silent; ++k) silent = !(a[k] > eps_root);
    if (silent) {
      if (wantFlatness) out(j, map[0]) = 0;
      if (wantCrest) out(j, map[1]) = 0;
      continue;
    }
    const double n = hi - lo + 1;
    double S = 0, M = 0, L = 0;
    for (int k = lo; k <= hi; ++k) {
      const double p = a[k] * a[k];
      S += p;
      if (p > M) M = p;
      // Zero powers are skipped because their logarithm is infinite, yet they still count in n.
      if (wantFlatness && p > 0) L += std::log(p);
    }
    // Working with logarithms avoids a product of powers that could overflow or underflow. Powers
    // 1 and 4 give n = 2, S = 5 and L = ln 4, hence flatness 2 / 2.5 = 0.8 and crest 4 * 0.4 =
    // 1.6.
    if (wantFlatness) out(j, map[0]) = std::exp(std::log(n / S) + L / n);
    if (wantCrest) out(j, map[1]) = M * (n / S);
  }
}

void FD_FlatnessCrest(int column, const ModelingSpace::FrameReader& bandModel,
                      const ModelingSpace::FrameWriter& writer) {
  FrameMatrix& out = new_frame(writer);
  const FrameMatrix& in = newest_frame(bandModel);
  const int B = in.rows();
  // The output takes its row count from the band model's frame, so the copy below fits exactly.
  if (out.rows() != B || out.cols() != 1) out.resize_for_assign(B, 1);
  if (column < 0 || column >= in.cols()) {
    // A column the band model does not compute: nothing to copy.
    std::fill(out.data(), out.data() + B, 0.0);
    return;
  }
  const double* src = in.data() + static_cast<std::ptrdiff_t>(column) * in.ld();
  std::copy(src, src + B, out.data());
}

}  // namespace utils
}  // namespace zorvandescriptor
