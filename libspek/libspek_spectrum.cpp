// Spectrum packing and polar conversions, phase detrending, window application,
// identification strings and heap blocks.
#include "libspek/libspek.h"

#include <climits>
#include <cmath>
#include <cstddef>
#include <cstdlib>

namespace {

// The primary template stays undefined, so a use with a type other than float or double fails to
// compile. The float value is the float nearest to pi, slightly above it.
template <typename T> struct Pi;
template <> struct Pi<float> { static constexpr float value = 3.14159274f; };
template <> struct Pi<double> { static constexpr double value = 3.141592653589793; };

// Overloads let the templates below pick the precision from T, so float data stays in float
// arithmetic instead of being widened to double.
inline float sqrt_t(float x) { return std::sqrt(x); }
inline double sqrt_t(double x) { return std::sqrt(x); }
inline float atan2_t(float y, float x) { return atan2f(y, x); }
inline double atan2_t(double y, double x) { return std::atan2(y, x); }
inline float cos_t(float x) { return cosf(x); }
inline double cos_t(double x) { return std::cos(x); }
inline float sin_t(float x) { return sinf(x); }
inline double sin_t(double x) { return std::sin(x); }

// (re, im) -> (magnitude, phase); a zero or NaN magnitude gets phase 0.
template <typename T> inline void to_polar(T re, T im, T& mag, T& ph) {
  // The squares are formed without scaling, so very small components underflow: a float pair near
  // 1e-23 gets magnitude 0 and therefore phase 0.
  const T m = sqrt_t(im * im + re * re);
  ph = m > T(0) ? atan2_t(im, re) : T(0);
  mag = m;
}

// A real value as a polar pair: |x| with phase 0 (x >= 0, also -0) or pi.
template <typename T> inline void real_to_polar(T x, T& mag, T& ph) {
  // NaN fails this comparison and takes the else branch, leaving with phase pi, whereas to_polar
  // gives it phase 0.
  if (x >= T(0)) {
    mag = x;
    ph = T(0);
  } else {
    mag = -x;
    ph = Pi<T>::value;
  }
}

// Counts outside the contract are cut to whole pairs, so nothing beyond the
// given range is read.
template <typename T> void carpactopol_t(const T* begin, const T* end, T* out) {
  const std::ptrdiff_t n = (end - begin) & ~std::ptrdiff_t(1);
  if (n < 2) return;
  // Both real edge bins share the first input pair. They are read before any write because out[1]
  // would overwrite begin[1] when the conversion runs in place.
  const T x0 = begin[0], xN = begin[1];
  real_to_polar(x0, out[0], out[1]);
  // The last bin gets its own pair past the input length, so out needs n + 2 values. With n = 8,
  // the pairs for k = 1 to 3 fill out[2..7] and this one fills out[8] and out[9].
  real_to_polar(xN, out[n], out[n + 1]);
  for (std::ptrdiff_t k = 1; k < n / 2; ++k) {
    const T re = begin[2 * k], im = begin[2 * k + 1];
    to_polar(re, im, out[2 * k], out[2 * k + 1]);
  }
}

template <typename T> void cartopol_t(const T* begin, const T* end, T* out) {
  const std::ptrdiff_t pairs = (end - begin) / 2;
  for (std::ptrdiff_t k = 0; k < pairs; ++k) {
    const T re = begin[2 * k], im = begin[2 * k + 1];
    to_polar(re, im, out[2 * k], out[2 * k + 1]);
  }
}

template <typename T> void poltocar_t(const T* begin, const T* end, T* out) {
  // The division drops an odd trailing value, and a reversed range gives no iterations.
  const std::ptrdiff_t pairs = (end - begin) / 2;
  for (std::ptrdiff_t k = 0; k < pairs; ++k) {
    // Magnitude and phase are copied first, since out[2 * k] may be the same element as begin[2 *
    // k].
    const T m = begin[2 * k], p = begin[2 * k + 1];
    out[2 * k] = cos_t(p) * m;
    out[2 * k + 1] = sin_t(p) * m;
  }
}

template <typename T> void poltocarpac_t(const T* begin, const T* end, T* out) {
  // The input holds one pair more than the packed output: 10 polar values give n = 8, with the
  // last bin's pair at begin[8] and begin[9]. Fewer than two pairs cannot supply both edge bins.
  const std::ptrdiff_t m = (end - begin) & ~std::ptrdiff_t(1);
  if (m < 4) return;
  const std::ptrdiff_t n = m - 2;
  const T dcM = begin[0], dcP = begin[1], nyM = begin[m - 2], nyP = begin[m - 1];
  for (std::ptrdiff_t k = 1; k < n / 2; ++k) {
    const T mag = begin[2 * k], ph = begin[2 * k + 1];
    out[2 * k] = cos_t(ph) * mag;
    out[2 * k + 1] = sin_t(ph) * mag;
  }
  // The edge bins are real, so their sine parts are dropped. The cosine restores the sign that
  // real_to_polar moved into the phase: 1 for phase 0, -1 for pi.
  out[0] = cos_t(dcP) * dcM;
  out[1] = cos_t(nyP) * nyM;
}

template <typename T> void unpack_t(T* a, int n) {
  if (n < 2) return;
  // The last bin's real value must leave a[1] before that slot is cleared to become the imaginary
  // part of bin 0. The array needs room for n + 2 values.
  a[n] = a[1];
  a[n + 1] = T(0);
  a[1] = T(0);
}

template <typename T> void pack_t(T* a, int n) {
  if (n < 2) return;
  // Reverses unpack_t by overwriting the imaginary part of bin 0. The values at a[n] and a[n + 1]
  // stay as they were.
  a[1] = a[n];
}

// Phase step per bin of a delay of (L - 1)/2 samples in an FFT of size N;
// false when N is below 1 or 2N does not fit an int.
bool phase_step(int L, int N, double& w) {
  if (N < 1 || N > INT_MAX / 2) return false;
  // Widened before subtracting, so the smallest int cannot overflow. For L = 5 and N = 8 the step
  // is 4 * 2pi / 16 = pi/2, a delay of 2 samples.
  const long long lm1 = (long long)L - 1;
  w = (double(lm1) * 6.283185307179586) / double(2 * N);
  return true;
}

}  // namespace

