// Mel, reduced and chroma band limits: explicit limits, counts, queries and
// the defaults the queries compute.
#include <algorithm>
#include <climits>
#include <cmath>
#include <new>

#include "descriptors/engine/utils/FD_Loading.h"
#include "descriptors/zdesc/zdesc_impl.h"

namespace zdesc {

namespace {

typedef tensl::Container::TenslVector<float> Limits;

// Number of (low, high) pairs the default reduced band table holds.
int default_reduced_band_count() {
  return zorvandescriptor::ModelingSpace::s_defaultReducedBands.cols();
}

// Stores the first 2n values of `limits`; a null list or n <= 0 empties.
void store_limits(Limits& into, int n, const float* limits) {
  if (!limits || n <= 0) {
    into.clear();
    return;
  }
  // 2n values must be countable by the vector.
  if (n > INT_MAX / 2) throw std::bad_alloc();
  into.resize(2 * n);
  std::copy(limits, limits + 2 * n, into.data());
}

void copy_out(const Limits& from, float* out) { std::copy(from.begin(), from.end(), out); }

}  // namespace

// --- private steps ------------------------------------------------------------

int zdesc::Impl::mel_band_count() const {
  if (!melBandLimits.empty()) return melBandLimits.size() / 2;
  return NumBands >= 0 && NumBands <= internal::kMaxMelBands ? NumBands : 0;
}

bool zdesc::Impl::build_mel_bands() {
  if (ResampleTo < 0 || FFTPadding < 0 || NumBands < 1) return false;
  if (NumBands > internal::kMaxMelBands) return false;
  const double top = maxFreqSet ? maxFreq : analysis_rate() / 2;
  if (!(top > 0)) return false;
  const int nb = NumBands;
  // nb + 2 points equally spaced on the mel scale ln(1 + f / 700); band j
  // spans from point j to point j + 2.
  const double melTop = std::log(1.0 + top / 700.0);
  const double step = melTop / (nb + 1.0);
  melBandLimits.resize(2 * nb);
  float* out = melBandLimits.data();
  for (int j = 0; j < nb; ++j) {
    out[2 * j] = static_cast<float>(700.0 * (std::exp(j * step) - 1.0));
    out[2 * j + 1] = static_cast<float>(700.0 * (std::exp((j + 2.0) * step) - 1.0));
  }
  return true;
}

bool zdesc::Impl::chroma_range(int& n, int& klo, int& khi) const {
  if (ResampleTo < 0 || FFTPadding < 0) return false;
  if (!(ChromaResolution > 0) || !(ChromaTuning > 0)) return false;
  const double low = ChromaRange[0], high = ChromaRange[1];
  if (!(low > 0) || !(high <= analysis_rate() / 2) || !(low < high)) return false;
  // Resolutions above 12 half-tones give one step per octave, as the build
  // clamps them.
  const double steps = std::round(12.0 / std::min(ChromaResolution, 12.0));
  // The bank the build would make: FFT size / 2 + 1 rows by `steps` columns.
  const int fft = fft_size_bound();
  if (!((fft / 2 + 1) * steps <= internal::kMaxChromaBankSize)) return false;
  // Step indices and the band count (twice it values) must stay in an int.
  const double bound = INT_MAX / 4;
  if (!(steps <= bound)) return false;
  n = static_cast<int>(steps);
  // Note 69, at ChromaTuning Hz, on a grid of n steps per octave.
  const double a = static_cast<double>(static_cast<float>(n) * 69.0f / 12.0f);
  const double lo = std::ceil(a + n * std::log2(low / ChromaTuning));
  const double hi = std::floor(a + n * std::log2(high / ChromaTuning));
  if (!(std::fabs(lo) <= bound) || !(std::fabs(hi) <= bound) || !(hi - lo + 3 <= bound))
    return false;
  klo = static_cast<int>(lo);
  khi = static_cast<int>(hi);
  return true;
}

int zdesc::Impl::fft_size_bound() const {
  const zdesc::Plan p = make_plan();
  // A window beyond the transform's ceiling is taken as the ceiling (made odd).
  int w = p.window >= 0 && p.window <= internal::kMaxFFTSize ? p.window : internal::kMaxFFTSize + 1;
  const int n = zorvandescriptor::utils::FD_ForwardFFTSize(w, FFTPadding);
  return std::min(n, internal::kMaxFFTSize);
}

bool zdesc::Impl::build_chroma_bands() {
  int n = 0, klo = 0, khi = 0;
  if (!chroma_range(n, klo, khi)) return false;
  const int bands = khi - klo + 3;
  chromaBandLimits.resize(2 * bands);
  float* out = chromaBandLimits.data();
  const double offset = std::log2(ChromaTuning) - 5.75;  // 5.75 = 69 / 12
  auto g = [&](int k) {
    return static_cast<float>(std::pow(2.0, static_cast<double>(k) / n + offset));
  };
  const float low = static_cast<float>(ChromaRange[0]);
  const float high = static_cast<float>(ChromaRange[1]);
  // Band j is centred on step klo + j - 1 and spans from the step below it
  // to the step above; the two lowest start at the range's low end and the
  // two highest end at its high end.
  for (int j = 0; j < bands; ++j) {
    out[2 * j] = j < 2 ? low : g(klo + j - 2);
    out[2 * j + 1] = j <= bands - 3 ? g(klo + j) : high;
  }
  return true;
}

// --- public operations ------------------------------------------------------

void zdesc::set_mel_band_limits(int n, const float* limits) {
  m_impl->NumBands = -1;
  store_limits(m_impl->melBandLimits, n, limits);
}

void zdesc::set_reduced_band_limits(int n, const float* limits) {
  m_impl->NumReducedBands = -1;
  store_limits(m_impl->reducedBandLimits, n, limits);
}

int zdesc::get_mel_band_num() const { return m_impl->mel_band_count(); }

int zdesc::get_reduced_band_num() const {
  const Impl& s = *m_impl;
  if (!s.reducedBandLimits.empty()) return s.reducedBandLimits.size() / 2;
  const int n = s.NumReducedBands;
  return n >= 0 && n <= default_reduced_band_count() ? n : 0;
}

int zdesc::get_chroma_band_num() const {
  const Impl& s = *m_impl;
  if (!s.chromaBandLimits.empty()) return s.chromaBandLimits.size() / 2;
  int n = 0, klo = 0, khi = 0;
  return s.chroma_range(n, klo, khi) ? khi - klo + 3 : 0;
}

void zdesc::get_mel_band_limits(float* out) {
  if (!out) return;
  Impl& s = *m_impl;
  if (s.melBandLimits.empty() && !s.build_mel_bands()) return;
  copy_out(s.melBandLimits, out);
}

void zdesc::get_reduced_band_limits(float* out) const {
  if (!out) return;
  const Impl& s = *m_impl;
  if (!s.reducedBandLimits.empty()) {
    copy_out(s.reducedBandLimits, out);
    return;
  }
  const int n = s.NumReducedBands;
  if (n < 1 || n > default_reduced_band_count()) return;
  // The default table, read in storage order, gives (low, high) per band.
  const double* table = zorvandescriptor::ModelingSpace::s_defaultReducedBands.data();
  for (int k = 0; k < 2 * n; ++k) out[k] = static_cast<float>(table[k]);
}

void zdesc::get_chroma_band_limits(float* out) {
  if (!out) return;
  Impl& s = *m_impl;
  if (s.chromaBandLimits.empty() && !s.build_chroma_bands()) return;
  copy_out(s.chromaBandLimits, out);
}

}  // namespace zdesc
