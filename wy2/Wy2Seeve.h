// Sorting of partial sets and the harmonic sieve.
#pragma once

#include "wy2/Wy2Partials.h"

namespace Wy2 {

// Present entries (states 1 to 3) first, then by rising frequency / falling amplitude.
bool f_cmp(const PartialSet::PartialParam& a, const PartialSet::PartialParam& b);
bool a_cmp(const PartialSet::PartialParam& a, const PartialSet::PartialParam& b);

// Sort all entries (count < 0) or fill the first count places; return the number
// of present entries at the front of the sorted part.
int Wy2FreqSortPartials(PartialSet& set, int count);
int Wy2AmplSortPartials(PartialSet& set, int count);

// Largest number of harmonic slots the sieve makes.
constexpr int kWy2MaxHarmonics = 65536;

// Slot h-1 of harmonics receives the strongest peak near harmonic h of f0
// (tolerance in percent of f0, at most 50), relabelled ident h, state 2.
// Returns the number of harmonics found. peaks is sorted by frequency.
int Wy2Seeve(PartialSet& peaks, PartialSet& harmonics, float f0, float tolerance, float sampleRate,
             int maxHarmonic, double inharmonicity);

}  // namespace Wy2
