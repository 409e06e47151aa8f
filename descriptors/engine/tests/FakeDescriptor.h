// A configurable stand-in descriptor for tests of the engine and of the code
// built on it: any inputs, cycle, preloaded frames, storage and sizes, a
// registry key of the test's choosing, and hooks that record what the space
// did with it.
#ifndef ZORVAN_DESCRIPTORS_ENGINE_TESTS_FAKEDESCRIPTOR_H
#define ZORVAN_DESCRIPTORS_ENGINE_TESTS_FAKEDESCRIPTOR_H

#include <functional>
#include <string>
#include <typeinfo>
#include <vector>

#include <loki/LokiTypeInfo.h>

#include "descriptors/engine/AbstractDescriptor.h"
#include "descriptors/engine/ModelingSpace.h"

namespace zorvandescriptor {
namespace testing {

// Distinct type identities to register fake descriptors under.
template <int N> struct FakeTag {};

template <int N> const std::type_info& fakeKey() { return typeid(FakeTag<N>); }

struct FakeOptions {
  std::vector<Loki::TypeInfo> inputs;  // dependency list, in declared order
  int cycle = 1;                       // frames seen before the first computation
  int preload = 0;                     // frames counted as written before the first one
  ResultStorage storage = Temporary;
  int dimensions = 1;
  int variations = 1;
  int maxRead = -1;    // maxReadFrames(); -1: the cycle
  bool attach = true;  // register with the space at construction
};

class FakeDescriptor : public AbstractDescriptor {
 public:
  typedef tensl::Container::TenslMatrix<double> Frame;

  FakeDescriptor(ModelingSpace* space, const std::type_info& key, std::string name,
                 FakeOptions options = FakeOptions())
      : AbstractDescriptor(space, options.dimensions, options.variations, options.cycle,
                           options.inputs, options.storage, options.preload),
        key(key),
        label(std::move(name)),
        triggerCount(1),
        cycle(options.cycle),
        maxRead(options.maxRead < 0 ? options.cycle : options.maxRead) {
    if (options.attach) space->add_desc(this, key);
  }

  // The standard policy: compute once the trigger counter reaches the cycle.
  void schedule() override {
    if (triggerCount >= cycle) compute();
    ++triggerCount;
  }

  // Stores one frame. By default every value of the frame is the number of
  // frames this descriptor has written, preloaded ones included; `fill`
  // replaces that. Every computation is appended to `computed` when set.
  void compute() {
    Frame* f = space->new_frame(key);
    ++computations;
    if (computed) computed->push_back(this);
    if (fill) {
      fill(*this, *f);
    } else {
      const double v = space->lookup(key)->framesWritten;
      for (int k = 0; k < f->size(); ++k) f->data()[k] = v;
    }
  }

  void finalize() override {
    ++finalizeCalls;
    note("finalize");
  }
  int trigger() const override { return triggerCount; }
  void incrementTrigger() override { ++triggerCount; }
  int hopFrames() const override { return 1; }
  int span() const override { return 1; }
  int offset() const override { return cycle; }
  const char* name() override { return label.c_str(); }
  void requestVariations() override {
    ++requestCalls;
    note("request");
  }
  void init(fft_list_s* plans) override {
    ++initCalls;
    lastPlans = plans;
    note("init");
    if (onInit) onInit(*this);
  }
  int outputFrames(int n) const override { return preloadedFrames + 1 - cycle + n; }
  int maxReadFrames() const override { return maxRead; }

  const std::type_info& key;
  std::string label;
  int triggerCount;
  int cycle;
  int maxRead;

  int computations = 0;
  int requestCalls = 0;
  int initCalls = 0;
  int finalizeCalls = 0;
  fft_list_s* lastPlans = nullptr;

  std::function<void(FakeDescriptor&, Frame&)> fill;
  std::function<void(FakeDescriptor&)> onInit;
  std::vector<const FakeDescriptor*>* computed = nullptr;
  std::vector<std::string>* events = nullptr;  // "request:<name>", "init:<name>", ...

 private:
  void note(const char* what) {
    if (events) events->push_back(std::string(what) + ":" + label);
  }
};

// A space without rate conversion at 1000 Hz with the given window and hop in
// samples (the window is made odd by the space).
inline ModelingSpace* makePlainSpace(int window, int hop, int maxBlock = 64) {
  const double rate = 1000;
  return new ModelingSpace(rate, rate, 500, window / rate, hop / rate, ModelingSpace::ChromaInit(),
                           false, maxBlock, 0, 24, ModelingSpace::s_defaultReducedBands, 13, 12,
                           20);
}

}  // namespace testing
}  // namespace zorvandescriptor

#endif
