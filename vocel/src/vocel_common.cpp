/*
 * Carries a rule object from registration to output: atoms are read into doubles, counts are cut
 * to a common length, and the held result atoms go out as one list. The list readers and the
 * objects share two fields, count and changed: a reader raises changed, and the object's bang
 * recomputes when it finds it raised.
 */
#include "vocel/src/vocel_common.h"

t_class *vocel_class_new(const char *name, method mnew, long size) {
  return class_new(name, mnew, nullptr, size, nullptr, A_GIMME, 0);
}

void vocel_class_register(t_class *c, t_class **slot, const char *name) {
  class_register(gensym("box"), c);
  *slot = c;
  post("%s, version %s, ZORVAN", name, VOCEL_VERSION);
}

double vocel_read_number(t_object *x, const char *name, const t_atom *a) {
  switch (atom_gettype(a)) {
    case A_LONG: return static_cast<double>(atom_getlong(a));
    case A_FLOAT: return atom_getfloat(a);
    case A_SYM: {
      // "#1" and its kind are unfilled arguments of an abstraction: quietly 0.
      t_symbol *s = atom_getsym(a);
      if (s && s->s_name && s->s_name[0] == '#') return 0.0;
      break;
    }
    default: break;
  }
  object_error(x, "%s: illegal init argument", name);
  return 0.0;
}

bool vocel_read_numbers(t_object *x, const char *name, long argc, const t_atom *argv,
                        double *const *params, long n) {
  // A negative count or a null array is taken as no arguments, so the parameters keep the defaults
  // stored before the call.
  if (argc < 0 || !argv) argc = 0;
  const long m = argc < n ? argc : n;
  for (long i = 0; i < m; ++i) *params[i] = vocel_read_number(x, name, &argv[i]);
  return argc > n;
}

void vocel_read_list(t_object *x, const char *name, long argc, const t_atom *argv, double *list,
                     t_atom_long *count, t_atom_long *changed, vocel_list_report report) {
  *changed = 1;
  if (argc < 0 || (argc > 0 && !argv)) argc = 0;
  // The refusal comes before count and list are written, so the held list stays whole; changed is
  // already 1, so the next bang recomputes from it.
  if (argc > VOCEL_MAXLIST) {
    object_warn(x, "%s: list too long (max. %d elements)", name, VOCEL_MAXLIST);
    return;
  }
  *count = argc;
  for (long i = 0; i < argc; ++i) {
    // For 1 2 x 4 the loop stores two numbers, sets count to 2 and leaves the 4 unread. Older
    // values from index 2 on remain in list, but beyond count.
    const long type = atom_gettype(&argv[i]);
    if (type == A_LONG) {
      list[i] = static_cast<double>(atom_getlong(&argv[i]));
    } else if (type == A_FLOAT) {
      list[i] = atom_getfloat(&argv[i]);
    } else {
      *count = i;
      if (report == VOCEL_LIST_ILLEGAL)
        object_error(x, "%s: illegal list element", name);
      else
        object_warn(x, "%s: illegal list element, list truncated", name);
      return;
    }
  }
}

void vocel_set_single(double value, double *list, t_atom_long *count, t_atom_long *changed) {
  *changed = 1;
  list[0] = value;
  *count = 1;
}

void vocel_result_init(t_atom *result) {
  for (int i = 0; i < VOCEL_MAXLIST; ++i) atom_setfloat(&result[i], 0.0);
}

t_atom_long vocel_min_count(t_atom_long a, t_atom_long b) {
  t_atom_long n = a < b ? a : b;
  if (n < 0) n = 0;
  if (n > VOCEL_MAXLIST) n = VOCEL_MAXLIST;
  return n;
}

t_atom_long vocel_min_count(t_atom_long a, t_atom_long b, t_atom_long c) {
  return vocel_min_count(vocel_min_count(a, b), c);
}

void vocel_send_result(void *outlet, t_atom *result, t_atom_long count) {
  if (count <= 0) return;
  // Capped before the cast, because the count travels as a short.
  if (count > VOCEL_MAXLIST) count = VOCEL_MAXLIST;
  outlet_list(outlet, nullptr, static_cast<short>(count), result);
}
