#include "descriptors/engine/utils/FD_Utilities.h"

#include <cmath>

#include "platform/simd/simd.h"
#if ZORVAN_SSE2()
#include <emmintrin.h>
#endif

namespace zorvandescriptor {
namespace utils {

const FrameMatrix& newest_frame(const ModelingSpace::FrameReader& reader) {
  const LLDMetaInfo* record = reader.space->lookup(reader.inputType);
  const int slot = record->writePos > 0 ? record->writePos - 1 : 0;
  return *record->slots.data()[slot];
}

void FD_ZeroCrossingRate(const ModelingSpace& space, const ModelingSpace::FrameReader& windowed,
                         const ModelingSpace::FrameWriter& writer) {
  FrameMatrix& out = new_frame(writer);
  const FrameMatrix& x = newest_frame(windowed);
  const int L = x.rows();
  const int C = x.cols();
  int count = 0;
  if (L >= 2) {
    const double* v = x.data();
    double sum = 0;
    for (int i = 0; i < L; ++i) sum += v[i];
    const double m = sum / L;
    // Without branches: the signs of a noisy frame are unpredictable.
    auto sign = [m](double s) {
      const double d = s - m;
      return static_cast<int>(d > 0) - static_cast<int>(d < 0);
    };
    int previous = sign(v[0]);
    for (int i = 1; i < L; ++i) {
      const int s = sign(v[i]);
      count += static_cast<int>(s != previous);
      previous = s;
    }
  }
  const double seconds = static_cast<double>(L) * C / space.sampleRate;
  // An empty frame has no duration and no crossing.
  out.data()[0] = count == 0 ? 0.0 : count / seconds;
}

void weightedMagnitudes(const double* pairs, const double* weights, double scale, int n,
                        double* out) {
  int k = 0;
#if ZORVAN_SSE2()
  // Two pairs at a time. Each lane does what the scalar loop does (the same
  // products, sum, correctly rounded square root and product), only without
  // the library call the scalar square root keeps for errno.
  const __m128d s = _mm_set1_pd(scale);
  for (; k + 2 <= n; k += 2) {
    const __m128d p0 = _mm_loadu_pd(pairs + 2 * k);
    const __m128d p1 = _mm_loadu_pd(pairs + 2 * k + 2);
    const __m128d re = _mm_unpacklo_pd(p0, p1);
    const __m128d im = _mm_unpackhi_pd(p0, p1);
    const __m128d m = _mm_sqrt_pd(_mm_add_pd(_mm_mul_pd(re, re), _mm_mul_pd(im, im)));
    const __m128d w = weights ? _mm_loadu_pd(weights + k) : s;
    _mm_storeu_pd(out + k, _mm_mul_pd(w, m));
  }
#endif
  for (; k < n; ++k) {
    const double re = pairs[2 * k];
    const double im = pairs[2 * k + 1];
    out[k] = (weights ? weights[k] : scale) * std::sqrt(re * re + im * im);
  }
}

void weightedSums(const double* a, const double* f, const double* g, int n, double& sum,
                  double& sumF, double& sumG) {
  // One loop per pair of weightings present, so that the loop body tests
  // nothing; each sum still runs over the values in order.
  double S = 0, F = 0, G = 0;
  if (f && g) {
    for (int i = 0; i < n; ++i) {
      S += a[i];
      F += f[i] * a[i];
      G += g[i] * a[i];
    }
  } else if (f) {
    for (int i = 0; i < n; ++i) {
      S += a[i];
      F += f[i] * a[i];
    }
  } else if (g) {
    for (int i = 0; i < n; ++i) {
      S += a[i];
      G += g[i] * a[i];
    }
  } else {
    for (int i = 0; i < n; ++i) S += a[i];
  }
  sum = S;
  sumF = F;
  sumG = G;
}

double duration(int row, int column, const FrameList& frames, double threshold, double rate,
                int& start, int& stop) {
  const int K = frames.size();
  if (K < 2) return 0;
  auto value = [&](int k) { return (*frames.data()[k])(row, column); };
  double M = value(0);
  int kMax = 0;
  for (int k = 1; k < K; ++k) {
    if (value(k) > M) {
      M = value(k);
      kMax = k;
    }
  }
  int first = 0;
  int last = 0;
  for (int k = 0; k < K; ++k) {
    if (value(k) / M > threshold) {
      if (first == 0) first = k + 1;
      last = k + 1;
    }
  }
  if (first == kMax) last += 1;
  start = first;
  stop = last;
  return static_cast<double>(stop + 1 - start) / rate;
}

}  // namespace utils
}  // namespace zorvandescriptor
