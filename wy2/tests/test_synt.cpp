// Additive synthesis against closed-form sinusoids, sample bookkeeping and the
// cubic phase track.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "wy2_test_util.h"

using namespace Wy2;
using wy2test::entry;

namespace {
constexpr double kPi = 3.141592653589793;

struct SynthFixture : ::testing::Test {
  void SetUp() override { ASSERT_EQ(Wy2AddSyntInit(), 1); }
};

PartialSet frame(double t, std::initializer_list<PartialSet::PartialParam> es) {
  PartialSet s;
  s.time = t;
  int i = 0;
  for (const auto& e : es) s.addToSet(e, i++);
  return s;
}
}  // namespace

TEST_F(SynthFixture, TableAndSampleBookkeeping) {
  ASSERT_NE(s_sinus.table, nullptr);
  EXPECT_EQ(s_sinus.size, 65536);
  EXPECT_EQ(s_sinus.table[0], 0.f);
  EXPECT_EQ(s_sinus.table[16384], 1.f);
  EXPECT_DOUBLE_EQ(s_sinus.scale, 10430.378350470453);

  struct Case {
    double tRight;
    int maxSamples, skip;
    int expectN, expectFirst;
  };
  const Case cases[] = {
      {0.01, 64, 0, 10, 0}, {0.0105, 64, 0, 11, 0}, {0.01, 64, 3, 7, 3}, {0.01, 4, 0, 4, 0}};
  for (const Case& c : cases) {
    PartialSet l = frame(0.0, {}), r = frame(c.tRight, {});
    std::vector<float> out(64, 7.f);
    int first = -9;
    EXPECT_EQ(Wy2AddSynt(l, r, out.data(), c.maxSamples, c.skip, 1000.f, false, &first), c.expectN);
    EXPECT_EQ(first, c.expectFirst);
    for (int j = 0; j < c.expectN; ++j) EXPECT_EQ(out[size_t(j)], 0.f);
    EXPECT_EQ(out[size_t(c.expectN)], 7.f);
  }
  PartialSet a = frame(1.0, {}), b = frame(1.0, {}), e = frame(0.5, {});
  std::vector<float> out(8, 7.f);
  int first = -9;
  EXPECT_EQ(Wy2AddSynt(a, b, out.data(), 8, 0, 1000.f, false, &first), 0);
  EXPECT_EQ(Wy2AddSynt(a, e, out.data(), 8, 0, 1000.f, false, &first), -1);
  EXPECT_EQ(first, -9);
  EXPECT_EQ(out[0], 7.f);
  // An interval without a sample: first is reported, out untouched.
  PartialSet c = frame(1.0001, {}), d = frame(1.0002, {});
  EXPECT_EQ(Wy2AddSynt(c, d, out.data(), 8, 0, 1000.f, false, &first), 0);
  EXPECT_EQ(first, 1001);
  EXPECT_EQ(out[0], 7.f);
}

TEST_F(SynthFixture, SoundsOnlyMatchingPartials) {
  PartialSet l =
      frame(0.0, {entry(1, 100, 1, 0, 2), entry(2, 100, 1, 0, 1), entry(3, 100, 1, 0, 2)});
  PartialSet r =
      frame(0.01, {entry(1, 100, 1, 0, 3), entry(2, 100, 1, 0, 2), entry(4, 100, 1, 0, 2)});
  PartialSet l1 = frame(0.0, {l[1], l[2]}), r1 = frame(0.01, {r[1], r[2]});
  std::vector<float> out(16, 7.f);
  ASSERT_EQ(Wy2AddSynt(l1, r1, out.data(), 16, 0, 1000.f, false, nullptr), 10);
  for (int j = 0; j < 10; ++j) EXPECT_EQ(out[size_t(j)], 0.f);
  ASSERT_EQ(Wy2AddSynt(l, r, out.data(), 16, 0, 1000.f, true, nullptr), 10);
  EXPECT_NE(out[3], 0.f);
}