namespace libspek {

void carpactopol(const float* b, const float* e, float* o) { carpactopol_t(b, e, o); }
void carpactopol(const double* b, const double* e, double* o) { carpactopol_t(b, e, o); }
void cartopol(const float* b, const float* e, float* o) { cartopol_t(b, e, o); }
void cartopol(const double* b, const double* e, double* o) { cartopol_t(b, e, o); }
void poltocar(const float* b, const float* e, float* o) { poltocar_t(b, e, o); }
void poltocar(const double* b, const double* e, double* o) { poltocar_t(b, e, o); }
void poltocarpac(const float* b, const float* e, float* o) { poltocarpac_t(b, e, o); }
void poltocarpac(const double* b, const double* e, double* o) { poltocarpac_t(b, e, o); }

// Arguments outside the contract (empty range, strides below 1, bad N) do
// nothing.
template <typename T>
void phdetrendph(const T* begin, const T* end, int inStride, T* out, int outStride,
                 int windowLength, int fftSize, int sign) {
  double w;
  // The step is computed last, and w is set only when phase_step returns true, so nothing below
  // may run after a false result.
  if (begin >= end || inStride < 1 || outStride < 1 || !phase_step(windowLength, fftSize, w))
    return;
  const std::ptrdiff_t n = end - begin;
  out[0] = begin[0];
  std::ptrdiff_t k = 1;
  // The range is measured in values, not bins: 10 values with inStride 4 visit positions 4 and 8
  // as k = 1 and 2. The separate k drives both the phase ramp and the output stride.
  for (std::ptrdiff_t pos = inStride; pos < n; pos += inStride, ++k) {
    const double x = double(begin[pos]);
    const double phi = sign >= 0 ? x + double(k) * w : x - double(k) * w;
    // The factor is 1/(2pi), so q is the nearest whole number of turns and removing them brings
    // the phase to about -pi..pi. For phi = 7, q = 1 and the result is about 0.717. Bin 0 was
    // copied without this wrapping.
    const long q = std::lrint(phi * 0.15915494309189535);
    out[k * outStride] = T(phi + double(q) * (-6.283185307179586));
  }
}

template <typename T>
void phdetrendc(const T* begin, const T* end, T* out, int windowLength, int fftSize, int sign) {
  double w;
  const std::ptrdiff_t pairs = (end - begin) / 2;
  if (pairs < 1 || !phase_step(windowLength, fftSize, w)) return;
  const double theta = sign >= 0 ? w : -w;
  // Cosine is even, so w serves both directions; the sign enters through the sine of theta alone.
  const double c = std::cos(w);
  const double d = c + c;
  out[0] = begin[0];
  out[1] = begin[1];
  if (pairs < 2) return;
  const double s = std::sin(theta);
  // Start values for angles 0 and theta. They stay in double even for float data, because rounding
  // errors carry from one step of the recurrence to the next.
  double cPrev = 1.0, sPrev = 0.0, cK = c, sK = s;
  for (std::ptrdiff_t k = 1; k < pairs; ++k) {
    // Bin 1 uses the start values directly. Later bins follow cos(k theta) = 2 cos(theta)
    // cos((k-1) theta) - cos((k-2) theta), and likewise for sine, avoiding trigonometric calls per
    // bin. With theta = pi/2, bin 2 gets cosine -1 and sine 0.
    if (k >= 2) {
      const double cN = cK * d - cPrev, sN = sK * d - sPrev;
      cPrev = cK;
      sPrev = sK;
      cK = cN;
      sK = sN;
    }
    const double re = double(begin[2 * k]), im = double(begin[2 * k + 1]);
    // Complex product with e^{i k theta}; both parts were read beforehand, so out may equal begin.
    out[2 * k] = T(re * cK - im * sK);
    out[2 * k + 1] = T(im * cK + re * sK);
  }
}

// The template bodies are in this source, so other sources can link against these instantiations
// only.
template void phdetrendph<float>(const float*, const float*, int, float*, int, int, int, int);
template void phdetrendph<double>(const double*, const double*, int, double*, int, int, int, int);
template void phdetrendc<float>(const float*, const float*, float*, int, int, int);
template void phdetrendc<double>(const double*, const double*, double*, int, int, int);

// Plain heap blocks: what malloc returns, releasable with free. A negative
// count can never be met and gives null.
void* malloc_aligned(int bytes) {
  if (bytes < 0) return nullptr;
  // A request for 0 bytes may return null or a unique pointer, depending on the C library, so null
  // is not proof of failure there.
  return std::malloc(std::size_t(bytes));
}

void free_aligned(void* p) { std::free(p); }

}  // namespace libspek

