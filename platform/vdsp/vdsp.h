// Platform FFT layer: the split-complex FFT operations the FFT library runs
// power-of-two transforms on. Our own implementation over FFTW.
//
// Conventions:
// - Complex transforms (vDSP_fft_zipD) are unscaled; direction FFT_FORWARD (+1)
//   uses exponent sign minus, FFT_INVERSE (-1) exponent sign plus.
// - Real transform (vDSP_fft_zripD) of 2^log2n real values held as 2^(log2n-1)
//   complex values z[k] = x[2k] + i x[2k+1] in split form:
//     forward leaves TWICE the packed spectrum: realp[0] = 2 X0,
//     imagp[0] = 2 X(n/2), realp[k] = 2 Re Xk, imagp[k] = 2 Im Xk;
//     inverse takes the packed spectrum (realp[0] = X0, imagp[0] = X(n/2), ...)
//     and returns n times the signal in the same split form.
//   log2n = 0 (one value) leaves the data alone.
// - A setup made for exponent m serves every transform of exponent 0..m and may
//   be shared by any number of concurrent transforms. Creating and destroying
//   setups is thread-safe; transforms take no lock and allocate nothing. A
//   setup owns two scratch slots for FFTW's fastest plans; a transform that
//   finds both taken computes on its split arrays directly, with results equal
//   up to rounding (not always to the bit) to those of a slot.
// - Transforms support stride 1 on the split record only (the only stride the
//   library uses); other strides leave the data unchanged.
// - Strides of interleaved arrays in vDSP_ctozD / vDSP_ztocD count doubles, so 2
//   means consecutive complex values.
#pragma once

#include <cstddef>

extern "C" {

typedef long vDSP_Stride;
typedef unsigned long vDSP_Length;
typedef int FFTDirection;
typedef int FFTRadix;

enum { FFT_FORWARD = 1, FFT_INVERSE = -1 };
enum { kFFTRadix2 = 0 };

typedef struct vdsp_fft_setup_s* FFTSetup;
typedef struct vdsp_fft_setupD_s* FFTSetupD;

typedef struct {
  float* realp;
  float* imagp;
} DSPSplitComplex;

typedef struct {
  double* realp;
  double* imagp;
} DSPDoubleSplitComplex;

typedef struct {
  double real;
  double imag;
} DSPDoubleComplex;

// Return null when the setup cannot be made (memory, radix other than 2, or an
// exponent above 30).
FFTSetup vDSP_create_fftsetup(vDSP_Length log2n, FFTRadix radix);
FFTSetupD vDSP_create_fftsetupD(vDSP_Length log2n, FFTRadix radix);
void vDSP_destroy_fftsetup(FFTSetup setup);
void vDSP_destroy_fftsetupD(FFTSetupD setup);

void vDSP_ctozD(const DSPDoubleComplex* c, vDSP_Stride ic, const DSPDoubleSplitComplex* z,
                vDSP_Stride iz, vDSP_Length n);
void vDSP_ztocD(const DSPDoubleSplitComplex* z, vDSP_Stride iz, DSPDoubleComplex* c, vDSP_Stride ic,
                vDSP_Length n);

void vDSP_fft_zipD(FFTSetupD setup, const DSPDoubleSplitComplex* c, vDSP_Stride stride,
                   vDSP_Length log2n, FFTDirection direction);
void vDSP_fft_zripD(FFTSetupD setup, const DSPDoubleSplitComplex* c, vDSP_Stride stride,
                    vDSP_Length log2n, FFTDirection direction);

// c[k*ic] = a[k*ia] * (*b), k = 0 .. n-1.
void vDSP_vsmulD(const double* a, vDSP_Stride ia, const double* b, double* c, vDSP_Stride ic,
                 vDSP_Length n);

}  // extern "C"
