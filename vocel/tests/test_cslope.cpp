// vocel_cslope: slope correction against the closed forms of its rule.
#include <cmath>

#include "vocel/tests/vocel_fixture.h"

namespace {

class Cslope : public RuleTest {
 protected:
  t_object *x = nullptr;
  zhost::Capture *out = nullptr;
  void SetUp() override {
    RuleTest::SetUp();
    x = make("vocel_cslope");
    out = &patch.capture(x, 0);
    patch.send(x, 1, "1 0.5 0.25");
    patch.send(x, 2, "600 1000 2500");
  }
  std::vector<double> bang() {
    size_t before = out->size();
    patch.send(x, 0, "bang");
    EXPECT_EQ(out->size(), before + 1);
    return out->size() > before ? values(out->at(out->size() - 1)) : std::vector<double>{};
  }
};

TEST_F(Cslope, RuleByVoiceType) {
  EXPECT_EQ(out->size(), 0u);  // the lists arrive at cold inlets
  // female at 100 Hz: k = 1.642
  expect_list(bang(), {1, 0.821, 0.4105}, 1e-12);
  patch.send(x, 0, "sex male");
  expect_list(bang(), {1, 2.05, 1.025}, 1e-12);
  patch.send(x, 0, "sex castrato");
  expect_list(bang(), {1, 2.05, 1.025}, 1e-12);
  // an unknown voice keeps the last one and reports
  patch.send(x, 0, "sex Female");
  EXPECT_EQ(lines_with(zhost::Severity::Error, "vocel_cslope: invalid sex argument"), 1u);
  expect_list(bang(), {1, 2.05, 1.025}, 1e-12);
  // the fundamental at inlet 3 and the scaler: k = (400 - 250)·0.1/300 + (150/300 + 3) = 3.55,
  // coefamp 2 enters twice
  patch.send(x, 3, "250");
  patch.send(x, 0, "scaler 0.5");
  patch.send(x, 0, "2");  // hot: computes and sends at once
  ASSERT_EQ(out->size(), 5u);
  const double k = 3.55, E = 0.5 * 2 * k;
  expect_list(values(out->at(4)), {2, E * 1.0, E * 0.5}, 1e-12);
}

TEST_F(Cslope, PositiveSlopeAndAjus) {
  patch.send(x, 0, "cslope 2");
  patch.send(x, 0, "ajus 1");
  const double E = 2 * std::exp(std::atan(5.7 * std::log(0.5)));
  const std::vector<double> sent = bang();
  expect_list(sent, {1, 0.266362, 0.133181}, 1e-5);
  expect_list(sent, {1, 0.5 * E, 0.25 * E}, 1e-12);
  // p3 = 1 makes u = r = 0.5
  patch.send(x, 0, "ajus 1 5.7 1 99");
  expect_list(bang(), {0.5, 0.25 * E, 0.125 * E}, 1e-12);
  // "ajus" keeps what it does not reach; the mean fundamental under both names
  patch.send(x, 0, "ajus 0");
  patch.send(x, 0, "meanfund 100");
  expect_list(bang(), {1, 1, 0.5}, 1e-12);  // r = 1: e = 1, u = 1, E = 2
  patch.send(x, 0, "f0moyen 200");
  expect_list(bang(), {0.5, 0.5, 0.25}, 1e-12);  // p1 = 0 gives e = 1, p3 = 1 gives u = 0.5
  // a slope of exactly 0 counts as 1e-8
  patch.send(x, 0, "cslope 0");
  expect_list(bang(), {0.5, 0.5e-8 * 0.5, 0.5e-8 * 0.25}, 1e-12);
  EXPECT_EQ(zhost::console::count(zhost::Severity::Error), 0u);
}

TEST_F(Cslope, CountsAndFirstFormantComparison) {
  patch.send(x, 2, "600 1000");
  expect_list(bang(), {1, 0.821}, 1e-12);
  // later formants not above the first stay uncorrected
  patch.send(x, 1, "1 0.5 0.25 0.125");
  patch.send(x, 2, "600 600 300 2000");
  expect_list(bang(), {1, 0.5, 0.25, 0.125 * 1.642}, 1e-12);
}

TEST_F(Cslope, BangResendsAndEverySetterRecomputes) {
  // "bang" before any list sends nothing.
  t_object *y = make("vocel_cslope");
  zhost::Capture &o = patch.capture(y, 0);
  patch.send(y, 0, "bang");
  EXPECT_EQ(o.size(), 0u);
  // "bang" twice sends the same list twice.
  const std::vector<double> first = bang();
  EXPECT_EQ(bang(), first);
  // A list at a cold inlet shows at the next "bang".
  patch.send(x, 1, "2 1 0.5");
  EXPECT_EQ(out->size(), 2u);
  expect_list(bang(), {2, 1.642, 0.821}, 1e-12);
  // Each setter, then "bang": female at 100 Hz (k = 1.642) unless changed.
  struct Step {
    int inlet;
    const char *message;
    std::vector<double> want;
  } steps[] = {
      {0, "scaler 2", {2, 2 * 1.642, 1.642}},
      {0, "sex male", {2, 2 * 4.1, 4.1}},
      {0, "cslope 3", {2, 3 * std::exp(0.0), 1.5}},  // p1 = 0: e = 1
      {0, "ajus 0 5.7 1", {1, 1.5, 0.75}},           // u = r = 0.5
      {0, "meanfund 100", {2, 3, 1.5}},              // r = 1
      {3, "200", {4, 6, 3}},                         // r = 2, u = 2
      {2, "600 500 2500", {4, 2, 3}},                // 500 Hz is not above 600 Hz
  };
  for (const Step &st : steps) {
    SCOPED_TRACE(st.message);
    const size_t before = out->size();
    patch.send(x, st.inlet, st.message);
    EXPECT_EQ(out->size(), before);
    expect_list(bang(), st.want, 1e-12);
  }
}

TEST_F(Cslope, CreationArguments) {
  // #2 reads 0 quietly, abc reads 0 with an error, the fourth is not read
  t_object *y = make("vocel_cslope 1 #2 abc 4 5");
  zhost::Capture &o = patch.capture(y, 0);
  EXPECT_EQ(lines_with(zhost::Severity::Error, "vocel_cslope: illegal init argument"), 1u);
  EXPECT_EQ(lines_with(zhost::Severity::Warning, "vocel_cslope: too many initial arguments"), 1u);
  patch.send(y, 1, "1 1");
  patch.send(y, 2, "100 200");
  patch.send(y, 0, "cslope 2");
  patch.send(y, 0, "bang");
  ASSERT_EQ(o.size(), 1u);
  // p2 = 0: e = exp(p1 atan(0)) = 1 (the default 5.7 would give 0.266); p3 = 0 (not the
  // fourth argument 4): u = 1
  expect_list(values(o.at(0)), {1, 2}, 1e-15);
  // Each position read into its own parameter: p1 = 1 (e = exp(atan(5.7 ln 0.5))), p3 = 1
  // (u = r = 0.5), and a missing one keeps its default.
  struct Case {
    const char *box;
    double u, e;
  } cases[] = {
      {"vocel_cslope 1", 1, std::exp(std::atan(5.7 * std::log(0.5)))},
      {"vocel_cslope 1 5.7 1", 0.5, std::exp(std::atan(5.7 * std::log(0.5)))},
      {"vocel_cslope 2 1", 1, std::exp(2 * std::atan(std::log(0.5)))},
      {"vocel_cslope #1 7 1", 0.5, 1},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.box);
    t_object *z = make(c.box);
    zhost::Capture &oz = patch.capture(z, 0);
    patch.send(z, 1, "1 0.5");
    patch.send(z, 2, "600 1000");
    patch.send(z, 0, "cslope 2");
    patch.send(z, 0, "bang");
    ASSERT_EQ(oz.size(), 1u);
    expect_list(values(oz.at(0)), {c.u, 0.5 * c.u * 2 * c.e}, 1e-12);
  }
}

TEST_F(Cslope, ShapeAndNamedMessagesAtTheLeftInlet) {
  EXPECT_EQ(patch.num_inlets(x), 4);
  EXPECT_EQ(patch.num_outlets(x), 1);
  EXPECT_EQ(patch.assist(x, ASSIST_INLET, 1), "");
  // "ft3" and "v1" sent to the left inlet act as through their own inlets: fundamental
  // 250 Hz (r = 1.25, female k = 0.06 + 0.05 + 1.4 = 1.51) and amplitudes 2 1 0.5.
  patch.send(x, 0, "ft3 250");
  patch.send(x, 0, "v1 2 1 0.5");
  EXPECT_EQ(out->size(), 0u);
  const std::vector<double> named = bang();
  expect_list(named, {2, 1.51, 0.755}, 1e-12);
  t_object *y = make("vocel_cslope");
  zhost::Capture &o = patch.capture(y, 0);
  patch.send(y, 3, "250");
  patch.send(y, 1, "2 1 0.5");
  patch.send(y, 2, "600 1000 2500");
  patch.send(y, 0, "bang");
  ASSERT_EQ(o.size(), 1u);
  EXPECT_EQ(values(o.at(0)), named);
}

}  // namespace
