#include "descriptors/engine/utils/FD_HarmonicMapping.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "descriptors/engine/utils/FD_Utilities.h"
#include "wy2/Wy2Partials.h"
#include "wy2/Wy2Peaks.h"
#include "wy2/Wy2Seeve.h"

namespace zorvandescriptor {
namespace utils {

int harmonic_max_partials(double rate, int fftSize, double minF0) {
  const int q = fftSize > 0 ? fftSize / 4 : 0;
  const double f0 = static_cast<float>(minF0);
  if (!(f0 > 0.0)) return 0;
  const double L = rate / (2.0 * f0);
  // Also refuses an infinite or undefined quotient.
  if (!(L >= 0.0 && L < 9223372036854775807.0)) return 0;
  // Nearest integer, halves to the even neighbour, whatever the rounding mode.
  double r = std::floor(L);
  const double d = L - r;
  if (d > 0.5 || (d == 0.5 && std::fmod(r, 2.0) != 0.0)) r += 1.0;
  return r < q ? static_cast<int>(r) : q;
}

struct FD_HarmonicMapping::State {
  Wy2::PartialSet peaks;
  Wy2::PartialSet harmonics;
  std::vector<float> floatSpectrum;
  std::vector<float> magnitudes;
  std::vector<float> phases;
  double sampleRate = 0.0;
  double amplitudeScale = -1.0;
  int windowLength = 0;
  int maxPartials = 0;
  const int* variationMap = nullptr;
};

FD_HarmonicMapping::FD_HarmonicMapping(const ModelingSpace& space) : state_(new State()) {
  state_->peaks.reserve(256);
  state_->harmonics.reserve(256);
  state_->sampleRate = space.sampleRate;
  state_->windowLength = space.windowSize;
}

FD_HarmonicMapping::~FD_HarmonicMapping() = default;
FD_HarmonicMapping::FD_HarmonicMapping(FD_HarmonicMapping&&) noexcept = default;
FD_HarmonicMapping& FD_HarmonicMapping::operator=(FD_HarmonicMapping&&) noexcept = default;

void FD_HarmonicMapping::init(int n, double scale, double f0min, const int* map) {
  State& s = *state_;
  if (n < 0) n = 0;
  if (static_cast<int>(s.floatSpectrum.size()) != n) s.floatSpectrum.resize(static_cast<size_t>(n));
  s.amplitudeScale = scale;
  s.magnitudes.resize(static_cast<size_t>(n / 2));
  s.phases.resize(static_cast<size_t>(n / 2));
  s.peaks.reserve(n / 4);
  s.maxPartials = harmonic_max_partials(s.sampleRate, n, f0min);
  s.harmonics.reserve(s.maxPartials);
  s.variationMap = map;
}

int FD_HarmonicMapping::max_partials() const { return state_->maxPartials; }

namespace {
// The one-row empty result.
void writeEmpty(FrameMatrix& out) {
  out.resize_for_assign(1, out.cols());
  std::fill(out.data(), out.data() + out.size(), 0.0);
}
}  // namespace

void FD_HarmonicMapping::operator()(const ModelingSpace::FrameReader& fft,
                                    const ModelingSpace::FrameReader& f0Reader,
                                    const ModelingSpace::FrameWriter& writer) const {
  State& s = *state_;
  const FrameMatrix& x = newest_frame(fft);
  const float f0 = static_cast<float>(newest_frame(f0Reader).data()[0]);
  FrameMatrix& out = new_frame(writer);
  const int n = static_cast<int>(s.floatSpectrum.size());
  if (n < 2 || s.maxPartials <= 0) {
    writeEmpty(out);
    return;
  }

  // The packed Nyquist value (position 1) is replaced by the imaginary part
  // of bin 0, which is 0: the peak detection reads (re, im) pairs.
  float* spectrum = s.floatSpectrum.data();
  const int m = std::min(n, x.size());
  const double* v = x.data();
  for (int i = 0; i < m; ++i) spectrum[i] = static_cast<float>(v[i]);
  std::fill(spectrum + m, spectrum + n, 0.0f);
  spectrum[1] = 0.0f;

  // The phases array is scratch here: only the peaks' own phases are needed.
  Wy2::Wy2DetectSpectralPeaks2Sparse(spectrum, s.peaks, static_cast<float>(s.sampleRate), n,
                                     s.windowLength, static_cast<float>(s.amplitudeScale), 0.0f,
                                     s.magnitudes, s.phases);
  // Harmonics above maxPartials have no row, so the sieve need not look for
  // them (which also keeps the set within the room made at set-up).
  Wy2::Wy2Seeve(s.peaks, s.harmonics, f0, 50.0f, static_cast<float>(s.sampleRate), s.maxPartials,
                0.0);

  // Rows up to the highest harmonic found.
  int R = 0;
  for (const Wy2::PartialSet::PartialParam& e : s.harmonics) {
    if (e.state != Wy2::WY_PARTIAL && e.state != Wy2::WY_PARTIAL_END) continue;
    if (e.ident >= 1 && e.ident <= s.maxPartials && e.ident > R) R = e.ident;
  }
  if (R == 0) {
    writeEmpty(out);
    return;
  }
  out.resize_for_assign(R, out.cols());
  std::fill(out.data(), out.data() + out.size(), 0.0);
  const int* map = s.variationMap;
  const int C = out.cols();
  auto column = [&](int v) { return map && map[v] >= 0 && map[v] < C ? map[v] : -1; };
  const int ca = column(0), cf = column(1), cp = column(2);
  for (const Wy2::PartialSet::PartialParam& e : s.harmonics) {
    if (e.state != Wy2::WY_PARTIAL && e.state != Wy2::WY_PARTIAL_END) continue;
    if (e.ident < 1 || e.ident > R) continue;
    const int row = e.ident - 1;
    if (ca >= 0) out(row, ca) = static_cast<double>(e.amp);
    if (cf >= 0) out(row, cf) = static_cast<double>(e.freq);
    if (cp >= 0) out(row, cp) = static_cast<double>(e.phase);
  }
}

}  // namespace utils
}  // namespace zorvandescriptor
