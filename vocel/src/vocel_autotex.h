// vocel_autotex: one formant attack time from a width, a bandwidth and a level.
#ifndef VOCEL_VOCEL_AUTOTEX_H
#define VOCEL_VOCEL_AUTOTEX_H

#include "vocel/src/vocel_common.h"

extern "C" {

typedef struct _vocel_autotex {
  t_object ob;
  double bw;     // formant bandwidth in Hz
  double sw;     // width in Hz
  double level;  // minus the level in dB: +40 stands for -40 dB
  void *out_tex;
} t_vocel_autotex;

void vocel_autotex_setup(void);
}

#endif
