// Attributes: registration, properties, clip filters, standard and custom accessors.
#include <cstdarg>
#include <cstring>

#include "internal.h"

using namespace zhost;
using namespace zhost::detail;

namespace {

// Describes attributes as typed fields at byte offsets inside an object's record and moves values
// between those fields and atoms. Constructors build an attribute, which is then registered on a
// class and found there by name to receive properties. Reads and writes go through one pair of
// functions that call a custom accessor if the attribute has one and otherwise copy the field
// directly. Clip limits are kept on the attribute and applied on every write that is not refused,
// before either path. Arguments of the "@name value" form are split by name and end in that same
// write path.
enum class FieldType { Char, Int32, Long, Float32, Float64, Symbol, Atom, Unknown };

// Matches the type's name exactly. A null or unlisted type gives Unknown, whose size is 0; the
// standard accessors take that size as their signal to fail, while custom accessors run before the
// type is looked at.
FieldType field_type(t_symbol *type) {
  if (!type) return FieldType::Unknown;
  const char *t = type->s_name;
  if (!std::strcmp(t, "char")) return FieldType::Char;
  if (!std::strcmp(t, "int32")) return FieldType::Int32;
  if (!std::strcmp(t, "long")) return FieldType::Long;
  if (!std::strcmp(t, "float32")) return FieldType::Float32;
  if (!std::strcmp(t, "float64")) return FieldType::Float64;
  if (!std::strcmp(t, "symbol")) return FieldType::Symbol;
  if (!std::strcmp(t, "atom")) return FieldType::Atom;
  return FieldType::Unknown;
}

size_t field_size(FieldType t) {
  switch (t) {
    case FieldType::Char: return 1;
    case FieldType::Int32: return 4;
    case FieldType::Long: return 8;
    case FieldType::Float32: return 4;
    case FieldType::Float64: return 8;
    case FieldType::Symbol: return sizeof(t_symbol *);
    case FieldType::Atom: return sizeof(t_atom);
    case FieldType::Unknown: return 0;
  }
  return 0;
}

// Copies bytes out with memcpy, since the field is known only by its address and type, not as a
// C++ object. The atom is zeroed first, so an Unknown type still returns defined contents.
t_atom read_field(const char *p, FieldType t) {
  t_atom a;
  std::memset(&a, 0, sizeof a);
  switch (t) {
    case FieldType::Char: {
      // Chars are unsigned: a stored byte 0xFF reads back as 255, not -1.
      uint8_t v;
      std::memcpy(&v, p, 1);
      atom_setlong(&a, v);
      break;
    }
    case FieldType::Int32: {
      int32_t v;
      std::memcpy(&v, p, 4);
      atom_setlong(&a, v);
      break;
    }
    case FieldType::Long: {
      int64_t v;
      std::memcpy(&v, p, 8);
      atom_setlong(&a, v);
      break;
    }
    case FieldType::Float32: {
      float v;
      std::memcpy(&v, p, 4);
      atom_setfloat(&a, v);
      break;
    }
    case FieldType::Float64: {
      double v;
      std::memcpy(&v, p, 8);
      atom_setfloat(&a, v);
      break;
    }
    case FieldType::Symbol: {
      t_symbol *v;
      std::memcpy(&v, p, sizeof v);
      atom_setsym(&a, v);
      break;
    }
    case FieldType::Atom: std::memcpy(&a, p, sizeof a); break;
    case FieldType::Unknown: break;
  }
  return a;
}

// Checks the atom's type before touching memory, so a refused value leaves the field as it was.
// Numeric fields take integers or floats, converting between them; symbol fields take only
// symbols; atom fields take an atom of any type whole.
bool write_field(char *p, FieldType t, const t_atom &a) {
  switch (t) {
    case FieldType::Char:
    case FieldType::Int32:
    case FieldType::Long:
    case FieldType::Float32:
    case FieldType::Float64:
      if (a.a_type != A_LONG && a.a_type != A_FLOAT) return false;
      break;
    case FieldType::Symbol:
      if (a.a_type != A_SYM) return false;
      break;
    default: break;
  }
  switch (t) {
    case FieldType::Char: {
      // Integers wrap to the low eight bits instead of saturating: 300 is stored as 44 and -1 as
      // 255. A clip filter is what keeps values in range.
      uint8_t v = static_cast<uint8_t>(static_cast<uint64_t>(atom_getlong(&a)));
      std::memcpy(p, &v, 1);
      break;
    }
    case FieldType::Int32: {
      int32_t v =
          static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(atom_getlong(&a))));
      std::memcpy(p, &v, 4);
      break;
    }
    case FieldType::Long: {
      int64_t v = atom_getlong(&a);
      std::memcpy(p, &v, 8);
      break;
    }
    case FieldType::Float32: {
      float v = static_cast<float>(atom_getfloat(&a));
      std::memcpy(p, &v, 4);
      break;
    }
    case FieldType::Float64: {
      double v = atom_getfloat(&a);
      std::memcpy(p, &v, 8);
      break;
    }
    case FieldType::Symbol: {
      t_symbol *v = a.a_w.w_sym;
      std::memcpy(p, &v, sizeof v);
      break;
    }
    case FieldType::Atom: std::memcpy(p, &a, sizeof a); break;
    case FieldType::Unknown: return false;
  }
  return true;
}

