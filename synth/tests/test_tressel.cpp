// tressel~ loaded from its plug-in and driven through the host: creation, messages, the FOF
// resonator against its closed form, period timing, octaviation, channels and the pool limit.
#include <atomic>
#include <chrono>
#include <cmath>
#include <thread>

#include "synth/src/tressel.h"
#include "synth_fixture.h"

namespace {

t_tressel *rec(t_object *x) { return reinterpret_cast<t_tressel *>(x); }

// FOFs in the active list.
int active(t_object *x) {
  int n = 0;
  for (const t_fof *g = rec(x)->grains[0].next; g; g = g->next) ++n;
  return n;
}

using Tressel = SynthTest;

TEST_F(Tressel, CreationForms) {
  struct Case {
    const char *box;
    int64_t formants;
    int outlets;
    const char *line;
  } cases[] = {
      {"tressel~", 1, 1, ""},
      {"tressel~ 3", 3, 1, ""},
      {"tressel~ 12", 10, 1, "tressel~: maximum # of formants is 10"},
      {"tressel~ 3 0", 3, 0, ""},
      {"tressel~ 3 3", 3, 3, ""},
      {"tressel~ 2 20", 2, 20, ""},
      {"tressel~ 2 -4", 2, 0, ""},
      {"tressel~ -2", 0, 1, ""},
      {"tressel~ 0", 0, 1, ""},
      {"tressel~ 2.7 2.2", 2, 2, ""},
      {"tressel~ 1 100000", 1, 4096, "tressel~: # of chans set to 4096: the maximum"},
  };
  for (const Case &c : cases) {
    zhost::console::clear();
    t_object *x = make(c.box);
    ASSERT_NE(x, nullptr);
    EXPECT_EQ(rec(x)->nformants, c.formants) << c.box;
    EXPECT_EQ(patch.num_outlets(x), c.outlets) << c.box;
    EXPECT_EQ(patch.num_inlets(x), 2) << c.box;
    if (*c.line) {
      EXPECT_EQ(lines_with(c.line), 1u) << c.box;
    }
  }
  t_object *x = make("tressel~");
  const t_formant_settings &f = rec(x)->msg.formants[0];
  EXPECT_EQ(f.amp, 0);
  EXPECT_EQ(f.freq, 440);
  EXPECT_EQ(f.bw, 10);
  EXPECT_EQ(rec(x)->msg.fundamental.value, 100);
  EXPECT_EQ(patch.assist(x, ASSIST_INLET, 0), "(signal/float) Fundamental freq (Hz)");
  EXPECT_EQ(patch.assist(x, ASSIST_INLET, 1),
            "(float) ocatviation coefficient (optional - default 0)");
  EXPECT_EQ(patch.assist(x, ASSIST_OUTLET, 0), "(signal) channel 1");
  // Silent until a formant gets an amplitude.
  std::vector<double> out = play(x, 2000);
  EXPECT_EQ(first_nonzero(out), -1);
}

// A FOF from "bang" (onset at the vector's first sample, corr 0) against
// amp e^(-pi bw t) sin(2 pi f t) under 0.5 (1 - cos(pi t / tex)) and the final decay.
TEST_F(Tressel, ResonatorMatchesTheClosedForm) {
  struct Case {
    const char *formant;  // amp freq bw tex debatt atten
    double amp, freq, bw, tex, atten;
    long played, attack, decay;
    double dcorr;  // in samples
  } cases[] = {
      {"1 1 440 10 7 10 3", 1, 440, 10, 0.007, 0.003, 573, 307, 131, 1.0},
      {"1 0.8 1000 50 5 12 4", 0.8, 1000, 50, 0.005, 0.004, 705, 219, 175, 0.8},
      {"1 0.5 2000 0 2 5 2", 0.5, 2000, 0, 0.002, 0.002, 308, 87, 87,
       0.5},  // bandwidth 0: undamped
  };
  for (const Case &c : cases) {
    zhost::Patch p2;
    t_object *x = p2.create("tressel~");
    p2.send(x, 0, "0");  // no periods
    p2.send(x, 0, std::string("formant ") + c.formant);
    p2.send(x, 0, "bang");
    zhost::Probe &pr = p2.probe(x, 0);
    p2.dsp_start(kSr, kVs);
    p2.step(16);
    std::vector<double> out = pr.samples();
    for (long n = 0; n < c.played; ++n) {
      double t = n / kSr;
      double e = c.amp * std::exp(-M_PI * c.bw * t) * std::sin(2 * M_PI * c.freq * t);
      if (n < c.attack) e *= 0.5 * (1 - std::cos(M_PI * t / c.tex));
      long k = n - (c.played - c.decay);
      if (k >= 0) e *= 0.5 * (1 + std::cos(M_PI * (c.dcorr + k) / (c.atten * kSr)));
      ASSERT_NEAR(out[static_cast<size_t>(n)], e, 1e-10) << c.formant << " sample " << n;
    }
    EXPECT_NE(out[static_cast<size_t>(c.played - 1)], 0) << c.formant;
    for (size_t i = static_cast<size_t>(c.played); i < out.size(); ++i)
      ASSERT_EQ(out[i], 0) << c.formant << " " << i;
  }
}

TEST_F(Tressel, ZeroTimesGiveOneSampleFofs) {
  t_object *x = make("tressel~");
  patch.send(x, 0, "0");
  patch.send(x, 0, "formant 1 1 1000 0 0 0 0");
  patch.send(x, 0, "bang");
  patch.dsp_start(kSr, kVs);
  patch.step(1);
  EXPECT_EQ(rec(x)->grains[0].next, nullptr);  // played its one sample (sin 0) and ended
  EXPECT_EQ(rec(x)->starts.free_claims, 100);
}

TEST_F(Tressel, MadeUnderAHostRateOfZeroPlaysAtTheChainRate) {
  zhost::set_sample_rate(0);
  t_object *x = make("tressel~");
  zhost::set_sample_rate(kSr);
  zhost::Probe &p = patch.probe(x, 0);
  patch.dsp_start(kSr, kVs);
  // The DSP set-up derived nyquist from the chain's rate: 1000 Hz is taken.
  patch.send(x, 0, "formant 1 1 1000 50 0.5 1 1");
  EXPECT_EQ(rec(x)->msg.formants[0].freq, 1000);
  run(1000);
  EXPECT_EQ(onsets(p.samples()), (std::vector<long>{441, 882}));
}

TEST_F(Tressel, PeriodsAt100Hz) {
  t_object *x = make("tressel~");
  patch.send(x, 0, "formant 1 1 1000 50 0.5 1 1");
  std::vector<double> out = play(x, 1400);
  EXPECT_EQ(onsets(out), (std::vector<long>{441, 882, 1323}));
  // The first sample lies 1 / (100 sr) after the exact onset (the accumulator starts at 1).
  const double corr = 1 / (100 * kSr);
  const double v = std::exp(-M_PI * 50 * corr) * std::sin(2 * M_PI * 1000 * corr) * 0.5 *
                   (1 - std::cos(M_PI * corr / 0.0005));
  EXPECT_NEAR(out[441], v, std::fabs(v) * 1e-6);

  // A signal at inlet 0 drives the periods sample by sample.
  t_object *y = make("tressel~");
  patch.send(y, 0, "formant 1 1 1000 50 0.5 1 1");
  patch.feed(y, 0, std::vector<double>(4000, 200.0));
  zhost::Probe &py = patch.probe(y, 0);
  patch.dsp_start(kSr, kVs);
  run(700);
  EXPECT_EQ(onsets(py.samples()), (std::vector<long>{221, 441, 662}));
}

TEST_F(Tressel, AnOverflowedAccumulatorStartsAgain) {
  t_object *x = make("tressel~");
  patch.send(x, 0, "formant 1 1 1000 50 0.5 1 1");
  patch.send(x, 0, "1e308");
  zhost::Probe &p = patch.probe(x, 0);
  patch.dsp_start(kSr, kVs);
  patch.step(1);
  patch.send(x, 0, "100");
  run(1000);
  std::vector<double> out = p.samples();
  std::vector<long> on = onsets(std::vector<double>(out.begin() + 200, out.end()));
  // From 0 the periods fall exactly on samples: each FOF's first sample is sin(0) = 0.
  EXPECT_EQ(on, (std::vector<long>{64 + 441 + 1 - 200, 64 + 882 + 1 - 200}));
}

// A fundamental far above the rate for 300 ms, then 100 Hz: the periods follow the new
// fundamental from its first period instead of staying silent while the accumulator pays off
// what the high fundamental built up.
TEST_F(Tressel, PeriodsFollowAFundamentalBackInRangeWithinOnePeriod) {
  t_object *x = make("tressel~");
  patch.send(x, 0, "formant 1 1 1000 50 0.5 1 1");
  patch.send(x, 0, "1e6");
  zhost::Probe &p = patch.probe(x, 0);
  patch.dsp_start(kSr, kVs);
  patch.step(207);  // 300 ms
  const long s = 207 * kVs;
  patch.send(x, 0, "100");
  run(44100);
  std::vector<double> out = p.samples();
  std::vector<long> on = onsets(std::vector<double>(out.begin() + s + 200, out.end()));
  ASSERT_GE(on.size(), 99u);
  // Each FOF's first sample is sin(0) = 0.
  EXPECT_EQ(on[0] + 200, 441 + 1);
  for (size_t k = 1; k < on.size(); ++k) EXPECT_EQ(on[k] - on[k - 1], 441) << k;
}

// The two defences against denormal arithmetic, each on its own. The resonator state: a
// bandwidth of 9730 Hz halves a FOF's resonator every sample, so that it would spend some 50
// samples in the denormal range on its way to 0; it is set to 0 first, as the state after every
// vector shows (FOFs begin at many offsets within the vectors).
TEST_F(Tressel, TheResonatorStateNeverTurnsDenormal) {
  t_object *x = make("tressel~ 1");
  patch.send(x, 0, "formant 1 1 1000 9730 1 200 1");
  patch.send(x, 0, "23");
  zhost::Probe &l = patch.probe(x, 0);
  patch.dsp_start(kSr, 16);
  long checked = 0;
  for (int v = 0; v < 44100 / 16; ++v) {
    patch.step(1);
    for (const t_fof *g = rec(x)->grains[0].next; g; g = g->next, ++checked) {
      ASSERT_NE(std::fpclassify(g->y1), FP_SUBNORMAL) << "vector " << v;
      ASSERT_NE(std::fpclassify(g->y2), FP_SUBNORMAL) << "vector " << v;
    }
  }
  EXPECT_GT(checked, 1000);
  EXPECT_GT(onsets(l.samples()).size(), 15u);
}

// The output flush: FOFs of normal size through a gain of 1e-300 give products that are
// denormal in single precision (and, as the FOF decays, in double precision); the outlet gets 0
// instead, also with a bandwidth at the Nyquist frequency.
TEST_F(Tressel, NoOutletEmitsADenormalSample) {
  for (const char *bw : {"80", "22050"}) {
    zhost::Patch p2;
    t_object *x = p2.create("tressel~ 1 2");
    p2.send(x, 0, "vectors 1e-300 0 0");
    p2.send(x, 0, std::string("formant 1 1 1000 ") + bw + " 1 200 1");
    p2.send(x, 0, "20");
    zhost::Probe &l = p2.probe(x, 0);
    zhost::Probe &r = p2.probe(x, 1);
    p2.dsp_start(kSr, kVs);
    p2.step(44100 / kVs);
    EXPECT_NE(first_nonzero(l.samples()), -1) << bw;
    EXPECT_EQ(subnormals(l.samples()), 0) << bw;
    EXPECT_EQ(subnormals(r.samples()), 0) << bw;
    EXPECT_EQ(first_nonzero(r.samples()), -1) << bw;
  }
}

// A "bang" asked for while the chain is stopped, played after the chain restarted at another
// rate: the FOF has its frequency, damping and envelope at the rate it plays at.
TEST_F(Tressel, AFofAskedForWhileStoppedPlaysAtTheNewRate) {
  for (double sr : {96000.0, 8000.0}) {
    SCOPED_TRACE(sr);
    zhost::Patch p2;
    t_object *x = p2.create("tressel~");
    p2.send(x, 0, "0");  // no periods
    p2.send(x, 0, "formant 1 1 700 40 4 15 5");
    zhost::Probe &pr = p2.probe(x, 0);
    p2.dsp_start(kSr, kVs);
    p2.send(x, 0, "bang");  // a FOF at the first rate
    p2.step(20);
    p2.dsp_stop();
    p2.send(x, 0, "bang");
    p2.dsp_start(sr, kVs);
    pr.clear();
    p2.step(static_cast<int>(0.03 * sr / kVs));
    const std::vector<double> out = pr.samples();
    // Up to the final decay (whose first sample the rounding of the sample counts decides)
    // against the closed form; then the FOF's end.
    const double tex = 0.004, tmax = 0.015, atten = 0.005;
    long checked = 0;
    for (long n = 0; n < static_cast<long>(tmax * sr) - 2; ++n) {
      const double t = n / sr;
      if (std::fabs(t - tex) < 2 / sr) continue;
      double e = std::exp(-M_PI * 40 * t) * std::sin(2 * M_PI * 700 * t);
      if (t < tex) e *= 0.5 * (1 - std::cos(M_PI * t / tex));
      ASSERT_NEAR(out[static_cast<size_t>(n)], e, 1e-9) << "sample " << n;
      ++checked;
    }
    long last = static_cast<long>(out.size()) - 1;
    while (last > 0 && out[static_cast<size_t>(last)] == 0) --last;
    EXPECT_NEAR(last, (tmax + atten) * sr, 2);
    EXPECT_GT(checked, 100);
  }
}

// The frequency of the samples first .. first + n - 1 of a sine: from the first and the last of
// their crossings of 0 (each placed by linear interpolation), half a period apart each.
double crossing_frequency(const std::vector<double> &v, long first, long n, double sr) {
  double t0 = -1, t1 = -1;
  long count = 0;
  for (long i = first + 1; i < first + n; ++i) {
    const double a = v[static_cast<size_t>(i - 1)], b = v[static_cast<size_t>(i)];
    if ((a < 0) == (b < 0)) continue;
    const double t = (static_cast<double>(i - 1) + a / (a - b)) / sr;
    if (t0 < 0) t0 = t;
    t1 = t;
    ++count;
  }
  return count > 1 ? (count - 1) / (2 * (t1 - t0)) : 0;
}

// A DSP restart at another rate with no formant message between: the FOFs of the periods play
// the formant's frequency at the new rate.
TEST_F(Tressel, AfterARestartAtAnotherRateTheFofsPlayTheirFrequency) {
  for (double sr : {48000.0, 96000.0, 22050.0}) {
    SCOPED_TRACE(sr);
    zhost::Patch p2;
    t_object *x = p2.create("tressel~");
    p2.send(x, 0, "formant 1 1 1000 0 1 20 5");
    p2.send(x, 0, "30");
    zhost::Probe &pr = p2.probe(x, 0);
    p2.dsp_start(kSr, kVs);
    p2.step(40);
    EXPECT_NEAR(crossing_frequency(pr.samples(), first_nonzero(pr.samples()) + 100, 700, kSr), 1000,
                1);
    p2.dsp_stop();
    p2.dsp_start(sr, kVs);
    pr.clear();
    p2.step(static_cast<int>(0.1 * sr / kVs));
    const std::vector<double> out = pr.samples();
    // The first whole FOF after the restart, between its attack (1 ms) and its decay (20 ms).
    long first = first_nonzero(out);
    while (first >= 0 && first < static_cast<long>(out.size()) &&
           out[static_cast<size_t>(first)] != 0)
      ++first;
    first = first_nonzero(out, first);
    ASSERT_GT(first, 0);
    EXPECT_NEAR(crossing_frequency(out, first + static_cast<long>(0.002 * sr),
                                   static_cast<long>(0.016 * sr), sr),
                1000, 1);
  }
}

// "panmix" or "vectors" as the last message before the chain starts moves the FOFs of the
// periods.
TEST_F(Tressel, AGainMessageJustBeforeTheChainStartsMovesTheSound) {
  for (const char *msg : {"panmix 0 1", "vectors 1 0 0"}) {
    SCOPED_TRACE(msg);
    zhost::Patch p2;
    t_object *x = p2.create("tressel~ 1 2");
    p2.send(x, 0, "formant 1 1 1000 0 0.5 1 1");
    p2.send(x, 0, "100");
    p2.send(x, 0, msg);
    expect_right_only(p2, x);
  }
}

TEST_F(Tressel, OctaviationSilencesEverySecondPeriod) {
  t_object *x = make("tressel~ 3");
  for (int k = 1; k <= 3; ++k)
    patch.send(x, 0,
               "formant " + std::to_string(k) + " 1 " + std::to_string(500 * k) + " 50 0.5 1 1");
  patch.send(x, 1, "1");
  zhost::Probe &p = patch.probe(x, 0);
  patch.dsp_start(kSr, kVs);
  patch.step(7);  // through the first period (sample 441)
  EXPECT_EQ(active(x), 3);
  run(2400 - 7 * 64);
  EXPECT_EQ(onsets(p.samples()), (std::vector<long>{441, 1323, 2205}));
}

TEST_F(Tressel, ChannelCounts) {
  struct Case {
    const char *box;
    const char *msg;
    std::vector<double> gains;  // peak of each outlet relative to outlet 0 of a mono FOF
    const char *line;
  } cases[] = {
      {"tressel~ 1 3", "vectors 0.5 0.5 0.5", {1, 0, 0}, ""},
      {"tressel~ 1 3", "panmix 0.5 0.5 0.5", {1, 0, 0}, ""},
      {"tressel~ 1 10", "vectors 0.5 0.5 0.5", {1, 0, 0, 0, 0, 0, 0, 0, 0, 0}, ""},
      {"tressel~ 1 4", "vectors 0.25 0.5 1", {0.375, 0.125, 0.125, 0.375}, ""},
      {"tressel~ 1 2", "panmix 0.3 0.6", {0.3, 0.6}, ""},
      {"tressel~ 1 2", "panmix 0.3", {1, 0}, "tressel~:panmix list --> wrong number of arguments"},
      {"tressel~ 1 2",
       "panmix 1 2 3 4 5 6 7 8 9",
       {1, 0},
       "tressel~:panmix list:too many arguments"},
      {"tressel~ 1 2", "vectors 1", {1, 0}, "tressel~:vector list --> wrong number of arguments"},
      {"tressel~ 1 0", "bang", {}, ""},
  };
  for (const Case &c : cases) {
    zhost::Patch p2;
    zhost::console::clear();
    t_object *x = p2.create(c.box);
    p2.send(x, 0, "0");
    p2.send(x, 0, "formant 1 1 1000 0 0.5 1 1");
    p2.send(x, 0, c.msg);
    p2.send(x, 0, "bang");
    std::vector<zhost::Probe *> probes;
    for (size_t j = 0; j < c.gains.size(); ++j) probes.push_back(&p2.probe(x, static_cast<int>(j)));
    p2.dsp_start(kSr, kVs);
    p2.step(4);
    const double ref = std::sin(2 * M_PI * 1000 * 30 / kSr);  // sample 30, after the attack
    for (size_t j = 0; j < c.gains.size(); ++j)
      EXPECT_NEAR(probes[j]->samples()[30], c.gains[j] * ref, 1e-12)
          << c.box << " / " << c.msg << " outlet " << j;
    if (*c.line) {
      EXPECT_EQ(lines_with(c.line), 1u) << c.msg;
    }
    // The FOF has ended and gone back to the pool.
    EXPECT_EQ(rec(x)->grains[0].next, nullptr) << c.box;
  }
}

TEST_F(Tressel, MessagesAndTheirRules) {
  struct Case {
    const char *msg;
    const char *line;
  } cases[] = {
      {"trigger 1", "tressel~:trigger:too few arguments-minimum is two: formant# and delay"},
      {"trigger 1 2 3 4 5 6 7 8 9", "tressel~:trigger:too many arguments"},
      {"trigger 11 0", "tressel~:trigger:formant number invalid"},
      {"trigger 0 0", "tressel~:trigger:formant number invalid"},
      {"formant 1 2 3", "tressel~:formant list:wrong number of arguments"},
      {"formant 11 1 1 1 1 1 1", "tressel~:formant list:formant number invalid"},
      {"start 1 2", "tressel~:start:too many arguments"},
  };
  t_object *x = make("tressel~ 10");
  for (const Case &c : cases) {
    zhost::console::clear();
    patch.send(x, 0, c.msg);
    EXPECT_EQ(lines_with(c.line), 1u) << c.msg;
    EXPECT_EQ(rec(x)->msg.fundamental.value, 100) << c.msg;
    EXPECT_EQ(rec(x)->grains[0].next_free, &rec(x)->grains[1]) << c.msg;
  }
  // "formant" for formant 10 changes only that formant.
  patch.send(x, 0, "formant 10 0.5 30000 -3 0 -1 4");
  for (int k = 0; k < 9; ++k) EXPECT_EQ(rec(x)->msg.formants[k].freq, 440) << k;
  const t_formant_settings &f = rec(x)->msg.formants[9];
  EXPECT_EQ(f.amp, 0.5);
  EXPECT_EQ(f.freq, 440);  // above nyquist: kept
  EXPECT_EQ(f.bw, 10);     // negative: kept
  EXPECT_EQ(f.tex, 0);
  EXPECT_EQ(f.debatt, 0);
  EXPECT_DOUBLE_EQ(f.atten, 0.004);
  EXPECT_EQ(rec(x)->msg.fundamental.value, 100);
  patch.send(x, 1, "2.5");
  EXPECT_EQ(rec(x)->msg.octaviation, 2.5);
  patch.send(x, 0, "-40");
  EXPECT_EQ(rec(x)->msg.fundamental.value, 0);
}

TEST_F(Tressel, TriggerStopsThePeriods) {
  t_object *x = make("tressel~");
  patch.send(x, 0, "formant 1 1 1000 50 0.5 1 1");
  // A frequency above nyquist keeps the formant's 1000 Hz; the FOF waits 10 ms exactly.
  patch.send(x, 0, "trigger 1 10 1 30000 50 0.5 1 1");
  EXPECT_EQ(rec(x)->msg.fundamental.value, 0);
  EXPECT_EQ(rec(x)->msg.formants[0].freq, 1000);
  zhost::Probe &p = patch.probe(x, 0);
  patch.dsp_start(kSr, kVs);
  run(3000);
  std::vector<double> out = p.samples();
  EXPECT_EQ(onsets(out), (std::vector<long>{442}));  // sample 441 is sin(0) = 0
  EXPECT_NEAR(out[442],
              std::exp(-M_PI * 50 / kSr) * std::sin(2 * M_PI * 1000 / kSr) * 0.5 *
                  (1 - std::cos(M_PI / (0.0005 * kSr))),
              1e-12);
  // A new fundamental starts the periods again.
  patch.send(x, 0, "100");
  p.clear();
  run(1000);
  EXPECT_NE(first_nonzero(p.samples()), -1);
}

// Two triggers of one formant before one vector: each FOF plays the settings its trigger gave
// (outlet 0 the first FOF, outlet 1 the second).
TEST_F(Tressel, TwoTriggersInOneVectorKeepTheirSettings) {
  t_object *x = make("tressel~ 1 2");
  patch.send(x, 0, "panmix 1 0");
  patch.send(x, 0, "trigger 1 0 1 1000 50 0.5 1 1");
  patch.send(x, 0, "panmix 0 1");
  patch.send(x, 0, "trigger 1 0 0.5 2000 0 0.5 1 1");
  zhost::Probe &p0 = patch.probe(x, 0);
  zhost::Probe &p1 = patch.probe(x, 1);
  patch.dsp_start(kSr, kVs);
  run(128);
  struct Fof {
    const zhost::Probe *p;
    double amp, freq, bw;
  } fofs[] = {{&p0, 1, 1000, 50}, {&p1, 0.5, 2000, 0}};
  // Between the attack (21 samples) and the final decay (from sample 45): the bare resonator.
  for (const Fof &f : fofs)
    for (long n = 22; n < 45; ++n) {
      const double t = n / kSr;
      ASSERT_NEAR(f.p->samples()[static_cast<size_t>(n)],
                  f.amp * std::exp(-M_PI * f.bw * t) * std::sin(2 * M_PI * f.freq * t), 1e-10)
          << f.freq << " sample " << n;
    }
}

TEST_F(Tressel, ResetAndStart) {
  t_object *x = make("tressel~ 2");
  patch.send(x, 0, "0");
  patch.send(x, 0, "formant 1 1 1000 0 0.5 20 1");
  patch.send(x, 0, "formant 2 1 1500 0 0.5 20 1");
  patch.send(x, 0, "start 5");  // both formants wait truncate(220.5) = 220 samples
  zhost::Probe &p = patch.probe(x, 0);
  patch.dsp_start(kSr, kVs);
  run(300);
  EXPECT_EQ(first_nonzero(p.samples()), 220);  // 0.5 / sr after the exact onset
  patch.send(x, 0, "reset");
  run(200);
  std::vector<double> out = p.samples();
  EXPECT_NE(out[static_cast<size_t>(5 * 64)], 0);  // one more sample each, then silence
  EXPECT_EQ(first_nonzero(out, 5 * 64 + 1), -1);
  EXPECT_EQ(rec(x)->grains[0].next, nullptr);
}

TEST_F(Tressel, TooManyOverlaps) {
  t_object *x = make("tressel~ 3");
  for (int k = 1; k <= 3; ++k)
    patch.send(x, 0,
               "formant " + std::to_string(k) + " 0.1 " + std::to_string(500 * k) + " 50 5 100 5");
  patch.send(x, 0, "10000");
  patch.probe(x, 0);
  patch.dsp_start(kSr, kVs);
  patch.step(2);
  EXPECT_EQ(lines_with("tressel~:too many overlaps"), 0u);
  patch.step(3);
  EXPECT_EQ(lines_with("tressel~:too many overlaps"), 3u);  // one per vector
  EXPECT_EQ(active(x), 100);
  patch.send(x, 0, "bang");
  EXPECT_EQ(lines_with("tressel~: FOF needs more overlaps"), 1u);
}

// Handlers that start, reset and change formants, gains, fundamental and octaviation while the
// signal routine runs in its own thread: the lists stay whole, every FOF is either free or active
// exactly once, and (under ThreadSanitizer) no field is shared without synchronisation.
TEST_F(Tressel, HandlersAndSignalRoutineShareThePool) {
  t_object *x = make("tressel~ 4 2");
  for (int k = 1; k <= 4; ++k)
    patch.send(x, 0,
               "formant " + std::to_string(k) + " 0.2 " + std::to_string(400 * k) + " 60 3 30 10");
  patch.send(x, 0, "300");
  patch.probe(x, 0);
  patch.dsp_start(kSr, kVs);
  patch.start_realtime();
  std::atomic<bool> stop{false};
  std::thread other([&] {
    const char *msgs[] = {"formant 2 0.3 900 80 2 20 5",
                          "vectors 0.4 0 0",
                          "panmix 0.5 0.5",
                          "trigger 3 5 0.1 1500 90 2 10 4",
                          "bang",
                          "250",
                          "formant 1 0.1 500 0 1 1 1"};
    for (int n = 0; !stop.load(); ++n) {
      patch.send(x, 0, msgs[n % 7]);
      patch.send(x, 1, n % 2 ? "0" : "1.5");
      std::this_thread::sleep_for(std::chrono::microseconds(50));
    }
  });
  for (int i = 0; i < 400; ++i) {
    patch.send(x, 0, i % 50 == 0 ? "reset" : "start 1");
    patch.send(x, 0, "400");
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  stop.store(true);
  other.join();
  patch.stop_realtime();
  patch.step(1);  // takes any start still handed over

  expect_pool_whole(rec(x)->grains, rec(x)->starts.free_claims);
}

}  // namespace
