// vocel_autobend: the first two formant frequencies adapted to the fundamental.
#ifndef VOCEL_VOCEL_AUTOBEND_H
#define VOCEL_VOCEL_AUTOBEND_H

#include "vocel/src/vocel_common.h"

extern "C" {

typedef struct _vocel_autobend {
  t_object ob;
  void *out_freq;
  t_atom result[VOCEL_MAXLIST];
  t_atom_long result_count;
  double freq[VOCEL_MAXLIST];  // formant frequencies in Hz
  t_atom_long freq_count;
  double fund;  // fundamental in Hz
  t_atom_long changed;
} t_vocel_autobend;

void vocel_autobend_setup(void);
}

#endif
