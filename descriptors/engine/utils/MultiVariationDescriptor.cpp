/*
 * Resolves which variations are wanted into the frame columns that hold them. Marks are written
 * first, complete_map then numbers them, and only afterwards can the column lists be derived.
 */
#include "descriptors/engine/utils/MultiVariationDescriptor.h"

namespace zorvandescriptor {
namespace utils {

void MultiVariationDescriptorBase::fill_map(int* map, int n, int value) {
  for (int i = 0; i < n; ++i) map[i] = value;
}

int MultiVariationDescriptorBase::complete_map(int* map, int n) {
  int counter = -1;
  for (int i = 0; i < n; ++i) {
    // {0, -1, 0} becomes {0, -1, 1} and returns 2. A second pass would find a single 0 and return
    // 1.
    if (map[i] == 0) map[i] = ++counter;
  }
  return counter + 1;
}

namespace {
const int amplitudeScaleEntry[3] = {0, 2, 3};
}  // namespace

void request_amplitude_scales(int* multiSpectrumMap, const int* ownMap) {
  for (int v = 0; v < 3; ++v)
    if (ownMap[v] >= 0) multiSpectrumMap[amplitudeScaleEntry[v]] = 0;
}

// The multi-spectrum map must already be completed, otherwise each marked entry still reads as
// column 0.
int amplitude_scale_columns(const int* multiSpectrumMap, const int* ownMap, int columns[3]) {
  int k = 0;
  for (int v = 0; v < 3; ++v)
    if (ownMap[v] >= 0) columns[k++] = multiSpectrumMap[amplitudeScaleEntry[v]];
  return k;
}

void FD_UnaryFunctorBase::init(int, int n, const int* rows, const int* map) {
  if (n < 0) n = 0;
  if (inputColumns.size() != n) inputColumns.resize(n);
  if (n == 0) return;
  int* columns = inputColumns.data();
  if (rows == nullptr) {
    columns[0] = 0;
    return;
  }
  int k = 0;
  // Only k ends this loop, so map must hold at least n entries of 0 or above.
  for (int v = 0; k < n; ++v) {
    if (map[v] >= 0) columns[k++] = rows[v];
  }
}

}  // namespace utils
}  // namespace zorvandescriptor
