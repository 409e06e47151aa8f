// vocel_cslope: spectral slope correction of formant amplitudes.
#ifndef VOCEL_VOCEL_CSLOPE_H
#define VOCEL_VOCEL_CSLOPE_H

#include "vocel/src/vocel_common.h"

extern "C" {

typedef struct _vocel_cslope {
  t_object ob;
  void *out_amp;
  t_atom result[VOCEL_MAXLIST];
  t_atom_long result_count;
  double amp[VOCEL_MAXLIST];  // formant amplitudes
  t_atom_long amp_count;
  double freq[VOCEL_MAXLIST];  // formant frequencies in Hz
  t_atom_long freq_count;
  double coefamp;     // amplitude coefficient
  double scaler;      // scale of the rule-based slope factor
  double fund;        // fundamental in Hz
  double cslope;      // slope value; negative selects the rule by voice type
  double meanfund;    // mean fundamental in Hz
  t_atom_long sex;    // 0 female, 1 male, 2 castrato
  double p1, p2, p3;  // slope curve shape and power of the fundamental ratio
  t_atom_long changed;
} t_vocel_cslope;

void vocel_cslope_setup(void);
void *vocel_cslope_new(t_symbol *s, long argc, t_atom *argv);
void vocel_cslope_bang(t_vocel_cslope *x);
}

#endif
