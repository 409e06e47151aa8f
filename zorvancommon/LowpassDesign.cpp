#include "zorvancommon/LowpassDesign.h"

// GCC 12 reports a use after free inside the toolkit's reference counting
// once the FIR design is inlined here; the counting is exercised under
// AddressSanitizer by the toolkit's and our tests, so the report is muted for
// this one include.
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
