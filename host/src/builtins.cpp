// The host's own classes: "buffer~" (sample buffers) and "SDIF-buffer" (SDIF frames in memory).
#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <mutex>
#include <sstream>
#include <thread>

#include "host_buffer.h"
#include "host_sdif.h"
#include "internal.h"
#include "zhost/sound_file.h"

using namespace zhost;

namespace {

t_class *g_buffer_class = nullptr;
t_class *g_sdif_class = nullptr;

// ---- names ---------------------------------------------------------------------------------

// A name's binding is read by audio threads without a lock (a perform routine that plays a
// buffer~ tests, every vector, that its name still binds it). It is published with a release
// store once the object's fields are set, so that a reader that finds the object through the
// name sees them whole, and cleared with one compare-and-swap that leaves a binding made since
// by another object in place.
void bind_name(t_symbol *name, t_object *o) {
  __atomic_store_n(&name->s_thing, o, __ATOMIC_RELEASE);
}

// Binds the object's name to it, with a warning when the name bound something else before.
void bind_object_name(t_symbol *name, t_object *o, const char *kind) {
  if (__atomic_load_n(&name->s_thing, __ATOMIC_ACQUIRE))
    object_warn(o, "name %s was bound; now names this %s", name->s_name, kind);
  bind_name(name, o);
}

void unbind_name(t_symbol *name, t_object *o) {
  if (!name) return;
  __atomic_compare_exchange_n(&name->s_thing, &o, nullptr, false, __ATOMIC_ACQ_REL,
                              __ATOMIC_ACQUIRE);
}

// ---- buffer~ ------------------------------------------------------------------------------

// Replaces the samples once no reader is left; readers see b_valid 0 meanwhile.
void buffer_replace(t_buffer *b, float *samples, long frames, long chans, float sr) {
  __atomic_store_n(&b->b_valid, 0, __ATOMIC_SEQ_CST);
  while (__atomic_load_n(&b->b_inuse, __ATOMIC_SEQ_CST) > 0) std::this_thread::yield();
  float *old = b->b_samples;
  b->b_samples = samples;
  b->b_frames = frames;
  b->b_nchans = chans;
  b->b_sr = sr;
  std::free(old);
  __atomic_store_n(&b->b_valid, 1, __ATOMIC_SEQ_CST);
}

// Reads the file into the buffer. A file that cannot be opened leaves the buffer as it was; a
// damaged or cut one fills it with what could be read, and the caller hears of it.
bool buffer_read(t_buffer *b, const char *path, std::string *err) {
  SoundFile f;
  if (!f.open(path)) {
    if (err) *err = f.error();
    return false;
  }
  const bool ok = f.read();
  if (!ok && err) *err = f.error();
  const long frames = f.frames();
  float *samples = f.release();
  if (!samples) return false;
  buffer_replace(b, samples, frames, f.header().channels, static_cast<float>(f.header().rate));
  return ok;
}

void *buffer_new(t_symbol *s, long argc, t_atom *argv) {
  (void)s;
  if (argc < 1 || argv[0].a_type != A_SYM || !argv[0].a_w.w_sym->s_name[0]) {
    error("buffer~: needs a name");
    return nullptr;
  }
  t_buffer *b = static_cast<t_buffer *>(object_alloc(g_buffer_class));
  if (!b) return nullptr;
  b->b_name = argv[0].a_w.w_sym;
  b->b_samples = nullptr;
  b->b_frames = 0;
  b->b_nchans = 1;
  b->b_sr = sys_getsr();
  b->b_valid = 1;
  bind_object_name(b->b_name, &b->b_obj, "buffer");
  if (argc >= 2 && argv[1].a_type == A_SYM) {
    std::string err;
    if (!buffer_read(b, argv[1].a_w.w_sym->s_name, &err))
      object_error(&b->b_obj, "%s", err.c_str());
  }
  return b;
}

void buffer_free(t_buffer *b) {
  __atomic_store_n(&b->b_valid, 0, __ATOMIC_SEQ_CST);
  unbind_name(b->b_name, &b->b_obj);
  while (__atomic_load_n(&b->b_inuse, __ATOMIC_SEQ_CST) > 0) std::this_thread::yield();
  std::free(b->b_samples);
  b->b_samples = nullptr;
}

void buffer_read_msg(t_buffer *b, t_symbol *s, long argc, t_atom *argv) {
  (void)s;
  if (argc < 1 || argv[0].a_type != A_SYM) {
    object_error(&b->b_obj, "read: needs a file name");
    return;
  }
  std::string err;
  if (!buffer_read(b, argv[0].a_w.w_sym->s_name, &err)) object_error(&b->b_obj, "%s", err.c_str());
}

void buffer_clear(t_buffer *b) { buffer_replace(b, nullptr, 0, b->b_nchans, b->b_sr); }

// Reached through getfn by objects that hold the buffer as an object: takes the object header.
void buffer_dblclick(t_object *o) {
  t_buffer *b = reinterpret_cast<t_buffer *>(o);
  object_post(&b->b_obj, "%s: %ld frames, %ld channels, %g Hz", b->b_name->s_name, b->b_frames,
              b->b_nchans, static_cast<double>(b->b_sr));
}

// ---- SDIF-buffer --------------------------------------------------------------------------

void free_frame(t_sdif_frame *f) {
  t_sdif_matrix *m = f->f_matrices;
  while (m) {
    t_sdif_matrix *n = m->m_next;
    std::free(m->m_data);
    delete m;
    m = n;
  }
  delete f;
}

// Frees f and the frames after it.
void free_frames(t_sdif_frame *f) {
  while (f) {
    t_sdif_frame *n = f->f_next;
    free_frame(f);
    f = n;
  }
}

// Changes of any SDIF-buffer's frames, one at a time.
std::mutex &sdif_write_mu() {
  static std::mutex *m = new std::mutex;
  return *m;
}

// Makes the list first..last (built aside, or empty) the buffer's frames, then frees the old
// ones once no reader holds the buffer. A reader raises sb_inuse before it loads the list and
// the writer reads sb_inuse after it has stored the new one (all sequentially consistent):
// a reader that the writer sees at 0 has not yet loaded the list, so it finds the new one.
void sdif_publish(t_sdif_buffer *b, t_sdif_frame *first, t_sdif_frame *last, int64_t count) {
  std::lock_guard<std::mutex> lock(sdif_write_mu());
  t_sdif_frame *old = b->sb_first;  // changed only under the lock
  __atomic_store_n(&b->sb_first, first, __ATOMIC_SEQ_CST);
  __atomic_store_n(&b->sb_last, last, __ATOMIC_SEQ_CST);
  __atomic_store_n(&b->sb_nframes, count, __ATOMIC_SEQ_CST);
  while (__atomic_load_n(&b->sb_inuse, __ATOMIC_SEQ_CST) > 0) std::this_thread::yield();
  free_frames(old);
}

void sdif_clear_frames(t_sdif_buffer *b) { sdif_publish(b, nullptr, nullptr, 0); }

// Walks the list published last. A reader that holds the buffer may meet the ends of an older
// list and a newer one in two lookups; both stay whole until it lowers its count.
t_sdif_frame *sdif_frame_lookup(t_sdif_buffer *b, int mode, double time) {
  if (!b) return nullptr;
  if (mode > 0) {
    for (t_sdif_frame *f = __atomic_load_n(&b->sb_first, __ATOMIC_SEQ_CST); f; f = f->f_next)
      if (f->f_time >= time) return f;
    return nullptr;
  }
  if (mode < 0) {
    for (t_sdif_frame *f = __atomic_load_n(&b->sb_last, __ATOMIC_SEQ_CST); f; f = f->f_prev)
      if (f->f_time <= time) return f;
    return nullptr;
  }
  for (t_sdif_frame *f = __atomic_load_n(&b->sb_first, __ATOMIC_SEQ_CST); f; f = f->f_next)
    if (f->f_time == time) return f;
  return nullptr;
}

t_sdif_buffer *sdif_buffer_lookup(t_symbol *name) {
  t_object *o = name ? __atomic_load_n(&name->s_thing, __ATOMIC_ACQUIRE) : nullptr;
  if (!o || !detail::is_live_object(o) || o->o_class != g_sdif_class) return nullptr;
  return reinterpret_cast<t_sdif_buffer *>(o);
}

void *sdif_new(t_symbol *s, long argc, t_atom *argv) {
  (void)s;
  if (argc < 1 || argv[0].a_type != A_SYM || !argv[0].a_w.w_sym->s_name[0]) {
    error("SDIF-buffer: needs a name");
    return nullptr;
  }
  t_sdif_buffer *b = static_cast<t_sdif_buffer *>(object_alloc(g_sdif_class));
  if (!b) return nullptr;
  b->sb_name = argv[0].a_w.w_sym;
  b->sb_lookup = sdif_frame_lookup;
  b->sb_inuse = 0;
  bind_object_name(b->sb_name, &b->sb_obj, "SDIF-buffer");
  // The lookup function is published when the first SDIF-buffer exists.
  bind_name(gensym("##SDIF-buffer-lookup"),
            reinterpret_cast<t_object *>(reinterpret_cast<void *>(&sdif_buffer_lookup)));
  if (argc >= 2 && argv[1].a_type == A_SYM) {
    std::string err;
    if (!sdif_read_text(b, argv[1].a_w.w_sym->s_name, &err))
      object_error(&b->sb_obj, "%s", err.c_str());
  }
  return b;
}

// A reader that found the buffer before the name was unbound finds an empty list or holds the
// old one, which is freed when it lets go.
void sdif_free(t_sdif_buffer *b) {
  unbind_name(b->sb_name, &b->sb_obj);
  sdif_clear_frames(b);
}

void sdif_read_msg(t_sdif_buffer *b, t_symbol *s, long argc, t_atom *argv) {
  (void)s;
  if (argc < 1 || argv[0].a_type != A_SYM) {
    object_error(&b->sb_obj, "read: needs a file name");
    return;
  }
  std::string err;
  if (!sdif_read_text(b, argv[0].a_w.w_sym->s_name, &err))
    object_error(&b->sb_obj, "%s", err.c_str());
}

void sdif_clear_msg(t_sdif_buffer *b) { sdif_clear_frames(b); }

}  // namespace

