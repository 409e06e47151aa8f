// vocel_fcomp and vocel_autoamp: the formant gain model against an independent form (the
// resonator's poles as complex numbers, the table from its decibel values).
#include <cmath>
#include <complex>
#include <cstdio>

#include "vocel/tests/vocel_fixture.h"

namespace {

const double kDb[12] = {0, 1, 2.5, 5, 9, 14.5, 21.5, 30, 41, 51, 55, 55};

double table_gain_ref(double f) {
  if (f >= 5000) return std::pow(10.0, 55 / 20.0);
  const int k = f < 0 ? 0 : static_cast<int>(f / 500);
  const double g0 = std::pow(10.0, kDb[k] / 20), g1 = std::pow(10.0, kDb[k + 1] / 20);
  return g0 + (g1 - g0) * (f - 500.0 * k) / 500.0;
}

// |p1 p2| / |(f - p1)(f - p2)| with poles at +-F + iB/2.
double resonator_ref(double F, double B, double f) {
  const std::complex<double> p1(F, B / 2), p2(-F, B / 2);
  return std::abs(p1 * p2) / std::abs((f - p1) * (f - p2));
}

class GainModel : public RuleTest {
 protected:
  t_object *x = nullptr;
  zhost::Capture *mid = nullptr;
  void SetUp() override {
    RuleTest::SetUp();
    x = make("vocel_fcomp");
    mid = &patch.capture(x, 1);
  }
  // The compensation amplitude that vocel_fcomp sends for the frequency f.
  double amplitude(double f) {
    char text[64];
    std::snprintf(text, sizeof text, "%.17g", f);
    patch.send(x, 2, text);
    const size_t before = mid->size();
    patch.send(x, 0, "bang");
    EXPECT_EQ(mid->size(), before + 1);
    if (mid->size() != before + 1) return NAN;
    zhost::Message m = mid->at(before);
    EXPECT_EQ(m.selector, "float");
    return m.atoms.empty() ? NAN : m.atoms[0].a_w.w_float;
  }
};

TEST_F(GainModel, TableGainThroughTheCompensationAmplitude) {
  // Without formants the amplitude is T(f) / f: the table at its own frequencies, the
  // segments between them, and the last value beyond 5000 Hz.
  for (int k = 1; k < 12; ++k)
    EXPECT_REL(amplitude(500.0 * k), std::pow(10.0, kDb[k] / 20) / (500.0 * k), 1e-14) << k;
  const struct {
    double f, gain;
  } points[] = {
      {80, 1.0195229527},           {750, 1.2277699432},      {5200, 562.341325190349},
      {-100, 0.9755963091},         {5000, 562.341325190349}, {4999, table_gain_ref(4999)},
      {2750, table_gain_ref(2750)}, {1e13, 562.341325190349}, {1e300, 562.341325190349},
  };
  for (const auto &p : points) EXPECT_REL(amplitude(p.f), p.gain / p.f, 1e-10) << p.f;
  EXPECT_EQ(amplitude(500), 1.1220184543019633 / 500);
  EXPECT_EQ(amplitude(3500), 31.622776601683793 / 3500);
}

TEST_F(GainModel, FormantResonatorsThroughTheCompensationAmplitude) {
  // Three formants, the third with a zero bandwidth (taken as 1e-8): the amplitude is
  // T(f) / f times the product of the resonators' magnitudes, each from its two poles.
  patch.send(x, 0, "500 1500 2500");
  patch.send(x, 1, "100 80 0");
  const double F[3] = {500, 1500, 2500}, B[3] = {100, 80, 1e-8};
  // At the zero-bandwidth formant's own frequency (2500 Hz) its factor is F / B = 2.5e11.
  for (double f : {1.0, 80.0, 499.0, 1000.0, 2500.0, 3000.0}) {
    double want = table_gain_ref(f) / f;
    for (int j = 0; j < 3; ++j) want *= resonator_ref(F[j], B[j], f);
    EXPECT_REL(amplitude(f), want, 1e-9) << f;
  }
  // Two frequencies and one bandwidth: only the first formant enters.
  patch.send(x, 1, "100");
  EXPECT_REL(amplitude(700), table_gain_ref(700) / 700 * resonator_ref(500, 100, 700), 1e-12);
}

// A receiver registered by the test itself: records the floats reaching it, in arrival order.
std::vector<double> g_arrivals;
t_class *g_recorder_class = nullptr;

void *recorder_new(t_symbol *, long, t_atom *) { return object_alloc(g_recorder_class); }
void recorder_float(t_object *, double f) { g_arrivals.push_back(f); }

void register_recorder() {
  if (g_recorder_class) return;
  g_recorder_class = class_new("vocel_test_recorder", (method)recorder_new, nullptr,
                               sizeof(t_object), nullptr, A_GIMME, 0);
  class_addmethod(g_recorder_class, (method)recorder_float, "float", A_FLOAT, 0);
  class_register(CLASS_BOX, g_recorder_class);
}

class Fcomp : public RuleTest {};

TEST_F(Fcomp, SendsThreeNumbers) {
  t_object *x = make("vocel_fcomp");
  zhost::Capture &left = patch.capture(x, 0), &mid = patch.capture(x, 1),
                 &right = patch.capture(x, 2);
  auto last = [](zhost::Capture &c) {
    EXPECT_GT(c.size(), 0u);
    zhost::Message m = c.at(c.size() - 1);
    EXPECT_EQ(m.selector, "float");
    return m.atoms.empty() ? NAN : m.atoms[0].a_w.w_float;
  };
  EXPECT_EQ(patch.num_inlets(x), 5);
  patch.send(x, 0, "bang");  // nothing changed yet: the stored numbers
  EXPECT_EQ(last(left), 80);
  EXPECT_EQ(last(mid), 0);
  EXPECT_EQ(last(right), 200);
  patch.send(x, 4, "1");
  EXPECT_EQ(left.size(), 1u);  // cold
  patch.send(x, 0, "bang");
  EXPECT_REL(last(mid), 0.0127440369, 1e-9);
  patch.send(x, 1, "100");
  patch.send(x, 0, "list 500");  // a frequency list of one
  EXPECT_REL(last(mid), 0.0130685513, 1e-8);
  EXPECT_REL(last(mid), table_gain_ref(80) * resonator_ref(500, 100, 80) / 80, 1e-12);
  // compensation frequency, bandwidth and scaler
  patch.send(x, 2, "1000");
  patch.send(x, 3, "150");
  patch.send(x, 4, "3");
  patch.send(x, 0, "500 2000");  // one bandwidth: only the first formant enters
  EXPECT_EQ(last(left), 1000);
  EXPECT_EQ(last(right), 150);
  EXPECT_REL(last(mid), table_gain_ref(1000) * 3 * resonator_ref(500, 100, 1000) / 1000, 1e-12);
  EXPECT_EQ(left.size(), 4u);
  EXPECT_EQ(mid.size(), 4u);
  EXPECT_EQ(right.size(), 4u);
}

TEST_F(Fcomp, SendsRightToLeft) {
  register_recorder();
  t_object *x = make("vocel_fcomp");
  t_object *r = make("vocel_test_recorder");
  for (int o = 0; o < 3; ++o) ASSERT_TRUE(patch.connect(x, o, r, 0));
  g_arrivals.clear();
  patch.send(x, 0, "bang");
  EXPECT_EQ(g_arrivals, (std::vector<double>{200, 0, 80}));
}

class Autoamp : public RuleTest {};

TEST_F(Autoamp, AmplitudesOfAllFormants) {
  t_object *x = make("vocel_autoamp");
  zhost::Capture &out = patch.capture(x, 0);
  patch.send(x, 1, "100");
  patch.send(x, 0, "list 500");
  ASSERT_EQ(out.size(), 1u);
  expect_list(values(out.at(0)), {0.0113182474}, 1e-9);
  expect_list(values(out.at(0)), {1.1220184543019633 * resonator_ref(500, 100, 500) / 500}, 1e-12);
  patch.send(x, 1, "100 100");
  patch.send(x, 0, "500 1500 2500");  // longer than the bandwidths: two results
  ASSERT_EQ(out.size(), 2u);
  expect_list(values(out.at(1)), {0.0127272953, 0.0022437553}, 1e-8);
  for (int i = 0; i < 2; ++i) {
    const double F = i ? 1500 : 500;
    const double want =
        table_gain_ref(F) * resonator_ref(500, 100, F) * resonator_ref(1500, 100, F) / F;
    EXPECT_REL(values(out.at(1))[static_cast<size_t>(i)], want, 1e-12);
  }
  patch.send(x, 2, "2");
  EXPECT_EQ(out.size(), 2u);
  patch.send(x, 0, "bang");
  expect_list(values(out.at(2)), {2 * 0.0127272953, 2 * 0.0022437553}, 1e-8);
  t_object *y = make("vocel_autoamp 0.5");
  zhost::Capture &o2 = patch.capture(y, 0);
  patch.send(y, 1, "100");
  patch.send(y, 0, "list 500");
  expect_list(values(o2.at(0)), {0.5 * 0.0113182474}, 1e-9);
}

}  // namespace
