// zorvandescriptor~: the audio-descriptor analyser's object record and host glue.
//
// Threads. The audio thread runs the perform routines and, inside zdesc::zdesc::compute, the two
// frame callbacks; it only ever tries `critical` and drops the vector when the region is held.
// Builds (creation, "reconfigure", a new "descriptors" list, a rate change at DSP set-up, buffer
// analysis) hold `critical` and, while they replace the model and the ring, `lock` as well.
// `lock` is never taken by the audio thread: it keeps the clock's sender, the band accessors,
// "print", "listdescriptors", "dumpdescriptors" and "setvar" off a model or ring that a build is
// releasing. Order: `critical` before `lock`.
//
// The output ring is single-producer (the end-of-frame callback) single-consumer (the sender,
// serialised by `lock` when "analyzebuffer" and the clock both send); its indices are read and
// written with acquire/release atomics. It is sized by the build (and grown at DSP set-up) for
// the frames that several signal vectors or hops complete, and the sender sends every frame that
// waits; a frame that finds it full is counted in `lost_frames` and the clock posts the count.
#ifndef ZORVANDESCRIPTOR_ZORVANDESCRIPTOR_H
#define ZORVANDESCRIPTOR_ZORVANDESCRIPTOR_H

#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "host_api.h"
#include "zorvandescriptor/src/zd_passage.h"
#include "zorvandescriptor/src/zd_ring.h"

namespace zdesc {
class zdesc;
}

// Object states.
enum { ZD_STATE_CREATING = 0, ZD_STATE_NOT_BUILT = 1, ZD_STATE_CONFIGURED = 2, ZD_STATE_BUILT = 3 };

struct _zorvandescriptor;

// The analysis model every build replaces: the facade object and its owner.
struct zdesc_model {
  zdesc::zdesc *desc;
  _zorvandescriptor *owner;
};

// What a build derives from the settings and the selection, kept as one value: the model, the
// selection's catalogue indices and the outlet slot of each (variation, descriptor), the window
// and hop in samples it was made for and the chroma range it took. A build that may be undone
// (a new "descriptors" list) makes a fresh value beside the one in force and either frees the
// old one whole or puts it back whole.
struct zd_build {
  zdesc_model *model = nullptr;
  std::vector<int32_t> descriptor_ids;
  std::map<int32_t, int32_t> outmap;  // variation * descriptors + index -> slot
  int32_t model_window = 0;
  int32_t model_hop = 0;
  float chroma_low = 77.0f;
  float chroma_high = 10000.0f;

  zd_build() = default;
  zd_build(const zd_build &) = delete;
  zd_build &operator=(const zd_build &) = delete;
  ~zd_build();
};

// Values the band-limit attributes are declared with: their getters report at most as many.
enum { ZD_SPECTRAL_BANDS_SIZE = 1080, ZD_REDUCED_BANDS_SIZE = 8, ZD_CHROMA_BANDS_SIZE = 1000 };

// The three band lists the facade reports.
enum zd_band_kind { ZD_MEL_BANDS, ZD_REDUCED_BANDS, ZD_CHROMA_BANDS };

// A band-limit attribute: `count` bands, 2 x count values (low, high per band) in Hz.
struct zdesc_bands {
  int32_t count = 0;
  std::vector<float> values;
};

