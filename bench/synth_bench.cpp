// fog~ and tressel~ with every grain of the pool playing: the signal routines called on an object
// made by the plug-in, one vector at a time at 44100 Hz (fog~ with 2 or 8 outlets, at vector
// sizes 64 and 1; tressel~ with 2 outlets at 64). The counter "rt" is the real-time factor:
// seconds of sound computed per second of run time.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "synth/src/fog.h"
#include "synth/src/tressel.h"
#include "zhost/testhost.h"

namespace {

const long kVs = 64;
const double kSr = 44100;

// Inputs and outputs of one vector of vs samples.
struct Io {
  std::vector<double> in;
  std::vector<std::vector<double>> out;
  std::vector<double *> outs;
  double *ins[1];
  Io(long nout, long vs) : in(static_cast<size_t>(vs), 0.0) {
    out.assign(static_cast<size_t>(nout), std::vector<double>(static_cast<size_t>(vs)));
    for (auto &o : out) outs.push_back(o.data());
    ins[0] = in.data();
  }
};

template <class Perform>
void run(benchmark::State &state, Perform perform, long nout, long vs = kVs) {
  Io io(nout, vs);
  for (auto _ : state) {
    perform(io.ins, io.outs.data());
    benchmark::DoNotOptimize(io.out[0][0]);
  }
  state.counters["rt"] = benchmark::Counter(static_cast<double>(state.iterations()) * vs / kSr,
                                            benchmark::Counter::kIsRate);
}

// Grains of 1.02 s started 200 times a second, transposed, on a buffer of noise: after the first
// half second all 100 grains play at every sample. Arguments: outlets (2: gains 0.7 and 0.3; 8:
// a position that gives every outlet a gain of its own) and vector size.
void BM_FogFullPool(benchmark::State &state) {
  const long nout = state.range(0), vs = state.range(1);
  zhost::set_sample_rate(kSr);
  zhost::Patch p;
  t_buffer *b = p.make_buffer("snd", 0, 1, kSr);
  std::vector<float> s(44100);
  uint32_t r = 12345;
  for (float &v : s) {
    r = r * 1664525u + 1013904223u;
    v = static_cast<float>(static_cast<int32_t>(r)) / 2147483648.0f;
  }
  zhost::buffer_set(b, static_cast<long>(s.size()), 1, kSr, s.data());
  t_object *o = p.create("fog~ snd " + std::to_string(nout));
  t_fog *x = reinterpret_cast<t_fog *>(o);
  p.dsp_start(kSr, vs);
  p.send(o, 0, nout == 8 ? "vectors 0.3 0.4 0.6" : "vectors 0.3 0 0");
  p.send(o, 0, "100");
  p.send(o, 3, "1.3");
  p.send(o, 5, "20");
  p.send(o, 6, "10");
  p.send(o, 7, "1000");
  p.send(o, 8, "10");
  p.send(o, 1, "200");
  p.dsp_stop();
  Io io(nout, vs);
  for (long v = 0; v < 800 * kVs / vs; ++v)
    fog_perform(x, nullptr, io.ins, 1, io.outs.data(), nout, vs, 0, nullptr);
  long active = 0;
  for (const t_grain *g = x->grains[0].next; g; g = g->next) ++active;
  if (active != SYNTH_MAXGRAINS) state.SkipWithError("the pool is not full");
  run(
      state,
      [x, nout, vs](double **ins, double **outs) {
        fog_perform(x, nullptr, ins, 1, outs, nout, vs, 0, nullptr);
      },
      nout, vs);
  p.send(o, 0, "reset");
}
BENCHMARK(BM_FogFullPool)
    ->ArgNames({"outlets", "vs"})
    ->Args({2, 64})
    ->Args({8, 64})
    ->Args({2, 1})
    ->Args({8, 1});

// Ten formants at a fundamental of 200 Hz, each FOF 65 ms long: all 100 grains play.
void BM_TresselFullPool(benchmark::State &state) {
  zhost::set_sample_rate(kSr);
  zhost::Patch p;
  t_object *o = p.create("tressel~ 10 2");
  t_tressel *x = reinterpret_cast<t_tressel *>(o);
  p.dsp_start(kSr, kVs);
  p.send(o, 0, "vectors 0.3 0 0");
  for (int k = 1; k <= 10; ++k)
    p.send(o, 0,
           "formant " + std::to_string(k) + " 0.1 " + std::to_string(300 * k) + " 80 5 50 10");
  p.send(o, 0, "200");
  p.dsp_stop();
  std::vector<double> in(kVs, 0.0), l(kVs), rr(kVs);
  double *ins[] = {in.data()};
  double *outs[] = {l.data(), rr.data()};
  for (int v = 0; v < 100; ++v) tressel_perform(x, nullptr, ins, 1, outs, 2, kVs, 0, nullptr);
  long active = 0;
  for (const t_fof *g = x->grains[0].next; g; g = g->next) ++active;
  if (active != SYNTH_MAXGRAINS) state.SkipWithError("the pool is not full");
  run(
      state,
      [x](double **ins, double **outs) {
        tressel_perform(x, nullptr, ins, 1, outs, 2, kVs, 0, nullptr);
      },
      2);
}
BENCHMARK(BM_TresselFullPool);

}  // namespace
