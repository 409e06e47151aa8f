// The DSP chain: signal inputs and outputs, connection counts, chain order, the older
// single-precision chain, the disabled flag and loops.
#include <gtest/gtest.h>

#include <cmath>

#include "zhost/testhost.h"

using namespace zhost;

namespace {

std::vector<double> ramp(size_t n, double start = 0) {
  std::vector<double> v(n);
  for (size_t i = 0; i < n; ++i) v[i] = start + static_cast<double>(i);
  return v;
}

}  // namespace

TEST(Dsp, SignalsFlowThroughAChainInDependencyOrder) {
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
    double in0 = i < 16 ? static_cast<double>(i) : 0.0;  // zeros after the source ends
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

TEST(Dsp, DisabledFlagAndObjectRemoval) {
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
  p.destroy(a);  // leaves the running chain
  p.step(2);
  EXPECT_EQ(out.samples().size(), 12u);
}

TEST(Dsp, OlderSinglePrecisionChain) {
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
  EXPECT_EQ(o[0], static_cast<double>(0.1f * 0.5f));  // through 32-bit floats
  EXPECT_EQ(o[3], 1.5);
}

TEST(Dsp, SignalLoopIsRefused) {
  Patch p;
  t_object *a = p.create("zt_gain~");
  t_object *b = p.create("zt_gain~");
  ASSERT_TRUE(p.connect(a, 0, b, 0));
  ASSERT_TRUE(p.connect(b, 0, a, 1));
  p.feed(a, 0, std::vector<double>(64, 1.0));
  Probe &out = p.probe(b, 0);
  console::clear();
  EXPECT_FALSE(p.dsp_start(44100, 64));
  EXPECT_TRUE(console::contains(Severity::Error, "loop"));
  EXPECT_FALSE(p.dsp_running());
  // Without a chain a step runs no vector and no clock: time stands still.
  double t0 = now();
  p.step();
  EXPECT_TRUE(out.samples().empty());
  EXPECT_EQ(now(), t0);
  EXPECT_FALSE(p.dsp_start(0, 64));
  EXPECT_FALSE(p.dsp_start(44100, 0));
  EXPECT_FALSE(p.dsp_running());
  // Host-only methods are not messages.
  console::clear();
  p.send(a, 0, "dsp64 1 2");
  EXPECT_TRUE(console::contains(Severity::Error, "doesn't understand \"dsp64\""));
}

TEST(Dsp, FeedingOneVectorBeforeEachStep) {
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

// The layout of the package's synthesizers and analyser: number proxies made before the one
// signal inlet, any number of signal outlets (also none) right of a message outlet, and both
// set-up calls, of which the host picks "dsp64" unless told to use the older one.
TEST(Dsp, SignalOutletCountsAndBothSetupCalls) {
  for (int nout : {0, 1, 2, 4, 8}) {
    SCOPED_TRACE(nout);
    Patch p;
    t_object *x = p.create("zt_bank~ " + std::to_string(nout));
    ASSERT_NE(x, nullptr);
    EXPECT_EQ(p.num_inlets(x), 9);
    ASSERT_EQ(p.num_outlets(x), nout + 1);
    EXPECT_FALSE(p.is_signal_outlet(x, 0));
    for (int j = 1; j <= nout; ++j) EXPECT_TRUE(p.is_signal_outlet(x, j));
    Capture &msg = p.capture(x, 0);
    std::vector<Probe *> probes;
    for (int j = 1; j <= nout; ++j) probes.push_back(&p.probe(x, j));
    p.feed(x, 0, {1, 2, 3, 4});
    for (bool older : {false, true}) {
      SCOPED_TRACE(older ? "dsp" : "dsp64");
      msg.clear();
      for (Probe *pr : probes) pr->clear();
      p.use_older_dsp(older);
      ASSERT_TRUE(p.dsp_start(older ? 22050 : 48000, 4));
      p.step();
      ASSERT_EQ(msg.size(), 1u);
      EXPECT_EQ(msg.at(0).text(), std::string("setup ") + (older ? "32 22050" : "64 48000") +
                                      " 1 " + std::to_string(nout));
      for (int j = 0; j < nout; ++j) {
        std::vector<double> s = probes[static_cast<size_t>(j)]->samples();
        ASSERT_EQ(s.size(), 4u);
        for (size_t i = 0; i < 4; ++i) EXPECT_EQ(s[i], (i + 1.0) * (j + 1)) << j << " " << i;
      }
    }
  }
  // Numbers at the proxies and at inlet 0; the host's double-click.
  Patch p;
  t_object *x = p.create("zt_bank~ 2");
  Capture &msg = p.capture(x, 0);
  p.send(x, 8, "2.5");
  p.send(x, 0, "7");
  p.send(x, 1, "-1");
  EXPECT_EQ(msg.at(0).text(), "num 8 2.5");
  EXPECT_EQ(msg.at(1).text(), "num 0 7");
  EXPECT_EQ(msg.at(2).text(), "num 1 -1");
  console::clear();
  EXPECT_TRUE(p.dblclick(x));
  EXPECT_TRUE(console::contains(Severity::Post, "double-clicked"));
  t_object *g = p.create("zt_gain~");
  EXPECT_FALSE(p.dblclick(g));

  // A host reporting a rate that objects must refuse at creation; the chain itself never
  // runs at it.
  set_sample_rate(0);
  EXPECT_EQ(sys_getsr(), 0.0f);
  set_sample_rate(std::nan(""));
  EXPECT_EQ(sys_getsr(), 0.0f);
  EXPECT_FALSE(p.dsp_start(0, 64));
  set_sample_rate(44100);
}
