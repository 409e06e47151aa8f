// Variation maps: which variations of a descriptor are computed, and in which
// column of its frames each one lives.
//
// Every entry starts at -1 (not wanted). Whoever wants variation v writes 0
// into entry v (marking twice is harmless). Once all marks are in, the owner
// completes the map exactly once: the wanted entries become 0, 1, 2, ... in
// variation order, the columns of its frames, and their count its number of
// variations. A frame function writes or reads variation v only when
// map[v] >= 0, in column map[v].
#ifndef ZORVAN_DESCRIPTORS_ENGINE_UTILS_MULTIVARIATIONDESCRIPTOR_H
#define ZORVAN_DESCRIPTORS_ENGINE_UTILS_MULTIVARIATIONDESCRIPTOR_H

#include "tensl/tensl.h"

namespace zorvandescriptor {
namespace utils {

class MultiVariationDescriptorBase {
 public:
  // Sets entries 0 to n-1 to value.
  static void fill_map(int* map, int n, int value);
  // Numbers the entries holding 0 in index order (0, 1, 2, ...), leaves every
  // other entry as it is and returns how many it numbered.
  static int complete_map(int* map, int n);
};

// The map of a descriptor with N possible variations, held by the descriptor
// for its whole life; frame functions only borrow pointers to its entries.
// Its contents are undefined until the assembly fills it.
template <int N> class MultiVariationDescriptor : protected MultiVariationDescriptorBase {
 public:
  static constexpr int size = N;
  int map[N];
};

// The statistics of a multi-spectrum in three amplitude scales: own variations
// 0, 1, 2 ("lin-ampl", "power-ampl", "log-ampl") read the multi-spectrum's
// entries 0, 2, 3 ("lin-amp", "pow-amp", "log-amp").
// Marks the multi-spectrum entry of every wanted own variation.
void request_amplitude_scales(int* multiSpectrumMap, const int* ownMap);
// columns[k] = the multi-spectrum column read by the k-th wanted own
// variation, in variation order (the other entries are left as they are);
// returns how many are wanted.
int amplitude_scale_columns(const int* multiSpectrumMap, const int* ownMap, int columns[3]);

// Base of frame functions with one input: turns the own variation map into
// the list of input columns to read.
class FD_UnaryFunctorBase {
 public:
  // inputColumns[k] = the input column read by the k-th wanted own variation:
  // rows[v] for the wanted v in order, or {0} when rows is null (an input of
  // one column). n is the number of wanted own variations; the first
  // argument is not used.
  void init(int, int n, const int* rows, const int* map);

  tensl::Container::TenslVector<int> inputColumns;
};

}  // namespace utils
}  // namespace zorvandescriptor

#endif
