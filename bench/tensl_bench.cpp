// Element-wise kernels (packed and scalar paths) and the lowpass design of the rate converter.
#include <benchmark/benchmark.h>

#include <vector>

#include "tensl/tensl.h"

namespace {

using tensl::Container::TenslMatrix;
using tensl::Container::TenslVector;
using tensl::Container::VectorRange;

void BM_ScaleAndSqrtAligned(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  TenslVector<double> a(n, 2.0), out(n, 0.0);
  for (auto _ : state) {
    // The whole expression is assigned into existing storage of the same length. Each element
    // becomes sqrt(3 * 2 + 1) = 2.646.
    out = tensl::sqrt(3.0 * a + 1.0);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_ScaleAndSqrtAligned)->Arg(1024)->Arg(65536);

void BM_ScaleAndSqrtMisaligned(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  // One spare element lets both ranges start 8 bytes into the storage and still cover n values, so
  // the item rate compares directly with the aligned benchmark.
  TenslVector<double> a(n + 1, 2.0), out(n + 1, 0.0);
  VectorRange<double> src(a.data() + 1, n), dst(out.data() + 1, n);
  for (auto _ : state) {
    dst = tensl::sqrt(3.0 * src + 1.0);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_ScaleAndSqrtMisaligned)->Arg(1024)->Arg(65536);

void BM_FirlsLowpass(benchmark::State& state) {
  const int m = static_cast<int>(state.range(0));
  TenslMatrix<double> F(1, 4, 0.0), A(1, 4, 0.0);
  // The band edges are 0, 1/m, 1/m and 1 with gains 1, 1, 0, 0, so pass band and stop band meet
  // without a gap. For m = 2 the cut is at 0.5 and the first argument to firls is 40; for m = 320
  // it is 6400.
  F[1] = F[2] = 1.0 / m;
  F[3] = 1.0;
  A[0] = A[1] = 1.0;
  for (auto _ : state) {
    TenslMatrix<double> h = tensl::sig_proc::firls(20 * m, F, A);
    benchmark::DoNotOptimize(h.data());
  }
}
BENCHMARK(BM_FirlsLowpass)->Arg(2)->Arg(320);

void BM_FirlsMatrixPath(benchmark::State& state) {
  const int N = static_cast<int>(state.range(0));
  TenslMatrix<double> F(1, 4, 0.0), A(1, 4, 0.0);
  // Here the bands are apart: the gain is 1 up to 0.3 and 0 from 0.5, with nothing specified
  // between.
  F[1] = 0.3;
  F[2] = 0.5;
  F[3] = 1.0;
  A[0] = A[1] = 1.0;
  for (auto _ : state) {
    TenslMatrix<double> h = tensl::sig_proc::firls(N, F, A);
    benchmark::DoNotOptimize(h.data());
  }
}
BENCHMARK(BM_FirlsMatrixPath)->Arg(40)->Arg(200);

}  // namespace
