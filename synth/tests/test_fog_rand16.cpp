// The generator of the unvoiced jitter is one for the whole process, shared by every fog~, and
// starts at 1000: a binary of its own, so that these are the process's first draws.
#include <cmath>

#include "fog_rig.h"

namespace {

using Rand16 = SynthTest;

TEST_F(Rand16, OneSequenceForAllObjectsFrom1000) {
  Rig r;
  r.frames(0);
  // A voiced event first: it draws nothing.
  t_sdif_buffer *voiced = r.p.make_sdif_buffer("pv");
  for (int k = 0; k < 10; ++k)
    zhost::sdif_add_frame(
        voiced, 0.01 * k,
        {zhost::SdifMatrix{"1PSO", 1, 7, false, {441.0 * k, 100, 1, 0, 0, 0, 0}}});
  r.p.send(r.f, 0, "setPs pv");
  r.p.send(r.f, 0, "VUV 0.01");
  r.p.send(r.f, 0, "getfog");  // runs at the start of the next vector
  r.p.dsp_start(44100, 64);
  r.p.step(1);
  r.p.send(r.f, 0, "setPs ps");
  // An unvoiced two-pass event draws 27433 (position of pass A), -30350 (its amplitude split)
  // and -253 (position of pass B).
  r.start();
  std::vector<const t_grain *> g = r.active();
  ASSERT_EQ(g.size(), 3u);  // the voiced event at time 0 had one pass
  const double vuv = static_cast<double>(0.01f), w = 0.5;
  const double ampA = (1 - w) * (1 - 0.5 * vuv * (1 - 30350.0 / 32768));
  EXPECT_NEAR(g[1]->amp, ampA, 1e-6);
  EXPECT_NEAR(g[0]->amp, 1 - ampA, 1e-6);
  // Both grains wait alike (equal periods), so their phases differ by the jittered markers.
  EXPECT_EQ(g[0]->delay, g[1]->delay);
  const double posA = 0.02 + 27433.0 / 32768 * vuv, posB = 0.03 - 253.0 / 32768 * vuv;
  EXPECT_NEAR(g[0]->phase - g[1]->phase, (posB - posA) * kSr, 1e-2);

  // Another fog~: "time" discards the next value (-20964); its one-pass unvoiced event draws
  // the one after (-13571).
  r.p.send(r.f, 0, "onoff 0");
  t_object *b = r.p.create("fog~ snd");
  ASSERT_NE(b, nullptr);
  r.p.send(b, 0, "setPs ps");
  r.p.send(b, 0, "VUV 0.02");
  r.p.send(b, 0, "interp 0");
  r.p.send(b, 0, "time 0");
  r.p.send(b, 0, "25");
  r.p.dsp_start(44100, 64);
  r.p.send(b, 0, "onoff 1");
  r.p.step(1);
  const t_grain *h = rec(b)->grains[0].next;
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(h->next, nullptr);  // one pass, on the frame at 30 ms, at amplitude 1
  EXPECT_EQ(h->amp, 1);
  // phase = position * sr + sr * corr, corr = count / sr - delay, delay = 0.1 - 0.01 (floats)
  const double del = static_cast<double>(0.1f - 0.01f);
  const double count = std::trunc(44100 * del + 1);
  const double pos = static_cast<double>(0.03f + -13571.0f / 32768.0f * 0.02f);
  EXPECT_NEAR(h->phase, pos * 44100 + 44100 * (count / 44100 - del), 1e-2);
}

}  // namespace
