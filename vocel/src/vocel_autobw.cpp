// vocel_autobw: automatic formant bandwidths.
#include <cmath>

#include "vocel/src/vocel_autobw.h"

extern "C" {

// Gives each formant frequency a bandwidth read from a parabola in ln f. Three reference points
// are turned into the coefficients c0, c1 and c2 when the object is made or new references arrive,
// and vocel_autobw_bang only evaluates them. A frequency list or a single number triggers output
// at once; new references take effect with the next frequency or bang.
static t_class *vocel_autobw_class;
static const char *const kName = "vocel_autobw";

// Reads up to six reference values (f1 bw1 f2 bw2 f3 bw3); the ones not reached take their
// defaults. Returns true when there were more than six.
static bool vocel_autobw_read_refs(t_vocel_autobw *x, long argc, t_atom *argv) {
  // Defaults are restored on every call, so a shorter message does not keep earlier references:
  // "300" alone sets f1 and returns the other five to these values.
  x->f1 = 200;
  x->bw1 = 75;
  x->f2 = 500;
  x->bw2 = 75;
  x->f3 = 4000;
  x->bw3 = 150;
  double *const params[6] = {&x->f1, &x->bw1, &x->f2, &x->bw2, &x->f3, &x->bw3};
  return vocel_read_numbers(&x->ob, kName, argc, argv, params, 6);
}

// Solves the parabola through the reference points; illegal points keep the old coefficients.
static void vocel_autobw_solve(t_vocel_autobw *x) {
  const double L1 = std::log(x->f1), L2 = std::log(x->f2), L3 = std::log(x->f3);
  const double d = L1 - L2;
  // Two equal reference frequencies make one of these differences zero, and d and L2 - L3 are
  // divisors below.
  bool legal = !(d == 0.0 || L1 - L3 == 0.0 || L2 - L3 == 0.0);
  double A = 0, w = 0, D = 0;
  if (legal) {
    A = L1 * L1 - L2 * L2;
    // Subtracting the point equations in pairs removes c0; scaling the second difference by w then
    // removes c1, leaving c2 * D on one side.
    w = d / (L2 - L3);
    D = A - (L2 * L2 - L3 * L3) * w;
    legal = !(D == 0.0);
  }
  if (!legal) {
    object_error(&x->ob, "vocel_autobw: illegal reference values");
    return;
  }
  // c2 must come first, since c1 is found from it and c0 from both. The default references give c2
  // of about 12.04, and a formant at 1000 Hz then gets about 88.4 Hz.
  x->c2 = ((x->bw1 - x->bw2) - w * (x->bw2 - x->bw3)) / D;
  x->c1 = ((x->bw1 - x->bw2) - A * x->c2) / d;
  x->c0 = x->bw1 - L1 * x->c1 - L1 * L1 * x->c2;
}

void vocel_autobw_bang(t_vocel_autobw *x) {
  if (x->changed) {
    const t_atom_long n = vocel_min_count(x->freq_count, VOCEL_MAXLIST);
    x->result_count = n;
    for (t_atom_long i = 0; i < n; ++i) {
      const double L = std::log(x->freq[i]);
      atom_setfloat(&x->result[i], x->c2 * L * L + (x->c1 * L + x->c0));
    }
    x->changed = 0;
  }
  vocel_send_result(x->out_bw, x->result, x->result_count);
}

void vocel_autobw_freq(t_vocel_autobw *x, t_symbol *s, long argc, t_atom *argv) {
  (void)s;
  vocel_read_list(&x->ob, kName, argc, argv, x->freq, &x->freq_count, &x->changed,
                  VOCEL_LIST_ILLEGAL);
  vocel_autobw_bang(x);
}

void vocel_autobw_int(t_vocel_autobw *x, t_atom_long n) {
  vocel_set_single(static_cast<double>(n), x->freq, &x->freq_count, &x->changed);
  vocel_autobw_bang(x);
}

void vocel_autobw_float(t_vocel_autobw *x, double f) {
  vocel_set_single(f, x->freq, &x->freq_count, &x->changed);
  vocel_autobw_bang(x);
}

void vocel_autobw_parabola(t_vocel_autobw *x, t_symbol *s, long argc, t_atom *argv) {
  (void)s;
  // Set even if the points prove illegal; the next output is then recomputed with the old
  // coefficients.
  x->changed = 1;
  if (vocel_autobw_read_refs(x, argc, argv))
    object_warn(&x->ob, "vocel_autobw_parabola: too many arguments");
  vocel_autobw_solve(x);
}

void vocel_autobw_assist(t_vocel_autobw *x, void *b, long m, long a, char *s) {
  (void)x;
  (void)b;
  (void)m;
  (void)a;
  (void)s;
}

void *vocel_autobw_new(t_symbol *s, long argc, t_atom *argv) {
  (void)s;
  t_vocel_autobw *x = static_cast<t_vocel_autobw *>(object_alloc(vocel_autobw_class));
  if (!x) return nullptr;
  x->out_bw = outlet_new(x, "list");
  inlet4(x, x, "list", "v1");
  vocel_result_init(x->result);
  // Must precede the solving, which leaves the coefficients alone when the initial references are
  // illegal; bandwidths are then 0 until legal ones arrive.
  x->c0 = x->c1 = x->c2 = 0.0;
  if (vocel_autobw_read_refs(x, argc, argv))
    object_warn(&x->ob, "vocel_autobw: too many initial arguments");
  vocel_autobw_solve(x);
  x->changed = 0;
  x->freq_count = 0;
  x->result_count = 0;
  return x;
}

void vocel_autobw_setup(void) {
  t_class *c = vocel_class_new(kName, (method)vocel_autobw_new, sizeof(t_vocel_autobw));
  class_addmethod(c, (method)vocel_autobw_freq, "list", A_GIMME, 0);
  class_addmethod(c, (method)vocel_autobw_int, "int", A_LONG, 0);
  class_addmethod(c, (method)vocel_autobw_float, "float", A_FLOAT, 0);
  class_addmethod(c, (method)vocel_autobw_bang, "bang", 0);
  class_addmethod(c, (method)vocel_autobw_parabola, "v1", A_GIMME, 0);
  class_addmethod(c, (method)vocel_autobw_assist, "assist", A_CANT, 0);
  vocel_class_register(c, &vocel_autobw_class, kName);
}

}  // extern "C"