typedef struct _zorvandescriptor {
  t_pxobject ob;
  int32_t state;
  double *inbuf;
  int32_t inbuf_size;
  float samplerate;
  t_symbol *window;
  int32_t ring_size;  // frames of `ring`; 0 without one
  zd_ring *ring;
  int32_t read_index;   // atomic: written by the sender (under `lock`)
  int32_t write_index;  // atomic: written by the end-of-frame callback
  int32_t last_frames;
  int32_t vector_size;  // the host's largest signal vector, from DSP set-up (0 before)
  int32_t lost_frames;  // atomic: frames a full ring dropped, not yet posted by the clock
  double time_origin;
  uint8_t active;  // atomic: read once per signal vector
  int32_t WindowSize;
  int32_t HopSize;
  int32_t ResampleTo;
  uint8_t FFTPadding;
  int32_t NumBands;
  zdesc_bands *SpectralBands;
  int32_t NumReducedBands;
  zdesc_bands *ReducedBands;
  int32_t NumAutoCorrCoeffs;
  int32_t NumHarmonics;
  float ChromaResolution;
  float ChromaTuning;
  zdesc_bands *ChromaBands;
  zdesc_bands *ChromaRange;
  int32_t NumMFCCs;
  uint8_t MfccFftBandNormMax;
  uint8_t MfccRemoveEnergy;
  float F0MaxFreq;
  float F0Min;
  float F0Max;
  float F0AmpThreshold;
  float SpectralRolloffThreshold;
  int32_t HarmonicSpectralDeviationStopBand;
  float HarmonicSpectralRolloffThreshold;
  int32_t PerceptualSpectralDeviationStopBand;
  float PerceptualSpectralRolloffThreshold;
  int32_t num_descriptors;
  std::vector<t_symbol *> *descriptors;
  std::map<int32_t, int32_t> *varmap;
  zd_build *build;  // what the build in force derives
  t_critical critical;
  t_clock *clock;
  void *out_descriptors;
  void *out_time;
  void *out_dump;
  std::recursive_mutex *lock;
  // A failure of the analysis in the signal routine, posted by the clock: the routine writes
  // the text and then sets the flag (release), the clock posts it and clears the flag. One
  // failure waits at a time; later ones are dropped until it is posted.
  int32_t audio_error_pending;
  char audio_error[256];
} t_zorvandescriptor;

// Process-wide tables, filled once by main().
extern std::map<std::string, int32_t> *descrmap;
extern int32_t num_descr_available;
extern t_symbol *window_symbol[4];
extern t_symbol *sym_list;
extern t_class *zorvandescriptor_class;

extern const char *const zorvandescriptor_version;

// Fills the process-wide tables from the facade's catalogue (main, step 2, and tests).
void zorvandescriptor_init_tables();