namespace {
const char identstring[] = "$libspek: undefined $ ";
}

namespace libspek_implementation {
namespace {
const char* const LIBSPEK_MODE_ID = "$libspek: internal $";
const char* const LIBSPEK_ACCELERATE_ID = "$libspek: accelerate $";
}  // namespace
const char* fft_version_mode() { return LIBSPEK_MODE_ID; }
const char* fft_version_accelerate() { return LIBSPEK_ACCELERATE_ID; }
}  // namespace libspek_implementation

// Returns static storage, which the caller must not free.
const char* fft_version() { return identstring; }

extern "C" {

// C linkage rules out overloading, so the suffixes _f and _d select the element type.
void spk_unpackrealfft_d(double* a, int n) { unpack_t(a, n); }
void spk_unpackrealfft_f(float* a, int n) { unpack_t(a, n); }
void spk_packrealfft_d(double* a, int n) { pack_t(a, n); }
void spk_packrealfft_f(float* a, int n) { pack_t(a, n); }

void spk_carpactopol_f(const float* b, const float* e, float* o) { carpactopol_t(b, e, o); }
void spk_carpactopol_d(const double* b, const double* e, double* o) { carpactopol_t(b, e, o); }
void spk_cartopol_f(const float* b, const float* e, float* o) { cartopol_t(b, e, o); }
void spk_cartopol_d(const double* b, const double* e, double* o) { cartopol_t(b, e, o); }
void spk_poltocar_f(const float* b, const float* e, float* o) { poltocar_t(b, e, o); }
void spk_poltocar_d(const double* b, const double* e, double* o) { poltocar_t(b, e, o); }
void spk_poltocarpac_f(const float* b, const float* e, float* o) { poltocarpac_t(b, e, o); }
void spk_poltocarpac_d(const double* b, const double* e, double* o) { poltocarpac_t(b, e, o); }

void spk_phdetrendph_f(const float* b, const float* e, int si, float* o, int so, int L, int N,
                       int sign) {
  libspek::phdetrendph<float>(b, e, si, o, so, L, N, sign);
}
void spk_phdetrendph_d(const double* b, const double* e, int si, double* o, int so, int L, int N,
                       int sign) {
  libspek::phdetrendph<double>(b, e, si, o, so, L, N, sign);
}
void spk_phdetrendc_f(const float* b, const float* e, float* o, int L, int N, int sign) {
  libspek::phdetrendc<float>(b, e, o, L, N, sign);
}
void spk_phdetrendc_d(const double* b, const double* e, double* o, int L, int N, int sign) {
  libspek::phdetrendc<double>(b, e, o, L, N, sign);
}

void spk_applyWindow_d(double* data, const double* window, int n) {
  // Multiplies in place; n of zero or below leaves the data untouched.
  for (int i = 0; i < n; ++i) data[i] = data[i] * window[i];
}
void spk_applyWindow_f(float* data, const float* window, int n) {
  for (int i = 0; i < n; ++i) data[i] = data[i] * window[i];
}

void* spk_malloc_aligned(int bytes) { return libspek::malloc_aligned(bytes); }
void spk_free_aligned(void* p) { libspek::free_aligned(p); }

}  // extern "C"
