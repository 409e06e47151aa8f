// Mixed-radix kernels: real and complex forward transforms of sizes that are
// not powers of two (smooth sizes, one with a large odd factor, a prime).
#include <benchmark/benchmark.h>

#include <vector>

#include "libspek/netlib/netlib.h"

namespace nl = libspek_implementation::netlib;

namespace {

template <typename T> void BM_RealForward(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  // Both start null and are filled in by dffti; this function then owns the arrays and frees them
  // with delete[] below.
  T* w = nullptr;
  int* f = nullptr;
  nl::dffti<T>(n, w, f);
  std::vector<T> x(n);
  for (int i = 0; i < n; ++i) x[i] = static_cast<T>((i * 37) % 101) / 101;
  std::vector<T> r(n);
  for (auto _ : state) {
    // The transform works in place, so without this reload each iteration would transform the
    // previous result. The sizes match, so the copy allocates nothing, but it is timed.
    r = x;
    nl::dfftf<T>(n, r.data(), w, f);
    benchmark::DoNotOptimize(r.data());
  }
  state.SetItemsProcessed(state.iterations() * n);
  delete[] w;
  delete[] f;
}

template <typename T> void BM_ComplexForward(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  T* w = nullptr;
  int* f = nullptr;
  nl::zffti<T>(n, w, f);
  // n complex points take 2 * n values, while the item count below stays at n points.
  std::vector<T> x(2 * n);
  for (int i = 0; i < 2 * n; ++i) x[i] = static_cast<T>((i * 37) % 101) / 101;
  std::vector<T> c(2 * n);
  for (auto _ : state) {
    c = x;
    nl::zfftf<T>(n, c.data(), w, f);
    benchmark::DoNotOptimize(c.data());
  }
  state.SetItemsProcessed(state.iterations() * n);
  delete[] w;
  delete[] f;
}

void Sizes(benchmark::internal::Benchmark* b) {
  // 360, 1000 and 6000 use only the factors 2, 3 and 5; 1155 is 3 * 5 * 7 * 11, 3969 is 3^4 * 7^2,
  // and 1009 is the prime.
  for (int n : {360, 1000, 1155, 3969, 6000, 1009}) b->Arg(n);
}

}  // namespace

BENCHMARK_TEMPLATE(BM_RealForward, double)->Apply(Sizes);
BENCHMARK_TEMPLATE(BM_RealForward, float)->Apply(Sizes);
BENCHMARK_TEMPLATE(BM_ComplexForward, double)->Apply(Sizes);
BENCHMARK_TEMPLATE(BM_ComplexForward, float)->Apply(Sizes);
