// Plug-in loading, message dispatch, inlet and outlet order.
#include <gtest/gtest.h>

#include <thread>

#include "zhost/testhost.h"

using namespace zhost;

namespace {

struct Inlets : ::testing::Test {
  Patch p;
  t_object *x = nullptr;
  Capture *left = nullptr;
  Capture *right = nullptr;
  void SetUp() override {
    console::clear();
    x = p.create("zt_inlets");
    ASSERT_NE(x, nullptr);
    left = &p.capture(x, 0);
    right = &p.capture(x, 1);
  }
  std::string last() { return left->size() ? left->at(left->size() - 1).text() : "(nothing)"; }
};

}  // namespace

TEST(Loading, PluginsLoadThroughTheSearchPathWithEitherEntryPoint) {
  std::string err;
  EXPECT_TRUE(load_plugin("zt_attr", &err)) << err;    // int main(void)
  EXPECT_TRUE(load_plugin("zt_inlets", &err)) << err;  // ext_main
  EXPECT_TRUE(class_exists("zt_attr"));
  EXPECT_FALSE(load_plugin("no_such_plugin", &err));
  EXPECT_NE(err.find("no_such_plugin.so"), std::string::npos);
  EXPECT_FALSE(load_plugin("../zt_attr", &err));

  Patch p;
  console::clear();
  EXPECT_EQ(p.create("no_such_plugin 1 2"), nullptr);
  EXPECT_TRUE(console::contains(Severity::Error, "no class \"no_such_plugin\""));
  EXPECT_EQ(p.create(""), nullptr);
  EXPECT_EQ(p.create("12 3"), nullptr);
}

TEST_F(Inlets, InletsAndOutletsStandLeftOfThoseMadeBefore) {
  EXPECT_EQ(p.num_inlets(x), 5);
  EXPECT_EQ(p.num_outlets(x), 2);
  p.send(x, 1, "7");
  EXPECT_EQ(last(), "got int 1 7");
  p.send(x, 2, "8");
  EXPECT_EQ(last(), "got int 2 8");
  // Inlets that are not proxies leave the proxy field as it was (2).
  p.send(x, 3, "1 2 3");  // inlet4 "list" -> "v1"
  EXPECT_EQ(last(), "got v1 2 1 2 3");
  p.send(x, 3, "5");  // a single number into a list inlet
  EXPECT_EQ(last(), "got v1 2 5");
  p.send(x, 4, "2");  // floatin 4: numbers become "ft4" floats
  EXPECT_EQ(last(), "got ft4 2 2");
  EXPECT_EQ(left->at(left->size() - 1).atoms[2].a_type, A_FLOAT);
  p.send(x, 0, "bang");
  EXPECT_EQ(right->size(), 1u);
  EXPECT_EQ(right->at(0).selector, "bang");
}

TEST_F(Inlets, ProxyFieldReadsZeroForMessagesAtInletZero) {
  p.send(x, 2, "foo 1");
  EXPECT_EQ(last(), "got foo 2 1");
  p.send(x, 0, "foo 1");
  EXPECT_EQ(last(), "got foo 0 1");
  p.send(x, 1, "bar");
  EXPECT_EQ(last(), "got bar 1");
}

