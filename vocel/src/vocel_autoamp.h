// vocel_autoamp: formant amplitudes from the formant gain model.
#ifndef VOCEL_VOCEL_AUTOAMP_H
#define VOCEL_VOCEL_AUTOAMP_H

#include "vocel/src/vocel_common.h"
#include "vocel/src/vocel_gain.h"

extern "C" {

typedef struct _vocel_autoamp {
  t_object ob;
  void *out_amp;
  t_atom result[VOCEL_MAXLIST];
  t_atom_long result_count;
  double freq[VOCEL_MAXLIST];  // formant frequencies in Hz
  t_atom_long freq_count;
  double bw[VOCEL_MAXLIST];  // formant bandwidths in Hz
  t_atom_long bw_count;
  double scaler;
  double gain_table[VOCEL_GAIN_TABLE_SIZE];
  t_atom_long changed;
} t_vocel_autoamp;

void vocel_autoamp_setup(void);
}

#endif
