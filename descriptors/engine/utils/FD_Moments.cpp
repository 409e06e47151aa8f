#include "descriptors/engine/utils/FD_Moments.h"

#include <cfloat>
#include <cmath>

#include "descriptors/engine/utils/FD_Utilities.h"

namespace zorvandescriptor {
namespace utils {

namespace {

// Multi-spectrum rows, by their entry in its variation map.
enum Row { LinAmp = 0, LinFreq = 1, PowAmp = 2, LogAmp = 3, LogFreq = 4 };

// Amplitude row and frequency row of each of the six variations.
const Row amplitudeRow[6] = {LinAmp, PowAmp, LogAmp, LinAmp, PowAmp, LogAmp};
const Row frequencyRow[6] = {LinFreq, LinFreq, LinFreq, LogFreq, LogFreq, LogFreq};

// The rows that the wanted variations of `own` read.
MomentRows rowsFor(const int* own) {
  MomentRows r;
  for (int v = 0; v < 6; ++v) {
    if (!wanted(own[v])) continue;
    if (v < 3)
      r.linFreq = true;
    else
      r.logFreq = true;
    if (amplitudeRow[v] == LinAmp) r.linAmp = true;
    if (amplitudeRow[v] == PowAmp) r.powAmp = true;
    if (amplitudeRow[v] == LogAmp) r.logAmp = true;
  }
  return r;
}

// Marks the rows, in the order linear and logarithmic frequency, then linear,
// power and logarithmic amplitude; rows not needed are left to other consumers.
void markRows(const MomentRows& r, int* input) {
  if (r.linFreq) input[LinFreq] = 0;
  if (r.logFreq) input[LogFreq] = 0;
  if (r.linAmp) input[LinAmp] = 0;
  if (r.powAmp) input[PowAmp] = 0;
  if (r.logAmp) input[LogAmp] = 0;
}

// Column `row` of the frame, through the multi-spectrum's map.
const double* column(const FrameMatrix& f, const int* map, Row row) {
  return f.data() + static_cast<std::ptrdiff_t>(map[row]) * f.ld();
}

// Value of variation v in a one-row statistic frame.
double statistic(const FrameMatrix& f, const int* map, int v) {
  return f.data()[static_cast<std::ptrdiff_t>(map[v]) * f.ld()];
}

// The central moment of order P of the variations (v1, v2) that share one
// amplitude kind, around their centroids, finished by `finish`(v, M / S).
template <int P, class Finish>
void momentsOfKind(int v1, const FrameMatrix& in, const int* inputMap, const int* own,
                   const FrameMatrix& centroid, const int* centroidMap, double* out,
                   Finish finish) {
  const int v2 = v1 + 3;
  const bool want1 = wanted(own[v1]);
  const bool want2 = wanted(own[v2]);
  if (!want1 && !want2) return;
  const int N = in.rows();
  const double* a = column(in, inputMap, amplitudeRow[v1]);
  const double* f = want1 ? column(in, inputMap, LinFreq) : nullptr;
  const double* g = want2 ? column(in, inputMap, LogFreq) : nullptr;
  const double mu1 = want1 ? statistic(centroid, centroidMap, v1) : 0;
  const double mu2 = want2 ? statistic(centroid, centroidMap, v2) : 0;
  auto power = [](double d) {
    if (P == 2) return d * d;
    if (P == 3) return d * (d * d);
    const double d2 = d * d;
    return d2 * d2;
  };
  // One loop per combination of wanted variations, so that the loop body
  // tests nothing; each sum still runs over the bins in order.
  double S = 0, M1 = 0, M2 = 0;
  if (want1 && want2) {
    for (int i = 0; i < N; ++i) {
      S += a[i];
      M1 += a[i] * power(f[i] - mu1);
      M2 += a[i] * power(g[i] - mu2);
    }
  } else if (want1) {
    for (int i = 0; i < N; ++i) {
      S += a[i];
      M1 += a[i] * power(f[i] - mu1);
    }
  } else {
    for (int i = 0; i < N; ++i) {
      S += a[i];
      M2 += a[i] * power(g[i] - mu2);
    }
  }
  if (want1) out[own[v1]] = S == 0 ? 0.0 : finish(v1, M1 / S);
  if (want2) out[own[v2]] = S == 0 ? 0.0 : finish(v2, M2 / S);
}

// Moments of order P of every wanted variation, in the order linear, power,
// logarithmic amplitude.
template <int P, class Finish>
void moments(const FD_CenteredMoment& m, const FrameMatrix& in, const FrameMatrix& centroid,
             double* out, Finish finish) {
  if (m.need.linAmp)
    momentsOfKind<P>(0, in, m.inputMap, m.ownMap, centroid, m.centroidMap, out, finish);
  if (m.need.powAmp)
    momentsOfKind<P>(1, in, m.inputMap, m.ownMap, centroid, m.centroidMap, out, finish);
  if (m.need.logAmp)
    momentsOfKind<P>(2, in, m.inputMap, m.ownMap, centroid, m.centroidMap, out, finish);
}

}  // namespace

void FD_Centroid::request_variations(MultiVariationDescriptor<5>& input,
                                     MultiVariationDescriptor<6>& own) {
  ownMap = own.map;
  need = rowsFor(own.map);
  markRows(need, input.map);
}

void FD_Centroid::operator()(const ModelingSpace::FrameReader& input,
                             const ModelingSpace::FrameWriter& writer) const {
  FrameMatrix& outFrame = new_frame(writer);
  const FrameMatrix& in = newest_frame(input);
  double* out = outFrame.data();
  const int N = in.rows();
  const double* f = need.linFreq ? column(in, inputMap, LinFreq) : nullptr;
  const double* g = need.logFreq ? column(in, inputMap, LogFreq) : nullptr;
  const double* amp[3] = {need.linAmp ? column(in, inputMap, LinAmp) : nullptr,
                          need.powAmp ? column(in, inputMap, PowAmp) : nullptr,
                          need.logAmp ? column(in, inputMap, LogAmp) : nullptr};
  bool want[6];
  for (int v = 0; v < 6; ++v) want[v] = wanted(ownMap[v]);
  double S[3] = {0, 0, 0};
  double W[6] = {0, 0, 0, 0, 0, 0};
  for (int k = 0; k < 3; ++k) {
    if (amp[k])
      weightedSums(amp[k], want[k] ? f : nullptr, want[k + 3] ? g : nullptr, N, S[k], W[k],
                   W[k + 3]);
  }
  for (int v = 0; v < 6; ++v) {
    if (!want[v]) continue;
    const double s = S[v % 3];
    out[ownMap[v]] = s > DBL_EPSILON ? W[v] / s : 0.0;
  }
}

void FD_CenteredMoment::do_request_variations(MultiVariationDescriptor<5>& input,
                                              MultiVariationDescriptor<6>& centroid,
                                              MultiVariationDescriptor<6>& own) {
  ownMap = own.map;
  for (int v = 0; v < 6; ++v)
    if (wanted(own.map[v])) centroid.map[v] = 0;
  need = rowsFor(own.map);
  markRows(need, input.map);
}

void FD_DeltaMoment::request_variations(MultiVariationDescriptor<5>& input,
                                        MultiVariationDescriptor<6>& centroid,
                                        MultiVariationDescriptor<6>& spread,
                                        MultiVariationDescriptor<6>& own) {
  do_request_variations(input, centroid, own);
  for (int v = 0; v < 6; ++v)
    if (wanted(own.map[v])) spread.map[v] = 0;
}

void FD_Spread::operator()(const ModelingSpace::FrameReader& input,
                           const ModelingSpace::FrameReader& centroid,
                           const ModelingSpace::FrameWriter& writer) const {
  FrameMatrix& out = new_frame(writer);
  moments<2>(*this, newest_frame(input), newest_frame(centroid), out.data(),
             [](int, double m) { return std::sqrt(m); });
}

namespace {
// The moment of order P (3 or 4) divided by the same power of the spread of
// its variation; left undivided where that power is 0.
template <int P>
void standardizedMoments(const FD_DeltaMoment& m, const ModelingSpace::FrameReader& input,
                         const ModelingSpace::FrameReader& centroid,
                         const ModelingSpace::FrameReader& spread,
                         const ModelingSpace::FrameWriter& writer) {
  FrameMatrix& out = new_frame(writer);
  const FrameMatrix& sigma = newest_frame(spread);
  const int* spreadMap = m.spreadMap;
  moments<P>(m, newest_frame(input), newest_frame(centroid), out.data(), [&](int v, double value) {
    const double s = statistic(sigma, spreadMap, v);
    double c;
    if (P == 3) {
      c = s * s * s;
    } else {
      const double s2 = s * s;
      c = s2 * s2;
    }
    return c != 0 ? value / c : value;
  });
}
}  // namespace

void FD_Skewness::operator()(const ModelingSpace::FrameReader& input,
                             const ModelingSpace::FrameReader& centroid,
                             const ModelingSpace::FrameReader& spread,
                             const ModelingSpace::FrameWriter& writer) const {
  standardizedMoments<3>(*this, input, centroid, spread, writer);
}

void FD_Kurtosis::operator()(const ModelingSpace::FrameReader& input,
                             const ModelingSpace::FrameReader& centroid,
                             const ModelingSpace::FrameReader& spread,
                             const ModelingSpace::FrameWriter& writer) const {
  standardizedMoments<4>(*this, input, centroid, spread, writer);
}

}  // namespace utils
}  // namespace zorvandescriptor
