// Values per frame and variation of each descriptor under the current
// settings.
#include <algorithm>
#include <climits>
#include <cmath>
#include <stdexcept>

#include "descriptors/engine/AbstractDescriptor.h"
#include "descriptors/engine/utils/FD_HarmonicMapping.h"
#include "descriptors/engine/utils/FD_PerceptualMapping.h"
#include "descriptors/engine/utils/FD_Loading.h"
#include "descriptors/zdesc/zdesc_impl.h"

namespace zdesc {

namespace {

// round(12 / min(resolution, 12)), halves away from zero; -1 for a resolution
// that is not above 0 or so small that the step count leaves an int.
int chroma_dimension(double resolution) {
  if (!(resolution > 0)) return -1;
  const double steps = std::round(12.0 / std::min(resolution, 12.0));
  if (!(steps <= INT_MAX)) return -1;
  return static_cast<int>(steps);
}

// The largest number of partials of the harmonic model, computed exactly as
// the harmonic mapping computes its own when it is built.
int harmonic_model_dimension(const zdesc::Impl& s) {
  const zdesc::Plan p = s.make_plan();
  if (s.F0Min < 0) return -1;
  if (static_cast<double>(s.F0Min) > p.analysisRate / 2) return -1;
  if (p.window < 0) return -1;
  const int n = zorvandescriptor::utils::FD_ForwardFFTSize(p.window, s.FFTPadding);
  return zorvandescriptor::utils::harmonic_max_partials(p.analysisRate, n, s.F0Min);
}

}  // namespace

int zdesc::get_dimensions(int index) const {
  if (!internal::is_descriptor_index(index))
    throw std::logic_error("internal error in get_dimensions");
  const internal::DescriptorEntry& entry = internal::s_desc_names[index];
  if (entry.dimensions > 0) return entry.dimensions;
  const Impl& s = *m_impl;
  namespace ix = internal::index;
  switch (index) {
    case ix::Chroma: return chroma_dimension(s.ChromaResolution);
    case ix::SpectralCrest:
    case ix::SpectralFlatness: return get_reduced_band_num();
    case ix::RelativeSpecificLoudness:
    case ix::PerceptualModel: return get_mel_band_num();
    case ix::MFCC: return s.NumMFCCs > 0 ? s.NumMFCCs : -1;
    case ix::HarmonicMultiSpectrum: return s.NumHarmonics > 0 ? s.NumHarmonics : -1;
    case ix::HarmonicModel: return harmonic_model_dimension(s);
    default: throw std::logic_error("internal error in get_dimensions");
  }
}

static_assert(zdesc::kMaxFFTPoints == internal::kMaxFFTSize, "one FFT ceiling");
static_assert(zdesc::kMaxHopSamples == internal::kMaxHopSamples, "one hop ceiling");
static_assert(zdesc::kMaxChromaBankValues == internal::kMaxChromaBankSize, "one chroma ceiling");
static_assert(zdesc::kMaxHarmonics == internal::kMaxHarmonics, "one harmonics ceiling");
static_assert(zdesc::kMaxMelBands == internal::kMaxMelBands, "one mel band ceiling");
static_assert(zdesc::kMaxMelWeights ==
                  zorvandescriptor::utils::FD_PerceptualMapping::SparseFilterBank::kMaxWeights,
              "one weight ceiling");

// As the assembly reads them: every descriptor but the two temporal ones runs the FFT; the
// perceptual family and MFCC the mel bank; the harmonic statistics the multi-spectrum of
// NumHarmonics rows (the harmonic energy, noise and model read the partials alone); the
// fundamental frequency and the whole harmonic family the F0 estimator.
int zdesc::get_descriptor_needs(int index) {
  namespace ix = internal::index;
  if (!internal::is_descriptor_index(index)) return 0;
  switch (index) {
    case ix::TotalEnergy:
    case ix::SignalZeroCrossingRate: return 0;
    case ix::Chroma: return kNeedsFFT | kNeedsChroma;
    case ix::FundamentalFrequency: return kNeedsFFT | kNeedsF0;
    case ix::MFCC: return kNeedsFFT | kNeedsMelBands | kNeedsMFCC;
    default: break;
  }
  if ((index >= ix::PerceptualOddToEvenRatio && index <= ix::PerceptualModel) ||
      index == ix::Loudness)
    return kNeedsFFT | kNeedsMelBands;
  if (index >= ix::HarmonicOddToEvenRatio && index <= ix::Inharmonicity)
    return kNeedsFFT | kNeedsHarmonics | kNeedsF0;
  if (index >= ix::HarmonicEnergy) return kNeedsFFT | kNeedsF0;
  return kNeedsFFT;
}

long long zdesc::mel_weight_count(double rate, int fftSize, int n, const float* limits) {
  if (n <= 0 || !limits || fftSize < 2) return 0;
  tensl::Container::TenslMatrix<double> table(2, n);
  for (int k = 0; k < n; ++k) {
    if (!(limits[2 * k] <= limits[2 * k + 1])) return 0;
    table(0, k) = limits[2 * k];
    table(1, k) = limits[2 * k + 1];
  }
  const double top = rate / 2;
  const int bins = zorvandescriptor::AbstractSpectrum::computeLimit(rate, fftSize, top, false);
  return zorvandescriptor::utils::FD_PerceptualMapping::SparseFilterBank::weightCount(table, bins,
                                                                                      top);
}

}  // namespace zdesc
