// The DSP chain: signal inputs and outputs, connection counts, chain order, the older
// single-precision chain, the disabled flag and loops.
#include <gtest/gtest.h>

#include "zhost/testhost.h"

using namespace zhost;

namespace {

std::vector<double> ramp(size_t n, double start = 0)
{
    std::vector<double> v(n);
    for (size_t i = 0; i < n; ++i) v[i] = start + static_cast<double>(i);
    return v;
}

}  // namespace

TEST(Dsp, SignalsFlowThroughAChainInDependencyOrder)
{
    Patch p;
    // Created downstream first: the chain must still run the source first.
    t_object *b = p.create("zt_gain~ 10");
    t_object *a = p.create("zt_gain~ 2");
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_TRUE(p.is_signal_outlet(a, 0));
    EXPECT_TRUE(p.is_signal_outlet(a, 1));
    EXPECT_FALSE(p.is_signal_outlet(a, 2));
    ASSERT_TRUE(p.connect(a, 0, b, 0));
    ASSERT_TRUE(p.connect(a, 1, b, 1));
    ASSERT_TRUE(p.connect(a, 1, b, 1));   // two cords into one inlet add up
    EXPECT_FALSE(p.connect(a, 0, b, 2));  // no such signal inlet
    p.feed(a, 0, ramp(16));
    p.feed(a, 1, std::vector<double>(16, 0.5));
    Probe &out = p.probe(b, 0);
    Probe &direct = p.probe(a, 1);
    ASSERT_TRUE(p.dsp_start(48000, 8));
    EXPECT_EQ(sys_getsr(), 48000.0f);
    EXPECT_EQ(sys_getblksize(), 8);
    p.step(3);
    std::vector<double> o = out.samples(), d = direct.samples();
    ASSERT_EQ(o.size(), 24u);
    ASSERT_EQ(d.size(), 24u);
    for (size_t i = 0; i < 24; ++i) {
        double in0 = i < 16 ? static_cast<double>(i) : 0.0;   // zeros after the source ends
        double in1 = i < 16 ? 0.5 : 0.0;
        double a0 = in0 * 2 + in1;
        EXPECT_EQ(d[i], in0) << i;
        EXPECT_EQ(o[i], a0 * 10 + 2 * in0) << i;
    }
    // Connection counts handed to "dsp64": feeds, cords and probes count.
    Capture &ca = p.capture(a, 2), &cb = p.capture(b, 2);
    p.send(a, 0, "counts");
    p.send(b, 0, "counts");
    EXPECT_EQ(ca.at(0).text(), "1 1 1 3 48000 8");
    EXPECT_EQ(cb.at(0).text(), "1 2 1 0 48000 8");
}

TEST(Dsp, DisabledFlagAndObjectRemoval)
{
    Patch p;
    t_object *a = p.create("zt_gain~ 3");
    p.feed(a, 0, std::vector<double>(64, 1.0));
    Probe &out = p.probe(a, 0);
    ASSERT_TRUE(p.dsp_start(44100, 4));
    p.step();
    p.set_disabled(a, true);
    p.step();
    p.set_disabled(a, false);
    p.step();
    std::vector<double> o = out.samples();
    ASSERT_EQ(o.size(), 12u);
    EXPECT_EQ(o[0], 3.0);
    EXPECT_EQ(o[4], 0.0);
    EXPECT_EQ(o[8], 3.0);
    p.destroy(a);   // leaves the running chain
    p.step(2);
    EXPECT_EQ(out.samples().size(), 12u);
}

TEST(Dsp, OlderSinglePrecisionChain)
{
    Patch p;
    t_object *g = p.create("zt_gain32~ 0.5");
    t_object *h = p.create("zt_gain~ 1");
    ASSERT_NE(g, nullptr);
    ASSERT_TRUE(p.connect(g, 0, h, 0));
    p.feed(g, 0, {0.1, 1, 2, 3});
    Probe &out = p.probe(h, 0);
    ASSERT_TRUE(p.dsp_start(44100, 4));
    p.step();
    std::vector<double> o = out.samples();
    ASSERT_EQ(o.size(), 4u);
    EXPECT_EQ(o[0], static_cast<double>(0.1f * 0.5f));   // through 32-bit floats
    EXPECT_EQ(o[3], 1.5);
}

TEST(Dsp, SignalLoopIsRefused)
{
    Patch p;
    t_object *a = p.create("zt_gain~");
    t_object *b = p.create("zt_gain~");
    ASSERT_TRUE(p.connect(a, 0, b, 0));
    ASSERT_TRUE(p.connect(b, 0, a, 1));
    console::clear();
    EXPECT_FALSE(p.dsp_start(44100, 64));
    EXPECT_TRUE(console::contains(Severity::Error, "loop"));
    EXPECT_FALSE(p.dsp_running());
    p.step();   // nothing to run, no crash
    EXPECT_FALSE(p.dsp_start(0, 64));
    // Host-only methods are not messages.
    console::clear();
    p.send(a, 0, "dsp64 1 2");
    EXPECT_TRUE(console::contains(Severity::Error, "doesn't understand \"dsp64\""));
}

TEST(Dsp, FeedingOneVectorBeforeEachStep)
{
    Patch p;
    t_object *a = p.create("zt_gain~ 1");
    p.feed(a, 0, {});
    Probe &out = p.probe(a, 1);
    ASSERT_TRUE(p.dsp_start(44100, 2));
    for (int k = 0; k < 3; ++k) {
        p.feed(a, 0, {10.0 * k, 10.0 * k + 1});
        p.step();
    }
    EXPECT_EQ(out.samples(), (std::vector<double>{0, 1, 10, 11, 20, 21}));
}
