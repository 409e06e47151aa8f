// fog~ in PSOLA mode: marker events from the 1PSO matrices of SDIF-buffer frames.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <fstream>
#include <thread>

#include "fog_rig.h"

namespace {

using Psola = SynthTest;

TEST_F(Psola, VoicedEventCrossfadesTwoGrainsAndSetsTheClock) {
  Rig r;
  r.frames(1);
  r.p.send(r.f, 0, "setPs ps");
  r.start();
  t_object *f = r.f;
  std::vector<const t_grain *> g = r.active();
  ASSERT_EQ(g.size(), 2u);
  EXPECT_NEAR(g[1]->amp, 0.5, 1e-6);  // pass A on the frame at 20 ms, weight 1 - w
  EXPECT_NEAR(g[0]->amp, 0.5, 1e-6);
  EXPECT_NEAR(g[1]->phase - 0.02 * kSr, g[0]->phase - 0.03 * kSr, 1e-2);
  // Attack over one period, reached offset (0.1 s) after the tick: delay = 0.1 - 0.01.
  EXPECT_EQ(g[0]->delay + kVs, static_cast<int64_t>(kSr * static_cast<double>(0.09f) + 1));
  EXPECT_NEAR(rec(f)->rate, 100, 1e-3);
  EXPECT_NEAR(rec(f)->ps_tex, 0.01, 1e-6);
  EXPECT_NEAR(rec(f)->ps_atten, 0.01, 1e-6);
  EXPECT_EQ(rec(f)->live.density.value, 0);

  // The clock ticks at the frames' fundamental: about one event per 441 samples.
  r.p.step(441 * 3 / 64);
  EXPECT_GE(r.active().size(), 6u);
}

// PSOLA at a chain rate other than the host's rate at creation, above it too: the marker clock
// ticks from the first sample on and then at the frames' fundamental.
TEST_F(Psola, PlaysAtTheChainRate) {
  struct Case {
    double created, chain;
  } cases[] = {{44100, 44100}, {44100, 48000}, {44100, 96000}, {22050, 44100}, {44100, 22050}};
  for (const Case &c : cases) {
    SCOPED_TRACE(std::to_string(c.created) + " -> " + std::to_string(c.chain));
    zhost::set_sample_rate(c.created);
    Rig r;
    zhost::set_sample_rate(kSr);
    r.frames(1);
    r.p.send(r.f, 0, "setPs ps");
    r.p.send(r.f, 0, "25");
    zhost::Probe &pr = r.p.probe(r.f, 0);
    r.p.dsp_start(c.chain, kVs);
    r.p.send(r.f, 0, "onoff 1");
    r.p.step(1);
    EXPECT_EQ(r.active().size(), 2u) << "an event in the first vector";
    EXPECT_NEAR(rec(r.f)->rate, 100, 1e-3);
    r.p.step(static_cast<int>(0.3 * c.chain / kVs));
    const std::vector<double> out = pr.samples();
    EXPECT_GT(*std::max_element(out.begin(), out.end()), 0.5);
  }
}

TEST_F(Psola, EventVariants) {
  struct Case {
    const char *msgs;  // sent before PSOLA mode starts, ';'-separated
    size_t grains;
    double amp0;  // amplitude of the newest grain
    double ps_tex, ps_atten, rate;
  } cases[] = {
      {"interp 0", 1, 1, 0.01, 0.01, 100},
      {"3:2", 2, 0.5, 0.005, 0.005, 100},  // transposition 2: half periods
      {"3:0.5", 2, 0.5, 0.01, 0.02, 100},  // 0.5: full attack, twice the decay
      {"ps_cf 1;fund 200", 2, 0.5, 0.01, 0.01, 200},
      {"pitch 2", 2, 0.5, 0.01, 0.01, 200},
      {"vib_cf 0", 2, 0.5, 0.01, 0.01, 100 / 1.1},  // the deviation 0.1 weighs fully
      {"vib_cf 0.5", 2, 0.5, 0.01, 0.01, 100 / 1.05},
      {"vib_cf 1", 2, 0.5, 0.01, 0.01, 100},
  };
  for (const Case &c : cases) {
    Rig r;
    zhost::console::clear();
    r.frames(1, "1PSO", 1, 7, false, 0.1f);  // the deviation weighs nothing until "vib_cf"
    zhost::Patch &p2 = r.p;
    t_object *x = r.f;
    p2.send(x, 0, "setPs ps");
    std::string all = c.msgs;
    for (size_t pos = 0; pos <= all.size();) {
      size_t end = all.find(';', pos);
      if (end == std::string::npos) end = all.size();
      std::string m = all.substr(pos, end - pos);
      size_t colon = m.find(':');
      if (colon != std::string::npos)
        p2.send(x, std::stoi(m.substr(0, colon)), m.substr(colon + 1));
      else
        p2.send(x, 0, m);
      pos = end + 1;
    }
    r.start();
    const std::vector<const t_grain *> g = r.active();
    EXPECT_EQ(g.size(), c.grains) << c.msgs;
    const t_grain *newest = g.empty() ? nullptr : g[0];
    ASSERT_NE(newest, nullptr) << c.msgs;
    EXPECT_NEAR(newest->amp, c.amp0, 1e-6) << c.msgs;
    EXPECT_NEAR(rec(x)->ps_tex, c.ps_tex, 1e-6) << c.msgs;
    EXPECT_NEAR(rec(x)->ps_atten, c.ps_atten, 1e-6) << c.msgs;
    EXPECT_NEAR(rec(x)->rate, c.rate, 1e-3) << c.msgs;
  }
}

TEST_F(Psola, RefusedEvents) {
  struct Case {
    const char *what;
    const char *line;  // the console line the event posts, "" for none
  } cases[] = {
      {"no setPs", "fog~: no SDIF buffer!"},
      {"empty", "fog~: SDIF-buffer ps is empty"},
      {"offset 5", "fog~: del < 0"},
      {"float64", "fog~: Unsupported matrix data type (8) in 1PSO matrix "},
      {"3 columns",
       "fog~: 1PSO matrix with 1 rows and 3 columns in frame at time 0.020000 of SDIF-buffer ps "
       "(needs 1 row and 7 columns)"},
      {"no row",
       "fog~: 1PSO matrix with 0 rows and 7 columns in frame at time 0.020000 of SDIF-buffer ps "
       "(needs 1 row and 7 columns)"},
      {"1FQ0", "fog~: no matrix of type 1PSO in frame at time 0.020000 of SDIF-buffer ps"},
      {"transposition 0", ""},
      {"late", ""},  // no frame after the next one: ends silently
  };
  for (const Case &c : cases) {
    Rig r;
    zhost::console::clear();
    zhost::Patch &p2 = r.p;
    t_object *x = r.f;
    const std::string what = c.what;
    if (what == "float64")
      r.frames(1, "1PSO", 1, 7, true);
    else if (what == "3 columns")
      r.frames(1, "1PSO", 1, 3);
    else if (what == "no row")
      r.frames(1, "1PSO", 0, 7);
    else if (what == "1FQ0")
      r.frames(1, "1FQ0");
    else if (what != "empty")
      r.frames(1);
    if (what != "no setPs") p2.send(x, 0, "setPs ps");
    if (what == "offset 5") p2.send(x, 0, "offset 5");
    if (what == "transposition 0") p2.send(x, 3, "0");
    r.start(4, what == "late" ? "85" : "25");
    EXPECT_EQ(rec(x)->grains[0].next, nullptr) << c.what;
    EXPECT_EQ(rec(x)->rate, 0) << c.what;  // the clock stops
    if (*c.line) {
      EXPECT_EQ(lines_with(c.line), 1u) << c.what;
    }
    if (!*c.line) {
      for (const zhost::ConsoleLine &l : zhost::console::lines()) {
        EXPECT_EQ(l.text.find("fog~: "), std::string::npos) << c.what << ": " << l.text;
      }
    }
    if (what == "float64") {
      EXPECT_EQ(lines_with("  in frame at time 0.020000 of SDIF-buffer ps (currently only float32 "
                           "is supported)"),
                1u);
    }
  }
}

// A frame lookup that returns the second of two frames with the same time.
t_sdif_frame *second_of_equal(t_sdif_buffer *b, int, double) {
  t_sdif_frame *fr = b->sb_first;
  for (; fr && fr->f_next; fr = fr->f_next)
    if (fr->f_next->f_time == fr->f_time) return fr->f_next;
  return nullptr;
}

TEST_F(Psola, FramesAtOneTimeGiveTheEarlierTheWeight) {
  Rig r;
  for (double t : {0.0, 0.01, 0.01, 0.02, 0.03}) {
    zhost::SdifMatrix m{"1PSO", 1, 7, false, {t * kSr, 100, 1, 0, 0, 0, 0}};
    zhost::sdif_add_frame(r.sb, t, {m});
  }
  r.sb->sb_lookup = second_of_equal;
  r.p.send(r.f, 0, "setPs ps");
  r.start();
  t_object *f = r.f;
  std::vector<const t_grain *> g = r.active();
  ASSERT_EQ(g.size(), 2u);
  EXPECT_EQ(g[1]->amp, 1);
  EXPECT_EQ(g[0]->amp, 0);
  EXPECT_FALSE(std::isnan(rec(f)->rate));
}

TEST_F(Psola, GetfogAndAFullPool) {
  Rig r;
  zhost::Patch &patch = r.p;
  t_object *f = r.f;
  auto active = [&] { return r.active(); };
  r.frames(1);
  patch.send(f, 0, "setPs ps");
  patch.send(f, 0, "time 0.025");
  patch.send(f, 0, "getfog");
  EXPECT_EQ(rec(f)->grains[0].next, nullptr);  // handed over to the next vector
  patch.dsp_start(kSr, kVs);
  patch.step(1);
  EXPECT_EQ(active().size(), 2u);

  // With the pool full an event reports it and leaves PSOLA mode.
  patch.send(f, 7, "10000");
  for (int i = 0; i < 98; ++i) patch.send(f, 0, "bang");
  patch.send(f, 0, "25");
  patch.send(f, 0, "onoff 1");
  patch.step(1);
  EXPECT_EQ(lines_with("fog~: FOG needs more overlaps at time: 0.025000"), 1u);
  EXPECT_EQ(rec(f)->live.onoff.value, 0);

  patch.send(f, 0, "setPs nope");
  EXPECT_EQ(lines_with("fog~: warning: there is no SDIF-buffer \"nope\""), 1u);
}

// PSOLA mode that a full pool switched off stays off when a message then changes another
// setting: once the grains that a reset shortened have ended, fog~ is silent.
TEST_F(Psola, SwitchedOffByAFullPoolItStaysOffThroughALaterSetting) {
  for (const char *later : {"pitch 1.2", "ps_cf 0.5", "time 0.03"}) {
    SCOPED_TRACE(later);
    Rig r;
    r.frames(1);
    r.p.send(r.f, 0, "setPs ps");
    zhost::Probe &pr = r.p.probe(r.f, 0);
    zhost::console::clear();
    r.start(5);
    ASSERT_NEAR(rec(r.f)->rate, 100, 1e-3);  // the marker clock runs
    r.p.send(r.f, 7, "10000");
    for (int i = 0; i < 100; ++i) r.p.send(r.f, 0, "bang");
    r.p.step(10);
    ASSERT_EQ(rec(r.f)->live.onoff.value, 0);
    ASSERT_EQ(lines_with("fog~: FOG needs more overlaps at time: 0.025000"), 1u);
    r.p.send(r.f, 0, later);
    r.p.send(r.f, 0, "reset");
    r.p.step(150);  // a waiting grain plays its one sample after its delay
    pr.clear();
    r.p.step(300);
    EXPECT_EQ(first_nonzero(pr.samples()), -1);
    EXPECT_TRUE(r.active().empty());
  }
}

// Leaving PSOLA mode: the next grain has the FOG envelope of tex, debatt and atten, although the
// marker grains last renewed the constants for their own envelope and nothing asked again.
TEST_F(Psola, FirstFogGrainAfterOnoffZeroHasTheFogEnvelope) {
  Rig r;
  r.frames(1);
  r.p.send(r.f, 0, "setPs ps");
  r.p.send(r.f, 6, "20");
  r.p.send(r.f, 7, "40");
  r.p.send(r.f, 8, "20");
  zhost::Probe &pr = r.p.probe(r.f, 0);
  r.start(20);
  ASSERT_FALSE(r.active().empty());
  r.p.send(r.f, 0, "onoff 0");
  r.p.step(300);  // the marker grains wait out the offset, then end
  ASSERT_TRUE(r.active().empty());
  r.p.send(r.f, 2, "0.5");
  pr.clear();
  r.p.send(r.f, 0, "bang");
  r.p.step(60);
  // The grain waits one sample: sample i lies i / sr after its exact onset.
  std::vector<double> out = pr.samples();
  EXPECT_EQ(first_nonzero(out), 1);
  expect_grain_envelopes(out, {0}, 0.5, 0.020, 0.040, 0.020);
}

// Messages that arrive while a vector runs: tex changes and a "bang", "start" or "trigger" takes
// the request to renew the envelope constants before the vector reaches the next pulse. The grain
// of that pulse has the envelope in force when it starts. The messages come from the
// SDIF-buffer's frame lookup, which the first marker event calls in the vector's first sample.
t_object *g_during_vector = nullptr;
const char *g_message = nullptr;

t_sdif_frame *messages_in_the_vector(t_sdif_buffer *, int, double) {
  t_fog *x = rec(g_during_vector);
  if (g_message) {
    std::vector<t_atom> av;
    if (std::strcmp(g_message, "trigger") == 0) {
      av = {zhost::atom_float(1000), zhost::atom_float(0), zhost::atom_float(1),
            zhost::atom_float(1),    zhost::atom_float(0), zhost::atom_float(50),
            zhost::atom_float(100),  zhost::atom_float(10)};
      fog_trigger(x, gensym("trigger"), static_cast<long>(av.size()), av.data());
    } else {
      x->inletnum = 6;
      fog_set_float(x, 50);
      if (std::strcmp(g_message, "bang") == 0) {
        fog_bang(x);
      } else {
        av = {zhost::atom_float(1000)};
        fog_start(x, gensym("start"), static_cast<long>(av.size()), av.data());
      }
    }
    g_message = nullptr;
  }
  return nullptr;
}

TEST_F(Psola, PulseGrainAfterMessagesInTheSameVectorHasTheirEnvelope) {
  for (const char *msg : {"bang", "start", "trigger"}) {
    SCOPED_TRACE(msg);
    Rig r;
    r.p.send(r.f, 0, "setPs ps");
    r.sb->sb_lookup = messages_in_the_vector;
    g_during_vector = r.f;
    g_message = msg;
    r.p.send(r.f, 2, "1");
    r.p.send(r.f, 7, "100");
    r.p.send(r.f, 8, "10");
    r.p.send(r.f, 1, "1102.5");  // the first pulse in sample 40, exactly on it
    zhost::Probe &pr = r.p.probe(r.f, 0);
    r.p.dsp_start(kSr, kVs);
    r.p.send(r.f, 0, "onoff 2");  // marker events, grains with the FOG envelope
    r.p.step(1);
    r.p.send(r.f, 1, "0");
    r.p.step(70);
    EXPECT_EQ(g_message, nullptr) << "the lookup ran";
    std::vector<double> out = pr.samples();
    EXPECT_EQ(first_nonzero(out), 41);
    // "start" and "trigger" wait a second; "bang" starts its grain at the next vector.
    std::vector<long> grains = {40};
    if (std::strcmp(msg, "bang") == 0) grains.push_back(kVs);
    expect_grain_envelopes(out, grains, 1, 0.050, 0.100, 0.010);
  }
}

// A "bang" or "start" followed by a message that changes what the grain takes from the signal
// routine (the position that a position signal keeps, the amplitude that the marker events
// left), between vectors or while a vector runs (from the frame lookup of a marker event that
// starts nothing): the grain plays the same with and without the message, at the value the
// routine held when the grain was asked for.
struct AskedInTheVector {
  t_object *f = nullptr;
  const char *start = nullptr;
  int inlet = -1;  // of the message after the start, -1 for none
  double value = 0;
} g_asked;

t_sdif_frame *asked_in_the_vector(t_sdif_buffer *, int, double) {
  if (g_asked.f) {
    t_fog *x = rec(g_asked.f);
    if (std::strcmp(g_asked.start, "bang") == 0)
      fog_bang(x);
    else
      fog_start(x, gensym("start"), 0, nullptr);
    if (g_asked.inlet >= 0) {
      x->inletnum = g_asked.inlet;
      fog_set_float(x, g_asked.value);
    }
    g_asked.f = nullptr;
  }
  return nullptr;
}

TEST_F(Psola, AMessageAfterAStartLeavesTheGrainAsAskedFor) {
  struct Case {
    const char *what;
    bool markers;  // the amplitude after marker events, else the position from a signal
    bool during_vector;
    const char *start;
  } cases[] = {
      {"position signal, bang", false, false, "bang"},
      {"position signal, start", false, false, "start"},
      {"position signal, bang during a vector", false, true, "bang"},
      {"amplitude after markers, bang", true, false, "bang"},
      {"amplitude after markers, start", true, false, "start"},
      {"amplitude after markers, start during a vector", true, true, "start"},
  };
  for (const Case &c : cases) {
    std::vector<double> outs[2];
    double want = 0;
    for (int trailing = 0; trailing < 2; ++trailing) {
      SCOPED_TRACE(std::string(c.what) + (trailing ? ", then a message" : ""));
      zhost::Patch p;
      // Ones, or a ramp whose every sample holds its own time in s.
      std::vector<float> snd(44100);
      for (size_t i = 0; i < snd.size(); ++i)
        snd[i] = c.markers ? 1.0f : static_cast<float>(static_cast<double>(i) / kSr);
      zhost::buffer_set(p.make_buffer("snd", 0, 1, kSr), 44100, 1, kSr, snd.data());
      t_object *f = p.create("fog~ snd");
      t_sdif_buffer *sb = p.make_sdif_buffer("ps");
      p.send(f, 6, "0");  // no attack: the first played sample is the grain's read value
      zhost::Probe &pr = p.probe(f, 0);
      if (c.markers) {
        for (int k = 0; k < 10; ++k)
          zhost::sdif_add_frame(
              sb, 0.01 * k,
              {zhost::SdifMatrix{"1PSO", 1, 7, false, {441.0 * k, 100, 1, 0, 0, 0, 0}}});
        p.send(f, 0, "setPs ps");
        p.send(f, 0, "25");
        p.dsp_start(kSr, kVs);
        p.send(f, 0, "onoff 1");
        p.step(20);
        p.send(f, 0, "onoff 0");
        p.step(300);  // the marker grains end
        want = rec(f)->live.amplitude.value;
        ASSERT_NE(want, 0.2);  // the markers changed it
      } else {
        p.feed(f, 0, std::vector<double>(100 * kVs, 500));
        p.send(f, 0, "300");
        p.send(f, 2, "1");
        p.dsp_start(kSr, kVs);
        p.step(10);
        want = 0.5 + 1 / kSr;  // the grain waits one sample
      }
      ASSERT_EQ(rec(f)->grains[0].next, nullptr);
      pr.clear();
      const int inlet = c.markers ? 2 : 0;
      const double value = c.markers ? 0.9 : 100;
      if (c.during_vector) {
        sb->sb_lookup = asked_in_the_vector;
        g_asked = {f, c.start, trailing ? inlet : -1, value};
        p.send(f, 0, "setPs ps");
        p.send(f, 0, "onoff 2");  // marker events, grains with the FOG envelope
      } else {
        p.send(f, 0, c.start);
        if (trailing) p.send(f, inlet, std::to_string(value));
      }
      p.step(30);
      EXPECT_EQ(g_asked.f, nullptr) << "the lookup ran";
      outs[trailing] = pr.samples();
      const long first = first_nonzero(outs[trailing]);
      ASSERT_GE(first, 0);
      EXPECT_NEAR(outs[trailing][static_cast<size_t>(first)], want, 1e-6);
    }
    EXPECT_EQ(std::memcmp(outs[0].data(), outs[1].data(), outs[0].size() * sizeof(double)), 0)
        << c.what;
  }
}

// A "reset" that arrives while a vector runs ends the grains begun before it and none of those
// that the pulse train begins after it in the same vector. The reset comes from the frame lookup
// of the marker event at sample 2048 of a vector of 4096 (the clock's rate set by hand; the
// lookup finds no frame, so the events start nothing and leave the rate as it is).
t_object *g_reset_target = nullptr;
int g_lookups = 0;

t_sdif_frame *reset_at_the_second_event(t_sdif_buffer *, int, double) {
  if (++g_lookups == 3) fog_reset(rec(g_reset_target));  // two lookups per event
  return nullptr;
}

TEST_F(Psola, AResetDuringAVectorEndsOnlyTheGrainsBegunBeforeIt) {
  const long vs = 4096;
  Rig r;
  r.p.send(r.f, 0, "setPs ps");
  r.sb->sb_lookup = reset_at_the_second_event;
  g_reset_target = r.f;
  g_lookups = 0;
  r.p.send(r.f, 2, "1");
  r.p.send(r.f, 6, "1");
  r.p.send(r.f, 7, "60");
  r.p.send(r.f, 8, "1");
  r.p.send(r.f, 1, "441");  // a grain every 100 samples, from sample 100
  rec(r.f)->rate = kSr / 2048;
  r.p.send(r.f, 0, "onoff 2");  // marker events; grains with the FOG envelope
  zhost::Probe &pr = r.p.probe(r.f, 0);
  r.p.dsp_start(kSr, vs);
  r.p.step(2);
  EXPECT_GE(g_lookups, 3);
  const std::vector<double> out = pr.samples();
  // From the next vector's second sample on, the grains begun from sample 2100 play, and those
  // begun before the reset are gone.
  const double tex = 0.001, debatt = 0.060, atten = 0.001;
  long checked = 0;
  for (long i = vs + 1; i < 2 * vs; ++i) {
    double want = 0;
    bool corner = false;
    for (long o = 2100; o < 2 * vs; o += 100) {
      const double t = static_cast<double>(i - o) / kSr;
      want += envelope(t, tex, debatt, atten);
      for (double c : {0.0, tex, debatt, debatt + atten})
        if (std::fabs(t - c) < 2 / kSr) corner = true;
    }
    if (corner) continue;
    ASSERT_NEAR(out[static_cast<size_t>(i)], want, 1e-6) << "sample " << i;
    ++checked;
  }
  EXPECT_GT(checked, 3000);
}

// A frame lookup that, between finding the frame and handing it to the marker event, has
// another thread clear the SDIF-buffer, and gives that thread up to half a second to finish. A
// buffer that frees frames an event holds frees them then; one that waits for its readers
// cannot finish until the event is over.
struct ClearDuringLookup {
  zhost::Patch *p = nullptr;
  t_object *sb = nullptr;
  t_sdif_frame_lookup_fn host = nullptr;
  std::thread clearer;
  std::atomic<bool> done{false};
};
ClearDuringLookup g_clear;

t_sdif_frame *clear_during_lookup(t_sdif_buffer *b, int mode, double time) {
  t_sdif_frame *f = g_clear.host(b, mode, time);
  if (f && !g_clear.clearer.joinable()) {
    g_clear.clearer = std::thread([] {
      g_clear.p->send(g_clear.sb, 0, "clear");
      g_clear.done.store(true);
    });
    for (int i = 0; i < 500 && !g_clear.done.load(); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return f;
}

// The event reads the frames it found whole, and the buffer is empty once it ends.
TEST_F(Psola, AClearWaitsForTheEventThatHoldsTheFrames) {
  Rig r;
  r.frames(1);
  r.p.send(r.f, 0, "setPs ps");
  g_clear.p = &r.p;
  g_clear.sb = &r.sb->sb_obj;
  g_clear.host = r.sb->sb_lookup;
  r.sb->sb_lookup = clear_during_lookup;
  r.start();
  ASSERT_TRUE(g_clear.clearer.joinable()) << "the lookup ran";
  g_clear.clearer.join();
  EXPECT_TRUE(g_clear.done.load());
  // The two grains of the markers at 20 and 30 ms (the read positions within the sample or two
  // they have played), read from the frames as they were.
  const std::vector<const t_grain *> g = r.active();
  ASSERT_EQ(g.size(), 2u);
  EXPECT_NEAR(g[1]->phase, 0.02 * kSr + 1, 1);
  EXPECT_NEAR(g[0]->phase - g[1]->phase, 0.01 * kSr, 1e-2);
  EXPECT_NEAR(rec(r.f)->rate, 100, 1e-3);
  EXPECT_EQ(r.sb->sb_nframes, 0);
  zhost::console::clear();
  r.p.step(10);  // the next event finds the buffer empty
  EXPECT_EQ(lines_with("fog~: SDIF-buffer ps is empty"), 1u);
}

// An SDIF text file of `n` voiced frames every 0.5 ms from 0, F0 2000 Hz. The first four carry
// 200 other matrices before their 1PSO matrix, which a marker event walks through.
std::string dense_frames_file(const std::string &name, int n) {
  const std::string path = ::testing::TempDir() + name;
  std::ofstream out(path);
  for (int k = 0; k < n; ++k) {
    out << "frame " << 0.0005 * k << "\n";
    for (int j = 0; k < 4 && j < 200; ++j) out << "matrix 1FQ0 1 1\n0\n";
    out << "matrix 1PSO 1 7\n" << 0.0005 * k * 44100 << " 2000 1 0 0 0 0\n";
  }
  return path;
}

// The SDIF-buffer's frames are replaced ("read"), emptied ("clear") and freed (the object
// deleted and made again) while fog~ plays PSOLA from the first frames in real time, about one
// marker event every two samples: every event reads a whole list (old or new) and none is freed
// under it. Under AddressSanitizer a freed frame read by an event is a
// heap-use-after-free; under ThreadSanitizer any read not ordered after the list's publication
// is a race.
TEST_F(Psola, FramesChangedAndFreedWhilePlayingAreNeverReadFreed) {
  const std::string a = dense_frames_file("fog_churn_a.txt", 400);
  const std::string b = dense_frames_file("fog_churn_b.txt", 360);
  zhost::Patch p;
  ones_buffer(p);
  t_object *f = p.create("fog~ snd");
  ASSERT_NE(f, nullptr);
  t_object *sb = p.create("SDIF-buffer ps " + a);
  ASSERT_NE(sb, nullptr);
  for (const char *m : {"setPs ps", "interp 0", "pitch 10", "offset 1", "0"}) p.send(f, 0, m);
  zhost::Probe &out = p.probe(f, 0);
  p.dsp_start(kSr, kVs);
  p.send(f, 0, "onoff 1");
  p.start_realtime();
  for (int i = 0; i < 240; ++i) {
    p.send(sb, 0, "read " + (i % 2 ? a : b));
    if (i % 8 == 7) {
      p.send(sb, 0, "clear");
      p.send(sb, 0, "read " + a);
    }
    if (i % 40 == 39) {
      // Deleted while an event may be reading it, then made again under the same name.
      p.destroy(sb);
      sb = p.create("SDIF-buffer ps " + b);
      ASSERT_NE(sb, nullptr);
    }
  }
  p.stop_realtime();
  // The events went on through the churn (PSOLA mode still on, grains played).
  EXPECT_GT(rec(f)->live.onoff.value, 0);
  const std::vector<double> s = out.samples();
  EXPECT_GT(std::count_if(s.begin(), s.end(), [](double v) { return v != 0; }), 1000);
  expect_pool_whole(rec(f)->grains, rec(f)->starts.free_claims);
}

}  // namespace