// A chirp with a linear amplitude ramp, both oscillators, against the closed
// form of the phase track each one follows.
TEST_F(SynthFixture, MatchesClosedForm) {
  const float sr = 8000.f;
  const double t0 = 0.25, t1 = 0.30, dt = t1 - t0;
  const float fa = 440.f, fb = 460.f, aa = 0.5f, ab = 0.9f, pa = 0.7f;
  PartialSet l = frame(t0, {entry(5, fa, aa, pa, 2)});
  PartialSet r = frame(t1, {entry(5, fb, ab, 0.f, 2)});
  std::vector<float> out(1024, 0.f);
  int first = 0;
  const int n = Wy2AddSynt(l, r, out.data(), 1024, 0, sr, false, &first);
  ASSERT_EQ(first, 2000);
  ASSERT_EQ(n, 400);
  const double phi0 = std::fmod(double(pa), 2 * kPi);
  double maxErr = 0;
  for (int j = 0; j < n; ++j) {
    const double t = (first + j) / double(sr) - t0;
    const double A = aa + (ab - aa) * t / dt;
    const double th = 2 * kPi * (fa + (fb - fa) * t / dt / 2) * t + phi0;
    maxErr = std::max(maxErr, std::fabs(out[size_t(j)] - A * std::sin(th)));
  }
  EXPECT_LT(maxErr, 1e-3);  // one table step of phase
  const double thEnd = kPi * dt * (fa + fb) + phi0;
  EXPECT_NEAR(r[0].phase, std::remainder(thEnd, 2 * kPi), 1e-5);

  // With phase: the cubic track that meets both frequencies and phases.
  PartialSet r2 = frame(t1, {entry(5, fb, ab, -1.2f, 2)});
  std::fill(out.begin(), out.end(), 0.f);
  ASSERT_EQ(Wy2AddSynt(l, r2, out.data(), 1024, 0, sr, true, nullptr), 400);
  EXPECT_EQ(r2[0].phase, -1.2f);
  double c3, c2, c1, c0;
  wy_get3Ord_phase_coef_d(fa, fb, pa, -1.2, dt, &c3, &c2, &c1, &c0);
  maxErr = 0;
  for (int j = 0; j < 400; ++j) {
    const double t = (first + j) / double(sr) - t0;
    const double A = aa + (ab - aa) * t / dt;
    const double th = c0 + c1 * t + c2 * t * t + c3 * t * t * t;
    maxErr = std::max(maxErr, std::fabs(out[size_t(j)] - A * std::sin(th)));
  }
  EXPECT_LT(maxErr, 3e-3);  // single-precision track
}

// The oscillator with phase, sample for sample: its coefficients are scaled to
// table units in double precision and rounded once to float, then the track
// is evaluated in single precision. Several partials and a late frame time
// give table positions in the millions, where one float rounding of the
// coefficients moves indexes.
TEST_F(SynthFixture, WithPhaseFollowsTheSinglePrecisionTrack) {
  const float sr = 44100.f;
  struct Case {
    double tl, tr;
    float fa, fb, pa, pb, aa, ab;
  };
  const Case cases[] = {{1.25, 1.2625, 440.f, 452.f, 0.7f, -1.2f, 0.5f, 0.9f},
                        {3.0, 3.0116, 1234.5f, 1190.25f, -2.9f, 2.2f, 1.f, 0.25f},
                        {7.5, 7.5101, 5000.f, 5003.f, 0.1f, 3.0f, 0.3f, 0.3f},
                        {0.5, 0.5231, 97.f, 131.f, 1.9f, -0.4f, 0.8f, 0.1f}};
  for (const Case& c : cases) {
    PartialSet l = frame(c.tl, {entry(2, c.fa, c.aa, c.pa, 2)});
    PartialSet r = frame(c.tr, {entry(2, c.fb, c.ab, c.pb, 2)});
    std::vector<float> out(2048, 0.f);
    int first = 0;
    const int n = Wy2AddSynt(l, r, out.data(), 2048, 0, sr, true, &first);
    ASSERT_GT(n, 100);

    const double dt = c.tr - c.tl, invRate = 1.0 / sr, t0 = invRate * first - c.tl;
    float c3, c2, c1, c0;
    wy_get3Ord_phase_coef(c.fa, c.fb, c.pa, c.pb, float(dt), &c3, &c2, &c1, &c0);
    const double scale = 65536.0 / 6.283185307179586;
    const float C3 = float(c3 * scale), C2 = float(c2 * scale), C1 = float(c1 * scale);
    const float C0 = float(c0 * scale + 0.5);
    const float sA = float((c.ab - c.aa) / dt);
    const float dA = float(sA * invRate);
    float a = float(sA * t0 + c.aa);
    int mismatches = 0;
    for (int j = 0; j < n; ++j) {
      const float t = float(j * invRate + t0);
      const float x = ((t * C3 + C2) * t + C1) * t + C0;
      const float expect = a * s_sinus.table[static_cast<long long>(x) & 65535];
      if (out[size_t(j)] != expect) ++mismatches;
      a += dA;
    }
    EXPECT_EQ(mismatches, 0) << c.fa << " Hz at " << c.tl << " s";
  }
}