// Shared by both constructors, which fill in the offsets afterwards. A missing type becomes "long"
// and a missing name the empty string.
Attr *new_attr(const char *name, t_symbol *type, long flags, method mget, method mset) {
  Attr *a = new Attr;
  a->ob.o_class = internal_class(ClassKind::Attr);
  a->ob.o_host = nullptr;
  a->name = name ? name : "";
  a->type = type ? type : gensym("long");
  a->flags = flags;
  a->get = mget;
  a->set = mset;
  a->custom_get = mget != nullptr;
  a->custom_set = mset != nullptr;
  // A custom getter without a setter makes a read-only attribute: the standard setter would
  // write into storage the object manages itself.
  a->read_only = a->custom_get && !a->custom_set;
  track_object(a, true);  // attributes live as long as the process
  return a;
}

}  // namespace

namespace zhost {
namespace detail {

// Linear search by exact name; class_addattr keeps one entry per name, so the first match is the
// only one.
Attr *find_attr(t_class *c, const std::string &name) {
  if (!c) return nullptr;
  for (Attr *a : c->attrs)
    if (a->name == name) return a;
  return nullptr;
}

Attr *find_attr(t_object *obj, const std::string &name) {
  return obj ? find_attr(obj->o_class, name) : nullptr;
}

// Replaces the contents of out, which is left empty when a standard read fails.
ZHOST_CALLS_HANDLERS t_max_err attr_get(t_object *obj, Attr *a, std::vector<t_atom> &out) {
  out.clear();
  if (!obj || !a) return MAX_ERR_INVALID_PTR;
  if (a->custom_get) {
    // The getter hands back an array through ac and av, and ownership comes with it: the values
    // are copied out and the array is freed here, even when the getter returns an error. It must
    // therefore come from the sysmem allocator and not be the object's own storage.
    long ac = 0;
    t_atom *av = nullptr;
    using getter = t_max_err (*)(t_object *, t_object *, long *, t_atom **);
    t_max_err err = reinterpret_cast<getter>(a->get)(obj, &a->ob, &ac, &av);
    if (av && ac > 0) out.assign(av, av + ac);
    sysmem_freeptr(av);
    return err;
  }
  FieldType t = field_type(a->type);
  size_t sz = field_size(t);
  if (!sz) return MAX_ERR_GENERIC;
  const char *rec = reinterpret_cast<const char *>(obj);
  if (a->array) {
    // The element count lives in the object as a 64-bit integer that the object's own code can
    // change, so it is held to 0..size before it drives reads from the record.
    int64_t n;
    std::memcpy(&n, rec + a->offsetcount, sizeof n);
    if (n < 0) n = 0;
    if (n > a->size) n = a->size;
    for (int64_t i = 0; i < n; ++i)
      out.push_back(read_field(rec + a->offset + static_cast<size_t>(i) * sz, t));
  } else {
    out.push_back(read_field(rec + a->offset, t));
  }
  return MAX_ERR_NONE;
}

ZHOST_CALLS_HANDLERS t_max_err attr_set(t_object *obj, Attr *a, long argc, const t_atom *argv) {
  if (!obj || !a) return MAX_ERR_INVALID_PTR;
  if (a->read_only) return MAX_ERR_GENERIC;
  // A negative count or null array means no values; the range copied on the next line would be
  // invalid otherwise.
  if (argc < 0 || !argv) argc = 0;
  // Clipping works on this copy, so the caller's atoms stay unchanged. A custom setter gets a
  // pointer into it, valid only during the call.
  std::vector<t_atom> av(argv, argv + argc);
  if (a->clip) {
    for (t_atom &x : av) {
      if (x.a_type == A_FLOAT) {
        if (a->usemin && x.a_w.w_float < a->cmin) x.a_w.w_float = a->cmin;
        if (a->usemax && x.a_w.w_float > a->cmax) x.a_w.w_float = a->cmax;
      } else if (x.a_type == A_LONG) {
        // The limits are doubles, so an integer is compared as a double but stays an integer atom:
        // with a maximum of 127.0, 200 becomes 127. Symbols pass through unclipped.
        double v = static_cast<double>(x.a_w.w_long);
        if (a->usemin && v < a->cmin) x.a_w.w_long = static_cast<t_atom_long>(a->cmin);
        if (a->usemax && v > a->cmax) x.a_w.w_long = static_cast<t_atom_long>(a->cmax);
      }
    }
  }
  if (a->custom_set) {
    using setter = t_max_err (*)(t_object *, t_object *, long, t_atom *);
    return reinterpret_cast<setter>(a->set)(obj, &a->ob, static_cast<long>(av.size()), av.data());
  }
  FieldType t = field_type(a->type);
  size_t sz = field_size(t);
  if (!sz) return MAX_ERR_GENERIC;
  char *rec = reinterpret_cast<char *>(obj);
  if (a->array) {
    int64_t n = static_cast<int64_t>(av.size());
    // Values beyond the array's capacity are dropped without an error: six values for a size of 4
    // store four and succeed.
    if (n > a->size) n = a->size;
    // Counts only the leading values that were accepted. For a long array given 1, 2 and a symbol,
    // two elements are written, the count becomes 2 and an error is returned. No values at all
    // sets the count to 0.
    int64_t stored = 0;
    for (int64_t i = 0; i < n; ++i) {
      if (!write_field(rec + a->offset + static_cast<size_t>(i) * sz, t,
                       av[static_cast<size_t>(i)]))
        break;
      ++stored;
    }
    std::memcpy(rec + a->offsetcount, &stored, sizeof stored);
    return stored == n ? MAX_ERR_NONE : MAX_ERR_GENERIC;
  }
  // Unlike an array, a single field keeps its value when no values are given; extra values are
  // ignored.
  if (av.empty()) return MAX_ERR_NONE;
  return write_field(rec + a->offset, t, av[0]) ? MAX_ERR_NONE : MAX_ERR_GENERIC;
}

}  // namespace detail
}  // namespace zhost