TEST_F(Inlets, DispatchRules) {
  struct Case {
    const char *in;
    const char *out;
  } cases[] = {
      {"3", "got int 0 3"},    // method of its own
      {"3.9", "got int 0 3"},  // float without "float": to "int", truncated
      {"-3.9", "got int 0 -3"},
      {"1 2.5 x", "got list 0 1 2.5 x"},                     // no "list" method: "anything"
      {"whatever 1", "got whatever 0 1"},                    // unknown selector: "anything"
      {"typed sym 1.5 7 2.5", "got typed 0 sym 1.5 7 2.5"},  // mixed typed arguments
      {"typed sym 1 7.9", "got typed 0 sym 1 7 0"},          // converted; default float 0
      {"v1 4 5", "got v1 0 4 5"},  // an inlet's message is an ordinary message
  };
  for (const Case &c : cases) {
    p.send(x, 0, c.in);
    EXPECT_EQ(last(), c.out) << c.in;
  }
  // Bad arguments of a typed method: reported, the method is not called.
  size_t before = left->size();
  console::clear();
  p.send(x, 0, "typed 1 2 3");
  p.send(x, 0, "typed sym");
  EXPECT_EQ(left->size(), before);
  EXPECT_EQ(console::count(Severity::Error), 2u);
  // A number inlet refuses other messages.
  p.send(x, 4, "foo");
  EXPECT_TRUE(console::contains(Severity::Error, "expected a number"));
  EXPECT_EQ(left->size(), before);
  p.send(x, 9, "1");
  EXPECT_TRUE(console::contains(Severity::Error, "no inlet 9"));
}

TEST(Dispatch, UnknownSelectorWithoutAnythingIsReported) {
  Patch p;
  t_object *x = p.create("zt_attr");
  ASSERT_NE(x, nullptr);
  console::clear();
  p.send(x, 0, "frobnicate 1 2");
  auto lines = console::lines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].severity, Severity::Error);
  EXPECT_EQ(lines[0].object, "zt_attr");
  EXPECT_EQ(lines[0].text, "doesn't understand \"frobnicate\"");
  // A message named after an attribute sets it.
  p.send(x, 0, "i32 9");
  Capture &c = p.capture(x, 0);
  p.send(x, 0, "bang");
  ASSERT_EQ(c.size(), 1u);
  EXPECT_EQ(c.at(0).text(), "9");
}

TEST(Dispatch, ConnectionsDeliverInOrder) {
  Patch p;
  t_object *a = p.create("zt_inlets");
  t_object *b = p.create("zt_inlets");
  Capture &first = p.capture(a, 0);
  Capture &cb = p.capture(b, 0);
  Capture &cbr = p.capture(b, 1);
  ASSERT_TRUE(p.connect(a, 0, b, 2));
  ASSERT_TRUE(p.connect(a, 1, b, 0));
  EXPECT_FALSE(p.connect(a, 2, b, 0));
  EXPECT_FALSE(p.connect(a, 0, b, 5));
  p.send(a, 0, "hello");
  p.send(a, 0, "bang");
  ASSERT_EQ(cb.size(), 1u);
  EXPECT_EQ(first.size(), 1u);  // the capture made first hears first, but gets a copy
  EXPECT_EQ(cb.at(0).text(), "got got 2 hello 0");
  ASSERT_EQ(cbr.size(), 1u);
  EXPECT_EQ(cbr.at(0).selector, "bang");
}

TEST(Dispatch, FeedbackLoopWithFanOutUnwindsAtTheDepthLimit) {
  // Each message comes back twice: without a stop for the whole chain this would take
  // 2^512 deliveries.
  Patch p;
  t_object *b = p.create("zt_inlets");
  Capture &out = p.capture(b, 0);
  Capture &right = p.capture(b, 1);
  ASSERT_TRUE(p.connect(b, 0, b, 1));
  ASSERT_TRUE(p.connect(b, 0, b, 1));
  console::clear();
  p.send(b, 0, "loop");
  // One path down to the limit (one message per level), then nothing more of this chain.
  EXPECT_EQ(out.size(), 512u);
  EXPECT_EQ(console::count(Severity::Error), 1u);
  EXPECT_TRUE(console::contains(Severity::Error, "stack overflow"));
  // The next message is delivered as usual.
  p.send(b, 0, "bang");
  EXPECT_EQ(right.size(), 1u);
  out.clear();
  p.send(b, 0, "again");
  EXPECT_EQ(out.size(), 512u);
  EXPECT_EQ(console::count(Severity::Error), 2u);
}

namespace {

// Three zt_inlets objects, to be wired by the test.
struct ThreeObjects : ::testing::Test {
  Patch p;
  t_object *a = p.create("zt_inlets");
  t_object *b = p.create("zt_inlets");
  t_object *c = p.create("zt_inlets");
};

}  // namespace

