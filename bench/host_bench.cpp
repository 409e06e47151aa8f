// Message dispatch through inlets and outlets, one DSP vector of a small chain, and loading an
// SDIF-buffer from a text file.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>

#include "zhost/testhost.h"

static void BM_SendThroughProxy(benchmark::State &state) {
  zhost::Patch p;
  t_object *a = p.create("zt_inlets");
  t_object *b = p.create("zt_inlets");
  p.connect(a, 0, b, 1);
  std::vector<t_atom> args = {zhost::atom_long(1), zhost::atom_float(2.5), zhost::atom_sym("x")};
  for (auto _ : state) p.send(a, 2, "foo", args);
}
BENCHMARK(BM_SendThroughProxy);

static void BM_DspVector(benchmark::State &state) {
  zhost::Patch p;
  t_object *a = p.create("zt_gain~ 2");
  t_object *b = p.create("zt_gain~ 3");
  p.connect(a, 0, b, 0);
  p.connect(a, 1, b, 1);
  p.feed(a, 0, std::vector<double>(1 << 20, 0.5));
  p.dsp_start(44100, state.range(0));
  for (auto _ : state) p.step();
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_DspVector)->Arg(64)->Arg(512);

// A text file of `frames` frames, each with one 1PSO matrix of 1 row and 7 columns, in time order
// (as an analysis writes them); the frame count is the range argument.
static void BM_SdifReadText(benchmark::State &state) {
  const long frames = state.range(0);
  const std::string path =
      "/tmp/bench_host_sdif_" + std::to_string(::getpid()) + "_" + std::to_string(frames) + ".txt";
  {
    std::ofstream f(path);
    for (long i = 0; i < frames; ++i)
      f << "frame " << static_cast<double>(i) * 0.005 << "\nmatrix 1PSO 1 7\n"
        << i * 220 << " 200 1 0 0 0 0.5\n";
  }
  zhost::Patch p;
  t_sdif_buffer *b = p.make_sdif_buffer("bench_sdif");
  for (auto _ : state) {
    std::string err;
    if (!zhost::sdif_read_text(b, path, &err)) state.SkipWithError(err.c_str());
    benchmark::DoNotOptimize(b->sb_last);
  }
  std::remove(path.c_str());
  state.SetItemsProcessed(state.iterations() * frames);
}
BENCHMARK(BM_SdifReadText)->Arg(20000)->Arg(40000)->Arg(80000)->Unit(benchmark::kMillisecond);
