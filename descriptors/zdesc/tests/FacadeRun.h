// Runs a signal through a built facade and keeps every reported frame.
#ifndef ZORVAN_DESCRIPTORS_ZDESC_TESTS_FACADERUN_H
#define ZORVAN_DESCRIPTORS_ZDESC_TESTS_FACADERUN_H

#include <algorithm>
#include <cmath>
#include <tuple>
#include <vector>

#include "descriptors/zdesc/zdesc.h"

namespace zdesc_test {

struct Values {
  int descriptor;
  int variation;
  std::vector<double> values;
};

struct Frame {
  double start = NAN;  // time given to the frame-start callback
  double end = NAN;    // time given to the end-of-frame callback
  std::vector<Values> values;

  // The values of (descriptor, variation); null when not reported.
  const std::vector<double>* find(int descriptor, int variation = 0) const {
    for (const Values& v : values)
      if (v.descriptor == descriptor && v.variation == variation) return &v.values;
    return nullptr;
  }
  double first(int descriptor, int variation = 0) const {
    const std::vector<double>* v = find(descriptor, variation);
    return v && !v->empty() ? (*v)[0] : NAN;
  }
};

struct Recorder {
  std::vector<Frame> frames;
  int returned = 0;  // sum of what compute returned

  static void onStart(double t, void* user) {
    Recorder& r = *static_cast<Recorder*>(user);
    r.frames.emplace_back();
    r.frames.back().start = t;
  }
  static void onData(int d, int v, int n, const double* x, void* user) {
    Recorder& r = *static_cast<Recorder*>(user);
    r.frames.back().values.push_back(Values{d, v, std::vector<double>(x, x + n)});
  }
  static void onEnd(double t, void* user) { static_cast<Recorder*>(user)->frames.back().end = t; }

  // Feeds x in blocks of `block` samples (all at once for block <= 0).
  template <class T> void feed(zdesc::zdesc& f, const std::vector<T>& x, int block) {
    const int n = static_cast<int>(x.size());
    const int step = block > 0 ? block : std::max(n, 1);
    for (int i = 0; i < n; i += step)
      returned += f.compute(std::min(step, n - i), x.data() + i, onData, onStart, onEnd, this);
  }
  void end(zdesc::zdesc& f) {
    returned += f.compute(0, static_cast<const double*>(nullptr), onData, onStart, onEnd, this);
  }
};

// Sum of sines: (amplitude, frequency in Hz) pairs, n samples at rate.
inline std::vector<double> tones(const std::vector<std::pair<double, double>>& parts, double rate,
                                 int n) {
  std::vector<double> x(n, 0.0);
  for (const auto& p : parts)
    for (int i = 0; i < n; ++i) x[i] += p.first * std::sin(2 * M_PI * p.second * i / rate);
  return x;
}

// Uniform white noise in [-a, a], from a fixed linear congruential sequence.
inline std::vector<double> whiteNoise(double a, int n) {
  std::vector<double> x(n);
  unsigned state = 2463534242u;
  for (int i = 0; i < n; ++i) {
    state = state * 1664525u + 1013904223u;
    x[i] = a * (2.0 * (state >> 8) / double(1 << 24) - 1.0);
  }
  return x;
}

}  // namespace zdesc_test

#endif
