/*
 * Describes an ideal low-pass as two adjoining bands and hands their edges and gains to firls,
 * whose coefficients it returns unchanged.
 */
#include "zorvancommon/LowpassDesign.h"

#include "tensl/sig_proc/tensl_firls"

namespace zorvancommon {

tensl::Container::TenslMatrix<double> designLowpass(int order, double edge) {
  tensl::Container::TenslMatrix<double> bands(1, 4, 0.0), gains(1, 4, 0.0);
  // An edge of 0.25 gives bands 0, 0.25, 0.25, 1 with gains 1, 1, 0, 0, so no transition gap is
  // left.
  bands(0, 1) = edge;
  bands(0, 2) = edge;
  bands(0, 3) = 1.0;
  gains(0, 0) = 1.0;
  gains(0, 1) = 1.0;
  return tensl::sig_proc::firls(order, bands, gains);
}

}  // namespace zorvancommon
