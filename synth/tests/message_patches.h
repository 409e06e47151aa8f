// Random patches of fog~ and tressel~ run vector by vector (not in real time) with messages
// between the vectors: a source buffer, an SDIF-buffer of pitch marks, sometimes a signal on the
// first inlet, and every outlet's samples as bits. The lines they give are compared with a
// record made by an earlier release, so that a change of how messages reach the signal routine
// is seen sample for sample.
#ifndef SYNTH_TESTS_MESSAGE_PATCHES_H
#define SYNTH_TESTS_MESSAGE_PATCHES_H

#include <cinttypes>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "testsupport/RecordedLines.h"
#include "zhost/testhost.h"

namespace message_patches {

// splitmix64: the same draws on every machine.
struct Draw {
  uint64_t s;
  explicit Draw(uint64_t seed) : s(seed * 0x9E3779B97F4A7C15ull + 12345) {}
  uint64_t next() {
    uint64_t z = (s += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  int below(int n) { return static_cast<int>(next() % static_cast<uint64_t>(n)); }
  bool one_in(int n) { return below(n) == 0; }
  // A value in [lo, hi] on a grid of 1/1000 of the range, as message text.
  std::string num(double lo, double hi) {
    char t[32];
    std::snprintf(t, sizeof t, "%.6g", lo + (hi - lo) * below(1001) / 1000.0);
    return t;
  }
  // Appends " value" for each range in turn (in this order: the draws of one expression would
  // come in an order the compiler chooses).
  std::string &append(std::string &m, std::initializer_list<std::pair<double, double>> ranges) {
    for (const auto &r : ranges) m += " " + num(r.first, r.second);
    return m;
  }
};

constexpr double kSr = 44100;

// The samples of every probe one after the other, as a hash of their bits and the count of
// samples that are not 0 (a patch that plays nothing is seen as such).
inline std::string line_of(int k, const std::vector<zhost::Probe *> &probes) {
  zorvan::testing::BitHash h;
  long nonzero = 0, n = 0;
  for (zhost::Probe *p : probes) {
    const std::vector<double> s = p->samples();
    h.add(s.data(), s.size() * sizeof(double));
    for (double v : s) nonzero += v != 0;
    n += static_cast<long>(s.size());
  }
  char t[80];
  std::snprintf(t, sizeof t, "%d %016" PRIx64 " %ld/%ld", k, h.h, nonzero, n);
  return t;
}

inline int outlets_of(Draw &d) {
  static const int counts[] = {1, 2, 4, 8};
  return counts[d.below(4)];
}

inline std::string gains_message(Draw &d, int nout) {
  std::string m;
  if (d.one_in(2)) return d.append(m = "vectors", {{-1, 1}, {-1, 1}, {-1, 1}});
  m = "panmix";
  const int n = d.one_in(6) ? 1 + d.below(8) : nout;  // now and then a wrong count
  for (int j = 0; j < n; ++j) m += " " + d.num(0, 1);
  return m;
}

// Runs the patch vector by vector: before the first vector and before about a third of the
// others, one to four messages, each sent by send_one.
template <class Send> void run_with_messages(zhost::Patch &p, Draw &d, int vectors, Send send_one) {
  for (int v = 0; v < vectors; ++v) {
    if (v == 0 || d.one_in(3))
      for (int m = 1 + d.below(4); m > 0; --m) send_one();
    p.step();
  }
}

// Patch k of fog~: its line.
inline std::string fog_patch(int k) {
  Draw d(static_cast<uint64_t>(k) + 1);
  zhost::set_sample_rate(kSr);
  zhost::Patch p;
  const long frames = 200 + d.below(20000), chans = 1 + d.below(2);
  std::vector<float> snd(static_cast<size_t>(frames * chans));
  for (float &v : snd) v = static_cast<float>(d.below(2001) - 1000) / 1000.0f;
  t_buffer *b = p.make_buffer("snd", 0, 1, kSr);
  zhost::buffer_set(b, frames, chans, kSr, snd.data());
  t_sdif_buffer *sb = p.make_sdif_buffer("ps");
  const double f0 = 80 + d.below(200);
  for (int f = 0; f < 40; ++f)
    zhost::sdif_add_frame(sb, 0.01 * f,
                          {zhost::SdifMatrix{"1PSO",
                                             1,
                                             7,
                                             false,
                                             {0.01 * f * kSr, f0 + f % 3, 1, 0, 0, 0,
                                              static_cast<double>(d.below(5)) / 100}}});
  const int nout = outlets_of(d);
  t_object *x = p.create("fog~ snd " + std::to_string(nout));
  EXPECT_NE(x, nullptr);
  std::vector<zhost::Probe *> probes;
  for (int j = 0; j < nout; ++j) probes.push_back(&p.probe(x, j));
  static const long sizes[] = {16, 64, 128};
  const long vs = sizes[d.below(3)];
  const int vectors = static_cast<int>(6000 / vs);
  const double len_ms = 1000.0 * static_cast<double>(frames) / kSr;
  if (d.one_in(3)) {  // a position signal: constant or a ramp, in ms
    std::vector<double> pos(static_cast<size_t>(vectors * vs));
    const double a = d.below(1000) * len_ms / 1000, slope = d.one_in(2) ? 0 : d.below(40) / 100.0;
    for (size_t i = 0; i < pos.size(); ++i) pos[i] = a + slope * static_cast<double>(i) / 44.1;
    p.feed(x, 0, pos);
  }
  p.dsp_start(kSr, vs);
  run_with_messages(p, d, vectors, [&] {
    switch (d.below(22)) {
      case 0: p.send(x, 0, d.num(0, len_ms)); break;
      case 1: p.send(x, 1, d.one_in(3) ? "0" : d.num(0, 600)); break;
      case 2: p.send(x, 2, d.num(-1, 1)); break;
      case 3: p.send(x, 3, d.num(0, 3)); break;
      case 4: p.send(x, 4, d.one_in(2) ? "0" : d.num(0, 3)); break;
      case 5: p.send(x, 5, d.num(0, 300)); break;
      case 6: p.send(x, 6 + d.below(3), d.num(0, 40)); break;
      case 7:
      case 8: p.send(x, 0, "bang"); break;
      case 9: p.send(x, 0, d.one_in(2) ? "start" : "start " + d.num(0, 5)); break;
      case 10: {
        std::string t = "trigger " + d.num(0, 5);
        const int args = d.below(8);
        const std::pair<double, double> more[] = {{0, len_ms}, {-1, 1}, {0, 3}, {0, 200},
                                                  {0, 20},     {0, 50}, {0, 20}};
        for (int a = 0; a < args; ++a) d.append(t, {more[a]});
        p.send(x, 0, t);
        break;
      }
      case 11: p.send(x, 0, "reset"); break;
      case 12: p.send(x, 0, gains_message(d, nout)); break;
      case 13: p.send(x, 0, "setPs ps"); break;
      case 14:
      case 15: p.send(x, 0, d.one_in(3) ? "onoff 0" : "onoff 1"); break;
      case 16: p.send(x, 0, "time " + d.num(0, 0.4)); break;
      case 17: p.send(x, 0, "pitch " + d.num(0.3, 2)); break;
      case 18: p.send(x, 0, "ps_cf " + d.num(0, 1)); break;
      case 19: p.send(x, 0, "fund " + (d.one_in(2) ? std::string("0") : d.num(50, 300))); break;
      case 20: p.send(x, 0, "offset " + d.num(20, 120)); break;
      default: p.send(x, 0, d.one_in(2) ? "interp 0" : "interp 1"); break;
    }
  });
  return line_of(k, probes);
}

// Patch k of tressel~: its line.
inline std::string tressel_patch(int k) {
  Draw d(static_cast<uint64_t>(k) + 1000);
  zhost::set_sample_rate(kSr);
  zhost::Patch p;
  const int nf = 1 + d.below(5), nout = outlets_of(d);
  t_object *x = p.create("tressel~ " + std::to_string(nf) + " " + std::to_string(nout));
  EXPECT_NE(x, nullptr);
  std::vector<zhost::Probe *> probes;
  for (int j = 0; j < nout; ++j) probes.push_back(&p.probe(x, j));
  static const long sizes[] = {16, 64, 128};
  const long vs = sizes[d.below(3)];
  const int vectors = static_cast<int>(6000 / vs);
  if (d.one_in(3)) {  // a fundamental signal
    std::vector<double> f0(static_cast<size_t>(vectors * vs));
    const double a = 50 + d.below(300), depth = d.below(20);
    for (size_t i = 0; i < f0.size(); ++i)
      f0[i] = a + depth * std::sin(2 * M_PI * 5 * static_cast<double>(i) / kSr);
    p.feed(x, 0, f0);
  }
  auto formant = [&](std::string m) {
    return d.append(m, {{0, 1}, {100, 5000}, {0, 300}, {0, 10}, {0, 40}, {0, 20}});
  };
  p.dsp_start(kSr, vs);
  run_with_messages(p, d, vectors, [&] {
    switch (d.below(10)) {
      case 0: p.send(x, 0, d.one_in(3) ? "0" : d.num(0, 400)); break;
      case 1: p.send(x, 1, d.one_in(2) ? "0" : d.num(0, 3)); break;
      case 2:
      case 3: p.send(x, 0, formant("formant " + std::to_string(1 + d.below(nf)))); break;
      case 4: p.send(x, 0, "bang"); break;
      case 5: p.send(x, 0, d.one_in(2) ? "start" : "start " + d.num(0, 5)); break;
      case 6: {
        std::string t = "trigger " + std::to_string(1 + d.below(nf));
        p.send(x, 0, formant(d.append(t, {{0, 5}})));
        break;
      }
      case 7: p.send(x, 0, "reset"); break;
      default: p.send(x, 0, gains_message(d, nout)); break;
    }
  });
  return line_of(k, probes);
}

}  // namespace message_patches

#endif
