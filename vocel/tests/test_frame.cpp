// The shared frame: list rules, number arguments, hot and cold inlets, held results.
#include <string>

#include "vocel/src/vocel_autoamp.h"
#include "vocel/src/vocel_autobend.h"
#include "vocel/src/vocel_autotex.h"
#include "vocel/src/vocel_fcomp.h"
#include "vocel/src/vocel_spcor.h"
#include "vocel/tests/vocel_fixture.h"

namespace {

class Frame : public RuleTest {};

// Every list input of every object, with the name its reports carry.
struct ListInput {
  const char *object;
  int inlet;
  bool illegal_is_error;  // vocel_autobw's frequency list reports an error, not a warning
};

const ListInput kListInputs[] = {
    {"vocel_cslope", 1, false},  {"vocel_cslope", 2, false},   {"vocel_autobw", 0, true},
    {"vocel_fcomp", 0, false},   {"vocel_fcomp", 1, false},    {"vocel_spcor", 0, false},
    {"vocel_spcor", 1, false},   {"vocel_spcor", 2, false},    {"vocel_autoamp", 0, false},
    {"vocel_autoamp", 1, false}, {"vocel_autobend", 1, false},
};

TEST_F(Frame, EveryListInputRefusesLongListsAndTruncatesAtASymbol) {
  for (const ListInput &in : kListInputs) {
    SCOPED_TRACE(std::string(in.object) + " inlet " + std::to_string(in.inlet));
    t_object *x = make(in.object);
    zhost::console::clear();  // the banner of a first load
    patch.send(x, in.inlet, ramp(256, 1, 1));
    EXPECT_EQ(zhost::console::lines().size(), 0u);
    patch.send(x, in.inlet, ramp(257, 1, 1));
    const std::string name = in.object;
    EXPECT_EQ(lines_with(zhost::Severity::Warning, name + ": list too long (max. 256 elements)"),
              1u);
    patch.send(x, in.inlet, "1 2 foo 4");
    if (in.illegal_is_error)
      EXPECT_EQ(lines_with(zhost::Severity::Error, name + ": illegal list element"), 1u);
    else
      EXPECT_EQ(
          lines_with(zhost::Severity::Warning, name + ": illegal list element, list truncated"),
          1u);
    EXPECT_EQ(zhost::console::lines().size(), 2u);
    patch.destroy(x);
  }
}

TEST_F(Frame, LongListKeepsTheHeldListAndStillComputes) {
  t_object *x = make("vocel_spcor");
  zhost::Capture &out = patch.capture(x, 0);
  patch.send(x, 1, ramp(256, 100, 0));
  patch.send(x, 2, ramp(256, 1, 0));
  patch.send(x, 0, ramp(256, 1, 0));  // 256 amplitudes 1: all taken
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out.at(0).atoms.size(), 256u);
  patch.send(x, 1, ramp(257, 50, 0));  // refused at a cold inlet: the 256 bandwidths stay
  patch.send(x, 0, ramp(257, 10, 0));  // refused at the hot inlet: sends with the held list
  ASSERT_EQ(out.size(), 2u);
  std::vector<double> v = values(out.at(1));
  ASSERT_EQ(v.size(), 256u);
  for (double e : v) EXPECT_NEAR(e, 1.8305085603, 1e-9);
  auto *r = reinterpret_cast<t_vocel_spcor *>(x);
  EXPECT_EQ(r->amp_count, 256);
  EXPECT_EQ(r->bw_count, 256);
  EXPECT_EQ(r->bw[255], 100);
}

TEST_F(Frame, TruncatedListStillComputesAtTheHotInlet) {
  t_object *x = make("vocel_spcor");
  zhost::Capture &out = patch.capture(x, 0);
  patch.send(x, 1, "100 100 100");
  patch.send(x, 2, "1 1 1");
  patch.send(x, 0, "1 2 abc 4");
  ASSERT_EQ(out.size(), 1u);
  expect_list(values(out.at(0)), {1.8305085603, 2 * 1.8305085603}, 1e-9);
  EXPECT_EQ(
      lines_with(zhost::Severity::Warning, "vocel_spcor: illegal list element, list truncated"),
      1u);
  // a symbol first leaves an empty list: nothing is sent
  patch.send(x, 0, "list abc 1");
  EXPECT_EQ(out.size(), 1u);
  // an empty list at a cold inlet empties it
  patch.send(x, 0, "1 1");
  patch.send(x, 2, "list");
  patch.send(x, 0, "bang");
  EXPECT_EQ(out.size(), 2u);
  EXPECT_EQ(reinterpret_cast<t_vocel_spcor *>(x)->tex_count, 0);
}

TEST_F(Frame, ColdInletsStoreAndBangResendsTheHeldResult) {
  t_object *x = make("vocel_autobend");
  zhost::Capture &out = patch.capture(x, 0);
  zhost::console::clear();  // the banner of a first load
  patch.send(x, 0, "bang");
  patch.send(x, 0, "300");  // a fundamental before any list: nothing to send
  EXPECT_EQ(out.size(), 0u);
  patch.send(x, 1, "250 500");
  EXPECT_EQ(out.size(), 0u);
  patch.send(x, 0, "bang");
  patch.send(x, 0, "bang");
  ASSERT_EQ(out.size(), 2u);
  expect_list(values(out.at(0)), {300, 630}, 1e-15);
  EXPECT_EQ(values(out.at(1)), values(out.at(0)));
  // the second bang sent the held atoms: a stored list that changed behind the handlers
  // does not show until a handler marks a change
  auto *r = reinterpret_cast<t_vocel_autobend *>(x);
  r->freq[0] = 1000;
  patch.send(x, 0, "bang");
  expect_list(values(out.at(2)), {300, 630}, 1e-15);
  patch.send(x, 0, "v1 250 500");  // "v1" at the left inlet acts as at inlet 1
  EXPECT_EQ(out.size(), 3u);
  patch.send(x, 0, "bang");
  expect_list(values(out.at(3)), {300, 630}, 1e-15);
  EXPECT_EQ(zhost::console::lines().size(), 0u);
}

TEST_F(Frame, NumberArguments) {
  // "#" symbols read 0 quietly; other symbols read 0 with an error; reading goes on
  ASSERT_TRUE(zhost::load_plugin("vocel_autotex"));
  ASSERT_TRUE(zhost::load_plugin("vocel_fcomp"));
  ASSERT_TRUE(zhost::load_plugin("vocel_autoamp"));
  zhost::console::clear();
  t_object *x = make("vocel_autotex #1 abc 20");
  EXPECT_EQ(lines_with(zhost::Severity::Error, "vocel_autotex: illegal init argument"), 1u);
  EXPECT_EQ(zhost::console::lines().size(), 1u);
  auto *r = reinterpret_cast<t_vocel_autotex *>(x);
  EXPECT_EQ(r->sw, 0);
  EXPECT_EQ(r->bw, 0);
  EXPECT_EQ(r->level, -20);
  zhost::console::clear();
  // one parameter: the first argument counts, the rest warn once
  t_object *y = make("vocel_fcomp 2 3 4");
  EXPECT_EQ(reinterpret_cast<t_vocel_fcomp *>(y)->scaler, 2);
  EXPECT_EQ(lines_with(zhost::Severity::Warning, "vocel_fcomp: too many initial arguments"), 1u);
  EXPECT_EQ(zhost::console::lines().size(), 1u);
  t_object *z = make("vocel_autoamp #3");
  EXPECT_EQ(reinterpret_cast<t_vocel_autoamp *>(z)->scaler, 0);
  EXPECT_EQ(zhost::console::lines().size(), 1u);
}

}  // namespace
