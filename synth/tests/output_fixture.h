// Output of a synthesizer compared with a record of its samples' bits (the arrays of a
// recorded_*.inc file), bit for bit: a change of the signal routine's speed must leave every
// sample as it was.
#ifndef SYNTH_TESTS_OUTPUT_FIXTURE_H
#define SYNTH_TESTS_OUTPUT_FIXTURE_H

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "testsupport/RecordedLines.h"
#include "zhost/testhost.h"

namespace {

// One synthesizer object in a patch, fed messages before chosen vectors and run for a number of
// vectors of `vs` samples at `sr`.
struct ScriptedRun {
  zhost::Patch p;
  t_object *obj = nullptr;
  std::vector<zhost::Probe *> probes;
  std::multimap<int, std::pair<int, std::string>> script;  // before vector v: (inlet, text)

  // Creates the object and probes its first `outlets` outlets.
  void create(const std::string &box, int outlets) {
    obj = p.create(box);
    EXPECT_NE(obj, nullptr);
    for (int j = 0; j < outlets; ++j) probes.push_back(&p.probe(obj, j));
  }
  void at(int vector, int inlet, const std::string &text) {
    script.emplace(vector, std::make_pair(inlet, text));
  }
  // Runs the script over `vectors` vectors; the outlets one after the other.
  std::vector<double> play(int vectors, double sr, long vs) {
    p.dsp_start(sr, vs);
    for (int v = 0; v < vectors; ++v) {
      auto range = script.equal_range(v);
      for (auto it = range.first; it != range.second; ++it)
        p.send(obj, it->second.first, it->second.second);
      p.step();
    }
    std::vector<double> all;
    for (zhost::Probe *pr : probes) {
      std::vector<double> s = pr->samples();
      all.insert(all.end(), s.begin(), s.end());
    }
    return all;
  }
};

// One line per 64 samples: the hash of their bits and their largest magnitude, so that a
// record's diff shows which vectors changed and whether they fell silent.
inline std::vector<std::string> record_lines(const std::vector<double> &out) {
  std::vector<std::string> lines;
  for (size_t c = 0; c < out.size(); c += 64) {
    const size_t n = std::min<size_t>(64, out.size() - c);
    zorvan::testing::BitHash h;
    h.add(out.data() + c, n * sizeof(double));
    double peak = 0;
    for (size_t i = c; i < c + n; ++i) peak = std::max(peak, std::fabs(out[i]));
    char line[64];
    std::snprintf(line, sizeof line, "%016llx %.17g", static_cast<unsigned long long>(h.h), peak);
    lines.push_back(line);
  }
  return lines;
}

// The output against the record `want` (ZORVAN_SYNTH_RECORD=<file> writes the record to the
// file instead); the configuration must play, not stay silent.
inline void check_record(const char *name, const std::vector<double> &out, const char *const *want,
                         size_t count) {
  size_t nonzero = 0;
  for (double v : out) nonzero += v != 0;
  EXPECT_GT(nonzero, out.size() / 2) << name << ": the configuration plays";
  zorvan::testing::compareWithRecord("ZORVAN_SYNTH_RECORD", name, record_lines(out), want, count);
}

#define CHECK_RECORD(out, record) check_record(#record, out, record, sizeof record / sizeof *record)

}  // namespace

#endif
