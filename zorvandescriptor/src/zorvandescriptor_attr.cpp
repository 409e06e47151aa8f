// zorvandescriptor~: the custom attribute accessors, the band-limit attributes and their queries.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <exception>
#include <map>
#include <mutex>
#include <utility>
#include <vector>

#include "descriptors/zdesc/zdesc.h"
#include "zorvandescriptor/src/zd_limits.h"
#include "zorvandescriptor/src/zorvandescriptor.h"

namespace {

t_object *obj(t_zorvandescriptor *x) { return reinterpret_cast<t_object *>(x); }

t_max_err return_atoms(const std::vector<t_atom> &atoms, long *ac, t_atom **av) {
  char alloc = 0;
  if (atom_alloc_array(static_cast<long>(atoms.size()), ac, av, &alloc) != MAX_ERR_NONE) {
    *ac = 0;
    return MAX_ERR_OUT_OF_MEM;
  }
  std::copy(atoms.begin(), atoms.end(), *av);
  return MAX_ERR_NONE;
}

std::vector<t_atom> float_atoms(const std::vector<float> &values) {
  std::vector<t_atom> out(values.size());
  for (size_t i = 0; i < values.size(); ++i) atom_setfloat(&out[i], values[i]);
  return out;
}

// The declaration of the attribute `attr`; null for none.
const zd_attr_decl *decl_of(t_object *attr) {
  t_symbol *name =
      static_cast<t_symbol *>(object_method_imp(attr, gensym("getname"), nullptr, nullptr, nullptr,
                                                nullptr, nullptr, nullptr, nullptr, nullptr));
  return name ? zd_find_attribute(name->s_name) : nullptr;
}

// The number an atom holds as the attribute takes it (a whole-number attribute truncates toward
// zero); NaN for a symbol.
double atom_number(const zd_attr_decl &a, const t_atom *v) {
  if (!zd_is_number(v)) return std::nan("");
  const double d = v->a_type == A_LONG ? static_cast<double>(v->a_w.w_long)
                                       : static_cast<double>(v->a_w.w_float);
  const bool whole = std::strcmp(a.type, "float32") != 0 && std::strcmp(a.type, "float64") != 0;
  return whole ? std::trunc(d) : d;
}

// Reads the first value given to attribute `a` and checks it against the attribute's range:
// false, with the refusal posted and nothing changed, for a value outside it or no number.
bool take_number(t_zorvandescriptor *x, const zd_attr_decl &a, long ac, const t_atom *av,
                 double &value) {
  if (ac < 1 || !av) return false;
  std::string refusal;
  value = atom_number(a, &av[0]);
  if (zd_check_value(a, value, refusal)) return true;
  if (!zd_is_number(&av[0]))
    refusal = std::string(a.name) + " " +
              (av[0].a_type == A_SYM && av[0].a_w.w_sym ? av[0].a_w.w_sym->s_name : "?") +
              " is refused: it takes a number, " + zd_range_text(a.range);
  object_error(obj(x), "%s", refusal.c_str());
  return false;
}

// Every value of a band-limit list against the attribute's range; false (posted) for the first
// outside it.
bool check_list(t_zorvandescriptor *x, const char *name, long ac, const t_atom *av) {
  const zd_attr_decl *a = zd_find_attribute(name);
  if (!a || ac < 0 || !av) return true;
  for (long i = 0; i < ac; ++i) {
    std::string refusal;
    if (!zd_check_value(*a, atom_number(*a, &av[i]), refusal)) {
      if (!zd_is_number(&av[i]))
        refusal =
            std::string(name) + " is refused: each value is a number, " + zd_range_text(a->range);
      object_error(obj(x), "%s", refusal.c_str());
      return false;
    }
  }
  return true;
}

// Values of a band attribute from the atoms given: pairs only, 0 for a non-number.
void read_pairs(t_zorvandescriptor *x, const char *name, long &ac, const t_atom *av,
                std::vector<float> &out) {
  if (ac < 0 || !av) ac = 0;
  if (ac % 2) {
    object_error(obj(x), "%s needs even number of values, truncating", name);
    --ac;
  }
  out.resize(static_cast<size_t>(ac));
  for (long i = 0; i < ac; ++i) out[static_cast<size_t>(i)] = zd_atom_float(&av[i]);
}

// The facade's limits in force (no model: none). Caller holds the lock.
std::vector<float> facade_bands(t_zorvandescriptor *x, zd_band_kind which) {
  std::vector<float> v;
  if (!x->build->model || !x->build->model->desc) return v;
  zdesc::zdesc *d = x->build->model->desc;
  const int n = which == ZD_MEL_BANDS       ? d->get_mel_band_num()
                : which == ZD_REDUCED_BANDS ? d->get_reduced_band_num()
                                            : d->get_chroma_band_num();
  if (n <= 0) return v;
  v.assign(2 * static_cast<size_t>(n), 0.0f);
  if (which == ZD_MEL_BANDS)
    d->get_mel_band_limits(v.data());
  else if (which == ZD_REDUCED_BANDS)
    d->get_reduced_band_limits(v.data());
  else
    d->get_chroma_band_limits(v.data());
  return v;
}

// Reading a band attribute reports the limits in force and changes nothing the analysis uses:
// mel and reduced bands the facade derives stay derived (a later build derives them again
// for its own settings), and bands the user set stay set. Only the read-only "ChromaBands"
// keeps what it reported. At most the attribute's declared number of values is reported.
t_max_err bands_get(t_zorvandescriptor *x, zd_band_kind which, long *ac, t_atom **av) {
  const size_t declared = which == ZD_MEL_BANDS       ? ZD_SPECTRAL_BANDS_SIZE
                          : which == ZD_REDUCED_BANDS ? ZD_REDUCED_BANDS_SIZE
                                                      : ZD_CHROMA_BANDS_SIZE;
  std::vector<float> v;
  try {
    std::lock_guard<std::recursive_mutex> g(*x->lock);
    v = facade_bands(x, which);
    if (v.size() > declared) v.resize(declared);
    if (which == ZD_CHROMA_BANDS) {
      x->ChromaBands->values = v;
      x->ChromaBands->count = static_cast<int32_t>(v.size() / 2);
    }
  } catch (const std::exception &e) {
    object_error(obj(x), "ZorvanDescriptor library: %s", e.what());
    *ac = 0;
    return MAX_ERR_OUT_OF_MEM;
  }
  return return_atoms(float_atoms(v), ac, av);
}

zdesc_bands *storage(t_zorvandescriptor *x, zd_band_kind which) {
  return which == ZD_MEL_BANDS ? x->SpectralBands : x->ReducedBands;
}

t_max_err bands_set(t_zorvandescriptor *x, zd_band_kind which, long ac, const t_atom *av) {
  const char *name = which == ZD_MEL_BANDS ? "SpectralBands" : "ReducedBands";
  if (!check_list(x, name, ac, av)) return MAX_ERR_GENERIC;
  try {
    std::vector<float> v;
    read_pairs(x, name, ac, av, v);
    std::lock_guard<std::recursive_mutex> g(*x->lock);
    zdesc_bands *b = storage(x, which);
    b->values = v;
    b->count = static_cast<int32_t>(v.size() / 2);
    if (x->build->model && x->build->model->desc) {
      if (which == ZD_MEL_BANDS)
        x->build->model->desc->set_mel_band_limits(b->count, b->values.data());
      else
        x->build->model->desc->set_reduced_band_limits(b->count, b->values.data());
    }
  } catch (const std::exception &e) {
    object_error(obj(x), "ZorvanDescriptor library: %s", e.what());
  }
  return MAX_ERR_NONE;
}

void bands_dump(t_zorvandescriptor *x, zd_band_kind which, const char *name) {
  std::vector<t_atom> list(1);
  atom_setsym(&list[0], gensym(name));
  try {
    std::lock_guard<std::recursive_mutex> g(*x->lock);
    std::vector<t_atom> v = float_atoms(facade_bands(x, which));
    list.insert(list.end(), v.begin(), v.end());
  } catch (const std::exception &e) {
    object_error(obj(x), "ZorvanDescriptor library: %s", e.what());
    return;
  }
  outlet_list(x->out_dump, sym_list, zd_out_count(static_cast<long>(list.size())), list.data());
}

// A band count, saturated to 32 bits, when a number is given; the user's limits go in any case.
t_max_err band_count_set(t_zorvandescriptor *x, int32_t &count, zdesc_bands *bands, long ac,
                         const t_atom *av) {
  std::lock_guard<std::recursive_mutex> g(*x->lock);
  if (ac >= 1 && av && zd_is_number(&av[0])) count = zd_atom_int32(&av[0]);
  bands->count = 0;
  return MAX_ERR_NONE;
}

// The build in force, set aside while a new list is built so that a refused build can be
// undone: its derived value whole (the new build makes a fresh one beside it, starting from the
// chroma range in force), the list, and what a build resets (the state, the time origin and the
// ring's read position; the ring itself is replaced only by a build that gets as far as sizing
// it, and where making the new ring failed, the build put back gets a ring of its own again).
// Made and used under `critical` and `lock`.
class BuildInForce {
 public:
  explicit BuildInForce(t_zorvandescriptor *x)
      : x_(x),
        kept_(x->build),
        names_(*x->descriptors),
        state_(x->state),
        time_origin_(x->time_origin),
        read_index_(__atomic_load_n(&x->read_index, __ATOMIC_ACQUIRE)) {
    zd_build *fresh = new zd_build;
    fresh->model_window = kept_->model_window;
    fresh->model_hop = kept_->model_hop;
    fresh->chroma_low = kept_->chroma_low;
    fresh->chroma_high = kept_->chroma_high;
    x->build = fresh;
  }
  BuildInForce(const BuildInForce &) = delete;
  BuildInForce &operator=(const BuildInForce &) = delete;
  // Until release or restore, the build set aside is put back (an exception left the build).
  ~BuildInForce() {
    if (x_) restore();
  }

