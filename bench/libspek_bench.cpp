// Forward real FFT through a plan list against FFTW's own real-to-complex
// transform of the same size, to show the library's overhead over its backend.
#include "libspek/libspek.h"

#include <benchmark/benchmark.h>
#include <fftw3.h>

#include <random>
#include <vector>

namespace {

std::vector<double> signal(int n) {
  std::mt19937 gen(42);
  std::uniform_real_distribution<double> d(-1.0, 1.0);
  std::vector<double> x(n);
  for (auto& v : x) v = d(gen);
  return x;
}

void BM_LibspekRealFftPlanList(benchmark::State& state) {
  const int n = int(state.range(0));
  fft_list_s* list = spk_create_fft_list(0, 0);
  spk_extend_fft_list_d(list, n);
  const auto x = signal(n);
  std::vector<double> in = x, out(n);
  for (auto _ : state) {
    libspek::realfft(in.data(), out.data(), n, 1, list);
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  spk_free_fft_list(list);
  state.SetItemsProcessed(state.iterations());
}

void raw_fftw(benchmark::State& state, unsigned flags) {
  const int n = int(state.range(0));
  double* in = fftw_alloc_real(n);
  fftw_complex* out = fftw_alloc_complex(n / 2 + 1);
  fftw_plan p = fftw_plan_dft_r2c_1d(n, in, out, flags);
  const auto x = signal(n);
  for (int i = 0; i < n; ++i) in[i] = x[i];
  for (auto _ : state) {
    fftw_execute(p);
    benchmark::DoNotOptimize(out);
    benchmark::ClobberMemory();
  }
  fftw_destroy_plan(p);
  fftw_free(in);
  fftw_free(out);
  state.SetItemsProcessed(state.iterations());
}

// Planned as the platform layer plans its transforms.
void BM_FftwR2cEstimate(benchmark::State& state) { raw_fftw(state, FFTW_ESTIMATE); }
// FFTW at its best, for reference.
void BM_FftwR2cMeasure(benchmark::State& state) { raw_fftw(state, FFTW_MEASURE); }

BENCHMARK(BM_LibspekRealFftPlanList)->RangeMultiplier(2)->Range(256, 8192);
BENCHMARK(BM_FftwR2cEstimate)->RangeMultiplier(2)->Range(256, 8192);
BENCHMARK(BM_FftwR2cMeasure)->RangeMultiplier(2)->Range(256, 8192);

}  // namespace
