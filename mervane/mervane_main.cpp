// Entry point of the mervane plug-in: registers the class, its messages and its attributes.
#include <cstddef>
#include <cstring>

#include "mervane/mervane.h"

namespace {

// Registers the router with the host: ext_main creates the class, binds the message handlers,
// declares three attributes and publishes the class in mervane_class, from which new instances are
// allocated. Each attribute must be added before its properties are set, because the later calls
// find it by name. The helper here relies on that too: it asks an attribute already in the class
// for its type, so that the default value is declared with the same type as the attribute.
t_symbol *attr_type(t_class *c, const char *name) {
  t_object *attr = class_attr_get(c, gensym(name));
  return static_cast<t_symbol *>(object_method_imp(attr, gensym("gettype"), nullptr, nullptr,
                                                   nullptr, nullptr, nullptr, nullptr, nullptr,
                                                   nullptr));
}

// Both integer attributes share one pair of accessors and differ in name, label and offset. Any
// name other than "mode" gets the offset of position, so a third integer attribute would need its
// own case here and in the name lookup of the accessors.
void add_int32_attr(t_class *c, const char *name, const char *label) {
  t_object *attr = attr_offset_new(
      name, gensym("long"), 0, (method)mervane_int32_get, (method)mervane_int32_set,
      static_cast<long>(std::strcmp(name, "mode") == 0 ? offsetof(t_mervane, mode)
                                                       : offsetof(t_mervane, position)));
  class_addattr(c, attr);
  class_attr_addattr_format(c, name, "label", gensym("symbol"), 0, "s", gensym_tr(label));
}

}  // namespace

extern "C" void ext_main(void *r) {
  (void)r;
  t_class *c = class_new("mervane", (method)mervane_new, (method)mervane_free, sizeof(t_mervane),
                         nullptr, A_GIMME, 0);
  // The type list tells the host how to pass arguments: a float or an integer arrives by value,
  // A_GIMME delivers a count and an atom array.
  class_addmethod(c, (method)mervane_float, "float", A_FLOAT, 0);
  class_addmethod(c, (method)mervane_int, "int", A_LONG, 0);
  class_addmethod(c, (method)mervane_list, "list", A_GIMME, 0);
  class_addmethod(c, (method)mervane_anything, "anything", A_GIMME, 0);
  // A_CANT marks a method that the host calls directly and that a patch cannot trigger with a
  // message.
  class_addmethod(c, (method)mervane_assist, "assist", A_CANT, 0);

  add_int32_attr(c, "mode", "Passthrough Mode");
  class_attr_addattr_parse(c, "mode", "style", gensym("symbol"), 0, "enum");
  class_attr_addattr_parse(c, "mode", "style", gensym("symbol"), 0, "enumindex");
  class_attr_addattr_parse(c, "mode", "enumvals", gensym("atom"), 0, "Truncated Unchanged");
  class_attr_addattr_parse(c, "mode", "default", attr_type(c, "mode"), 0, "0");
  class_attr_addattr_parse(c, "mode", "save", gensym("long"), 0, "1");
  // The last two arguments switch on both limits, so 5 is stored as 1 and -3 as 0.
  attr_addfilter_clip(class_attr_get(c, gensym("mode")), 0.0, 1.0, 1, 1);
  class_attr_addattr_parse(c, "mode", "order", gensym("long"), 0, "0");

  add_int32_attr(c, "position", "Position to match");
  class_attr_addattr_parse(c, "position", "default", attr_type(c, "position"), 0, "0");
  class_attr_addattr_parse(c, "position", "save", gensym("long"), 0, "1");
  // Only the lower limit is switched on, so the 0.0 given as the maximum has no effect: -3 becomes
  // 0 and larger positions pass. The upper bound comes from the setter, which saturates at 32
  // bits.
  attr_addfilter_clip(class_attr_get(c, gensym("position")), 0.0, 0.0, 1, 0);
  class_attr_addattr_parse(c, "position", "order", gensym("long"), 0, "-1");

  // With null accessors the host reads and writes the atom at this offset itself, so the selector
  // can hold an integer, a float or a symbol.
  class_addattr(c, attr_offset_new("selector", gensym("atom"), 0, nullptr, nullptr,
                                   static_cast<long>(offsetof(t_mervane, selector))));
  class_attr_addattr_format(c, "selector", "label", gensym("symbol"), 0, "s",
                            gensym_tr("Item to match"));
  class_attr_addattr_parse(c, "selector", "default", attr_type(c, "selector"), 0, "0");
  class_attr_addattr_parse(c, "selector", "save", gensym("long"), 0, "1");
  class_attr_addattr_parse(c, "selector", "order", gensym("long"), 0, "-2");

  class_register(CLASS_BOX, c);
  mervane_class = c;
  post("mervane: message router, built %s", __DATE__);
}
