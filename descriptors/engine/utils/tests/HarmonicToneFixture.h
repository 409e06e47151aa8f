// Test signals for the spectral frame functions: sums of sinusoids, a Hann
// window and the packed spectrum of a frame by a direct DFT, independent of
// the FFT library.
#ifndef ZORVAN_DESCRIPTORS_ENGINE_UTILS_TESTS_HARMONICTONEFIXTURE_H
#define ZORVAN_DESCRIPTORS_ENGINE_UTILS_TESTS_HARMONICTONEFIXTURE_H

#include <cmath>
#include <vector>

namespace zorvan_tone {

constexpr double kPi = 3.14159265358979323846;

struct Partial {
  double freq;
  double amp;
  double phase;
};

// L samples at `rate` of the sum of the partials.
inline std::vector<double> tone(const std::vector<Partial>& partials, int L, double rate) {
  std::vector<double> x(static_cast<size_t>(L), 0.0);
  for (const Partial& p : partials)
    for (int n = 0; n < L; ++n) x[n] += p.amp * std::cos(2 * kPi * p.freq * n / rate + p.phase);
  return x;
}

// Harmonics 1 .. count of f0: odd ones of amplitude `odd`, even ones `even`,
// each in `skip` left out.
inline std::vector<Partial> harmonicTone(double f0, int count, double odd, double even,
                                         std::vector<int> skip = {}) {
  std::vector<Partial> p;
  for (int h = 1; h <= count; ++h) {
    bool skipped = false;
    for (int s : skip) skipped = skipped || s == h;
    if (!skipped) p.push_back({h * f0, h % 2 ? odd : even, 0.3 * h});
  }
  return p;
}

// Symmetric Hann window of L points (zero at neither end).
inline std::vector<double> hann(int L) {
  std::vector<double> w(static_cast<size_t>(L));
  for (int n = 0; n < L; ++n) w[n] = 0.5 - 0.5 * std::cos(2 * kPi * (n + 1) / (L + 1));
  return w;
}

inline double windowNorm(const std::vector<double>& w) {
  double s = 0;
  for (double v : w) s += v;
  return s == 0 ? 0 : 2 / s;
}

// The packed real spectrum of x (zero-padded to N, N even) by a direct DFT
// with negative exponent: Re X0, Re X(N/2), then Re, Im of bins 1 .. N/2 - 1.
inline std::vector<double> packedSpectrum(const std::vector<double>& x, int N) {
  std::vector<double> c(static_cast<size_t>(N)), s(static_cast<size_t>(N));
  for (int k = 0; k < N; ++k) {
    c[k] = std::cos(2 * kPi * k / N);
    s[k] = std::sin(2 * kPi * k / N);
  }
  const int L = static_cast<int>(x.size()) < N ? static_cast<int>(x.size()) : N;
  std::vector<double> out(static_cast<size_t>(N), 0.0);
  for (int k = 0; k <= N / 2; ++k) {
    double re = 0, im = 0;
    long idx = 0;
    for (int n = 0; n < L; ++n) {
      re += x[n] * c[idx];
      im -= x[n] * s[idx];
      idx += k;
      if (idx >= N) idx -= N;
    }
    if (k == 0) {
      out[0] = re;
    } else if (k == N / 2) {
      out[1] = re;
    } else {
      out[2 * k] = re;
      out[2 * k + 1] = im;
    }
  }
  return out;
}

// The windowed tone's packed spectrum.
inline std::vector<double> windowedSpectrum(const std::vector<Partial>& partials, int L, int N,
                                            double rate) {
  std::vector<double> x = tone(partials, L, rate);
  const std::vector<double> w = hann(L);
  for (int n = 0; n < L; ++n) x[n] *= w[n];
  return packedSpectrum(x, N);
}

}  // namespace zorvan_tone

#endif
