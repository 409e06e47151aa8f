// The router's handlers. Nothing here allocates or posts; each message is routed completely
// inside the call that delivers it.
#include "mervane/mervane.h"

#include <climits>
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <cstring>

// Decides for each incoming message whether one of its items equals the stored selector, then
// makes exactly one outlet call, to the matching or the rejecting side. The handlers read
// position, mode and selector afresh each time, so an attribute change applies from the next
// message on. Lists, symbol-headed messages and floats share mervane_equals, while integers are
// compared in their own handler. This pointer must be set before mervane_new runs, since instances
// are allocated from it.
t_class *mervane_class = nullptr;

namespace {

// The host's outlets take a 16-bit count; a longer message goes out with its first 32767 atoms
// rather than with a count that wraps around.
short out_count(long n) {
  // A count of 40000 becomes 32767 here; cast directly to a 16-bit short it would turn into
  // -25536.
  if (n < 0) return 0;
  return n > SHRT_MAX ? static_cast<short>(SHRT_MAX) : static_cast<short>(n);
}

bool unchanged(const t_mervane *x) { return x->mode == 1; }

// One getter and setter pair serves both integer attributes, so the field is found by asking the
// attribute object for its name. The result points into x. Any other name gives null, which the
// callers turn into an error.
int32_t *int32_field(t_mervane *x, t_object *attr) {
  t_symbol *name =
      static_cast<t_symbol *>(object_method_imp(attr, gensym("getname"), nullptr, nullptr, nullptr,
                                                nullptr, nullptr, nullptr, nullptr, nullptr));
  if (!name) return nullptr;
  if (std::strcmp(name->s_name, "position") == 0) return &x->position;
  if (std::strcmp(name->s_name, "mode") == 0) return &x->mode;
  return nullptr;
}

}  // namespace

