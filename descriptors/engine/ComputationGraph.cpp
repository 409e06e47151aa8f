/*
 * Runs the two start-up passes over descriptors already in execution order and prints that order;
 * all variation requests are made before the first init(), so a producer can prepare for what its
 * consumers need.
 */
#include "descriptors/engine/ComputationGraph.h"

#include <iomanip>

namespace zorvandescriptor {

void ComputationGraph::init(fft_list_s* plans) {
  for (const_reverse_iterator it = rbegin(); it != rend(); ++it) (*it)->requestVariations();
  for (const_iterator it = begin(); it != end(); ++it) (*it)->init(plans);
}

void ComputationGraph::dump(std::ostream& out) const {
  unsigned int i = 0;
  for (const_iterator it = begin(); it != end(); ++it, ++i) {
    AbstractDescriptor* d = *it;
    out << std::left << std::setw(6) << i << ": " << d->name() << ", cycle: " << d->cycleFrames
        << ", life: " << d->lifeFrames << "\n";
  }
}

}  // namespace zorvandescriptor
