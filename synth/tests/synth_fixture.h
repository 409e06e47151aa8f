// Shared helpers of the synthesizer tests: a patch at 44100 Hz, signal runs, console counts.
#ifndef SYNTH_TESTS_SYNTH_FIXTURE_H
#define SYNTH_TESTS_SYNTH_FIXTURE_H

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <set>
#include <string>
#include <vector>

#include "zhost/testhost.h"

class SynthTest : public ::testing::Test {
 protected:
  static constexpr double kSr = 44100;
  static constexpr long kVs = 64;
  zhost::Patch patch;

  void SetUp() override {
    zhost::set_sample_rate(kSr);
    zhost::console::clear();
  }

  t_object *make(const std::string &box) {
    t_object *x = patch.create(box);
    EXPECT_NE(x, nullptr) << box;
    return x;
  }

  // A buffer~ holding one channel of the given samples.
  t_buffer *buffer(const std::string &name, const std::vector<float> &s, long chans = 1) {
    t_buffer *b = patch.make_buffer(name, 0, 1, kSr);
    zhost::buffer_set(b, static_cast<long>(s.size()) / chans, chans, kSr, s.data());
    return b;
  }

  // Vectors enough for n samples (the chain must be running).
  void run(long n) { patch.step(static_cast<int>((n + kVs - 1) / kVs)); }

  // Starts the chain with a probe on the outlet and runs n samples.
  std::vector<double> play(t_object *x, long n, int outlet = 0) {
    zhost::Probe &p = patch.probe(x, outlet);
    patch.dsp_start(kSr, kVs);
    run(n);
    return p.samples();
  }

  // Starts p's chain and runs 20 vectors: x sounds on its right-hand outlet (1) only.
  static void expect_right_only(zhost::Patch &p, t_object *x) {
    zhost::Probe &left = p.probe(x, 0), &right = p.probe(x, 1);
    p.dsp_start(kSr, kVs);
    p.step(20);
    EXPECT_EQ(first_nonzero(left.samples()), -1);
    EXPECT_NE(first_nonzero(right.samples()), -1);
  }

  static size_t lines_with(const std::string &text) {
    size_t n = 0;
    for (const zhost::ConsoleLine &l : zhost::console::lines())
      if (l.text == text) ++n;
    return n;
  }

  static long first_nonzero(const std::vector<double> &v, long from = 0) {
    for (long i = from; i < static_cast<long>(v.size()); ++i)
      if (v[static_cast<size_t>(i)] != 0) return i;
    return -1;
  }

  // Samples that are denormal in double precision, or would be in single precision: not 0 and
  // below the smallest normal float in magnitude.
  static long subnormals(const std::vector<double> &v) {
    long n = 0;
    for (double y : v)
      if (y != 0 && std::fabs(y) < 1.17549435082228750797e-38) ++n;
    return n;
  }

  // The envelope of a grain t seconds after its exact onset: the raised-cosine attack over tex,
  // 1 until max(tex, debatt), the raised-cosine decay over atten, then 0.
  static double envelope(double t, double tex, double debatt, double atten) {
    const double tmax = tex > debatt ? tex : debatt;
    if (t < 0 || t > tmax + atten) return 0;
    double e = 1;
    if (t < tex) e *= 0.5 * (1 - std::cos(M_PI * t / tex));
    if (t >= tmax) e *= 0.5 * (1 + std::cos(M_PI * (t - tmax) / atten));
    return e;
  }

  // Compares each out[i] with amp x the sum of envelope((i - onset) / sr) over the grains'
  // exact onsets (sample indexes) for as long as the last grain lasts, except within two
  // samples of an envelope's corners (where the sample counters decide).
  static void expect_grain_envelopes(const std::vector<double> &out,
                                     const std::vector<long> &onsets, double amp, double tex,
                                     double debatt, double atten, double sr = kSr) {
    const double tmax = tex > debatt ? tex : debatt;
    long checked = 0, end = 0;
    for (long o : onsets) end = std::max(end, o + static_cast<long>((tmax + atten) * sr) + 50);
    for (long i = 0; i < end && i < static_cast<long>(out.size()); ++i) {
      double want = 0;
      bool corner = false;
      for (long o : onsets) {
        const double t = static_cast<double>(i - o) / sr;
        want += amp * envelope(t, tex, debatt, atten);
        for (double c : {0.0, tex, tmax, tmax + atten})
          if (std::fabs(t - c) < 2 / sr) corner = true;
      }
      if (corner) continue;
      ASSERT_NEAR(out[static_cast<size_t>(i)], want, 1e-6)
          << "sample " << i << ", " << i * 1000 / sr << " ms";
      ++checked;
    }
    EXPECT_GT(checked, 100);
  }

  // The lists of a grain pool (record 0 heads both) after handlers and the signal routine shared
  // it: every grain is either active or free, exactly once, and the free grains are those that
  // nobody has claimed.
  template <class G> static void expect_pool_whole(const G *grains, int32_t free_claims) {
    std::set<const G *> seen;
    int active = 0, free = 0;
    for (const G *g = grains[0].next; g; g = g->next, ++active) ASSERT_TRUE(seen.insert(g).second);
    for (const G *g = grains[0].next_free; g; g = g->next_free, ++free)
      ASSERT_TRUE(seen.insert(g).second);
    EXPECT_EQ(active + free, 100);
    EXPECT_EQ(free_claims, free);
  }

  // Starts of the runs of non-zero samples.
  static std::vector<long> onsets(const std::vector<double> &v) {
    std::vector<long> r;
    for (size_t i = 0; i < v.size(); ++i)
      if (v[i] != 0 && (i == 0 || v[i - 1] == 0)) r.push_back(static_cast<long>(i));
    return r;
  }
};

#endif
