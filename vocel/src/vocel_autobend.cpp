// vocel_autobend: formant bending with the fundamental.
#include "vocel/src/vocel_autobend.h"

extern "C" {

// Raises the first formant, and lowers or raises the second, to suit the fundamental; higher
// formants pass through unchanged. An incoming number sets the fundamental and triggers output
// through vocel_autobend_bang, while a frequency list is stored and waits for the next number or
// bang.
static t_class *vocel_autobend_class;
static const char *const kName = "vocel_autobend";

void vocel_autobend_bang(t_vocel_autobend *x) {
  if (x->changed) {
    const t_atom_long n = vocel_min_count(x->freq_count, VOCEL_MAXLIST);
    x->result_count = n;
    const double f0 = x->fund;
    // The first formant never lies below the fundamental: 300 Hz under a fundamental of 400 Hz
    // becomes 400.
    if (n >= 1) atom_setfloat(&x->result[0], f0 > x->freq[0] ? f0 : x->freq[0]);
    if (n >= 2) {
      // A local copy is bent, so x->freq keeps the received value and repeated changes of the
      // fundamental do not add up.
      double F2 = x->freq[1];
      // lower the second formant for high fundamentals
      if (F2 >= 1300.0 && f0 >= 200.0)
        F2 = F2 + (F2 - 1300.0) * ((f0 - 200.0) * 2.0 / -3.0) / 700.0;
      // The floor applies after the bending. At f0 = 350, 2000 Hz is lowered to 1900, above the
      // floor of 730; at f0 = 800 it falls to 1600 and the floor of 1630 wins.
      const double m = f0 + f0 + 30.0;
      atom_setfloat(&x->result[1], m > F2 ? m : F2);
    }
    for (t_atom_long i = 2; i < n; ++i) atom_setfloat(&x->result[i], x->freq[i]);
    x->changed = 0;
  }
  vocel_send_result(x->out_freq, x->result, x->result_count);
}

void vocel_autobend_float(t_vocel_autobend *x, double f) {
  x->changed = 1;
  x->fund = f;
  vocel_autobend_bang(x);
}

void vocel_autobend_int(t_vocel_autobend *x, t_atom_long n) {
  vocel_autobend_float(x, static_cast<double>(n));
}

void vocel_autobend_freq(t_vocel_autobend *x, t_symbol *s, long argc, t_atom *argv) {
  (void)s;
  vocel_read_list(&x->ob, kName, argc, argv, x->freq, &x->freq_count, &x->changed);
}

void vocel_autobend_assist(t_vocel_autobend *x, void *b, long m, long a, char *s) {
  (void)x;
  (void)b;
  (void)m;
  (void)a;
  (void)s;
}

void *vocel_autobend_new(t_symbol *s, long argc, t_atom *argv) {
  (void)s;
  (void)argc;
  (void)argv;
  t_vocel_autobend *x = static_cast<t_vocel_autobend *>(object_alloc(vocel_autobend_class));
  if (!x) return nullptr;
  x->out_freq = outlet_new(x, "list");
  inlet4(x, x, "list", "v1");
  vocel_result_init(x->result);
  x->result_count = 0;
  x->freq_count = 0;
  // Used until the first number arrives, so a list followed by a bang already gives a result.
  x->fund = 100.0;
  x->changed = 0;
  return x;
}

void vocel_autobend_setup(void) {
  t_class *c = vocel_class_new(kName, (method)vocel_autobend_new, sizeof(t_vocel_autobend));
  class_addmethod(c, (method)vocel_autobend_float, "float", A_FLOAT, 0);
  class_addmethod(c, (method)vocel_autobend_int, "int", A_LONG, 0);
  class_addmethod(c, (method)vocel_autobend_bang, "bang", 0);
  class_addmethod(c, (method)vocel_autobend_freq, "v1", A_GIMME, 0);
  class_addmethod(c, (method)vocel_autobend_assist, "assist", A_CANT, 0);
  vocel_class_register(c, &vocel_autobend_class, kName);
}

}  // extern "C"
