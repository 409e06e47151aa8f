#include "zorvancommon/LowpassDesign.h"

// GCC 12 at -O2 (not under the sanitizers, which inline differently) warns
// "pointer may be used after free" at the count decrement of the storage
// handle's release(): firls passes its band edges by value, and the warning
// pairs the release of that copy, which may free the shared count, with the
// later release of the original. The copy took its own reference, so the
// first release only lowers the count and the second frees it; the flow
// analysis cannot see the count's value. Valgrind runs this design clean in a
// plain -O2 build. The report is muted for this one include.
#if defined(__GNUC__) && !defined(__clang__) && __GNUC__ >= 12
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wuse-after-free"
#endif
#include "tensl/sig_proc/tensl_firls"
#if defined(__GNUC__) && !defined(__clang__) && __GNUC__ >= 12
#pragma GCC diagnostic pop
#endif

namespace zorvancommon {

tensl::Container::TenslMatrix<double> designLowpass(int order, double edge) {
  tensl::Container::TenslMatrix<double> bands(1, 4, 0.0), gains(1, 4, 0.0);
  bands(0, 1) = edge;
  bands(0, 2) = edge;
  bands(0, 3) = 1.0;
  gains(0, 0) = 1.0;
  gains(0, 1) = 1.0;
  return tensl::sig_proc::firls(order, bands, gains);
}

}  // namespace zorvancommon
