/*
 * Builds synthetic magnitude spectra and a configured estimator for the tests. The partials from
 * harmonics() go through hann_spectrum() to become bins, which a test hands to an estimator
 * prepared by setup_like_analyser(). Spectra depend on their arguments alone, noise included, so
 * repeated runs see the same input. ScratchDir moves the whole process, so relative file names
 * resolve inside it while it lives.
 */
#include "f0/tests/test_support.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

// Under AddressSanitizer an impossible allocation must fail as it does without it.
extern "C" const char* __asan_default_options() { return "allocator_may_return_null=1"; }

namespace f0test {

namespace {
// Relative magnitude d bins from the centre. The two guards return the limits where the formula
// would be 0/0: 1 at d = 0 and 0.5 at d = 1 or -1.
double hann_lobe(double d) {
  const double pi = 3.14159265358979323846;
  if (std::fabs(d) < 1e-9) return 1.0;
  if (std::fabs(std::fabs(d) - 1.0) < 1e-9) return 0.5;
  return std::fabs(std::sin(pi * d) / (pi * d) / (1.0 - d * d));
}
}  // namespace

std::vector<struct_fft> hann_spectrum(double sr, int n, const std::vector<Partial>& partials,
                                      double noise, uint32_t seed) {
  const int nb = n / 2 + 1;
  std::vector<struct_fft> s(nb, struct_fft{0.0f, 0.0f});
  const double pas = sr / n;
  uint32_t x = seed;
  for (int k = 0; k < nb; ++k) {
    double a = 0.0;
    for (const Partial& p : partials) {
      const double d = k - p.freq / pas;
      // A sinusoid of amplitude 1 peaks at n/4: half its amplitude times the window sum n/2.
      // Magnitudes add without phase, so close partials never cancel.
      if (std::fabs(d) < 40.0) a += p.amp * n / 4.0 * hann_lobe(d);
    }
    if (noise > 0.0) {
      x = x * 1664525u + 1013904223u;
      // The top 24 bits give a value in [0, 1), so noise only raises a bin.
      a += noise * n / 4.0 * (static_cast<double>(x >> 8) / 16777216.0);
    }
    s[k].amplitude = static_cast<float>(a);
  }
  return s;
}

std::vector<Partial> harmonics(double f0, double fmax, double (*amp)(int h), int first) {
  std::vector<Partial> v;
  // The bound is exclusive, and f0 must be positive for the loop to end. 300 Hz below 5000 Hz
  // stops at h = 16, 4800 Hz.
  for (int h = first; h * f0 < fmax; ++h) v.push_back(Partial{h * f0, amp(h)});
  return v;
}

std::vector<struct_fft> bins(const std::vector<float>& amplitudes) {
  std::vector<struct_fft> s;
  for (float a : amplitudes) s.push_back(struct_fft{a, 0.0f});
  return s;
}

void setup_like_analyser(ZorvanF0::F0& e, double sr, int n, double fmax, double f0min, double f0max,
                         double thresholdDb) {
  e.initConfig();
  e.setUseHistoFlag(true);
  e.setDelta_f0Param(0.4f);
  e.setSRateParam(sr);
  e.setAmpThreshParam(thresholdDb);
  e.setSubDivParam(2.0);
  e.setScoreParams(0.26, 0.14, 40.0, 1, 0.5);
  e.setFreqParams(fmax, f0min, f0max, -1.0);
  e.setFFTSizeParam(n, n / 2 + 1);
  e.completeInitialisations();
  e.adjustArrays();
}

float reported_f0(struct_resultats (*res)[5]) {
  int r = 0;
  // Strict comparisons let the lower row win a tie: first scores 0.4, 0.7, 0.7 pick row 1.
  if (res[1][0].score > res[0][0].score) r = 1;
  if (res[2][0].score > res[r][0].score) r = 2;
  return res[r][0].f0;
}

ScratchDir::ScratchDir() {
  char tmpl[] = "/tmp/f0test.XXXXXX";
  if (!mkdtemp(tmpl)) throw std::runtime_error("mkdtemp failed");
  path_ = tmpl;
  char buf[4096];
  if (!getcwd(buf, sizeof buf)) throw std::runtime_error("getcwd failed");
  old_ = buf;
  if (chdir(path_.c_str()) != 0) throw std::runtime_error("chdir failed");
}

ScratchDir::~ScratchDir() {
  // Leaves the directory before removing it; failures are only printed, as a destructor should not
  // throw.
  if (chdir(old_.c_str()) != 0) std::perror("chdir");
  const std::string cmd = "rm -rf '" + path_ + "'";
  if (std::system(cmd.c_str()) != 0) std::perror("rm");
}

// A file that cannot be opened also reads as empty, so check file_exists() first when that
// matters.
std::string read_file(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

bool file_exists(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0;
}

}  // namespace f0test
