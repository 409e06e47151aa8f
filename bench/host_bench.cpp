// Message dispatch through inlets and outlets, and one DSP vector of a small chain.
#include <benchmark/benchmark.h>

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
