// vocel_spcor: formant amplitudes corrected for bandwidths and attack times.
#ifndef VOCEL_VOCEL_SPCOR_H
#define VOCEL_VOCEL_SPCOR_H

#include "vocel/src/vocel_common.h"

extern "C" {

typedef struct _vocel_spcor {
  t_object ob;
  void *out_amp;
  t_atom result[VOCEL_MAXLIST];
  t_atom_long result_count;
  double amp[VOCEL_MAXLIST];  // formant amplitudes
  t_atom_long amp_count;
  double bw[VOCEL_MAXLIST];  // formant bandwidths in Hz
  t_atom_long bw_count;
  double tex[VOCEL_MAXLIST];  // attack times in ms
  t_atom_long tex_count;
  t_atom_long changed;
} t_vocel_spcor;

void vocel_spcor_setup(void);
}

#endif
