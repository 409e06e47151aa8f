// Time of one spectrum frame of the F0 estimator, set up as the analyser sets it up
// (22050 Hz, 2048-point FFT, peaks up to 5000 Hz, f0 50..1000 Hz).
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "f0/F0.h"

namespace {

// Builds n / 2 + 1 amplitude bins directly, without an FFT: each harmonic below 5000 Hz adds the
// main lobe and nearest side lobes of a Hann window, scaled by 1/h.
std::vector<struct_fft> harmonic_frame(double f0, int n, double sr) {
  std::vector<struct_fft> s(n / 2 + 1, struct_fft{0.0f, 0.0f});
  const double pi = 3.14159265358979323846;
  const double pas = sr / n;
  for (int h = 1; h * f0 < 5000; ++h) {
    // Fractional bin of the harmonic. At 22050 Hz and 2048 points a bin is 10.77 Hz wide, so 220
    // Hz falls at 20.43 and fills bins 14 to 26.
    const double c = h * f0 / pas;
    for (int k = static_cast<int>(c) - 6; k <= static_cast<int>(c) + 6; ++k) {
      if (k < 0 || k > n / 2) continue;
      const double d = k - c;
      // The formula is 0/0 at distances 0 and 1, so its limits, 1 and 0.5, are given explicitly.
      const double lobe = std::fabs(d) < 1e-9 ? 1.0
                          : std::fabs(std::fabs(d) - 1) < 1e-9
                              ? 0.5
                              : std::fabs(std::sin(pi * d) / (pi * d) / (1 - d * d));
      s[k].amplitude += static_cast<float>(lobe / h);
    }
  }
  uint32_t x = 1;
  for (auto& b : s) {
    x = x * 1664525u + 1013904223u;
    b.amplitude += 1e-4f * static_cast<float>(x >> 8) / 16777216.0f;
  }
  return s;
}

void run(benchmark::State& state, bool histo) {
  ZorvanF0::F0 e;
  // The setters run between initConfig() and the two completing calls, so those calls see the
  // final parameters.
  e.initConfig();
  e.setUseHistoFlag(histo);
  e.setDelta_f0Param(0.4f);
  e.setSRateParam(22050);
  e.setAmpThreshParam(50);
  e.setSubDivParam(2);
  e.setScoreParams(0.26, 0.14, 40, 1, 0.5);
  e.setFreqParams(5000, 50, 1000, -1);
  // 1025 is 2048 / 2 + 1, the number of bins harmonic_frame() returns for the same size; change
  // them together.
  e.setFFTSizeParam(2048, 1025);
  e.completeInitialisations();
  e.adjustArrays();
  const auto frame = harmonic_frame(static_cast<double>(state.range(0)), 2048, 22050);
  std::vector<struct_fft> s = frame;
  struct_resultats ri[3][5], rp[3][5];
  for (auto _ : state) {
    // The estimator gets a mutable pointer, so each iteration starts from a fresh copy. That copy
    // is part of the measured time.
    s = frame;
    e.f0_sur_un_spectre(0.0, s.data(), ri, rp);
    benchmark::DoNotOptimize(ri[0][0].f0);
  }
}

void BM_F0Histogram(benchmark::State& state) { run(state, true); }
void BM_F0CandidateEvaluation(benchmark::State& state) { run(state, false); }

}  // namespace

BENCHMARK(BM_F0Histogram)->Arg(80)->Arg(220)->Arg(700);
BENCHMARK(BM_F0CandidateEvaluation)->Arg(80)->Arg(220)->Arg(700);
