#ifndef ZORVAN_DESCRIPTORS_ENGINE_LOWLEVELDESCRIPTOR_H
#define ZORVAN_DESCRIPTORS_ENGINE_LOWLEVELDESCRIPTOR_H

#include <typeinfo>
#include <vector>

#include "descriptors/engine/AbstractDescriptor.h"
#include "descriptors/engine/ModelingSpace.h"

namespace zorvandescriptor {

// How a descriptor's schedule() calls its frame function, chosen by its
// Algorithm tag. An Algorithm tag names the leaf class first and then the
// input classes in reader order, e.g. CentroidAlgorithm<Leaf, Input>; the
// standard call builds one FrameReader per input and one FrameWriter for the
// leaf and hands them to the leaf's compute():
//
//     leaf.compute(reader_0, ..., reader_n-1, writer);
//
// A tag whose first argument is an int (a variant number) is handled alike.
// A family that needs another call specialises AlgorithmCall for its tag.
template <class Algorithm> struct AlgorithmCall;

template <template <class...> class A, class Desc, class... Inputs>
struct AlgorithmCall<A<Desc, Inputs...> > {
  static void run(Desc& d) {
    ModelingSpace* s = d.space;
    d.compute(ModelingSpace::FrameReader{s, typeid(Inputs), typeid(Desc)}...,
              ModelingSpace::FrameWriter{s, typeid(Desc)});
  }
};

template <template <int, class...> class A, int Variant, class Desc, class... Inputs>
struct AlgorithmCall<A<Variant, Desc, Inputs...> > {
  static void run(Desc& d) {
    ModelingSpace* s = d.space;
    d.compute(ModelingSpace::FrameReader{s, typeid(Inputs), typeid(Desc)}...,
              ModelingSpace::FrameWriter{s, typeid(Desc)});
  }
};

namespace detail {
// The leaf object a descriptor base belongs to. Taken while the base is being
// built, before the leaf's own construction has run; the dynamic-type check
// of the sanitizer cannot hold yet at that point, so it is left out here.
template <class Desc, class Base> __attribute__((no_sanitize("vptr"))) Desc* leafOf(Base* base) {
  return static_cast<Desc*>(base);
}
}  // namespace detail

// The dimension count a computation requires and the one a descriptor
// specifies (-1: no constraint), for LowLevelDescriptor to reconcile.
struct DimensionRequest {
  int required;
  int specified;
};

// The standard descriptor implementation over a scheduling policy
// (TemporalDescription<Desc, Algorithm>) and an Algorithm tag. The scheduling
// state is built (and validated) first, then, when given as a
// DimensionRequest, the dimension count is reconciled (checkDimensions, named
// after this class), then the AbstractDescriptor is built, and last the
// object registers itself with the space under the leaf class.
template <class Policy, class Algorithm>
class LowLevelDescriptor : public Policy, public AbstractDescriptor {
 public:
  typedef typename Policy::descriptor_type Desc;

  LowLevelDescriptor(ModelingSpace* space, int requiredCycle, int specifiedCycle, int hop,
                     DimensionRequest dimensions, int variations,
                     std::vector<Loki::TypeInfo> dependencies, ResultStorage storage = Temporary,
                     int preloadedFrames = 0)
      : Policy(requiredCycle, specifiedCycle, hop),
        AbstractDescriptor(
            space,
            checkDimensions(dimensions.required, dimensions.specified, typeid(LowLevelDescriptor)),
            variations, Policy::cycle, dependencies, storage, preloadedFrames) {
    this->descriptor = detail::leafOf<Desc>(this);
    space->add_desc(this, typeid(Desc));
  }

  LowLevelDescriptor(ModelingSpace* space, int requiredCycle, int specifiedCycle, int hop,
                     int dimensions, int variations, std::vector<Loki::TypeInfo> dependencies,
                     ResultStorage storage = Temporary, int preloadedFrames = 0)
      : Policy(requiredCycle, specifiedCycle, hop),
        AbstractDescriptor(space, dimensions, variations, Policy::cycle, dependencies, storage,
                           preloadedFrames) {
    this->descriptor = detail::leafOf<Desc>(this);
    space->add_desc(this, typeid(Desc));
  }

  void schedule() override {
    if (this->triggerCount >= this->cycle) AlgorithmCall<Algorithm>::run(*this->descriptor);
    ++this->triggerCount;
  }
  void finalize() override {}
  int trigger() const override { return this->triggerCount; }
  void incrementTrigger() override { ++this->triggerCount; }
  int hopFrames() const override { return this->hop; }
  int span() const override { return 1; }
  int offset() const override { return this->cycle; }
  int outputFrames(int n) const override { return preloadedFrames + 1 - this->cycle + n; }
  int maxReadFrames() const override { return this->cycle; }
};

}  // namespace zorvandescriptor

#endif
