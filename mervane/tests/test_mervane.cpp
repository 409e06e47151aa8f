// The router loaded from its plug-in file and driven through the host.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "mervane/mervane.h"
#include "zhost/testhost.h"

namespace {

// A message with its atoms' types shown: integers plain, floats with a trailing "f".
std::string typed(const zhost::Message &m) {
  std::string s = m.selector;
  for (const t_atom &a : m.atoms) {
    s += ' ';
    // The format "%g" prints 2.0 as "2", so without the suffix a float could not be told from the
    // integer 2. Negative zero comes out as "-0f".
    if (a.a_type == A_FLOAT) {
      char buf[64];
      std::snprintf(buf, sizeof buf, "%gf", a.a_w.w_float);
      s += buf;
    } else {
      s += zhost::atom_text(a);
    }
  }
  return s;
}

// One row describes one message sent to a newly created box. The named outlet must deliver exactly
// one message and the other must stay silent.
struct Route {
  const char *box;     // attributes of the box
  const char *input;   // message text sent to the inlet
  int outlet;          // 0 matching, 1 rejected
  const char *output;  // what leaves, typed
};

class Router : public ::testing::Test {
 protected:
  zhost::Patch patch;
  // A failed creation is recorded without ending the test, and the null pointer is still returned,
  // so a caller that goes on to use the box has to test for it.
  t_object *make(const std::string &attrs) {
    t_object *x = patch.create("mervane " + attrs);
    EXPECT_NE(x, nullptr) << attrs;
    return x;
  }
};

TEST_F(Router, RoutesByTable) {
  // Items are counted with the leading symbol included. In "foo 1 2" with position 3 the compared
  // item is the 2, whereas in the list "1 2" position 3 lies beyond the end.
  const Route table[] = {
      // a new box: empty selector, position 1, "Truncated": everything is rejected unchanged
      {"", "1 2 3", 1, "list 1 2 3"},
      {"", "foo 1 2", 1, "foo 1 2"},
      {"", "5", 1, "int 5"},
      {"", "0.5", 1, "list 0.5f"},
      {"", "bang", 1, "bang"},
      // symbol at position 1
      {"@selector foo @mode 1", "foo 1 2", 0, "foo 1 2"},
      {"@selector foo @mode 1", "bar 1 2", 1, "bar 1 2"},
      {"@selector foo", "foo bar 3", 0, "bar 3"},
      {"@selector foo", "foo 1 2", 0, "list 1 2"},
      {"@selector foo", "foo", 0, "list"},
      {"@selector foo", "list foo 1 2", 0, "list 1 2"},
      // integer at position 2: a list drops its first element, a message leaves whole
      {"@selector 2 @position 2", "1 2 3", 0, "list 2 3"},
      {"@selector 2 @position 2 @mode 1", "1 2 3", 0, "list 1 2 3"},
      {"@selector 2 @position 2", "foo 2", 0, "foo 2"},
      {"@selector 2 @position 2 @mode 1", "foo 2", 0, "foo 2"},
      {"@selector 2 @position 2", "1 2.0 3", 1, "list 1 2f 3"},
      {"@selector 2 @position 2", "foo 2.0", 1, "foo 2f"},
      // positions beyond the end, and position 0
      {"@selector 2 @position 3", "1 2", 1, "list 1 2"},
      {"@selector 2 @position 3", "foo 1", 1, "foo 1"},
      {"@selector 2 @position 3", "foo 1 2", 0, "foo 1 2"},
      {"@selector 1 @position 0", "1 2", 1, "list 1 2"},
      {"@selector foo @position 0", "foo 1", 1, "foo 1"},
      {"@selector 0.5 @position 0", "0.5", 1, "list 0.5f"},
      {"@selector 7 @position 0", "7", 0, "bang"},
      // floats match at position 1 only, by bit pattern
      {"@selector 0.5 @mode 1", "0.5", 0, "list 0.5f"},
      {"@selector 0.5", "0.5", 0, "list"},
      {"@selector 0.5 @position 2", "0.5", 1, "list 0.5f"},
      {"@selector 0.0", "-0.0", 1, "list -0f"},
      {"@selector 0.0", "0.0", 0, "list"},
      {"@selector 2", "2.0", 1, "list 2f"},
      // ints ignore the position and compare with an integer selector only
      {"@selector 5 @mode 1 @position 9", "5", 0, "int 5"},
      {"@selector 5", "5", 0, "bang"},
      {"@selector 5", "6", 1, "int 6"},
      {"@selector 5.0 @mode 1", "5", 1, "int 5"},
      {"@selector foo", "5", 1, "int 5"},
      {"@selector foo", "5.5", 1, "list 5.5f"},
      // all 64 bits of an int are compared and sent
      {"@selector 5 @mode 1", "4294967301", 1, "int 4294967301"},
      {"@selector 4294967301 @mode 1", "4294967301", 0, "int 4294967301"},
      {"@selector 4294967301", "5", 1, "int 5"},
      {"@selector -1 @mode 1", "-1", 0, "int -1"},
      // a symbol selector against list elements and message arguments
      {"@selector bar @position 2", "foo bar", 0, "foo bar"},
      {"@selector bar @position 2", "1 bar", 0, "list bar"},
      {"@selector bar @position 3", "foo bar", 1, "foo bar"},
      // "Truncated" at the head, with a number after the selector
      {"@selector foo", "foo 3 bar", 0, "list 3 bar"},
  };
  for (const Route &r : table) {
    t_object *x = make(r.box);
    // The failure was already reported in make, so the remaining rows can still run.
    if (!x) continue;
    // Both captures are attached before sending, because the router produces its output during the
    // send itself.
    zhost::Capture &match = patch.capture(x, 0);
    zhost::Capture &reject = patch.capture(x, 1);
    patch.send(x, 0, r.input);
    zhost::Capture &got = r.outlet == 0 ? match : reject;
    zhost::Capture &other = r.outlet == 0 ? reject : match;
    SCOPED_TRACE(std::string("box \"") + r.box + "\" input \"" + r.input + "\"");
    // This has to be an assertion that stops the test, since the next line reads the first
    // captured message.
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(typed(got.at(0)), r.output);
    EXPECT_EQ(other.size(), 0u);
    // The box is removed so that each row works with a single router in the patch.
    patch.destroy(x);
  }
}

TEST_F(Router, AttributesChangeRoutingOfTheNextMessage) {
  t_object *x = make("");
  zhost::Capture &match = patch.capture(x, 0);
  zhost::Capture &reject = patch.capture(x, 1);
  // The attributes are changed by messages to the inlet, named after the attribute. The three
  // sends of "foo 1" then take different routes: truncated to "list 1", passed whole once mode is
  // 1, and rejected at position 2, where the item is 1 and not foo.
  patch.send(x, 0, "selector foo");
  patch.send(x, 0, "foo 1");
  patch.send(x, 0, "mode 1");
  patch.send(x, 0, "foo 1");
  patch.send(x, 0, "position 2");
  patch.send(x, 0, "foo 1");
  ASSERT_EQ(match.size(), 2u);
  EXPECT_EQ(typed(match.at(0)), "list 1");
  EXPECT_EQ(typed(match.at(1)), "foo 1");
  ASSERT_EQ(reject.size(), 1u);
  EXPECT_EQ(typed(reject.at(0)), "foo 1");
}

TEST_F(Router, IntegerAttributesAreClippedAndKeepTheirOwnField) {
  t_object *x = make("");
  // Each read also checks that the attribute yields a single integer atom. The fallback INT64_MIN
  // cannot equal an expected value, so a missing result fails the comparison as well.
  auto get = [&](const char *name) {
    std::vector<t_atom> v = patch.get_attr(x, name);
    EXPECT_EQ(v.size(), 1u);
    EXPECT_EQ(v.empty() ? -1 : v[0].a_type, A_LONG);
    return v.empty() ? INT64_MIN : v[0].a_w.w_long;
  };
  EXPECT_EQ(get("position"), 1);
  EXPECT_EQ(get("mode"), 0);
  EXPECT_EQ(patch.get_attr(x, "selector")[0].a_type, A_NOTHING);

  // An out-of-range mode is clipped and accepted, not refused.
  EXPECT_EQ(patch.set_attr(x, "mode", "5"), MAX_ERR_NONE);
  EXPECT_EQ(get("mode"), 1);
  // The two fields are neighbouring 32-bit integers, so a write wider than its own field would
  // show up in the other one. Both are read back after changes for this reason.
  EXPECT_EQ(get("position"), 1);
  patch.set_attr(x, "mode", "-3");
  EXPECT_EQ(get("mode"), 0);
  patch.set_attr(x, "position", "-3");
  EXPECT_EQ(get("position"), 0);
  EXPECT_EQ(get("mode"), 0);
  // The fraction is cut off, not rounded, so 2.9 gives 2.
  patch.set_attr(x, "position", "2.9");
  EXPECT_EQ(get("position"), 2);
  // beyond 32 bits the position saturates instead of wrapping to 1
  patch.set_attr(x, "position", "4294967297");
  EXPECT_EQ(get("position"), INT32_MAX);
  // This value is far beyond any integer type and must be limited before it is converted.
  patch.set_attr(x, "position", "1e30");
  EXPECT_EQ(get("position"), INT32_MAX);
  // A symbol is not a number: the setter reports an error and the earlier value survives.
  EXPECT_NE(patch.set_attr(x, "position", "abc"), MAX_ERR_NONE);
  EXPECT_EQ(get("position"), INT32_MAX);

  // The cast works because the host's object header is the first member of t_mervane. Reading the
  // struct directly checks the stored fields without going through the getter.
  t_mervane *m = reinterpret_cast<t_mervane *>(x);
  EXPECT_EQ(m->position, INT32_MAX);
  EXPECT_EQ(m->mode, 0);

  // The attributes are declared as "long" to the host although the fields behind them have 32
  // bits, which is why they need their own accessors.
  EXPECT_EQ(patch.attr_type(x, "mode"), "long");
  EXPECT_EQ(patch.attr_type(x, "position"), "long");
  EXPECT_EQ(patch.attr_type(x, "selector"), "atom");
  EXPECT_EQ(zhost::atoms_text(patch.attr_property(x, "mode", "label")), "Passthrough Mode");
  EXPECT_EQ(zhost::atoms_text(patch.attr_property(x, "position", "label")), "Position to match");
  EXPECT_EQ(zhost::atoms_text(patch.attr_property(x, "selector", "label")), "Item to match");
  EXPECT_EQ(zhost::atoms_text(patch.attr_property(x, "mode", "enumvals")), "Truncated Unchanged");
  EXPECT_EQ(zhost::atoms_text(patch.attr_property(x, "selector", "order")), "-2");
}

TEST_F(Router, NullSelectorRoutesAsList) {
  t_object *x = make("@selector 2 @position 2");
  zhost::Capture &match = patch.capture(x, 0);
  t_atom av[3] = {zhost::atom_long(1), zhost::atom_long(2), zhost::atom_long(3)};
  // The handler is called directly to pass a null symbol. The atoms must be counted as a list,
  // where item 2 is the value 2 and matches. Counted as a message with a head, item 2 would be the
  // first atom, 1, and the message would be rejected.
  mervane_anything(reinterpret_cast<t_mervane *>(x), nullptr, 3, av);
  ASSERT_EQ(match.size(), 1u);
  EXPECT_EQ(typed(match.at(0)), "list 2 3");
}

TEST_F(Router, HelpTextsAndShape) {
  t_object *x = make("");
  EXPECT_EQ(patch.num_inlets(x), 1);
  EXPECT_EQ(patch.num_outlets(x), 2);
  EXPECT_EQ(patch.assist(x, ASSIST_INLET, 0), "message to route");
  EXPECT_EQ(patch.assist(x, ASSIST_OUTLET, 0), "matching input");
  EXPECT_EQ(patch.assist(x, ASSIST_OUTLET, 1), "( rejected input");
  // The handler writes no text for an index it does not know, so the result stays empty.
  EXPECT_EQ(patch.assist(x, ASSIST_OUTLET, 2), "");
  EXPECT_EQ(patch.assist(x, ASSIST_INLET, 1), "");
}

}  // namespace
