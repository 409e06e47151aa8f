// Spectral peak detection.
#include "wy2/Wy2Peaks.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdio>

#include "libspek/libspek.h"

namespace Wy2 {

namespace {
constexpr double kHalfPi = 1.5707963267948966;
constexpr double kTwoPi = 6.283185307179586;
constexpr double kPi = 3.141592653589793;

inline double roundAway(double x) { return x >= 0 ? std::trunc(x + 0.5) : std::trunc(x - 0.5); }
}  // namespace

std::pair<float, float> lagrange(float fy0, float fy1, float fy2, float fy3) {
  double y0 = fy0, y1 = fy1, y2 = fy2, y3 = fy3;
  const bool logTaken = y0 > DBL_MIN && y1 > DBL_MIN && y2 > DBL_MIN && y3 > DBL_MIN;
  if (logTaken) {
    y0 = std::log(y0);
    y1 = std::log(y1);
    y2 = std::log(y2);
    y3 = std::log(y3);
  }
  const double a = (y3 - y0 + 3.0 * (y1 - y2)) / 6.0;
  const double b = y0 - 2.5 * y1 + 2.0 * y2 - 0.5 * y3;
  const double c = (-5.5 * y0 + 9.0 * y1 - 4.5 * y2 + y3) / 3.0;
  auto p = [&](double x) { return ((a * x + b) * x + c) * x + y0; };
  float x = 0.f, v = 0.f;
  bool fallback = false;
  if (std::fabs(a) < 1e-12) {
    x = static_cast<float>(c / (-2.0 * b));
    v = static_cast<float>((b * x + c) * x + y0);
    // Four collinear points have no vertex: place the peak on an inner bin.
    if (!std::isfinite(x)) fallback = true;
  } else {
    const double D = b * b - 3.0 * a * c;
    if (D < 0) {
      std::fputs("warning: lagrange->descriminant negatif\n", stderr);
      fallback = true;
    } else {
      const double sq = std::sqrt(D);
      const double x1 = (sq - b) / (3.0 * a);
      const double x2 = (sq + b) / (-3.0 * a);
      x = static_cast<float>(p(x1) > p(x2) ? x1 : x2);
      v = static_cast<float>(p(x));
      if (!(x >= 0.f && x <= 3.f)) {
        std::fputs("warn: lagrange replaced peak out of range \n", stderr);
        fallback = true;
      }
    }
  }
  if (fallback) {
    if (y1 > y2) {
      x = 1.f;
      v = static_cast<float>(y1);
    } else {
      x = 2.f;
      v = static_cast<float>(y2);
    }
  }
  if (logTaken) v = std::exp(v);
  return {x, v};
}

namespace {

// asin(x) / x for x * x = z in [0, 0.25]: a polynomial within 2e-16 of it,
// evaluated in parallel parts (a short chain of dependent operations).
inline double asinOverX(double z) {
  const double a0 = 1.0, a1 = 0.16666666666664942, a2 = 0.07500000000385201,
               a3 = 0.044642856805998936, a4 = 0.03038195969768514, a5 = 0.022371749733164054,
               a6 = 0.01735977964134998, a7 = 0.01388484282640208, a8 = 0.012170138592391726,
               a9 = 0.0065293020047365695, a10 = 0.019513468251252167, a11 = -0.016187392271599134,
               a12 = 0.03187962140081284;
  const double z2 = z * z, z4 = z2 * z2, z8 = z4 * z4;
  const double q0 = (a0 + a1 * z) + (a2 + a3 * z) * z2;
  const double q1 = (a4 + a5 * z) + (a6 + a7 * z) * z2;
  const double q2 = (a8 + a9 * z) + (a10 + a11 * z) * z2;
  return (q0 + q1 * z4) + (q2 + a12 * z4) * z8;
}

}  // namespace

float wy_sinePhase(float re, float im, float mag) {
  const float q = re / mag;
  if (!(im > 0) && !(im < 0)) return static_cast<float>(kHalfPi);
  const bool up = im > 0;
  const double x = static_cast<double>(q);
  const double ax = std::fabs(x);
  if (ax <= 1.0) {
    // pi/2 + acos(x) above the real axis, pi/2 - acos(x) below, from p =
    // asin(y): y = x for |x| <= 0.5, where acos(x) = pi/2 - p, otherwise y =
    // sqrt((1 - |x|) / 2), where acos(x) = 2p, or pi - 2p for x < 0. The six
    // cases are r = base + sign * p (or 2p), chosen by table: the sign of the
    // imaginary part and the quotient's range are unpredictable from bin to
    // bin.
    static const double base[6] = {0.0, kPi, kHalfPi, kHalfPi, -kHalfPi, 3.0 * kHalfPi};
    static const double sign[6] = {1.0, -1.0, -2.0, 2.0, 2.0, -2.0};
    const bool small = ax <= 0.5;
    const double root = std::sqrt((1.0 - ax) * 0.5);
    const double y = small ? x : root;
    const double p = y * asinOverX(y * y);
    const int cls = small ? 0 : (x < 0 ? 2 : 1);
    const int i = 2 * cls + (up ? 1 : 0);
    const double r = base[i] + sign[i] * p;
    // r is within a few units of 1e-16 (absolute) and 1e-15 (relative) of
    // the value formed with std::acos in double precision; when every value
    // within far wider bounds rounds to the same float, that float is the one
    // the std::acos formula gives. Otherwise (rarely) take that formula.
    const double e = 4e-15 + 1e-13 * std::fabs(r);
    const float lo = static_cast<float>(r - e);
    if (lo == static_cast<float>(r + e)) return lo;
  }
  const double ac = std::acos(x);
  return static_cast<float>(up ? kHalfPi + ac : kHalfPi - ac);
}

namespace {

// Magnitude and phase of bin k.
inline void binPolar(const float* spectrum, int k, float* m, float* ph) {
  const float re = spectrum[2 * k], im = spectrum[2 * k + 1];
  if (re == 0.f && im == 0.f) {
    m[k] = 0.f;
    ph[k] = 1.5707964f;
    return;
  }
  const float mag = std::sqrt(im * im + re * re);
  m[k] = mag;
  ph[k] = wy_sinePhase(re, im, mag);
}

// Local maxima of m refined by the cubic fit, appended to the cleared set.
void pickPeaks(const float* m, int H, float B, float minAmp, PartialSet& peaks) {
  int kept = 0;
  for (int p = 3; p <= H - 5; ++p) {
    if (!(m[p - 1] < m[p])) continue;
    if (!(m[p] > m[p + 1] || (m[p] == m[p + 1] && m[p] > m[p + 2]))) continue;
    const float L = m[p - 2], l = m[p - 1], r = m[p + 1], R = m[p + 2];
    int s;
    if (l > L)
      s = (r < R) ? p - 2 : (L <= R ? p - 1 : p - 2);
    else
      s = (L >= R) ? p - 1 : p - 2;
    const std::pair<float, float> fit = lagrange(m[s], m[s + 1], m[s + 2], m[s + 3]);
    if (fit.second < minAmp) continue;
    const int j = kept + 1;
    StaticIdent::updateIdent(j);
    PartialSet::PartialParam e;
    e.ident = j;
    e.freq = (static_cast<float>(s) + fit.first) * B;
    e.amp = fit.second;
    e.state = WY_PEAK;
    // The set holds only the entries stored here, none with ident 0: storing
    // at its end is what a negative index does, without the search for a free
    // slot.
    if (peaks.addToSet(e, peaks.size()) >= 0) ++kept;
  }
}

// The bin nearest to a peak. A peak always lies within the picked bins; the
// clamp only guards a degenerate sample rate.
inline int peakBin(const PartialSet::PartialParam& e, float invB, int H) {
  const double kf = roundAway(e.freq * invB);
  return (kf >= 0 && kf < H) ? static_cast<int>(kf) : 0;
}

// The phase of every peak: the magnitude-weighted mean of the detrended phases
// within 2 bins, each neighbour first unwrapped next to the peak's bin and
// stored back, so that a later peak close by reads the unwrapped value.
void peakPhases(const float* m, float* ph, int H, float B, PartialSet& peaks) {
  const float invB = 1.0f / B;
  for (PartialSet::PartialParam& e : peaks) {
    const int k = peakBin(e, invB, H);
    double S = 0.0;
    float W = m[k];
    if (k >= 1 && k + 2 < H) {
      for (int d = 1; d <= 2; ++d) {
        if (d == 2 && k < 2) break;
        for (int side = -1; side <= 1; side += 2) {
          float& nb = ph[k + side * d];
          const float diff = nb > ph[k] ? nb - ph[k] : ph[k] - nb;
          if (static_cast<double>(diff) > kPi) {
            if (nb < ph[k])
              nb = static_cast<float>(static_cast<double>(nb) + kTwoPi);
            else
              nb = static_cast<float>(static_cast<double>(nb) - kTwoPi);
          }
        }
        S += static_cast<double>(m[k - d] * ph[k - d] + ph[k + d] * m[k + d]);
        W += m[k - d] + m[k + d];
      }
    }
    const double phase = W > 0 ? (static_cast<double>(m[k] * ph[k]) + S) / W : S;
    e.phase = static_cast<float>(phase - kTwoPi * roundAway(phase / kTwoPi));
  }
}

void scaleAmplitudes(PartialSet& peaks, float ampScale) {
  if (ampScale != 1.0f)
    for (PartialSet::PartialParam& e : peaks) e.amp *= ampScale;
}

// The bins below Nyquist (fftSize / 2): the scratch takes as many values and the set is cleared.
int startDetection(int fftSize, PartialSet& peaks, std::vector<float>& magnitudes,
                   std::vector<float>& phases) {
  const int H = fftSize > 1 ? fftSize / 2 : 0;
  magnitudes.resize(static_cast<std::size_t>(H));
  phases.resize(static_cast<std::size_t>(H));
  peaks.clear();
  return H;
}

}  // namespace

int Wy2DetectSpectralPeaks2(const float* spectrum, PartialSet& peaks, float sampleRate, int fftSize,
                            int windowLength, float ampScale, float minAmp, const float* /*extra*/,
                            std::vector<float>& magnitudes, std::vector<float>& phases) {
  const int H = startDetection(fftSize, peaks, magnitudes, phases);
  if (H < 1 || spectrum == nullptr) return 0;
  float* m = magnitudes.data();
  float* ph = phases.data();

  for (int k = 0; k < H; ++k) binPolar(spectrum, k, m, ph);
  libspek::phdetrendph<float>(ph, ph + H, 1, ph, 1, windowLength, fftSize, 1);

  if (H < 8) return 0;
  const float B = sampleRate / static_cast<float>(fftSize);
  pickPeaks(m, H, B, minAmp, peaks);
  peakPhases(m, ph, H, B, peaks);
  scaleAmplitudes(peaks, ampScale);
  return peaks.size();
}

int Wy2DetectSpectralPeaks2Sparse(const float* spectrum, PartialSet& peaks, float sampleRate,
                                  int fftSize, int windowLength, float ampScale, float minAmp,
                                  std::vector<float>& magnitudes, std::vector<float>& phases) {
  const int H = startDetection(fftSize, peaks, magnitudes, phases);
  if (H < 1 || spectrum == nullptr) return 0;
  float* m = magnitudes.data();
  float* ph = phases.data();

  // A zero bin has magnitude +0 either way. Below 8 bins there is no peak, but the
  // magnitudes are left as the full detection leaves them.
  for (int k = 0; k < H; ++k) {
    const float re = spectrum[2 * k], im = spectrum[2 * k + 1];
    m[k] = std::sqrt(im * im + re * re);
  }
  if (H < 8) return 0;
  const float B = sampleRate / static_cast<float>(fftSize);
  pickPeaks(m, H, B, minAmp, peaks);

  // Raw phases of the bins the peak phases read (the bins within 2 of each
  // peak's bin), the others 0; detrending works bin by bin, so the bins read
  // get the values of the full computation. A peak's bins that its
  // predecessor's range already holds are not computed again (the bins of a
  // peak below its predecessor all are: computing a bin twice gives the same).
  std::fill(ph, ph + H, 0.0f);
  const float invB = 1.0f / B;
  int prevBin = -1, prevLast = -1;
  for (const PartialSet::PartialParam& e : peaks) {
    const int k = peakBin(e, invB, H);
    const int last = std::min(k + 2, H - 1);
    const int first =
        k >= prevBin ? std::max(std::max(k - 2, 0), prevLast + 1) : std::max(k - 2, 0);
    prevBin = k;
    prevLast = last;
    for (int b = first; b <= last; ++b) {
      const float re = spectrum[2 * b], im = spectrum[2 * b + 1];
      ph[b] = re == 0.f && im == 0.f ? 1.5707964f : wy_sinePhase(re, im, m[b]);
    }
  }
  libspek::phdetrendph<float>(ph, ph + H, 1, ph, 1, windowLength, fftSize, 1);

  peakPhases(m, ph, H, B, peaks);
  scaleAmplitudes(peaks, ampScale);
  return peaks.size();
}

int Wy2DetectSpectralPeaks(const float* spectrum, PartialSet& peaks, float sampleRate, int fftSize,
                           int windowLength, std::vector<float>& magnitudes,
                           std::vector<float>& phases) {
  return Wy2DetectSpectralPeaks2(spectrum, peaks, sampleRate, fftSize, windowLength, 1.0f, 0.0f,
                                 nullptr, magnitudes, phases);
}

}  // namespace Wy2
