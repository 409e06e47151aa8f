// Space assembly: from the facade's requests and settings to a modeling space
// with every descriptor object the requests need, its FFT plan list and the
// table of output slots, installed in one step that cannot fail half-way.
#include <climits>
#include <cmath>
#include <cstdint>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "descriptors/zdesc/Descriptors.h"
#include "descriptors/zdesc/zdesc_impl.h"

namespace zdesc {

namespace {

using namespace zorvandescriptor;
namespace cat = zorvandescriptor::catalogue;
namespace ix = internal::index;

[[noreturn]] void fail(const char* message) { throw std::logic_error(message); }

// The variation map of a descriptor object, or null for a descriptor with a
// single variation.
template <int N> int* variation_map(utils::MultiVariationDescriptor<N>* d) { return d->map; }
inline int* variation_map(...) { return nullptr; }

// One requested descriptor: where its values are and which variations were
// asked for. The list order is the order of the output slots.
struct RequestRecord {
  Loki::TypeInfo typeKey;
  int* variationMap = nullptr;  // null for a single-variation descriptor
  int descriptorIndex = -1;
  int numVariations = 0;   // 0 for a single-variation descriptor
  std::uint32_t mask = 0;  // 0 for a single-variation descriptor
};

// Band table (2 rows: low and high edge in Hz, one column per band) from
// consecutive (low, high) pairs; `message` when a band's low edge lies above
// its high edge (or an edge is not a number).
tensl::Container::TenslMatrix<double> band_table(const tensl::Container::TenslVector<float>& pairs,
                                                 const char* message) {
  const int n = pairs.size() / 2;
  for (int k = 0; k < n; ++k)
    if (!(pairs[2 * k] <= pairs[2 * k + 1])) fail(message);
  tensl::Container::TenslMatrix<double> table(2, n);
  for (int k = 0; k < n; ++k) {
    table(0, k) = pairs[2 * k];
    table(1, k) = pairs[2 * k + 1];
  }
  return table;
}

bool is_spectral_variation(int index) {
  return index == ix::SpectralVariation || index == ix::PerceptualSpectralVariation ||
         index == ix::HarmonicSpectralVariation;
}

// One run of the assembly. Owns everything it makes until install() hands it
// to the facade; whatever it still holds when it goes (a failed build's new
// objects, or a successful build's previous ones) is released then.
class Assembly {
 public:
  explicit Assembly(zdesc::Impl& facade) : s(facade) {}

  ~Assembly() {
    spk_free_fft_list(plans);
    for (AbstractDescriptor* d : created) delete d;
    space.reset();
  }

  bool run();

 private:
  // Need marks: the shared descriptors that a created descriptor reads.
  struct Needs {
    bool totalEnergy = false, f0 = false, harmonicEnergy = false, loudness = false;
    bool bandModel = false, limitedSpectrum = false, spectralSpread = false;
    bool perceptualSpectrum = false, perceptualSpread = false, perceptualModel = false;
    bool reducedTransform = false, harmonicSpectrum = false, harmonicSpread = false;
    bool harmonicModel = false, fft = false;
  };

  bool requested(int i) const { return s.requestMask[i] != 0; }

  // Creates one descriptor of class T with the space and `args`; the
  // assembly owns it from then on.
  template <class T, class... Args> T* create(Args&&... args) {
    std::unique_ptr<T> d(new T(space.get(), std::forward<Args>(args)...));
    created.push_back(d.get());  // room reserved: cannot throw
    return d.release();
  }

  // Writes the request record of descriptor `index` (at the back for the
  // spectral variations, else at the front), marks its requested variations
  // wanted and counts its output slots.
  void record(int index, const std::type_info& key, int* map) {
    RequestRecord r;
    r.typeKey = Loki::TypeInfo(key);
    r.descriptorIndex = index;
    const int variations = internal::s_desc_names[index].numVariations;
    if (map != nullptr && variations > 1) {
      r.variationMap = map;
      r.numVariations = variations;
      r.mask = s.requestMask[index];
      for (int v = 0; v < variations; ++v) {
        if ((r.mask >> v) & 1u) {
          map[v] = 0;
          ++slotCount;
        }
      }
    } else {
      ++slotCount;
    }
    if (is_spectral_variation(index))
      records[--back] = r;
    else
      records[front++] = r;
  }

