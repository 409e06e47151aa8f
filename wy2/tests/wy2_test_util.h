// Small builders shared by the library's tests.
#pragma once

#include "wy2/Wy2.h"

namespace wy2test {

// The default holdTime comes after state in the argument list, so a call may stop at state and get
// a hold time of 0.
inline Wy2::PartialSet::PartialParam entry(int ident, float freq, float amp, float phase, int state,
                                           double holdTime = 0.0) {
  Wy2::PartialSet::PartialParam e;
  e.ident = ident;
  e.freq = freq;
  e.amp = amp;
  e.phase = phase;
  e.holdTime = holdTime;
  e.state = state;
  return e;
}

inline Wy2::ChordSet::PartialParam chord(int ident, float freq, float amp, float phase, int state) {
  Wy2::ChordSet::PartialParam e;
  e.ident = ident;
  e.freq = freq;
  e.amp = amp;
  e.phase = phase;
  e.state = state;
  return e;
}

// Exact comparison of every field: -0.0 passes as zero, while a NaN in one field makes the result
// false.
inline bool isZero(const Wy2::PartialSet::PartialParam& e) {
  return e.ident == 0 && e.freq == 0.f && e.amp == 0.f && e.phase == 0.f && e.holdTime == 0.0 &&
         e.state == 0;
}

}  // namespace wy2test
