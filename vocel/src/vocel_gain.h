// The formant gain model of vocel_fcomp and vocel_autoamp: a table of gains at 500 Hz steps and
// the combined gain of a set of formant resonators at one frequency.
#ifndef VOCEL_VOCEL_GAIN_H
#define VOCEL_VOCEL_GAIN_H

#include "host_api.h"

#define VOCEL_GAIN_TABLE_SIZE 12

// Fills the linear gains at 0, 500, ..., 5500 Hz.
void vocel_gain_table_init(double *table);
// The table gain at f: linear between the entries, constant from 5000 Hz on, and continuing the
// first segment below 0 Hz.
double vocel_table_gain(const double *table, double f);
// The product over the first n formants of each two-pole resonator's magnitude at f, scaled to
// 1 at 0 Hz; bandwidths below 1e-8 (or not numbers) count as 1e-8. 1 for n = 0.
double vocel_formant_gain(const double *freq, const double *bw, t_atom_long n, double f);

#endif
