// Private state of the analysis facade, its catalogue table, its report table
// entry and its modeling space. Included by the facade's own sources (object
// and settings, bands, dimensions, streaming, assembly) and by its tests; not
// by callers of the facade.
#ifndef ZORVAN_DESCRIPTORS_ZDESC_ZDESC_IMPL_H
#define ZORVAN_DESCRIPTORS_ZDESC_ZDESC_IMPL_H

#include <cstdint>
#include <string>
#include <vector>

#include "descriptors/engine/AbstractDescriptor.h"
#include "descriptors/engine/LLDMetaInfo.h"
#include "descriptors/engine/ModelingSpace.h"
#include "descriptors/zdesc/zdesc.h"
#include "libspek/libspek.h"
#include "tensl/tensl.h"

namespace zdesc {

namespace internal {

// Number of descriptors of the catalogue.
constexpr int kNumDescriptors = 48;

// True for a catalogue index, 0 to 47; taken as unsigned, every negative
// index lies above them.
inline bool is_descriptor_index(int index) {
  return static_cast<unsigned>(index) < static_cast<unsigned>(kNumDescriptors);
}

// Largest FFT size (points) a build accepts, for the window alone and with
// its padding. Far beyond any useful analysis window, and it keeps one build
// with every descriptor requested at about 600 MB; beyond it a mistyped
// window or padding would ask for gigabytes.
constexpr int kMaxFFTSize = 1 << 21;

// Largest hop, in samples at the input rate, a build accepts. The hop is the block that one
// push hands the rate converter, whose history and output buffer are sized by it, as is the
// facade's conversion buffer. Without a conversion the window ceiling keeps it below 2^21;
// with one a hop of 10^8 samples at 100 Hz analysis asked for 1.6 GB. 2^22 samples (95 s at
// 44100 Hz, 21.8 s at 192000 Hz) take 32 MB a buffer.
constexpr int kMaxHopSamples = 1 << 22;

// Largest chroma filter bank (values: FFT size / 2 + 1 bins by the number of
// chroma steps) a build accepts. 2^24 doubles are 128 MB: 12 steps at the
// largest FFT fit, as do about 16000 steps at a 2048-point FFT, and with every
// descriptor requested a build stays near 700 MB. At a 2048-point FFT a
// resolution of 0.0001 half-tone would ask for about 1 GB, 0.00002 for 5 GB.
constexpr int kMaxChromaBankSize = 1 << 24;

// Largest "NumHarmonics" a build accepts. The harmonic mapping keeps at most
// FFT size / 4 partials, so at the largest FFT no frame can fill more rows;
// the multi-spectrum's frames of 5 values a row then stay near 21 MB, where
// 10^9 harmonics would ask for 40 GB a frame.
constexpr int kMaxHarmonics = kMaxFFTSize / 4;

// Largest number of mel bands ("NumBands", or explicit limits) a build accepts, and the band
// queries report. Far more than the 24 to a few hundred bands of any mel analysis; with every
// band-sized descriptor requested a build stays near 100 MB, where 10^8 bands would ask for
// about 800 MB for their limits alone and gigabytes for the frames.
constexpr int kMaxMelBands = 1 << 16;

// One entry of the catalogue. Single-variation descriptors have a one-name
// variation list whose only element is the very string of `name`.
struct DescriptorEntry {
  const char* name;
  const char* const* variationNames;  // numVariations names, in variation order
  int dimensions;                     // values per frame and variation; -1: from the settings
  int numVariations;                  // 1 to 6
};

extern const DescriptorEntry s_desc_names[kNumDescriptors];

// Catalogue indices by descriptor name.
namespace index {
enum : int {
  TotalEnergy = 0,
  SignalZeroCrossingRate = 1,
  Chroma = 2,
  FundamentalFrequency = 3,
  SpectralCentroid = 4,
  SpectralCrest = 5,
  SpectralDecrease = 6,
  SpectralFlatness = 7,
  SpectralKurtosis = 8,
  SpectralRolloff = 9,
  SpectralSkewness = 10,
  SpectralSlope = 11,
  SpectralSpread = 12,
  SpectralVariation = 13,
  Loudness = 14,
  PerceptualOddToEvenRatio = 15,
  PerceptualSpectralCentroid = 16,
  PerceptualSpectralDecrease = 17,
  PerceptualSpectralDeviation = 18,
  PerceptualSpectralKurtosis = 19,
  PerceptualSpectralRolloff = 20,
  PerceptualSpectralSkewness = 21,
  PerceptualSpectralSlope = 22,
  PerceptualSpectralSpread = 23,
  PerceptualSpectralVariation = 24,
  PerceptualTristimulus = 25,
  RelativeSpecificLoudness = 26,
  Sharpness = 27,
  Spread = 28,
  MFCC = 29,
  PerceptualModel = 30,
  HarmonicEnergy = 31,
  HarmonicOddToEvenRatio = 32,
  HarmonicSpectralCentroid = 33,
  HarmonicSpectralDecrease = 34,
  HarmonicSpectralDeviation = 35,
  HarmonicSpectralKurtosis = 36,
  HarmonicSpectralRolloff = 37,
  HarmonicSpectralSkewness = 38,
  HarmonicSpectralSlope = 39,
  HarmonicSpectralSpread = 40,
  HarmonicSpectralVariation = 41,
  HarmonicTristimulus = 42,
  HarmonicMultiSpectrum = 43,
  Inharmonicity = 44,
  NoiseEnergy = 45,
  Noisiness = 46,
  HarmonicModel = 47
};
}  // namespace index

// The facade's modeling space: a plain space built with the facade's fixed
// choice of the space's own parameters, plus the staging of each block and
// the drain of the rate converter's tail at the end of a stream, both fed to
// the frame loop in steps the facade interleaves with its frame reports.
// Adds no virtual operation and no destructor: it is destroyed as a
// ModelingSpace.
class UnlockedMS : public zorvandescriptor::ModelingSpace {
 public:
  // sampleRate: input rate in Hz; analysisRate: the rate the space analyses
  // at; window and hop in seconds; maxBlockSize: the facade's push block.
  // Passes on every exception of the space's constructor.
  UnlockedMS(double sampleRate, double analysisRate, double windowSeconds, double hopSeconds,
             int maxBlockSize);

