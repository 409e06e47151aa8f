// Transposition, stretching, spectral envelopes and time scaling.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "wy2_test_util.h"

using namespace Wy2;
using wy2test::entry;

namespace {
constexpr double kPi = 3.141592653589793;

PartialSet frame(double t, std::initializer_list<PartialSet::PartialParam> es) {
  PartialSet s;
  s.time = t;
  int i = 0;
  for (const auto& e : es) s.addToSet(e, i++);
  return s;
}

float wrapped(double x) { return float(std::remainder(x, 2 * kPi)); }

// Mean of r(tau) = rS + (rE - rS) tau / dt weighted by the cubic track's
// frequency, by Simpson's rule over the track of the double coefficient routine.
double weightedMeanFactor(float fp, float fc, float pp, float pc, double dt, float rS, float rE) {
  double c3, c2, c1, c0;
  wy_get3Ord_phase_coef_d(fp, fc, pp, pc, dt, &c3, &c2, &c1, &c0);
  const int n = 2000;
  double num = 0, den = 0;
  for (int i = 0; i <= n; ++i) {
    const double tau = dt * i / n;
    const double w = (i == 0 || i == n) ? 1 : (i % 2 ? 4 : 2);
    const double d = c1 + 2 * c2 * tau + 3 * c3 * tau * tau;
    num += w * (rS + (rE - rS) * tau / dt) * d;
    den += w * d;
  }
  return num / den;
}
}  // namespace

TEST(Transposition, PhaseFactor) {
  const double dt = 0.01;
  const float f = 100.f;
  const auto p = entry(1, f, 1, 0.3f, 2);
  const auto c = entry(1, f, 1, wrapped(0.3 + 2 * kPi * f * dt), 2);
  float adv = -1;
  EXPECT_FLOAT_EQ(wy_transposition_phase_factor(c, p, dt, 2.f, 2.f, &adv), 2.f);
  EXPECT_NEAR(adv, 2 * kPi * f * dt, 1e-5);
  EXPECT_NEAR(wy_transposition_phase_factor(c, p, dt, 2.f, 1.f, nullptr), 1.5f, 1e-6);
  EXPECT_EQ(wy_transposition_phase_factor(c, p, 1e-20, 2.f, 1.f, &adv), 1.f);
  EXPECT_EQ(adv, 0.f);

  // A chirp with a moving factor: against a numerical integral.
  const auto p2 = entry(1, 200.f, 1, -1.0f, 2), c2 = entry(1, 320.f, 1, 2.5f, 2);
  const float rho = wy_transposition_phase_factor(c2, p2, 0.02, 3.f, 0.5f, nullptr);
  EXPECT_NEAR(rho, weightedMeanFactor(200.f, 320.f, -1.0f, 2.5f, 0.02, 0.5f, 3.f), 1e-5);

  // Frame form uses the frame times.
  PartialSet pf = frame(1.0, {p}), cf = frame(1.0 + dt, {c});
  EXPECT_FLOAT_EQ(wy_transposition_phase_factor(cf, pf, 0, 2.f, 2.f, nullptr), 2.f);

  // A track without mean frequency falls back to the plain mean of the factor.
  const auto z = entry(1, 0.f, 1, 0.5f, 2);
  EXPECT_FLOAT_EQ(wy_transposition_phase_factor(z, z, dt, 3.f, 1.f, nullptr), 2.f);
}

TEST(Transposition, EntryForms) {
  const double dt = 0.01;
  const float f = 100.f;
  const auto prevIn = entry(1, f, 1, 0.3f, 2);
  const auto in = entry(1, f, 0.7f, wrapped(0.3 + 2 * kPi * f * dt + 0.2), 2);
  PartialSet::PartialParam out;
  // Factor 1 with prevOut = prevIn: output phase equals the input phase.
  Wy2FreqTransp(in, out, prevIn, prevIn, dt, 1.f, 1.f);
  EXPECT_NEAR(std::remainder(out.phase - in.phase, 2 * kPi), 0.0, 1e-5);
  EXPECT_EQ(out.freq, f);
  EXPECT_EQ(out.amp, 0.7f);
  // Factor 2: frequency and phase advance doubled.
  const auto prevOut = entry(1, 2 * f, 1, -0.9f, 2);
  Wy2FreqTransp(in, out, prevIn, prevOut, dt, 2.f, 2.f);
  EXPECT_EQ(out.freq, 2 * f);
  const double advance = 2 * kPi * f * dt + 0.2;
  EXPECT_NEAR(std::remainder(out.phase - (-0.9 + 2 * advance), 2 * kPi), 0.0, 1e-5);
  EXPECT_GE(out.phase, -kPi);
  EXPECT_LE(out.phase, kPi);
  // Stretch multiplies the advance once more.
  Wy2StretchAndTranspose(in, out, prevIn, prevOut, dt, 3.f, 2.f, 2.f);
  EXPECT_NEAR(std::remainder(out.phase - (-0.9 + 6 * advance), 2 * kPi), 0.0, 1e-4);
  // No interval: the previous output phase, unwrapped.
  const auto farOut = entry(1, f, 1, 10.f, 2);
  Wy2FreqTransp(in, out, prevIn, farOut, 0.0, 1.f, 3.f);
  EXPECT_EQ(out.phase, 10.f);
  EXPECT_EQ(out.freq, 3 * f);
  // A tiny interval adds nothing but wraps.
  Wy2FreqTransp(in, out, prevIn, farOut, 1e-20, 1.f, 1.f);
  EXPECT_NEAR(out.phase, wrapped(10.0), 1e-6);
}

