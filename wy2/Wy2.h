// Peak and partial library: frames of peaks and partials, peak detection, the
// harmonic sieve, transforms, additive synthesis and the file layer.
#pragma once

#include "wy2/Wy2Partials.h"
#include "wy2/Wy2Peaks.h"
#include "wy2/Wy2Sdif.h"
#include "wy2/Wy2Seeve.h"
#include "wy2/Wy2Synt.h"

namespace Wy2 {

// 1 while the library is initialised.
extern int wyInitialised;

// Initialises the library once (name lengths, sine table, SDIF layer); returns 1.
int Wy2InitCond();
// Initialises without looking at the flag; returns 1.
int Wy2Init();
// Releases the library state; 1, or 0 when it was not initialised.
int Wy2DeInit();

}  // namespace Wy2