  // Takes one block of n input samples (at most the push block): converts it
  // into the space's converter output buffer when the space converts rates,
  // and points pending / pendingCount at the analysis-rate samples the frame
  // loop is still to take (the block itself when nothing is converted, so it
  // must stay valid until they are fed).
  void stage(const double* samples, int n);

  // Computes the converter's tail (the outputs its filter delay still owes,
  // as if the input went on with zeros) into the space's converter output
  // buffer and points pending / pendingCount at it. Does nothing when the
  // space does not convert rates. Call once, at the end of the stream.
  void start_flush();

  // Feeds at most n further staged or tail samples to the frame loop; true
  // while samples remain afterwards. Steps of at most one hop complete at
  // most one frame each.
  bool feed_pending(int n);

  const double* pending;         // next staged or tail sample not yet fed; null until then
  int pendingCount;              // staged or tail samples not yet fed
  long long framesAnalysed = 0;  // frames the frame loop has analysed since the build
};

}  // namespace internal

// One entry of the report table: which frames to read and what to report.
struct OutputSlot {
  zorvandescriptor::LLDMetaInfo* metaInfo;  // the descriptor's frame record (not owned)
  int descriptorIndex;                      // 0 to 47
  int variation;                            // variation index
  int column;                               // column of the frames holding that variation
};

// Everything a facade object holds. Defaults are those the constructor stores.
struct zdesc::Impl {
  Impl(double sampleRate, double windowSize, double hopSize);
  // Releases the build (slots, descriptor objects from last to first, plan
  // list, space), then the vectors and the string.
  ~Impl();
  Impl(const Impl&) = delete;
  Impl& operator=(const Impl&) = delete;

