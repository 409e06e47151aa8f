// Test plug-in "zt_attr": one attribute of every field type, a clip filter, custom accessors,
// a read-only attribute and attribute arguments.
#include <cstddef>
#include <cstdint>

#include "host_api.h"

extern "C" {

typedef struct _zt_attr {
  t_object ob;
  uint8_t flag;
  int32_t i32;
  uint8_t guard;  // must never change when a neighbour is written
  t_atom_long l;
  float f32;
  double f64;
  t_symbol *sym;
  t_atom at;
  t_atom_long arrcount;
  float arr[4];
  int32_t custom;
  int32_t clipped;
  t_atom_long nargs;
  void *out;
  int32_t half;  // standard getter, custom setter
  long seen;     // atoms the custom array setter was handed
} t_zt_attr;

static t_class *zt_attr_class;

// Serves both "custom" and "via". The largest value taken is 1073741823, stored as 2147483646; one
// more would double to 2147483648, beyond int32. A refused value leaves the field as it was.
static t_max_err zt_attr_custom_set(t_zt_attr *x, t_object *attr, long ac, t_atom *av) {
  (void)attr;
  // Stores twice the value: refuses what is negative or whose double leaves the field.
  if (ac < 1 || atom_getlong(av) < 0 || atom_getlong(av) > INT32_MAX / 2) return MAX_ERR_GENERIC;
  x->custom = static_cast<int32_t>(atom_getlong(av) * 2);
  return MAX_ERR_NONE;
}

// Returns two atoms for a one-value field, the stored number and the symbol "doubled": after
// setting 3 it gives "6 doubled".
static t_max_err zt_attr_custom_get(t_zt_attr *x, t_object *attr, long *ac, t_atom **av) {
  (void)attr;
  char alloc;
  // A nonzero result means that no array could be had, so the atoms are filled only after this
  // test. The array goes back through ac and av.
  if (atom_alloc_array(2, ac, av, &alloc)) return MAX_ERR_OUT_OF_MEM;
  atom_setlong(*av, x->custom);
  atom_setsym(*av + 1, gensym("doubled"));
  return MAX_ERR_NONE;
}

// Reports the count that zt_attr_new took from the box's arguments.
static t_max_err zt_attr_nargs_get(t_zt_attr *x, t_object *attr, long *ac, t_atom **av) {
  (void)attr;
  char alloc;
  if (atom_alloc_array(1, ac, av, &alloc)) return MAX_ERR_OUT_OF_MEM;
  atom_setlong(*av, x->nargs);
  return MAX_ERR_NONE;
}

static t_max_err zt_attr_half_set(t_zt_attr *x, t_object *attr, long ac, t_atom *av) {
  (void)attr;
  // Integer division drops the fraction, so 7 is stored as 3. An empty value list keeps the old
  // number and still succeeds.
  if (ac > 0) x->half = static_cast<int32_t>(atom_getlong(av) / 2);
  return MAX_ERR_NONE;
}

// A custom array attribute keeps its values itself: the host hands over every atom, beyond
// the declared size, and returns whatever the getter gives.
static t_max_err zt_attr_many_set(t_zt_attr *x, t_object *attr, long ac, t_atom *av) {
  (void)attr;
  (void)av;
  // Only the number of atoms is kept; their values are dropped.
  x->seen = ac;
  return MAX_ERR_NONE;
}

// Makes up its values from the count alone: after any three atoms were set it returns 0, 0.5 and
// 1.
static t_max_err zt_attr_many_get(t_zt_attr *x, t_object *attr, long *ac, t_atom **av) {
  (void)attr;
  char alloc;
  if (atom_alloc_array(x->seen, ac, av, &alloc)) return MAX_ERR_OUT_OF_MEM;
  for (long i = 0; i < x->seen; ++i) atom_setfloat(*av + i, 0.5 * static_cast<double>(i));
  return MAX_ERR_NONE;
}

static void *zt_attr_new(t_symbol *s, long argc, t_atom *argv) {
  (void)s;
  t_zt_attr *x = static_cast<t_zt_attr *>(object_alloc(zt_attr_class));
  if (!x) return nullptr;
  // guard lies directly behind the four bytes of i32, so a host that wrote a wider integer there
  // would change it.
  x->guard = 0xA5;
  // Defaults are stored before attr_args_process, so that attribute arguments typed in the box
  // override them.
  x->clipped = 5;
  x->sym = gensym("none");
  // Counts the plain arguments before the first attribute: "1 2 @i32 7" gives 2.
  x->nargs = attr_args_offset(static_cast<short>(argc), argv);
  x->out = outlet_new(x, nullptr);
  attr_args_process(x, static_cast<short>(argc), argv);
  return x;
}

// Sends i32 out, which shows at the outlet what an attribute write left in the field.
static void zt_attr_bang(t_zt_attr *x) { outlet_int(x->out, x->i32); }

// Adds an attribute with no accessors of its own, so the host reads and writes the field at `off`.
// It uses zt_attr_class, which must be set before the first call.
static void add(const char *name, const char *type, long off) {
  class_addattr(zt_attr_class, attr_offset_new(name, gensym(type), 0, nullptr, nullptr, off));
}

void zt_attr_setup(void) {
  t_class *c =
      class_new("zt_attr", (method)zt_attr_new, nullptr, sizeof(t_zt_attr), nullptr, A_GIMME, 0);
  // Has to precede the add() calls below, which reach the class through this variable.
  zt_attr_class = c;
  class_addmethod(c, (method)zt_attr_bang, "bang", 0);
  add("flag", "char", offsetof(t_zt_attr, flag));
  add("i32", "int32", offsetof(t_zt_attr, i32));
  add("l", "long", offsetof(t_zt_attr, l));
  add("f32", "float32", offsetof(t_zt_attr, f32));
  add("f64", "float64", offsetof(t_zt_attr, f64));
  add("sym", "symbol", offsetof(t_zt_attr, sym));
  add("at", "atom", offsetof(t_zt_attr, at));
  // Up to four floats; arrcount is the field for how many of them are in use.
  class_addattr(c, attr_offset_array_new("arr", gensym("float32"), 4, 0, nullptr, nullptr,
                                         offsetof(t_zt_attr, arrcount), offsetof(t_zt_attr, arr)));
  class_addattr(c, attr_offset_new("custom", gensym("int32"), 0, (method)zt_attr_custom_get,
                                   (method)zt_attr_custom_set, offsetof(t_zt_attr, custom)));
  add("clipped", "int32", offsetof(t_zt_attr, clipped));
  // Limits the value at both ends: 12 becomes 10 and -3 becomes 0. The attribute must already be
  // in the class to be found by name.
  attr_addfilter_clip(class_attr_get(c, gensym("clipped")), 0.0, 10.0, 1, 1);
  class_addattr(c, attr_offset_new("nargs", gensym("long"), 0, (method)zt_attr_nargs_get, nullptr,
                                   offsetof(t_zt_attr, nargs)));
  // Accessors installed afterwards through the attribute object itself.
  t_object *via =
      attr_offset_new("via", gensym("int32"), 0, nullptr, nullptr, offsetof(t_zt_attr, custom));
  object_method_imp(via, gensym("setmethod"), gensym("get"), (void *)zt_attr_custom_get, nullptr,
                    nullptr, nullptr, nullptr, nullptr, nullptr);
  object_method_imp(via, gensym("setmethod"), gensym("set"), (void *)zt_attr_custom_set, nullptr,
                    nullptr, nullptr, nullptr, nullptr, nullptr);
  // "via" shares its field and accessors with "custom", so writing 4 to either makes both read "8
  // doubled".
  class_addattr(c, via);
  class_addattr(c, attr_offset_new("half", gensym("int32"), 0, nullptr, (method)zt_attr_half_set,
                                   offsetof(t_zt_attr, half)));
  // The offsets are 0 because no field backs this attribute. Both accessors are therefore
  // required: default ones would work on the start of the object.
  class_addattr(c, attr_offset_array_new("many", gensym("float32"), 2, 0, (method)zt_attr_many_get,
                                         (method)zt_attr_many_set, 0, 0));
  class_attr_addattr_format(c, "clipped", "label", gensym("symbol"), 0, "s",
                            gensym_tr("Clipped value"));
  class_attr_addattr_parse(c, "clipped", "style", gensym("symbol"), 0, "enum");
  t_symbol *type = static_cast<t_symbol *>(
      object_method_imp(class_attr_get(c, gensym("clipped")), gensym("gettype"), nullptr, nullptr,
                        nullptr, nullptr, nullptr, nullptr, nullptr, nullptr));
  // The type is asked of the attribute itself, so the default is declared with the type of
  // "clipped". The text "5" matches the value set in zt_attr_new.
  class_attr_addattr_parse(c, "clipped", "default", type, 0, "5");
  class_register(CLASS_BOX, c);
}

}  // extern "C"
