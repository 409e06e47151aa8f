// fog~'s output in a few configurations (the pulse train with transposition, band and changing
// envelopes, on 2, 4 and 8 outlets; octaviation under a position signal that wraps around the
// buffer; PSOLA with crossfades and jittered unvoiced frames) against the record of their
// samples in recorded_fog.inc: a change of the signal routine's speed must leave every sample
// bit for bit as it was.
// A binary of its own, as the PSOLA jitter draws from the process-wide generator from its first
// value.
#include <cstdint>
#include <string>
#include <vector>

#include "output_fixture.h"
#include "zhost/testhost.h"

namespace {

#include "synth/tests/recorded_fog.inc"

const double kSr = 44100;
const long kVs = 64;

// Noise in -1 .. 1 from a fixed linear congruential sequence.
std::vector<float> noise(long n) {
  std::vector<float> s(static_cast<size_t>(n));
  uint32_t r = 2024;
  for (float &v : s) {
    r = r * 1664525u + 1013904223u;
    v = static_cast<float>(static_cast<int32_t>(r)) / 2147483648.0f;
  }
  return s;
}

// fog~ over a buffer~ "snd" of noise.
struct Run : ScriptedRun {
  Run(const std::string &box, int outlets) {
    t_buffer *b = p.make_buffer("snd", 0, 1, kSr);
    std::vector<float> s = noise(20000);
    zhost::buffer_set(b, static_cast<long>(s.size()), 1, kSr, s.data());
    create(box, outlets);
  }
  std::vector<double> play(int vectors) { return ScriptedRun::play(vectors, kSr, kVs); }
};

// The pulse train with transposition, band, channel gains, a change of envelope and
// transposition, a "trigger" that stops the train, and the train again; on 2 outlets, or on 4
// or 8 with a gain of its own on every outlet, for `vectors` vectors.
std::vector<double> fog_train(int outlets = 2, int vectors = 60) {
  Run r("fog~ snd " + std::to_string(outlets), outlets);
  r.at(0, 0, outlets == 2 ? "vectors 0.3 0 0" : "vectors 0.3 0.4 0.6");
  r.at(0, 0, "120");
  r.at(0, 3, "1.5");
  r.at(0, 5, "30");
  r.at(0, 6, "5");
  r.at(0, 7, "20");
  r.at(0, 8, "8");
  r.at(0, 1, "150");
  r.at(20, 6, "12");
  r.at(20, 8, "3");
  r.at(21, 3, "0.75");
  r.at(25, 2, "0.35");
  r.at(30, 0, "trigger 2 50 0.4 2 0 3 10 4");
  r.at(33, 0, "start 1.5");
  r.at(36, 0, "bang");
  r.at(40, 1, "90");
  return r.play(vectors);
}

// Octaviation 1.5 on short grains with band 100 Hz, read at positions from a signal that runs
// from -40 ms to past the end of the buffer; "start" and "bang" in between.
std::vector<double> fog_octaviation() {
  Run r("fog~ snd", 1);
  const long n = 50 * kVs;
  std::vector<double> pos(static_cast<size_t>(n));
  for (long i = 0; i < n; ++i) pos[static_cast<size_t>(i)] = -40 + 600.0 * i / n;
  r.p.feed(r.obj, 0, pos);
  r.at(0, 2, "0.5");
  r.at(0, 4, "1.5");
  r.at(0, 5, "100");
  r.at(0, 6, "3");
  r.at(0, 7, "4");
  r.at(0, 8, "2");
  r.at(0, 3, "2.25");
  r.at(0, 1, "300");
  r.at(12, 0, "start 2");
  r.at(18, 0, "bang");
  r.at(30, 4, "0.5");
  return r.play(50);
}

// PSOLA mode on frames every 10 ms, voiced and unvoiced by turns, with a deviation column;
// crossfaded pairs with jitter, ps_cf pulling towards the parameters and a fundamental, then
// one grain per event under a pitch factor and another transposition; then "onoff 2".
std::vector<double> fog_psola() {
  Run r("fog~ snd", 1);
  t_sdif_buffer *sb = r.p.make_sdif_buffer("ps");
  for (int k = 0; k < 60; ++k) {
    zhost::SdifMatrix m;
    m.type = "1PSO";
    m.rows = 1;
    m.columns = 7;
    m.values = {0.01 * k * kSr, 100 + 3.0 * k, k % 3 == 0 ? 0.0 : 1.0, 0, 0, 0, 0.02 * (k % 4)};
    zhost::sdif_add_frame(sb, 0.01 * k, {m});
  }
  r.at(0, 0, "setPs ps");
  r.at(0, 0, "offset 30");
  r.at(0, 0, "VUV 0.3");
  r.at(0, 0, "vib_cf 0.5");
  r.at(0, 3, "1.25");
  r.at(0, 0, "40");
  r.at(0, 0, "onoff 1");
  r.at(40, 6, "4");
  r.at(40, 7, "6");
  r.at(40, 8, "5");
  r.at(40, 5, "50");
  r.at(41, 0, "ps_cf 0.3");
  r.at(41, 0, "fund 150");
  r.at(70, 0, "interp 0");
  r.at(70, 0, "pitch 1.2");
  r.at(70, 3, "0.8");
  r.at(70, 0, "250");
  r.at(100, 0, "onoff 2");
  r.at(100, 0, "ps_cf 0");
  return r.play(130);
}

TEST(FogOutput, SameSamplesAsRecorded) {
  zhost::set_sample_rate(kSr);
  CHECK_RECORD(fog_train(), kFogTrain);
  CHECK_RECORD(fog_train(4, 24), kFogTrain4);
  CHECK_RECORD(fog_train(8, 40), kFogTrain8);
  CHECK_RECORD(fog_octaviation(), kFogOctaviation);
  CHECK_RECORD(fog_psola(), kFogPsola);
}

}  // namespace
