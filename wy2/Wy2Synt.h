// Additive synthesis of the partials between two frames from one shared sine table.
#pragma once

#include "wy2/Wy2Partials.h"

namespace Wy2 {

struct Wy2SineTable {
  float* table = nullptr;
  double step = 0.0;   // phase of one entry
  double scale = 0.0;  // entries per radian
  int size = 0;
  int mask = 0;
};
extern Wy2SineTable s_sinus;

// (Re)builds the 65536-entry sine table; returns 1. Throws std::bad_alloc.
int Wy2AddSyntInit();
void Wy2Synth_FreeStatic();

// Adds the sinusoids of the partials present in left and right under the same
// ident to out, for the samples between the two frame times. Returns the number
// of samples written, 0 when there is none, -1 for right before left or when
// the sine table does not exist. Without phase, right's phases are overwritten.
int Wy2AddSynt(const PartialSet& left, PartialSet& right, float* out, int maxSamples, int skip,
               float sampleRate, bool withPhase, int* firstSample);

// Cubic phase track theta(t) = c0 + c1 t + c2 t^2 + c3 t^3 meeting both
// frequencies and phases; returns the number of extra cycles M.
int wy_get3Ord_phase_coef(float f1, float f2, float phase1, float phase2, float duration, float* c3,
                          float* c2, float* c1, float* c0);
int wy_get3Ord_phase_coef_d(double f1, double f2, double phase1, double phase2, double duration,
                            double* c3, double* c2, double* c1, double* c0);

}  // namespace Wy2