TEST(Transposition, FrameForms) {
  PartialSet prevIn =
      frame(1.0, {entry(1, 10, 1, 0.f, 2), entry(2, 20, 1, 0.f, 2), entry(3, 30, 1, 0, 1)});
  PartialSet in = frame(1.5, {entry(1, 10, 1, 0.5f, 2), entry(9, 20, 1, 0.25f, 2),
                              entry(3, 30, 1, 0.75f, 2), entry(4, 40, 1, 1.f, 2)});
  PartialSet prevOut =
      frame(10.0, {entry(1, 20, 1, 1.f, 2), entry(2, 40, 1, 1.f, 2), entry(3, 60, 1, 1.f, 2)});
  PartialSet out;
  Wy2StretchAndTranspose(in, out, prevIn, prevOut, 2.f, 2.f, 2.f);
  EXPECT_EQ(out.time, 11.0);
  ASSERT_EQ(out.size(), 4);
  // Continuing partial: advance 2 pi 10 0.5 + 0.5 = 10 pi + 0.5, times 2 x 2.
  EXPECT_NEAR(std::remainder(out[0].phase - (1.0 + 4 * (10 * kPi + 0.5)), 2 * kPi), 0, 1e-3);
  EXPECT_EQ(out[1].phase, 0.25f);  // ident differs
  EXPECT_EQ(out[2].phase, 0.75f);  // previous entry is a peak
  EXPECT_EQ(out[3].phase, 1.f);    // beyond the previous frame
  for (int i = 0; i < 4; ++i) EXPECT_EQ(out[i].freq, 2 * in[i].freq);

  PartialSet inPlace = in;
  Wy2FreqTransp(inPlace, inPlace, prevIn, prevOut, 1.f, 1.f);
  EXPECT_EQ(inPlace.time, 1.5);
  EXPECT_NEAR(std::remainder(inPlace[0].phase - (1.0 + 10 * kPi + 0.5), 2 * kPi), 0, 1e-4);
  EXPECT_EQ(inPlace[3].freq, 40.f);

  // A previous output frame shorter than the input is never read past its end.
  PartialSet shortOut = frame(10.0, {entry(1, 20, 1, 1.f, 2)});
  Wy2FreqTransp(in, out, prevIn, shortOut, 1.f, 1.f);
  EXPECT_EQ(out[2].phase, 0.75f);
}

