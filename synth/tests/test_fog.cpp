// fog~ loaded from its plug-in and driven through the host: creation, inlets, grain starts and
// their sample counts, the pulse train, octaviation, channel gains, the pool limit, buffers.
#include <atomic>
#include <chrono>
#include <cmath>
#include <thread>

#include "fog_rig.h"

namespace {

std::vector<float> constant(long n, float v) {
  return std::vector<float>(static_cast<size_t>(n), v);
}

class Fog : public SynthTest {
 protected:
  // fog~ on a buffer of ones with probes on its outlets; the chain is running afterwards.
  t_object *fog(const std::string &args = "snd", long frames = 44100) {
    buffer("snd", constant(frames, 1.0f));
    t_object *f = make("fog~ " + args);
    return f;
  }
};

TEST_F(Fog, CreationFormsAndInlets) {
  make("fog~");
  EXPECT_TRUE(zhost::console::contains("fog~ 1.0.2 - granular and PSOLA synthesizer"));
  struct Case {
    const char *box;
    int outlets;
    const char *bufname;
    bool chans_message;
  } cases[] = {
      {"fog~", 1, "", false},          {"fog~ snd", 1, "snd", false},
      {"fog~ snd 3", 1, "snd", true},  {"fog~ 4", 4, "", false},
      {"fog~ snd 8", 8, "snd", false}, {"fog~ snd 2.0", 2, "snd", false},
      {"fog~ snd 0", 1, "snd", true},  {"fog~ snd 4294967298", 2, "snd", false},
  };
  for (const Case &c : cases) {
    zhost::console::clear();
    t_object *x = make(c.box);
    ASSERT_NE(x, nullptr);
    EXPECT_EQ(patch.num_outlets(x), c.outlets) << c.box;
    EXPECT_EQ(patch.num_inlets(x), 9) << c.box;
    for (int j = 0; j < c.outlets; ++j) EXPECT_TRUE(patch.is_signal_outlet(x, j));
    EXPECT_STREQ(rec(x)->bufname->s_name, c.bufname) << c.box;
    EXPECT_EQ(lines_with("fog~: # of chans set to 1: valid inputs are 1,2,4 or 8"),
              c.chans_message ? 1u : 0u)
        << c.box;
  }
  t_object *x = make("fog~ snd 2");
  EXPECT_EQ(patch.assist(x, ASSIST_INLET, 0), "(Signal/float) position in buffer in ms");
  EXPECT_EQ(patch.assist(x, ASSIST_INLET, 8), "(float) atten in ms");
  EXPECT_EQ(patch.assist(x, ASSIST_INLET, 9), "");
  EXPECT_EQ(patch.assist(x, ASSIST_OUTLET, 1), "(signal) channel 2");
}

TEST_F(Fog, MadeUnderAHostRateOfZeroPlaysAtTheChainRate) {
  buffer("snd", constant(44100, 1.0f));
  zhost::set_sample_rate(0);
  t_object *f = make("fog~ snd");
  zhost::set_sample_rate(kSr);
  patch.send(f, 6, "0");
  patch.send(f, 0, "trigger 10");
  std::vector<double> out = play(f, 2000);
  EXPECT_EQ(first_nonzero(out), 442);
  EXPECT_NEAR(out[442], 0.2, 1e-12);
}

// A getter of one of the handlers' settings, as a double.
#define SETTING(field) [](const t_fog *f) { return static_cast<double>(f->msg.field); }

TEST_F(Fog, NumberInletRules) {
  struct Case {
    int inlet;
    const char *value;
    double (*field)(const t_fog *);
    double expect;
  } cases[] = {
      {0, "250", SETTING(position.value), 0.25},
      {0, "-5", SETTING(position.value), -0.005},
      {1, "10", SETTING(density.value), 10},
      {1, "-5", SETTING(density.value), 0},
      {2, "-0.5", SETTING(amplitude.value), -0.5},
      {3, "2", SETTING(transposition), 2},
      {3, "-5", SETTING(transposition), 1},
      {3, "0", SETTING(transposition), 0},
      {4, "1.5", SETTING(octaviation), 1.5},
      {5, "-5", SETTING(band), 0},
      {5, "100", SETTING(band), 100},
      {6, "20", SETTING(tex), 0.02},
      {6, "-5", SETTING(tex), 0.007},
      {7, "40", SETTING(debatt), 0.04},
      {7, "-5", SETTING(debatt), 0.010},
      {7, "0", SETTING(debatt), 0.010},
      {8, "0", SETTING(atten), 0},
      {8, "-1", SETTING(atten), 0.003},
  };
  for (const Case &c : cases) {
    t_object *x = make("fog~");
    patch.send(x, c.inlet, c.value);
    EXPECT_DOUBLE_EQ(c.field(rec(x)), c.expect) << "inlet " << c.inlet << " value " << c.value;
  }
  t_object *x = make("fog~");
  patch.send(x, 3, "int 3");
  EXPECT_EQ(rec(x)->msg.transposition, 3);
  // Messages and their rules, in order on one object.
  struct Msg {
    const char *msg;
    double (*get)(const t_fog *);
    double expect;
  } msgs[] = {
      {"offset 0", SETTING(offset), 0.1},
      {"offset 5", SETTING(offset), 0.005},
      {"vib_cf 0.3", SETTING(vib_weight), 0.7},
      {"vib_cf 2", SETTING(vib_weight), 0.7},
      {"ps_cf 0.3", SETTING(ps_cf), static_cast<double>(0.3f)},
      {"ps_cf 1.5", SETTING(ps_cf), static_cast<double>(0.3f)},
      {"trans_cf 0.3", SETTING(trans_cf), static_cast<double>(0.3f)},
      {"VUV 1.1", SETTING(vuv), static_cast<double>(1.1f)},
      {"fund -3", SETTING(fund), 0},
      {"fund 200", SETTING(fund), 200},
      {"pitch 0", SETTING(pitch), 1},
      {"pitch 1.5", SETTING(pitch), 1.5},
      {"speed 3", SETTING(speed), 3},
      {"interp 5", SETTING(interp), 1},
      {"interp -1", SETTING(interp), 0},
      {"onoff 4294967297", SETTING(onoff.value), 1},
      {"time 1.5", SETTING(time.value), 1.5},
  };
  for (const Msg &m : msgs) {
    patch.send(x, 0, m.msg);
    EXPECT_DOUBLE_EQ(m.get(rec(x)), m.expect) << m.msg;
  }
}

// Played samples of a grain on a buffer of ones, against the closed forms of its envelope.
void expect_envelope(const std::vector<double> &out, long first, long played, long attack,
                     long decay, double amp, double tex, double atten, double corr, double dcorr) {
  const double sr = 44100;
  for (long i = 0; i < first; ++i) ASSERT_EQ(out[static_cast<size_t>(i)], 0) << i;
  for (long n = 0; n < played; ++n) {
    double e = amp;
    if (n < attack) e *= 0.5 * (1 - std::cos(corr * M_PI / tex + n * M_PI / (tex * sr)));
    long k = n - (played - decay);
    if (k >= 0) e *= 0.5 * (1 + std::cos(dcorr * M_PI / atten + k * M_PI / (atten * sr)));
    ASSERT_NEAR(out[static_cast<size_t>(first + n)], e, 1e-12) << "played sample " << n;
  }
  for (size_t i = static_cast<size_t>(first + played); i < out.size(); ++i)
    ASSERT_EQ(out[i], 0) << i;
}

TEST_F(Fog, BangGrainLengthsAndEnvelope) {
  t_object *f = fog();
  patch.send(f, 2, "0.5");
  patch.send(f, 0, "bang");
  std::vector<double> out = play(f, 1024);
  // Waits one sample, plays 572; the attack shapes 306 of them, the final decay the last 131.
  const double corr = 1 / kSr, tmax = 0.010 - corr;
  expect_envelope(out, 1, 572, 306, 131, 0.5, 0.007, 0.003, corr, 441 / kSr - tmax);
}

TEST_F(Fog, TriggerDelaysAndStoredParameters) {
  struct Case {
    const char *msg;
    long first;  // first played sample
    long played;
  } cases[] = {
      {"trigger 10", 442, 572},
      {"trigger -3", 1, 572},
      {"trigger 0 0 1 1 0 0 0 0", 1, 1},  // tex, debatt and atten 0: one sample
  };
  for (const Case &c : cases) {
    {
      zhost::Patch p2;
      zhost::console::clear();
      t_object *f = fog_on_ones(p2, "fog~ snd");
      ASSERT_NE(f, nullptr);
      p2.send(f, 1, "20");  // a running pulse train, which "trigger" stops
      p2.send(f, 6, "0");   // no attack: the first played sample is the grain's amplitude
      p2.send(f, 0, c.msg);
      EXPECT_EQ(rec(f)->msg.density.value, 0) << c.msg;
      zhost::Probe &pr = p2.probe(f, 0);
      p2.dsp_start(kSr, kVs);
      p2.step(20);
      std::vector<double> out = pr.samples();
      EXPECT_EQ(first_nonzero(out), c.first) << c.msg;
      std::vector<long> on = onsets(out);
      ASSERT_EQ(on.size(), 1u) << c.msg;
      long last = c.first;
      while (last + 1 < static_cast<long>(out.size()) && out[static_cast<size_t>(last + 1)] != 0)
        ++last;
      EXPECT_EQ(last - c.first + 1, c.played) << c.msg;
    }
  }
  t_object *f = make("fog~");
  patch.send(f, 0, "trigger 5 100 0.7 -2 -1 -4 -5 -6");
  EXPECT_EQ(rec(f)->msg.amplitude.value, 0.7);
  EXPECT_EQ(rec(f)->msg.transposition, 1);
  EXPECT_EQ(rec(f)->msg.band, 0);
  EXPECT_EQ(rec(f)->msg.tex, 0);
  EXPECT_EQ(rec(f)->msg.debatt, 0);
  EXPECT_EQ(rec(f)->msg.atten, 0);
  EXPECT_EQ(rec(f)->msg.position.value, 0);  // the position is this grain's only
  patch.send(f, 0, "trigger");
  patch.send(f, 0, "trigger 1 2 3 4 5 6 7 8 9");
  patch.send(f, 0, "start 1 2");
  EXPECT_EQ(lines_with("fog~:trigger:too few arguments-minimum is one: delay"), 1u);
  EXPECT_EQ(lines_with("fog~:trigger:too many arguments"), 1u);
  EXPECT_EQ(lines_with("fog~:start:too many arguments"), 1u);
}

// Two triggers before one vector, each with an envelope of its own: each grain gets the
// constants of its own attack and final decay (outlet 0 the first grain, outlet 1 the second).
TEST_F(Fog, TwoTriggersInOneVectorKeepTheirEnvelopes) {
  buffer("snd", constant(44100, 1.0f));
  t_object *f = make("fog~ snd 2");
  patch.send(f, 0, "panmix 1 0");
  patch.send(f, 0, "trigger 0 0 1 1 0 9.1 20.3 5.3");
  patch.send(f, 0, "panmix 0 1");
  patch.send(f, 0, "trigger 0 0 1 1 0 3.1 20.3 2.3");
  zhost::Probe &p0 = patch.probe(f, 0);
  zhost::Probe &p1 = patch.probe(f, 1);
  patch.dsp_start(kSr, kVs);
  run(1300);
  const double corr = 1 / kSr, tmax = 0.0203 - corr, dcorr = 895 / kSr - tmax;
  expect_envelope(p0.samples(), 1, 1127, 399, 232, 1, 0.0091, 0.0053, corr, dcorr);
  expect_envelope(p1.samples(), 1, 995, 134, 100, 1, 0.0031, 0.0023, corr, dcorr);
}

TEST_F(Fog, PulseTrainTiming) {
  t_object *f = fog();
  patch.send(f, 6, "0");
  patch.send(f, 7, "1");
  patch.send(f, 8, "1");
  patch.send(f, 1, "10");
  std::vector<double> out = play(f, 3 * 4410 + 200);
  std::vector<long> on = onsets(out);
  ASSERT_EQ(on.size(), 3u);
  EXPECT_EQ(on[0], 4410);
  EXPECT_EQ(on[1], 8820);
  EXPECT_EQ(on[2], 13230);
  EXPECT_NEAR(out[4410], 0.2, 1e-12);

  // Density 0: silent, the accumulator stays.
  t_object *g = make("fog~ snd");
  zhost::Probe &pg = patch.probe(g, 0);
  patch.dsp_start(kSr, kVs);
  run(10000);
  EXPECT_EQ(first_nonzero(pg.samples()), -1);
  EXPECT_EQ(rec(g)->pulse_acc, 0);
}

TEST_F(Fog, AnOverflowedAccumulatorStartsAgain) {
  t_object *f = fog();
  patch.send(f, 6, "0");
  patch.send(f, 7, "1");
  patch.send(f, 8, "1");
  patch.send(f, 1, "1e308");  // overflows within the first vector
  zhost::Probe &p = patch.probe(f, 0);
  patch.dsp_start(kSr, kVs);
  patch.step(1);
  patch.send(f, 1, "10");
  run(9000);
  std::vector<double> out = p.samples();
  std::vector<long> on = onsets(std::vector<double>(out.begin() + 1000, out.end()));
  EXPECT_EQ(on, (std::vector<long>{64 + 4410 - 1000, 64 + 8820 - 1000}));
}

// A density far above the rate for 300 ms, then 60 per second: the grains (2 ms each) follow
// the new density from its first period, one every 735 samples, instead of going on at every
// sample while the accumulator pays off what the high density built up.
TEST_F(Fog, PulsesFollowADensityBackInRangeWithinOnePeriod) {
  t_object *f = fog();
  patch.send(f, 2, "1");
  patch.send(f, 6, "1");
  patch.send(f, 7, "1");
  patch.send(f, 8, "1");
  patch.send(f, 1, "1e6");
  zhost::Probe &p = patch.probe(f, 0);
  patch.dsp_start(kSr, kVs);
  patch.step(207);  // 300 ms
  const long s = 207 * kVs;
  patch.send(f, 1, "60");
  run(44100);
  std::vector<double> out = p.samples();
  // The grains of the high density end within 2 ms; the first pulse at the new density comes
  // one period after the density changed (its first sample is near the attack's 0).
  std::vector<long> on = onsets(std::vector<double>(out.begin() + s + 100, out.end()));
  ASSERT_GE(on.size(), 59u);
  EXPECT_NEAR(on[0] + 100, 735, 1);
  for (size_t k = 1; k < on.size(); ++k) EXPECT_EQ(on[k] - on[k - 1], 735) << k;
}

// A band of 1 MHz decays a grain's amplitude by e^-71 per sample: the outputs get 0, not the
// denormal values on the way there (in double or single precision), and no grain keeps a
// denormal amplitude.
TEST_F(Fog, AnExtremeBandEmitsNoDenormalSample) {
  t_object *f = fog("snd 2");
  patch.send(f, 0, "vectors 1e-5 0 0");
  patch.send(f, 5, "1e6");
  patch.send(f, 7, "100");
  patch.send(f, 1, "20");
  zhost::Probe &l = patch.probe(f, 0);
  zhost::Probe &r = patch.probe(f, 1);
  patch.dsp_start(kSr, kVs);
  run(44100);
  EXPECT_GT(onsets(l.samples()).size(), 15u);
  EXPECT_EQ(subnormals(l.samples()), 0);
  EXPECT_EQ(subnormals(r.samples()), 0);
  for (const t_grain *g = rec(f)->grains[0].next; g; g = g->next)
    EXPECT_NE(std::fpclassify(g->amp), FP_SUBNORMAL);
}

TEST_F(Fog, BandDecaysTheAmplitude) {
  for (const char *band : {"0", "100", "1000"}) {
    zhost::Patch p2;
    t_object *f = fog_on_ones(p2, "fog~ snd");
    p2.send(f, 6, "0");
    p2.send(f, 2, "1");
    p2.send(f, 5, band);
    p2.send(f, 0, "bang");
    zhost::Probe &pr = p2.probe(f, 0);
    p2.dsp_start(kSr, kVs);
    p2.step(8);
    std::vector<double> out = pr.samples();
    const double r = std::exp(-M_PI * std::atof(band) / kSr);
    EXPECT_EQ(out[1], 1) << band;
    for (size_t n = 1; n < 400; ++n)
      ASSERT_NEAR(out[n + 1], out[n] * r, 1e-14) << band << " sample " << n;
  }
}

TEST_F(Fog, OctaviationTable) {
  struct Case {
    const char *coef;
    std::vector<double> factors;  // of the first six pulses
  } cases[] = {
      {"0", {1, 1, 1, 1, 1, 1}},
      {"0.5", {1, 0.5, 1, 0.5, 1, 0.5}},
      {"1.5", {1, 0, 0.5, 0, 1, 0}},
      {"2", {1, 0, 0, 0, 1, 0}},
      {"-1", {1, 1, 1, 1, 1, 1}},
      // beyond 30 bits: clamped, only the first pulse of 2^30 sounds
      {"40", {1, 0, 0, 0, 0, 0}},
      {"1e300", {1, 0, 0, 0, 0, 0}},
  };
  for (const Case &c : cases) {
    zhost::Patch p2;
    t_object *f = fog_on_ones(p2, "fog~ snd");
    ASSERT_NE(f, nullptr);
    p2.send(f, 6, "0");
    p2.send(f, 7, "1");
    p2.send(f, 8, "1");
    p2.send(f, 2, "1");
    p2.send(f, 4, c.coef);
    p2.send(f, 1, "100");
    zhost::Probe &pr = p2.probe(f, 0);
    p2.dsp_start(kSr, kVs);
    p2.step(7 * 441 / 64 + 2);
    std::vector<double> out = pr.samples();
    for (size_t k = 0; k < c.factors.size(); ++k)
      EXPECT_NEAR(out[441 * (k + 1)], c.factors[k], 1e-12) << "coef " << c.coef << " pulse " << k;
  }
}

TEST_F(Fog, ChannelGains) {
  struct Case {
    const char *box;
    const char *msg;
    std::vector<double> gains;  // of the outlets
    const char *line;           // console line, "" for none
  } cases[] = {
      {"fog~ snd 4", "vectors 0.25 0.5 1", {0.375, 0.125, 0.125, 0.375}, ""},
      {"fog~ snd 2", "vectors 0.25 0 0", {0.75, 0.25}, ""},
      {"fog~ snd 8",
       "vectors 0.5 0.5 0.25",
       {0.1875, 0.1875, 0.1875, 0.1875, 0.0625, 0.0625, 0.0625, 0.0625},
       ""},
      {"fog~ snd 1", "vectors 0.5 0.5 0.5", {1}, ""},
      {"fog~ snd 2",
       "vectors 1 2",
       {1, 0},
       "fog~: vector list --> wrong number of arguments (must be 3)"},
      {"fog~ snd 2", "panmix 0.3 0.6", {0.3, 0.6}, ""},
      {"fog~ snd 4",
       "panmix 1 2 3",
       {1, 0, 0, 0},
       "fog~:panmix list --> too many arguments (must be 4)"},
      {"fog~ snd 2",
       "panmix 1 2 3 4 5 6 7 8 9",
       {1, 0},
       "fog~:panmix list --> too many arguments (must be 2)"},
      {"fog~ snd 1", "panmix 0.5 0.5", {1}, ""},
  };
  for (const Case &c : cases) {
    zhost::Patch p2;
    zhost::console::clear();
    t_object *f = fog_on_ones(p2, c.box);
    ASSERT_NE(f, nullptr);
    p2.send(f, 6, "0");
    p2.send(f, 2, "1");
    p2.send(f, 0, c.msg);
    p2.send(f, 0, "bang");
    p2.send(f, 0, "vectors 0 0 0");  // later changes leave the started grain alone
    std::vector<zhost::Probe *> probes;
    for (size_t j = 0; j < c.gains.size(); ++j) probes.push_back(&p2.probe(f, static_cast<int>(j)));
    p2.dsp_start(kSr, kVs);
    p2.step(1);
    for (size_t j = 0; j < c.gains.size(); ++j)
      EXPECT_NEAR(probes[j]->samples()[1], c.gains[j], 1e-12)
          << c.box << " / " << c.msg << " outlet " << j;
    if (*c.line) {
      EXPECT_EQ(lines_with(c.line), 1u) << c.msg;
    } else
      EXPECT_FALSE(zhost::console::contains("arguments")) << c.msg;
  }
}

// "panmix" or "vectors" as the last message before the chain starts moves the grains of the
// pulse train.
TEST_F(Fog, AGainMessageJustBeforeTheChainStartsMovesTheSound) {
  for (const char *msg : {"panmix 0 1", "vectors 1 0 0"}) {
    SCOPED_TRACE(msg);
    zhost::Patch p2;
    t_object *f = fog_on_ones(p2, "fog~ snd 2");
    p2.send(f, 1, "100");
    p2.send(f, 0, msg);
    expect_right_only(p2, f);
  }
}

TEST_F(Fog, PoolOfOneHundred) {
  t_object *f = fog();
  patch.send(f, 6, "0");
  patch.send(f, 7, "1000");   // long grains
  patch.send(f, 1, "44100");  // one pulse per sample
  zhost::Probe &p = patch.probe(f, 0);
  patch.dsp_start(kSr, kVs);
  patch.step(1);
  EXPECT_EQ(lines_with("fog~:too many overlaps"), 0u);
  patch.step(1);  // the 101st pulse falls into the second vector
  EXPECT_EQ(lines_with("fog~:too many overlaps"), 1u);
  patch.step(1);
  EXPECT_EQ(lines_with("fog~:too many overlaps"), 2u);
  EXPECT_NEAR(p.samples().back(), 100 * 0.2, 1e-9);  // 100 grains sound at once

  patch.send(f, 1, "0");
  patch.send(f, 0, "bang");
  EXPECT_EQ(lines_with("FOF needs more overlaps"), 1u);
  patch.send(f, 0, "start");
  EXPECT_EQ(lines_with("fog~:FOG needs more overlaps"), 1u);
  patch.send(f, 0, "trigger 0 0 0.9");
  EXPECT_EQ(lines_with("fog~: FOF needs more overlaps"), 1u);
  EXPECT_EQ(rec(f)->msg.amplitude.value, 0.9);  // the parameters stay stored
}

TEST_F(Fog, ResetEndsActiveAndWaitingGrains) {
  t_object *f = fog();
  patch.send(f, 2, "1");
  patch.send(f, 6, "0");
  patch.send(f, 0, "bang");
  patch.send(f, 0, "start 5");  // waits 221 samples
  zhost::Probe &p = patch.probe(f, 0);
  patch.dsp_start(kSr, kVs);
  patch.step(1);
  patch.send(f, 0, "reset");
  patch.step(8);
  std::vector<double> out = p.samples();
  // The first grain plays samples 1 .. 63 and one more; the waiting one plays its one sample.
  EXPECT_NE(out[64], 0);
  EXPECT_EQ(out[65], 0);
  EXPECT_EQ(onsets(out), (std::vector<long>{1, 221}));
  EXPECT_EQ(out[222], 0);
  // A start after the reset is not shortened.
  patch.send(f, 0, "bang");
  patch.step(12);
  out = p.samples();
  EXPECT_NE(out[9 * 64 + 500], 0);
}

TEST_F(Fog, InterpolationAndWrapping) {
  // s(f) = 5 + f: cubic weights reproduce a line exactly, within single-precision weights.
  std::vector<float> ramp(1000);
  for (size_t i = 0; i < ramp.size(); ++i) ramp[i] = 5.0f + static_cast<float>(i);
  struct Case {
    double position;  // s
    double expect;    // value of the first played sample (phase = position * sr + 1)
  } cases[] = {
      {10 / kSr, 16},       {-3 / kSr, 5 + 998},  // wraps to the end
      {1005 / kSr, 5 + 6},                        // beyond the end: wraps to the start
      {1e30, std::nan("")},                       // huge: wrapped in double precision, some frame
      {INFINITY, 5},                              // non-finite reads at phase 0
      {std::nan(""), 5},
  };
  for (const Case &c : cases) {
    zhost::Patch p2;
    t_buffer *b = p2.make_buffer("r", 0, 1, kSr);
    zhost::buffer_set(b, 1000, 1, kSr, ramp.data());
    t_object *f = p2.create("fog~ r");
    p2.send(f, 6, "0");
    p2.send(f, 2, "1");
    rec(f)->msg.position.set(c.position);
    fog_publish(rec(f));
    p2.send(f, 0, "bang");
    zhost::Probe &pr = p2.probe(f, 0);
    p2.dsp_start(kSr, kVs);
    p2.step(1);
    double v = pr.samples()[1];
    if (std::isnan(c.expect)) {
      EXPECT_TRUE(v >= 5 && v < 1005) << v;
    } else {
      EXPECT_NEAR(v, c.expect, 5e-3) << c.position;
    }
  }
  // Of an interleaved stereo buffer the first channel is read.
  {
    zhost::Patch p2;
    std::vector<float> st(2000);
    for (size_t i = 0; i < 1000; ++i) {
      st[2 * i] = 5.0f + static_cast<float>(i);
      st[2 * i + 1] = -100.0f;
    }
    t_buffer *b = p2.make_buffer("st", 0, 1, kSr);
    zhost::buffer_set(b, 1000, 2, kSr, st.data());
    t_object *f = p2.create("fog~ st");
    p2.send(f, 6, "0");
    p2.send(f, 2, "1");
    p2.send(f, 3, "0.5");
    p2.send(f, 0, "bang");
    zhost::Probe &pr = p2.probe(f, 0);
    p2.dsp_start(kSr, kVs);
    p2.step(1);
    for (int n = 0; n < 20; ++n)
      ASSERT_NEAR(pr.samples()[static_cast<size_t>(1 + n)], 6 + 0.5 * n, 1e-5) << n;
  }
  // A cubic through fractional phases: the 4-point Lagrange weights reproduce it.
  std::vector<float> cubic(64);
  for (size_t i = 0; i < cubic.size(); ++i) {
    double t = static_cast<double>(i) / 8;
    cubic[i] = static_cast<float>(t * t * t - 2 * t);
  }
  t_buffer *b = patch.make_buffer("c", 0, 1, kSr);
  zhost::buffer_set(b, 64, 1, kSr, cubic.data());
  t_object *f = make("fog~ c");
  patch.send(f, 6, "0");
  patch.send(f, 7, "1");
  patch.send(f, 2, "1");
  patch.send(f, 3, "0.375");  // a multiple of 1/256: every phase lands on a table row
  patch.send(f, 0, "bang");
  zhost::Probe &pr = patch.probe(f, 0);
  patch.dsp_start(kSr, kVs);
  patch.step(1);
  std::vector<double> out = pr.samples();
  for (int n = 0; n < 40; ++n) {
    double phase = 1 + 0.375 * n, t = phase / 8;
    ASSERT_NEAR(out[static_cast<size_t>(1 + n)], t * t * t - 2 * t, 2e-6) << n;
  }
}

TEST_F(Fog, BuffersThatCannotBeReadGiveSilence) {
  struct Case {
    const char *what;
  } cases[] = {{"missing"}, {"invalid"}, {"muted"}, {"no frames"}, {"deleted"}, {"not a buffer"}};
  for (const Case &c : cases) {
    zhost::Patch p2;
    zhost::console::clear();
    t_buffer *b = p2.make_buffer("snd", 0, 1, kSr);
    std::vector<float> ones = constant(44100, 1.0f);
    if (std::string(c.what) != "no frames") zhost::buffer_set(b, 44100, 1, kSr, ones.data());
    std::string box = std::string(c.what) == "missing" ? "fog~ other" : "fog~ snd";
    if (std::string(c.what) == "not a buffer") {
      p2.create("SDIF-buffer sb");
      box = "fog~ sb";
    }
    t_object *f = p2.create(box);
    p2.send(f, 1, "100");
    p2.send(f, 2, "1");
    zhost::Probe &pr = p2.probe(f, 0);
    p2.dsp_start(kSr, kVs);
    if (std::string(c.what) == "invalid") b->b_valid = 0;
    if (std::string(c.what) == "muted") p2.set_disabled(f, true);
    if (std::string(c.what) == "deleted") p2.destroy(reinterpret_cast<t_object *>(b));
    p2.step(20);
    EXPECT_EQ(first_nonzero(pr.samples()), -1) << c.what;
    if (std::string(c.what) != "deleted") {
      EXPECT_EQ(b->b_inuse, 0) << c.what;
    }
    bool reported = std::string(c.what) == "missing" || std::string(c.what) == "not a buffer";
    EXPECT_EQ(zhost::console::contains(zhost::Severity::Error, "Qelfog~: no buffer~ "), reported)
        << c.what;
    if (std::string(c.what) == "invalid" || std::string(c.what) == "muted") {
      // Nothing advanced: the accumulator and the position are untouched.
      EXPECT_EQ(rec(f)->pulse_acc, 0) << c.what;
    }
  }
  // No creation argument: every DSP set-up reports the empty name; "set" binds a buffer.
  t_buffer *played = buffer("snd", constant(100, 1.0f));
  t_object *f = make("fog~");
  patch.send(f, 0, "bang");
  zhost::Probe &pr = patch.probe(f, 0);
  patch.dsp_start(kSr, kVs);
  EXPECT_EQ(lines_with("Qelfog~: no buffer~ "), 1u);
  patch.step(2);
  EXPECT_EQ(first_nonzero(pr.samples()), -1);
  patch.send(f, 0, "set snd");
  patch.step(2);
  EXPECT_EQ(first_nonzero(pr.samples()), 129);  // the grain waited out its sample and plays now
  EXPECT_EQ(played->b_inuse, 0);                // every vector gave its use back
  patch.send(f, 0, "set nothing");
  EXPECT_EQ(lines_with("Qelfog~: no buffer~ nothing"), 1u);
}

TEST_F(Fog, DoubleClickOpensTheBuffer) {
  buffer("snd", constant(10, 1.0f));
  t_object *f = make("fog~ snd");
  EXPECT_TRUE(patch.dblclick(f));
  EXPECT_TRUE(zhost::console::contains("snd: 10 frames"));
}

// A "bang" or "start" asked for while the chain is stopped, played after the chain restarted at
// another rate: the grain has its envelope at the rate it plays at.
TEST_F(Fog, AGrainAskedForWhileStoppedPlaysItsEnvelopeAtTheNewRate) {
  for (double sr : {96000.0, 8000.0}) {
    for (const char *msg : {"bang", "start"}) {
      SCOPED_TRACE(std::string(msg) + " at " + std::to_string(sr));
      zhost::Patch p2;
      t_object *f = fog_on_ones(p2, "fog~ snd");
      p2.send(f, 2, "1");
      p2.send(f, 6, "20");
      p2.send(f, 7, "40");
      p2.send(f, 8, "20");
      zhost::Probe &pr = p2.probe(f, 0);
      p2.dsp_start(kSr, kVs);
      p2.send(f, 0, "bang");  // a grain at the first rate
      p2.step(60);
      p2.dsp_stop();
      p2.send(f, 0, msg);
      p2.dsp_start(sr, kVs);
      pr.clear();
      p2.step(static_cast<int>(0.1 * sr / kVs));
      // The grain waits one sample: sample i lies i / sr after its exact onset.
      expect_grain_envelopes(pr.samples(), {0}, 1, 0.020, 0.040, 0.020, sr);
    }
  }
}

// With "atten" 0 a grain has no final decay: it plays its length to the sample (its first played
// sample lies 1 / sr after its exact onset, and it plays the whole samples of debatt - 1 / sr),
// every sample at full amplitude, and then nothing.
TEST_F(Fog, AttenZeroPlaysExactlyItsLength) {
  struct Case {
    const char *debatt;  // ms
    long played;         // truncate(debatt * sr - 1)
  } cases[] = {{"5", 219}, {"2", 87}, {"7.5", 329}, {"0.1", 3}};
  for (const Case &c : cases) {
    zhost::Patch p2;
    t_object *f = fog_on_ones(p2, "fog~ snd");
    zhost::Probe &pr = p2.probe(f, 0);
    p2.dsp_start(kSr, kVs);
    p2.send(f, 0, std::string("trigger 0 0 0.5 1 0 0 ") + c.debatt + " 0");
    p2.step(10);
    std::vector<double> out = pr.samples();
    EXPECT_EQ(out[0], 0) << c.debatt;
    for (long i = 1; i <= c.played; ++i)
      ASSERT_EQ(out[static_cast<size_t>(i)], 0.5) << c.debatt << " sample " << i;
    for (size_t i = static_cast<size_t>(c.played + 1); i < out.size(); ++i)
      ASSERT_EQ(out[i], 0) << c.debatt << " sample " << i;
  }
}

// The short way of reading (all four frames inside the buffer) up to the buffer's inner end and
// the wrapped way beyond it, against 4-point Lagrange interpolation on the frames taken modulo
// the frame count, with the table's fraction (a multiple of 1/256). Under AddressSanitizer a read
// past the buffer's samples fails the test.
TEST_F(Fog, ReadingAtTheInnerEndStaysInsideTheBuffer) {
  for (long chans : {1L, 2L}) {
    const long frames = 50;
    std::vector<float> s(static_cast<size_t>(frames * chans));
    for (long f = 0; f < frames; ++f)
      for (long c = 0; c < chans; ++c)
        s[static_cast<size_t>(f * chans + c)] = c == 0 ? static_cast<float>((f * 7) % 13) : -50.0f;
    zhost::Patch p2;
    t_buffer *b = p2.make_buffer("edge", 0, 1, kSr);
    zhost::buffer_set(b, frames, chans, kSr, s.data());
    t_object *f = p2.create("fog~ edge");
    p2.send(f, 6, "0");
    p2.send(f, 7, "2");
    p2.send(f, 2, "1");
    p2.send(f, 3, "0.125");
    // The first played sample reads at phase position * sr + 1 = frames - 3.4: no phase lies
    // near a multiple of 1/256.
    p2.send(f, 0, std::to_string((frames - 4.4) * 1000 / kSr));
    p2.send(f, 0, "bang");
    zhost::Probe &pr = p2.probe(f, 0);
    p2.dsp_start(kSr, kVs);
    p2.step(1);
    std::vector<double> out = pr.samples();
    for (int n = 0; n < 48; ++n) {
      const double phase = frames - 3.4 + 0.125 * n;
      const double fl = std::floor(phase), a = std::floor((phase - fl) * 256) / 256;
      auto at = [&](double k) {
        long i = static_cast<long>(k) % frames;
        return static_cast<double>(s[static_cast<size_t>(i * chans)]);
      };
      const double w0 = -a * (a - 1) * (a - 2) / 6, w1 = (a + 1) * (a - 1) * (a - 2) / 2;
      const double w2 = -(a + 1) * a * (a - 2) / 2, w3 = (a + 1) * a * (a - 1) / 6;
      const double want =
          w0 * at(fl - 1 + frames) + w1 * at(fl) + w2 * at(fl + 1) + w3 * at(fl + 2);
      ASSERT_NEAR(out[static_cast<size_t>(1 + n)], want, 1e-5) << chans << " phase " << phase;
    }
  }
}

// Handlers that start and reset grains and change every setting while the signal routine runs
// in its own thread (PSOLA mode on and off, "getfog"): the lists stay whole, every grain is
// either free or active exactly once, and (under ThreadSanitizer) no field is shared without
// synchronisation.
TEST_F(Fog, HandlersAndSignalRoutineShareThePool) {
  t_object *f = fog("snd 2");
  t_sdif_buffer *sb = patch.make_sdif_buffer("ps");
  for (int k = 0; k < 20; ++k)
    zhost::sdif_add_frame(
        sb, 0.01 * k, {zhost::SdifMatrix{"1PSO", 1, 7, false, {441.0 * k, 100, 1, 0, 0, 0, 0}}});
  patch.send(f, 1, "2000");
  patch.send(f, 7, "30");
  patch.probe(f, 0);
  patch.dsp_start(kSr, kVs);
  patch.start_realtime();
  std::atomic<bool> stop{false};
  std::thread other([&] {
    const char *msgs[] = {"trigger 1 10 0.1", "bang",           "trigger 2 20 0.2 1.5 30 4 25 6",
                          "vectors 0.3 0 0",  "panmix 0.2 0.8", "setPs ps",
                          "time 0.05",        "onoff 1",        "getfog",
                          "pitch 1.2",        "ps_cf 0.5",      "fund 120",
                          "offset 40",        "VUV 0.1",        "interp 0",
                          "onoff 0"};
    for (int n = 0; !stop.load(); ++n) {
      patch.send(f, 0, msgs[n % 16]);
      patch.send(f, 1 + n % 8, n % 3 == 0 ? "5" : "30");
      std::this_thread::sleep_for(std::chrono::microseconds(50));
    }
  });
  for (int i = 0; i < 400; ++i) {
    patch.send(f, 0, i % 50 == 0 ? "reset" : "start 2");
    patch.send(f, 1, "2000");
    patch.send(f, 0, i % 2 ? "40" : "panmix 1 0");
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  stop.store(true);
  other.join();
  patch.stop_realtime();
  patch.step(1);  // takes any start still handed over

  expect_pool_whole(rec(f)->grains, rec(f)->starts.free_claims);
}

}  // namespace