  // The new build stays: the old one goes, whole.
  void release() {
    delete kept_;
    x_ = nullptr;
  }

  // The new build (or what is left of it) goes, whole, and the old one is back as it was.
  void restore() {
    delete x_->build;
    x_->build = kept_;
    x_->descriptors->swap(names_);
    x_->state = state_;
    x_->time_origin = time_origin_;
    __atomic_store_n(&x_->read_index, read_index_, __ATOMIC_RELEASE);
    if (state_ == ZD_STATE_BUILT && x_->ring_size <= 0) zd_resize_ring(x_);
    x_ = nullptr;
  }

 private:
  t_zorvandescriptor *x_;
  zd_build *kept_;
  std::vector<t_symbol *> names_;
  int32_t state_;
  double time_origin_;
  int32_t read_index_;
};

}  // namespace

std::vector<float> zd_bands_in_force(t_zorvandescriptor *x, zd_band_kind which) {
  std::lock_guard<std::recursive_mutex> g(*x->lock);
  return facade_bands(x, which);
}

extern "C" {

// ---- general attributes ----------------------------------------------------------------------

t_max_err zorvandescriptor_descriptors_get(t_zorvandescriptor *x, t_object *attr, long *ac,
                                           t_atom **av) {
  (void)attr;
  std::vector<t_atom> out;
  {
    std::lock_guard<std::recursive_mutex> g(*x->lock);
    const size_t k = std::min(static_cast<size_t>(std::max<int32_t>(x->num_descriptors, 0)),
                              x->descriptors->size());
    out.resize(k);
    for (size_t i = 0; i < k; ++i) atom_setsym(&out[i], (*x->descriptors)[i]);
  }
  return return_atoms(out, ac, av);
}

t_max_err zorvandescriptor_descriptors_set(t_zorvandescriptor *x, t_object *attr, long ac,
                                           t_atom *av) {
  (void)attr;
  if (ac < 0 || !av) ac = 0;
  // A list that cannot be attached is refused whole: the list in force and its build (whose
  // frames go out under its names) stay as they are.
  for (long i = 0; i < ac; ++i)
    if (av[i].a_type != A_SYM || !av[i].a_w.w_sym) {
      object_error(obj(x), "need descriptor name to attach");
      return 1;
    }
  std::vector<t_symbol *> names;
  try {
    names.resize(static_cast<size_t>(ac));
  } catch (const std::exception &e) {
    object_error(obj(x), "ZorvanDescriptor library: %s", e.what());
    return 1;
  }
  for (long i = 0; i < ac; ++i) names[static_cast<size_t>(i)] = av[i].a_w.w_sym;
  if (x->state == ZD_STATE_CREATING) {
    std::lock_guard<std::recursive_mutex> g(*x->lock);
    x->descriptors->swap(names);
    return MAX_ERR_NONE;
  }
  // A refused list leaves the object as it was: the old list, its model going on where it
  // was, the frames waiting in the ring. An unknown name is refused before the build, which
  // would hold the signal routine off for its duration.
  for (t_symbol *name : names)
    if (descrmap && descrmap->find(name->s_name) == descrmap->end()) {
      object_error(obj(x), "%s", zd_unknown_descriptor(name->s_name).c_str());
      object_error(obj(x), "couldn't set %d descriptors", static_cast<int>(ac));
      return 1;
    }
  // The new names and the build that drops the old frames come in one step under the lock, so
  // that the clock never sends a frame of the old build under the new names. A build that the
  // settings in force refuse is undone.
  int ok = 0;
  critical_enter(x->critical);
  try {
    std::lock_guard<std::recursive_mutex> g(*x->lock);
    BuildInForce kept(x);
    x->descriptors->swap(names);
    ok = zorvandescriptor_rebuild_nolock(x);
    if (ok)
      kept.release();
    else
      kept.restore();
  } catch (const std::exception &e) {
    object_error(obj(x), "ZorvanDescriptor library: %s", e.what());
  }
  critical_exit(x->critical);
  if (!ok) object_error(obj(x), "couldn't set %d descriptors", static_cast<int>(ac));
  return 1;
}

t_max_err zorvandescriptor_active_get(t_zorvandescriptor *x, t_object *attr, long *ac,
                                      t_atom **av) {
  (void)attr;
  t_atom a;
  atom_setlong(&a, __atomic_load_n(&x->active, __ATOMIC_RELAXED) ? 1 : 0);
  return return_atoms({a}, ac, av);
}

t_max_err zorvandescriptor_active_set(t_zorvandescriptor *x, t_object *attr, long ac, t_atom *av) {
  (void)attr;
  if (ac < 1 || !av) return MAX_ERR_NONE;
  double v = 0;
  if (!take_number(x, *zd_find_attribute("active"), ac, av, v)) return MAX_ERR_GENERIC;
  zorvandescriptor_toggle(x, static_cast<t_atom_long>(v));
  return MAX_ERR_NONE;
}

t_max_err zorvandescriptor_window_get(t_zorvandescriptor *x, t_object *attr, long *ac,
                                      t_atom **av) {
  (void)attr;
  t_atom a;
  atom_setsym(&a, x->window);
  return return_atoms({a}, ac, av);
}

t_max_err zorvandescriptor_window_set(t_zorvandescriptor *x, t_object *attr, long ac, t_atom *av) {
  (void)attr;
  if (ac < 1 || !av || av[0].a_type != A_SYM || !av[0].a_w.w_sym) {
    object_error(obj(x), "need symbol for window name");
    return MAX_ERR_GENERIC;
  }
  for (t_symbol *w : window_symbol)
    if (w == av[0].a_w.w_sym) {
      x->window = w;
      return MAX_ERR_NONE;
    }
  std::string names;
  for (t_symbol *w : window_symbol) names += std::string(names.empty() ? "" : ", ") + w->s_name;
  object_error(obj(x), "unknown window name '%s' (the windows: %s)", av[0].a_w.w_sym->s_name,
               names.c_str());
  return MAX_ERR_GENERIC;
}

// The setter of every numeric attribute without one of its own: a value in the attribute's
// range is stored at the field's width; any other is refused in one line and nothing changes (a
// one-byte field never wraps, an int32 never saturates, a float never overflows).
t_max_err zorvandescriptor_number_set(t_zorvandescriptor *x, t_object *attr, long ac, t_atom *av) {
  const zd_attr_decl *a = decl_of(attr);
  if (!a) return MAX_ERR_GENERIC;
  if (ac < 1 || !av) return MAX_ERR_NONE;
  double v = 0;
  if (!take_number(x, *a, ac, av, v)) return MAX_ERR_GENERIC;
  char *field = reinterpret_cast<char *>(x) + a->offset;
  if (!std::strcmp(a->type, "char"))
    *reinterpret_cast<uint8_t *>(field) = static_cast<uint8_t>(v);
  else if (!std::strcmp(a->type, "int32"))
    *reinterpret_cast<int32_t *>(field) = static_cast<int32_t>(v);
  else
    *reinterpret_cast<float *>(field) = static_cast<float>(v);
  return MAX_ERR_NONE;
}

t_max_err zorvandescriptor_NumBands_set(t_zorvandescriptor *x, t_object *attr, long ac,
                                        t_atom *av) {
  double v = 0;
  if (ac >= 1 && av && !take_number(x, *decl_of(attr), ac, av, v)) return MAX_ERR_GENERIC;
  return band_count_set(x, x->NumBands, x->SpectralBands, ac, av);
}

t_max_err zorvandescriptor_NumReducedBands_set(t_zorvandescriptor *x, t_object *attr, long ac,
                                               t_atom *av) {
  double v = 0;
  if (ac >= 1 && av && !take_number(x, *decl_of(attr), ac, av, v)) return MAX_ERR_GENERIC;
  return band_count_set(x, x->NumReducedBands, x->ReducedBands, ac, av);
}

// ---- band limits -------------------------------------------------------------------------------

t_max_err zorvandescriptor_mel_bands_set(t_zorvandescriptor *x, t_object *attr, long ac,
                                         t_atom *av) {
  (void)attr;
  return bands_set(x, ZD_MEL_BANDS, ac, av);
}

t_max_err zorvandescriptor_mel_bands_get(t_zorvandescriptor *x, t_object *attr, long *ac,
                                         t_atom **av) {
  (void)attr;
  return bands_get(x, ZD_MEL_BANDS, ac, av);
}

t_max_err zorvandescriptor_reduced_bands_set(t_zorvandescriptor *x, t_object *attr, long ac,
                                             t_atom *av) {
  (void)attr;
  return bands_set(x, ZD_REDUCED_BANDS, ac, av);
}

t_max_err zorvandescriptor_reduced_bands_get(t_zorvandescriptor *x, t_object *attr, long *ac,
                                             t_atom **av) {
  (void)attr;
  return bands_get(x, ZD_REDUCED_BANDS, ac, av);
}

t_max_err zorvandescriptor_chroma_bands_get(t_zorvandescriptor *x, t_object *attr, long *ac,
                                            t_atom **av) {
  (void)attr;
  return bands_get(x, ZD_CHROMA_BANDS, ac, av);
}

t_max_err zorvandescriptor_chromarange_bands_set(t_zorvandescriptor *x, t_object *attr, long ac,
                                                 t_atom *av) {
  (void)attr;
  try {
    std::vector<float> v;
    read_pairs(x, "ChromaRange", ac, av, v);
    if (v.size() != 2) {
      // The range in effect stays; the attribute keeps its pair (or none).
      object_error(obj(x), "ChromaRange needs one pair of values (low high)");
      return MAX_ERR_GENERIC;
    }
    if (!check_list(x, "ChromaRange", ac, av)) return MAX_ERR_GENERIC;
    std::lock_guard<std::recursive_mutex> g(*x->lock);
    // The attribute keeps the pair given; the range in force is clamped below half the
    // analysis rate of the build in force.
    x->ChromaRange->values = v;
    x->ChromaRange->count = 1;
    const float high = zd_chroma_high(x, v[1]);
    x->build->chroma_low = v[0];
    x->build->chroma_high = high;
    if (x->build->model && x->build->model->desc)
      x->build->model->desc->set_ChromaRange(static_cast<double>(v[0]), static_cast<double>(high));
  } catch (const std::exception &e) {
    object_error(obj(x), "ZorvanDescriptor library: %s", e.what());
  }
  return MAX_ERR_NONE;
}

t_max_err zorvandescriptor_chromarange_bands_get(t_zorvandescriptor *x, t_object *attr, long *ac,
                                                 t_atom **av) {
  (void)attr;
  std::vector<t_atom> out(2);
  try {
    std::lock_guard<std::recursive_mutex> g(*x->lock);
    atom_setfloat(&out[0], x->build->chroma_low);
    atom_setfloat(&out[1], x->build->chroma_high);
  } catch (const std::exception &e) {
    object_error(obj(x), "ZorvanDescriptor library: %s", e.what());
  }
  return return_atoms(out, ac, av);
}

void zorvandescriptor_mel_bands_dump(t_zorvandescriptor *x) {
  bands_dump(x, ZD_MEL_BANDS, "SpectralBands");
}
void zorvandescriptor_reduced_bands_dump(t_zorvandescriptor *x) {
  bands_dump(x, ZD_REDUCED_BANDS, "ReducedBands");
}
void zorvandescriptor_chroma_bands_dump(t_zorvandescriptor *x) {
  bands_dump(x, ZD_CHROMA_BANDS, "ChromaBands");
}

void zorvandescriptor_chromarange_bands_dump(t_zorvandescriptor *x) {
  t_atom list[3];
  atom_setsym(&list[0], gensym("ChromaRange"));
  short n = 1;
  {
    std::lock_guard<std::recursive_mutex> g(*x->lock);
    if (x->build->model) {
      atom_setfloat(&list[1], x->build->chroma_low);
      atom_setfloat(&list[2], x->build->chroma_high);
      n = 3;
    }
  }
  outlet_list(x->out_dump, sym_list, n, list);
}

}  // extern "C"
