// vocel_cslope: slope correction against the closed forms of its rule.
#include <cmath>

#include "vocel/src/vocel_cslope.h"
#include "vocel/tests/vocel_fixture.h"

namespace {

class Cslope : public RuleTest {
protected:
    t_object *x = nullptr;
    zhost::Capture *out = nullptr;
    void SetUp() override
    {
        RuleTest::SetUp();
        x = make("vocel_cslope");
        out = &patch.capture(x, 0);
        patch.send(x, 1, "1 0.5 0.25");
        patch.send(x, 2, "600 1000 2500");
    }
    std::vector<double> bang()
    {
        size_t before = out->size();
        patch.send(x, 0, "bang");
        EXPECT_EQ(out->size(), before + 1);
        return out->size() > before ? values(out->at(out->size() - 1)) : std::vector<double>{};
    }
};

TEST_F(Cslope, RuleByVoiceType)
{
    EXPECT_EQ(out->size(), 0u);   // the lists arrive at cold inlets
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
    patch.send(x, 0, "2");   // hot: computes and sends at once
    ASSERT_EQ(out->size(), 5u);
    const double k = 3.55, E = 0.5 * 2 * k;
    expect_list(values(out->at(4)), {2, E * 1.0, E * 0.5}, 1e-12);
}

TEST_F(Cslope, PositiveSlopeAndAjus)
{
    patch.send(x, 0, "cslope 2");
    patch.send(x, 0, "ajus 1");
    const double E = 2 * std::exp(std::atan(5.7 * std::log(0.5)));
    EXPECT_NEAR(E, 0.532725, 1e-6);
    expect_list(bang(), {1, 0.5 * E, 0.25 * E}, 1e-12);
    // p3 = 1 makes u = r = 0.5
    patch.send(x, 0, "ajus 1 5.7 1 99");
    expect_list(bang(), {0.5, 0.25 * E, 0.125 * E}, 1e-12);
    // "ajus" keeps what it does not reach; the mean fundamental under both names
    patch.send(x, 0, "ajus 0");
    patch.send(x, 0, "meanfund 100");
    expect_list(bang(), {1, 1, 0.5}, 1e-12);   // r = 1: e = 1, u = 1, E = 2
    patch.send(x, 0, "f0moyen 200");
    expect_list(bang(), {0.5, 0.5, 0.25}, 1e-12);   // p1 = 0 gives e = 1, p3 = 1 gives u = 0.5
    // a slope of exactly 0 counts as 1e-8
    patch.send(x, 0, "cslope 0");
    expect_list(bang(), {0.5, 0.5e-8 * 0.5, 0.5e-8 * 0.25}, 1e-12);
    EXPECT_EQ(zhost::console::count(zhost::Severity::Error), 0u);
}

TEST_F(Cslope, CountsAndFirstFormantComparison)
{
    patch.send(x, 2, "600 1000");
    expect_list(bang(), {1, 0.821}, 1e-12);
    // later formants not above the first stay uncorrected
    patch.send(x, 1, "1 0.5 0.25 0.125");
    patch.send(x, 2, "600 600 300 2000");
    expect_list(bang(), {1, 0.5, 0.25, 0.125 * 1.642}, 1e-12);
}

TEST_F(Cslope, BangResendsWithoutRecomputing)
{
    std::vector<double> first = bang();
    // a change that does not go through a handler does not set the changed flag
    reinterpret_cast<t_vocel_cslope *>(x)->amp[0] = 99;
    EXPECT_EQ(bang(), first);
    patch.send(x, 0, "scaler 1");   // any setter marks a change
    EXPECT_EQ(bang()[0], 99);
}

TEST_F(Cslope, CreationArguments)
{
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
    // p1 = 1, p2 = 0: e = exp(atan(0)) = 1; p3 = 0: u = 1
    expect_list(values(o.at(0)), {1, 2}, 1e-15);
    auto *r = reinterpret_cast<t_vocel_cslope *>(y);
    EXPECT_EQ(r->p1, 1);
    EXPECT_EQ(r->p2, 0);
    EXPECT_EQ(r->p3, 0);
}

TEST_F(Cslope, ShapeAndNamedMessagesAtTheLeftInlet)
{
    EXPECT_EQ(patch.num_inlets(x), 4);
    EXPECT_EQ(patch.num_outlets(x), 1);
    EXPECT_EQ(patch.assist(x, ASSIST_INLET, 1), "");
    // "ft3" and "v1" sent to the left inlet act as through their own inlets
    patch.send(x, 0, "ft3 250");
    patch.send(x, 0, "v1 2 1 0.5");
    EXPECT_EQ(out->size(), 0u);
    auto *r = reinterpret_cast<t_vocel_cslope *>(x);
    EXPECT_EQ(r->fund, 250);
    EXPECT_EQ(r->amp[0], 2);
}

}  // namespace
