// The converter instantiated once, over contiguous views of doubles.
#include "zorvancommon/Resampler.h"

namespace zorvancommon {
template class Resampler<tensl::Container::VectorRange<double, tensl::tensl_tag>>;
}  // namespace zorvancommon
