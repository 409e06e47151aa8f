// A rebuild of zorvandescriptor~ through the host as a patch sends it: "reconfigure", and
// "analyzebuffer" of 0.1 s at 48000 Hz (a build at the buffer's rate, the analysis, a build at
// the object's own), for a selection whose output ring takes 64 MB (HarmonicMultiSpectrum of
// 100000 harmonics and a hop of 64) and for a small one. Run against another build's plug-in with
// ZHOST_PLUGIN_PATH=<its build>/plugins.
#include <benchmark/benchmark.h>

#include <cmath>
#include <string>
#include <vector>

#include "zhost/testhost.h"

namespace {

const char *const kBoxes[] = {
    "zorvandescriptor~ 1024 64 @descriptors HarmonicMultiSpectrum @NumHarmonics 100000",
    "zorvandescriptor~ 1024 256 @descriptors SpectralCentroid MFCC Loudness",
};

void BM_Reconfigure(benchmark::State &state) {
  zhost::set_sample_rate(44100);
  zhost::Patch p;
  t_object *x = p.create(kBoxes[state.range(0)]);
  if (!x) {
    state.SkipWithError("not created");
    return;
  }
  for (auto _ : state) p.send(x, 0, "reconfigure");
  state.SetLabel(kBoxes[state.range(0)]);
}
BENCHMARK(BM_Reconfigure)->DenseRange(0, 1)->Unit(benchmark::kMillisecond);

void BM_AnalyseBufferAtAnotherRate(benchmark::State &state) {
  zhost::set_sample_rate(44100);
  zhost::Patch p;
  std::vector<float> s(4800);
  for (size_t i = 0; i < s.size(); ++i) s[i] = static_cast<float>(0.5 * std::sin(0.05 * i));
  t_buffer *b = p.make_buffer("bench48", 0, 1, 48000);
  zhost::buffer_set(b, static_cast<long>(s.size()), 1, 48000, s.data());
  t_object *x = p.create(kBoxes[state.range(0)]);
  if (!x) {
    state.SkipWithError("not created");
    return;
  }
  p.capture(x, 0).set_keep(false);
  p.capture(x, 1).set_keep(false);
  for (auto _ : state) p.send(x, 0, "analyzebuffer bench48");
  state.SetLabel(kBoxes[state.range(0)]);
}
BENCHMARK(BM_AnalyseBufferAtAnotherRate)->DenseRange(0, 1)->Unit(benchmark::kMillisecond);

}  // namespace
