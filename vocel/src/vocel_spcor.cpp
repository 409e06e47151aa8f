// vocel_spcor: amplitude correction for attack times.
#include "vocel/src/vocel_spcor.h"

extern "C" {

static t_class *vocel_spcor_class;
static const char *const kName = "vocel_spcor";

// The three lists are combined index by index after a change; otherwise the held result is sent
// again. While any list is still empty the count is 0 and nothing goes out.
void vocel_spcor_bang(t_vocel_spcor *x) {
  if (x->changed) {
    const double pi = 3.141592653589793;
    const t_atom_long n = vocel_min_count(x->amp_count, x->bw_count, x->tex_count);
    x->result_count = n;
    for (t_atom_long i = 0; i < n; ++i) {
      // Attack times are held in milliseconds, and the factor turns them into seconds to match
      // bandwidths in Hz.
      const double a = x->amp[i], B = x->bw[i], t = x->tex[i] * 0.001;
      const double u = 1.0 / (t * t);
      const double xx = t * B * pi;
      const double p = a * 0.01 * pi * B;
      const double q = (B * B + u) * p;
      // The exponential series of xx up to its second-order term, 1 + xx + xx * xx / 2, in nested
      // form.
      const double s = (xx * 0.5 + 1.0) * xx + 1.0;
      // For amplitude 1, bandwidth 100 Hz and 10 ms: u = 10000, xx and p are both pi, q is about
      // 62832 and s about 9.076, so the result is 62832 / (1.1102 * 10000), about 5.66.
      atom_setfloat(&x->result[i], q / ((1.0 / s + 1.0) * u));
    }
    x->changed = 0;
  }
  vocel_send_result(x->out_amp, x->result, x->result_count);
}

// Amplitudes trigger the computation, so bandwidths and attack times should be sent first; those
// two only store and wait.
void vocel_spcor_amp(t_vocel_spcor *x, t_symbol *s, long argc, t_atom *argv) {
  (void)s;
  vocel_read_list(&x->ob, kName, argc, argv, x->amp, &x->amp_count, &x->changed);
  vocel_spcor_bang(x);
}

// A lone number replaces the whole amplitude list, so at most one result is sent, however long the
// other lists are.
void vocel_spcor_int(t_vocel_spcor *x, t_atom_long n) {
  vocel_set_single(static_cast<double>(n), x->amp, &x->amp_count, &x->changed);
  vocel_spcor_bang(x);
}

void vocel_spcor_float(t_vocel_spcor *x, double f) {
  vocel_set_single(f, x->amp, &x->amp_count, &x->changed);
  vocel_spcor_bang(x);
}

void vocel_spcor_bw(t_vocel_spcor *x, t_symbol *s, long argc, t_atom *argv) {
  (void)s;
  vocel_read_list(&x->ob, kName, argc, argv, x->bw, &x->bw_count, &x->changed);
}

void vocel_spcor_tex(t_vocel_spcor *x, t_symbol *s, long argc, t_atom *argv) {
  (void)s;
  vocel_read_list(&x->ob, kName, argc, argv, x->tex, &x->tex_count, &x->changed);
}

void vocel_spcor_assist(t_vocel_spcor *x, void *b, long m, long a, char *s) {
  (void)x;
  (void)b;
  (void)m;
  (void)a;
  (void)s;
}

void *vocel_spcor_new(t_symbol *s, long argc, t_atom *argv) {
  (void)s;
  (void)argc;
  (void)argv;
  t_vocel_spcor *x = static_cast<t_vocel_spcor *>(object_alloc(vocel_spcor_class));
  if (!x) return nullptr;
  x->out_amp = outlet_new(x, "list");
  // The right inlet is created first, which puts v1, the bandwidths, at inlet 1 and v2, the attack
  // times, at inlet 2.
  inlet4(x, x, "list", "v2");
  inlet4(x, x, "list", "v1");
  vocel_result_init(x->result);
  // With the counts at 0, a bang before any input sends nothing.
  x->result_count = 0;
  x->amp_count = 0;
  x->bw_count = 0;
  x->tex_count = 0;
  x->changed = 0;
  return x;
}

// The class must be registered before vocel_spcor_new runs, because that allocates from the stored
// class pointer.
void vocel_spcor_setup(void) {
  t_class *c = vocel_class_new(kName, (method)vocel_spcor_new, sizeof(t_vocel_spcor));
  class_addmethod(c, (method)vocel_spcor_amp, "list", A_GIMME, 0);
  class_addmethod(c, (method)vocel_spcor_int, "int", A_LONG, 0);
  class_addmethod(c, (method)vocel_spcor_float, "float", A_FLOAT, 0);
  class_addmethod(c, (method)vocel_spcor_bang, "bang", 0);
  class_addmethod(c, (method)vocel_spcor_bw, "v1", A_GIMME, 0);
  class_addmethod(c, (method)vocel_spcor_tex, "v2", A_GIMME, 0);
  class_addmethod(c, (method)vocel_spcor_assist, "assist", A_CANT, 0);
  vocel_class_register(c, &vocel_spcor_class, kName);
}

}  // extern "C"
