// Small helpers shared by the assembly and descriptor-class tests: building
// with the message of a failure, the created descriptors and the output slots
// of a facade, and a test tone.
#ifndef ZORVAN_DESCRIPTORS_ZDESC_TESTS_ASSEMBLYHELPERS_H
#define ZORVAN_DESCRIPTORS_ZDESC_TESTS_ASSEMBLYHELPERS_H

#include <cmath>
#include <exception>
#include <string>
#include <tuple>
#include <vector>

#include "descriptors/zdesc/Descriptors.h"
#include "descriptors/zdesc/zdesc_impl.h"

namespace zdesc_test {

using zdesc::internal::ImplAccess;

// "" when the build succeeds, else the message of what it threw.
inline std::string buildError(zdesc::zdesc& facade) {
  try {
    facade.build_descriptors();
  } catch (const std::exception& e) {
    return e.what();
  }
  return "";
}

// Names of the descriptor objects of the installed build, in creation order.
inline std::vector<std::string> createdNames(zdesc::zdesc& facade) {
  std::vector<std::string> names;
  for (zorvandescriptor::AbstractDescriptor* d : ImplAccess::of(facade).descriptorObjects)
    names.push_back(d->name());
  return names;
}

typedef std::tuple<int, int, int> Slot;  // descriptor, variation, column

inline std::vector<Slot> slots(zdesc::zdesc& facade) {
  std::vector<Slot> out;
  const zdesc::zdesc::Impl& s = ImplAccess::of(facade);
  for (int k = 0; k < s.outputSlots.size(); ++k) {
    const zdesc::OutputSlot& slot = s.outputSlots[k];
    out.emplace_back(slot.descriptorIndex, slot.variation, slot.column);
  }
  return out;
}

inline std::vector<int> slotDescriptors(zdesc::zdesc& facade) {
  std::vector<int> out;
  for (const Slot& s : slots(facade)) out.push_back(std::get<0>(s));
  return out;
}

// The descriptor object of class T in the installed build.
template <class T> T& object(zdesc::zdesc& facade) {
  return zorvandescriptor::catalogue::find<T>(ImplAccess::of(facade).space.get());
}

// Requests every variation of every descriptor.
inline void requestEverything(zdesc::zdesc& facade) {
  for (int i = 0; i < zdesc::zdesc::get_num_descriptors(); ++i)
    for (int v = 0; v < zdesc::zdesc::get_num_variations(i); ++v) facade.set_descriptor(i, v);
}

// n samples of a harmonic tone (f0 and its first overtones) at `rate`.
inline std::vector<double> tone(int n, double rate, double f0 = 220) {
  std::vector<double> x(n);
  for (int i = 0; i < n; ++i) {
    double v = 0;
    for (int h = 1; h <= 5; ++h) v += std::sin(2 * M_PI * f0 * h * i / rate) / h;
    x[i] = 0.3 * v;
  }
  return x;
}

inline int feed(zdesc::zdesc& facade, const std::vector<double>& x) {
  return facade.compute(static_cast<int>(x.size()), x.data(), nullptr, nullptr, nullptr, nullptr);
}

}  // namespace zdesc_test

#endif