namespace zhost {
namespace detail {

void ensure_builtins() {
  static std::once_flag once;
  std::call_once(once, [] {
    t_class *c =
        class_new("buffer~", reinterpret_cast<method>(buffer_new),
                  reinterpret_cast<method>(buffer_free), sizeof(t_buffer), nullptr, A_GIMME, 0);
    class_addmethod(c, reinterpret_cast<method>(buffer_read_msg), "read", A_GIMME, 0);
    class_addmethod(c, reinterpret_cast<method>(buffer_clear), "clear", 0);
    class_addmethod(c, reinterpret_cast<method>(buffer_dblclick), "dblclick", A_CANT, 0);
    class_register(gensym("box"), c);
    g_buffer_class = c;

    t_class *s =
        class_new("SDIF-buffer", reinterpret_cast<method>(sdif_new),
                  reinterpret_cast<method>(sdif_free), sizeof(t_sdif_buffer), nullptr, A_GIMME, 0);
    class_addmethod(s, reinterpret_cast<method>(sdif_read_msg), "read", A_GIMME, 0);
    class_addmethod(s, reinterpret_cast<method>(sdif_clear_msg), "clear", 0);
    class_register(gensym("box"), s);
    g_sdif_class = s;
  });
}

}  // namespace detail

void buffer_set(t_buffer *b, long frames, long channels, double sr, const float *interleaved) {
  if (!b || frames < 0 || channels <= 0) return;
  size_t n = static_cast<size_t>(frames) * static_cast<size_t>(channels);
  float *data = static_cast<float *>(std::calloc(n > 0 ? n : 1, sizeof(float)));
  if (!data) return;
  if (interleaved && n) std::memcpy(data, interleaved, n * sizeof(float));
  buffer_replace(b, data, frames, channels, static_cast<float>(sr));
}

void buffer_adopt(t_buffer *b, float *samples, long frames, long channels, double sr) {
  if (!b || frames < 0 || channels <= 0) {
    std::free(samples);
    return;
  }
  buffer_replace(b, samples, frames, channels, static_cast<float>(sr));
}

t_buffer *Patch::make_buffer(const std::string &name, long frames, long channels, double sr) {
  t_object *o = create("buffer~ \"" + name + "\"");
  if (!o) return nullptr;
  t_buffer *b = reinterpret_cast<t_buffer *>(o);
  buffer_set(b, frames, channels, sr, nullptr);
  return b;
}

t_buffer *Patch::load_buffer(const std::string &name, const std::string &path) {
  t_object *o = create("buffer~ \"" + name + "\"");
  if (!o) return nullptr;
  t_buffer *b = reinterpret_cast<t_buffer *>(o);
  std::string err;
  if (!buffer_read(b, path.c_str(), &err)) {
    object_error(o, "%s", err.c_str());
    destroy(o);
    return nullptr;
  }
  return b;
}

t_sdif_buffer *Patch::make_sdif_buffer(const std::string &name) {
  return reinterpret_cast<t_sdif_buffer *>(create("SDIF-buffer \"" + name + "\""));
}

namespace {

t_sdif_frame *make_frame(double time, const std::vector<SdifMatrix> &ms, int stream,
                         std::string *err) {
  t_sdif_frame *f = new t_sdif_frame;
  std::memset(f, 0, sizeof *f);
  std::memcpy(f->f_type, "1PSO", 4);
  f->f_stream = stream;
  f->f_time = time;
  t_sdif_matrix **tail = &f->f_matrices;
  for (const SdifMatrix &m : ms) {
    if (m.type.size() != 4 || m.rows < 0 || m.columns < 0 ||
        (m.columns > 0 && m.rows > (1L << 24) / m.columns) ||
        m.values.size() != static_cast<size_t>(m.rows * m.columns)) {
      if (err) *err = "bad matrix " + m.type;
      free_frame(f);
      return nullptr;
    }
    t_sdif_matrix *x = new t_sdif_matrix;
    std::memset(x, 0, sizeof *x);
    std::memcpy(x->m_type, m.type.data(), 4);
    x->m_datatype = m.float64 ? SDIF_FLOAT64 : SDIF_FLOAT32;
    x->m_rows = m.rows;
    x->m_columns = m.columns;
    size_t n = m.values.size();
    if (m.float64) {
      double *d = static_cast<double *>(std::calloc(n > 0 ? n : 1, sizeof(double)));
      for (size_t i = 0; i < n; ++i) d[i] = m.values[i];
      x->m_data = d;
    } else {
      float *d = static_cast<float *>(std::calloc(n > 0 ? n : 1, sizeof(float)));
      for (size_t i = 0; i < n; ++i) d[i] = static_cast<float>(m.values[i]);
      x->m_data = d;
    }
    *tail = x;
    tail = &x->m_next;
    ++f->f_nmatrices;
  }
  return f;
}

// In place, under the writers' lock: for a buffer that no reader uses yet.
void insert_frame(t_sdif_buffer *b, t_sdif_frame *f) {
  std::lock_guard<std::mutex> lock(sdif_write_mu());
  f->f_owner = b;
  // After every frame of the same or an earlier time.
  t_sdif_frame *after = b->sb_last;
  while (after && after->f_time > f->f_time) after = after->f_prev;
  f->f_prev = after;
  f->f_next = after ? after->f_next : b->sb_first;
  if (f->f_next)
    f->f_next->f_prev = f;
  else
    b->sb_last = f;
  if (after)
    after->f_next = f;
  else
    b->sb_first = f;
  ++b->sb_nframes;
  // Only the frames from here on move: a frame added at the end costs no renumbering.
  int64_t i = after ? after->f_index + 1 : 0;
  for (t_sdif_frame *p = f; p; p = p->f_next) p->f_index = i++;
}

}  // namespace

t_sdif_frame *sdif_add_frame(t_sdif_buffer *b, double time, const std::vector<SdifMatrix> &ms,
                             int stream) {
  if (!b) return nullptr;
  t_sdif_frame *f = make_frame(time, ms, stream, nullptr);
  if (!f) return nullptr;
  insert_frame(b, f);
  return f;
}

bool sdif_read_text(t_sdif_buffer *b, const std::string &path, std::string *err) {
  std::ifstream in(path);
  if (!in) {
    if (err) *err = "can't open " + path;
    return false;
  }
  struct PendingFrame {
    double time;
    int stream;
    std::vector<SdifMatrix> ms;
  };
  std::vector<PendingFrame> frames;
  std::string line;
  int lineno = 0;
  size_t need = 0;  // values still expected for the last matrix
  auto fail = [&](const std::string &why) {
    if (err) *err = path + ":" + std::to_string(lineno) + ": " + why;
    return false;
  };
  while (std::getline(in, line)) {
    ++lineno;
    size_t hash = line.find('#');
    if (hash != std::string::npos) line.resize(hash);
    std::istringstream ls(line);
    std::string word;
    if (!(ls >> word)) continue;
    if (need > 0) {
      std::istringstream vs(line);
      std::string tok;
      while (vs >> tok) {
        char *end = nullptr;
        double v = std::strtod(tok.c_str(), &end);
        if (end == tok.c_str() || *end) return fail("not a number: " + tok);
        if (need == 0) return fail("too many values");
        frames.back().ms.back().values.push_back(v);
        --need;
      }
      continue;
    }
    if (word == "frame") {
      double t;
      if (!(ls >> t)) return fail("frame needs a time");
      int stream = 0;
      std::string st;
      if (ls >> st) {
        char *end = nullptr;
        long v = std::strtol(st.c_str(), &end, 10);
        if (*end) return fail("bad stream id " + st);
        stream = static_cast<int>(v);
      }
      frames.push_back(PendingFrame{t, stream, {}});
    } else if (word == "matrix") {
      if (frames.empty()) return fail("matrix before any frame");
      SdifMatrix m;
      long rows = -1, cols = -1;
      std::string dtype;
      if (!(ls >> m.type >> rows >> cols)) return fail("matrix needs a type, rows and columns");
      if (m.type.size() != 4) return fail("matrix type must have four characters");
      if (rows < 0 || cols < 0 || (cols > 0 && rows > (1L << 24) / cols))
        return fail("bad matrix size");
      if (ls >> dtype) {
        if (dtype == "float64")
          m.float64 = true;
        else if (dtype != "float32")
          return fail("unknown data type " + dtype);
      }
      m.rows = rows;
      m.columns = cols;
      need = static_cast<size_t>(rows * cols);
      frames.back().ms.push_back(m);
    } else {
      return fail("unknown item " + word);
    }
  }
  if (need > 0) return fail("missing matrix values");
  // In time order, frames of one time in file order: the order inserting them one by one
  // gives, in one sort instead of a search per frame.
  std::vector<size_t> order(frames.size());
  for (size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::stable_sort(order.begin(), order.end(),
                   [&frames](size_t x, size_t y) { return frames[x].time < frames[y].time; });
  t_sdif_frame *first = nullptr, *last = nullptr;
  int64_t count = 0;
  for (size_t k : order) {
    const PendingFrame &pf = frames[k];
    t_sdif_frame *f = make_frame(pf.time, pf.ms, pf.stream, err);
    if (!f) {
      free_frames(first);
      return false;
    }
    f->f_owner = b;
    f->f_index = count++;
    f->f_prev = last;
    if (last)
      last->f_next = f;
    else
      first = f;
    last = f;
  }
  sdif_publish(b, first, last, count);
  return true;
}

}  // namespace zhost