  // Creates T for descriptor `index` and records its request.
  template <class T, class... Args> T* create_requested(int index, Args&&... args) {
    T* d = create<T>(std::forward<Args>(args)...);
    record(index, typeid(T), variation_map(d));
    return d;
  }

  // Creates T when it is not a requested descriptor, or creates it and
  // records its request when `index` is requested.
  template <class T, class... Args> T* create_shared(int index, Args&&... args) {
    if (requested(index)) return create_requested<T>(index, std::forward<Args>(args)...);
    return create<T>(std::forward<Args>(args)...);
  }

  bool limit_frequency_valid() const { return limitFrequency > 0 && limitFrequency <= rate / 2; }

  void check_limit_frequency() const {
    if (!limit_frequency_valid()) fail("invalid max freq");
  }

  // The FFT size of these settings, for the checks that the FFT sizes; 0 for a padding or a size
  // that the transform's own check refuses, which leaves the refusal to that check.
  int fft_size_to_check() const {
    if (s.FFTPadding < 0) return 0;
    const int fftSize = utils::FD_ForwardFFTSize(plan.window, s.FFTPadding);
    return fftSize <= internal::kMaxFFTSize ? fftSize : 0;
  }

  // Explicit mel bands are weighed bin by bin over the reduced transform's bins (up to the
  // limit frequency of the FFT of these settings); bands whose weights would exceed the bank's
  // ceiling are refused before anything is sized by them. A padding or limit frequency that a
  // later check refuses leaves the refusal to that check.
  void check_band_weights(const tensl::Container::TenslMatrix<double>& limits) const {
    const int fftSize = fft_size_to_check();
    if (fftSize == 0 || !limit_frequency_valid()) return;
    const int bins = AbstractSpectrum::computeLimit(rate, fftSize, limitFrequency, false);
    using Bank = utils::FD_PerceptualMapping::SparseFilterBank;
    if (Bank::weightCount(limits, bins, limitFrequency) > Bank::kMaxWeights)
      fail("invalid mel bands");
  }

  void phase1(int i);
  void phase2();
  void install();