extern "C" {

// ---- lifecycle (zorvandescriptor.cpp) -------------------------------------------------------
void *zorvandescriptor_new(t_symbol *s, long argc, t_atom *argv);
void zorvandescriptor_free(t_zorvandescriptor *x);
void zdesc_model_init(t_zorvandescriptor *x);
void zdesc_clear(t_zorvandescriptor *x);
int zorvandescriptor_rebuild_nolock(t_zorvandescriptor *x);
void zorvandescriptor_reconfigure(t_zorvandescriptor *x, t_symbol *s, long argc, t_atom *argv);
void zorvandescriptor_reset(t_zorvandescriptor *x, t_symbol *s, long argc, t_atom *argv);
void zorvandescriptor_toggle(t_zorvandescriptor *x, t_atom_long n);
// The host-only "plan" call (zd_plan_query.h): the plan of a build at another rate.
void *zorvandescriptor_plan(t_zorvandescriptor *x, struct zd_plan_query *q);

// ---- signal path, ring and clock ------------------------------------------------------------
void zorvandescriptor_dsp64(t_zorvandescriptor *x, t_object *dsp64, short *count, double samplerate,
                            long maxvectorsize, long flags);
void zorvandescriptor_perform64(t_zorvandescriptor *x, t_object *dsp64, double **ins, long numins,
                                double **outs, long numouts, long sampleframes, long flags,
                                void *userparam);
void zorvandescriptor_dsp(t_zorvandescriptor *x, t_signal **sp, short *count);
t_int *zorvandescriptor_perform(t_int *w);
int zorvandescriptor_analyse(t_zorvandescriptor *x, int n, double *samples);
// The facade's data and end-of-frame callbacks: they fill the ring frame being written.
void zorvandescriptor_datacb(int index, int variation, int n, const double *values, void *user);
void zorvandescriptor_endcb(double seconds, void *user);
void *zorvandescriptor_alarm(t_zorvandescriptor *x);
// Sends every frame that waits in the ring when it is called, oldest first.
void zorvandescriptor_output(t_zorvandescriptor *x);

// ---- buffer analysis -------------------------------------------------------------------------
void zorvandescriptor_analyse_buffer(t_zorvandescriptor *x, t_symbol *s, long argc, t_atom *argv);

// ---- attributes (zorvandescriptor_attr.cpp) ---------------------------------------------------
t_max_err zorvandescriptor_descriptors_get(t_zorvandescriptor *x, t_object *attr, long *ac,
                                           t_atom **av);
t_max_err zorvandescriptor_descriptors_set(t_zorvandescriptor *x, t_object *attr, long ac,
                                           t_atom *av);
t_max_err zorvandescriptor_active_get(t_zorvandescriptor *x, t_object *attr, long *ac, t_atom **av);
t_max_err zorvandescriptor_active_set(t_zorvandescriptor *x, t_object *attr, long ac, t_atom *av);
t_max_err zorvandescriptor_window_get(t_zorvandescriptor *x, t_object *attr, long *ac, t_atom **av);
t_max_err zorvandescriptor_window_set(t_zorvandescriptor *x, t_object *attr, long ac, t_atom *av);
// The setter of the numeric attributes without one of their own: checks the declared range.
t_max_err zorvandescriptor_number_set(t_zorvandescriptor *x, t_object *attr, long ac, t_atom *av);
t_max_err zorvandescriptor_NumBands_set(t_zorvandescriptor *x, t_object *attr, long ac, t_atom *av);
t_max_err zorvandescriptor_NumReducedBands_set(t_zorvandescriptor *x, t_object *attr, long ac,
                                               t_atom *av);

// ---- band limits -------------------------------------------------------------------------------
t_max_err zorvandescriptor_mel_bands_set(t_zorvandescriptor *x, t_object *attr, long ac,
                                         t_atom *av);
t_max_err zorvandescriptor_mel_bands_get(t_zorvandescriptor *x, t_object *attr, long *ac,
                                         t_atom **av);
t_max_err zorvandescriptor_reduced_bands_set(t_zorvandescriptor *x, t_object *attr, long ac,
                                             t_atom *av);
t_max_err zorvandescriptor_reduced_bands_get(t_zorvandescriptor *x, t_object *attr, long *ac,
                                             t_atom **av);
t_max_err zorvandescriptor_chroma_bands_get(t_zorvandescriptor *x, t_object *attr, long *ac,
                                            t_atom **av);
t_max_err zorvandescriptor_chromarange_bands_set(t_zorvandescriptor *x, t_object *attr, long ac,
                                                 t_atom *av);
t_max_err zorvandescriptor_chromarange_bands_get(t_zorvandescriptor *x, t_object *attr, long *ac,
                                                 t_atom **av);
void zorvandescriptor_mel_bands_dump(t_zorvandescriptor *x);
void zorvandescriptor_reduced_bands_dump(t_zorvandescriptor *x);
void zorvandescriptor_chroma_bands_dump(t_zorvandescriptor *x);
void zorvandescriptor_chromarange_bands_dump(t_zorvandescriptor *x);

// ---- reports and variations (zorvandescriptor_report.cpp) --------------------------------------
void zorvandescriptor_print(t_zorvandescriptor *x);
void zorvandescriptor_list(t_zorvandescriptor *x);
void zorvandescriptor_dump(t_zorvandescriptor *x);
void zorvandescriptor_assist(t_zorvandescriptor *x, void *b, long kind, long index, char *text);
void zorvandescriptor_set_variation(t_zorvandescriptor *x, t_symbol *s, long argc, t_atom *argv);

}  // extern "C"

// ---- shared helpers ---------------------------------------------------------------------------

// The analysis rate a build at input rate `sr` takes: ResampleTo, or `sr` where ResampleTo is
// above it. The attribute itself keeps the value the user gave.
int32_t zd_analysis_rate(const t_zorvandescriptor *x, float sr);
// ChromaRange's high limit as the build in force takes it: below half its analysis rate.
float zd_chroma_high(const t_zorvandescriptor *x, float high);

// The host's outlets take a 16-bit atom count.
short zd_out_count(long n);
// Sizes a fresh ring for the build in force (its model and selection), the ring in force freed
// first; false, the object left unbuilt with the reason posted, where that fails. The caller
// holds `critical` and `lock`.
bool zd_resize_ring(t_zorvandescriptor *x);
// Grows `inbuf` to at least n samples (contents are not kept); false when memory is exhausted.
bool zdesc_grow_inbuf(t_zorvandescriptor *x, long n);
// The number an atom holds as a 32-bit float, 0 for a symbol.
float zd_atom_float(const t_atom *a);
// The integer an atom holds (a float truncated toward zero), saturated to 32 bits: a value
// beyond them is its nearer end, never its low 32 bits. 0 for a symbol.
int32_t zd_atom_int32(const t_atom *a);
bool zd_is_number(const t_atom *a);
// The limits of every band in force in the facade of the current model (none without a model),
// as the band queries and "print" report them. Takes `lock`; throws only on exhausted memory.
std::vector<float> zd_bands_in_force(t_zorvandescriptor *x, zd_band_kind which);

#endif
