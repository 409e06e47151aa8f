// Creating zorvandescriptor~ through the host as a patch does: with a setting that breaks a
// ceiling, refused by the plan before anything is sized (each refusal should take well under a
// millisecond whatever the setting asks for), and with settings that build, the whole build.
#include <benchmark/benchmark.h>

#include <string>

#include "zhost/testhost.h"

namespace {

struct Box {
  double rate;
  const char *args;
};

const Box kRefused[] = {
    {44100, "@descriptors SpectralCentroid @WindowSize 100000000"},
    {44100, "@descriptors SpectralCentroid @WindowSize 2000000 @HopSize 2000000 @ResampleTo 44100"},
    {44100, "@descriptors MFCC @NumBands 65536 @NumMFCCs 65535"},
    {44100, "@descriptors Chroma @ChromaResolution 0.000001"},
    // An F0 histogram of gigabytes, and an F0 range above half the analysis rate at 192 kHz
    // (the rate converter alone would take 132 MB).
    {44100, "@descriptors FundamentalFrequency @F0Min 0.005"},
    {192000, "@ResampleTo 3493 @descriptors FundamentalFrequency"},
};

const Box kBuilt[] = {
    {44100, "@descriptors SpectralCentroid Loudness"},
    {44100, "@descriptors MFCC Chroma FundamentalFrequency HarmonicModel PerceptualModel"},
    {192000, "2048 512 @descriptors SpectralCentroid HarmonicSpectralCentroid"},
};

void create(benchmark::State &state, const Box &b) {
  zhost::set_sample_rate(b.rate);
  zhost::Patch p;
  const std::string box = std::string("zorvandescriptor~ ") + b.args;
  for (auto _ : state) {
    zhost::console::clear();
    t_object *x = p.create(box);
    benchmark::DoNotOptimize(x);
    if (x) p.destroy(x);
  }
  state.SetLabel(std::to_string(static_cast<long>(b.rate)) + " Hz " + b.args);
}

void BM_RefusedBuild(benchmark::State &state) {
  create(state, kRefused[static_cast<size_t>(state.range(0))]);
}
BENCHMARK(BM_RefusedBuild)->DenseRange(0, 5)->Unit(benchmark::kMicrosecond);

void BM_Build(benchmark::State &state) {
  create(state, kBuilt[static_cast<size_t>(state.range(0))]);
}
BENCHMARK(BM_Build)->DenseRange(0, 2)->Unit(benchmark::kMicrosecond);

}  // namespace
