// zorvandescriptor~: object lifecycle, analysis build, signal path, output ring and clock, and
// buffer analysis.
#include "zorvandescriptor/src/zorvandescriptor.h"

#include "zorvandescriptor/src/zd_limits.h"
#include "zorvandescriptor/src/zd_plan_query.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <new>
#include <stdexcept>

#include "descriptors/zdesc/zdesc.h"
#include "host_buffer.h"
#include "platform/atomics/OSAtomic.h"

std::map<std::string, int32_t> *descrmap = nullptr;
int32_t num_descr_available = 0;
t_symbol *window_symbol[4] = {nullptr, nullptr, nullptr, nullptr};
t_symbol *sym_list = nullptr;
t_class *zorvandescriptor_class = nullptr;

const char *const zorvandescriptor_version = "0.9.5";

namespace {

t_object *obj(t_zorvandescriptor *x) { return reinterpret_cast<t_object *>(x); }

int32_t load_acquire(const int32_t *p) { return __atomic_load_n(p, __ATOMIC_ACQUIRE); }
void store_release(int32_t *p, int32_t v) { __atomic_store_n(p, v, __ATOMIC_RELEASE); }

void release_ring(t_zorvandescriptor *x) {
  if (x->ring) x->ring->release();
  x->ring_size = 0;
  store_release(&x->read_index, 0);
  store_release(&x->write_index, 0);
}

// Frees a model and its facade; null after.
void free_model(zdesc_model *&m) {
  if (!m) return;
  delete m->desc;
  delete m;
  m = nullptr;
}

void release_model(t_zorvandescriptor *x) { free_model(x->build->model); }

void set_time_origin(t_zorvandescriptor *x) { clock_getftime(&x->time_origin); }

// The rate is read by "print" under the lock; the caller holds `critical`.
void set_samplerate(t_zorvandescriptor *x, float sr) {
  std::lock_guard<std::recursive_mutex> g(*x->lock);
  x->samplerate = sr;
}

// Samples at the analysis rate that one analysis call may complete frames with beyond its own
// input: the converter's tail that the end of a stream drains (about ten samples while the
// analysis rate is at or below the input's, as the object keeps it) and the rounding of the
// conversion.
const double kCallSlack = 32;
// Analysis calls (signal vectors, or hops of buffer analysis) whose frames the ring holds while
// they wait for the sender, and the shortest stretch of sound it holds the frames of.
const double kRingCalls = 4;
const double kRingSeconds = 0.1;
// Frames no ring goes beyond, whatever the settings.
const double kMaxRingFrames = 1 << 20;

// Frames the ring holds for the settings of the model in use and a frame of `slots` slots and
// `atoms` values: kRingCalls times what one call can complete (its input, the larger of the
// host's vector and the hop, at the analysis rate, plus kCallSlack, over the hop at the analysis
// rate rounded down, plus the frame a partly filled window completes), and at least kRingSeconds
// of frames; no more than ZD_RING_MAX_BYTES hold, never fewer than ZD_RING_FRAMES (which the
// build's ceilings keep within them).
int32_t ring_frames(const t_zorvandescriptor *x, size_t slots, size_t atoms) {
  const double sr = static_cast<double>(x->samplerate);
  const double ar = static_cast<double>(zd_analysis_rate(x, x->samplerate));
  if (!(sr > 0) || !(ar > 0) || x->build->model_hop <= 0) return ZD_RING_FRAMES;
  const double ratio = ar / sr;
  const double hop = std::max(1.0, std::floor(static_cast<double>(x->build->model_hop) * ratio));
  const long vector = x->vector_size > 0 ? x->vector_size : sys_getblksize();
  const double input = static_cast<double>(std::max<long>(vector, x->build->model_hop));
  const double per_call = std::floor((std::ceil(input * ratio) + kCallSlack) / hop) + 1;
  double frames = std::max(kRingCalls * per_call, std::ceil(kRingSeconds * ar / hop)) + 1;
  frames = std::min(frames, static_cast<double>(zd_ring_max_frames(static_cast<long long>(slots),
                                                                   static_cast<long long>(atoms))));
  frames = std::min(frames, kMaxRingFrames);
  return std::max(static_cast<int32_t>(ZD_RING_FRAMES), static_cast<int32_t>(frames));
}

// Sizes a fresh ring for the selection of the build that just succeeded. The ring in force is
// freed before the new one is made, so that the two never take memory at once; where the new
// one cannot be made, the object is left without a ring (the build fails).
void size_ring(t_zorvandescriptor *x, int32_t n) {
  std::vector<int32_t> capacities(static_cast<size_t>(n));
  size_t atoms = 0;
  for (int32_t k = 0; k < n; ++k) {
    const int dim =
        x->build->model->desc->get_dimensions((x->build->descriptor_ids)[static_cast<size_t>(k)]);
    capacities[static_cast<size_t>(k)] = dim > 0 ? dim : 0;
    atoms += static_cast<size_t>(capacities[static_cast<size_t>(k)]);
  }
  // The ceilings refuse such a selection before the build; this holds the bound regardless.
  if (zd_ring_bytes(ZD_RING_FRAMES, n, static_cast<long long>(atoms)) > ZD_RING_MAX_BYTES)
    throw std::length_error("the output ring's fewest frames take more than 2^26 bytes");
  const int32_t frames = ring_frames(x, capacities.size(), atoms);
  release_ring(x);
  if (!x->ring->make(frames, capacities.data(), capacities.size())) throw std::bad_alloc();
  x->num_descriptors = n;
  x->ring_size = frames;
  x->last_frames = 0;
}

// At DSP set-up: a ring too small for the new vector size grows. Where both rings fit in
// ZD_RING_MAX_BYTES at once, the frames that wait are kept, in order; otherwise the ring in
// force goes first and its waiting frames are counted lost. The caller holds `critical`, so the
// audio thread is out; `lock` keeps the sender out.
void grow_ring(t_zorvandescriptor *x) {
  std::lock_guard<std::recursive_mutex> g(*x->lock);
  if (x->state != ZD_STATE_BUILT || x->ring_size <= 0) return;
  zd_ring &old = *x->ring;
  const int32_t frames = ring_frames(x, old.slots(), old.frame_atoms);
  if (frames <= x->ring_size) return;
  const int32_t size = x->ring_size;
  int32_t r = load_acquire(&x->read_index);
  const int32_t w = load_acquire(&x->write_index);
  const long long grown = zd_ring_bytes(frames, static_cast<long long>(old.slots()),
                                        static_cast<long long>(old.frame_atoms));
  if (old.bytes() + grown <= ZD_RING_MAX_BYTES) {
    zd_ring fresh;
    if (!fresh.make(frames, old.capacity, old.slots())) {
      object_error(obj(x), "ZorvanDescriptor library: %s", "out of memory");
      return;
    }
    int32_t k = 0;
    for (; r != w; r = (r + 1) % size, ++k) {
      for (size_t j = 0; j < old.slots(); ++j) {
        const int32_t n = std::max(0, std::min(old.count(r, j), old.capacity[j]));
        std::copy(old.slot_atoms(r, j), old.slot_atoms(r, j) + n, fresh.slot_atoms(k, j));
        fresh.count(k, j) = n;
      }
      fresh.times[static_cast<size_t>(k)] = old.times[static_cast<size_t>(r)];
    }
    old.swap(fresh);
    x->ring_size = frames;
    store_release(&x->read_index, 0);
    store_release(&x->write_index, k);
    return;
  }
  // The capacities outlive the ring they are read from.
  std::vector<int32_t> capacities;
  try {
    capacities.assign(old.capacity, old.capacity + old.slots());
  } catch (const std::bad_alloc &) {
    object_error(obj(x), "ZorvanDescriptor library: %s", "out of memory");
    return;
  }
  __atomic_fetch_add(&x->lost_frames, (w - r + size) % size, __ATOMIC_RELAXED);
  release_ring(x);
  for (const int32_t f : {frames, size})
    if (x->ring->make(f, capacities.data(), capacities.size())) {
      x->ring_size = f;
      if (f != frames) object_error(obj(x), "ZorvanDescriptor library: %s", "out of memory");
      return;
    }
  object_error(obj(x), "ZorvanDescriptor library: %s", "out of memory");
  x->state = ZD_STATE_NOT_BUILT;
}

// Posts, once, how many frames a full ring dropped since the last post (clock, or the end of a
// buffer analysis; never the audio thread).
void post_lost_frames(t_zorvandescriptor *x) {
  const int32_t lost = __atomic_exchange_n(&x->lost_frames, 0, __ATOMIC_ACQ_REL);
  if (lost > 0)
    object_error(obj(x), "ZorvanDescriptor library: %ld frame%s lost: the output ring was full",
                 static_cast<long>(lost), lost == 1 ? "" : "s");
}

struct BuildError {};

// The analysis of n samples (none: the end of the input); a failure's text goes to `failed`.
template <class OnFailure>
int analyse_with(t_zorvandescriptor *x, int n, double *samples, OnFailure failed) {
  if (!x->build->model || !x->build->model->desc) return -1;
  try {
    x->last_frames = x->build->model->desc->compute(n, samples, zorvandescriptor_datacb, nullptr,
                                                    zorvandescriptor_endcb, x);
  } catch (const std::exception &e) {
    failed(e.what());
  }
  return x->last_frames;
}

// The analysis of one signal vector in the audio thread. A failure is not posted here (posting
// allocates and takes the console's lock): its text waits in the record for the clock.
int analyse_vector(t_zorvandescriptor *x, int n, double *samples) {
  return analyse_with(x, n, samples, [x](const char *what) {
    if (!load_acquire(&x->audio_error_pending)) {
      std::strncpy(x->audio_error, what, sizeof x->audio_error - 1);
      x->audio_error[sizeof x->audio_error - 1] = '\0';
      store_release(&x->audio_error_pending, 1);
    }
    clock_delay(x->clock, 0);
  });
}

// Before the chain is set up: the input buffer takes a vector of `vector_size` samples, and a
// new host rate rebuilds the analysis for it.
void dsp_prepare(t_zorvandescriptor *x, long vector_size) {
  critical_enter(x->critical);
  if (!zdesc_grow_inbuf(x, vector_size))
    object_error(obj(x), "ZorvanDescriptor library: %s", "out of memory");
  x->vector_size = static_cast<int32_t>(std::max(0L, std::min<long>(vector_size, INT32_MAX)));
  const float sr = sys_getsr();
  if (sr != x->samplerate) {
    set_samplerate(x, sr);
    if (x->state == ZD_STATE_BUILT) zorvandescriptor_rebuild_nolock(x);
  }
  grow_ring(x);
  critical_exit(x->critical);
}

}  // namespace

