// Mixed-radix FFT kernels (FFTPACK method) for sizes that are not powers of two.
//
// Table sets: dffti/zffti allocate a twiddle array (2n elements for real, 4n for
// complex transforms) and a factor list with new[], and store the pointers in the
// caller's variables. The caller owns both and frees them with delete[]. The first
// n (real) or 2n (complex) elements of the twiddle array are a work area that every
// transform overwrites, so one table set serves one transform at a time.
//
// Factor list: entry 0 holds n, entry 1 the number of factors, then the factors.
// It has room for the factors of any positive int32 size (kFactorListSize entries).
//
// Real spectra use the packed layout: slot 0 Re X0, slot 1 Re X(n/2) for even n
// (Im X((n-1)/2) for odd n), then Re/Im pairs; for odd n the last slot holds
// Re X((n-1)/2). Forward transforms are unscaled with exponent sign minus;
// backward transforms use sign plus and scale by 1/n.
#pragma once

#include <cstdint>

namespace libspek_implementation {
namespace netlib {

// Entries of a factor list: n, the factor count, and up to 31 factors (every
// factor is at least 2, so no int32 size has more).
constexpr int kFactorListSize = 33;

template <typename T> void dffti(int n, T*& wsave, int*& ifac);
template <typename T> void dfftf(int n, T* r, T* wsave, int* ifac);
template <typename T> void dfftb(int n, T* r, T* wsave, int* ifac);

template <typename T> void zffti(int n, T*& wsave, int*& ifac);

// The table computations behind dffti and zffti, on arrays the caller
// provides: wa is the twiddle half (n elements for rffti1_, 2n for cffti1_),
// ifac a list of kFactorListSize entries. Both return 0.
template <typename T> int rffti1_(const int* n, T* wa, int* ifac);
template <typename T> int cffti1_(const int* n, T* wa, int* ifac);
template <typename T> void zfftf(int n, T* c, T* wsave, int* ifac);
template <typename T> void zfftb(int n, T* c, T* wsave, int* ifac);

extern template void dffti<float>(int, float*&, int*&);
extern template void dffti<double>(int, double*&, int*&);
extern template void dfftf<float>(int, float*, float*, int*);
extern template void dfftf<double>(int, double*, double*, int*);
extern template void dfftb<float>(int, float*, float*, int*);
extern template void dfftb<double>(int, double*, double*, int*);
extern template int rffti1_<float>(const int*, float*, int*);
extern template int rffti1_<double>(const int*, double*, int*);
extern template int cffti1_<float>(const int*, float*, int*);
extern template int cffti1_<double>(const int*, double*, int*);
extern template void zffti<float>(int, float*&, int*&);
extern template void zffti<double>(int, double*&, int*&);
extern template void zfftf<float>(int, float*, float*, int*);
extern template void zfftf<double>(int, double*, double*, int*);
extern template void zfftb<float>(int, float*, float*, int*);
extern template void zfftb<double>(int, double*, double*, int*);

}  // namespace netlib
}  // namespace libspek_implementation
