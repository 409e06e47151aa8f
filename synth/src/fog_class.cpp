// fog~: class registration.
#include "synth/src/fog.h"

// Registers the object's class with the host: each message name is tied to its handler and
// argument types, then the symbols the handlers share are made and the class is published. The
// casts drop the handlers' signatures, so the compiler cannot catch a type list that disagrees
// with the prototype in fog.h; change both together.
extern "C" void fog_setup(void) {
  // The size covers the grain pool, queues and tables too, since they are embedded in t_fog.
  t_class *c = class_new("fog~", reinterpret_cast<method>(fog_new),
                         reinterpret_cast<method>(fog_free), sizeof(t_fog), nullptr, A_GIMME, 0);
  class_dspinit(c);
  // A_CANT keeps a message out of patches' reach: only the host sends it, with arguments it does
  // not type-check.
  class_addmethod(c, reinterpret_cast<method>(fog_dsp), "dsp64", A_CANT, 0);
  class_addmethod(c, reinterpret_cast<method>(fog_set_float), "float", A_FLOAT, 0);
  class_addmethod(c, reinterpret_cast<method>(fog_set_int), "int", A_LONG, 0);
  class_addmethod(c, reinterpret_cast<method>(fog_assist), "assist", A_CANT, 0);
  class_addmethod(c, reinterpret_cast<method>(fog_dblclick), "dblclick", A_CANT, 0);
  class_addmethod(c, reinterpret_cast<method>(fog_set), "set", A_SYM, 0);
  class_addmethod(c, reinterpret_cast<method>(fog_bang), "bang", 0);
  class_addmethod(c, reinterpret_cast<method>(fog_reset), "reset", 0);
  // With A_GIMME the host checks neither the number nor the types of the atoms, which is left to
  // the handler.
  class_addmethod(c, reinterpret_cast<method>(fog_start), "start", A_GIMME, 0);
  class_addmethod(c, reinterpret_cast<method>(fog_trigger), "trigger", A_GIMME, 0);
  class_addmethod(c, reinterpret_cast<method>(fog_vectors), "vectors", A_GIMME, 0);
  class_addmethod(c, reinterpret_cast<method>(fog_panmix), "panmix", A_GIMME, 0);
  // Patches depend on the quoted name, which need not resemble the handler's; "set" already goes
  // to fog_set.
  class_addmethod(c, reinterpret_cast<method>(SDIFtuples_set), "setPs", A_SYM, 0);
  class_addmethod(c, reinterpret_cast<method>(SDIFtuples_time), "time", A_FLOAT, 0);
  class_addmethod(c, reinterpret_cast<method>(SDIFtuples_onoff), "onoff", A_LONG, 0);
  class_addmethod(c, reinterpret_cast<method>(SDIFtuples_interp), "interp", A_LONG, 0);
  class_addmethod(c, reinterpret_cast<method>(SDIFtuples_ps_cf), "ps_cf", A_FLOAT, 0);
  class_addmethod(c, reinterpret_cast<method>(SDIFtuples_vib_cf), "vib_cf", A_FLOAT, 0);
  class_addmethod(c, reinterpret_cast<method>(SDIFtuples_trans_cf), "trans_cf", A_FLOAT, 0);
  class_addmethod(c, reinterpret_cast<method>(SDIFtuples_offset), "offset", A_FLOAT, 0);
  class_addmethod(c, reinterpret_cast<method>(SDIFtuples_VUVonoff), "VUV", A_FLOAT, 0);
  class_addmethod(c, reinterpret_cast<method>(SDIFtuples_getfog), "getfog", 0);
  class_addmethod(c, reinterpret_cast<method>(SDIFtuples_speed), "speed", A_FLOAT, 0);
  class_addmethod(c, reinterpret_cast<method>(SDIFtuples_fund), "fund", A_FLOAT, 0);
  class_addmethod(c, reinterpret_cast<method>(SDIFtuples_pitch), "pitch", A_FLOAT, 0);
  // Both symbols exist before the class is registered, so no instance can meet them null.
  ps_SDIF_buffer_lookup = gensym("##SDIF-buffer-lookup");
  ps_buffer = gensym("buffer~");
  class_register(CLASS_BOX, c);
  fog_class = c;
  post("fog~ 1.0.2 - granular and PSOLA synthesizer");
}
