// vocel_autobw: the parabola through the reference points against a direct solve.
#include <array>
#include <cmath>
#include <string>
#include <vector>

#include "vocel/tests/vocel_fixture.h"

namespace {

// Solves c0 + c1 L + c2 L^2 = bw at the three reference points by Gaussian elimination with
// partial pivoting.
std::array<double, 3> direct_solve(const double f[3], const double bw[3]) {
  double m[3][4];
  for (int i = 0; i < 3; ++i) {
    const double L = std::log(f[i]);
    m[i][0] = 1;
    m[i][1] = L;
    m[i][2] = L * L;
    m[i][3] = bw[i];
  }
  for (int c = 0; c < 3; ++c) {
    int p = c;
    for (int r = c + 1; r < 3; ++r)
      if (std::fabs(m[r][c]) > std::fabs(m[p][c])) p = r;
    for (int k = 0; k < 4; ++k) std::swap(m[c][k], m[p][k]);
    for (int r = c + 1; r < 3; ++r) {
      const double q = m[r][c] / m[c][c];
      for (int k = c; k < 4; ++k) m[r][k] -= q * m[c][k];
    }
  }
  std::array<double, 3> x{};
  for (int r = 2; r >= 0; --r) {
    double s = m[r][3];
    for (int k = r + 1; k < 3; ++k) s -= m[r][k] * x[static_cast<size_t>(k)];
    x[static_cast<size_t>(r)] = s / m[r][r];
  }
  return x;
}

double parabola(const std::array<double, 3> &c, double f) {
  const double L = std::log(f);
  return c[0] + c[1] * L + c[2] * L * L;
}

class Autobw : public RuleTest {
 protected:
  // The bandwidths the object sends for a list of frequencies.
  std::vector<double> bandwidths(t_object *x, zhost::Capture &out,
                                 const std::vector<double> &freqs) {
    std::string text = "list";
    for (double f : freqs) text += " " + std::to_string(f);
    const size_t before = out.size();
    patch.send(x, 0, text);
    EXPECT_EQ(out.size(), before + 1);
    return out.size() > before ? values(out.at(out.size() - 1)) : std::vector<double>{};
  }
  // The object's bandwidths at the reference points and between them follow the
  // parabola of a direct solve.
  void expect_parabola(t_object *x, zhost::Capture &out, const double f[3], const double bw[3]) {
    const std::array<double, 3> c = direct_solve(f, bw);
    const std::vector<double> freqs = {f[0], f[1], f[2], 150, 1000, 2000, 6000};
    const std::vector<double> got = bandwidths(x, out, freqs);
    ASSERT_EQ(got.size(), freqs.size());
    for (size_t i = 0; i < freqs.size(); ++i) {
      const double want = parabola(c, freqs[i]);
      EXPECT_NEAR(got[i], want, 1e-9 * (1 + std::fabs(want))) << freqs[i] << " Hz";
    }
  }
};

TEST_F(Autobw, DefaultParabola) {
  t_object *x = make("vocel_autobw");
  zhost::Capture &out = patch.capture(x, 0);
  patch.send(x, 0, "bang");  // nothing received yet
  EXPECT_EQ(out.size(), 0u);
  patch.send(x, 0, "200 500 4000 1000 2000");
  ASSERT_EQ(out.size(), 1u);
  expect_list(values(out.at(0)), {75, 75, 150, 88.4311, 113.4311}, 1e-6);
  const double f[3] = {200, 500, 4000}, bw[3] = {75, 75, 150};
  expect_parabola(x, out, f, bw);
  // The smallest bandwidth, about 72.4729, lies at about 316.228 Hz.
  const std::vector<double> near = bandwidths(x, out, {300, 316.228, 333});
  ASSERT_EQ(near.size(), 3u);
  EXPECT_NEAR(near[1], 72.4729, 1e-4);
  EXPECT_GT(near[0], near[1]);
  EXPECT_GT(near[2], near[1]);
  patch.send(x, 0, "1000");  // single numbers are one-element lists
  patch.send(x, 0, "float 2000.0");
  ASSERT_EQ(out.size(), 5u);
  expect_list(values(out.at(3)), {88.4311}, 1e-6);
  expect_list(values(out.at(4)), {113.4311}, 1e-6);
}

TEST_F(Autobw, ReferencePointsAtInletOne) {
  t_object *x = make("vocel_autobw");
  zhost::Capture &out = patch.capture(x, 0);
  patch.send(x, 0, "1000");
  // two numbers set f1 and bw1; the other four go back to their defaults
  patch.send(x, 1, "100 50");
  EXPECT_EQ(out.size(), 1u);  // cold
  const double f[3] = {100, 500, 4000}, bw[3] = {50, 75, 150};
  const std::array<double, 3> c = direct_solve(f, bw);
  patch.send(x, 0, "bang");  // the change shows at the next bang
  ASSERT_EQ(out.size(), 2u);
  expect_list(values(out.at(1)), {parabola(c, 1000)}, 1e-9);
  expect_parabola(x, out, f, bw);
  // A second "v1" resets what it does not reach: the previous f1 = 100 is gone.
  patch.send(x, 1, "300 60 600 90");
  const double f2[3] = {300, 600, 4000}, bw2[3] = {60, 90, 150};
  expect_parabola(x, out, f2, bw2);
  // two equal reference frequencies: refused, the previous parabola stays
  patch.send(x, 1, "200 75 500 75 500 150");
  EXPECT_EQ(lines_with(zhost::Severity::Error, "vocel_autobw: illegal reference values"), 1u);
  expect_parabola(x, out, f2, bw2);
  patch.send(x, 1, "200 75 500 75 4000 150 7");
  EXPECT_EQ(lines_with(zhost::Severity::Warning, "vocel_autobw_parabola: too many arguments"), 1u);
  const double fd[3] = {200, 500, 4000}, bwd[3] = {75, 75, 150};
  expect_parabola(x, out, fd, bwd);
  // an illegal element reads 0: the parabola passes through a bandwidth 0 at 200 Hz
  patch.send(x, 1, "200 x");
  EXPECT_EQ(lines_with(zhost::Severity::Error, "vocel_autobw: illegal init argument"), 1u);
  const double bw0[3] = {0, 75, 150};
  expect_parabola(x, out, fd, bw0);
  EXPECT_NEAR(bandwidths(x, out, {200})[0], 0.0, 1e-9);
}

TEST_F(Autobw, CreationArguments) {
  ASSERT_TRUE(zhost::load_plugin("vocel_autobw"));
  zhost::console::clear();
  t_object *x = make("vocel_autobw 100 50 500 75 4000 150 9");
  EXPECT_EQ(lines_with(zhost::Severity::Warning, "vocel_autobw: too many initial arguments"), 1u);
  EXPECT_EQ(zhost::console::lines().size(), 1u);
  zhost::Capture &out = patch.capture(x, 0);
  const double f[3] = {100, 500, 4000}, bw[3] = {50, 75, 150};
  expect_parabola(x, out, f, bw);
  zhost::console::clear();
  // A symbol reads 0: f1 = 0, whose logarithm is minus infinity. No difference is exactly
  // 0, so the solve is not refused, and its coefficients (infinity over infinity) are not
  // numbers: every bandwidth comes out not a number.
  t_object *y = make("vocel_autobw abc");
  EXPECT_EQ(lines_with(zhost::Severity::Error, "vocel_autobw: illegal init argument"), 1u);
  EXPECT_EQ(zhost::console::lines().size(), 1u);
  zhost::Capture &oy = patch.capture(y, 0);
  for (double v : bandwidths(y, oy, {200, 1000})) EXPECT_TRUE(std::isnan(v)) << v;
}

TEST_F(Autobw, TooLongListSendsTheHeldList) {
  t_object *x = make("vocel_autobw");
  zhost::Capture &out = patch.capture(x, 0);
  patch.send(x, 0, "200 4000");
  patch.send(x, 0, ramp(257, 1000, 0));
  ASSERT_EQ(out.size(), 2u);
  expect_list(values(out.at(1)), {75, 150}, 1e-9);
}

}  // namespace
