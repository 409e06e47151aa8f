// Throughput of the modeling space's feeding path with one light descriptor,
// with and without rate conversion, for a few block sizes.
#include <memory>
#include <vector>

#include <benchmark/benchmark.h>

#include "descriptors/engine/AbstractDescriptor.h"
#include "descriptors/engine/ModelingSpace.h"

namespace {

using namespace zorvandescriptor;

// Never instantiated: its typeid is the key that joins the registration in the constructor to the
// frames requested in schedule(), so both must name the same type.
struct Tag {};

// Stores the first and last sample of every frame.
class Edges : public AbstractDescriptor {
 public:
  // Registers itself with the space, so constructing it is enough to make it part of the analysis.
  explicit Edges(ModelingSpace* s) : AbstractDescriptor(s, 2, 1, 1, {}, Temporary, 0) {
    s->add_desc(this, typeid(Tag));
  }
  void schedule() override {
    tensl::Container::TenslMatrix<double>& f = *space->new_frame(typeid(Tag));
    f[0] = space->frame[0];
    f[1] = space->frame[space->windowSize - 1];
  }
  void finalize() override {}
  // A constant trigger with an empty incrementTrigger() means the descriptor keeps no counter of
  // its own, and outputFrames() maps n frames to n, one output for each input frame.
  int trigger() const override { return 1; }
  void incrementTrigger() override {}
  int hopFrames() const override { return 1; }
  int span() const override { return 1; }
  int offset() const override { return 1; }
  const char* name() override { return "Edges"; }
  int outputFrames(int n) const override { return n; }
  int maxReadFrames() const override { return 1; }
};

void feed(benchmark::State& state, double inputRate) {
  const unsigned block = static_cast<unsigned>(state.range(0));
  std::unique_ptr<ModelingSpace> s(new ModelingSpace(
      inputRate, 22050, 11025, 0.05, 512.0 / 44100, ModelingSpace::ChromaInit(), false,
      static_cast<int>(block), 1, 24, ModelingSpace::s_defaultReducedBands, 13, 12, 20));
  Edges e(s.get());
  // Comes after the Edges constructor, so the descriptor is already registered when the space is
  // initialised.
  s->init(nullptr, 0, 0, 0);
  std::vector<double> x(block);
  for (unsigned i = 0; i < block; ++i) x[i] = 1e-3 * (i % 113);
  // The space is kept across iterations, so the blocks form one continuous stream. A hop of 512 /
  // 44100 s is 256 samples at 22050 Hz, so a 64-sample push at that rate completes a frame only
  // about one time in four.
  for (auto _ : state) benchmark::DoNotOptimize(s->push(x.data(), block));
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * block);
}

void BM_PushPlain(benchmark::State& state) { feed(state, 22050); }
void BM_PushConverting44100(benchmark::State& state) { feed(state, 44100); }
void BM_PushConverting48000(benchmark::State& state) { feed(state, 48000); }

BENCHMARK(BM_PushPlain)->Arg(64)->Arg(512)->Arg(4096);
BENCHMARK(BM_PushConverting44100)->Arg(64)->Arg(512)->Arg(4096);
BENCHMARK(BM_PushConverting48000)->Arg(64)->Arg(512)->Arg(4096);

}  // namespace
