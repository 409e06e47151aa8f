// The converter's least-squares low-pass (kept out of line: one translation
// unit carries the FIR design).
#ifndef ZORVANCOMMON_LOWPASSDESIGN_H
#define ZORVANCOMMON_LOWPASSDESIGN_H

#include "tensl/tensl_matrix.h"

namespace zorvancommon {

// Linear-phase least-squares FIR of the given order with gain 1 from 0 to
// edge and gain 0 from edge to 1 (fractions of the Nyquist frequency), equal
// band weights: a row of order + 1 coefficients.
tensl::Container::TenslMatrix<double> designLowpass(int order, double edge);

}  // namespace zorvancommon

#endif
