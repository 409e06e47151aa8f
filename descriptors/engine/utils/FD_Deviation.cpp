/*
 * Compares each leading amplitude with a short moving average and writes the summed differences
 * for up to three scales in one pass. The constructor sets the band and init clips it. init also
 * stores only a pointer to the column map, which each frame call reads, so the map must outlive
 * that use.
 */
#include "descriptors/engine/utils/FD_Deviation.h"

#include <algorithm>
#include <cmath>

#include "descriptors/engine/LLDException.h"
#include "descriptors/engine/utils/FD_Utilities.h"

namespace zorvandescriptor {
namespace utils {

namespace {
// 10 log10(x / P0), 0 below P0.
double decibels(double x) { return x >= P0 ? 10 * std::log10(x / P0) : 0.0; }
}  // namespace

FD_Deviation::FD_Deviation(int stopBand) : stopBand(stopBand) {
  if (stopBand <= 0) throw LLDException("invalid stop band specified");
}

void FD_Deviation::init(int n, const int* ownMap) {
  // The clip is permanent: a later init with a larger n does not widen the band again.
  if (stopBand > n) stopBand = n;
  this->ownMap = ownMap;
}

void FD_Deviation::operator()(const ModelingSpace::FrameReader& input,
                              const ModelingSpace::FrameWriter& writer) const {
  FrameMatrix& out = new_frame(writer);
  const FrameMatrix& in = newest_frame(input);
  double* o = out.data();
  for (int k = 0; k < out.size(); ++k) o[k] = 0;
  const int N = in.cols() > 0 ? in.rows() : 0;
  if (N < 2) return;
  const int m = std::min(N, stopBand);
  if (m < 1) return;
  const bool wantLin = wanted(ownMap[0]);
  const bool wantPow = wanted(ownMap[1]);
  const bool wantLog = wanted(ownMap[2]);
  const double* a = in.data();
  double Dlin = 0, Slin = 0, Dpow = 0, Spow = 0, Dlog = 0;
  for (int i = 0; i < m; ++i) {
    double mean;
    // The last band value averages with its left neighbour only, even if the frame goes on.
    if (i == 0)
      mean = (a[0] + a[1]) * 0.5;
    else if (i == m - 1)
      mean = (a[m - 1] + a[m - 2]) * 0.5;
    else
      mean = (a[i - 1] + a[i] + a[i + 1]) / 3.0;
    if (wantLin) {
      Dlin += std::fabs(a[i] - mean);
      Slin += a[i];
    }
    if (wantPow) {
      // The mean is squared after averaging: amplitudes 1 and 3 have mean 2, so this adds 3 and 5,
      // and 8 / 10 gives 0.8.
      Dpow += std::fabs(a[i] * a[i] - mean * mean);
      Spow += a[i] * a[i];
    }
    if (wantLog) Dlog += std::fabs(decibels(a[i]) - decibels(mean));
  }
  const int ld = out.ld();
  if (wantLin) o[ownMap[0] * ld] = Slin != 0 ? Dlin / Slin : Dlin;
  if (wantPow) o[ownMap[1] * ld] = Spow != 0 ? Dpow / Spow : Dpow;
  if (wantLog) o[ownMap[2] * ld] = Dlog / m;
}

}  // namespace utils
}  // namespace zorvandescriptor
