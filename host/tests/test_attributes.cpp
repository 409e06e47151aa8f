// Attributes: standard accessors at the field's width, clip filters, custom accessors,
// read-only attributes, properties and attribute arguments of a box.
#include <gtest/gtest.h>

#include <cstring>

#include "zhost/testhost.h"

using namespace zhost;

namespace {

// The test plug-in's record, as far as the checks look into it.
struct ZtAttr {
  t_object ob;
  uint8_t flag;
  int32_t i32;
  uint8_t guard;
  t_atom_long l;
  float f32;
  double f64;
  t_symbol *sym;
  t_atom at;
  t_atom_long arrcount;
  float arr[4];
  int32_t custom;
  int32_t clipped;
};

std::string get(Patch &p, t_object *x, const char *name) {
  return atoms_text(p.get_attr(x, name), 9);
}

}  // namespace

TEST(Attributes, StandardAccessorsUseTheFieldWidth) {
  Patch p;
  t_object *x = p.create("zt_attr");
  ASSERT_NE(x, nullptr);
  ZtAttr *r = reinterpret_cast<ZtAttr *>(x);
  struct Case {
    const char *attr, *in, *out;
  } cases[] = {
      {"flag", "258", "2"},  // low 8 bits
      {"flag", "-1", "255"},
      {"i32", "4294967297", "1"},  // low 32 bits
      {"i32", "-5", "-5"},
      {"i32", "7.9", "7"},  // float truncated
      {"l", "-9000000000", "-9000000000"},
      {"f32", "0.1", "0.100000001"},  // rounded to 32 bits
      {"f64", "0.1", "0.1"},
      {"sym", "hello", "hello"},
      {"at", "2.5", "2.5"},
      {"at", "word", "word"},
      {"arr", "1 2 3", "1 2 3"},
      {"arr", "1 2 3 4 5 6", "1 2 3 4"},  // at most the declared count
      {"arr", "", ""},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(p.set_attr(x, c.attr, std::string(c.in)), MAX_ERR_NONE) << c.attr << " " << c.in;
    EXPECT_EQ(get(p, x, c.attr), c.out) << c.attr << " " << c.in;
    EXPECT_EQ(r->guard, 0xA5) << c.attr;
  }
  EXPECT_EQ(p.get_attr(x, "i32")[0].a_type, A_LONG);
  EXPECT_EQ(p.get_attr(x, "f32")[0].a_type, A_FLOAT);
  // A symbol for a number, or a number for a symbol, changes nothing.
  p.set_attr(x, "i32", std::string("12"));
  EXPECT_NE(p.set_attr(x, "i32", std::string("abc")), MAX_ERR_NONE);
  EXPECT_EQ(r->i32, 12);
  EXPECT_NE(p.set_attr(x, "sym", std::string("3")), MAX_ERR_NONE);
  EXPECT_STREQ(r->sym->s_name, "hello");
  EXPECT_EQ(p.set_attr(x, "nothere", std::string("1")), MAX_ERR_GENERIC);
}

