// Analysis windows: 18 symmetric window kinds with their time-weighted and
// derivative companions, in double and single precision.
//
// w[k] is the window at sample k = 0 .. N-1, c = (N-1)/2 its real-valued
// centre. The optional companions (each may be null) are
//   tw[k]  = (k - c) * w[k]       time-weighted window
//   dw[k]  = dw/dk                first derivative
//   tdw[k] = (k - c) * dw[k]      time-weighted derivative
//   d2w[k] = d2w/dk2              second derivative
// Result: 1 on success; 0 for a kind outside 0..17 or a Gaussian with a zero
// or NaN parameter, in which case nothing is written. A size below 1 writes
// nothing and succeeds. A one-point window is {1} with zero companions for
// every kind.
#pragma once

enum spk_WindowType {
  spk_Rectangle = 0,
  spk_Triangle = 1,
  spk_Hann = 2,
  spk_Hamming = 3,
  spk_Gauss = 4,
  spk_Kaiser = 5,
  spk_Blackman = 6,
  spk_ExactBlackman = 7,
  spk_HannSquared = 8,
  spk_BlackmanHarris3_67 = 9,
  spk_BlackmanHarris3_61 = 10,
  spk_BlackmanHarris4_92 = 11,
  spk_BlackmanHarris4_74 = 12,
  spk_Nuttall3A = 13,
  spk_Nuttall3B = 14,
  spk_Nuttall4A = 15,
  spk_Nuttall4B = 16,
  spk_Nuttall4C = 17
};

namespace libspek {

// param: width divisor of the Gaussian (sigma = N / param) and shape beta of
// the Kaiser window; ignored by the other kinds.
int window(spk_WindowType type, int size, double* w, double param = 0.0, double* tw = nullptr,
           double* dw = nullptr, double* tdw = nullptr, double* d2w = nullptr);
int window(spk_WindowType type, int size, float* w, float param = 0.0f, float* tw = nullptr,
           float* dw = nullptr, float* tdw = nullptr, float* d2w = nullptr);

}  // namespace libspek

extern "C" {
int spk_window_d(spk_WindowType type, int size, double* w, double param, double* tw, double* dw,
                 double* tdw, double* d2w);
int spk_window_f(spk_WindowType type, int size, float* w, float param, float* tw, float* dw,
                 float* tdw, float* d2w);
}
