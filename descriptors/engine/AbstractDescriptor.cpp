/*
 * Holds the untemplated part of every descriptor: default hooks, the checks on dimension counts,
 * and the validation of cycle and hop. Throughout, -1 stands for a value left open, and a conflict
 * between two fixed values throws LLDException. Scheduling state is checked in its constructor, so
 * a descriptor with a bad cycle or hop is never registered with its space.
 */
#include "descriptors/engine/AbstractDescriptor.h"

#include <cmath>
#include <string>

namespace zorvandescriptor {

const char* const SHORT_TERM_FEATURE_NAME = "ShortTermFeature";

AbstractDescriptor::AbstractDescriptor(ModelingSpace* space, int dimensions, int variations,
                                       int cycleFrames, std::vector<Loki::TypeInfo> dependencies,
                                       ResultStorage storage, int preloadedFrames)
    : space(space),
      dimensions(dimensions),
      variations(variations),
      cycleFrames(cycleFrames),
      lifeFrames(storage == Saved ? -1 : 1),
      dependencies(dependencies),
      storage(storage),
      preloadedFrames(preloadedFrames),
      parentOffset(0) {}

// Pure virtual in the class, yet still defined, because every derived destructor calls it.
AbstractDescriptor::~AbstractDescriptor() {}

const char* AbstractDescriptor::family() { return SHORT_TERM_FEATURE_NAME; }

void AbstractDescriptor::requestVariations() {}

void AbstractDescriptor::init(fft_list_s*) {}

const char* AbstractDescriptor::shortTermFamily() { return SHORT_TERM_FEATURE_NAME; }

int AbstractDescriptor::checkDimensions(int required, int specified, const std::type_info& type) {
  if (specified == -1) return required;
  if (required == -1 || required == specified) return specified;
  throw LLDException(std::string("specified dimensions don't match with requirements for ") +
                     type.name());
}

void AbstractDescriptor::defineSize(int n) {
  if (n == -1) return;
  // The first definition sticks: from -1, defineSize(12) sets 12, a second 12 is accepted and 13
  // throws.
  if (dimensions == -1 || dimensions == n) {
    dimensions = n;
    return;
  }
  throw LLDException(std::string("invalid dimension redefinition for ") + name() + " (" + family() +
                     ")");
}

AbstractSchedulingPolicyBase::AbstractSchedulingPolicyBase(int requiredCycle, int specifiedCycle,
                                                           int hop, const std::type_info& type)
    : cycle(0), hop(0), triggerCount(0) {
  if (specifiedCycle != -1 && requiredCycle != -1 && specifiedCycle != requiredCycle)
    throw LLDException(std::string("specified cycle frames don't match with requirements for ") +
                       type.name());
  // With both sides left at -1 the result is -1, which the next check refuses, so at least one
  // side must give a cycle.
  int c = specifiedCycle != -1 ? specifiedCycle : requiredCycle;
  if (c < 1)
    throw LLDException("invalid number of cycle frames specified (" + std::to_string(c) + ") for " +
                       type.name());
  cycle = c;
  if (hop < 1)
    throw LLDException("invalid number of hop frames specified (" + std::to_string(hop) + ") for " +
                       type.name());
  this->hop = hop;
  // Starts at 1 because schedule() compares before it increments: with a cycle of 3 the first
  // computation happens on the third call.
  triggerCount = 1;
}

AbstractSpectrum::~AbstractSpectrum() {}

int AbstractSpectrum::computeLimit(double sampleRate, int size, double maxFrequency, bool skipDC) {
  double nyquist = sampleRate * 0.5;
  // Written so that a NaN frequency is refused too.
  if (!(maxFrequency <= nyquist) || !(maxFrequency >= 0))
    throw LLDException("invalid max frequency specified");
  // Returns before the division below, which would be 0 / 0.
  if (!(nyquist > 0)) return 0;  // only a zero rate with a zero limit gets here
  // For 2048 points at 44100 Hz and a limit of 11025 Hz this gives 512 bins, or 511 when DC is
  // skipped; a fractional count rounds up.
  return static_cast<int>(
      std::ceil((size * maxFrequency / nyquist - 2 * static_cast<int>(skipDC)) * 0.5));
}

}  // namespace zorvandescriptor