bool zd_resize_ring(t_zorvandescriptor *x) {
  std::lock_guard<std::recursive_mutex> g(*x->lock);
  try {
    size_ring(x, static_cast<int32_t>(x->build->descriptor_ids.size()));
    return true;
  } catch (const std::exception &e) {
    object_error(obj(x), "ZorvanDescriptor library: %s", e.what());
  }
  x->state = ZD_STATE_NOT_BUILT;
  return false;
}

short zd_out_count(long n) {
  if (n < 0) return 0;
  return n > SHRT_MAX ? static_cast<short>(SHRT_MAX) : static_cast<short>(n);
}

bool zd_is_number(const t_atom *a) { return a && (a->a_type == A_LONG || a->a_type == A_FLOAT); }

float zd_atom_float(const t_atom *a) {
  if (!zd_is_number(a)) return 0.0f;
  return a->a_type == A_LONG ? static_cast<float>(a->a_w.w_long)
                             : static_cast<float>(a->a_w.w_float);
}

int32_t zd_atom_int32(const t_atom *a) {
  if (!zd_is_number(a)) return 0;
  const t_atom_long v = atom_getlong(a);
  return v > INT32_MAX ? INT32_MAX : v < INT32_MIN ? INT32_MIN : static_cast<int32_t>(v);
}

