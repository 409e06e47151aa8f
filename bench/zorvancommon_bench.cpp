// Rate converter throughput beside libsoxr, on a 10-second signal streamed in
// blocks of 512 input samples.
#include <benchmark/benchmark.h>
#include <soxr.h>

#include <cmath>
#include <random>
#include <vector>

#include "zorvancommon/Resampler.h"

namespace {

using Range = tensl::Container::VectorRange<double, tensl::tensl_tag>;
using CRange = tensl::Container::VectorRange<const double, tensl::tensl_tag>;

const int kBlock = 512;

// The generator starts from the same constant seed on every call, so at a given rate both
// benchmarks convert identical samples, 441000 of them at 44100.
std::vector<double> signal(int rate) {
  std::mt19937 gen(3);
  std::normal_distribution<double> noise(0.0, 0.1);
  std::vector<double> x(10 * rate);
  for (size_t t = 0; t < x.size(); ++t) x[t] = std::sin(0.01 * t) + noise(gen);
  return x;
}

void Converter(benchmark::State& state) {
  const int in = static_cast<int>(state.range(0)), out = static_cast<int>(state.range(1));
  const std::vector<double> x = signal(in);
  for (auto _ : state) {
    // Built inside the timed loop, so construction counts towards each iteration, as soxr_create
    // does in the other benchmark.
    zorvancommon::DoubleResampler rs(in, out, kBlock);
    // One buffer serves both the blocks and the final drain, so it has room for a full block's
    // largest output plus the tail.
    std::vector<double> buf(rs.maxOutputSize(kBlock) + rs.tailLength());
    double sink = 0;
    for (size_t at = 0; at < x.size(); at += kBlock) {
      // The last block may be short: 441000 samples leave 168 after 861 full blocks.
      const int n = static_cast<int>(std::min<size_t>(kBlock, x.size() - at));
      // Fetched before convert() because it sets the length of the output range; when it is 0,
      // buf[0] holds nothing new and is not summed.
      const int count = rs.outputSize(n);
      rs.convert(CRange(x.data() + at, n), Range(buf.data(), count));
      if (count) sink += buf[0];
    }
    rs.drain(Range(buf.data(), static_cast<int>(buf.size())));
    benchmark::DoNotOptimize(sink);
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(x.size()));
}

// recipe: SOXR_QQ, SOXR_LQ, SOXR_MQ or SOXR_HQ.
void Soxr(benchmark::State& state) {
  const int in = static_cast<int>(state.range(0)), out = static_cast<int>(state.range(1));
  const unsigned long recipe = static_cast<unsigned long>(state.range(2));
  const std::vector<double> x = signal(in);
  const soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT64_I, SOXR_FLOAT64_I);
  const soxr_quality_spec_t q = soxr_quality_spec(recipe, 0);
  const soxr_runtime_spec_t rt = soxr_runtime_spec(1);
  // Both registered ratios lower the rate, so 512 input samples correspond to about 256 or 235
  // outputs, well under these 2048.
  std::vector<double> buf(4 * kBlock);
  for (auto _ : state) {
    soxr_error_t err = nullptr;
    soxr_t s = soxr_create(in, out, 1, &err, &io, &q, &rt);
    double sink = 0;
    size_t odone = 0;
    for (size_t at = 0; at < x.size(); at += kBlock) {
      const size_t n = std::min<size_t>(kBlock, x.size() - at);
      soxr_process(s, x.data() + at, n, nullptr, buf.data(), buf.size(), &odone);
      if (odone) sink += buf[0];
    }
    // A null input tells soxr that the signal has ended; the samples it still holds come out over
    // repeated calls until one returns none.
    do {
      soxr_process(s, nullptr, 0, nullptr, buf.data(), buf.size(), &odone);
    } while (odone > 0);
    soxr_delete(s);
    benchmark::DoNotOptimize(sink);
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(x.size()));
}

BENCHMARK(Converter)->Args({44100, 22050})->Args({48000, 22050})->Unit(benchmark::kMillisecond);
BENCHMARK(Soxr)
    ->Args({44100, 22050, SOXR_LQ})
    ->Args({44100, 22050, SOXR_MQ})
    ->Args({48000, 22050, SOXR_LQ})
    ->Args({48000, 22050, SOXR_MQ})
    ->Unit(benchmark::kMillisecond);

}  // namespace
