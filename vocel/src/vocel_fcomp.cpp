// vocel_fcomp: compensation formant.
#include "vocel/src/vocel_fcomp.h"

extern "C" {

static t_class *vocel_fcomp_class;
static const char *const kName = "vocel_fcomp";

// Recomputes the amplitude only after a change, then sends all three values in any case; an
// unchanged bang repeats the held amplitude.
void vocel_fcomp_bang(t_vocel_fcomp *x) {
  if (x->changed) {
    const double f = x->freqcomp;
    // Formants are used in pairs, so the surplus of the longer list is ignored. With either list
    // empty, n is 0 and the gain G is 1.
    const t_atom_long n = vocel_min_count(x->freq_count, x->bw_count);
    const double G = vocel_formant_gain(x->freq, x->bw, n, f);
    // Without formants, at 80 Hz and scaler 1, the table gives 1 + 80 * 0.122 / 500, about 1.0195,
    // and the amplitude is that over 80, about 0.01274.
    x->ampcomp = vocel_table_gain(x->gain_table, f) * (x->scaler * G) / f;
    x->changed = 0;
  }
  // right to left
  outlet_float(x->out_bwcomp, x->bwcomp);
  outlet_float(x->out_amp, x->ampcomp);
  // The left outlet fires last, so objects triggered by the frequency already have the bandwidth
  // and amplitude.
  outlet_float(x->out_freqcomp, x->freqcomp);
}

void vocel_fcomp_freq(t_vocel_fcomp *x, t_symbol *s, long argc, t_atom *argv) {
  (void)s;
  vocel_read_list(&x->ob, kName, argc, argv, x->freq, &x->freq_count, &x->changed);
  // The frequency list triggers output, so bandwidths and other settings should arrive before it.
  // A refused list also triggers, using the frequencies held.
  vocel_fcomp_bang(x);
}

void vocel_fcomp_bw(t_vocel_fcomp *x, t_symbol *s, long argc, t_atom *argv) {
  (void)s;
  vocel_read_list(&x->ob, kName, argc, argv, x->bw, &x->bw_count, &x->changed);
}

void vocel_fcomp_freqcomp(t_vocel_fcomp *x, double f) {
  x->freqcomp = f;
  x->changed = 1;
}

// The bandwidth goes straight to its outlet and does not enter the amplitude.
void vocel_fcomp_bwcomp(t_vocel_fcomp *x, double f) {
  x->bwcomp = f;
  x->changed = 1;
}

void vocel_fcomp_scaler(t_vocel_fcomp *x, double f) {
  x->scaler = f;
  x->changed = 1;
}

void vocel_fcomp_assist(t_vocel_fcomp *x, void *b, long m, long a, char *s) {
  (void)x;
  (void)b;
  (void)m;
  (void)a;
  (void)s;
}

void *vocel_fcomp_new(t_symbol *s, long argc, t_atom *argv) {
  (void)s;
  t_vocel_fcomp *x = static_cast<t_vocel_fcomp *>(object_alloc(vocel_fcomp_class));
  if (!x) return nullptr;
  x->out_bwcomp = outlet_new(x, "float");
  x->out_amp = outlet_new(x, "float");
  x->out_freqcomp = outlet_new(x, "float");
  // Created from right to left, so v1 becomes inlet 1, followed by ft2, ft3 and ft4.
  floatin(x, 4);
  floatin(x, 3);
  floatin(x, 2);
  inlet4(x, x, "list", "v1");
  x->freq_count = 0;
  x->bw_count = 0;
  x->freqcomp = 80.0;
  x->bwcomp = 200.0;
  // Sent as it is by a bang that comes before any list or setter, since changed starts at 0.
  x->ampcomp = 0.0;
  x->scaler = 1.0;
  // The table is filled once per object, and vocel_fcomp_bang only reads it.
  vocel_gain_table_init(x->gain_table);
  double *const params[1] = {&x->scaler};
  if (vocel_read_numbers(&x->ob, kName, argc, argv, params, 1))
    object_warn(&x->ob, "vocel_fcomp: too many initial arguments");
  x->changed = 0;
  return x;
}

void vocel_fcomp_setup(void) {
  t_class *c = vocel_class_new(kName, (method)vocel_fcomp_new, sizeof(t_vocel_fcomp));
  class_addmethod(c, (method)vocel_fcomp_freq, "list", A_GIMME, 0);
  class_addmethod(c, (method)vocel_fcomp_bang, "bang", 0);
  class_addmethod(c, (method)vocel_fcomp_bw, "v1", A_GIMME, 0);
  class_addmethod(c, (method)vocel_fcomp_freqcomp, "ft2", A_FLOAT, 0);
  class_addmethod(c, (method)vocel_fcomp_bwcomp, "ft3", A_FLOAT, 0);
  class_addmethod(c, (method)vocel_fcomp_scaler, "ft4", A_FLOAT, 0);
  class_addmethod(c, (method)vocel_fcomp_assist, "assist", A_CANT, 0);
  vocel_class_register(c, &vocel_fcomp_class, kName);
}

}  // extern "C"