bool zdesc_grow_inbuf(t_zorvandescriptor *x, long n) {
  if (n <= x->inbuf_size) return true;
  if (n > INT32_MAX) return false;
  double *p = static_cast<double *>(std::calloc(static_cast<size_t>(n), sizeof(double)));
  if (!p) return false;
  std::free(x->inbuf);
  x->inbuf = p;
  x->inbuf_size = static_cast<int32_t>(n);
  return true;
}

void zorvandescriptor_init_tables() {
  if (!descrmap) descrmap = new std::map<std::string, int32_t>;
  descrmap->clear();
  num_descr_available = zdesc::zdesc::get_num_descriptors();
  for (int32_t i = 0; i < num_descr_available; ++i)
    if (const char *name = zdesc::zdesc::get_descriptor_name(i)) (*descrmap)[name] = i;
  const char *names[4] = {"blackman", "hamming", "hanning", "hanning2"};
  for (int i = 0; i < 4; ++i) window_symbol[i] = gensym(names[i]);
  sym_list = gensym("list");
}

zd_build::~zd_build() { free_model(model); }

extern "C" {

// ---- frame callbacks (audio thread, or the thread of "analyzebuffer") ----------------------

void zorvandescriptor_datacb(int index, int variation, int n, const double *values, void *user) {
  t_zorvandescriptor *x = static_cast<t_zorvandescriptor *>(user);
  if (x->ring_size <= 0) return;
  auto it = x->build->outmap.find(variation * num_descr_available + index);
  if (it == x->build->outmap.end()) return;
  int32_t w = __atomic_load_n(&x->write_index, __ATOMIC_RELAXED);
  zd_ring &ring = *x->ring;
  if (it->second < 0 || static_cast<size_t>(it->second) >= ring.slots()) return;
  const size_t k = static_cast<size_t>(it->second);
  int32_t count = n < 0 ? 0 : std::min(n, ring.capacity[k]);
  if (!values) count = 0;
  t_atom *atoms = ring.slot_atoms(w, k);
  for (int32_t i = 0; i < count; ++i) atom_setfloat(&atoms[i], static_cast<float>(values[i]));
  ring.count(w, k) = count;
}

void zorvandescriptor_endcb(double seconds, void *user) {
  t_zorvandescriptor *x = static_cast<t_zorvandescriptor *>(user);
  if (x->ring_size <= 0) return;
  int32_t w = __atomic_load_n(&x->write_index, __ATOMIC_RELAXED);
  x->ring->times[static_cast<size_t>(w)] = seconds * 1000.0;
  int32_t next = (w + 1) % x->ring_size;
  // A full ring keeps the frames that wait and drops this, the newest one; the clock posts how
  // many were dropped.
  if (next == load_acquire(&x->read_index)) {
    __atomic_fetch_add(&x->lost_frames, 1, __ATOMIC_RELAXED);
    return;
  }
  store_release(&x->write_index, next);
}

// ---- lifecycle -------------------------------------------------------------------------------

void zdesc_model_init(t_zorvandescriptor *x) {
  x->build->model_window = x->WindowSize;
  x->build->model_hop = x->HopSize;
  const double sr = static_cast<double>(x->samplerate);
  zdesc_model *m = new zdesc_model{nullptr, x};
  try {
    m->desc = new zdesc::zdesc(sr, x->WindowSize / sr, x->HopSize / sr);
  } catch (...) {
    delete m;
    throw;
  }
  x->build->model = m;
}

void zdesc_clear(t_zorvandescriptor *x) {
  x->state = ZD_STATE_NOT_BUILT;
  x->build->descriptor_ids.clear();
  release_model(x);
  try {
    zdesc_model_init(x);
  } catch (const std::exception &e) {
    object_error(obj(x), "ZorvanDescriptor library: %s", e.what());
  }
}

void *zorvandescriptor_new(t_symbol *s, long argc, t_atom *argv) {
  (void)s;
  if (argc < 0 || !argv) argc = 0;
  t_zorvandescriptor *x = static_cast<t_zorvandescriptor *>(object_alloc(zorvandescriptor_class));
  if (!x) return nullptr;
  try {
    x->ring = new zd_ring;
    x->SpectralBands = new zdesc_bands;
    x->ReducedBands = new zdesc_bands;
    x->ChromaBands = new zdesc_bands;
    x->ChromaRange = new zdesc_bands;
    x->descriptors = new std::vector<t_symbol *>;
    x->build = new zd_build;
    x->varmap = new std::map<int32_t, int32_t>;
    x->lock = new std::recursive_mutex;
  } catch (const std::exception &e) {
    object_error(obj(x), "ZorvanDescriptor library: %s", e.what());
    zorvandescriptor_free(x);
    return nullptr;
  }
  __atomic_store_n(&x->active, 1, __ATOMIC_RELAXED);
  x->audio_error[0] = '\0';
  store_release(&x->audio_error_pending, 0);
  x->WindowSize = 1024;
  x->HopSize = 1024;
  x->ResampleTo = 22050;
  x->FFTPadding = 1;
  x->NumBands = 24;
  x->NumReducedBands = 4;
  x->NumAutoCorrCoeffs = 12;
  x->NumHarmonics = 20;
  x->ChromaResolution = 1.0f;
  x->ChromaTuning = 440.0f;
  x->NumMFCCs = 13;
  x->MfccFftBandNormMax = 1;
  x->MfccRemoveEnergy = 1;
  x->F0MaxFreq = 3000.0f;
  x->F0Min = 200.0f;
  x->F0Max = 1000.0f;
  x->F0AmpThreshold = 1.0f;
  x->SpectralRolloffThreshold = 0.95f;
  x->HarmonicSpectralDeviationStopBand = 10;
  x->HarmonicSpectralRolloffThreshold = 0.95f;
  x->PerceptualSpectralDeviationStopBand = 10;
  x->PerceptualSpectralRolloffThreshold = 0.95f;
  x->build->chroma_low = 77.0f;
  x->build->chroma_high = 10000.0f;

  // Creation arguments: [window size] [hop size] in samples, read only before the first
  // attribute argument, so that "@HopSize 256" never passes for a window or hop size.
  const long positional =
      attr_args_offset(static_cast<short>(std::min<long>(argc, SHRT_MAX)), argv);
  if (positional >= 1 && zd_is_number(&argv[0])) {
    const t_atom_long w = atom_getlong(&argv[0]);
    if (w > 0) x->WindowSize = w > INT32_MAX ? INT32_MAX : static_cast<int32_t>(w);
  }
  if (positional >= 2 && zd_is_number(&argv[1])) {
    const t_atom_long h = atom_getlong(&argv[1]);
    x->HopSize = h > 0 ? (h > INT32_MAX ? INT32_MAX : static_cast<int32_t>(h)) : 1;
  } else {
    x->HopSize = x->WindowSize;
  }

  x->state = ZD_STATE_CREATING;
  x->samplerate = sys_getsr();
  x->build->model_window = x->WindowSize;
  x->build->model_hop = x->HopSize;
  x->build->model = nullptr;
  x->window = window_symbol[0];
  x->num_descriptors = 0;
  x->ring_size = 0;
  x->last_frames = 0;
  x->vector_size = 0;
  store_release(&x->lost_frames, 0);
  x->time_origin = 0;

  try {
    zdesc_model_init(x);
  } catch (const std::exception &e) {
    object_error(obj(x), "ZorvanDescriptor library: %s", e.what());
  }

  z_dsp_setup(&x->ob, 1);
  critical_new(&x->critical);
  x->clock = clock_new(x, (method)zorvandescriptor_alarm);
  x->out_dump = outlet_new(x, nullptr);
  x->out_time = floatout(x);
  x->out_descriptors = outlet_new(x, nullptr);

  attr_args_process(x, static_cast<short>(std::min<long>(argc, SHRT_MAX)), argv);

  x->state = ZD_STATE_CONFIGURED;
  critical_enter(x->critical);
  zorvandescriptor_rebuild_nolock(x);
  critical_exit(x->critical);
  return x;
}

void zorvandescriptor_free(t_zorvandescriptor *x) {
  if (x->critical) {
    critical_enter(x->critical);
    {
      std::lock_guard<std::recursive_mutex> g(*x->lock);
      x->state = ZD_STATE_NOT_BUILT;
      release_model(x);
    }
    critical_exit(x->critical);
  }
  z_dsp_free(&x->ob);
  if (x->clock) {
    clock_unset(x->clock);
    object_free(x->clock);
    x->clock = nullptr;
  }
  if (x->critical) {
    critical_free(x->critical);
    x->critical = nullptr;
  }
  if (x->ring) release_ring(x);
  delete x->varmap;
  delete x->descriptors;
  delete x->build;
  std::free(x->inbuf);
  x->inbuf = nullptr;
  delete x->ring;
  delete x->SpectralBands;
  delete x->ReducedBands;
  delete x->ChromaBands;
  delete x->ChromaRange;
  delete x->lock;
  x->varmap = nullptr;
  x->descriptors = nullptr;
  x->build = nullptr;
  x->ring = nullptr;
  x->SpectralBands = x->ReducedBands = x->ChromaBands = x->ChromaRange = nullptr;
  x->lock = nullptr;
}

void zorvandescriptor_reconfigure(t_zorvandescriptor *x, t_symbol *s, long argc, t_atom *argv) {
  (void)s;
  (void)argc;
  (void)argv;
  critical_enter(x->critical);
  zorvandescriptor_rebuild_nolock(x);
  critical_exit(x->critical);
}

void zorvandescriptor_reset(t_zorvandescriptor *x, t_symbol *s, long argc, t_atom *argv) {
  (void)s;
  (void)argc;
  (void)argv;
  set_time_origin(x);
}

void zorvandescriptor_toggle(t_zorvandescriptor *x, t_atom_long n) {
  __atomic_store_n(&x->active, static_cast<uint8_t>(n != 0 ? 1 : 0), __ATOMIC_RELAXED);
}

// ---- analysis build --------------------------------------------------------------------------

int zorvandescriptor_rebuild_nolock(t_zorvandescriptor *x) {
  std::lock_guard<std::recursive_mutex> g(*x->lock);
  const int32_t n = static_cast<int32_t>(x->descriptors->size());
  // Frames of the previous analysis never go out after this point.
  store_release(&x->read_index, load_acquire(&x->write_index));
  zdesc_clear(x);
  if (!x->build->model) {
    object_error(
        obj(x),
        "ZorvanDescriptor library not initialized!  Check global parameters and sampling rate!");
    return 0;
  }
  zdesc::zdesc *d = x->build->model->desc;
  try {
    std::string refusal;
    if (!zd_configure(x, *d, x->samplerate, refusal)) {
      object_error(obj(x), "%s", refusal.c_str());
      throw BuildError();
    }
    x->build->chroma_low = zd_chroma_source(x, 0);
    x->build->chroma_high = zd_chroma_high(x, zd_chroma_source(x, 1));
    x->build->outmap.clear();
    for (int32_t i = 0; i < n; ++i) {
      t_symbol *name = (*x->descriptors)[static_cast<size_t>(i)];
      const int32_t index = descrmap->find(name->s_name)->second;
      auto chosen = x->varmap->find(index);
      const int32_t variation =
          chosen != x->varmap->end() ? chosen->second : zdesc::zdesc::get_default_variation(index);
      x->build->descriptor_ids.push_back(index);
      (x->build->outmap)[variation * num_descr_available + index] = i;
    }
    // Every ceiling of the build is checked before anything is sized by it (an empty selection
    // builds nothing).
    if (n > 0 && !zd_check_build(x, x->samplerate, *d, refusal)) {
      object_error(obj(x), "%s", refusal.c_str());
      throw BuildError();
    }
    if (!d->build_descriptors()) {
      set_time_origin(x);
      return 1;
    }
    size_ring(x, n);
  } catch (const BuildError &) {
    set_time_origin(x);
    return 0;
  } catch (const std::exception &e) {
    object_error(obj(x), "ZorvanDescriptor library: error building computation graph: %s",
                 e.what());
    set_time_origin(x);
    return 0;
  }
  x->state = ZD_STATE_BUILT;
  set_time_origin(x);
  return 1;
}

// The plan of a build of the attributes and selection in force at another rate, for the
// command-line tool before it reads a sound: a facade of its own is configured and checked as a
// build would be; the object's build is not touched.
void *zorvandescriptor_plan(t_zorvandescriptor *x, zd_plan_query *q) {
  if (!q) return nullptr;
  q->accepted = 0;
  q->refusal[0] = '\0';
  std::string refusal;
  try {
    std::lock_guard<std::recursive_mutex> g(*x->lock);
    // A selection asked for stands in for the object's own while the plan is made.
    std::vector<t_symbol *> asked;
    for (long k = 0; q->descriptors && k < q->num_descriptors; ++k) {
      const t_atom &a = q->descriptors[k];
      if (a.a_type != A_SYM || !a.a_w.w_sym) {
        std::snprintf(q->refusal, sizeof q->refusal, "need descriptor name to attach");
        return nullptr;
      }
      asked.push_back(a.a_w.w_sym);
    }
    struct Selection {
      std::vector<t_symbol *> *held;
      std::vector<t_symbol *> &other;
      bool swapped;
      ~Selection() {
        if (swapped) held->swap(other);
      }
    } selection{x->descriptors, asked, q->descriptors != nullptr};
    if (selection.swapped) x->descriptors->swap(asked);
    const float sr = static_cast<float>(q->rate);
    const double rate = static_cast<double>(sr);
    zdesc::zdesc d(rate, x->WindowSize / rate, x->HopSize / rate);
    // The checks of a build, in its order: the names, then the ceilings of a selection that
    // names something.
    bool ok = zd_configure(x, d, sr, refusal);
    if (ok && x->descriptors->empty()) {
      refusal = "descriptors is refused: it names no descriptor";
      ok = false;
    }
    if (ok && zd_check_build(x, sr, d, refusal)) {
      const zdesc::zdesc::Plan p = d.plan();
      q->accepted = 1;
      q->analysis_rate = p.analysisRate;
      q->window = p.window;
      q->first_frame = zdesc::zdesc::first_frame_samples(p, x->HopSize);
    }
  } catch (const std::exception &e) {
    refusal = e.what();
  }
  std::snprintf(q->refusal, sizeof q->refusal, "%s", refusal.c_str());
  return nullptr;
}

// ---- signal path -----------------------------------------------------------------------------

void zorvandescriptor_dsp64(t_zorvandescriptor *x, t_object *dsp64, short *count, double samplerate,
                            long maxvectorsize, long flags) {
  (void)count;
  (void)samplerate;
  (void)flags;
  dsp_prepare(x, maxvectorsize);
  dsp_add64(dsp64, obj(x), (t_perfroutine64)zorvandescriptor_perform64, 0, nullptr);
}

void zorvandescriptor_perform64(t_zorvandescriptor *x, t_object *dsp64, double **ins, long numins,
                                double **outs, long numouts, long sampleframes, long flags,
                                void *userparam) {
  (void)dsp64;
  (void)outs;
  (void)numouts;
  (void)flags;
  (void)userparam;
  if (x->ob.z_disabled || !__atomic_load_n(&x->active, __ATOMIC_RELAXED)) return;
  if (numins < 1 || !ins || !ins[0] || sampleframes <= 0 || sampleframes > INT_MAX) return;
  if (critical_tryenter(x->critical) != MAX_ERR_NONE) return;
  if (x->state == ZD_STATE_BUILT) {
    const int n = analyse_vector(x, static_cast<int>(sampleframes), ins[0]);
    if (n > 0) clock_delay(x->clock, 0);
  }
  critical_exit(x->critical);
}

void zorvandescriptor_dsp(t_zorvandescriptor *x, t_signal **sp, short *count) {
  (void)count;
  if (!sp || !sp[0]) return;
  dsp_prepare(x, sp[0]->s_n);
  dsp_add(zorvandescriptor_perform, 3, reinterpret_cast<t_int>(x),
          reinterpret_cast<t_int>(sp[0]->s_vec), static_cast<t_int>(sp[0]->s_n));
}

t_int *zorvandescriptor_perform(t_int *w) {
  t_zorvandescriptor *x = reinterpret_cast<t_zorvandescriptor *>(w[1]);
  const t_float *in = reinterpret_cast<const t_float *>(w[2]);
  const long n = static_cast<long>(w[3]);
  if (x->ob.z_disabled || !__atomic_load_n(&x->active, __ATOMIC_RELAXED) || !in || n <= 0)
    return w + 4;
  if (critical_tryenter(x->critical) != MAX_ERR_NONE) return w + 4;
  if (x->state == ZD_STATE_BUILT && x->inbuf) {
    const long m = std::min<long>(n, x->inbuf_size);
    for (long i = 0; i < m; ++i) x->inbuf[i] = static_cast<double>(in[i]);
    if (analyse_vector(x, static_cast<int>(m), x->inbuf) > 0) clock_delay(x->clock, 0);
  }
  critical_exit(x->critical);
  return w + 4;
}

int zorvandescriptor_analyse(t_zorvandescriptor *x, int n, double *samples) {
  return analyse_with(x, n, samples, [x](const char *what) {
    object_error(obj(x), "ZorvanDescriptor library: %s", what);
  });
}

// ---- sender ----------------------------------------------------------------------------------

void *zorvandescriptor_alarm(t_zorvandescriptor *x) {
  if (load_acquire(&x->audio_error_pending)) {
    object_error(obj(x), "ZorvanDescriptor library: %s", x->audio_error);
    store_release(&x->audio_error_pending, 0);
  }
  post_lost_frames(x);
  zorvandescriptor_output(x);
  return nullptr;
}

void zorvandescriptor_output(t_zorvandescriptor *x) {
  struct Out {
    t_symbol *selector;
    std::vector<t_atom> atoms;
  };
  std::vector<Out> msgs;
  // The frames waiting when the call begins go out; frames completed meanwhile wait for the
  // next call, so that a fast producer never keeps the sender here.
  int32_t waiting = -1;
  for (;;) {
    double t = 0;
    {
      // Each frame is copied under the lock and sent without it: a receiver may rebuild this
      // object, which replaces the ring.
      std::lock_guard<std::recursive_mutex> g(*x->lock);
      if (x->ring_size <= 0) return;
      const int32_t r = __atomic_load_n(&x->read_index, __ATOMIC_RELAXED);
      const int32_t w = load_acquire(&x->write_index);
      if (r == w) return;
      if (waiting < 0) waiting = (w - r + x->ring_size) % x->ring_size;
      if (waiting-- == 0) return;
      zd_ring &ring = *x->ring;
      t = ring.times[static_cast<size_t>(r)];
      size_t m = std::min<size_t>(static_cast<size_t>(std::max<int32_t>(x->num_descriptors, 0)),
                                  x->descriptors->size());
      m = std::min(m, ring.slots());
      msgs.resize(m);
      for (size_t j = 0; j < m; ++j) {
        msgs[j].selector = (*x->descriptors)[j];
        const t_atom *atoms = ring.slot_atoms(r, j);
        msgs[j].atoms.assign(
            atoms, atoms + std::max<int32_t>(0, std::min(ring.count(r, j), ring.capacity[j])));
      }
      store_release(&x->read_index, (r + 1) % x->ring_size);
    }
    t_atom time[2];
    const float a = static_cast<float>(t);
    const float b = static_cast<float>(t - static_cast<double>(a));
    atom_setfloat(&time[0], a);
    atom_setfloat(&time[1], b);
    outlet_list(x->out_time, sym_list, 2, time);
    for (Out &o : msgs)
      outlet_anything(x->out_descriptors, o.selector,
                      zd_out_count(static_cast<long>(o.atoms.size())), o.atoms.data());
  }
}

// ---- buffer analysis -------------------------------------------------------------------------

}  // extern "C"

