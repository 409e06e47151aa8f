// Analysis window generator: cosine sums, triangle, Gaussian and Kaiser windows
// with their time-weighted and derivative companions.
#include "libspek/libspek_window.h"

#include <cmath>
#include <limits>
#include <type_traits>

namespace {

// a0..a3 of the cosine-sum kinds, indexed by kind; the rows of the triangle,
// Gaussian and Kaiser kinds are unused.
const double kCosineCoefficients[18][4] = {
    {1.0, 0.0, 0.0, 0.0},                            // 0 rectangle
    {0.0, 0.0, 0.0, 0.0},                            // 1 triangle
    {0.5, -0.5, 0.0, 0.0},                           // 2 Hann
    {0.54, -0.46, 0.0, 0.0},                         // 3 Hamming
    {0.0, 0.0, 0.0, 0.0},                            // 4 Gaussian
    {0.0, 0.0, 0.0, 0.0},                            // 5 Kaiser
    {0.42, -0.5, 0.08, 0.0},                         // 6 Blackman
    {0.42659, -0.49656, 0.07685, 0.0},               // 7 exact Blackman
    {0.375, -0.5, 0.125, 0.0},                       // 8 squared Hann
    {0.42323, -0.49755, 0.07922, 0.0},               // 9 Blackman-Harris 3, -67 dB
    {0.44959, -0.49364, 0.05677, 0.0},               // 10 Blackman-Harris 3, -61 dB
    {0.35875, -0.48829, 0.14128, -0.01168},          // 11 Blackman-Harris 4, -92 dB
    {0.40217, -0.49703, 0.09392, -0.00183},          // 12 Blackman-Harris 4, -74 dB
    {0.40897, -0.5, 0.09103, 0.0},                   // 13 Nuttall 3A
    {0.375, -0.5, 0.125, 0.0},                       // 14 Nuttall 3B
    {0.3635819, -0.4891775, 0.1365995, -0.0106411},  // 15 Nuttall 4A
    {0.338946, -0.481973, 0.161054, -0.018027},      // 16 Nuttall 4B
    {0.3125, -0.46875, 0.1875, -0.03125},            // 17 Nuttall 4C
};

const double kTwoPi = 6.283185307179586;
const double kFourPiSquared = 39.47841760435743;

// Rounds a constant to the precision of T (a no-op for double).
template <class T> double as_precision(double v) { return static_cast<double>(static_cast<T>(v)); }

// A one-point window of any kind: the centre sample, flat.
template <class T> void single_point(T* w, T* tw, T* dw, T* tdw, T* d2w) {
  w[0] = T(1);
  if (tw) tw[0] = T(0);
  if (dw) dw[0] = T(0);
  if (tdw) tdw[0] = T(0);
  if (d2w) d2w[0] = T(0);
}

template <class T> void cosine_sum(int kind, int n, T* w, T* tw, T* dw, T* tdw, T* d2w) {
  const double a0 = as_precision<T>(kCosineCoefficients[kind][0]);
  const double a1 = as_precision<T>(kCosineCoefficients[kind][1]);
  const double a2 = as_precision<T>(kCosineCoefficients[kind][2]);
  const double a3 = as_precision<T>(kCosineCoefficients[kind][3]);
  const double twoPi = as_precision<T>(kTwoPi);
  const double fourPiSq = std::is_same<T, float>::value ? twoPi * twoPi : kFourPiSquared;
  const double inv = 1.0 / (n - 1);
  const double om1 = inv * twoPi;
  const double om2 = inv * (2.0 * twoPi);
  const double om3 = inv * (3.0 * twoPi);
  const double d2Factor = (1.0 / (double(n - 1) * double(n - 1))) * -fourPiSq;
  const double dFactor = inv * -twoPi;
  const double c = (n - 1) / 2.0;
  const int h = (n - 1) / 2;
  for (int k = 0; k <= h; ++k) {
    const int m = n - 1 - k;
    const double t1 = a1 * std::cos(om1 * k);
    const double t2 = a2 * std::cos(om2 * k);
    const double t3 = a3 * std::cos(om3 * k);
    const double v = ((t1 + t2) + a0) + t3;
    w[k] = static_cast<T>(v);
    w[m] = static_cast<T>(v);
    const double d = dFactor * ((a1 * std::sin(om1 * k) + 2.0 * a2 * std::sin(om2 * k)) +
                                3.0 * a3 * std::sin(om3 * k));
    const double x = k - c;
    if (tw) {
      tw[k] = static_cast<T>(v * x);
      tw[m] = static_cast<T>(-(v * x));
    }
    if (dw) {
      dw[k] = static_cast<T>(d);
      dw[m] = static_cast<T>(-d);
    }
    if (tdw) {
      tdw[k] = static_cast<T>(x * d);
      tdw[m] = static_cast<T>(x * d);
    }
    if (d2w) {
      const double s = d2Factor * ((4.0 * t2 + 9.0 * t3) + t1);
      d2w[k] = static_cast<T>(s);
      d2w[m] = static_cast<T>(s);
    }
  }
}

template <class T> void triangle(int n, T* w, T* tw, T* dw, T* tdw, T* d2w) {
  const T c = T(n - 1) / T(2);
  const int h = (n - 1) / 2;
  for (int k = 0; k <= h; ++k) {
    const int m = n - 1 - k;
    const T x = T(k) - c;
    const T v = T(k) / c;
    w[k] = v;
    w[m] = v;
    const T d = k < h ? T(1) / c : T(0);
    if (dw) {
      dw[k] = d;
      dw[m] = -d;
    }
    if (tw) {
      tw[k] = x * v;
      tw[m] = -(x * v);
    }
    if (tdw) {
      const T td = k < h ? x / c : T(0);
      tdw[k] = td;
      tdw[m] = td;
    }
    if (d2w) {
      d2w[k] = T(0);
      d2w[m] = T(0);
    }
  }
}

inline double exp_of(double x) { return std::exp(x); }
inline float exp_of(float x) { return std::exp(x); }

template <class T> void gauss(int n, T param, T* w, T* tw, T* dw, T* tdw, T* d2w) {
  const T sigma = T(n) / param;
  const T sigma2 = sigma * sigma;
  const T c = T(n - 1) / T(2);
  for (int k = 0; k < n; ++k) {
    const T x = T(k) - c;
    const T v = exp_of(x * x / (T(-2) * sigma2));
    w[k] = v;
    const T g = v / sigma2;
    const T d = -x * g;
    if (dw) dw[k] = d;
    if (tw) tw[k] = x * v;
    if (tdw) tdw[k] = x * d;
    if (d2w) d2w[k] = (x * x / sigma2 - T(1)) * g;
  }
}

// Stop test of the Bessel series: the newest term is below 1e-21 of the sum.
// A term that is not a number or has overflowed also ends the series, so a
// NaN or huge shape parameter cannot keep it running.
template <class T> bool done(T term, double sum) {
  const double t = term;
  return !(t >= 1e-21 * sum) || t > std::numeric_limits<double>::max();
}

// I0(x) (and I1(x) when wanted) by their power series; the partial sums run
// until the newest term falls below 1e-21 of the sum.
template <class T> void bessel01(T x, T& i0, T* i1) {
  T s0 = T(1), s1 = T(0), t = T(1);
  const T half = x / T(2);
  if (i1 && half > T(0)) {
    const T twoOverX = T(2) / x;
    for (int m = 1;; ++m) {
      const T q = half / T(m);
      t = t * (q * q);
      s1 = s1 + T(m) * twoOverX * t;
      s0 = s0 + t;
      const double big = s0 > s1 ? double(s0) : double(s1);
      if (done(t, big)) break;
    }
  } else {
    for (int m = 1;; ++m) {
      const T q = half / T(m);
      t = t * (q * q);
      s0 = s0 + t;
      if (done(t, double(s0))) break;
    }
  }
  i0 = s0;
  if (i1) *i1 = s1;
}

template <class T> void kaiser(int n, T param, T* w, T* tw, T* dw, T* tdw, T* d2w) {
  // The window only depends on |beta| (I0 is even); working with the magnitude
  // keeps the derivatives right for a negative shape too.
  const T beta = std::fabs(param);
  const bool wantD = dw || tdw || d2w;
  T norm;
  bessel01<T>(beta, norm, nullptr);
  const T ib = T(1) / norm;
  const T c = T(n - 1) / T(2);
  const T c2 = c * c;
  // beta^2 and r^2 are squared before they enter a product, so that the
  // derivative values do not depend on how the products are grouped.
  const T beta2 = beta * beta;
  for (int k = 1; k <= n - 2; ++k) {
    const T x0 = T(k) - c;
    const T r = x0 / c;
    const T u = T(1) - r * r;
    const T s = std::sqrt(u);
    const T x = beta * s;
    T i0, i1 = T(0);
    bessel01<T>(x, i0, wantD ? &i1 : nullptr);
    w[k] = i0 * ib;
    if (tw) tw[k] = x0 * w[k];
    T d = T(0);
    if (dw || tdw) d = (-beta * ib) * x0 * i1 / (s * c2);
    if (dw) dw[k] = d;
    if (tdw) tdw[k] = x0 * d;
    if (d2w) {
      // I1(x)/x tends to 1/2 as x goes to 0 (beta 0).
      const T i1OverX = x > T(0) ? i1 / x : T(0.5);
      d2w[k] =
          ib * (beta2 * (r * r) * (i0 - i1OverX) / (c2 * u) -
                std::pow(std::fabs(u), T(-1.5)) * (r * r) * beta * i1 / c2 - beta * i1 / (s * c2));
    }
  }
  const T e = (ib * beta2) * T(0.5) / c;
  w[0] = ib;
  w[n - 1] = ib;
  if (dw) {
    dw[0] = e;
    dw[n - 1] = -e;
  }
  if (tw) {
    tw[0] = -c * ib;
    tw[n - 1] = c * ib;
  }
  if (tdw) {
    tdw[0] = -c * e;
    tdw[n - 1] = -c * e;
  }
  if (d2w) {
    const T v = (beta2 - T(4)) * T(0.125) * (ib * beta2) / c2;
    d2w[0] = v;
    d2w[n - 1] = v;
  }
}

template <class T>
int window_impl(spk_WindowType type, int size, T* w, T param, T* tw, T* dw, T* tdw, T* d2w) {
  const unsigned kind = static_cast<unsigned>(type);
  if (kind > 17u) return 0;
  if (kind == spk_Gauss && (param == T(0) || std::isnan(param))) return 0;
  if (size < 1) return 1;
  if (size == 1 && kind != spk_Gauss) {
    single_point(w, tw, dw, tdw, d2w);
    return 1;
  }
  switch (kind) {
    case spk_Triangle: triangle(size, w, tw, dw, tdw, d2w); break;
    case spk_Gauss: gauss(size, param, w, tw, dw, tdw, d2w); break;
    case spk_Kaiser: kaiser(size, param, w, tw, dw, tdw, d2w); break;
    default: cosine_sum(static_cast<int>(kind), size, w, tw, dw, tdw, d2w); break;
  }
  return 1;
}

}  // namespace

namespace libspek {

int window(spk_WindowType type, int size, double* w, double param, double* tw, double* dw,
           double* tdw, double* d2w) {
  return window_impl<double>(type, size, w, param, tw, dw, tdw, d2w);
}

int window(spk_WindowType type, int size, float* w, float param, float* tw, float* dw, float* tdw,
           float* d2w) {
  return window_impl<float>(type, size, w, param, tw, dw, tdw, d2w);
}

}  // namespace libspek

extern "C" int spk_window_d(spk_WindowType type, int size, double* w, double param, double* tw,
                            double* dw, double* tdw, double* d2w) {
  return libspek::window(type, size, w, param, tw, dw, tdw, d2w);
}

extern "C" int spk_window_f(spk_WindowType type, int size, float* w, float param, float* tw,
                            float* dw, float* tdw, float* d2w) {
  return libspek::window(type, size, w, param, tw, dw, tdw, d2w);
}