TEST(SpectralEnvelope, InterpolationAndEnergy) {
  const float env[8] = {1, 2, 3, 5, 8, 13, 21, 34};
  // A * B = 16: the table spans 0..8 Hz, one value per Hz.
  PartialSet in = frame(0.0, {entry(1, 2.25f, 2, 0, 2), entry(2, 7.f, 1, 0, 2),
                              entry(3, 100.f, 1, 0, 3), entry(4, 0.f, 3, 0, 2)});
  PartialSet out;
  Wy2MultSpectralEnv(in, out, env, 1.f, 16.f, 8, 0);
  EXPECT_FLOAT_EQ(out[0].amp, 2 * (0.25f * 5 + 0.75f * 3));
  EXPECT_FLOAT_EQ(out[1].amp, 34.f);
  EXPECT_FLOAT_EQ(out[2].amp, 34.f);
  EXPECT_FLOAT_EQ(out[3].amp, 3.f);
  Wy2SetSpectralEnv(in, out, env, 1.f, 16.f, 8, 0);
  EXPECT_FLOAT_EQ(out[0].amp, 0.25f * 5 + 0.75f * 3);
  const float one[1] = {0.5f};
  Wy2SetSpectralEnv(in, out, one, 1.f, 16.f, 1, 0);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(out[i].amp, 0.5f);

  auto energy = [](const PartialSet& s) {
    double e = 0;
    for (const auto& x : s)
      if (x.state == 2 || x.state == 3) e += double(x.amp) * x.amp;
    return e;
  };
  Wy2MultSpectralEnv(in, out, env, 1.f, 16.f, 8, 1);
  EXPECT_NEAR(energy(out), energy(in), 1e-4 * energy(in));
  EXPECT_NE(out[0].amp, in[0].amp);

  // Mixed set: the partials keep their energy; the peak only takes the envelope.
  PartialSet mixed = in;
  mixed.addToSet(entry(5, 4.f, 10.f, 0, 1), -1);
  Wy2MultSpectralEnv(mixed, out, env, 1.f, 16.f, 8, 1);
  EXPECT_NEAR(energy(out), energy(mixed), 1e-4 * energy(mixed));
  EXPECT_FLOAT_EQ(out[4].amp, 80.f);

  // Peaks only: changed by the envelope, no correction.
  PartialSet peaks = frame(0.0, {entry(1, 3.f, 1, 0, 1)});
  Wy2MultSpectralEnv(peaks, peaks, env, 1.f, 16.f, 8, 1);
  EXPECT_FLOAT_EQ(peaks[0].amp, 5.f);

  // Outside the operation's domain nothing is read out of the table.
  PartialSet odd =
      frame(0.0, {entry(1, -50.f, 1, 0, 2), entry(2, NAN, 1, 0, 2), entry(3, 1e30f, 1, 0, 2)});
  Wy2MultSpectralEnv(odd, out, env, 1.f, 16.f, 8, 0);
  EXPECT_EQ(out[0].amp, 1.f);  // below the table: its first value
  EXPECT_EQ(out[1].amp, 1.f);
  EXPECT_EQ(out[2].amp, 34.f);  // above: its last value
  Wy2MultSpectralEnv(odd, out, env, 1.f, 16.f, 0, 1);
  Wy2MultSpectralEnv(odd, out, env, -1.f, 16.f, 8, 1);
  EXPECT_EQ(out[0].amp, 1.f);
}

TEST(TimeScaling, PhasesAndTime) {
  const double dt = 0.1;
  const float f = 5.f;
  PartialSet prevIn =
      frame(2.0, {entry(1, f, 1, 0.2f, 2), entry(2, f, 1, 0.f, 1), entry(3, f, 1, 0, 2)});
  PartialSet cur =
      frame(2.0 + dt, {entry(1, f, 1, wrapped(0.2 + 2 * kPi * f * dt + 0.1), 2),
                       entry(2, f, 1, 0.6f, 2), entry(4, f, 1, 0.7f, 2), entry(5, f, 1, 0.8f, 2)});
  PartialSet prevOut = frame(7.0, {entry(1, f, 1, -3.0f, 2), entry(2, f, 1, 0, 2),
                                   entry(3, f, 1, 0, 2), entry(5, f, 1, 0, 2)});
  PartialSet out;
  Wy2TimeScaling(cur, out, prevIn, prevOut, 2.f);
  EXPECT_NEAR(out.time, 7.2, 1e-12);
  const double adv = 2 * kPi * f * dt + 0.1;
  EXPECT_NEAR(std::remainder(out[0].phase - (-3.0 + 2 * adv), 2 * kPi), 0, 1e-4);
  EXPECT_GE(out[0].phase, -kPi);
  EXPECT_LE(out[0].phase, kPi);
  EXPECT_EQ(out[1].phase, 0.6f);  // previous entry is a peak
  EXPECT_EQ(out[2].phase, 0.7f);  // ident differs
  EXPECT_EQ(out[3].phase, 0.8f);  // beyond the previous frame

  Wy2TimeScaling(cur, out, prevIn, prevIn, 1.f);
  EXPECT_EQ(out.time, cur.time);
  EXPECT_NEAR(std::remainder(out[0].phase - cur[0].phase, 2 * kPi), 0, 1e-5);

  Wy2TimeScaling(cur, out, prevIn, prevOut, 0.f);
  EXPECT_EQ(out.time, 7.0);
  EXPECT_NEAR(out[0].phase, -3.0f, 1e-6);

  Wy2TimeScaling(cur, out, prevIn, prevOut, -1.f);
  EXPECT_NEAR(out.time, 6.9, 1e-12);
  EXPECT_NEAR(std::remainder(out[0].phase - (-3.0 + adv), 2 * kPi), 0, 1e-4);

  PartialSet shortOut = frame(7.0, {entry(1, f, 1, 0, 2)});
  Wy2TimeScaling(cur, out, prevIn, shortOut, 1.f);  // never read past its end
  EXPECT_EQ(out.size(), 4);
}
