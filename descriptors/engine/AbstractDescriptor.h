#ifndef ZORVAN_DESCRIPTORS_ENGINE_ABSTRACTDESCRIPTOR_H
#define ZORVAN_DESCRIPTORS_ENGINE_ABSTRACTDESCRIPTOR_H

#include <typeinfo>
#include <vector>

#include <loki/LokiTypeInfo.h>

#include "descriptors/engine/LLDException.h"

struct fft_list_s;

namespace zorvandescriptor {

class ModelingSpace;

// How the space keeps a descriptor's output frames.
enum ResultStorage {
  Temporary = 0,  // a ring of lifeFrames frames
  Saved = 1       // every frame of the input, with the trigger value of each
};

// Family text shared by every short-term descriptor.
extern const char* const SHORT_TERM_FEATURE_NAME;

// Base of every descriptor driven by a modeling space. The space reads and
// writes the data members directly; the virtual operations are how it
// registers, orders, initialises and runs a descriptor without knowing its type.
class AbstractDescriptor {
 public:
  AbstractDescriptor(ModelingSpace* space, int dimensions, int variations, int cycleFrames,
                     std::vector<Loki::TypeInfo> dependencies, ResultStorage storage,
                     int preloadedFrames);

  virtual void schedule() = 0;
  virtual void finalize() = 0;
  virtual ~AbstractDescriptor() = 0;
  virtual int trigger() const = 0;
  virtual void incrementTrigger() = 0;
  virtual int hopFrames() const = 0;
  virtual int span() const = 0;
  virtual int offset() const = 0;
  virtual const char* name() = 0;
  virtual const char* family();
  virtual void requestVariations();
  virtual void init(fft_list_s* plans);
  virtual int outputFrames(int n) const = 0;
  virtual int maxReadFrames() const = 0;

  // Reconciles a dimension count required by a computation with the one a
  // descriptor specifies; -1 on either side means no constraint.
  static int checkDimensions(int required, int specified, const std::type_info& type);

  // Defines `dimensions` once it is known; -1 is ignored and a different
  // second definition is refused.
  void defineSize(int n);

  static const char* shortTermFamily();

  ModelingSpace* space;
  int dimensions;
  int variations;
  int cycleFrames;
  int lifeFrames;
  std::vector<Loki::TypeInfo> dependencies;
  ResultStorage storage;
  int preloadedFrames;
  int parentOffset;
};

// Scheduling state of a descriptor: cycle, hop and trigger counter.
class AbstractSchedulingPolicyBase {
 public:
  AbstractSchedulingPolicyBase(int requiredCycle, int specifiedCycle, int hop,
                               const std::type_info& type);

  int cycle;
  int hop;
  int triggerCount;
};

// Adds the typed pointer to the descriptor the policy belongs to.
template <class Desc, class Algorithm>
class AbstractSchedulingPolicy : public AbstractSchedulingPolicyBase {
 public:
  typedef Desc descriptor_type;
  typedef Algorithm algorithm_type;

  AbstractSchedulingPolicy(int requiredCycle, int specifiedCycle, int hop)
      : AbstractSchedulingPolicyBase(requiredCycle, specifiedCycle, hop,
                                     typeid(AbstractSchedulingPolicy)),
        descriptor(nullptr) {}

  Desc* descriptor;
};

// The policy every descriptor of the catalogue uses: compute once the cycle is reached.
template <class Desc, class Algorithm>
class TemporalDescription : public AbstractSchedulingPolicy<Desc, Algorithm> {
 public:
  TemporalDescription(int requiredCycle, int specifiedCycle, int hop)
      : AbstractSchedulingPolicy<Desc, Algorithm>(requiredCycle, specifiedCycle, hop) {}
};

// Mixin of the spectrum descriptors.
class AbstractSpectrum {
 public:
  explicit AbstractSpectrum(bool skipDC = false) : skipDC(skipDC) {}
  virtual ~AbstractSpectrum() = 0;

  // Number of bins from the first used bin up to maxFrequency for a
  // transform of `size` points at `sampleRate`.
  static int computeLimit(double sampleRate, int size, double maxFrequency, bool skipDC);

  bool skipDC;
};

}  // namespace zorvandescriptor

#endif
