// fog~: granular (FOG) and PSOLA synthesis out of a buffer~. Grains read the buffer from a start
// position at a transposition rate under a raised-cosine attack, an exponential decay over the
// grain (the band) and a raised-cosine final decay; they start periodically (density), by
// message, or from pitch markers read out of SDIF frames, and mix into 1, 2, 4 or 8 outlets.
#ifndef SYNTH_FOG_H
#define SYNTH_FOG_H

#include <cstdint>

#include "host_api.h"
#include "host_buffer.h"
#include "host_sdif.h"
#include "synth/src/synth_common.h"

struct t_grain {
  t_grain *next;        // next active grain (record 0: first active grain)
  t_grain *next_free;   // next free grain (record 0: first free grain)
  int64_t remaining;    // samples still to play
  int64_t attack_left;  // the attack shapes a played sample while this is 2 or more
  int64_t decay_len;    // the final decay shapes a played sample while remaining <= this
  int64_t delay;        // samples to wait before the first played sample
  double gains[SYNTH_NGAINS];
  double phase;      // read position in buffer frames
  double increment;  // transposition
  double amp;
  double amp_decay;
  double attack_coef, attack_y1, attack_y2;
  double decay_coef, decay_y1, decay_y2;
  uint32_t epoch;  // resets counted when the grain began
};

// The settings that messages change. The handlers keep theirs in `msg` and publish it whole
// after each change; the signal routine works on `live`, taken before each sample it computes.
// Each published copy is numbered, and each start a message asks for carries the number of the
// copy then in force: the signal routine takes the starts asked for before a copy before it
// takes that copy.
// Position, amplitude, density, time and onoff are changed by the signal routine too (the
// position signal, the marker events): a published value of one of them replaces the routine's
// only when a message changed it.
struct t_fog_settings {
  synth_shared<double> position;  // read position in s
  synth_shared<double> amplitude;
  synth_shared<double> density;
  synth_shared<double> time;  // PSOLA read time in s
  synth_shared<int32_t> onoff;
  double transposition;
  double octaviation;
  double band;
  double debatt;
  double tex;
  double atten;
  double gains[SYNTH_NGAINS];
  int32_t interp;
  double vuv;
  double speed;
  double ps_cf;
  double vib_weight;
  double trans_cf;
  double offset;
  double fund;
  double pitch;
  t_symbol *sdif_name;
  uint32_t seq;  // copies the handlers have published, this one included
};

// Everything a grain start reads: its arguments and the object's envelope settings and gains,
// taken when the start is asked for (a handler hands it to the signal routine).
struct t_fog_start {
  double amplitude, density, transposition, position, delay;
  int32_t onoff;
  double ps_cf;
  double tex, atten, debatt, band, octaviation;
  double gains[SYNTH_NGAINS];
  uint32_t epoch;
  // A start asked for by a message takes the object's amplitude, onoff and (when own_position
  // is 0) position as the signal routine holds them, unless a message changed them after the
  // start was asked for: the handlers' change counts at that moment.
  int32_t from_message, own_position;
  uint32_t amplitude_changes, position_changes, onoff_changes;
  uint32_t settings_seq;  // the number of the handlers' copy in force when it was asked for
};

struct t_fog {
  t_pxobject ob;
  void *proxy[8];
  long inletnum;
  t_symbol *bufname;
  t_buffer *buffer;
  t_grain grains[SYNTH_MAXGRAINS + 1];
  int64_t oct_count;
  int64_t maxgrains;
  int64_t nchans;
  double last_band;
  double band_decay;
  double pulse_acc;
  double one_over_sr;
  synth_env_consts env;  // of the last grain started
  double pi;
  double minus_pi_over_sr;
  int32_t sr;
  int32_t overlap_flag;
  int16_t position_signal;
  t_sdif_buffer *sdif_buffer;
  int32_t lookup_mode;
  double marker_acc;
  // the envelope of the marker grains (signal routine)
  double ps_debatt;
  double ps_tex;
  double ps_atten;
  double rate;  // marker clock, Hz (signal routine)
  double fourpoint[256][4];
  t_fog_settings msg;   // the handlers' settings
  t_fog_settings live;  // the signal routine's settings
  synth_mailbox<t_fog_settings> mail;
  // hand-over of grain starts, resets and "getfog" events from the handlers to the signal
  // routine
  synth_queue<t_fog_start> starts;
  // Starts taken from the queue during a vector, before a copy of the settings published after
  // them: their amplitude, onoff and position settled then, they begin at the next vector
  // (signal routine).
  t_fog_start parked[SYNTH_MAXGRAINS];
  int32_t nparked;
  uint32_t reset_epoch;
  uint32_t getfog_requests;
  // console lines of the signal routine, posted by the ring's clock
  synth_notes<> notes;
};

