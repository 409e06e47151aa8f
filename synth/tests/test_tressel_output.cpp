// tressel~'s output in two configurations (five formants under a fundamental signal with
// vibrato, octaviation, formant changes, "bang", "start", "trigger" and "reset"; three formants
// at a number fundamental, one undamped and one of one-sample FOFs) against the record of their
// samples in recorded_tressel.inc.
#include <cmath>
#include <string>
#include <vector>

#include "output_fixture.h"
#include "zhost/testhost.h"

namespace {

#include "synth/tests/recorded_tressel.inc"

const double kSr = 44100;
const long kVs = 64;

struct Run : ScriptedRun {
  Run(const std::string &box, int outlets) { create(box, outlets); }
  std::vector<double> play(int vectors) { return ScriptedRun::play(vectors, kSr, kVs); }
};

std::vector<double> tressel_vowel() {
  Run r("tressel~ 5 2", 2);
  const long n = 150 * kVs;
  std::vector<double> f0(static_cast<size_t>(n));
  for (long i = 0; i < n; ++i)
    f0[static_cast<size_t>(i)] = 110 + 5 * std::sin(2 * M_PI * 5 * static_cast<double>(i) / kSr);
  r.p.feed(r.obj, 0, f0);
  r.at(0, 0, "vectors 0.3 0 0");
  r.at(0, 0, "formant 1 0.4 800 80 3 20 10");
  r.at(0, 0, "formant 2 0.2 1150 90 3 20 10");
  r.at(0, 0, "formant 3 0.01 2900 120 3 20 10");
  r.at(0, 0, "formant 4 0.04 3900 130 3 20 10");
  r.at(0, 0, "formant 5 0.0012 4950 140 3 20 10");
  r.at(40, 1, "0.5");
  r.at(60, 0, "formant 2 0.25 1200 100 4 25 12");
  r.at(70, 0, "bang");
  r.at(75, 0, "start 3");
  r.at(90, 0, "trigger 3 2 0.05 3000 150 2 10 5");
  r.at(100, 0, "reset");
  r.at(110, 1, "0");
  return r.play(150);
}

std::vector<double> tressel_number() {
  Run r("tressel~ 3", 1);
  r.at(0, 0, "formant 1 0.3 500 0 5 15 5");
  r.at(0, 0, "formant 2 0.5 1500 60 0 0 0");
  r.at(0, 0, "formant 3 0.2 2500 200 2 8 6");
  r.at(0, 0, "220");
  r.at(30, 0, "180");
  r.at(50, 1, "1.5");
  return r.play(80);
}

TEST(TresselOutput, SameSamplesAsRecorded) {
  zhost::set_sample_rate(kSr);
  CHECK_RECORD(tressel_vowel(), kTresselVowel);
  CHECK_RECORD(tressel_number(), kTresselNumber);
}

}  // namespace
