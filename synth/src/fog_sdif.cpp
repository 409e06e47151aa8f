// fog~ in PSOLA mode: pitch markers read from the 1PSO matrices of an SDIF-buffer's frames drive a
// marker clock and start crossfaded grains.
#include <cstring>

#include "synth/src/fog.h"

namespace {

uint16_t g_rand16_state = 1000;

t_sdif_buffer *lookup_sdif(t_symbol *name) {
  if (!name || !ps_SDIF_buffer_lookup) return nullptr;
  void *fn = __atomic_load_n(&ps_SDIF_buffer_lookup->s_thing, __ATOMIC_ACQUIRE);
  if (!fn) return nullptr;
  return reinterpret_cast<t_sdif_buffer_lookup_fn>(fn)(name);
}

const char *name_of(const t_symbol *s) { return s ? s->s_name : ""; }

// Row 0 of a frame's 1PSO matrix, single precision.
struct marker {
  float m;    // marker time in seconds
  int v;      // voicing, 0 unvoiced
  float f0c;  // fundamental corrected by the weighted deviation
};

bool read_marker(t_fog *x, const t_sdif_frame *f, marker *out, bool audio) {
  const t_sdif_matrix *mx = f->f_matrices;
  while (mx && !(mx->m_type[0] == '1' && mx->m_type[1] == 'P' && mx->m_type[2] == 'S' &&
                 mx->m_type[3] == 'O'))
    mx = mx->m_next;
  if (!mx) {
    fog_note(x, audio, synth_note{FOG_NOTE_NO_MATRIX, f->f_time, 0, 0, x->live.sdif_name});
    return false;
  }
  if (mx->m_datatype != SDIF_FLOAT32) {
    fog_note(x, audio,
             synth_note{FOG_NOTE_DATATYPE, f->f_time, mx->m_datatype, 0, x->live.sdif_name});
    return false;
  }
  // Columns 0, 1, 2 and 6 of row 0 are read: a smaller matrix is refused instead of read past
  // its values.
  if (mx->m_rows < 1 || mx->m_columns < 7 || !mx->m_data) {
    fog_note(x, audio,
             synth_note{FOG_NOTE_SIZE, f->f_time, mx->m_rows, mx->m_columns, x->live.sdif_name});
    return false;
  }
  const float *row = static_cast<const float *>(mx->m_data);
  out->m = row[0] / static_cast<float>(x->sr);
  out->v = synth_int32(row[2]);
  // With row[1] = 110, row[6] = 0.1 and weight 1, d is 1.1 and f0c is 100. Weight 0 leaves row[1]
  // as it is, and so does a d of 0 or less, which cannot serve as a divisor here.
  float d = 1.0f + row[6] * static_cast<float>(x->live.vib_weight);
  out->f0c = d > 0 ? row[1] / d : row[1];
  return true;
}

const t_sdif_frame *next_frame(t_fog *x, const t_sdif_frame *f, bool audio) {
  if (f->f_next) return f->f_next;
  fog_note(x, audio, synth_note{FOG_NOTE_NO_NEXT, 0, 0, 0, nullptr});
  return f;
}

// Starts one marker grain; false (PSOLA mode switched off) when no grain is free.
bool marker_grain(t_fog *x, float amp, float q, float a, float position, float del, bool audio) {
  t_fog_settings &l = x->live;
  l.amplitude.value = amp;
  x->ps_debatt = x->ps_tex = q;
  x->ps_atten = a;
  l.density.value = 0;
  if (!fog_start_grain(x, fog_start_now(x, l, amp, 0, l.transposition, position, del), audio)) {
    fog_note(x, audio, synth_note{FOG_NOTE_FULL, l.time.value, 0, 0, nullptr});
    // Stays off until the next onoff message, since only a raised change count replaces the
    // routine's value.
    l.onoff.value = 0;
    return false;
  }
  return true;
}

// The random factor runs from -1 to just below 1, so m moves by at most vuv seconds either way;
// 0.01 shifted by -0.02 is held at 0.
float jitter(float m, double vuv) {
  float p = m + (static_cast<float>(rand16()) / 32768.0f) * static_cast<float>(vuv);
  return p < 0 ? 0 : p;
}

void post_note(const synth_note &n) {
  const char *nm = name_of(n.name);
  switch (n.kind) {
    case FOG_NOTE_OVERLAPS: post("fog~:too many overlaps"); break;
    case FOG_NOTE_NO_SDIF: post("fog~: no SDIF buffer!"); break;
    case FOG_NOTE_EMPTY: post("fog~: SDIF-buffer %s is empty", nm); break;
    case FOG_NOTE_DEL: post("fog~: del < 0"); break;
    case FOG_NOTE_NO_MATRIX:
      post("fog~: no matrix of type %c%c%c%c in frame at time %f of SDIF-buffer %s", '1', 'P', 'S',
           'O', n.time, nm);
      break;
    case FOG_NOTE_DATATYPE:
      post("fog~: Unsupported matrix data type (%x) in %c%c%c%c matrix ",
           static_cast<unsigned>(n.a), '1', 'P', 'S', 'O');
      post("  in frame at time %f of SDIF-buffer %s (currently only float32 is supported)", n.time,
           nm);
      break;
    case FOG_NOTE_SIZE:
      post(
          "fog~: 1PSO matrix with %ld rows and %ld columns in frame at time %f of SDIF-buffer %s "
          "(needs 1 row "
          "and 7 columns)",
          static_cast<long>(n.a), static_cast<long>(n.b), n.time, nm);
      break;
    case FOG_NOTE_FULL: post("fog~: FOG needs more overlaps at time: %f", n.time); break;
    case FOG_NOTE_NO_NEXT: post("fog~: No next frame."); break;
    default: break;
  }
}

}  // namespace