  zdesc::Impl& s;
  zdesc::Plan plan;
  double rate = 0;
  double limitFrequency = 0;
  int pushBlock = 1;
  std::unique_ptr<internal::UnlockedMS> space;
  std::vector<AbstractDescriptor*> created;
  fft_list_s* plans = nullptr;
  std::vector<RequestRecord> records;
  int front = 0;
  int back = 0;
  int slotCount = 0;
  Needs need;
  tensl::Container::TenslVector<OutputSlot> slots;
};

bool Assembly::run() {
  int count = 0;
  for (int i = 0; i < internal::kNumDescriptors; ++i)
    if (requested(i)) ++count;
  if (count == 0) return false;

  if (s.ResampleTo < 0) fail("invalid resampling rate");
  plan = s.make_plan();
  rate = plan.analysisRate;
  pushBlock = plan.pushBlock;
  limitFrequency = s.maxFreqSet ? s.maxFreq : rate / 2;
  // The window as the space will lay it out (odd length at the analysis rate) must fit an FFT
  // of at most kMaxFFTSize points; it is refused before the space allocates its buffers for it.
  if (!(plan.windowExact < internal::kMaxFFTSize)) fail("invalid window size");
  // The hop sizes the converter's history and output buffer (one push of input), so it is
  // checked, as the space checks it, before the space is made: a hop of 10^9 samples would
  // ask for gigabytes before the space refused it.
  if (!(s.hopSize <= s.windowSize)) {
    std::ostringstream value;
    value << s.hopSize;
    throw LLDException("invalid hop size specified (" + value.str() + ")");
  }
  // With a conversion the hop may exceed the window's ceiling at the input rate: it is bounded
  // there too.
  if (!(std::floor(s.sampleRate * s.hopSize) <= internal::kMaxHopSamples)) {
    std::ostringstream value;
    value << "invalid hop size (" << std::llround(s.sampleRate * s.hopSize)
          << " samples at the input rate, more than " << internal::kMaxHopSamples << ")";
    fail(value.str().c_str());
  }
  // The F0 estimator's histogram is sized by F0Min: one too fine for it is refused before
  // anything is sized.
  if ((plan.needs & zdesc::kNeedsF0) && s.F0Min > 0 && s.F0MaxFreq > 0 &&
      !(plan.f0HistogramCells >= 0 && plan.f0HistogramCells <= zdesc::kMaxF0HistogramCells))
    fail("invalid f0 min");

  space.reset(new internal::UnlockedMS(s.sampleRate, rate, s.windowSize, s.hopSize, pushBlock));

  records.resize(count);
  back = count;
  created.reserve(57);

  windowTypes type;
  const std::string& w = s.windowName;
  if (w == "blackman")
    type = blackman;
  else if (w == "hanning")
    type = hanning;
  else if (w == "hanning2")
    type = hanning2;
  else if (w == "hamming")
    type = hamming;
  else
    fail("invalid window type");
  create<PAS_t>(type);

  for (int i = 0; i < internal::kNumDescriptors; ++i) {
    switch (i) {
      case ix::SpectralCentroid:
      case ix::SpectralSpread:
      case ix::PerceptualSpectralCentroid:
      case ix::PerceptualSpectralSpread:
      case ix::PerceptualModel:
      case ix::HarmonicSpectralCentroid:
      case ix::HarmonicSpectralSpread:
      case ix::HarmonicMultiSpectrum:
      case ix::HarmonicModel: continue;  // created in phase 2, where their readers need them
      default:
        if (requested(i)) phase1(i);
    }
  }
  phase2();

  plans = spk_create_fft_list(0, 0);
  space->init(plans, 0, 0, 0);

  slots.resize(slotCount);
  int k = 0;
  for (const RequestRecord& r : records) {
    LLDMetaInfo* info = space->lookup(r.typeKey);
    if (r.numVariations == 0) {
      slots[k++] = OutputSlot{info, r.descriptorIndex, 0, 0};
      continue;
    }
    for (int v = 0; v < r.numVariations; ++v)
      if ((r.mask >> v) & 1u)
        slots[k++] = OutputSlot{info, r.descriptorIndex, v, r.variationMap[v]};
  }

  install();
  return true;
}

// Checks and creates requested descriptor i (one not created in phase 2) and
// marks what it reads.
void Assembly::phase1(int i) {
  switch (i) {
    case ix::TotalEnergy:
      need.totalEnergy = true;
      record(i, typeid(cat::TotalEnergy), nullptr);
      break;
    case ix::SignalZeroCrossingRate: create_requested<cat::SignalZeroCrossingRate>(i); break;
    case ix::Chroma: {
      if (!(s.ChromaResolution > 0)) fail("invalid chroma resolution");
      const double resolution = s.ChromaResolution < 12 ? s.ChromaResolution : 12;
      // A resolution so fine that the bin count leaves an int is no
      // resolution the chroma computer can take.
      const double bins = std::round(12 / resolution);
      if (!(bins <= INT_MAX)) fail("invalid chroma resolution");
      // The chroma computer's filter bank holds FFT size / 2 + 1 rows by
      // `bins` columns; a resolution that makes it exceed the ceiling is
      // refused before anything is allocated. A padding the transform
      // refuses leaves that to the transform's own check.
      const int fftSize = fft_size_to_check();
      if (fftSize > 0 && !((fftSize / 2 + 1) * bins <= internal::kMaxChromaBankSize))
        fail("invalid chroma resolution");
      if (!(s.ChromaTuning > 0)) fail("invalid chroma tuning");
      const double low = s.ChromaRange[0], high = s.ChromaRange[1];
      if (!(low > 0 && high <= rate / 2 && low < high)) fail("invalid chroma range");
      ModelingSpace::ChromaInit settings;
      settings.freqMin = low;
      settings.freqMax = high;
      settings.resolution = resolution;
      settings.reference = s.ChromaTuning;
      create_requested<Chroma_t>(i, static_cast<int>(bins), settings);
      need.fft = true;
      break;
    }
    case ix::FundamentalFrequency:
      need.f0 = true;
      record(i, typeid(F0_t), nullptr);
      break;
    case ix::SpectralCrest:
      create_requested<cat::SpectralCrest>(i);
      need.bandModel = true;
      break;
    case ix::SpectralDecrease:
      create_requested<cat::SpectralDecrease>(i);
      need.limitedSpectrum = true;
      break;
    case ix::SpectralFlatness:
      create_requested<cat::SpectralFlatness>(i);
      need.bandModel = true;
      break;
    case ix::SpectralKurtosis:
      create_requested<cat::SpectralKurtosis>(i);
      need.spectralSpread = true;
      break;
    case ix::SpectralRolloff:
      if (!(s.SpectralRolloffThreshold > 0.0f && s.SpectralRolloffThreshold < 1.0f))
        fail("invalid spectral rolloff threshold");
      create_requested<SpectralRolloff_t>(i, static_cast<double>(s.SpectralRolloffThreshold));
      need.limitedSpectrum = true;
      break;
    case ix::SpectralSkewness:
      create_requested<cat::SpectralSkewness>(i);
      need.spectralSpread = true;
      break;
    case ix::SpectralSlope:
      create_requested<cat::SpectralSlope>(i);
      need.limitedSpectrum = true;
      break;
    case ix::SpectralVariation:
      create_requested<cat::SpectralVariation>(i);
      need.limitedSpectrum = true;
      break;
    case ix::Loudness:
      need.loudness = true;
      record(i, typeid(cat::Loudness), nullptr);
      break;
    case ix::PerceptualOddToEvenRatio:
      create_requested<cat::PerceptualOddToEvenRatio>(i);
      need.perceptualSpectrum = true;
      break;
    case ix::PerceptualSpectralDecrease:
      create_requested<cat::PerceptualSpectralDecrease>(i);
      need.perceptualSpectrum = true;
      break;
    case ix::PerceptualSpectralDeviation: {
      const int stop = s.PerceptualSpectralDeviationStopBand;
      if (stop <= 0 || stop > s.mel_band_count()) fail("invalid perceptual deviation stop band");
      create_requested<PerceptualSpectralDeviation_t>(i, stop);
      need.perceptualSpectrum = true;
      break;
    }
    case ix::PerceptualSpectralKurtosis:
      create_requested<cat::PerceptualSpectralKurtosis>(i);
      need.perceptualSpread = true;
      break;
    case ix::PerceptualSpectralRolloff:
      if (!(s.PerceptualSpectralRolloffThreshold > 0.0f &&
            s.PerceptualSpectralRolloffThreshold < 1.0f))
        fail("invalid perceptual rolloff threshold");
      create_requested<PerceptualSpectralRolloff_t>(
          i, static_cast<double>(s.PerceptualSpectralRolloffThreshold));
      need.perceptualSpectrum = true;
      break;
    case ix::PerceptualSpectralSkewness:
      create_requested<cat::PerceptualSpectralSkewness>(i);
      need.perceptualSpread = true;
      break;
    case ix::PerceptualSpectralSlope:
      create_requested<cat::PerceptualSpectralSlope>(i);
      need.perceptualSpectrum = true;
      break;
    case ix::PerceptualSpectralVariation:
      create_requested<cat::PerceptualSpectralVariation>(i);
      need.perceptualSpectrum = true;
      break;
    case ix::PerceptualTristimulus:
      create_requested<cat::PerceptualTristimulus>(i);
      need.perceptualSpectrum = true;
      break;
    case ix::RelativeSpecificLoudness:
      create_requested<cat::RelativeSpecificLoudness>(i);
      need.loudness = true;
      break;
    case ix::Sharpness:
      create_requested<cat::Sharpness>(i);
      need.loudness = true;
      break;
    case ix::Spread:
      create_requested<cat::Spread>(i);
      need.loudness = true;
      break;
    case ix::MFCC: {
      const int bands = s.mel_band_count();
      const int n = s.NumMFCCs;
      if (n <= 0 || n > (s.MfccRemoveEnergy ? bands - 1 : bands)) fail("invalid number of MFCC");
      create_requested<MFCC_t>(i, n, s.MfccRemoveEnergy, s.MfccFftBandNormMax);
      need.perceptualModel = true;
      break;
    }
    case ix::HarmonicEnergy:
      need.harmonicEnergy = true;
      record(i, typeid(cat::HarmonicEnergy), nullptr);
      break;
    case ix::HarmonicOddToEvenRatio:
      create_requested<cat::HarmonicOddToEvenRatio>(i);
      need.harmonicSpectrum = true;
      break;
    case ix::HarmonicSpectralDecrease:
      create_requested<cat::HarmonicSpectralDecrease>(i);
      need.harmonicSpectrum = true;
      break;
    case ix::HarmonicSpectralDeviation: {
      const int stop = s.HarmonicSpectralDeviationStopBand;
      if (stop <= 0 || stop > s.NumHarmonics) fail("invalid harmonic deviation stop band");
      create_requested<HarmonicSpectralDeviation_t>(i, stop);
      need.harmonicSpectrum = true;
      break;
    }
    case ix::HarmonicSpectralKurtosis:
      create_requested<cat::HarmonicSpectralKurtosis>(i);
      need.harmonicSpread = true;
      break;
    case ix::HarmonicSpectralRolloff:
      if (!(s.HarmonicSpectralRolloffThreshold > 0.0f && s.HarmonicSpectralRolloffThreshold < 1.0f))
        fail("invalid harmonic rolloff threshold");
      create_requested<HarmonicSpectralRolloff_t>(
          i, static_cast<double>(s.HarmonicSpectralRolloffThreshold));
      need.harmonicSpectrum = true;
      break;
    case ix::HarmonicSpectralSkewness:
      create_requested<cat::HarmonicSpectralSkewness>(i);
      need.harmonicSpread = true;
      break;
    case ix::HarmonicSpectralSlope:
      create_requested<cat::HarmonicSpectralSlope>(i);
      need.harmonicSpectrum = true;
      break;
    case ix::HarmonicSpectralVariation:
      create_requested<cat::HarmonicSpectralVariation>(i);
      need.harmonicSpectrum = true;
      break;
    case ix::HarmonicTristimulus:
      create_requested<cat::HarmonicTristimulus>(i);
      need.harmonicSpectrum = true;
      break;
    case ix::Inharmonicity:
      create_requested<cat::Inharmonicity>(i);
      need.harmonicSpectrum = true;
      break;
    case ix::NoiseEnergy:
      create_requested<cat::NoiseEnergy>(i);
      need.totalEnergy = need.harmonicEnergy = true;
      break;
    case ix::Noisiness:
      create_requested<cat::Noisiness>(i);
      need.totalEnergy = need.harmonicEnergy = true;
      break;
    default: break;
  }
}

// The shared descriptors, from the harmonic and perceptual statistics down to
// the forward transform. A step that created something enters the next step
// when what it created reads from that step's descriptor.
void Assembly::phase2() {
  bool go;

  // Harmonic statistics and models.
  go = need.harmonicSpread || requested(ix::HarmonicSpectralSpread);
  if (go) create_shared<cat::HarmonicSpectralSpread>(ix::HarmonicSpectralSpread);
  go = go || requested(ix::HarmonicSpectralCentroid);
  if (go) create_shared<cat::HarmonicSpectralCentroid>(ix::HarmonicSpectralCentroid);
  go = go || need.harmonicSpectrum || requested(ix::HarmonicMultiSpectrum);
  if (go) {
    // More harmonics than the largest FFT can give partials for would only
    // size frames that no analysis fills.
    if (s.NumHarmonics <= 0 || s.NumHarmonics > internal::kMaxHarmonics)
      fail("invalid number of harmonics");
    create_shared<HMS_t>(ix::HarmonicMultiSpectrum, s.NumHarmonics);
    need.harmonicModel = true;
  }
  go = need.harmonicEnergy;
  if (go) create<cat::HarmonicEnergy>();
  go = go || need.harmonicModel || requested(ix::HarmonicModel);
  if (go) {
    create<cat::HarmonicMapping>();
    create_shared<HarmonicModel_t>(ix::HarmonicModel);
    need.f0 = true;
  }

  // Perceptual statistics and models.
  go = need.perceptualSpread || requested(ix::PerceptualSpectralSpread);
  if (go) create_shared<cat::PerceptualSpectralSpread>(ix::PerceptualSpectralSpread);
  go = go || requested(ix::PerceptualSpectralCentroid);
  if (go) create_shared<cat::PerceptualSpectralCentroid>(ix::PerceptualSpectralCentroid);
  go = go || need.perceptualSpectrum;
  if (go) {
    create<PMS_t>();
    need.perceptualModel = true;
  }
  go = need.loudness;
  if (go) create<cat::Loudness>();
  go = go || need.perceptualModel || requested(ix::PerceptualModel);
  if (go) {
    tensl::Container::TenslMatrix<double> melLimits;
    int bands;
    if (!s.melBandLimits.empty()) {
      if (s.melBandLimits.size() / 2 > internal::kMaxMelBands) fail("invalid mel bands");
      melLimits = band_table(s.melBandLimits, "invalid mel bands");
      check_band_weights(melLimits);
      bands = melLimits.cols();
    } else {
      if (s.NumBands <= 0 || s.NumBands > internal::kMaxMelBands)
        fail("invalid number of mel bands");
      bands = s.NumBands;
    }
    create_shared<PerceptualModel_t>(ix::PerceptualModel, bands, melLimits);
    need.reducedTransform = true;
  }

  // Spectral statistics.
  go = need.spectralSpread || requested(ix::SpectralSpread);
  if (go) create_shared<cat::SpectralSpread>(ix::SpectralSpread);
  go = go || requested(ix::SpectralCentroid);
  if (go) {
    create_shared<cat::SpectralCentroid>(ix::SpectralCentroid);
    need.limitedSpectrum = true;
  }

  // Spectra.
  go = need.bandModel;
  if (go) {
    tensl::Container::TenslMatrix<double> limits;
    if (!s.reducedBandLimits.empty()) {
      limits = band_table(s.reducedBandLimits, "invalid reduced bands");
    } else {
      const tensl::Container::exTenslMatrix<const double>& defaults =
          ModelingSpace::s_defaultReducedBands;
      const int n = s.NumReducedBands;
      if (n <= 0 || n > defaults.cols()) fail("invalid number of reduced bands");
      limits.resize(2, n);
      for (int k = 0; k < 2 * n; ++k) limits.data()[k] = defaults.data()[k];
    }
    create<BRM_t>(limits);
  }
  go = go || need.reducedTransform;
  if (go) {
    check_limit_frequency();
    create<RFT_t>(limitFrequency);
    create<cat::MiddleEar>();
    need.fft = true;
  }
  if (need.limitedSpectrum) {
    check_limit_frequency();
    create<cat::Magnitude>();
    create<LMS_t>(limitFrequency);
    need.fft = true;
  }

  // Temporal descriptors, f0 and the transform.
  if (need.totalEnergy) create<cat::TotalEnergy>();
  go = need.f0;
  if (go) {
    const float maxFreq = s.F0MaxFreq;
    if (!(maxFreq > 0 && static_cast<double>(maxFreq) <= rate / 2)) fail("invalid f0 max freq");
    // The estimator cannot search from 0 Hz: a lowest f0 of 0 is refused
    // with the negative ones.
    if (!(s.F0Min > 0 && s.F0Min <= maxFreq)) fail("invalid f0 min");
    if (!(s.F0Max >= s.F0Min && s.F0Max <= maxFreq)) fail("invalid f0 max");
    if (!(s.F0AmpThreshold >= 0)) fail("invalid f0 amp threshold");
    create<F0_t>(static_cast<double>(maxFreq), static_cast<double>(s.F0Min),
                 static_cast<double>(s.F0Max), static_cast<double>(s.F0AmpThreshold));
  }
  go = go || need.fft;
  if (go) {
    // A one-point transform has no spectrum to describe; one above the
    // ceiling would ask for more memory than any analysis needs.
    if (s.FFTPadding < 0) fail("invalid fft padding");
    const int fftSize = utils::FD_ForwardFFTSize(plan.window, s.FFTPadding);
    if (fftSize < 2 || fftSize > internal::kMaxFFTSize) fail("invalid fft padding");
    create<FFT_t>(s.FFTPadding);
  }
}

// Hands the new build to the facade. Everything that can fail (the
// conversion buffer included) is made before the first field is written;
// from there on only exchanges follow. The previous build is left in this
// assembly, which releases it.
void Assembly::install() {
  const double period = space->hopSize / space->sampleRate;
  const double firstTime = 0.5 * space->windowSize / space->sampleRate;
  tensl::Container::TenslVector<double> conversion;
  conversion.resize(pushBlock);

  std::swap(s.fftList, plans);
  s.descriptorObjects.swap(created);
  s.outputSlots.swap(slots);
  s.pushBlockSize = pushBlock;
  s.lastReportedCount = 0;
  s.ending = false;
  s.conversionBuffer.swap(conversion);
  s.space.swap(space);
  s.framePeriod = period;
  s.firstFrameTime = firstTime;
}

}  // namespace

bool zdesc::Impl::init_space() {
  Assembly assembly(*this);
  return assembly.run();
}

bool zdesc::build_descriptors() { return m_impl->init_space(); }

}  // namespace zdesc
