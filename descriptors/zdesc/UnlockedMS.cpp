// The facade's modeling space: the staging of each block and the drain of its converter's tail.
#include <algorithm>

#include "descriptors/zdesc/zdesc_impl.h"

namespace zdesc {
namespace internal {

// The space's own band, MFCC, harmonic and chroma parameters are fixed here:
// the descriptors the assembly creates carry the facade's actual settings.
UnlockedMS::UnlockedMS(double sampleRate, double analysisRate, double windowSeconds,
                       double hopSeconds, int maxBlockSize)
    : zorvandescriptor::ModelingSpace(sampleRate, analysisRate, analysisRate * 0.5, windowSeconds,
                                      hopSeconds, ChromaInit(), false, maxBlockSize, 1, 24,
                                      s_defaultReducedBands, 14, 12, 20),
      pending(nullptr),
      pendingCount(0) {}

void UnlockedMS::stage(const double* samples, int n) {
  if (!resampling || !resampler.isEnabled()) {
    // Equal integer rates leave the converter disabled: blocks pass straight through.
    pending = samples;
    pendingCount = std::max(0, n);
    return;
  }
  typedef tensl::Container::VectorRange<double, tensl::tensl_tag> Range;
  const int count = n > 0 ? resampler.outputSize(static_cast<unsigned int>(n)) : 0;
  const int written = n > 0 ? resampler.convert(Range(const_cast<double*>(samples), n),
                                                Range(scratch.data(), count))
                            : 0;
  pending = scratch.data();
  pendingCount = std::max(0, written);
}

void UnlockedMS::start_flush() {
  if (!resampling) return;
  // The converter computes its own tail: the outputs that its delay still
  // owes, as if the input went on with zeros. The space's init made the
  // converter output buffer large enough for them.
  typedef tensl::Container::VectorRange<double, tensl::tensl_tag> Range;
  const int written = resampler.drain(Range(scratch.data(), scratch.size()));
  pending = scratch.data();
  pendingCount = std::max(0, written);
}

bool UnlockedMS::feed_pending(int n) {
  if (pendingCount == 0) return false;
  const int m = std::min(n, pendingCount);
  if (m > 0) {
    framesAnalysed += consume(pending, static_cast<unsigned int>(m));
    pending += m;
    pendingCount -= m;
  }
  return pendingCount > 0;
}

}  // namespace internal
}  // namespace zdesc