// Steps s to 15625 s + 1 modulo 65536 and reads it as signed: from 1000 the first value is 27433.
// A failed exchange reloads s, so the step is computed again from the newer state.
int16_t rand16() {
  uint16_t s = __atomic_load_n(&g_rand16_state, __ATOMIC_RELAXED), n;
  do {
    n = static_cast<uint16_t>(static_cast<uint32_t>(s) * 15625u + 1u);
  } while (!__atomic_compare_exchange_n(&g_rand16_state, &s, n, true, __ATOMIC_RELAXED,
                                        __ATOMIC_RELAXED));
  return static_cast<int16_t>(n);
}

// Handles one marker: finds frame f1 for the current time, takes the periods from its neighbours,
// starts one grain or a crossfaded pair, and sets x->rate, which the next event uses for e. Any
// return before the last marker is read leaves the old rate.
void SDIFtuples_event(t_fog *x, bool audio) {
  t_fog_settings &l = x->live;
  // A transposition of 0 gives no period to scale by: no event.
  if (!(l.transposition > 0)) return;
  // Seconds elapsed since the exact marker instant, which can fall between samples: an accumulator
  // of 50 at rate 100 is half a sample.
  const float e =
      x->rate > 0 ? static_cast<float>((x->marker_acc / x->rate) * x->one_over_sr) : 0.0f;
  const float tf = static_cast<float>(1.0 / l.transposition);

  x->sdif_buffer = lookup_sdif(l.sdif_name);
  t_sdif_buffer *b = x->sdif_buffer;
  if (!b) {
    fog_note(x, audio, synth_note{FOG_NOTE_NO_SDIF, 0, 0, 0, nullptr});
    return;
  }
  if (!b->sb_lookup) return;
  const t_sdif_buffer_use use(b);  // for this marker event
  const float t = static_cast<float>(l.time.value) - e;
  const t_sdif_frame *f1 = b->sb_lookup(b, x->lookup_mode, t);
  if (!f1) {
    // A lookup at a far negative time tells an empty buffer from a time without a frame: the note
    // is sent only if this finds nothing either.
    if (!b->sb_lookup(b, 1, -9999999999999.9))
      fog_note(x, audio, synth_note{FOG_NOTE_EMPTY, 0, 0, 0, l.sdif_name});
    return;
  }
  const float t1 = static_cast<float>(f1->f_time);
  const t_sdif_frame *f0 = f1->f_prev;
  // w is how far t lies on the way from f0 to f1: t0 = 1, t1 = 1.01 and t = 1.0025 give 0.25.
  // Without f0 it stays 1.
  float t0 = 0, w = 1;
  if (f0) {
    t0 = static_cast<float>(f0->f_time);
    // Two frames at one time: the earlier one takes the whole weight instead of 0/0.
    w = t1 != t0 ? (t - t0) / (t1 - t0) : 0.0f;
  }
  const t_sdif_frame *f2 = f1->f_next;
  // The second grain's decay needs the period after f2, so no grain starts when f1 is one of the
  // last two frames.
  if (!f2 || !f2->f_next) return;
  const float t2 = static_cast<float>(f2->f_time), t3 = static_cast<float>(f2->f_next->f_time);

  const float p0 = f0 ? t1 - t0 : 0, p1 = t2 - t1, p2 = t3 - t2;
  // Upward transposition shortens the rises, downward leaves them: with p1 = 0.01, a transposition
  // of 2 gives q1 = 0.005 and one of 0.5 keeps 0.01, while a1 becomes 0.005 and 0.02.
  const float q0 = tf < 1 ? p0 * tf : p0, q1 = tf < 1 ? p1 * tf : p1;
  const float a1 = p1 * tf, a2 = p2 * tf;
  const float offset = static_cast<float>(l.offset);
  // Subtracting each grain's own rise makes both rises end together, offset seconds after the
  // exact marker: offset 0.1, e 0, q0 0.008 and q1 0.01 give delays of 0.092 and 0.09.
  const float del1 = offset - e - q1, del0 = f0 ? offset - e - q0 : 0;
  if (del1 < 0 || (f0 && del0 < 0)) {
    fog_note(x, audio, synth_note{FOG_NOTE_DEL, 0, 0, 0, nullptr});
    return;
  }

  const bool two = f0 && l.interp == 1;
  const t_sdif_frame *f = two ? f0 : f1;
  int voicing = 0;
  float ampB = 1, f0c_first = 0;
  if (two) {
    marker mk;
    if (!read_marker(x, f, &mk, audio)) return;
    voicing = mk.v;
    float pos, ampA;
    if (voicing == 0) {
      pos = jitter(mk.m, l.vuv);
      // 1 + r2 lies between 0 and 2, so the larger vuv is, the more the first grain can lose. With
      // vuv = 1, w = 0.25 and r2 = 0 it gets 0.375 and the second 0.625; the sum stays 1.
      float r2 = static_cast<float>(rand16()) / 32768.0f;
      ampA = (1 - w) * (1 - 0.5f * static_cast<float>(l.vuv) * (1 + r2));
      ampB = 1 - ampA;
    } else {
      pos = mk.m;
      ampA = 1 - w;
      ampB = w;
    }
    f0c_first = mk.f0c;
    if (!marker_grain(x, ampA, q0, a1, pos, del0, audio)) return;
    f = next_frame(x, f, audio);
  }

  marker mk;
  if (!read_marker(x, f, &mk, audio)) return;
  float rate = two ? (w * mk.f0c + (1 - w) * f0c_first) : mk.f0c;
  x->rate = static_cast<double>(rate) * l.pitch;
  // A fund of 0 turns the blend off; ps_cf = 1 takes fund alone, without the pitch factor.
  if (l.fund > 0) x->rate = l.ps_cf * l.fund + (1 - l.ps_cf) * x->rate;
  // In a pair the first marker's voicing decides for both grains.
  if (!two) voicing = mk.v;
  const float pos = voicing == 0 ? jitter(mk.m, l.vuv) : mk.m;
  if (!marker_grain(x, two ? ampB : 1.0f, q1, a2, pos, del1, audio)) return;
  next_frame(x, f, audio);
}

