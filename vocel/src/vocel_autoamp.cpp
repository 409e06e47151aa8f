// vocel_autoamp: automatic formant amplitudes.
#include "vocel/src/vocel_autoamp.h"

extern "C" {

// Turns a list of formant frequencies and a list of bandwidths into one amplitude per formant. A
// frequency list or a bang leads to vocel_autoamp_bang, which recomputes when the changed flag is
// set and then sends the result. Bandwidths and the scaler are stored without output, so they must
// arrive before the frequencies they belong to.
static t_class *vocel_autoamp_class;
static const char *const kName = "vocel_autoamp";

void vocel_autoamp_bang(t_vocel_autoamp *x) {
  if (x->changed) {
    // The gain needs both values of a formant, so one count is taken from the two lists together.
    const t_atom_long n = vocel_min_count(x->freq_count, x->bw_count);
    x->result_count = n;
    for (t_atom_long i = 0; i < n; ++i) {
      const double F = x->freq[i];
      // The gain call gets both lists besides F, so a new value for one formant calls for the
      // whole loop again.
      const double G = vocel_formant_gain(x->freq, x->bw, n, F);
      atom_setfloat(&x->result[i], vocel_table_gain(x->gain_table, F) * (G * x->scaler) / F);
    }
    x->changed = 0;
  }
  // Sent even when nothing changed, so a bang repeats the last result.
  vocel_send_result(x->out_amp, x->result, x->result_count);
}

void vocel_autoamp_freq(t_vocel_autoamp *x, t_symbol *s, long argc, t_atom *argv) {
  (void)s;
  vocel_read_list(&x->ob, kName, argc, argv, x->freq, &x->freq_count, &x->changed);
  vocel_autoamp_bang(x);
}

void vocel_autoamp_bw(t_vocel_autoamp *x, t_symbol *s, long argc, t_atom *argv) {
  (void)s;
  vocel_read_list(&x->ob, kName, argc, argv, x->bw, &x->bw_count, &x->changed);
}

void vocel_autoamp_scaler(t_vocel_autoamp *x, double f) {
  x->scaler = f;
  x->changed = 1;
}

void vocel_autoamp_assist(t_vocel_autoamp *x, void *b, long m, long a, char *s) {
  (void)x;
  (void)b;
  (void)m;
  (void)a;
  (void)s;
}

void *vocel_autoamp_new(t_symbol *s, long argc, t_atom *argv) {
  (void)s;
  t_vocel_autoamp *x = static_cast<t_vocel_autoamp *>(object_alloc(vocel_autoamp_class));
  if (!x) return nullptr;
  x->out_amp = outlet_new(x, "list");
  // Max places inlets from right to left, so the scaler's inlet is made before the bandwidths'.
  inlet4(x, x, "float", "ft2");
  inlet4(x, x, "list", "v1");
  vocel_result_init(x->result);
  x->result_count = 0;
  x->freq_count = 0;
  x->bw_count = 0;
  x->scaler = 1.0;
  vocel_gain_table_init(x->gain_table);
  double *const params[1] = {&x->scaler};
  if (vocel_read_numbers(&x->ob, kName, argc, argv, params, 1))
    object_warn(&x->ob, "vocel_autoamp: too many initial arguments");
  x->changed = 0;
  return x;
}

void vocel_autoamp_setup(void) {
  t_class *c = vocel_class_new(kName, (method)vocel_autoamp_new, sizeof(t_vocel_autoamp));
  class_addmethod(c, (method)vocel_autoamp_freq, "list", A_GIMME, 0);
  class_addmethod(c, (method)vocel_autoamp_bang, "bang", 0);
  class_addmethod(c, (method)vocel_autoamp_bw, "v1", A_GIMME, 0);
  class_addmethod(c, (method)vocel_autoamp_scaler, "ft2", A_FLOAT, 0);
  class_addmethod(c, (method)vocel_autoamp_assist, "assist", A_CANT, 0);
  vocel_class_register(c, &vocel_autoamp_class, kName);
}

}  // extern "C"
