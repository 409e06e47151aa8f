// The converter's least-squares low-pass: a linear-phase FIR of the given
// (even) order whose pass band runs from 0 to `edge` (a fraction of the
// Nyquist frequency, gain 1) and whose stop band runs from `edge` to 1 (gain
// 0), with equal weights. For these full-band, flat, equally weighted bands
// the least-squares solution is the truncated ideal low-pass
//   h[c] = edge,  h[c +- k] = edge * sinc(k * edge),  c = order / 2,
// evaluated as the least-squares design evaluates it (b(k) = f sinc(2 k f)
// with f = edge / 2, times 4, the centre halved, the others halved again).
#ifndef ZORVANCOMMON_LOWPASSDESIGN_H
#define ZORVANCOMMON_LOWPASSDESIGN_H

#include "tensl/tensl.h"

namespace zorvancommon {

inline tensl::Container::TenslVector<double> lowpassLeastSquares(int order, double edge) {
  const double pi = 3.141592653589793;
  const int half = order / 2;
  const double f = 0.5 * edge;
  tensl::Container::TenslVector<double> h(2 * half + 1, 0.0, false);
  h[half] = 0.5 * (4.0 * f);
  for (int k = 1; k <= half; ++k) {
    const double x = (k + k) * f;
    const double sinc = x == 0.0 ? 1.0 : std::sin(x * pi) / (x * pi);
    const double a = 4.0 * (f * sinc);
    h[half - k] = 0.5 * a;
    h[half + k] = 0.5 * a;
  }
  return h;
}

}  // namespace zorvancommon

#endif
