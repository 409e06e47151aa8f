// tressel~: a bank of up to 10 formants synthesized by FOF grains. At every period of the
// fundamental each formant starts one FOF: a sinusoid at the formant's frequency, damped by its
// bandwidth, under a raised-cosine attack and final decay, mixed into the outlets by channel gains.
#ifndef SYNTH_TRESSEL_H
#define SYNTH_TRESSEL_H

#include <cstdint>

#include "host_api.h"
#include "synth/src/synth_common.h"

#define TRESSEL_MAXFORMANTS 10
// Outlets a box may ask for; a larger count is cut to this, as the host's signal counts are
// 16-bit and every outlet costs a vector.
#define TRESSEL_MAXCHANS 4096

struct t_fof {
  t_fof *next;
  t_fof *next_free;
  int64_t remaining;
  int64_t decay_len;
  int64_t delay;
  double gains[SYNTH_NGAINS];
  double res_a1, res_a2;
  double y1, y2;
  double attack_coef, attack_y1, attack_y2;
  double decay_coef, decay_y1, decay_y2;
  int64_t attack_left;
  uint32_t epoch;
};

// The settings of a formant that messages change.
struct t_formant_settings {
  double amp;
  double freq;
  double bw;
  double debatt;
  double tex;
  double atten;
};

// The values the signal routine derives from a formant's settings, with the frequency and
// bandwidth they were derived from (env holds the durations and the rate).
struct t_formant {
  synth_env_consts env;
  double freq, bw;
  double omega_s;
  double bw_gain;
  double res_a1;
  double res_a2;
  double phase1;
  double phase2;
  double pi_bw;
};

// The settings that messages change. The handlers keep theirs in `msg` and publish it whole
// after each change; the signal routine works on `live`, taken before each sample it computes.
// The fundamental follows the signal inlet in the routine too: a published one replaces the
// routine's only when a message changed it.
struct t_tressel_settings {
  synth_shared<double> fundamental;
  double octaviation;
  double gains[SYNTH_NGAINS];
  t_formant_settings formants[TRESSEL_MAXFORMANTS];
};

// A FOF start asked for by a handler, carried out by the signal routine. It carries the
// formant's settings, the gains and the octaviation as they were when it was asked for.
struct t_tressel_start {
  int64_t formant;
  double fundamental;
  double delay;
  double gains[SYNTH_NGAINS];
  uint32_t epoch;
  double octaviation;
  t_formant_settings settings;
};

struct t_tressel {
  t_pxobject ob;
  void *proxy;
  long inletnum;
  int64_t nformants;
  t_fof grains[SYNTH_MAXGRAINS + 1];
  t_formant formants[TRESSEL_MAXFORMANTS];  // the signal routine's derived values
  int64_t oct_count;
  int64_t maxgrains;
  int64_t nchans;
  double pulse_acc;
  double one_over_sr;
  int32_t sr;
  int32_t overlap_flag;
  int16_t f0_signal;
  double pi;
  double twopi;
  double pi_over_sr;
  double nyquist;
  t_tressel_settings msg;   // the handlers' settings
  t_tressel_settings live;  // the signal routine's settings
  synth_mailbox<t_tressel_settings> mail;
  synth_queue<t_tressel_start> starts;
  uint32_t reset_epoch;
  // "tressel~:too many overlaps" of the signal routine, posted by the ring's clock
  synth_notes<> notes;
};

extern t_class *tressel_class;

// Starts a FOF of formant k with the signal routine's settings, its derived values renewed when
// the settings or the rate changed.
int newpulse(t_tressel *x, t_fof *grain, int64_t k, double fundamental, double delay,
             const double *gains, uint32_t epoch);
// Publishes the handlers' settings to the signal routine.
void tressel_publish(t_tressel *x);
// Claims a free grain and starts a FOF of formant k: at once in the signal routine (audio true),
// else handed over to the routine's next vector. False when no grain is free.
bool tressel_start_fof(t_tressel *x, int64_t k, double fundamental, double delay, bool audio);

// The clock's callback: posts the lines the signal routine stored.
void tressel_post_notes(t_tressel *x);

extern "C" {
void *tressel_new(t_symbol *s, long argc, t_atom *argv);
void tressel_free(t_tressel *x);
void tressel_dsp(t_tressel *x, t_object *dsp64, short *count, double samplerate, long maxvectorsize,
                 long flags);
void tressel_perform(t_tressel *x, t_object *dsp64, double **ins, long numins, double **outs,
                     long numouts, long sampleframes, long flags, void *userparam);
void tressel_set_float(t_tressel *x, double f);
void tressel_set_int(t_tressel *x, t_atom_long n);
void tressel_assist(t_tressel *x, void *b, long m, long a, char *s);
void tressel_bang(t_tressel *x);
void tressel_reset(t_tressel *x);
void tressel_start(t_tressel *x, t_symbol *s, long argc, t_atom *argv);
void tressel_trigger(t_tressel *x, t_symbol *s, long argc, t_atom *argv);
void tressel_vectors(t_tressel *x, t_symbol *s, long argc, t_atom *argv);
void tressel_panmix(t_tressel *x, t_symbol *s, long argc, t_atom *argv);
void tressel_formant(t_tressel *x, t_symbol *s, long argc, t_atom *argv);
void tressel_setup(void);
}

#endif
