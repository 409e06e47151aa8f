// vocel_spcor, vocel_autotex and vocel_autobend against their closed forms.
#include <cmath>

#include "vocel/tests/vocel_fixture.h"

namespace {

// a·0.01·π·B·(B² + 1/t²) · t² / (1 + 1/(1 + x + x²/2)), x = π·B·t, t in seconds.
double spcor_ref(double a, double B, double tex_ms) {
  const double pi = std::acos(-1.0), t = tex_ms / 1000, x = pi * B * t;
  return a * 0.01 * pi * B * (B * B * t * t + 1) / (1 + 1 / (1 + x + x * x / 2));
}

class Spcor : public RuleTest {};

TEST_F(Spcor, CorrectionOfEachFormant) {
  t_object *x = make("vocel_spcor 1 2 3");  // arguments are ignored quietly
  zhost::Capture &out = patch.capture(x, 0);
  patch.send(x, 0, "1 10");  // nothing but amplitudes yet: n = 0
  EXPECT_EQ(out.size(), 0u);
  patch.send(x, 1, "100 100 80");
  patch.send(x, 2, "1 3 2");
  EXPECT_EQ(out.size(), 0u);
  patch.send(x, 0, "1 1 10");
  ASSERT_EQ(out.size(), 1u);
  expect_list(values(out.at(0)), {1.8305085603, 2.4131962396, 15.9715448767}, 1e-9);
  expect_list(values(out.at(0)), {spcor_ref(1, 100, 1), spcor_ref(1, 100, 3), spcor_ref(10, 80, 2)},
              1e-12);
  patch.send(x, 0, "1");  // single numbers: only the first formant
  patch.send(x, 0, "2.5");
  ASSERT_EQ(out.size(), 3u);
  expect_list(values(out.at(1)), {spcor_ref(1, 100, 1)}, 1e-12);
  expect_list(values(out.at(2)), {spcor_ref(2.5, 100, 1)}, 1e-12);
  patch.send(x, 0, "bang");
  EXPECT_EQ(values(out.at(3)), values(out.at(2)));
  patch.send(x, 2, "0");  // an attack time of 0 is not refused
  patch.send(x, 0, "bang");
  EXPECT_TRUE(std::isnan(values(out.at(4))[0]));
  EXPECT_EQ(zhost::console::count(zhost::Severity::Error) +
                zhost::console::count(zhost::Severity::Warning),
            0u);
}

class Autotex : public RuleTest {
 protected:
  // One more float at the outlet: its value, or NaN and a failure when nothing was sent.
  double sent(zhost::Capture &out, size_t before) {
    EXPECT_EQ(out.size(), before + 1);
    if (out.size() != before + 1) return NAN;
    zhost::Message m = out.at(before);
    EXPECT_EQ(m.selector, "float");
    return m.atoms[0].a_w.w_float;
  }
};

TEST_F(Autotex, AttackTimes) {
  t_object *x = make("vocel_autotex");
  zhost::Capture &out = patch.capture(x, 0);
  EXPECT_EQ(patch.num_inlets(x), 3);
  patch.send(x, 0, "bang");  // sw = bw = 0: 0/0 is sent as it comes out
  EXPECT_TRUE(std::isnan(sent(out, 0)));
  patch.send(x, 1, "100");
  EXPECT_EQ(out.size(), 1u);
  patch.send(x, 0, "2000.0");
  EXPECT_NEAR(sent(out, 1), 4.3095108759, 1e-9);
  patch.send(x, 0, "2000");  // int acts as float
  EXPECT_NEAR(sent(out, 2), 4.3095108759, 1e-9);
  patch.send(x, 0, "1000.0");
  EXPECT_EQ(out.size(), 3u);
  EXPECT_EQ(lines_with(zhost::Severity::Error,
                       "vocel_autotex: sw (1000.000000) or bw (100.000000) out of range"),
            1u);
  patch.send(x, 2, "-20");  // stored +20: A = 100
  EXPECT_EQ(out.size(), 3u);
  patch.send(x, 0, "bang");  // the refused sw was kept
  EXPECT_NEAR(sent(out, 3), 1.2295626591, 1e-9);
  patch.send(x, 2, "40");  // stored -40: A = 1e-4
  patch.send(x, 0, "1000.0");
  EXPECT_NEAR(sent(out, 4), 0.5000012578, 1e-9);
  // A·bw = 2·sw gives h = 0
  patch.send(x, 2, "0");
  patch.send(x, 0, "50");
  EXPECT_EQ(sent(out, 5), 0);
}

TEST_F(Autotex, CreationArguments) {
  ASSERT_TRUE(zhost::load_plugin("vocel_autotex"));
  zhost::console::clear();
  t_object *x = make("vocel_autotex 1000 100 -20 5");
  zhost::Capture &out = patch.capture(x, 0);
  EXPECT_EQ(lines_with(zhost::Severity::Warning, "vocel_autotex: too many init args"), 1u);
  patch.send(x, 0, "bang");
  EXPECT_NEAR(sent(out, 0), 1.2295626591, 1e-9);
}

class Autobend : public RuleTest {};

TEST_F(Autobend, FirstTwoFormants) {
  struct Case {
    const char *freqs;
    const char *fund;
    std::vector<double> want;
  };
  const Case cases[] = {
      {"250 1500 2500 3500", "300", {300, 1480.952381, 2500, 3500}},
      {"250 500", "300", {300, 630}},
      {"600 1400", "100", {600, 1400}},
      {"600 1300", "500", {600, 1300}},
      {"600 1400", "float 200.0", {600, 1400}},
      {"200", "250", {250}},
      {"800 2000 3000", "700", {800, 2000 - 700 * 2 * 500 / 2100.0, 3000}},
      {"800 1400", "700", {800, 1430}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(c.freqs) + " at " + c.fund);
    t_object *x = make("vocel_autobend");
    zhost::Capture &out = patch.capture(x, 0);
    patch.send(x, 1, c.freqs);
    patch.send(x, 0, c.fund);
    ASSERT_EQ(out.size(), 1u);
    expect_list(values(out.at(0)), c.want, 1e-9);
    patch.destroy(x);
  }
}

}  // namespace