TEST_F(ThreeObjects, DeletingAnObjectCutsItsCords) {
  Capture &ca = p.capture(a, 0);
  Capture &cc = p.capture(c, 0);
  ASSERT_TRUE(p.connect(a, 0, b, 0));  // into b
  ASSERT_TRUE(p.connect(b, 0, c, 1));  // out of b
  ASSERT_TRUE(p.connect(a, 0, c, 2));
  p.send(a, 0, "x");
  ASSERT_EQ(cc.size(), 2u);  // through b first (cords in the order made), then directly
  EXPECT_EQ(cc.at(0).text(), "got got 1 got 0 x 0");
  EXPECT_EQ(cc.at(1).text(), "got got 2 x 0");
  p.destroy(b);
  // A new object may take the freed record's place: no old cord leads to it.
  t_object *d = p.create("zt_inlets");
  Capture &cd = p.capture(d, 0);
  p.send(a, 0, "y");
  EXPECT_EQ(ca.size(), 2u);
  ASSERT_EQ(cc.size(), 3u);
  EXPECT_EQ(cc.at(2).text(), "got got 2 y 0");
  EXPECT_EQ(cd.size(), 0u);
  // c's record of b's outlet went with b: deleting c touches nothing of b.
  p.destroy(c);
  p.send(a, 0, "z");
  EXPECT_EQ(ca.size(), 3u);
  EXPECT_EQ(cd.size(), 0u);
}

TEST_F(ThreeObjects, AReceiverDeletedDuringASendIsSkipped) {
  Capture &cb = p.capture(b, 0);
  Capture &cc = p.capture(c, 0);
  Capture &ca = p.capture(a, 0);  // hears first: deletes the next receiver, b
  ASSERT_TRUE(p.connect(a, 0, b, 0));
  ASSERT_TRUE(p.connect(a, 0, c, 0));
  ca.set_listener([&](const Message &) { p.destroy(b); });
  p.send(a, 0, "x");
  EXPECT_EQ(cb.size(), 0u);
  ASSERT_EQ(cc.size(), 1u);  // the receivers after it still get the message
  EXPECT_EQ(cc.at(0).text(), "got got 0 x 0");
}

// A capture listener that sends on feeds captures while it still holds the message it was
// handed, its own capture among them: that message stays as it heard it, and every capture
// keeps the messages it was sent.
TEST_F(ThreeObjects, ACaptureListenerThatSendsKeepsItsMessage) {
  Capture &ca = p.capture(a, 0);
  Capture &cb = p.capture(b, 0);
  Capture &cc = p.capture(c, 0);
  std::vector<std::string> heard;  // what each listener call read before and after its sends
  bool again = true;
  ca.set_listener([&](const Message &m) {
    const std::string before = m.text();
    if (again) {
      again = false;
      p.send(a, 0, "again");  // into this capture itself
    }
    p.send(b, 0, "inner");
    heard.push_back(before + " | " + m.text());
  });
  cb.set_listener([&](const Message &m) {
    const std::string before = m.text();
    p.send(c, 0, "innermost");
    heard.push_back(before + " | " + m.text());
  });
  p.send(a, 0, "outer x");
  // Innermost first: b's listener inside a's second call, a's second call, b's listener inside
  // a's first call, a's first call.
  EXPECT_EQ(heard, (std::vector<std::string>{
                       "got inner 0 | got inner 0", "got again 0 | got again 0",
                       "got inner 0 | got inner 0", "got outer 0 x | got outer 0 x"}));
  ASSERT_EQ(ca.size(), 2u);
  EXPECT_EQ(ca.at(0).text(), "got outer 0 x");
  EXPECT_EQ(ca.at(1).text(), "got again 0");
  ASSERT_EQ(cb.size(), 2u);
  EXPECT_EQ(cb.at(1).text(), "got inner 0");
  ASSERT_EQ(cc.size(), 2u);
  EXPECT_EQ(cc.at(1).text(), "got innermost 0");
}

