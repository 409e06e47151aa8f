// libspek: real FFT, complex FFT and real DCT of any size behind one call
// convention, plan handles (plan lists, single-plan caches, shared pools),
// spectrum packing and polar conversions, phase detrending, window application.
//
// Call convention of every transform: (time, freq, n, dir, handle) -> 1 on
// success, 0 on failure; dir 1 = forward (time -> freq), -1 = inverse
// (freq -> time). Forward transforms are unscaled with exponent sign minus,
// inverse transforms scale by 1/n. time and freq may be the same array.
// No exception leaves a transform.
//
// Packed real spectrum of an n-point real FFT (n values):
//   [0] Re X0, [1] Re X(n/2) (even n) or Im X((n-1)/2) (odd n),
//   then Re Xk, Im Xk for k = 1, 2, ...; for odd n the last slot is Re X((n-1)/2).
//
// Handles: null uses the process-wide pools (thread-safe). A plan list
// (spk_create_fft_list) is searched without locks and never grows during a
// transform: a size that was not added with spk_extend_fft_list_d makes the
// transform fail with 0. A cache (spk_create_cache) keeps one pool work area
// between calls. A list or a cache serves one thread at a time.
#pragma once

#include <complex>
#include <cstdint>

// Head of every plan handle: true for a plan list, false for a single-plan cache.
struct fft_list_s {
  bool is_list;
};

namespace libspek_implementation {
class ListInfo;  // plan list, see libspek/libspek_plans.h
}

namespace libspek {

int realfft(double* time, double* freq, int n, int dir, fft_list_s* handle);
// Forward realfft of the n values time[0 .. count - 1] followed by n - count
// zeros (count clamped to 0 .. n), without a padded copy of the input; time and
// freq must not overlap. Same results and return values as realfft(.., 1, ..)
// on the padded frame.
int realfft_padded(const double* time, int count, double* freq, int n, fft_list_s* handle);
int complexfft(double* time, double* freq, int n, int dir, fft_list_s* handle);
int complexfft(std::complex<double>* time, std::complex<double>* freq, int n, int dir,
               fft_list_s* handle);
// Unscaled DCT-II forward; its exact inverse (DCT-III, first coefficient halved,
// scaled by 2/n) for dir -1. n must be a power of two, at least 2.
int realdct(double* time, double* freq, int n, int dir, fft_list_s* handle);

// Releases the plans of the shared split-radix and platform pools that are not
// in use (entries in use are invalidated and released by a later call).
void freemem();

void* malloc_aligned(int bytes);
void free_aligned(void* p);

// Packed real spectrum (even count n >= 2) -> n/2 + 1 (magnitude, phase) pairs
// (n + 2 values, DC pair first, Nyquist pair last). May run in place if the
// buffer holds n + 2 values.
void carpactopol(const float* begin, const float* end, float* out);
void carpactopol(const double* begin, const double* end, double* out);
// Interleaved (re, im) pairs <-> (magnitude, phase) pairs, any count of pairs.
void cartopol(const float* begin, const float* end, float* out);
void cartopol(const double* begin, const double* end, double* out);
void poltocar(const float* begin, const float* end, float* out);
void poltocar(const double* begin, const double* end, double* out);
// Packed polar spectrum (n + 2 values) -> packed real spectrum (n values).
void poltocarpac(const float* begin, const float* end, float* out);
void poltocarpac(const double* begin, const double* end, double* out);

// Adds (sign >= 0) or removes (sign < 0) the linear phase k*w of a delay of
// (windowLength - 1)/2 samples, w = pi*(windowLength - 1)/fftSize, to the phases
// read from begin with stride inStride; bin 0 is copied unchanged, the others are
// wrapped into [-pi, pi]. Results go to out with stride outStride.
template <typename T>
void phdetrendph(const T* begin, const T* end, int inStride, T* out, int outStride,
                 int windowLength, int fftSize, int sign);
// The same on interleaved complex bins, by rotating bin k by exp(i*k*w).
template <typename T>
void phdetrendc(const T* begin, const T* end, T* out, int windowLength, int fftSize, int sign);

extern template void phdetrendph<float>(const float*, const float*, int, float*, int, int, int,
                                        int);
extern template void phdetrendph<double>(const double*, const double*, int, double*, int, int, int,
                                         int);
extern template void phdetrendc<float>(const float*, const float*, float*, int, int, int);
extern template void phdetrendc<double>(const double*, const double*, double*, int, int, int);

}  // namespace libspek

namespace libspek_implementation {
const char* fft_version_mode();
const char* fft_version_accelerate();
}  // namespace libspek_implementation

const char* fft_version();

extern "C" {

// Transforms with the shared pools (null handle).
int spk_realfft_d(double* time, double* freq, int n, int dir);
int spk_complexfft_d(double* time, double* freq, int n, int dir);
int spk_realdct_d(double* time, double* freq, int n, int dir);

// Plan handles.
fft_list_s* spk_create_fft_list(int floatMax, int doubleMax);
void spk_extend_fft_list_f(fft_list_s* handle, int n);
void spk_extend_fft_list_d(fft_list_s* handle, int n);
fft_list_s* spk_create_cache(void);
void spk_clear_cache(fft_list_s* handle);
void spk_free_fft_list(fft_list_s* handle);
void spk_free_cache(fft_list_s* handle);

void spk_freemem(void);
void* spk_malloc_aligned(int bytes);
void spk_free_aligned(void* p);

// Spectrum packing (in place; the buffer holds n + 2 values) and conversions.
void spk_unpackrealfft_d(double* a, int n);
void spk_unpackrealfft_f(float* a, int n);
void spk_packrealfft_d(double* a, int n);
void spk_packrealfft_f(float* a, int n);
void spk_carpactopol_f(const float* begin, const float* end, float* out);
void spk_carpactopol_d(const double* begin, const double* end, double* out);
void spk_cartopol_f(const float* begin, const float* end, float* out);
void spk_cartopol_d(const double* begin, const double* end, double* out);
void spk_poltocar_f(const float* begin, const float* end, float* out);
void spk_poltocar_d(const double* begin, const double* end, double* out);
void spk_poltocarpac_f(const float* begin, const float* end, float* out);
void spk_poltocarpac_d(const double* begin, const double* end, double* out);

void spk_phdetrendph_f(const float* begin, const float* end, int inStride, float* out,
                       int outStride, int windowLength, int fftSize, int sign);
void spk_phdetrendph_d(const double* begin, const double* end, int inStride, double* out,
                       int outStride, int windowLength, int fftSize, int sign);
void spk_phdetrendc_f(const float* begin, const float* end, float* out, int windowLength,
                      int fftSize, int sign);
void spk_phdetrendc_d(const double* begin, const double* end, double* out, int windowLength,
                      int fftSize, int sign);

void spk_applyWindow_d(double* data, const double* window, int n);
void spk_applyWindow_f(float* data, const float* window, int n);

}  // extern "C"

// The analysis windows live in their own header; pull them in when present so
// that "libspek/libspek.h" offers the whole library.
#if defined(__has_include)
#if __has_include("libspek/libspek_window.h")
#include "libspek/libspek_window.h"
#endif
#endif
