// Shared fixtures of the F0 estimator tests: synthetic spectra, an estimator set up as
// the analyser sets it up, a scratch directory.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "f0/F0.h"

namespace f0test {

struct Partial {
  double freq;
  double amp;
};

// Magnitude spectrum (n/2 + 1 bins) of a sum of sinusoids seen through a Hann window of
// n points: each partial contributes its main-lobe and side-lobe shape; `noise` adds a
// uniform floor of that amplitude (fixed seed).
std::vector<struct_fft> hann_spectrum(double sr, int n, const std::vector<Partial>& partials,
                                      double noise = 0.0, uint32_t seed = 12345);

// Harmonic partials of f0 with amplitudes amp(h), up to `fmax`.
std::vector<Partial> harmonics(double f0, double fmax, double (*amp)(int h), int first = 1);

// Bins from plain amplitudes (phases 0).
std::vector<struct_fft> bins(const std::vector<float>& amplitudes);

// The analyser's set-up: histogram method, delta 0.4, subdivision 2, score parameters
// (0.26, 0.14, 40, 1, 0.5), the given frequency range and an FFT of n points.
void setup_like_analyser(ZorvanF0::F0& e, double sr, int n, double fmax, double f0min, double f0max,
                         double thresholdDb = 50.0);

// The f0 the analyser reports: entry 0 of the row with the highest first score.
float reported_f0(struct_resultats (*res)[5]);

// Makes and enters a fresh directory; goes back and removes it at the end.
class ScratchDir {
 public:
  ScratchDir();
  ~ScratchDir();
  const std::string& path() const { return path_; }
  std::string file(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
  std::string old_;
};

std::string read_file(const std::string& path);
bool file_exists(const std::string& path);

}  // namespace f0test