namespace {

// What "analyzebuffer" asks for: the buffer's name, offset and duration in ms, the channel.
struct BufferRequest {
  t_symbol *name = nullptr;
  float offset = 0;
  float duration = 0;
  long channel = 0;
};

// Reads the arguments; false (reported) when the first is not a symbol. The optional numbers are
// read in order, each only while the one before was a number.
bool read_request(t_zorvandescriptor *x, t_symbol *s, long argc, t_atom *argv, BufferRequest &q) {
  if (argc < 0 || !argv) argc = 0;
  if (argc < 1 || argv[0].a_type != A_SYM || !argv[0].a_w.w_sym) {
    object_error(obj(x), "invalid arguments to message %s\n", s ? s->s_name : "analyzebuffer");
    return false;
  }
  q.name = argv[0].a_w.w_sym;
  long i = 1;
  if (i < argc && zd_is_number(&argv[i])) {
    q.offset = zd_atom_float(&argv[i++]);
    if (i < argc && zd_is_number(&argv[i])) {
      q.duration = zd_atom_float(&argv[i++]);
      if (i < argc && zd_is_number(&argv[i])) {
        const double c = atom_getfloat(&argv[i]);
        q.channel = std::isfinite(c) ? static_cast<long>(std::max(-1e9, std::min(1e9, c))) : 0;
      }
    }
  }
  return true;
}

// The buffer~ bound to the name; null (reported) for none.
t_buffer *find_buffer(t_zorvandescriptor *x, t_symbol *name) {
  t_object *thing = name->s_thing;
  if (!thing || object_classname(thing) != gensym("buffer~")) {
    object_error(obj(x), "%s is not a buffer~\n", name->s_name);
    return nullptr;
  }
  return reinterpret_cast<t_buffer *>(thing);
}

// The object held for the analysis: `active` off and `critical` held, so that the audio thread
// skips its vectors; on every way out `critical` is left and `active` restored.
class AnalysisHold {
 public:
  explicit AnalysisHold(t_zorvandescriptor *x)
      : x_(x), active_(__atomic_load_n(&x->active, __ATOMIC_RELAXED)) {
    __atomic_store_n(&x_->active, 0, __ATOMIC_RELAXED);
    critical_enter(x_->critical);
  }
  ~AnalysisHold() {
    critical_exit(x_->critical);
    __atomic_store_n(&x_->active, active_, __ATOMIC_RELAXED);
  }
  AnalysisHold(const AnalysisHold &) = delete;
  AnalysisHold &operator=(const AnalysisHold &) = delete;