TEST_F(SynthFixture, FarPhasesStayInTheTable) {
  // A high partial late in the stream: the phase reaches ~1e12 table units,
  // far past the int range, and must still index the table.
  const double t0 = 4.0e4, t1 = t0 + 0.01;
  PartialSet l = frame(t0, {entry(1, 15000, 1, 0, 2)});
  PartialSet r = frame(t1, {entry(1, 15000, 1, 0, 2)});
  std::vector<float> out(512, 0.f);
  PartialSet lp = frame(0.0, {entry(1, 3.0e7f, 1, 0, 2)}),
             rp = frame(0.01, {entry(1, 3.0e7f, 1, 0, 2)});
  EXPECT_GT(Wy2AddSynt(lp, rp, out.data(), 512, 0, 44100.f, false, nullptr), 0);
  EXPECT_GT(Wy2AddSynt(lp, rp, out.data(), 512, 0, 44100.f, true, nullptr), 0);
  EXPECT_GT(Wy2AddSynt(l, r, out.data(), 512, 0, 44100.f, true, nullptr), 0);
  for (float v : out) EXPECT_LE(std::fabs(v), 1.0001f);
}

TEST(SynthCoefficients, ConstantFrequencyTrack) {
  float c3, c2, c1, c0;
  EXPECT_EQ(wy_get3Ord_phase_coef(100, 100, 0, 0, 0.01f, &c3, &c2, &c1, &c0), 1);
  EXPECT_NEAR(c3, 0.f, 1e-2);
  EXPECT_NEAR(c2, 0.f, 1e-3);
  EXPECT_FLOAT_EQ(c1, float(2 * kPi * 100));
  EXPECT_EQ(c0, 0.f);
  // The double form meets both ends: theta(T) = phase2 + 2 pi M, theta'(T) = w2.
  double d3, d2, d1, d0;
  const double T = 0.037;
  const int M = wy_get3Ord_phase_coef_d(210, 250, 0.4, -2.9, T, &d3, &d2, &d1, &d0);
  EXPECT_NEAR(d0 + d1 * T + d2 * T * T + d3 * T * T * T, -2.9 + 2 * kPi * M, 1e-9);
  EXPECT_NEAR(d1 + 2 * d2 * T + 3 * d3 * T * T, 2 * kPi * 250, 1e-7);
}

TEST(SynthWithoutTable, AnswersMinusOne) {
  Wy2Synth_FreeStatic();
  EXPECT_EQ(s_sinus.table, nullptr);
  EXPECT_EQ(s_sinus.size, 0);
  PartialSet l, r;
  r.time = 1.0;
  std::vector<float> out(8, 7.f);
  EXPECT_EQ(Wy2AddSynt(l, r, out.data(), 8, 0, 1000.f, false, nullptr), -1);
  EXPECT_EQ(out[0], 7.f);
}
