// Fundamental frequency of each frame by the histogram method of the F0
// estimator, over the forward transform.
#ifndef ZORVAN_DESCRIPTORS_ENGINE_UTILS_FD_F0_H
#define ZORVAN_DESCRIPTORS_ENGINE_UTILS_FD_F0_H

#include <memory>

#include "descriptors/engine/ModelingSpace.h"
#include "f0/F0.h"

namespace zorvandescriptor {
namespace utils {

class FD_F0 {
 public:
  // Configures the estimator. Throws std::runtime_error, checked in this
  // order: "invalid max frequency specified for f0 analysis" (maxFrequency
  // outside [0, rate]), "invalid min range specified for f0 analysis"
  // (f0Min outside [0, maxFrequency]), "invalid max range specified for f0
  // analysis" (f0Max outside [f0Min, maxFrequency]), "invalid amp threshold
  // specified for f0 analysis" (ampThreshold in dB below 0). Values that
  // are not numbers fail the same checks.
  FD_F0(double rate, double maxFrequency, double f0Min, double f0Max, double ampThreshold);
  ~FD_F0();
  FD_F0(FD_F0&&) noexcept;
  FD_F0& operator=(FD_F0&&) noexcept;

  // Sets the estimator up for an fftSize-point transform and allocates its
  // work arrays. Settings the estimator cannot work with throw its own
  // std::runtime_error here (an f0Min of 0, for one); exhausted memory
  // throws std::bad_alloc.
  void init(double rate, int fftSize);

  // The lowest f0 candidate, as the estimator stores it (single precision).
  double min_f0() const;

  // One value: the f0 in Hz, 0 when no peak was found. Never throws from the
  // estimator; before init it writes 0.
  void operator()(const ModelingSpace::FrameReader& fft,
                  const ModelingSpace::FrameWriter& writer) const;

  // The score kind whose best candidate is reported: the highest best
  // score, the lower kind on ties.
  static int best_row(const struct_resultats (*results)[5]);

  // Leading packed values converted to amplitudes, and trailing buffer
  // values cleared each frame (-1 before init).
  int keptValues() const;
  int zeroedValues() const;

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace utils
}  // namespace zorvandescriptor

#endif