void fog_note(t_fog *x, bool audio, const synth_note &n) {
  if (audio)
    x->notes.post_later(n);
  else
    post_note(n);
}

void fog_post_notes(t_fog *x) {
  synth_note n;
  while (x->notes.pop(&n)) post_note(n);
}

extern "C" {

// A missing buffer only brings a warning: the name is kept and looked up again at each event, so a
// buffer created later can still be found.
void SDIFtuples_set(t_fog *x, t_symbol *name) {
  x->msg.sdif_name = name;
  fog_publish(x);
  if (!lookup_sdif(name)) post("fog~: warning: there is no SDIF-buffer \"%s\"", name_of(name));
}

void SDIFtuples_time(t_fog *x, double t) {
  x->msg.time.set(t);
  fog_publish(x);
  // The drawn value is dropped; the call only moves the shared random sequence on by a step.
  rand16();
}

void SDIFtuples_onoff(t_fog *x, t_atom_long n) {
  // Only the low 32 bits count, so 4294967296 becomes 0. set raises the change count, which lets a
  // message undo the switch-off in marker_grain.
  x->msg.onoff.set(static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(n))));
  fog_publish(x);
}

void SDIFtuples_interp(t_fog *x, t_atom_long n) {
  x->msg.interp = n > 0 ? 1 : 0;
  fog_publish(x);
}

void SDIFtuples_ps_cf(t_fog *x, double v) {
  if (v >= 0 && v <= 1) x->msg.ps_cf = static_cast<float>(v);
  fog_publish(x);
}

void SDIFtuples_vib_cf(t_fog *x, double v) {
  // Stored inverted: 0.25 gives a weight of 0.75, and 1 gives 0, which leaves the fundamental
  // uncorrected in read_marker.
  if (v >= 0 && v <= 1) x->msg.vib_weight = 1 - v;
  fog_publish(x);
}

void SDIFtuples_trans_cf(t_fog *x, double v) {
  if (v >= 0 && v <= 1) x->msg.trans_cf = static_cast<float>(v);
  fog_publish(x);
}

void SDIFtuples_offset(t_fog *x, double ms) {
  // Milliseconds become seconds; 0, negative values and NaN give 0.1 s.
  x->msg.offset = ms > 0 ? ms * 0.001 : 0.1;
  fog_publish(x);
}

void SDIFtuples_VUVonoff(t_fog *x, double v) {
  x->msg.vuv = static_cast<float>(v);
  fog_publish(x);
}

// The event runs in the signal routine, at the start of its next vector: the marker clock's
// state and the grains it starts belong to the audio thread.
void SDIFtuples_getfog(t_fog *x) { __atomic_add_fetch(&x->getfog_requests, 1u, __ATOMIC_ACQ_REL); }

void SDIFtuples_speed(t_fog *x, double v) {
  x->msg.speed = v;
  fog_publish(x);
}

void SDIFtuples_fund(t_fog *x, double f) {
  x->msg.fund = f >= 0 ? f : 0;
  fog_publish(x);
}

void SDIFtuples_pitch(t_fog *x, double v) {
  if (v > 0) x->msg.pitch = v;
  fog_publish(x);
}

}  // extern "C"
