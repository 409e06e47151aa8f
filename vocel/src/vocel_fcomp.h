// vocel_fcomp: amplitude of a compensation formant from the formant gain model.
#ifndef VOCEL_VOCEL_FCOMP_H
#define VOCEL_VOCEL_FCOMP_H

#include "vocel/src/vocel_common.h"
#include "vocel/src/vocel_gain.h"

extern "C" {

typedef struct _vocel_fcomp {
  t_object ob;
  void *out_amp;               // middle outlet
  void *out_freqcomp;          // left outlet
  void *out_bwcomp;            // right outlet
  double freq[VOCEL_MAXLIST];  // formant frequencies in Hz
  t_atom_long freq_count;
  double bw[VOCEL_MAXLIST];  // formant bandwidths in Hz
  t_atom_long bw_count;
  double freqcomp;  // compensation frequency in Hz
  double bwcomp;    // compensation bandwidth in Hz, passed through
  double ampcomp;   // the computed compensation amplitude
  double scaler;
  double gain_table[VOCEL_GAIN_TABLE_SIZE];
  t_atom_long changed;
} t_vocel_fcomp;

void vocel_fcomp_setup(void);
}

#endif
