// vocel_autobw: formant bandwidths from a parabola in the logarithm of the frequency through
// three reference points.
#ifndef VOCEL_VOCEL_AUTOBW_H
#define VOCEL_VOCEL_AUTOBW_H

#include "vocel/src/vocel_common.h"

extern "C" {

typedef struct _vocel_autobw {
  t_object ob;
  void *out_bw;
  t_atom result[VOCEL_MAXLIST];
  t_atom_long result_count;
  double freq[VOCEL_MAXLIST];  // formant frequencies in Hz
  t_atom_long freq_count;
  double f1, f2, f3;     // reference frequencies in Hz
  double bw1, bw2, bw3;  // reference bandwidths in Hz
  double c0, c1, c2;     // bw = c0 + c1 ln f + c2 (ln f)^2
  t_atom_long changed;
} t_vocel_autobw;

void vocel_autobw_setup(void);
}

#endif
