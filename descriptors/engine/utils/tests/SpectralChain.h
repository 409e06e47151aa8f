// Test helpers: one frame of samples through the real forward transform, the
// magnitude spectrum and the limited multi-spectrum, each stage run by the
// frame harness, and a naive DFT to check them against.
#ifndef ZORVAN_DESCRIPTORS_ENGINE_UTILS_TESTS_SPECTRALCHAIN_H
#define ZORVAN_DESCRIPTORS_ENGINE_UTILS_TESTS_SPECTRALCHAIN_H

#include <cmath>
#include <complex>
#include <random>
#include <vector>

#include "descriptors/engine/tests/FrameHarness.h"
#include "descriptors/engine/utils/FD_Loading.h"
#include "descriptors/engine/utils/FD_MultiSpectrum.h"
#include "descriptors/engine/utils/FD_SpectrumEstimation.h"

namespace zorvandescriptor {
namespace testing {

typedef tensl::Container::TenslMatrix<double> Frame;

// A copy with storage of its own.
inline Frame deepCopy(const Frame& f) {
  Frame c(f.rows(), f.cols());
  for (int k = 0; k < f.size(); ++k) c[k] = f[k];
  return c;
}

inline Frame columnFrame(const std::vector<double>& v) {
  Frame f(static_cast<int>(v.size()), 1);
  for (size_t k = 0; k < v.size(); ++k) f[static_cast<int>(k)] = v[k];
  return f;
}

// Bin k of the DFT of x, computed term by term.
inline std::complex<double> naiveDft(const std::vector<double>& x, int N, int k) {
  std::complex<double> s = 0;
  const double pi = std::acos(-1.0);
  for (int n = 0; n < static_cast<int>(x.size()) && n < N; ++n)
    s += x[n] * std::polar(1.0, -2 * pi * double(k) * n / N);
  return s;
}

// The packed N-point forward transform of x (zero-padded) through FD_ForwardFFT.
inline Frame forwardFFT(const std::vector<double>& x, int N) {
  FrameHarness h(1000, 1);
  const int in = h.addInput(static_cast<int>(x.size()));
  h.setOutput(N);
  h.init();
  utils::FD_ForwardFFTInit(h.plans(), N);
  h.feed(in, x);
  utils::FD_ForwardFFT(h.reader(in), h.writer());
  return deepCopy(h.output());
}

// Amplitudes (column 0) and bin frequencies (column 1) of a packed spectrum.
inline Frame magnitudeSpectrum(const Frame& fft, double normalisation, double rate) {
  const int N = fft.rows();
  FrameHarness h(1000, 1);
  const int in = h.addInput(N);
  h.setOutput(N / 2 + 1, 2);
  h.init();
  static const int map[2] = {0, 1};
  utils::FD_SpectrumEstimation s;
  s.init(normalisation, N, rate, map);
  h.feedFrame(in, fft);
  s(h.reader(in), h.writer());
  return deepCopy(h.output());
}

// All five rows of the limited multi-spectrum (bins 1 to n, n the bins below
// `limit`) of a magnitude spectrum.
inline Frame limitedMultiSpectrum(const Frame& magnitude, int N, double rate, double limit) {
  const int n = static_cast<int>(std::ceil(N * limit / rate - 1));
  FrameHarness h(1000, 1);
  const int in = h.addInput(magnitude.rows(), 2);
  h.setOutput(n, 5);
  h.init();
  utils::FD_SpectrumEstimation spectrum;
  utils::MultiVariationDescriptor<2> inputMap;
  utils::MultiVariationDescriptor<5> own;
  for (int v = 0; v < 5; ++v) own.map[v] = v;
  inputMap.map[0] = inputMap.map[1] = -1;
  utils::FD_LimitedMultiSpectrum lms(true);
  lms.request_variations(spectrum, inputMap, own);
  utils::MultiVariationDescriptorBase::complete_map(inputMap.map, 2);
  spectrum.init(0, N, rate, inputMap.map);
  lms.init(spectrum, inputMap.map, n);
  h.feedFrame(in, magnitude);
  lms(h.reader(in), h.writer());
  return deepCopy(h.output());
}

// The five-row multi-spectrum of a rectangular-windowed frame x at `rate`,
// amplitudes normalised by 2 / N, up to half the rate.
inline Frame multiSpectrumOf(const std::vector<double>& x, double rate) {
  const int N = static_cast<int>(x.size());
  return limitedMultiSpectrum(magnitudeSpectrum(forwardFFT(x, N), 2.0 / N, rate), N, rate,
                              rate / 2);
}

// A five-row multi-spectrum frame (rows in entry order) of amplitudes a at
// frequencies f, with dB row d (20 a when d is empty).
inline Frame multiFrame(const std::vector<double>& a, const std::vector<double>& f,
                        const std::vector<double>& d = {}) {
  const int n = static_cast<int>(a.size());
  Frame m(n, 5);
  for (int i = 0; i < n; ++i) {
    m(i, 0) = a[i];
    m(i, 1) = f[i];
    m(i, 2) = a[i] * a[i];
    m(i, 3) = d.empty() ? 20 * a[i] : d[i];
    m(i, 4) = f[i] > 0 ? std::log2(f[i] / 1000) : 0;
  }
  return m;
}

inline std::vector<double> whiteNoise(int n, unsigned seed) {
  std::mt19937 gen(seed);
  std::normal_distribution<double> d(0.0, 1.0);
  std::vector<double> x(n);
  for (double& v : x) v = d(gen);
  return x;
}

}  // namespace testing
}  // namespace zorvandescriptor

#endif
