// Per-frame work of the harmonic mapping: peak detection plus the harmonic
// sieve on a harmonic spectrum, and additive synthesis of one frame interval.
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "wy2/Wy2.h"

namespace {
// Returns n floats holding real and imaginary parts in turn, bin k at 2k and 2k + 1. Bin 0 stays
// zero because the inner loop starts at 1.
std::vector<float> harmonicSpectrum(int n, double fs, double f0) {
  const int H = n / 2;
  std::vector<float> s(size_t(2 * H), 0.f);
  // Lorentzian-like lobes at each harmonic, magnitude decaying with h.
  for (int h = 1; h * f0 < fs / 2; ++h) {
    const double bin = h * f0 * n / fs;
    for (int k = 1; k < H; ++k) {
      const double d = k - bin;
      const double m = (1.0 / h) / (1.0 + d * d);
      // One phase, 0.3 * h, is used over a whole lobe, so the cosine and sine parts of a harmonic
      // combine to exactly the magnitude m.
      s[size_t(2 * k)] += float(m * std::cos(0.3 * h));
      s[size_t(2 * k + 1)] += float(m * std::sin(0.3 * h));
    }
  }
  return s;
}

void BM_DetectAndSieve(benchmark::State& state) {
  Wy2::Wy2InitCond();
  const int n = int(state.range(0));
  const double fs = 22050, f0 = 220;
  const std::vector<float> spectrum = harmonicSpectrum(n, fs, f0);
  Wy2::PartialSet peaks, harmonics;
  // Reserved ahead of the loop to keep growth of the sets out of the timing.
  peaks.reserve(n / 4);
  harmonics.reserve(256);
  std::vector<float> m, p;
  for (auto _ : state) {
    Wy2::Wy2DetectSpectralPeaks2(spectrum.data(), peaks, float(fs), n, n / 2 + 1, 1.f, 0.f, nullptr,
                                 m, p);
    // The sieve reads the peaks that the detection has just written, so the two calls must stay in
    // this order.
    benchmark::DoNotOptimize(Wy2::Wy2Seeve(peaks, harmonics, float(f0), 50.f, float(fs), -1, 0.0));
  }
}
BENCHMARK(BM_DetectAndSieve)->Arg(1024)->Arg(4096);

void BM_AddSynt(benchmark::State& state) {
  Wy2::Wy2InitCond();
  Wy2::PartialSet l, r;
  l.time = 1.0;
  // The two sets lie 256 samples apart at 44100 Hz, about 5.8 ms.
  r.time = 1.0 + 256.0 / 44100.0;
  for (int i = 0; i < 50; ++i) {
    Wy2::PartialSet::PartialParam e;
    // Each partial has the same ident, frequency and amplitude in both sets, so nothing glides or
    // fades between them. The 50 frequencies run from 110 to 5500 Hz.
    e.ident = i + 1;
    e.freq = 110.f * float(i + 1);
    e.amp = 0.01f;
    e.state = 2;
    l.addToSet(e, i);
    r.addToSet(e, i);
  }
  std::vector<float> out(512);
  const bool withPhase = state.range(0) != 0;
  for (auto _ : state)
    benchmark::DoNotOptimize(
        Wy2::Wy2AddSynt(l, r, out.data(), 512, 0, 44100.f, withPhase, nullptr));
}
BENCHMARK(BM_AddSynt)->Arg(0)->Arg(1);
}  // namespace
