// vocel_autotex: automatic attack time.
#include <cmath>

#include "vocel/src/vocel_autotex.h"

extern "C" {

// Computes an attack time in milliseconds from sw, bw and a level in decibels. A number sets sw
// and triggers vocel_autotex_bang; bw and level are only stored, so they should be sent first.
// Nothing is cached, and each bang computes afresh.
static t_class *vocel_autotex_class;
static const char *const kName = "vocel_autotex";

void vocel_autotex_bang(t_vocel_autotex *x) {
  // The stored level has its sign turned, so -40 dB arrives here as 40 and A is 10000.
  const double A = std::pow(10.0, x->level / 10.0);
  const double d = x->bw * x->bw;
  const double e = x->sw * x->sw;
  const double f = std::sqrt((d + 4.0 * e) * (d + e));
  const double g = 4.0 * x->bw * x->sw * A * f - (16.0 * e * e + A * A * d * d);
  const double h = (A * A * d - 4.0 * e) / g;
  // A negative square has no real root, so an error is posted and nothing is sent. With A = 10000
  // and bw = 50, sw = 100 ends here, while sw = 1000 gives about 8.6 ms.
  if (h < 0.0) {
    object_error(&x->ob, "vocel_autotex: sw (%f) or bw (%f) out of range", x->sw, x->bw);
    return;
  }
  // h is the attack time squared in s^2
  outlet_float(x->out_tex, std::sqrt(h) * 1000.0);
}

void vocel_autotex_int(t_vocel_autotex *x, t_atom_long n) {
  x->sw = static_cast<double>(n);
  vocel_autotex_bang(x);
}

void vocel_autotex_float(t_vocel_autotex *x, double f) {
  x->sw = f;
  vocel_autotex_bang(x);
}

void vocel_autotex_bw(t_vocel_autotex *x, double f) { x->bw = f; }

// Negated just as in vocel_autotex_new, so the inlet and the third argument take the same sign.
void vocel_autotex_level(t_vocel_autotex *x, double f) { x->level = -f; }

void vocel_autotex_assist(t_vocel_autotex *x, void *b, long m, long a, char *s) {
  (void)x;
  (void)b;
  (void)m;
  (void)a;
  (void)s;
}

void *vocel_autotex_new(t_symbol *s, long argc, t_atom *argv) {
  (void)s;
  t_vocel_autotex *x = static_cast<t_vocel_autotex *>(object_alloc(vocel_autotex_class));
  if (!x) return nullptr;
  x->out_tex = outlet_new(x, "float");
  // Made from right to left: level first, then bw.
  floatin(x, 2);
  floatin(x, 1);
  x->sw = 0.0;
  x->bw = 0.0;
  double level = -40.0;
  double *const params[3] = {&x->sw, &x->bw, &level};
  if (vocel_read_numbers(&x->ob, kName, argc, argv, params, 3))
    object_warn(&x->ob, "vocel_autotex: too many init args");
  x->level = -level;
  return x;
}

void vocel_autotex_setup(void) {
  t_class *c = vocel_class_new(kName, (method)vocel_autotex_new, sizeof(t_vocel_autotex));
  class_addmethod(c, (method)vocel_autotex_int, "int", A_LONG, 0);
  class_addmethod(c, (method)vocel_autotex_float, "float", A_FLOAT, 0);
  class_addmethod(c, (method)vocel_autotex_bang, "bang", 0);
  class_addmethod(c, (method)vocel_autotex_bw, "ft1", A_FLOAT, 0);
  class_addmethod(c, (method)vocel_autotex_level, "ft2", A_FLOAT, 0);
  class_addmethod(c, (method)vocel_autotex_assist, "assist", A_CANT, 0);
  vocel_class_register(c, &vocel_autotex_class, kName);
}

}  // extern "C"
