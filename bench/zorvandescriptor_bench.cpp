// Creating zorvandescriptor~ with a setting that breaks a ceiling, through the host as a patch
// does: the closed-form check refuses it before anything is sized, so each refusal should take
// well under a millisecond whatever the setting asks for.
#include <benchmark/benchmark.h>

#include <string>

#include "zhost/testhost.h"

namespace {

const char *const kRefused[] = {
    "@descriptors SpectralCentroid @WindowSize 100000000",
    "@descriptors SpectralCentroid @WindowSize 2000000 @HopSize 2000000 @ResampleTo 44100",
    "@descriptors MFCC @NumBands 65536 @NumMFCCs 65535",
    "@descriptors Chroma @ChromaResolution 0.000001",
};

void BM_RefusedBuild(benchmark::State &state) {
  zhost::set_sample_rate(44100);
  zhost::Patch p;
  const std::string box =
      std::string("zorvandescriptor~ ") + kRefused[static_cast<size_t>(state.range(0))];
  for (auto _ : state) {
    zhost::console::clear();
    t_object *x = p.create(box);
    benchmark::DoNotOptimize(x);
    if (x) p.destroy(x);
  }
  state.SetLabel(kRefused[static_cast<size_t>(state.range(0))]);
}
BENCHMARK(BM_RefusedBuild)->DenseRange(0, 3)->Unit(benchmark::kMicrosecond);

}  // namespace
