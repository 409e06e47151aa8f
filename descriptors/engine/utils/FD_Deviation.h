// Spectral deviation: how far each of the first values (up to a stop band)
// lies from the local mean of itself and its neighbours, in linear, power and
// dB amplitudes ("lin-ampl", "power-ampl", "log-ampl").
#ifndef ZORVAN_DESCRIPTORS_ENGINE_UTILS_FD_DEVIATION_H
#define ZORVAN_DESCRIPTORS_ENGINE_UTILS_FD_DEVIATION_H

#include "descriptors/engine/ModelingSpace.h"

namespace zorvandescriptor {
namespace utils {

class FD_Deviation {
 public:
  // The number of leading values used; 0 or below raises LLDException
  // "invalid stop band specified".
  explicit FD_Deviation(int stopBand);

  // Lowers the stop band to the input dimension n and keeps the own map.
  void init(int n, const int* ownMap);

  // Reads the "lin-amp" column (column 0) of the multi-spectrum.
  void operator()(const ModelingSpace::FrameReader& input,
                  const ModelingSpace::FrameWriter& writer) const;

  int stopBand;
  const int* ownMap = nullptr;
};

}  // namespace utils
}  // namespace zorvandescriptor

#endif
