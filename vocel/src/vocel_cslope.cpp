// vocel_cslope: spectral slope correction of a list of formant amplitudes.
#include <cmath>
#include <cstring>

#include "vocel/src/vocel_cslope.h"

extern "C" {

// Filled by vocel_cslope_setup; vocel_cslope_new allocates from it, so setup has to run first.
static t_class *vocel_cslope_class;
static const char *const kName = "vocel_cslope";

// Setters only store and raise changed; the work is done here, once, however many of them came
// before. With changed at 0 the held result is sent again as it is.
void vocel_cslope_bang(t_vocel_cslope *x) {
  if (x->changed) {
    const t_atom_long n = vocel_min_count(x->amp_count, x->freq_count);
    x->result_count = n;
    const double r = x->fund / x->meanfund;
    const double u = x->coefamp * std::pow(r, x->p3);
    // The curve is 1 when p1 is 0 or r is 1. With p1 = 1, p2 = 5.7 and r = 100 / 200 = 0.5, the
    // logarithm is -0.693, the arctangent about -1.323 and e about 0.266.
    const double e = std::exp(x->p1 * std::atan(x->p2 * std::log(r)));
    // Only an exact 0 is replaced; a negative slope passes through and selects the voice rule
    // below.
    const double K = x->cslope == 0.0 ? 1e-8 : x->cslope;
    double E;
    if (!(K < 0.0)) {
      E = K * e;
    } else {
      const double f = x->fund;
      double k;
      // At 100 Hz this gives 0.072 + 0.05 + 0.72 + 0.8 = 1.642; the other branch gives 0.1 + 1 + 3
      // = 4.1. Both fall as the fundamental rises.
      if (x->sex == 0)
        k = (1000.0 - f) * 0.1 / 1250.0 + 0.05 + ((1000.0 - f) / 1250.0 + 0.8);
      else
        k = (400.0 - f) * 0.1 / 300.0 + ((400.0 - f) / 300.0 + 3.0);
      // coefamp is also a factor of u, so on this branch the corrected formants follow its square
      // and the first formant follows it linearly.
      E = (x->scaler * x->coefamp) * k;
    }
    // The first formant takes u but not E: it is the reference the others are compared with.
    if (n >= 1) atom_setfloat(&x->result[0], x->amp[0] * u);
    for (t_atom_long i = 1; i < n; ++i) {
      const double a = x->amp[i] * u;
      // The test is against the first frequency, not the previous one: with 600 600 300 2000 only
      // the last amplitude is multiplied by E.
      atom_setfloat(&x->result[i], x->freq[0] < x->freq[i] ? E * a : a);
    }
    x->changed = 0;
  }
  vocel_send_result(x->out_amp, x->result, x->result_count);
}

// The one setter that computes and sends at once; the others wait for a bang or for this.
void vocel_cslope_coefamp(t_vocel_cslope *x, double f) {
  x->changed = 1;
  x->coefamp = f;
  vocel_cslope_bang(x);
}

void vocel_cslope_amp(t_vocel_cslope *x, t_symbol *s, long argc, t_atom *argv) {
  (void)s;
  vocel_read_list(&x->ob, kName, argc, argv, x->amp, &x->amp_count, &x->changed);
}

void vocel_cslope_freq(t_vocel_cslope *x, t_symbol *s, long argc, t_atom *argv) {
  (void)s;
  vocel_read_list(&x->ob, kName, argc, argv, x->freq, &x->freq_count, &x->changed);
}

void vocel_cslope_fund(t_vocel_cslope *x, double f) {
  x->fund = f;
  x->changed = 1;
}

void vocel_cslope_scaler(t_vocel_cslope *x, double f) {
  x->scaler = f;
  x->changed = 1;
}

void vocel_cslope_cslope(t_vocel_cslope *x, double f) {
  x->cslope = f;
  x->changed = 1;
}

void vocel_cslope_f0moyen(t_vocel_cslope *x, double f) {
  x->meanfund = f;
  x->changed = 1;
}

void vocel_cslope_sex(t_vocel_cslope *x, t_symbol *s) {
  x->changed = 1;
  // A null symbol becomes an empty name, so strcmp gets a valid string and the error branch is
  // taken. The comparison is case-sensitive: Female is refused and the former sex stays.
  const char *name = s && s->s_name ? s->s_name : "";
  if (std::strcmp(name, "female") == 0)
    x->sex = 0;
  else if (std::strcmp(name, "male") == 0)
    x->sex = 1;
  else if (std::strcmp(name, "castrato") == 0)
    x->sex = 2;
  else
    object_error(&x->ob, "vocel_cslope: invalid sex argument");
}

void vocel_cslope_ajus(t_vocel_cslope *x, t_symbol *s, long argc, t_atom *argv) {
  (void)s;
  x->changed = 1;
  // The order here is the argument order. Arguments not given keep their present values, so "ajus
  // 0" changes p1 alone.
  double *const params[3] = {&x->p1, &x->p2, &x->p3};
  vocel_read_numbers(&x->ob, kName, argc, argv, params, 3);  // extra arguments are ignored
}

void vocel_cslope_assist(t_vocel_cslope *x, void *b, long m, long a, char *s) {
  (void)x;
  (void)b;
  (void)m;
  (void)a;
  (void)s;
}

void *vocel_cslope_new(t_symbol *s, long argc, t_atom *argv) {
  (void)s;
  t_vocel_cslope *x = static_cast<t_vocel_cslope *>(object_alloc(vocel_cslope_class));
  if (!x) return nullptr;
  x->out_amp = outlet_new(x, "list");
  // Inlets are created from right to left: ft3 ends up as inlet 3, v2 as inlet 2 and v1 as inlet
  // 1.
  inlet4(x, x, "float", "ft3");
  inlet4(x, x, "list", "v2");
  inlet4(x, x, "list", "v1");
  vocel_result_init(x->result);
  x->result_count = 0;
  x->amp_count = 0;
  x->freq_count = 0;
  x->coefamp = 1.0;
  x->scaler = 1.0;
  x->fund = 100.0;
  x->cslope = -1.0;
  x->meanfund = 200.0;
  x->sex = 0;
  x->p1 = 0.0;
  x->p2 = 5.7;
  x->p3 = 0.0;
  // The defaults have to be stored before this reading, which leaves the parameters it does not
  // reach untouched.
  double *const params[3] = {&x->p1, &x->p2, &x->p3};
  if (vocel_read_numbers(&x->ob, kName, argc, argv, params, 3))
    object_warn(&x->ob, "vocel_cslope: too many initial arguments");
  // Nothing needs computing yet: the result is empty, and both lists needed to fill it raise
  // changed when they arrive.
  x->changed = 0;
  return x;
}

void vocel_cslope_setup(void) {
  t_class *c = vocel_class_new(kName, (method)vocel_cslope_new, sizeof(t_vocel_cslope));
  class_addmethod(c, (method)vocel_cslope_coefamp, "float", A_FLOAT, 0);
  class_addmethod(c, (method)vocel_cslope_bang, "bang", 0);
  class_addmethod(c, (method)vocel_cslope_amp, "v1", A_GIMME, 0);
  class_addmethod(c, (method)vocel_cslope_freq, "v2", A_GIMME, 0);
  class_addmethod(c, (method)vocel_cslope_fund, "ft3", A_FLOAT, 0);
  class_addmethod(c, (method)vocel_cslope_scaler, "scaler", A_FLOAT, 0);
  class_addmethod(c, (method)vocel_cslope_cslope, "cslope", A_FLOAT, 0);
  // Two message names lead to the same setter.
  class_addmethod(c, (method)vocel_cslope_f0moyen, "f0moyen", A_FLOAT, 0);
  class_addmethod(c, (method)vocel_cslope_f0moyen, "meanfund", A_FLOAT, 0);
  class_addmethod(c, (method)vocel_cslope_sex, "sex", A_SYM, 0);
  class_addmethod(c, (method)vocel_cslope_ajus, "ajus", A_GIMME, 0);
  class_addmethod(c, (method)vocel_cslope_assist, "assist", A_CANT, 0);
  vocel_class_register(c, &vocel_cslope_class, kName);
}

}  // extern "C"
