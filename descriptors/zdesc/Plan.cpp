// The plan of a build: everything a build derives from the settings and the input rate, in one
// place. The assembly, the dimensions and the band queries read their sizes from it.
#include <algorithm>
#include <climits>
#include <cmath>

#include "descriptors/engine/ModelingSpace.h"
#include "descriptors/zdesc/zdesc_impl.h"

namespace zdesc {

namespace {

// Lengths the space lays out only below 2^28 samples.
constexpr double kCountable = 268435456.0;

// Cells of one band of the F0 histogram for the peaks of a spectrum of `bins` bins: the
// estimator keeps bins / 2 peaks in rows of 16 cells, an odd number of rows.
long long f0_band_cells(long long bins) {
  const long long peaks = std::max(bins / 2, 1LL);
  long long rows = (peaks + 15) / 16;
  if (rows % 2 == 0) ++rows;
  return rows * 16;
}

}  // namespace

zdesc::Plan zdesc::Impl::make_plan() const {
  Plan p;
  p.inputRate = sampleRate;
  p.analysisRate = analysis_rate();
  const double ar = p.analysisRate;
  p.windowExact = std::round(windowSize * ar);
  if (windowSize >= 0 && p.windowExact < kCountable)
    p.window = zorvandescriptor::ModelingSpace::windowSamples(ar, windowSize);
  const double hopExact = std::round(ar * hopSize);
  if (hopSize >= 0 && hopExact < kCountable)
    p.hop = zorvandescriptor::ModelingSpace::hopSamples(ar, hopSize);
  const double block = std::floor(sampleRate * hopSize);
  p.pushBlock = block >= INT_MAX ? INT_MAX : block < 1 ? 1 : static_cast<int>(block);
  for (int i = 0; i < internal::kNumDescriptors; ++i)
    if (requestMask[i]) p.needs |= zdesc::get_descriptor_needs(i);

  if (p.window > 0 && FFTPadding >= 0 && FFTPadding <= 30) {
    long long n = 1;
    while (n < p.window) n <<= 1;
    p.fftPoints = n << FFTPadding;
  } else if (FFTPadding > 30 || p.window < 0) {
    p.fftPoints = -1;
  }
  p.melBands = mel_band_count();
  if (ChromaResolution > 0) {
    const double steps = std::round(12.0 / std::min(ChromaResolution, 12.0));
    p.chromaSteps = steps <= INT_MAX ? static_cast<int>(steps) : -1;
    if (p.fftPoints > 0 && p.chromaSteps > 0) {
      const double values = static_cast<double>(p.fftPoints / 2 + 1) * steps;
      p.chromaBankValues = values < 9e18 ? static_cast<long long>(values) : -1;
    }
  }
  p.harmonics = NumHarmonics;
  if (F0Min > 0 && F0MaxFreq > 0) {
    // As the estimator counts them, in single precision.
    const float top = F0MaxFreq * 2.0f;
    const double bands = static_cast<double>(top / F0Min) + 0.5;
    p.f0Bands = bands < static_cast<double>(INT_MAX) ? static_cast<int>(bands) : -1;
    if (p.f0Bands >= 0 && p.fftPoints > 0) {
      const double cells = static_cast<double>(std::max(p.f0Bands, 1)) *
                           static_cast<double>(f0_band_cells(p.fftPoints / 2 + 1));
      p.f0HistogramCells = cells < 9e18 ? static_cast<long long>(cells) : -1;
    } else if (p.f0Bands < 0) {
      p.f0HistogramCells = -1;
    }
  }
  return p;
}

zdesc::Plan zdesc::plan() const { return m_impl->make_plan(); }

long long zdesc::first_frame_samples(const Plan& plan, long long block) {
  const double rate = plan.inputRate, ar = plan.analysisRate;
  const long long w = plan.window;
  if (!(ar > 0) || !(rate > 0) || block <= 0 || w <= 0) return 0;
  // Input samples become ceil(n x analysis rate / input rate) samples at the analysis rate.
  auto converted = [&](long long n) {
    return static_cast<long long>(std::ceil(static_cast<double>(n) * ar / rate - 1e-9));
  };
  long long k = std::max(1LL, static_cast<long long>(std::ceil(static_cast<double>(w) * rate / ar /
                                                               static_cast<double>(block))));
  while (k > 1 && converted((k - 1) * block) >= w) --k;
  while (converted(k * block) < w) ++k;
  return k * block;
}

}  // namespace zdesc
