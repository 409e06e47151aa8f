// tressel~: class registration.
#include "synth/src/tressel.h"

// Registers the class with the host: creates it, binds message names to their handlers and stores
// the class pointer. This has to run before a box is created, since tressel_new allocates from
// that pointer.
extern "C" void tressel_setup(void) {
  t_class *c =
      class_new("tressel~", reinterpret_cast<method>(tressel_new),
                reinterpret_cast<method>(tressel_free), sizeof(t_tressel), nullptr, A_GIMME, 0);
  class_dspinit(c);
  // A_CANT marks methods that the host calls itself and a patch cannot send.
  class_addmethod(c, reinterpret_cast<method>(tressel_dsp), "dsp64", A_CANT, 0);
  class_addmethod(c, reinterpret_cast<method>(tressel_set_float), "float", A_FLOAT, 0);
  class_addmethod(c, reinterpret_cast<method>(tressel_set_int), "int", A_LONG, 0);
  class_addmethod(c, reinterpret_cast<method>(tressel_assist), "assist", A_CANT, 0);
  class_addmethod(c, reinterpret_cast<method>(tressel_bang), "bang", 0);
  class_addmethod(c, reinterpret_cast<method>(tressel_reset), "reset", 0);
  // A_GIMME hands over the atoms unchecked, so these handlers test count and type themselves.
  class_addmethod(c, reinterpret_cast<method>(tressel_start), "start", A_GIMME, 0);
  class_addmethod(c, reinterpret_cast<method>(tressel_trigger), "trigger", A_GIMME, 0);
  class_addmethod(c, reinterpret_cast<method>(tressel_vectors), "vectors", A_GIMME, 0);
  class_addmethod(c, reinterpret_cast<method>(tressel_panmix), "panmix", A_GIMME, 0);
  class_addmethod(c, reinterpret_cast<method>(tressel_formant), "formant", A_GIMME, 0);
  class_register(CLASS_BOX, c);
  tressel_class = c;
  post("tressel~ 1.0.2 - bank of formants");
}