extern "C" {

int mervane_equals(const t_atom *item, const t_atom *selector) {
  // This test comes first so that an empty selector does not even match an item that is itself of
  // type A_NOTHING.
  if (selector->a_type == A_NOTHING) return 0;
  if (item->a_type != selector->a_type) return 0;
  // Comparing bits makes 0.0 and -0.0 different. Symbols compare by pointer, which works because
  // the host keeps one symbol per name.
  return std::memcmp(&item->a_w, &selector->a_w, sizeof item->a_w) == 0;
}

void *mervane_new(t_symbol *s, long argc, t_atom *argv) {
  (void)s;
  t_mervane *x = static_cast<t_mervane *>(object_alloc(mervane_class));
  if (!x) return nullptr;
  // The defaults are stored before the attribute arguments are processed, so that "@position 2"
  // typed in the box overrides them.
  x->position = 1;
  x->selector.a_type = A_NOTHING;
  x->selector.a_w.w_long = 0;
  attr_args_process(x, static_cast<short>(argc > SHRT_MAX ? SHRT_MAX : argc), argv);
  // The host adds outlets from right to left, so the rejecting outlet has to be created first to
  // end up on the right.
  x->out_reject = outlet_new(x, nullptr);
  x->out_match = outlet_new(x, nullptr);
  return x;
}

void mervane_free(t_mervane *x) { (void)x; }

void mervane_list(t_mervane *x, t_symbol *s, long argc, t_atom *argv) {
  (void)s;
  if (argc < 0 || !argv) argc = 0;
  const long p = x->position;
  // The range test guards the array access: position 0, a position past the end and an empty list
  // are all rejected without reading argv.
  if (p >= 1 && p <= argc && mervane_equals(&argv[p - 1], &x->selector)) {
    // Truncation removes the first element, not the matched one. With position 2 and selector 2,
    // "1 2 3" leaves as "2 3".
    if (unchanged(x))
      outlet_list(x->out_match, nullptr, out_count(argc), argv);
    else
      outlet_list(x->out_match, nullptr, out_count(argc - 1), argv + 1);
    return;
  }
  outlet_list(x->out_reject, nullptr, out_count(argc), argv);
}

void mervane_anything(t_mervane *x, t_symbol *s, long argc, t_atom *argv) {
  if (!s) {
    mervane_list(x, s, argc, argv);
    return;
  }
  if (argc < 0 || !argv) argc = 0;
  const long p = x->position;
  // The leading symbol counts as item 1, so argv[0] is item 2. This is why the other branch reads
  // argv[p - 2] and allows p up to argc + 1.
  if (p == 1) {
    if (x->selector.a_type == A_SYM && x->selector.a_w.w_sym == s) {
      // Once the head is removed, the next atom decides the form: "foo bar 3" becomes the message
      // "bar 3", while "foo 3" becomes the list "3" and "foo" alone an empty list.
      if (unchanged(x))
        outlet_anything(x->out_match, s, out_count(argc), argv);
      else if (argc >= 1 && argv[0].a_type == A_SYM)
        outlet_anything(x->out_match, argv[0].a_w.w_sym, out_count(argc - 1), argv + 1);
      else
        outlet_list(x->out_match, nullptr, out_count(argc), argv);
      return;
    }
  } else if (p >= 2 && p <= argc + 1 && mervane_equals(&argv[p - 2], &x->selector)) {
    // A match among the arguments leaves whole, whatever the mode.
    outlet_anything(x->out_match, s, out_count(argc), argv);
    return;
  }
  outlet_anything(x->out_reject, s, out_count(argc), argv);
}

void mervane_float(t_mervane *x, double f) {
  t_atom a;
  atom_setfloat(&a, f);
  // A float is a one-item message, so it can match only at position 1, and truncating it leaves an
  // empty list.
  if (x->position == 1 && mervane_equals(&a, &x->selector)) {
    if (unchanged(x))
      outlet_list(x->out_match, nullptr, 1, &a);
    else
      outlet_list(x->out_match, nullptr, 0, nullptr);
    return;
  }
  outlet_list(x->out_reject, nullptr, 1, &a);
}

void mervane_int(t_mervane *x, t_atom_long n) {
  // The whole 64-bit value is compared and sent; the position is not consulted.
  if (x->selector.a_type == A_LONG && x->selector.a_w.w_long == n) {
    if (unchanged(x))
      outlet_int(x->out_match, n);
    else
      outlet_bang(x->out_match);
    return;
  }
  outlet_int(x->out_reject, n);
}

void mervane_assist(t_mervane *x, void *box, long kind, long index, char *text) {
  (void)x;
  (void)box;
  if (!text) return;
  const char *help = nullptr;
  if (kind == ASSIST_INLET && index == 0)
    help = "message to route";
  else if (kind == ASSIST_OUTLET && index == 0)
    help = "matching input";
  else if (kind == ASSIST_OUTLET && index == 1)
    help = "( rejected input";
  // An unknown inlet or outlet leaves the text buffer untouched.
  if (help) std::snprintf(text, 512, "%s", help);
}

t_max_err mervane_int32_get(t_mervane *x, t_object *attr, long *ac, t_atom **av) {
  int32_t *field = int32_field(x, attr);
  if (!field || !ac || !av) return MAX_ERR_GENERIC;
  char alloc = 0;
  if (atom_alloc_array(1, ac, av, &alloc) != MAX_ERR_NONE) return MAX_ERR_OUT_OF_MEM;
  atom_setlong(*av, *field);
  return MAX_ERR_NONE;
}

t_max_err mervane_int32_set(t_mervane *x, t_object *attr, long ac, t_atom *av) {
  int32_t *field = int32_field(x, attr);
  if (!field) return MAX_ERR_GENERIC;
  // A call without a value keeps the field as it is and still reports success.
  if (ac < 1 || !av) return MAX_ERR_NONE;
  t_atom_long v;
  if (av[0].a_type == A_LONG) {
    v = av[0].a_w.w_long;
  } else if (av[0].a_type == A_FLOAT) {
    double f = av[0].a_w.w_float;
    // The limits are tested before the cast because converting a double that is out of range or
    // not a number is undefined. Values in between lose their fraction, so 2.9 becomes 2.
    if (std::isnan(f))
      v = 0;
    else if (f >= 2147483647.0)
      v = INT32_MAX;
    else if (f <= -2147483648.0)
      v = INT32_MIN;
    else
      v = static_cast<t_atom_long>(f);
  } else {
    return MAX_ERR_GENERIC;
  }
  // A value beyond 32 bits saturates instead of wrapping around to a small position.
  if (v > INT32_MAX) v = INT32_MAX;
  if (v < INT32_MIN) v = INT32_MIN;
  *field = static_cast<int32_t>(v);
  return MAX_ERR_NONE;
}

}  // extern "C"
