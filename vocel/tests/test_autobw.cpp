// vocel_autobw: the parabola through the reference points against a direct solve.
#include <array>
#include <cmath>

#include "vocel/src/vocel_autobw.h"
#include "vocel/tests/vocel_fixture.h"

namespace {

// Solves c0 + c1 L + c2 L^2 = bw at the three reference points by Gaussian elimination with
// partial pivoting.
std::array<double, 3> direct_solve(const double f[3], const double bw[3])
{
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

class Autobw : public RuleTest {
protected:
    t_vocel_autobw *rec(t_object *x) { return reinterpret_cast<t_vocel_autobw *>(x); }
    void expect_coefficients(t_object *x, const double f[3], const double bw[3])
    {
        std::array<double, 3> c = direct_solve(f, bw);
        EXPECT_REL(rec(x)->c0, c[0], 1e-9);
        EXPECT_REL(rec(x)->c1, c[1], 1e-9);
        EXPECT_REL(rec(x)->c2, c[2], 1e-9);
    }
};

TEST_F(Autobw, DefaultParabola)
{
    t_object *x = make("vocel_autobw");
    zhost::Capture &out = patch.capture(x, 0);
    const double f[3] = {200, 500, 4000}, bw[3] = {75, 75, 150};
    expect_coefficients(x, f, bw);
    EXPECT_NEAR(rec(x)->c0, 471.427036, 1e-6);
    EXPECT_NEAR(rec(x)->c1, -138.610855, 1e-6);
    EXPECT_NEAR(rec(x)->c2, 12.039586, 1e-6);
    patch.send(x, 0, "bang");   // nothing received yet
    EXPECT_EQ(out.size(), 0u);
    patch.send(x, 0, "200 500 4000 1000 2000");
    ASSERT_EQ(out.size(), 1u);
    expect_list(values(out.at(0)), {75, 75, 150, 88.4311, 113.4311}, 1e-6);
    // the minimum of the parabola
    const double Lm = -rec(x)->c1 / (2 * rec(x)->c2);
    EXPECT_NEAR(std::exp(Lm), 316.228, 1e-3);
    patch.send(x, 0, "1000");   // single numbers are one-element lists
    patch.send(x, 0, "float 2000.0");
    ASSERT_EQ(out.size(), 3u);
    expect_list(values(out.at(1)), {88.4311}, 1e-6);
    expect_list(values(out.at(2)), {113.4311}, 1e-6);
}

TEST_F(Autobw, ReferencePointsAtInletOne)
{
    t_object *x = make("vocel_autobw");
    zhost::Capture &out = patch.capture(x, 0);
    patch.send(x, 0, "1000");
    // two numbers set f1 and bw1; the other four go back to their defaults
    patch.send(x, 1, "100 50");
    EXPECT_EQ(out.size(), 1u);   // cold
    const double f[3] = {100, 500, 4000}, bw[3] = {50, 75, 150};
    expect_coefficients(x, f, bw);
    const std::array<double, 3> c = direct_solve(f, bw);
    const double L = std::log(1000.0);
    patch.send(x, 0, "bang");   // the change shows at the next bang
    ASSERT_EQ(out.size(), 2u);
    expect_list(values(out.at(1)), {c[0] + c[1] * L + c[2] * L * L}, 1e-9);
    // two equal reference frequencies: refused, the previous parabola stays
    patch.send(x, 1, "200 75 500 75 500 150");
    EXPECT_EQ(lines_with(zhost::Severity::Error, "vocel_autobw: illegal reference values"), 1u);
    EXPECT_EQ(rec(x)->f3, 500);
    expect_coefficients(x, f, bw);
    patch.send(x, 1, "200 75 500 75 4000 150 7");
    EXPECT_EQ(lines_with(zhost::Severity::Warning, "vocel_autobw_parabola: too many arguments"), 1u);
    patch.send(x, 1, "200 x");
    EXPECT_EQ(lines_with(zhost::Severity::Error, "vocel_autobw: illegal init argument"), 1u);
    EXPECT_EQ(rec(x)->bw1, 0);
}

TEST_F(Autobw, CreationArguments)
{
    ASSERT_TRUE(zhost::load_plugin("vocel_autobw"));
    zhost::console::clear();
    t_object *x = make("vocel_autobw 100 50 500 75 4000 150 9");
    EXPECT_EQ(lines_with(zhost::Severity::Warning, "vocel_autobw: too many initial arguments"), 1u);
    EXPECT_EQ(zhost::console::lines().size(), 1u);
    const double f[3] = {100, 500, 4000}, bw[3] = {50, 75, 150};
    expect_coefficients(x, f, bw);
    zhost::console::clear();
    // a symbol reads 0: its logarithm is minus infinity, no difference is exactly 0, no refusal
    t_object *y = make("vocel_autobw abc");
    EXPECT_EQ(lines_with(zhost::Severity::Error, "vocel_autobw: illegal init argument"), 1u);
    EXPECT_EQ(zhost::console::lines().size(), 1u);
    EXPECT_EQ(rec(y)->f1, 0);
}

TEST_F(Autobw, TooLongListSendsTheHeldList)
{
    t_object *x = make("vocel_autobw");
    zhost::Capture &out = patch.capture(x, 0);
    patch.send(x, 0, "200 4000");
    patch.send(x, 0, ramp(257, 1000, 0));
    ASSERT_EQ(out.size(), 2u);
    expect_list(values(out.at(1)), {75, 150}, 1e-9);
}

}  // namespace
