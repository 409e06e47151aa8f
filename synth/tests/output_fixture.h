// Output of a synthesizer compared with the samples recorded in fixtures/<name>.f64 (doubles as
// the machine stores them), bit for bit: a change of the signal routine's speed must leave
// every sample as it was. ZORVAN_WRITE_FIXTURES=1 writes the files instead of comparing.
#ifndef SYNTH_TESTS_OUTPUT_FIXTURE_H
#define SYNTH_TESTS_OUTPUT_FIXTURE_H

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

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

inline std::string fixture_path(const std::string &name) { return "fixtures/" + name + ".f64"; }

inline void check_fixture(const std::string &name, const std::vector<double> &out) {
  const std::string path = fixture_path(name);
  const char *w = std::getenv("ZORVAN_WRITE_FIXTURES");
  if (w && std::strcmp(w, "1") == 0) {
    std::ofstream f(path, std::ios::binary);
    f.write(reinterpret_cast<const char *>(out.data()),
            static_cast<std::streamsize>(out.size() * sizeof(double)));
    ASSERT_TRUE(f.good()) << path;
    return;
  }
  std::ifstream f(path, std::ios::binary);
  ASSERT_TRUE(f.good()) << path;
  std::vector<char> bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  ASSERT_EQ(bytes.size(), out.size() * sizeof(double)) << path;
  std::vector<double> want(out.size());
  std::memcpy(want.data(), bytes.data(), bytes.size());
  size_t differ = 0, first = 0, nonzero = 0;
  for (size_t i = 0; i < out.size(); ++i) {
    if (std::memcmp(&out[i], &want[i], sizeof(double)) != 0 && differ++ == 0) first = i;
    if (want[i] != 0) ++nonzero;
  }
  EXPECT_EQ(differ, 0u) << name << ": first at sample " << first << ": " << out[first]
                        << " instead of " << want[first];
  EXPECT_GT(nonzero, out.size() / 2) << name << ": the configuration plays";
}

}  // namespace

#endif