TEST(Dispatch, AssistTextOfTheObject) {
  Patch p;
  t_object *x = p.create("zt_inlets");
  EXPECT_EQ(p.assist(x, ASSIST_INLET, 4), "(float) ft4");
  EXPECT_EQ(p.assist(x, ASSIST_OUTLET, 0), "");
}

TEST(Text, AtomsAndMessagesFromText) {
  std::vector<t_atom> a = parse_atoms("1 -2 0.5 1e3 -.25 abc 1.2.3 \"two words\" +4 5.");
  ASSERT_EQ(a.size(), 10u);
  int types[] = {A_LONG, A_LONG, A_FLOAT, A_FLOAT, A_FLOAT, A_SYM, A_SYM, A_SYM, A_LONG, A_FLOAT};
  for (size_t i = 0; i < a.size(); ++i) EXPECT_EQ(a[i].a_type, types[i]) << i;
  EXPECT_STREQ(a[7].a_w.w_sym->s_name, "two words");
  EXPECT_EQ(parse_message("4").selector, "int");
  EXPECT_EQ(parse_message("4.5").selector, "float");
  EXPECT_EQ(parse_message("4 5").selector, "list");
  EXPECT_EQ(parse_message("").selector, "bang");
  EXPECT_EQ(parse_message("foo 1").selector, "foo");
  EXPECT_EQ(parse_message("foo 1 0.25").text(), "foo 1 0.25");
}

TEST(Symbols, InternedAndThreadSafe) {
  EXPECT_EQ(gensym("abc"), gensym("abc"));
  EXPECT_NE(gensym("abc"), gensym("abd"));
  EXPECT_STREQ(gensym("abc")->s_name, "abc");
  EXPECT_EQ(gensym(nullptr), gensym(""));
  std::vector<t_symbol *> seen(8);
  std::vector<std::thread> ts;
  for (int t = 0; t < 8; ++t)
    ts.emplace_back([t, &seen] {
      for (int i = 0; i < 500; ++i) gensym(("sym" + std::to_string(i)).c_str());
      seen[static_cast<size_t>(t)] = gensym("sym250");
    });
  for (auto &t : ts) t.join();
  for (t_symbol *s : seen) EXPECT_EQ(s, gensym("sym250"));
}

TEST(Console, SeverityObjectAndText) {
  Patch p;
  t_object *x = p.create("zt_attr");
  console::clear();
  post("plain %d", 1);
  error("bad %s\n", "thing");
  object_warn(x, "careful %.1f", 2.5);
  object_post(nullptr, "no object");
  auto l = console::lines();
  ASSERT_EQ(l.size(), 4u);
  EXPECT_EQ(l[0].severity, Severity::Post);
  EXPECT_EQ(l[0].text, "plain 1");
  EXPECT_EQ(l[1].severity, Severity::Error);
  EXPECT_EQ(l[1].text, "bad thing\n");  // verbatim; a printer drops the newline
  EXPECT_EQ(console::display_text(l[1].text), "bad thing");
  EXPECT_EQ(l[2].severity, Severity::Warning);
  EXPECT_EQ(l[2].object, "zt_attr");
  EXPECT_EQ(l[2].text, "careful 2.5");
  EXPECT_EQ(l[3].object, "");
  std::string big(2000, 'x');
  post("%s", big.c_str());
  EXPECT_EQ(console::lines().back().text.size(), 2000u);

  // A long run keeps the newest lines only.
  console::clear();
  for (size_t i = 0; i < console::kHistory + 25; ++i) post("line %zu", i);
  l = console::lines();
  ASSERT_EQ(l.size(), console::kHistory);
  EXPECT_EQ(l.front().text, "line 25");
  EXPECT_EQ(l.back().text, "line " + std::to_string(console::kHistory + 24));
  EXPECT_EQ(console::count(Severity::Post), console::kHistory);
  console::clear();
}
