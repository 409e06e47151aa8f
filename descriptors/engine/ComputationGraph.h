#ifndef ZORVAN_DESCRIPTORS_ENGINE_COMPUTATIONGRAPH_H
#define ZORVAN_DESCRIPTORS_ENGINE_COMPUTATIONGRAPH_H

#include <deque>
#include <ostream>

#include "descriptors/engine/AbstractDescriptor.h"

namespace zorvandescriptor {

// Execution order of a space: every descriptor follows all the descriptors
// it reads. The graph never owns its descriptors.
class ComputationGraph : public std::deque<AbstractDescriptor*> {
 public:
  ComputationGraph() {}

  // requestVariations() from the back to the front (consumers first), then
  // init(plans) from the front to the back (producers first).
  void init(fft_list_s* plans);

  // One line per entry: index, name, cycle and life frames.
  void dump(std::ostream& out) const;
};

}  // namespace zorvandescriptor

#endif
