// Entry point of the zorvandescriptor~ plug-in: registers the class, its messages and its 29
// attributes (declared in zd_attributes).
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <string>

#include "descriptors/zdesc/zdesc.h"
#include "zorvandescriptor/src/zd_limits.h"
#include "zorvandescriptor/src/zorvandescriptor.h"

// Defined in zorvandescriptor_report.cpp, where "print" posts it too, so a change of name or
// parameters has to be made in both places.
std::string zorvandescriptor_banner();

namespace {

long off(size_t o) { return static_cast<long>(o); }

// Registers one declared attribute with its label, default, range and style.
void add_attribute(t_class *c, const zd_attr_decl &a, const std::string &window_names) {
  t_symbol *type = gensym(a.type);
  if (a.kind == ZD_ATTR_ARRAY) {
    class_addattr(c, attr_offset_array_new(a.name, type, a.size, 0, a.get, a.set, off(a.offset),
                                           off(a.offset)));
  } else {
    // A scalar with a range goes through the shared number setter, and its own a.set is then
    // ignored; other kinds, and scalars without a range, keep a.set.
    const method set =
        a.kind == ZD_ATTR_SCALAR && a.range.has ? (method)zorvandescriptor_number_set : a.set;
    // With a null getter Max reads the value straight from the struct at the given offset.
    const method get = a.kind == ZD_ATTR_CUSTOM ? a.get : nullptr;
    class_addattr(c, attr_offset_new(a.name, type, 0, get, set, off(a.offset)));
  }
  class_attr_addattr_format(c, a.name, "label", gensym("symbol"), 0, "s", gensym_tr(a.label));
  if (a.def) class_attr_addattr_parse(c, a.name, "default", type, 0, a.def);
  if (a.range.has) {
    // Whole-number ranges as integers, the others as the doubles that give the floats back.
    const bool whole = std::strcmp(a.type, "float32") != 0;
    // Nine significant digits are enough for a float to survive the trip through text: 0.1f is
    // written as 0.100000001, which rounds back to the same float.
    char lo[40], hi[40];
    std::snprintf(lo, sizeof lo, whole ? "%.0f" : "%.9g", a.range.lo);
    std::snprintf(hi, sizeof hi, whole ? "%.0f" : "%.9g", a.range.hi);
    t_symbol *as = gensym(whole ? "int32" : "float64");
    class_attr_addattr_parse(c, a.name, "min", as, 0, lo);
    class_attr_addattr_parse(c, a.name, "max", as, 0, hi);
    class_attr_addattr_format(c, a.name, "range", gensym("symbol"), 0, "s",
                              gensym(zd_range_text(a.range).c_str()));
  }
  if (a.style) class_attr_addattr_parse(c, a.name, "style", gensym("symbol"), 0, a.style);
  // The style is tested for null first, because a std::string cannot be built from a null pointer.
  // The menu entries are the window names for whichever attribute has this style, so an enum of
  // something else needs its own list here.
  if (a.style && std::string(a.style) == "enum")
    class_attr_addattr_parse(c, a.name, "enumvals", gensym("atom"), 0, window_names.c_str());
}

}  // namespace

extern "C" int main(void);

int main(void) {
  // Both set-up calls come before class_register, since the host can create objects from then on.
  zdesc::zdesc::init_library();
  zorvandescriptor_init_tables();

  // Max allocates this many bytes as raw memory and runs no C++ constructors, so members that need
  // one must be built in the new method and destroyed in the free method.
  t_class *c =
      class_new("zorvandescriptor~", (method)zorvandescriptor_new, (method)zorvandescriptor_free,
                sizeof(t_zorvandescriptor), nullptr, A_GIMME, 0);
  // A_CANT marks methods called from C code without argument checks, so their signatures must
  // match what the caller passes.
  class_addmethod(c, (method)zorvandescriptor_dsp, "dsp", A_CANT, 0);
  class_addmethod(c, (method)zorvandescriptor_dsp64, "dsp64", A_CANT, 0);
  class_addmethod(c, (method)zorvandescriptor_assist, "assist", A_CANT, 0);
  class_addmethod(c, (method)zorvandescriptor_plan, "plan", A_CANT, 0);
  class_addmethod(c, (method)zorvandescriptor_reconfigure, "reconfigure", A_GIMME, 0);
  class_addmethod(c, (method)zorvandescriptor_reset, "reset", A_GIMME, 0);
  class_addmethod(c, (method)zorvandescriptor_toggle, "int", A_LONG, 0);
  class_addmethod(c, (method)zorvandescriptor_print, "print", A_NOTHING, 0);
  class_addmethod(c, (method)zorvandescriptor_list, "listdescriptors", A_NOTHING, 0);
  class_addmethod(c, (method)zorvandescriptor_dump, "dumpdescriptors", A_NOTHING, 0);
  class_addmethod(c, (method)zorvandescriptor_set_variation, "setvar", A_GIMME, 0);
  class_addmethod(c, (method)zorvandescriptor_analyse_buffer, "analyzebuffer", A_GIMME, 0);
  class_addmethod(c, (method)zorvandescriptor_mel_bands_dump, "getSpectralBands", A_NOTHING, 0);
  class_addmethod(c, (method)zorvandescriptor_reduced_bands_dump, "getReducedBands", A_NOTHING, 0);
  class_addmethod(c, (method)zorvandescriptor_chroma_bands_dump, "getChromaBands", A_NOTHING, 0);
  class_addmethod(c, (method)zorvandescriptor_chromarange_bands_dump, "getChromaRange", A_NOTHING,
                  0);

  // The window names, in the order the "enum" style lists them.
  std::string window_names;
  // The list is split at spaces when parsed, so a window name must not contain one.
  for (t_symbol *w : window_symbol) window_names += std::string(w->s_name) + " ";
  for (size_t i = 0; i < zd_num_attributes; ++i) add_attribute(c, zd_attributes[i], window_names);

  // Adds the signal methods to the class, so it has to come before class_register.
  class_dspinit(c);
  class_register(CLASS_BOX, c);
  zorvandescriptor_class = c;
  post("%s", zorvandescriptor_banner().c_str());
  return 0;
}
