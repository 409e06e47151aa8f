// The facade object: construction, library set-up, settings and requests.
#include <stdexcept>

#include "descriptors/zdesc/zdesc_impl.h"
#include "wy2/Wy2.h"

namespace zdesc {

// The checks run after the members are stored but before the request masks are zeroed. A throw
// passes out through the facade's constructor, so no facade object with a bad rate, window or hop
// can exist.
zdesc::Impl::Impl(double rate, double window, double hop)
    : sampleRate(rate), windowSize(window), hopSize(hop) {
  // NaN is refused like any other value that is not above 0.
  if (!(rate > 0)) throw std::domain_error("invalid sampling rate");
  if (!(window > 0)) throw std::domain_error("invalid window size");
  if (!(hop > 0)) throw std::domain_error("invalid hop size");
  clear_requests();
}

// Releases a build whose stream was never ended. After a normal end, clear_data has already run
// and finds empty lists, so the second call does nothing.
zdesc::Impl::~Impl() { clear_data(); }

// Touches the masks alone: output slots already built stay, and a running stream goes on reporting
// them.
void zdesc::Impl::clear_requests() {
  for (int i = 0; i < internal::kNumDescriptors; ++i) requestMask[i] = 0;
}

zdesc::zdesc(double sampleRate, double windowSize, double hopSize)
    : m_impl(new Impl(sampleRate, windowSize, hopSize)) {}

zdesc::~zdesc() = default;

void zdesc::init_library() { Wy2::Wy2InitCond(); }

void zdesc::deinit_library() { Wy2::Wy2DeInit(); }

// --- settings ---------------------------------------------------------------

namespace {
// Stores a setting the band limits `limits` are computed from and drops them;
// a valid (positive) value equal to the stored one keeps them.
template <class T>
void set_band_setting(T& setting, T value, tensl::Container::TenslVector<float>& limits) {
  // With 24 stored, setting 24 again keeps the limits and 30 drops them. Setting -1 twice drops
  // them both times, and NaN fails both tests, so it drops them too.
  if (value > 0 && value == setting) return;
  setting = value;
  limits.clear();
}
}  // namespace

void zdesc::set_ResampleTo(int rate) { m_impl->ResampleTo = rate; }
// The plan rounds the window up to a power of two, then shifts it by the padding: 1000 samples
// with padding 1 give 1024 << 1 = 2048 points.
void zdesc::set_FFTPadding(int padding) { m_impl->FFTPadding = padding; }

void zdesc::set_NumBands(int n) { set_band_setting(m_impl->NumBands, n, m_impl->melBandLimits); }

void zdesc::set_NumReducedBands(int n) {
  set_band_setting(m_impl->NumReducedBands, n, m_impl->reducedBandLimits);
}

void zdesc::set_NumAutoCorrCoeffs(int n) { m_impl->NumAutoCorrCoeffs = n; }
void zdesc::set_NumHarmonics(int n) { m_impl->NumHarmonics = n; }

void zdesc::set_ChromaResolution(double halfTones) {
  set_band_setting(m_impl->ChromaResolution, halfTones, m_impl->chromaBandLimits);
}

void zdesc::set_ChromaTuning(double hz) {
  set_band_setting(m_impl->ChromaTuning, hz, m_impl->chromaBandLimits);
}

void zdesc::set_ChromaRange(double low, double high) {
  Impl& s = *m_impl;
  // Judged against the analysis rate at the time of the call. At 16000 Hz, 50 to 8000 is valid; 50
  // to 9000 is not, yet it is still stored and drops the limits.
  const bool valid = 0 < low && low < high && high <= s.analysis_rate() / 2;
  if (valid && low == s.ChromaRange[0] && high == s.ChromaRange[1]) return;
  s.ChromaRange[0] = low;
  s.ChromaRange[1] = high;
  s.chromaBandLimits.clear();
}

void zdesc::set_NumMFCCs(int n) { m_impl->NumMFCCs = n; }
void zdesc::set_MfccFftBandNormMax(bool on) { m_impl->MfccFftBandNormMax = on; }
void zdesc::set_MfccRemoveEnergy(bool on) { m_impl->MfccRemoveEnergy = on; }
void zdesc::set_F0MaxFreq(float hz) { m_impl->F0MaxFreq = hz; }
// Divides twice F0MaxFreq to give the plan's F0 band count: 6000 / 62.5 gives 96, and halving the
// minimum doubles it.
void zdesc::set_F0Min(float hz) { m_impl->F0Min = hz; }
void zdesc::set_F0Max(float hz) { m_impl->F0Max = hz; }
void zdesc::set_F0AmpThreshold(float threshold) { m_impl->F0AmpThreshold = threshold; }
void zdesc::set_SpectralRolloffThreshold(float share) { m_impl->SpectralRolloffThreshold = share; }
void zdesc::set_PerceptualSpectralRolloffThreshold(float share) {
  m_impl->PerceptualSpectralRolloffThreshold = share;
}
void zdesc::set_HarmonicSpectralRolloffThreshold(float share) {
  m_impl->HarmonicSpectralRolloffThreshold = share;
}
void zdesc::set_PerceptualSpectralDeviationStopBand(int n) {
  m_impl->PerceptualSpectralDeviationStopBand = n;
}
void zdesc::set_HarmonicSpectralDeviationStopBand(int n) {
  m_impl->HarmonicSpectralDeviationStopBand = n;
}

void zdesc::set_maxfreq(double hz) {
  m_impl->maxFreq = hz;
  m_impl->maxFreqSet = true;
}

void zdesc::set_window(const char* name) {
  if (name)
    m_impl->windowName = name;
  else
    m_impl->windowName.clear();
}

// --- requests ---------------------------------------------------------------

bool zdesc::set_descriptor(int index, int variation) {
  // Must come first, as the index then reads the name table and selects a mask.
  if (!internal::is_descriptor_index(index)) return false;
  if (variation < 0 || variation >= internal::s_desc_names[index].numVariations) return false;
  // One bit per variation: 0 sets 1 and 2 sets 4, together 5. Repeating a request changes nothing,
  // and a nonzero mask adds the descriptor's needs to the plan.
  m_impl->requestMask[index] |= std::uint32_t(1) << variation;
  return true;
}

void zdesc::clear_descriptors() { m_impl->clear_requests(); }

}  // namespace zdesc