TEST(Attributes, ClipFilterCustomAccessorsAndReadOnly) {
  Patch p;
  t_object *x = p.create("zt_attr");
  ZtAttr *r = reinterpret_cast<ZtAttr *>(x);
  p.set_attr(x, "clipped", std::string("11"));
  EXPECT_EQ(r->clipped, 10);
  p.set_attr(x, "clipped", std::string("-3.5"));
  EXPECT_EQ(r->clipped, 0);
  p.set_attr(x, "clipped", std::string("4"));
  EXPECT_EQ(r->clipped, 4);

  EXPECT_EQ(p.set_attr(x, "custom", std::string("21")), MAX_ERR_NONE);
  EXPECT_EQ(get(p, x, "custom"), "42 doubled");
  EXPECT_EQ(p.set_attr(x, "custom", std::string("-1")), MAX_ERR_GENERIC);  // setter's code
  EXPECT_EQ(r->custom, 42);
  // Values whose double does not fit the field are refused, however large.
  EXPECT_EQ(p.set_attr(x, "custom", std::string("1073741823")), MAX_ERR_NONE);
  EXPECT_EQ(r->custom, 2147483646);
  for (const char *big : {"1073741824", "4611686018427387905", "9223372036854775807"}) {
    EXPECT_EQ(p.set_attr(x, "custom", std::string(big)), MAX_ERR_GENERIC) << big;
    EXPECT_EQ(r->custom, 2147483646) << big;
  }
  EXPECT_EQ(p.set_attr(x, "custom", std::string("21")), MAX_ERR_NONE);

  // A custom getter without a setter: read-only, also from messages and box arguments.
  console::clear();
  EXPECT_EQ(p.set_attr(x, "nargs", std::string("5")), MAX_ERR_GENERIC);
  p.send(x, 0, "nargs 5");
  EXPECT_TRUE(console::contains(Severity::Error, "read-only"));
  EXPECT_EQ(get(p, x, "nargs"), "0");

  // Accessors installed through object_method_imp("setmethod").
  EXPECT_EQ(p.set_attr(x, "via", std::string("5")), MAX_ERR_NONE);
  EXPECT_EQ(get(p, x, "via"), "10 doubled");
  t_object *via = class_attr_get(x->o_class, gensym("via"));
  EXPECT_EQ(object_method_imp(via, gensym("getname"), nullptr, nullptr, nullptr, nullptr, nullptr,
                              nullptr, nullptr, nullptr),
            gensym("via"));

  // A custom setter beside the standard getter; a custom array attribute is not held to
  // its declared size (2) in either direction.
  EXPECT_EQ(p.set_attr(x, "half", std::string("9")), MAX_ERR_NONE);
  EXPECT_EQ(get(p, x, "half"), "4");
  p.send(x, 0, "many 1 2 3 4 5");
  EXPECT_EQ(get(p, x, "many"), "0 0.5 1 1.5 2");
  p.set_attr(x, "many", std::string(""));
  EXPECT_TRUE(p.get_attr(x, "many").empty());

  EXPECT_EQ(p.attr_type(x, "clipped"), "int32");
  EXPECT_EQ(atoms_text(p.attr_property(x, "clipped", "label")), "Clipped value");
  EXPECT_EQ(atoms_text(p.attr_property(x, "clipped", "style")), "enum");
  EXPECT_EQ(atoms_text(p.attr_property(x, "clipped", "default")), "5");
  EXPECT_TRUE(p.attr_property(x, "clipped", "order").empty());
}

TEST(Attributes, BoxArgumentsGoThroughTheSetters) {
  Patch p;
  console::clear();
  t_object *x = p.create("zt_attr 1 two @i32 7 @arr 1 2.5 @clipped 99 @nope 1 @custom 3 @f32");
  ASSERT_NE(x, nullptr);
  ZtAttr *r = reinterpret_cast<ZtAttr *>(x);
  EXPECT_EQ(get(p, x, "nargs"), "2");
  EXPECT_EQ(r->i32, 7);
  EXPECT_EQ(get(p, x, "arr"), "1 2.5");
  EXPECT_EQ(r->clipped, 10);
  EXPECT_EQ(r->custom, 6);
  EXPECT_EQ(r->f32, 0.0f);  // no value: unchanged
  EXPECT_TRUE(console::contains(Severity::Error, "no attribute \"nope\""));
  EXPECT_EQ(attr_args_offset(0, nullptr), 0);
}

TEST(Atoms, HelpersAndArrays) {
  t_atom a;
  atom_setfloat(&a, -2.75);
  EXPECT_EQ(atom_getlong(&a), -2);
  atom_setfloat(&a, 1e300);
  EXPECT_EQ(atom_getlong(&a), INT64_MAX);
  atom_setlong(&a, 3);
  EXPECT_EQ(atom_getfloat(&a), 3.0);
  EXPECT_EQ(atom_getsym(&a), gensym(""));
  atom_setsym(&a, gensym("s"));
  EXPECT_EQ(atom_getsym(&a), gensym("s"));
  EXPECT_EQ(atom_getlong(&a), 0);
  EXPECT_EQ(atom_getlong(nullptr), 0);
  EXPECT_EQ(sizeof(a.a_type), 2u);
  EXPECT_EQ(sizeof(a.a_w), 8u);

  long ac = 0;
  t_atom *av = nullptr;
  char alloc = 0;
  ASSERT_EQ(atom_alloc_array(3, &ac, &av, &alloc), MAX_ERR_NONE);
  EXPECT_EQ(ac, 3);
  EXPECT_EQ(alloc, 1);
  t_atom *same = av;
  ASSERT_EQ(atom_alloc_array(2, &ac, &av, &alloc), MAX_ERR_NONE);  // large enough: kept
  EXPECT_EQ(av, same);
  EXPECT_EQ(alloc, 0);
  sysmem_freeptr(av);
}