// Console lines that the signal routine and the marker events post.
enum fog_note_kind {
  FOG_NOTE_OVERLAPS,   // "fog~:too many overlaps"
  FOG_NOTE_NO_SDIF,    // "fog~: no SDIF buffer!"
  FOG_NOTE_EMPTY,      // name: the SDIF-buffer holds no frame
  FOG_NOTE_DEL,        // "fog~: del < 0"
  FOG_NOTE_NO_MATRIX,  // time, name: a frame without a 1PSO matrix
  FOG_NOTE_DATATYPE,   // a = data type, time, name: not 32-bit floats
  FOG_NOTE_SIZE,       // a = rows, b = columns, time, name: a 1PSO matrix too small to read
  FOG_NOTE_FULL,       // time: no free grain for a marker grain
  FOG_NOTE_NO_NEXT     // "fog~: No next frame."
};

extern t_class *fog_class;
extern t_symbol *ps_SDIF_buffer_lookup;
extern t_symbol *ps_buffer;

// Engine (used by the handlers and the signal routine).
void fourpoint_init(t_fog *x);
int newpulse(t_fog *x, t_grain *grain, const t_fog_start &s);
// A start with the envelope settings and gains of st (the handlers' or the signal routine's).
t_fog_start fog_start_now(const t_fog *x, const t_fog_settings &st, double amplitude,
                          double density, double transposition, double position, double delay);
// A start asked for by a message, with the handlers' settings; explicit_position: the position
// is the message's own, not the object's.
t_fog_start fog_start_asked(const t_fog *x, double density, double position, double delay,
                            bool explicit_position);
// Publishes the handlers' settings to the signal routine.
void fog_publish(t_fog *x);
// Claims a free grain and starts it: at once in the signal routine (audio true), else handed
// over to the routine's next vector. False when no grain is free.
bool fog_start_grain(t_fog *x, t_fog_start s, bool audio);
// One marker event (PSOLA), in the signal routine (audio true): at a tick of the marker clock, or
// at the start of the vector after a "getfog".
void SDIFtuples_event(t_fog *x, bool audio);
// Posts a console line: at once from a message (audio false); from the signal routine through
// the note ring and its clock.
void fog_note(t_fog *x, bool audio, const synth_note &n);
// The clock's callback: posts the lines the signal routine stored.
void fog_post_notes(t_fog *x);
// The process-wide 16-bit generator of the unvoiced jitter; one step, the value drawn.
int16_t rand16();

extern "C" {
void *fog_new(t_symbol *s, long argc, t_atom *argv);
void fog_free(t_fog *x);
void fog_dsp(t_fog *x, t_object *dsp64, short *count, double samplerate, long maxvectorsize,
             long flags);
void fog_perform(t_fog *x, t_object *dsp64, double **ins, long numins, double **outs, long numouts,
                 long sampleframes, long flags, void *userparam);
void fog_set_float(t_fog *x, double f);
void fog_set_int(t_fog *x, t_atom_long n);
void fog_assist(t_fog *x, void *b, long m, long a, char *s);
void fog_dblclick(t_fog *x);
void fog_set(t_fog *x, t_symbol *s);
void fog_bang(t_fog *x);
void fog_reset(t_fog *x);
void fog_start(t_fog *x, t_symbol *s, long argc, t_atom *argv);
void fog_trigger(t_fog *x, t_symbol *s, long argc, t_atom *argv);
void fog_vectors(t_fog *x, t_symbol *s, long argc, t_atom *argv);
void fog_panmix(t_fog *x, t_symbol *s, long argc, t_atom *argv);

void SDIFtuples_set(t_fog *x, t_symbol *name);
void SDIFtuples_time(t_fog *x, double t);
void SDIFtuples_onoff(t_fog *x, t_atom_long n);
void SDIFtuples_interp(t_fog *x, t_atom_long n);
void SDIFtuples_ps_cf(t_fog *x, double v);
void SDIFtuples_vib_cf(t_fog *x, double v);
void SDIFtuples_trans_cf(t_fog *x, double v);
void SDIFtuples_offset(t_fog *x, double ms);
void SDIFtuples_VUVonoff(t_fog *x, double v);
void SDIFtuples_getfog(t_fog *x);
void SDIFtuples_speed(t_fog *x, double v);
void SDIFtuples_fund(t_fog *x, double f);
void SDIFtuples_pitch(t_fog *x, double v);
void fog_setup(void);
}

#endif