  // The space of the last build; null before the first build and after the
  // end of a stream.
  std::unique_ptr<internal::UnlockedMS> space;
  // Report table of the last build (at least one entry when built).
  tensl::Container::TenslVector<OutputSlot> outputSlots;
  // Descriptor objects of the last build, owned (deleted through the base).
  std::vector<zorvandescriptor::AbstractDescriptor*> descriptorObjects;
  // FFT plan list of the last build, owned (spk_free_fft_list).
  fft_list_s* fftList = nullptr;
  std::string windowName = "blackman";
  // Block buffer of the single-precision compute.
  tensl::Container::TenslVector<double> conversionBuffer;
  // Band limits as (low, high) pairs in Hz: chroma cache, explicit or cached
  // default mel limits, explicit reduced limits.
  tensl::Container::TenslVector<float> chromaBandLimits;
  tensl::Container::TenslVector<float> melBandLimits;
  tensl::Container::TenslVector<float> reducedBandLimits;
  double sampleRate;
  double windowSize;
  double hopSize;
  double maxFreq = -1;
  double ChromaResolution = 1;
  double ChromaTuning = 440;
  double ChromaRange[2] = {77, 1500};
  double framePeriod = 0;     // hop period of the built space, seconds
  double firstFrameTime = 0;  // half the window of the built space, seconds
  float F0MaxFreq = 3000;
  float F0Min = 200;
  float F0Max = 1000;
  float F0AmpThreshold = 1;
  float SpectralRolloffThreshold = 0.95f;
  float PerceptualSpectralRolloffThreshold = 0.95f;
  float HarmonicSpectralRolloffThreshold = 0.95f;
  int ResampleTo = 0;
  int FFTPadding = 1;
  int NumBands = 24;
  int NumReducedBands = 4;
  int NumAutoCorrCoeffs = 12;
  int NumMFCCs = 13;
  int PerceptualSpectralDeviationStopBand = 10;
  int NumHarmonics = 20;
  int HarmonicSpectralDeviationStopBand = 10;
  // Entry i has bit v set when variation v of descriptor i is requested.
  std::uint32_t requestMask[internal::kNumDescriptors] = {};
  int pushBlockSize = 1;      // input samples per push, set by the build (at least 1)
  int lastReportedCount = 0;  // first slot's frame count at the last report
  bool ending = false;        // the end of the stream has begun (end_step); cleared by a build
  bool maxFreqSet = false;
  bool MfccFftBandNormMax = false;
  bool MfccRemoveEnergy = false;

  // The rate every band, dimension and assembly formula uses: ResampleTo
  // when it is not 0, else sampleRate.
  double analysis_rate() const {
    return ResampleTo != 0 ? static_cast<double>(ResampleTo) : sampleRate;
  }

  // The plan of a build of these settings (Plan.cpp).
  zdesc::Plan make_plan() const;

  // --- streaming (Streaming.cpp) ------------------------------------------
  // Reports the newest frame when the first slot's frame count changed since
  // the last report: 1 when reported, 0 otherwise. The stream calls it after
  // every step of at most one hop, so no frame completes unreported.
  int output(DataCallback data, FrameCallback frameStart, FrameCallback frameEnd, void* user);
  // Releases the slots, the descriptor objects (last to first), the plan
  // list and the space. Throws nothing.
  void clear_data() noexcept;

  // --- requests -----------------------------------------------------------
  void clear_requests();

  // --- assembly (defined with the descriptor classes) ---------------------
  // Builds and installs a new space; false when nothing is requested. On
  // any exception the facade is left exactly as it was.
  bool init_space();

  // --- bands (Bands.cpp) --------------------------------------------------
  // Number of mel bands: that of the explicit limits, else NumBands (0 when
  // negative or above kMaxMelBands).
  int mel_band_count() const;
  // Mel-spaced default limits into melBandLimits; false (left empty) when
  // the settings give none.
  bool build_mel_bands();
  // Checks the chroma settings; n chroma steps per octave and the first and
  // last step inside the range. Fails, as the build does, for a resolution
  // whose chroma filter bank would exceed kMaxChromaBankSize at the FFT size
  // of these settings (taken as at most kMaxFFTSize).
  bool chroma_range(int& n, int& klo, int& khi) const;
  // The FFT size a build with these settings uses (window at the analysis
  // rate, made odd, times the padding), at most kMaxFFTSize.
  int fft_size_bound() const;
  // Chroma band limits into chromaBandLimits; false (left empty) when the
  // settings give none.
  bool build_chroma_bands();
};

namespace internal {
// Access to a facade object's private state, for the facade's own sources and
// tests.
struct ImplAccess {
  static zdesc::Impl& of(zdesc& facade) { return *facade.m_impl; }
  static const zdesc::Impl& of(const zdesc& facade) { return *facade.m_impl; }
};
}  // namespace internal

}  // namespace zdesc

#endif
