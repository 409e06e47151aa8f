/*
 * Reduces a multi-spectrum frame to a rolloff frequency and to up to six regression slopes. Both
 * classes first mark the input columns they need through request_variations, then take the
 * resulting column map through init, and find a column at map[entry] times the frame's stride. The
 * slope's flags, set in its request step, decide which column pointers are formed per frame, so
 * that step must precede the operator.
 */
#include "descriptors/engine/utils/FD_RolloffSlope.h"

#include "descriptors/engine/utils/FD_Utilities.h"

namespace zorvandescriptor {
namespace utils {

namespace {
const double* column(const FrameMatrix& f, const int* map, int entry) {
  return f.data() + static_cast<std::ptrdiff_t>(map[entry]) * f.ld();
}
}  // namespace

void FD_Rolloff::operator()(const ModelingSpace::FrameReader& input,
                            const ModelingSpace::FrameWriter& writer) const {
  const FrameMatrix& in = newest_frame(input);
  FrameMatrix& out = new_frame(writer);
  const int N = in.rows();
  double value = 0;
  if (N > 0) {
    const double* p = column(in, spectrumMap, 2);
    const double* f = column(in, spectrumMap, 1);
    double total = 0;
    for (int i = 0; i < N; ++i) total += p[i];
    // With power 1, 2, 5, 2 and a threshold of 0.85 the target is 8.5; the running sums 1, 3, 8,
    // 10 reach it at row 3.
    const double target = total * threshold;
    if (target > 0) {
      // The last row is the fallback when no running sum reaches the target, as with a threshold
      // above 1.
      int k = N - 1;
      double cumulated = 0;
      for (int i = 0; i < N; ++i) {
        cumulated += p[i];
        if (cumulated >= target) {
          k = i;
          break;
        }
      }
      value = f[k];
    }
  }
  out.data()[0] = value;
}

void FD_Slope::request_variations(MultiVariationDescriptor<5>& input,
                                  MultiVariationDescriptor<6>& own) {
  variationMap = own.map;
  const int* v = own.map;
  // Variations 0 to 2 pair linear, power and log amplitude with linear frequency; 3 to 5 pair the
  // same three with log frequency.
  needLinFreq = wanted(v[0]) || wanted(v[1]) || wanted(v[2]);
  if (needLinFreq) input.map[1] = 0;
  needLogFreq = wanted(v[3]) || wanted(v[4]) || wanted(v[5]);
  if (needLogFreq) input.map[4] = 0;
  needLinAmp = wanted(v[0]) || wanted(v[3]);
  if (needLinAmp) input.map[0] = 0;
  needPowAmp = wanted(v[1]) || wanted(v[4]);
  if (needPowAmp) input.map[2] = 0;
  needLogAmp = wanted(v[2]) || wanted(v[5]);
  if (needLogAmp) input.map[3] = 0;
}

void FD_Slope::operator()(const ModelingSpace::FrameReader& input,
                          const ModelingSpace::FrameWriter& writer) const {
  const FrameMatrix& in = newest_frame(input);
  FrameMatrix& outFrame = new_frame(writer);
  const int N = in.rows();
  bool want[6];
  for (int v = 0; v < 6; ++v) want[v] = wanted(variationMap[v]);
  const double* f = needLinFreq ? column(in, spectrumMap, 1) : nullptr;
  const double* g = needLogFreq ? column(in, spectrumMap, 4) : nullptr;
  // Amplitude rows: linear, power, logarithmic.
  const double* amp[3] = {needLinAmp ? column(in, spectrumMap, 0) : nullptr,
                          needPowAmp ? column(in, spectrumMap, 2) : nullptr,
                          needLogAmp ? column(in, spectrumMap, 3) : nullptr};
  double Sf = 0, Sff = 0, Sg = 0, Sgg = 0;
  double Sa[3] = {0, 0, 0};
  double Saf[3] = {0, 0, 0};  // variations 0, 1, 2
  double Sag[3] = {0, 0, 0};  // variations 3, 4, 5
  // The linear-frequency sums go along with the first amplitude row that is
  // weighted by linear frequencies only (the frequent case of one variation),
  // so that its four sums share one loop; every sum runs over the bins in order.
  bool haveFrequencySums = false;
  for (int k = 0; k < 3; ++k) {
    if (!amp[k]) continue;
    const double* fk = want[k] ? f : nullptr;
    const double* gk = want[k + 3] ? g : nullptr;
    if (fk && !gk && !haveFrequencySums) {
      const double* a = amp[k];
      double s1 = 0, s2 = 0, s3 = 0, s4 = 0;
      for (int i = 0; i < N; ++i) {
        s1 += f[i];
        s2 += f[i] * f[i];
        s3 += a[i];
        s4 += a[i] * f[i];
      }
      Sf = s1;
      Sff = s2;
      Sa[k] = s3;
      Saf[k] = s4;
      haveFrequencySums = true;
    } else {
      weightedSums(amp[k], fk, gk, N, Sa[k], Saf[k], Sag[k]);
    }
  }
  double unused;
  // Passing the frequency row as both values and weights yields its sum and its sum of squares.
  if (f && !haveFrequencySums) weightedSums(f, f, nullptr, N, Sf, Sff, unused);
  if (g) weightedSums(g, g, nullptr, N, Sg, Sgg, unused);
  // Log amplitudes are not normalised, so their divisor is 1.
  const double norm[3] = {Sa[0] != 0 ? Sa[0] : 1, Sa[1] != 0 ? Sa[1] : 1, 1};
  const double n = N;
  double* out = outFrame.data();
  const int ld = outFrame.ld();
  if (needLinFreq) {
    // D is 0 for no rows or a single row, and the slope is then 0. For f 1, 2, 3 and a 2, 4, 6, D
    // is 3 * 14 - 36 = 6 and s is (3 * 28 - 12 * 6) / 6 = 2; for linear or power amplitudes,
    // dividing by their sum 12 gives 1/6.
    const double D = n * Sff - Sf * Sf;
    for (int k = 0; k < 3; ++k) {
      if (!want[k]) continue;
      const double s = D == 0 ? 0.0 : (n * Saf[k] - Sa[k] * Sf) / D;
      out[variationMap[k] * ld] = k < 2 && D != 0 ? s / norm[k] : s;
    }
  }
  if (needLogFreq) {
    const double D = n * Sgg - Sg * Sg;
    for (int k = 0; k < 3; ++k) {
      if (!want[k + 3]) continue;
      const double s = D == 0 ? 0.0 : (n * Sag[k] - Sa[k] * Sg) / D;
      out[variationMap[k + 3] * ld] = k < 2 && D != 0 ? s / norm[k] : s;
    }
  }
}

}  // namespace utils
}  // namespace zorvandescriptor