extern "C" {

t_object *attr_offset_new(const char *name, t_symbol *type, long flags, method mget, method mset,
                          long offset) {
  Attr *a = new_attr(name, type, flags, mget, mset);
  a->offset = offset;
  return &a->ob;
}

// offsetcount locates the 64-bit element count in the object and offset the first element. A
// negative size becomes 0, an array that holds nothing.
t_object *attr_offset_array_new(const char *name, t_symbol *type, long size, long flags,
                                method mget, method mset, long offsetcount, long offset) {
  Attr *a = new_attr(name, type, flags, mget, mset);
  a->array = true;
  a->size = size > 0 ? size : 0;
  a->offset = offset;
  a->offsetcount = offsetcount;
  return &a->ob;
}

// The class check guards the cast back to Attr, which relies on the object header being its first
// member.
t_max_err class_addattr(t_class *c, t_object *attr) {
  if (!c || !attr || attr->o_class != internal_class(ClassKind::Attr)) return MAX_ERR_INVALID_PTR;
  Attr *a = reinterpret_cast<Attr *>(attr);
  // Iterates by reference so that a same-named attribute is swapped in its slot, keeping the order
  // of the list. Properties and clip limits of the old one are not carried over.
  for (Attr *&old : c->attrs)
    if (old->name == a->name) {
      c->replaced.push_back(old);  // stays allocated: plug-ins may still hold it
      old = a;
      return MAX_ERR_NONE;
    }
  c->attrs.push_back(a);
  return MAX_ERR_NONE;
}

t_object *class_attr_get(t_class *c, t_symbol *attrname) {
  if (!c || !attrname) return nullptr;
  Attr *a = find_attr(c, attrname->s_name);
  return a ? &a->ob : nullptr;
}

// The attribute must already be on the class. Setting the same property again replaces its value;
// type and flags are accepted but ignored.
t_max_err class_attr_addattr_parse(t_class *c, const char *attrname, const char *attrname2,
                                   t_symbol *type, long flags, const char *parsestr) {
  (void)type;
  (void)flags;
  if (!c || !attrname || !attrname2) return MAX_ERR_INVALID_PTR;
  Attr *a = find_attr(c, attrname);
  if (!a) return MAX_ERR_GENERIC;
  a->props[attrname2] = parse_atoms(parsestr ? parsestr : "");
  return MAX_ERR_NONE;
}

// Each letter of fmt consumes one argument: s a t_symbol pointer, l or i a long, f or d a double.
// Note that d is not an integer as in printf; a mismatched argument would misread the ones after
// it.
t_max_err class_attr_addattr_format(t_class *c, const char *attrname, const char *attrname2,
                                    t_symbol *type, long flags, const char *fmt, ...) {
  (void)type;
  (void)flags;
  if (!c || !attrname || !attrname2 || !fmt) return MAX_ERR_INVALID_PTR;
  Attr *a = find_attr(c, attrname);
  if (!a) return MAX_ERR_GENERIC;
  std::vector<t_atom> atoms;
  va_list ap;
  va_start(ap, fmt);
  for (const char *f = fmt; *f; ++f) {
    t_atom at;
    switch (*f) {
      case 's': atom_setsym(&at, va_arg(ap, t_symbol *)); break;
      case 'l':
      case 'i': atom_setlong(&at, va_arg(ap, long)); break;
      case 'f':
      case 'd': atom_setfloat(&at, va_arg(ap, double)); break;
      // Continues the for loop, so any other character adds no atom and consumes no argument.
      default: continue;
    }
    atoms.push_back(at);
  }
  va_end(ap);
  a->props[attrname2] = atoms;
  return MAX_ERR_NONE;
}

// A second call replaces the earlier limits entirely. Each bound counts only if its use flag is
// nonzero.
t_max_err attr_addfilter_clip(t_object *attr, double min, double max, long usemin, long usemax) {
  if (!attr || attr->o_class != internal_class(ClassKind::Attr)) return MAX_ERR_INVALID_PTR;
  Attr *a = reinterpret_cast<Attr *>(attr);
  a->clip = true;
  a->cmin = min;
  a->cmax = max;
  a->usemin = usemin;
  a->usemax = usemax;
  return MAX_ERR_NONE;
}

// Returns how many plain arguments precede the first symbol starting with '@', or ac if there is
// none: for 10, foo, @size, 3 it returns 2.
long attr_args_offset(short ac, t_atom *av) {
  if (ac < 0 || !av) return 0;
  for (long i = 0; i < ac; ++i)
    if (av[i].a_type == A_SYM && av[i].a_w.w_sym && av[i].a_w.w_sym->s_name[0] == '@') return i;
  return ac;
}

void attr_args_process(void *xv, short ac, t_atom *av) {
  t_object *x = static_cast<t_object *>(xv);
  if (!x || ac <= 0 || !av) return;
  long i = attr_args_offset(ac, av);
  while (i < ac) {
    // Here i is always at an '@' symbol, because both attr_args_offset and the inner scan stop
    // only there or at ac. The + 1 skips the '@'.
    const char *name = av[i].a_w.w_sym->s_name + 1;
    // Finds the end of this attribute's values. With 10, @size, 3, 4, @mode, i is 1 and j stops at
    // 4, so j - i - 1 passes two values.
    long j = i + 1;
    while (j < ac &&
           !(av[j].a_type == A_SYM && av[j].a_w.w_sym && av[j].a_w.w_sym->s_name[0] == '@'))
      ++j;
    Attr *a = find_attr(x, name);
    if (!a) {
      object_error(x, "no attribute \"%s\"", name);
    } else if (a->read_only || (a->flags & (ATTR_SET_OPAQUE | ATTR_SET_OPAQUE_USER))) {
      object_error(x, "attribute \"%s\" is read-only", name);
    } else {
      attr_set(x, a, j - i - 1, av + i + 1);
    }
    // Reached after errors too, so one bad name does not stop the attributes that follow it.
    i = j;
  }
}

}  // extern "C"