 private:
  t_zorvandescriptor *x_;
  uint8_t active_;
};

// The part of the buffer analysed: `hops` hops of h frames from `start`, of channel `ch` (1 is
// the first; 0 the sum of all channels).
struct Region {
  long start = 0;
  long hops = 0;
  long ch = 0;
};

// The passage the request names (the one rounding, zd_passage_frames) in whole
// hops: the last part of the passage shorter than a hop is not analysed.
Region region_of(const t_buffer *b, const BufferRequest &q, long h) {
  const long nch = b->b_nchans > 0 ? b->b_nchans : 0;
  zd_passage p;
  p.offset_ms = q.offset;
  p.duration_ms = q.duration;
  p.rate = b->b_sr;
  p.frames = b->b_frames > 0 ? b->b_frames : 0;
  zd_passage_frames(&p);
  Region g;
  g.start = p.start;
  g.hops = p.length / h;
  g.ch = q.channel <= 0 || nch <= 1 ? (nch == 1 ? 1 : 0) : std::min(q.channel, nch);
  return g;
}

// Hop k of the region into `inbuf`, as doubles (the channels summed frame by frame for 0).
void fill_hop(t_zorvandescriptor *x, const t_buffer *b, const Region &g, long k, long h) {
  const long nch = b->b_nchans > 0 ? b->b_nchans : 0;
  const float *src = b->b_samples + static_cast<size_t>(g.start + k * h) * static_cast<size_t>(nch);
  for (long j = 0; j < h; ++j) {
    const float *fr = src + static_cast<size_t>(j) * static_cast<size_t>(nch);
    double v = 0;
    if (g.ch == 0)
      for (long c = 0; c < nch; ++c) v += static_cast<double>(fr[c]);
    else
      v = static_cast<double>(fr[g.ch - 1]);
    x->inbuf[j] = v;
  }
}

// Ends the stream of the model in use a frame at a time, sending each frame before the next
// is completed: the converter's tail may complete more frames than the ring holds. Stops where a
// receiver of the frames rebuilt (or emptied) the analysis.
void end_region(t_zorvandescriptor *x) {
  const zdesc_model *m = x->build->model;
  for (bool ended = false; !ended;) {
    if (x->state != ZD_STATE_BUILT || x->build->model != m || !m || !m->desc) return;
    int n = 0;
    try {
      n = m->desc->end_step(zorvandescriptor_datacb, nullptr, zorvandescriptor_endcb, x, &ended);
    } catch (const std::exception &e) {
      object_error(obj(x), "ZorvanDescriptor library: %s", e.what());
      return;
    }
    x->last_frames = n;
    if (n > 0) zorvandescriptor_output(x);
  }
}

// Feeds the region hop by hop and ends the stream; after every call, every frame that waits goes
// out (those of the live signal first, when the region continues its stream), so that nothing
// is left in the ring for the rebuild that follows to discard.
void analyse_region(t_zorvandescriptor *x, const t_buffer *b, const Region &g, long h) {
  x->last_frames = 0;
  for (long k = 0; k < g.hops; ++k) {
    // A receiver of the frames sent below may have rebuilt (or emptied) the analysis.
    if (x->state != ZD_STATE_BUILT) return;
    if (!zdesc_grow_inbuf(x, h)) {
      object_error(obj(x), "ZorvanDescriptor library: %s", "out of memory");
      return;
    }
    fill_hop(x, b, g, k, h);
    if (zorvandescriptor_analyse(x, static_cast<int>(h), x->inbuf) > 0) zorvandescriptor_output(x);
  }
  end_region(x);
}

}  // namespace

extern "C" {

void zorvandescriptor_analyse_buffer(t_zorvandescriptor *x, t_symbol *s, long argc, t_atom *argv) {
  BufferRequest q;
  if (!read_request(x, s, argc, argv, q)) return;
  t_buffer *b = find_buffer(x, q.name);
  if (!b) return;
  t_buffer_use use(b);  // for the whole analysis
  if (!use.valid()) {
    object_error(obj(x), "buffer~ %s is not valid\n", q.name->s_name);
    return;
  }
  const float saved_rate = x->samplerate;
  const int32_t h = x->build->model_hop;
  AnalysisHold hold(x);
  if (x->state != ZD_STATE_BUILT) {
    object_error(obj(x), "no descriptors set to analyse buffer~ %s\n", q.name->s_name);
    return;
  }
  if (b->b_sr != x->samplerate) {
    set_samplerate(x, b->b_sr);
    zorvandescriptor_rebuild_nolock(x);
  }
  if (x->state == ZD_STATE_BUILT && h > 0) analyse_region(x, b, region_of(b, q, h), h);
  post_lost_frames(x);
  set_samplerate(x, saved_rate);
  zorvandescriptor_rebuild_nolock(x);
}

}  // extern "C"
