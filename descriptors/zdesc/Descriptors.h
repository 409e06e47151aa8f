// The 57 descriptor classes of the catalogue: the 48 user descriptors and the
// nine internal ones that only feed others (windowed signal, forward and
// reduced transforms, magnitude, limited, middle-ear and perceptual spectra,
// band-reduced model, harmonic mapping).
//
// Every class is a LowLevelDescriptor over TemporalDescription<Leaf, Algorithm>
// (through CatalogueDescriptor, which owns the trigger counter), registered in
// its space under its own leaf class. Family layers between the leaf and the
// scheduling layer hold the frame-function object and carry the variation
// requests and the initialisation; `compute` is what schedule() calls with one
// frame reader per input (in dependency order) and the writer last.
//
// Life of an object within one build: construction (registers with the space,
// fills the variation map with -1), marks of the user's requested variations,
// requestVariations() (reverse graph order: completes the own map, marks what
// the frame function reads of the inputs), init() (graph order: hands the
// frame function its sizes and columns, defines the dimension where it
// depends on an input), then schedule() once per analysis frame.
#ifndef ZORVAN_DESCRIPTORS_ZDESC_DESCRIPTORS_H
#define ZORVAN_DESCRIPTORS_ZDESC_DESCRIPTORS_H

#include <climits>
#include <cstdint>
#include <typeinfo>
#include <utility>
#include <vector>

#include <loki/LokiTypeInfo.h>

#include "descriptors/engine/AbstractDescriptor.h"
#include "descriptors/engine/FD_Window.h"
#include "descriptors/engine/LowLevelDescriptor.h"
#include "descriptors/engine/ModelingSpace.h"
#include "descriptors/engine/utils/FD_Chroma.h"
#include "descriptors/engine/utils/FD_Decrease.h"
#include "descriptors/engine/utils/FD_Deviation.h"
#include "descriptors/engine/utils/FD_Energy.h"
#include "descriptors/engine/utils/FD_F0.h"
#include "descriptors/engine/utils/FD_HarmonicMapping.h"
#include "descriptors/engine/utils/FD_HarmonicModel.h"
#include "descriptors/engine/utils/FD_HarmonicMultiSpectrum.h"
#include "descriptors/engine/utils/FD_Inharmonicity.h"
#include "descriptors/engine/utils/FD_Loading.h"
#include "descriptors/engine/utils/FD_Loudness.h"
#include "descriptors/engine/utils/FD_MFCC.h"
#include "descriptors/engine/utils/FD_MiddleEarFiltering.h"
#include "descriptors/engine/utils/FD_Moments.h"
#include "descriptors/engine/utils/FD_MultiSpectrum.h"
#include "descriptors/engine/utils/FD_OddToEvenRatio.h"
#include "descriptors/engine/utils/FD_PerceptualMapping.h"
#include "descriptors/engine/utils/FD_RolloffSlope.h"
#include "descriptors/engine/utils/FD_Sharpness.h"
#include "descriptors/engine/utils/FD_SpectrumEstimation.h"
#include "descriptors/engine/utils/FD_SpectrumMeasurement.h"
#include "descriptors/engine/utils/FD_Tristimulus.h"
#include "descriptors/engine/utils/FD_Utilities.h"
#include "descriptors/engine/utils/FD_Variation.h"
#include "descriptors/engine/utils/MultiVariationDescriptor.h"
#include "tensl/tensl.h"

namespace zorvandescriptor {

// Each compute() takes one of these per input, by const reference, and a single writer after them.
typedef ModelingSpace::FrameReader Reader;
typedef ModelingSpace::FrameWriter Writer;

namespace catalogue {

// The descriptor registered under T in the space; the space's desc_not_found
// ("descriptor ... not present") when there is none.
template <class T> T& find(ModelingSpace* space) {
  // The lookup key is the exact type T, so a leaf class must be asked for by its own name and
  // never by one of its layers. The cast is unchecked: it relies on the descriptor stored under
  // typeid(T) really being a T.
  return *static_cast<T*>(space->lookup(typeid(T))->descriptor);
}

// Dependency list of the given input classes, in reader order.
template <class... Inputs> std::vector<Loki::TypeInfo> inputs() {
  // The template order becomes the order of the vector, and that is the order in which compute()
  // receives its readers. inputs<FFT_t, F0_t>() therefore goes with compute(fft, f0, w), and
  // swapping only one side would still compile because both readers have the same type. inputs<>()
  // gives an empty list.
  return std::vector<Loki::TypeInfo>{Loki::TypeInfo(typeid(Inputs))...};
}

// Numbers the marked entries of a map and returns their count.
inline int complete(int* map, int n) {
  // After this call an entry is either -1 or the output column of that variation. A map marked {0,
  // -1, 0} becomes {0, -1, 1} with a count of 2, so an index and its column are equal only when
  // all lower entries are wanted too.
  return ::zorvandescriptor::utils::MultiVariationDescriptorBase::complete_map(map, n);
}

// Sets the entries to -1, the value that means "not wanted". A consumer marks an entry by writing
// 0 over it.
inline void fill(int* map, int n) {
  ::zorvandescriptor::utils::MultiVariationDescriptorBase::fill_map(map, n, -1);
}

}  // namespace catalogue

// Variation map of a descriptor with N variations, every entry "not wanted"
// from construction on.
template <int N> struct VariationMap : public utils::MultiVariationDescriptor<N> {
  // Filling during construction matters because marks arrive from outside, from the user's request
  // and from consumers, before the object's own requestVariations() or init() runs. A later fill
  // would erase them.
  VariationMap() { catalogue::fill(this->map, N); }
  int complete() { return catalogue::complete(this->map, N); }
};

// The scheduling layer of every catalogue class: the standard descriptor
// implementation with a 64-bit trigger counter, so that a space fed for years
// of frames keeps counting (the counter is never reset).
template <class Desc, class Algorithm>
class CatalogueDescriptor
    : public LowLevelDescriptor<TemporalDescription<Desc, Algorithm>, Algorithm> {
 public:
  // Names the long base once, so the constructor can initialise it without repeating the leaf and
  // algorithm types.
  typedef LowLevelDescriptor<TemporalDescription<Desc, Algorithm>, Algorithm> Scheduled;

  // given: the dimension from the settings (-1: defined at init); own: the
  // class's fixed dimension (-1: none). cycle 2 and one preloaded frame for
  // the spectral variations, 1 and 0 for every other class.
  CatalogueDescriptor(ModelingSpace* space, int given, int own, int variations,
                      std::vector<Loki::TypeInfo> dependencies, int cycle = 1, int preloaded = 0)
      : Scheduled(space, cycle, cycle, 1, DimensionRequest{given, own}, variations,
                  std::move(dependencies), Temporary, preloaded) {}

  // The counter is compared before it is advanced. It starts at 1, so a class of cycle 1 computes
  // on its first call, while one of cycle 2 needs the counter to reach 2 first. The static
  // dispatch through AlgorithmCall ends in the leaf's compute().
  void schedule() override {
    if (triggerCounter >= this->cycle) AlgorithmCall<Algorithm>::run(*this->descriptor);
    ++triggerCounter;
  }
  // The counter as the engine's int interface reads it (saturated).
  int trigger() const override {
    // The comparison is made in 64 bits before the narrowing cast. With a 32-bit int, a count of
    // 2147483648 is reported as 2147483647 instead of turning negative.
    return triggerCounter > INT_MAX ? INT_MAX : static_cast<int>(triggerCounter);
  }
  // Advances the counter without computing anything, so a class of cycle 2 becomes due on the
  // schedule() call that follows one such step.
  void incrementTrigger() override { ++triggerCounter; }

  // Starts at 1, not 0. From 0, a class of cycle 1 would skip its first schedule() call.
  std::int64_t triggerCounter = 1;
};

// Algorithm tags: the leaf class first, then the inputs in reader order.
template <class...> struct PreprocessedLoadingAlgorithm {};
// The tags are empty and never hold data; their argument list is what matters. Since the leaf
// comes first, two descriptors sharing a tag template still get distinct algorithm types, and the
// inputs after it have to repeat the order given to catalogue::inputs.
template <class...> struct ForwardFFTAlgorithm {};
template <class...> struct SpectrumEstimationAlgorithm {};
// Shared by the three multi-spectra: limited, perceptual and harmonic.
template <class...> struct SpectrumConversionAlgorithm {};
template <class...> struct FFTReductionAlgorithm {};
template <class...> struct MiddleEarFilteringAlgorithm {};
template <class...> struct SpectrumMeasurementAlgorithm {};
template <class...> struct PerceptualMappingAlgorithm {};
template <class...> struct HarmonicMappingAlgorithm {};
template <class...> struct HarmonicModelAlgorithm {};
template <class...> struct TotalEnergyAlgorithm {};
template <class...> struct ZeroCrossingRateAlgorithm {};
template <class...> struct ChromaAlgorithm {};
template <class...> struct FrequencyProxyAlgorithm {};
// The variant number has to lead because a parameter pack must come last in a class template. It
// goes into the type so that flatness and crest, which read the same band model, have their choice
// fixed at compile time.
template <int Variant, class...> struct FlatnessCrestAlgorithm {};
template <class...> struct CentroidAlgorithm {};
template <class...> struct SpreadAlgorithm {};
// Serves both moments, as they read the same three inputs: the spectrum, its centroid and its
// spread.
template <class...> struct SkewnessKurtosisAlgorithm {};
template <class...> struct SlopeAlgorithm {};
template <class...> struct DecreaseAlgorithm {};
template <class...> struct RolloffAlgorithm {};
template <class...> struct VariationAlgorithm {};
template <class...> struct DeviationAlgorithm {};
template <class...> struct OddToEvenRatioAlgorithm {};
template <class...> struct TristimulusAlgorithm {};
template <class...> struct LoudnessAlgorithm {};
template <class...> struct RelativeSpecLoudnessAlgorithm {};
template <class...> struct SharpnessAlgorithm {};
template <class...> struct TimbralSpreadAlgorithm {};
template <class...> struct MFCCAlgorithm {};
template <class...> struct SpectralEnergyAlgorithm {};
template <class...> struct InharmonicityAlgorithm {};
// Used by the noise energy, which reads the total energy first and the harmonic energy second.
template <class...> struct DistanceAlgorithm {};
template <class...> struct NoisinessAlgorithm {};

// ============================================================================
// Windowed signal and transforms
// ============================================================================

class PAS_t;

// The root of the graph: it has no inputs and produces one value per sample of the window. This
// layer holds what doesn't depend on how the window is made.
template <class Desc>
class PreprocessedAudioSignalCommon
    : public CatalogueDescriptor<Desc, PreprocessedLoadingAlgorithm<Desc> > {
 public:
  // The dimension is the space's window size and is known from construction on, so later classes
  // can size themselves from it without waiting for init().
  explicit PreprocessedAudioSignalCommon(ModelingSpace* space)
      : CatalogueDescriptor<Desc, PreprocessedLoadingAlgorithm<Desc> >(space, space->windowSize, -1,
                                                                       1, catalogue::inputs<>()) {}
  const char* name() override { return "PreprocessedAudioSignal"; }

  // Off as built: every frame is the raw samples times the window.
  bool removeMean = false;
};

// Adds the window itself. Both the window values and their norm are ready when the constructor
// returns, which is why other classes can read them from init() whatever the order there.
template <class Desc>
class PreprocessedAudioSignalBase : public PreprocessedAudioSignalCommon<Desc> {
 public:
  // FD_Window gets the `window` member while windowNorm is being initialised. That works because
  // members are built in declaration order and `window` is declared first; swapping the two
  // declarations would hand over a vector that isn't constructed yet.
  PreprocessedAudioSignalBase(ModelingSpace* space, windowTypes type)
      : PreprocessedAudioSignalCommon<Desc>(space),
        windowNorm(utils::FD_Window(type, space->windowSize, window)) {}

  // There is no reader parameter because the class has no inputs. The samples are reached through
  // the space instead.
  void compute(const Writer& w) {
    utils::FD_PreprocessedLoading(*this->space, window.data(), this->removeMean, w);
  }

  tensl::Container::TenslVector<double> window;
  double windowNorm;  // 2 / sum of the window values
};

// The concrete type the spectral classes look up for windowNorm, including those that don't list
// it as a direct input. They can find it because FFT_t depends on it, and each of them has FFT_t
// somewhere below it.
class PAS_t : public PreprocessedAudioSignalBase<PAS_t> {
 public:
  PAS_t(ModelingSpace* space, windowTypes type) : PreprocessedAudioSignalBase<PAS_t>(space, type) {}
};

// Transforms the windowed signal. The common layer fixes the size and the derived one adds the
// plan registration and the computation.
template <class Input, class Desc>
class ForwardFourierTransformCommon
    : public CatalogueDescriptor<Desc, ForwardFFTAlgorithm<Desc, Input> > {
 public:
  // The transform size is worked out from the window size and the padding during construction. The
  // magnitude, F0, chroma and harmonic mapping classes read it back as `dimensions` in their own
  // init(), rather than computing it again.
  ForwardFourierTransformCommon(ModelingSpace* space, int padding)
      : CatalogueDescriptor<Desc, ForwardFFTAlgorithm<Desc, Input> >(
            space, utils::FD_ForwardFFTSize(space->windowSize, padding), -1, 1,
            catalogue::inputs<Input>()) {}
  const char* name() override { return "ForwardFourierTransform"; }
};

template <class Input, class Desc>
class ForwardFourierTransformBase : public ForwardFourierTransformCommon<Input, Desc> {
 public:
  ForwardFourierTransformBase(ModelingSpace* space, int padding)
      : ForwardFourierTransformCommon<Input, Desc>(space, padding) {}

  // Registers the transform size in the build's plan list.
  void init(fft_list_s* plans) override { utils::FD_ForwardFFTInit(plans, this->dimensions); }
  // Carries no state of its own: the size comes with the reader and writer, and the plan for it
  // was requested in init().
  void compute(const Reader& r, const Writer& w) { utils::FD_ForwardFFT(r, w); }
};

// The one transform in the catalogue. The limited spectrum branch, the reduced transform, the F0
// estimate, the chroma and the harmonic mapping all start from it.
class FFT_t : public ForwardFourierTransformBase<PAS_t, FFT_t> {
 public:
  FFT_t(ModelingSpace* space, int padding)
      : ForwardFourierTransformBase<PAS_t, FFT_t>(space, padding) {}
};

// Turns the transform into magnitudes, with two variations that consumers can ask for. It passes
// false to AbstractSpectrum, whereas its consumer, the limited multi-spectrum, passes true and
// applies the frequency limit itself.
template <class Input>
class MagnitudeSpectrumAlt
    : public CatalogueDescriptor<MagnitudeSpectrumAlt<Input>,
                                 SpectrumEstimationAlgorithm<MagnitudeSpectrumAlt<Input>, Input> >,
      protected AbstractSpectrum,
      public VariationMap<2> {
 public:
  // Both dimension arguments are -1 because the size follows from the transform, so init() has to
  // define it.
  explicit MagnitudeSpectrumAlt(ModelingSpace* space)
      : CatalogueDescriptor<MagnitudeSpectrumAlt<Input>,
                            SpectrumEstimationAlgorithm<MagnitudeSpectrumAlt<Input>, Input> >(
            space, -1, -1, 2, catalogue::inputs<Input>()),
        AbstractSpectrum(false) {}
  const char* name() override { return "MagnitudeSpectrum"; }

  // The map is completed here because this class has no requestVariations() of its own: it has no
  // input variations to mark. By the time init() runs, the consumers have placed all their marks,
  // and the completed map must exist before it goes to the estimation object.
  void init(fft_list_s*) override {
    this->variations = complete();
    const Input& fft = catalogue::find<Input>(this->space);
    const PAS_t& pas = catalogue::find<PAS_t>(this->space);
    estimation.init(pas.windowNorm, fft.dimensions, this->space->sampleRate, this->map);
    // A real signal's transform of size n has n / 2 + 1 distinct bins: a size of 8 gives 5, from
    // zero frequency up to half the sample rate.
    this->defineSize(fft.dimensions / 2 + 1);
  }
  void compute(const Reader& r, const Writer& w) { estimation(r, w); }

  utils::FD_SpectrumEstimation estimation;
};

// Cuts the magnitude spectrum at a frequency limit and offers it in up to five variations of
// amplitude and frequency. The statistics named Spectral* read this, apart from flatness and
// crest, which use the band model.
template <class Input, class Desc>
class LimitedMultiSpectrumBase
    : public CatalogueDescriptor<Desc, SpectrumConversionAlgorithm<Desc, Input> >,
      public AbstractSpectrum,
      public VariationMap<5> {
 public:
  // Initialising `limitFrequency` with a parameter of the same name is well defined: inside the
  // parentheses the parameter wins. The limit stays in Hz until init(), as the transform size is
  // needed to turn it into a bin count.
  LimitedMultiSpectrumBase(ModelingSpace* space, double limitFrequency)
      : CatalogueDescriptor<Desc, SpectrumConversionAlgorithm<Desc, Input> >(
            space, -1, -1, 5, catalogue::inputs<Input>()),
        AbstractSpectrum(true),
        limitFrequency(limitFrequency),
        spectrum(true) {}
  const char* name() override { return "LimitedMultiSpectrum"; }

  // The own map has to be completed first, because the conversion derives from it what to ask of
  // the magnitude. The input is taken by non-const reference since its map gets marked; this must
  // happen before the magnitude's init() numbers that map.
  void requestVariations() override {
    this->variations = complete();
    Input& magnitude = catalogue::find<Input>(this->space);
    spectrum.request_variations(magnitude.estimation, magnitude, *this);
  }
  void init(fft_list_s*) override {
    const FFT_t& fft = catalogue::find<FFT_t>(this->space);
    // The count comes from the same computeLimit() the reduced transform uses, with this object's
    // own skipDC setting. The two can therefore differ even for the same limit frequency.
    const int n = computeLimit(this->space->sampleRate, fft.dimensions, limitFrequency, skipDC);
    const Input& magnitude = catalogue::find<Input>(this->space);
    // Here magnitude.map already holds column numbers rather than marks, since inputs are
    // initialised before their consumers. The conversion uses it to find its source columns.
    spectrum.init(magnitude.estimation, magnitude.map, n);
    this->defineSize(n);
  }
  void compute(const Reader& r, const Writer& w) { spectrum(r, w); }

  double limitFrequency;  // Hz
  utils::FD_LimitedMultiSpectrum spectrum;
};

class LMS_t : public LimitedMultiSpectrumBase<MagnitudeSpectrumAlt<FFT_t>, LMS_t> {
 public:
  LMS_t(ModelingSpace* space, double limitFrequency)
      : LimitedMultiSpectrumBase<MagnitudeSpectrumAlt<FFT_t>, LMS_t>(space, limitFrequency) {}
};

// Keeps only the low part of the transform, up to a limit frequency, for the auditory branch. It
// has a single variation, so there is no map and no request to pass on.
template <class Input, class Desc>
class ReducedFourierTransformBase
    : public CatalogueDescriptor<Desc, FFTReductionAlgorithm<Desc, Input> >,
      protected AbstractSpectrum {
 public:
  ReducedFourierTransformBase(ModelingSpace* space, double limitFrequency)
      : CatalogueDescriptor<Desc, FFTReductionAlgorithm<Desc, Input> >(space, -1, -1, 1,
                                                                       catalogue::inputs<Input>()),
        AbstractSpectrum(false),
        limitFrequency(limitFrequency) {}
  const char* name() override { return "ReducedFourierTransform"; }

  // binCount must be set here because the middle-ear, band and perceptual models read it in their
  // own init(). If one of them ran first, it would see 0.
  void init(fft_list_s*) override {
    const Input& fft = catalogue::find<Input>(this->space);
    binCount = computeLimit(this->space->sampleRate, fft.dimensions, limitFrequency, skipDC);
    // Two values are kept per bin, so 200 bins give a dimension of 400. Consumers that need the
    // number of bins have to read binCount, not `dimensions`.
    this->defineSize(2 * binCount);
  }
  void compute(const Reader& r, const Writer& w) { utils::FD_FFTReduction(r, w); }

  double limitFrequency;  // Hz
  int binCount = 0;       // bins from bin 0 up to the limit frequency
};

// Looked up by this type from classes that read only the middle-ear spectrum, because the bin
// count and the limit frequency are stored here and not passed along.
class RFT_t : public ReducedFourierTransformBase<FFT_t, RFT_t> {
 public:
  RFT_t(ModelingSpace* space, double limitFrequency)
      : ReducedFourierTransformBase<FFT_t, RFT_t>(space, limitFrequency) {}
};

// Filters the reduced transform and brings it from two values per bin down to one. Both the band
// model and the perceptual model take their frames from it.
template <class Input>
class MiddleEarSpectrumAlt
    : public CatalogueDescriptor<MiddleEarSpectrumAlt<Input>,
                                 MiddleEarFilteringAlgorithm<MiddleEarSpectrumAlt<Input>, Input> >,
      protected AbstractSpectrum {
 public:
  explicit MiddleEarSpectrumAlt(ModelingSpace* space)
      : CatalogueDescriptor<MiddleEarSpectrumAlt<Input>,
                            MiddleEarFilteringAlgorithm<MiddleEarSpectrumAlt<Input>, Input> >(
            space, -1, -1, 1, catalogue::inputs<Input>()),
        AbstractSpectrum(false) {}
  const char* name() override { return "MiddleEarSpectrum"; }

  // The dimension is the bin count, half the dimension of the input. The window norm comes from
  // PAS_t and goes into the filter's setup, so compute() needs nothing but the reader and the
  // writer.
  void init(fft_list_s*) override {
    const Input& reduced = catalogue::find<Input>(this->space);
    const PAS_t& pas = catalogue::find<PAS_t>(this->space);
    filter.init(reduced.binCount, reduced.limitFrequency, pas.windowNorm);
    this->defineSize(reduced.binCount);
  }
  void compute(const Reader& r, const Writer& w) { filter(r, w); }

  utils::FD_MiddleEarFiltering filter;
};

// Summarises the filtered spectrum per band. Map entry 0 is the flatness and entry 1 the crest,
// the same numbers FlatnessCrestDescriptor uses as its variant.
template <class Input, class Desc>
class BandReducedModelCommon
    : public CatalogueDescriptor<Desc, SpectrumMeasurementAlgorithm<Desc, Input> >,
      public VariationMap<2> {
 public:
  BandReducedModelCommon(ModelingSpace* space, int bands)
      : CatalogueDescriptor<Desc, SpectrumMeasurementAlgorithm<Desc, Input> >(
            space, bands, -1, 2, catalogue::inputs<Input>()) {}
  const char* name() override { return "BandReducedModel"; }

  utils::FD_SpectrumMeasurement measurement;
};

template <class Input, class Desc>
class BandReducedModelBase : public BandReducedModelCommon<Input, Desc> {
 public:
  // bandLimits: 2 rows (low, high edge in Hz) by one column per band.
  BandReducedModelBase(ModelingSpace* space, const tensl::Container::TenslMatrix<double>& limits)
      : BandReducedModelCommon<Input, Desc>(space, limits.cols()), bandLimits(limits) {}

  // Completing waits until init() because flatness and crest mark this map during the request
  // phase. RFT_t isn't a direct input, but it is always present, being the input of the middle-ear
  // spectrum.
  void init(fft_list_s*) override {
    this->variations = this->complete();
    const RFT_t& reduced = catalogue::find<RFT_t>(this->space);
    // The limits are in Hz, so the measurement needs the limit frequency together with the bin
    // count to place each band edge on a bin.
    this->measurement.init(bandLimits, reduced.limitFrequency, reduced.binCount, this->map);
  }
  void compute(const Reader& r, const Writer& w) { this->measurement(r, w); }

  tensl::Container::TenslMatrix<double> bandLimits;
};

// Built with its band edges, whose column count becomes the number of bands and so also the size
// of flatness and crest.
class BRM_t : public BandReducedModelBase<MiddleEarSpectrumAlt<RFT_t>, BRM_t> {
 public:
  BRM_t(ModelingSpace* space, const tensl::Container::TenslMatrix<double>& limits)
      : BandReducedModelBase<MiddleEarSpectrumAlt<RFT_t>, BRM_t>(space, limits) {}
};

// ============================================================================
// Perceptual model and its multi-spectrum
// ============================================================================

template <class Input, class Desc>
class PerceptualModelCommon
    : public CatalogueDescriptor<Desc, PerceptualMappingAlgorithm<Desc, Input> >,
      public VariationMap<3> {
 public:
  // The number of bands is fixed at construction even when explicit limits are given later, so
  // `bands` has to equal the column count of those limits.
  PerceptualModelCommon(ModelingSpace* space, int bands)
      : CatalogueDescriptor<Desc, PerceptualMappingAlgorithm<Desc, Input> >(
            space, bands, -1, 3, catalogue::inputs<Input>()) {}
  const char* name() override { return "PerceptualModel"; }

  // The mapping is public on purpose: the perceptual multi-spectrum passes it to its own
  // conversion when it requests variations and again at init().
  utils::FD_PerceptualMapping mapping;
};

template <class Input, class Desc>
class PerceptualModelBase : public PerceptualModelCommon<Input, Desc> {
 public:
  // melLimits: explicit bands (2 rows by one column per band, Hz), or an
  // empty matrix for `bands` mel-spaced bands laid out at init.
  PerceptualModelBase(ModelingSpace* space, int bands,
                      const tensl::Container::TenslMatrix<double>& melLimits)
      : PerceptualModelCommon<Input, Desc>(space, bands), melBandLimits(melLimits) {}

  // The model marks nothing in its input, so its map is completed here, after the consumers'
  // marks. Loudness, sharpness, MFCC and the multi-spectrum then read the finished column numbers
  // from it.
  void init(fft_list_s*) override {
    this->variations = this->complete();
    const RFT_t& reduced = catalogue::find<RFT_t>(this->space);
    // An empty matrix is the signal for default bands, whose number comes from `dimensions`. In
    // the explicit case the limits alone define the bands and `dimensions` isn't passed at all,
    // which is why the two have to agree.
    if (melBandLimits.size() == 0)
      this->mapping.init(this->dimensions, reduced.binCount, reduced.limitFrequency, this->map);
    else
      this->mapping.init(melBandLimits, reduced.binCount, reduced.limitFrequency, this->map);
  }
  void compute(const Reader& r, const Writer& w) { this->mapping(r, w); }

  tensl::Container::TenslMatrix<double> melBandLimits;
};

class PerceptualModel_t
    : public PerceptualModelBase<MiddleEarSpectrumAlt<RFT_t>, PerceptualModel_t> {
 public:
  PerceptualModel_t(ModelingSpace* space, int bands,
                    const tensl::Container::TenslMatrix<double>& melLimits)
      : PerceptualModelBase<MiddleEarSpectrumAlt<RFT_t>, PerceptualModel_t>(space, bands,
                                                                            melLimits) {}
};

// Gives the perceptual bands the same five-variation form as the limited multi-spectrum, so that
// one set of statistic layers works for both.
template <class Input>
class PerceptualMultiSpectrumAlt
    : public CatalogueDescriptor<
          PerceptualMultiSpectrumAlt<Input>,
          SpectrumConversionAlgorithm<PerceptualMultiSpectrumAlt<Input>, Input> >,
      public AbstractSpectrum,
      public VariationMap<5> {
 public:
  explicit PerceptualMultiSpectrumAlt(ModelingSpace* space)
      : CatalogueDescriptor<PerceptualMultiSpectrumAlt<Input>,
                            SpectrumConversionAlgorithm<PerceptualMultiSpectrumAlt<Input>, Input> >(
            space, -1, -1, 5, catalogue::inputs<Input>()),
        AbstractSpectrum(false) {}
  const char* name() override { return "PerceptualMultiSpectrum"; }

  // Same order as in the other multi-spectra: first complete the own map, then let the conversion
  // mark what it needs from the model. The model completes its map only in its init(), so marks
  // made here still count.
  void requestVariations() override {
    this->variations = complete();
    Input& model = catalogue::find<Input>(this->space);
    spectrum.request_variations(model.mapping, model, *this);
  }
  // One output value per band: with 24 bands in the model, this frame has 24 as well. No frequency
  // limit is applied here, as the reduced transform has done that already.
  void init(fft_list_s*) override {
    const Input& model = catalogue::find<Input>(this->space);
    spectrum.init(model.mapping, model.map, model.dimensions);
    this->defineSize(model.dimensions);
  }
  void compute(const Reader& r, const Writer& w) { spectrum(r, w); }

  utils::FD_PerceptualMultiSpectrum spectrum;
};

// The short name the perceptual statistics are instantiated with. Since it's an alias, lookups
// under either name find the same object.
typedef PerceptualMultiSpectrumAlt<PerceptualModel_t> PMS_t;

// ============================================================================
// Fundamental frequency and harmonic models
// ============================================================================

template <class Input, class Desc>
class FundamentalFrequencyBase
    : public CatalogueDescriptor<Desc, FrequencyProxyAlgorithm<Desc, Input> > {
 public:
  // The frequency settings go to the estimator at once, but the transform size is passed only in
  // init(), so the estimator isn't ready for compute() until both steps are done. The output is a
  // single value per frame.
  FundamentalFrequencyBase(ModelingSpace* space, double maxFrequency, double f0Min, double f0Max,
                           double ampThreshold)
      : CatalogueDescriptor<Desc, FrequencyProxyAlgorithm<Desc, Input> >(
            space, 1, 1, 1, catalogue::inputs<Input>()),
        f0(space->sampleRate, maxFrequency, f0Min, f0Max, ampThreshold) {}
  const char* name() override { return "FundamentalFrequency"; }

  // Reads only the transform's size. The sample rate is passed again together with it, because the
  // two give the spacing of the bins.
  void init(fft_list_s*) override {
    const Input& fft = catalogue::find<Input>(this->space);
    f0.init(this->space->sampleRate, fft.dimensions);
  }
  void compute(const Reader& r, const Writer& w) { f0(r, w); }

  utils::FD_F0 f0;
};

// Feeds the harmonic mapping and the inharmonicity, which both look it up under this type, and is
// itself a descriptor a user can request.
class F0_t : public FundamentalFrequencyBase<FFT_t, F0_t> {
 public:
  F0_t(ModelingSpace* space, double maxFrequency, double f0Min, double f0Max, double ampThreshold)
      : FundamentalFrequencyBase<FFT_t, F0_t>(space, maxFrequency, f0Min, f0Max, ampThreshold) {}
};

// Finds the harmonic partials of a frame from the transform and the fundamental frequency. It
// comes before the harmonic model and offers the same number of variations, three.
template <class Input>
class HarmonicMappingAlt : public CatalogueDescriptor<
                               HarmonicMappingAlt<Input>,
                               HarmonicMappingAlgorithm<HarmonicMappingAlt<Input>, FFT_t, Input> >,
                           public VariationMap<3> {
 public:
  // The transform comes before the fundamental frequency in the inputs list, in the tag and in
  // compute(), and the three have to stay in step.
  explicit HarmonicMappingAlt(ModelingSpace* space)
      : CatalogueDescriptor<HarmonicMappingAlt<Input>,
                            HarmonicMappingAlgorithm<HarmonicMappingAlt<Input>, FFT_t, Input> >(
            space, -1, -1, 3, catalogue::inputs<FFT_t, Input>()),
        mapping(*space) {}
  const char* name() override { return "HarmonicMapping"; }

  // The map is completed here because the class reads single-variation inputs and has nothing to
  // mark. By now the harmonic model has marked the entries it needs.
  void init(fft_list_s*) override {
    this->variations = complete();
    const FFT_t& fft = catalogue::find<FFT_t>(this->space);
    const Input& f0 = catalogue::find<Input>(this->space);
    const PAS_t& pas = catalogue::find<PAS_t>(this->space);
    // The lowest fundamental frequency goes in because it bounds the number of partials: the lower
    // it is, the more harmonics fit below a given frequency.
    mapping.init(fft.dimensions, pas.windowNorm, f0.f0.min_f0(), this->map);
    // max_partials() is meaningful only after mapping.init(), so these two steps can't be swapped.
    // The result is an upper bound for a frame, and the harmonic model takes the same size.
    this->defineSize(mapping.max_partials());
  }
  void compute(const Reader& fft, const Reader& f0, const Writer& w) { mapping(fft, f0, w); }

  utils::FD_HarmonicMapping mapping;
};

// Produces the amplitudes, frequencies and phases of the partials from the mapping. It is a
// descriptor of its own as well as the source of the harmonic multi-spectrum and the harmonic
// energy.
template <class Input, class Desc>
class HarmonicModelBase : public CatalogueDescriptor<Desc, HarmonicModelAlgorithm<Desc, Input> >,
                          public VariationMap<3> {
 public:
  HarmonicModelBase(ModelingSpace* space, bool alwaysFrequencies)
      : CatalogueDescriptor<Desc, HarmonicModelAlgorithm<Desc, Input> >(space, -1, -1, 3,
                                                                        catalogue::inputs<Input>()),
        alwaysFrequencies(alwaysFrequencies),
        model(false) {}
  const char* name() override { return "HarmonicModel"; }

  // Overrides the usual pattern in one respect: besides the variations its own map calls for, it
  // can force entry 1 of the mapping. That mark has to be set before the mapping's init(), where
  // marks turn into columns.
  void requestVariations() override {
    this->variations = complete();
    Input& mapping = catalogue::find<Input>(this->space);
    model.request_variations(mapping, *this);
    // The model's frequencies are asked for even when nobody reads them.
    if (alwaysFrequencies) mapping.map[1] = 0;
  }
  // Copies the size the mapping has just defined, which is correct only because inputs are
  // initialised first. The frame function gets both maps: one to find its source columns and one
  // to place its results.
  void init(fft_list_s*) override {
    const Input& mapping = catalogue::find<Input>(this->space);
    this->defineSize(mapping.dimensions);
    model.init(mapping.map, this->map);
  }
  void compute(const Reader& r, const Writer& w) { model(r, w); }

  // The model's frame function always asks its input for the frequencies
  // (false as built).
  bool alwaysFrequencies;
  utils::FD_HarmonicModel model;
};

// The leaf in use, with alwaysFrequencies off, so frequencies are computed only when a consumer or
// the user asks for them.
class HarmonicModel_t : public HarmonicModelBase<HarmonicMappingAlt<F0_t>, HarmonicModel_t> {
 public:
  explicit HarmonicModel_t(ModelingSpace* space)
      : HarmonicModelBase<HarmonicMappingAlt<F0_t>, HarmonicModel_t>(space, false) {}
};

// Puts the partials into the same multi-spectrum form the other two branches have, limited to a
// set number of harmonics. The harmonic statistics read it in place of the model itself.
template <class Input, class Desc>
class HarmonicMultiSpectrumBase
    : public CatalogueDescriptor<Desc, SpectrumConversionAlgorithm<Desc, Input> >,
      public AbstractSpectrum,
      public VariationMap<5> {
 public:
  // The number of harmonics is both the dimension and a setting of the conversion. As it is known
  // here, init() has no size to define, unlike in the limited and perceptual versions.
  HarmonicMultiSpectrumBase(ModelingSpace* space, int harmonics)
      : CatalogueDescriptor<Desc, SpectrumConversionAlgorithm<Desc, Input> >(
            space, harmonics, -1, 5, catalogue::inputs<Input>()),
        AbstractSpectrum(false),
        spectrum(harmonics) {}
  const char* name() override { return "HarmonicMultiSpectrum"; }

  // Takes the whole model rather than its frame function alone, because the request may have to
  // mark several of the model's three entries.
  void requestVariations() override {
    this->variations = complete();
    Input& model = catalogue::find<Input>(this->space);
    spectrum.request_variations(model, *this);
  }
  // Passes the number of wanted variations along with the model's map. alwaysFrequencies goes too,
  // since it changes which columns the model was asked for.
  void init(fft_list_s*) override {
    const Input& model = catalogue::find<Input>(this->space);
    spectrum.init(this->variations, model.alwaysFrequencies, model.map);
  }
  void compute(const Reader& r, const Writer& w) { spectrum(r, w); }

  utils::FD_HarmonicMultiSpectrum spectrum;
};

class HarmonicMultiSpectrum_t
    : public HarmonicMultiSpectrumBase<HarmonicModel_t, HarmonicMultiSpectrum_t> {
 public:
  HarmonicMultiSpectrum_t(ModelingSpace* space, int harmonics)
      : HarmonicMultiSpectrumBase<HarmonicModel_t, HarmonicMultiSpectrum_t>(space, harmonics) {}
};

// An alias and not a new class, so HMS_t and HarmonicMultiSpectrum_t are the same key in the
// space.
typedef HarmonicMultiSpectrum_t HMS_t;

// ============================================================================
// Temporal descriptors, chroma
// ============================================================================

template <class Input>
class TotalEnergyAlt
    : public CatalogueDescriptor<TotalEnergyAlt<Input>,
                                 TotalEnergyAlgorithm<TotalEnergyAlt<Input>, Input> > {
 public:
  explicit TotalEnergyAlt(ModelingSpace* space)
      : CatalogueDescriptor<TotalEnergyAlt<Input>,
                            TotalEnergyAlgorithm<TotalEnergyAlt<Input>, Input> >(
            space, 1, 1, 1, catalogue::inputs<Input>()) {}
  const char* name() override { return "TotalEnergy"; }

  // The window weights are known from construction, so the normalisation can be computed once here
  // instead of in every frame. compute() would work with the initial 0 if init() were left out.
  void init(fft_list_s*) override {
    const Input& pas = catalogue::find<Input>(this->space);
    energyNormalisation = utils::FD_TotalEnergyInit(pas.window.data(), this->space->windowSize);
  }
  void compute(const Reader& r, const Writer& w) {
    utils::FD_TotalEnergy(energyNormalisation, r, w);
  }

  double energyNormalisation = 0;
};

template <class Input>
class SignalZeroCrossingRateAlt
    : public CatalogueDescriptor<
          SignalZeroCrossingRateAlt<Input>,
          ZeroCrossingRateAlgorithm<SignalZeroCrossingRateAlt<Input>, Input> > {
 public:
  explicit SignalZeroCrossingRateAlt(ModelingSpace* space)
      : CatalogueDescriptor<SignalZeroCrossingRateAlt<Input>,
                            ZeroCrossingRateAlgorithm<SignalZeroCrossingRateAlt<Input>, Input> >(
            space, 1, 1, 1, catalogue::inputs<Input>()) {}
  const char* name() override { return "SignalZeroCrossingRate"; }

  // There is nothing to prepare, so the class has no init(). The frame function takes the space
  // directly for what it needs besides the windowed signal.
  void compute(const Reader& r, const Writer& w) { utils::FD_ZeroCrossingRate(*this->space, r, w); }
};

// Reads the full transform directly, without the limited or reduced spectra in between. The number
// of bins is given by the caller and fixed at construction.
template <class Input, class Desc>
class ChromaCommon : public CatalogueDescriptor<Desc, ChromaAlgorithm<Desc, Input> > {
 public:
  ChromaCommon(ModelingSpace* space, int bins)
      : CatalogueDescriptor<Desc, ChromaAlgorithm<Desc, Input> >(space, bins, -1, 1,
                                                                 catalogue::inputs<Input>()) {}
  const char* name() override { return "Chroma"; }

  utils::FD_Chroma chroma;
};

template <class Input, class Desc> class ChromaBase : public ChromaCommon<Input, Desc> {
 public:
  // The settings are only stored here. They can't be turned into a filter bank before the
  // transform size is known, so that happens in init().
  ChromaBase(ModelingSpace* space, int bins, const ModelingSpace::ChromaInit& settings)
      : ChromaCommon<Input, Desc>(space, bins), settings(settings) {}

  // Brings together the four things the bank depends on: the settings, the number of output bins,
  // the transform size with its sample rate, and the window norm.
  void init(fft_list_s*) override {
    const Input& fft = catalogue::find<Input>(this->space);
    const PAS_t& pas = catalogue::find<PAS_t>(this->space);
    this->chroma.init(settings, this->dimensions, fft.dimensions, this->space->sampleRate,
                      pas.windowNorm);
  }
  void compute(const Reader& r, const Writer& w) { this->chroma(r, w); }

  ModelingSpace::ChromaInit settings;
};

class Chroma_t : public ChromaBase<FFT_t, Chroma_t> {
 public:
  Chroma_t(ModelingSpace* space, int bins, const ModelingSpace::ChromaInit& settings)
      : ChromaBase<FFT_t, Chroma_t>(space, bins, settings) {}
};

// ============================================================================
// Band model statistics
// ============================================================================

// Flatness (variant 0) and crest (variant 1): one column of the band model.
template <int Variant, class Desc, class Input>
class FlatnessCrestDescriptor
    : public CatalogueDescriptor<Desc, FlatnessCrestAlgorithm<Variant, Desc, Input> > {
 public:
  // The size is left open with -1 twice, since it equals the number of bands of the model and is
  // taken from there in init().
  explicit FlatnessCrestDescriptor(ModelingSpace* space)
      : CatalogueDescriptor<Desc, FlatnessCrestAlgorithm<Variant, Desc, Input> >(
            space, -1, -1, 1, catalogue::inputs<Input>()) {}

  // Marks exactly one entry of the band model, so asking for the crest doesn't cause the flatness
  // to be computed. The mark must come before the model's init(), which turns it into a column
  // number.
  void requestVariations() override { catalogue::find<Input>(this->space).map[Variant] = 0; }
  void init(fft_list_s*) override {
    const Input& model = catalogue::find<Input>(this->space);
    // The band model numbers its wanted variations in index order, so the
    // flatness, when wanted, is always column 0.
    if (Variant == 1) column = model.map[1];
    // One value per band, so flatness and crest have the same size as the band model.
    this->defineSize(model.dimensions);
  }
  void compute(const Reader& r, const Writer& w) { utils::FD_FlatnessCrest(column, r, w); }

  // The crest alone gives a map of {-1, 0} and column 0; with the flatness wanted too, the map is
  // {0, 1} and the crest reads column 1. For the flatness the initial 0 is right in both cases.
  int column = 0;  // band-model column read
};

template <class Input>
class SpectralFlatnessAlt : public FlatnessCrestDescriptor<0, SpectralFlatnessAlt<Input>, Input> {
 public:
  explicit SpectralFlatnessAlt(ModelingSpace* space)
      : FlatnessCrestDescriptor<0, SpectralFlatnessAlt<Input>, Input>(space) {}
  const char* name() override { return "SpectralFlatness"; }
};

template <class Input>
class SpectralCrestAlt : public FlatnessCrestDescriptor<1, SpectralCrestAlt<Input>, Input> {
 public:
  explicit SpectralCrestAlt(ModelingSpace* space)
      : FlatnessCrestDescriptor<1, SpectralCrestAlt<Input>, Input>(space) {}
  const char* name() override { return "SpectralCrest"; }
};

// ============================================================================
// Statistics over a multi-spectrum
// ============================================================================

template <class Desc, class Input>
class CentroidBase : public CatalogueDescriptor<Desc, CentroidAlgorithm<Desc, Input> >,
                     public VariationMap<6> {
 public:
  // Published so that the spread and the moments can name the centroid's input without a further
  // template argument. SpectralSpreadAlt<SpectralCentroid> finds LMS_t this way.
  typedef Input input_type;
  explicit CentroidBase(ModelingSpace* space)
      : CatalogueDescriptor<Desc, CentroidAlgorithm<Desc, Input> >(space, 1, 1, 6,
                                                                   catalogue::inputs<Input>()) {}

  // Each of the six variations pairs an amplitude scale with a frequency scale, so the frame
  // function marks the matching columns in the multi-spectrum. It does so on the basis of the
  // completed own map.
  void requestVariations() override {
    this->variations = complete();
    fn.request_variations(catalogue::find<Input>(this->space), *this);
  }
  // Only the input's column numbers are needed. The own map was already given to the frame
  // function in requestVariations(), so the two steps have to run on the same object in that
  // order.
  void init(fft_list_s*) override { fn.init(catalogue::find<Input>(this->space).map); }
  void compute(const Reader& r, const Writer& w) { fn(r, w); }

  utils::FD_Centroid fn;
};

template <class Desc, class Centroid>
class SpectralSpreadBase
    : public CatalogueDescriptor<Desc,
                                 SpreadAlgorithm<Desc, typename Centroid::input_type, Centroid> >,
      public VariationMap<6> {
 public:
  // Passes both types on to the kurtosis and skewness layer, which is given only the spread class
  // and works back from it to the centroid and the spectrum.
  typedef typename Centroid::input_type input_type;
  typedef Centroid centroid_type;
  explicit SpectralSpreadBase(ModelingSpace* space)
      : CatalogueDescriptor<Desc, SpreadAlgorithm<Desc, input_type, Centroid> >(
            space, 1, 1, 6, catalogue::inputs<input_type, Centroid>()) {}

  // The spread needs the centroid of the same variation, so it marks the centroid's map as well as
  // the spectrum's. Because requests run from consumers to inputs, the centroid then completes its
  // map with these marks included, even if the user never asked for a centroid.
  void requestVariations() override {
    this->variations = complete();
    Centroid& centroid = catalogue::find<Centroid>(this->space);
    input_type& input = catalogue::find<input_type>(this->space);
    fn.do_request_variations(input, centroid, *this);
  }
  // The centroid's map is needed next to the spectrum's, as the column of a variation can differ
  // between the two. If the user also wants centroids in other variations, those shift the
  // numbering.
  void init(fft_list_s*) override {
    const Centroid& centroid = catalogue::find<Centroid>(this->space);
    const input_type& input = catalogue::find<input_type>(this->space);
    fn.do_init(input.map, centroid.map);
  }
  void compute(const Reader& in, const Reader& c, const Writer& w) { fn(in, c, w); }

  utils::FD_Spread fn;
};

// Common layer for the third and fourth moments, which differ only in the frame function FD. It
// builds on a centroid and spread computed once and shared with any other consumer.
template <class Desc, class Spread, class FD>
class KurtosisSkewnessBase
    : public CatalogueDescriptor<
          Desc, SkewnessKurtosisAlgorithm<Desc, typename Spread::input_type,
                                          typename Spread::centroid_type, Spread> >,
      public VariationMap<6> {
 public:
  typedef typename Spread::input_type input_type;
  typedef typename Spread::centroid_type centroid_type;
  explicit KurtosisSkewnessBase(ModelingSpace* space)
      : CatalogueDescriptor<Desc,
                            SkewnessKurtosisAlgorithm<Desc, input_type, centroid_type, Spread> >(
            space, 1, 1, 6, catalogue::inputs<input_type, centroid_type, Spread>()) {}

  // Marks all three inputs. The spread is marked here and then marks the centroid itself when its
  // turn comes, so an entry can be set twice; writing 0 again changes nothing.
  void requestVariations() override {
    this->variations = complete();
    Spread& spread = catalogue::find<Spread>(this->space);
    centroid_type& centroid = catalogue::find<centroid_type>(this->space);
    input_type& input = catalogue::find<input_type>(this->space);
    fn.request_variations(input, centroid, spread, *this);
  }
  // By now all three maps hold final columns. The argument order is input, centroid, spread, the
  // same as for the readers in compute().
  void init(fft_list_s*) override {
    const Spread& spread = catalogue::find<Spread>(this->space);
    const centroid_type& centroid = catalogue::find<centroid_type>(this->space);
    const input_type& input = catalogue::find<input_type>(this->space);
    fn.init(input.map, centroid.map, spread.map);
  }
  void compute(const Reader& in, const Reader& c, const Reader& s, const Writer& w) {
    fn(in, c, s, w);
  }

  FD fn;
};

// Like the centroid, it takes six variations from one multi-spectrum, but nothing else builds on
// its result, so it doesn't publish its input type.
template <class Desc, class Input>
class SlopeBase : public CatalogueDescriptor<Desc, SlopeAlgorithm<Desc, Input> >,
                  public VariationMap<6> {
 public:
  explicit SlopeBase(ModelingSpace* space)
      : CatalogueDescriptor<Desc, SlopeAlgorithm<Desc, Input> >(space, 1, 1, 6,
                                                                catalogue::inputs<Input>()) {}

  void requestVariations() override {
    this->variations = complete();
    fn.request_variations(catalogue::find<Input>(this->space), *this);
  }
  void init(fft_list_s*) override { fn.init(catalogue::find<Input>(this->space).map); }
  void compute(const Reader& r, const Writer& w) { fn(r, w); }

  utils::FD_Slope fn;
};

// A single-valued statistic with no variation map: it always reads the first variation of the
// multi-spectrum.
template <class Desc, class Input>
class DecreaseBase : public CatalogueDescriptor<Desc, DecreaseAlgorithm<Desc, Input> > {
 public:
  explicit DecreaseBase(ModelingSpace* space)
      : CatalogueDescriptor<Desc, DecreaseAlgorithm<Desc, Input> >(space, 1, 1, 1,
                                                                   catalogue::inputs<Input>()) {}

  // Entry 0 can be fixed without any risk of a wrong column: when it is wanted, it is numbered
  // first and so is always column 0. That is why init() passes only the number of values and no
  // map.
  void requestVariations() override { catalogue::find<Input>(this->space).map[0] = 0; }
  void init(fft_list_s*) override { fn.init(catalogue::find<Input>(this->space).dimensions); }
  void compute(const Reader& r, const Writer& w) { fn(r, w); }

  utils::FD_Decrease fn;
};

// Has one output and a threshold. Unlike the decrease it needs more than a fixed entry, so the
// frame function chooses what to mark and init() gives it the columns.
template <class Desc, class Input>
class RolloffBase : public CatalogueDescriptor<Desc, RolloffAlgorithm<Desc, Input> > {
 public:
  // The threshold goes straight to the frame function and is not kept here, so changing it means
  // building a new object.
  RolloffBase(ModelingSpace* space, double threshold)
      : CatalogueDescriptor<Desc, RolloffAlgorithm<Desc, Input> >(space, 1, 1, 1,
                                                                  catalogue::inputs<Input>()),
        fn(threshold) {}

  void requestVariations() override { fn.request_variations(catalogue::find<Input>(this->space)); }
  void init(fft_list_s*) override { fn.init(catalogue::find<Input>(this->space).map); }
  void compute(const Reader& r, const Writer& w) { fn(r, w); }

  utils::FD_Rolloff fn;
};

// Compares a frame with the one before, in three amplitude scales. FD selects the frame function:
// the harmonic branch has its own, the other two share one.
template <class Desc, class Input, class FD>
class VariationBase : public CatalogueDescriptor<Desc, VariationAlgorithm<Desc, Input> >,
                      public VariationMap<3> {
 public:
  // Cycle 2 with one preloaded (zero) frame: the first analysis frame has
  // no previous frame to compare with.
  explicit VariationBase(ModelingSpace* space)
      : CatalogueDescriptor<Desc, VariationAlgorithm<Desc, Input> >(
            space, 1, 1, 3, catalogue::inputs<Input>(), 2, 1) {}

  // The request is a static function of FD and keeps nothing, so both maps have to be passed again
  // in init().
  void requestVariations() override {
    this->variations = complete();
    FD::request_variations(catalogue::find<Input>(this->space), *this);
  }
  void init(fft_list_s*) override { fn.init(catalogue::find<Input>(this->space).map, this->map); }
  void compute(const Reader& r, const Writer& w) { fn(r, w); }

  FD fn;
};

template <class Input, class Desc>
class DeviationBase : public CatalogueDescriptor<Desc, DeviationAlgorithm<Desc, Input> >,
                      public VariationMap<3> {
 public:
  // This layer takes its template arguments as <Input, Desc>, the reverse of the statistics above.
  // stopBand is handed to the frame function unchanged.
  DeviationBase(ModelingSpace* space, int stopBand)
      : CatalogueDescriptor<Desc, DeviationAlgorithm<Desc, Input> >(space, 1, 1, 3,
                                                                    catalogue::inputs<Input>()),
        fn(stopBand) {}

  // The other scales are derived from the linear amplitudes.
  void requestVariations() override {
    this->variations = complete();
    // Only the linear amplitudes are asked for, whatever the own map says. As entry 0 they are
    // always column 0 of the input, so init() needs the number of bands and the own map but not
    // the input's map.
    catalogue::find<Input>(this->space).map[0] = 0;
  }
  void init(fft_list_s*) override {
    fn.init(catalogue::find<Input>(this->space).dimensions, this->map);
  }
  void compute(const Reader& r, const Writer& w) { fn(r, w); }

  utils::FD_Deviation fn;
};

template <class Desc, class Input>
class OddToEvenRatioBase : public CatalogueDescriptor<Desc, OddToEvenRatioAlgorithm<Desc, Input> >,
                           public VariationMap<3> {
 public:
  explicit OddToEvenRatioBase(ModelingSpace* space)
      : CatalogueDescriptor<Desc, OddToEvenRatioAlgorithm<Desc, Input> >(
            space, 1, 1, 3, catalogue::inputs<Input>()) {}

  // What to mark depends on which of the three scales are wanted, so the own map has to be
  // completed before the static request reads it.
  void requestVariations() override {
    this->variations = complete();
    utils::FD_OddToEvenRatio::request_variations(catalogue::find<Input>(this->space), *this);
  }
  // The number of input values is passed along with both maps, because the odd and even sums run
  // over the whole frame.
  void init(fft_list_s*) override {
    const Input& input = catalogue::find<Input>(this->space);
    fn.init(input.dimensions, input.map, this->map);
  }
  void compute(const Reader& r, const Writer& w) { fn(r, w); }

  utils::FD_OddToEvenRatio fn;
};

template <class Desc, class Input>
class TristimulusBase : public CatalogueDescriptor<Desc, TristimulusAlgorithm<Desc, Input> >,
                        public VariationMap<3> {
 public:
  // The first two values of 3 are the dimension, the third is the number of variations; that they
  // are equal is a coincidence. With all variations wanted, a frame holds 3 values in each of 3
  // columns.
  explicit TristimulusBase(ModelingSpace* space)
      : CatalogueDescriptor<Desc, TristimulusAlgorithm<Desc, Input> >(space, 3, 3, 3,
                                                                      catalogue::inputs<Input>()) {}

  void requestVariations() override {
    this->variations = complete();
    fn.request_variations(catalogue::find<Input>(this->space), *this);
  }
  // The input's map tells where to read and the own map where to write. The dimension is fixed at
  // 3, so nothing has to be defined here.
  void init(fft_list_s*) override { fn.init(catalogue::find<Input>(this->space).map, this->map); }
  void compute(const Reader& r, const Writer& w) { fn(r, w); }

  utils::FD_Tristimulus fn;
};

// Leaf classes of the statistics: Leaf<Input> over Layer<Leaf<Input>, Input>.
#define ZDESC_STATISTIC_LEAF(Leaf, Layer, Name)                          \
  template <class Input> class Leaf : public Layer<Leaf<Input>, Input> { \
   public:                                                               \
    template <class... Args>                                             \
    explicit Leaf(ModelingSpace* space, Args... args)                    \
        : Layer<Leaf<Input>, Input>(space, args...) {}                   \
    const char* name() override { return Name; }                         \
  };

// This expands to a class template that passes itself to CentroidBase, which keeps the space's key
// distinct for each leaf. In the spread lines below, the argument called Input is in fact a
// centroid class such as SpectralCentroid.
ZDESC_STATISTIC_LEAF(SpectralCentroidAlt, CentroidBase, "SpectralCentroid")
ZDESC_STATISTIC_LEAF(PerceptualSpectralCentroidAlt, CentroidBase, "PerceptualSpectralCentroid")
ZDESC_STATISTIC_LEAF(HarmonicSpectralCentroidAlt, CentroidBase, "HarmonicSpectralCentroid")
ZDESC_STATISTIC_LEAF(SpectralSpreadAlt, SpectralSpreadBase, "SpectralSpread")
ZDESC_STATISTIC_LEAF(PerceptualSpectralSpreadAlt, SpectralSpreadBase, "PerceptualSpectralSpread")
ZDESC_STATISTIC_LEAF(HarmonicSpectralSpreadAlt, SpectralSpreadBase, "HarmonicSpectralSpread")
ZDESC_STATISTIC_LEAF(SpectralSlopeAlt, SlopeBase, "SpectralSlope")
ZDESC_STATISTIC_LEAF(PerceptualSpectralSlopeAlt, SlopeBase, "PerceptualSpectralSlope")
ZDESC_STATISTIC_LEAF(HarmonicSpectralSlopeAlt, SlopeBase, "HarmonicSpectralSlope")
ZDESC_STATISTIC_LEAF(SpectralDecreaseAlt, DecreaseBase, "SpectralDecrease")
ZDESC_STATISTIC_LEAF(PerceptualSpectralDecreaseAlt, DecreaseBase, "PerceptualSpectralDecrease")
ZDESC_STATISTIC_LEAF(HarmonicSpectralDecreaseAlt, DecreaseBase, "HarmonicSpectralDecrease")
ZDESC_STATISTIC_LEAF(PerceptualOddToEvenRatioAlt, OddToEvenRatioBase, "PerceptualOddToEvenRatio")
ZDESC_STATISTIC_LEAF(HarmonicOddToEvenRatioAlt, OddToEvenRatioBase, "HarmonicOddToEvenRatio")
ZDESC_STATISTIC_LEAF(PerceptualTristimulusAlt, TristimulusBase, "PerceptualTristimulus")
ZDESC_STATISTIC_LEAF(HarmonicTristimulusAlt, TristimulusBase, "HarmonicTristimulus")

#undef ZDESC_STATISTIC_LEAF

// Skewness and kurtosis leaves: Leaf<Spread> over KurtosisSkewnessBase.
#define ZDESC_MOMENT_LEAF(Leaf, FD, Name)                                     \
  template <class Spread>                                                     \
  class Leaf : public KurtosisSkewnessBase<Leaf<Spread>, Spread, utils::FD> { \
   public:                                                                    \
    explicit Leaf(ModelingSpace* space)                                       \
        : KurtosisSkewnessBase<Leaf<Spread>, Spread, utils::FD>(space) {}     \
    const char* name() override { return Name; }                              \
  };

ZDESC_MOMENT_LEAF(SpectralSkewnessAlt, FD_Skewness, "SpectralSkewness")
ZDESC_MOMENT_LEAF(SpectralKurtosisAlt, FD_Kurtosis, "SpectralKurtosis")
ZDESC_MOMENT_LEAF(PerceptualSpectralSkewnessAlt, FD_Skewness, "PerceptualSpectralSkewness")
ZDESC_MOMENT_LEAF(PerceptualSpectralKurtosisAlt, FD_Kurtosis, "PerceptualSpectralKurtosis")
ZDESC_MOMENT_LEAF(HarmonicSpectralSkewnessAlt, FD_Skewness, "HarmonicSpectralSkewness")
ZDESC_MOMENT_LEAF(HarmonicSpectralKurtosisAlt, FD_Kurtosis, "HarmonicSpectralKurtosis")

#undef ZDESC_MOMENT_LEAF

template <class Input>
class SpectralVariationAlt
    : public VariationBase<SpectralVariationAlt<Input>, Input, utils::FD_Variation> {
 public:
  // Instantiated with LMS_t. It differs from its perceptual sibling in its input and its name
  // only; both use FD_Variation.
  explicit SpectralVariationAlt(ModelingSpace* space)
      : VariationBase<SpectralVariationAlt<Input>, Input, utils::FD_Variation>(space) {}
  const char* name() override { return "SpectralVariation"; }
};

template <class Input>
class PerceptualSpectralVariationAlt
    : public VariationBase<PerceptualSpectralVariationAlt<Input>, Input, utils::FD_Variation> {
 public:
  explicit PerceptualSpectralVariationAlt(ModelingSpace* space)
      : VariationBase<PerceptualSpectralVariationAlt<Input>, Input, utils::FD_Variation>(space) {}
  const char* name() override { return "PerceptualSpectralVariation"; }
};

template <class Input>
class HarmonicSpectralVariationAlt : public VariationBase<HarmonicSpectralVariationAlt<Input>,
                                                          Input, utils::FD_HarmonicVariation> {
 public:
  // The one variation class with another frame function. It also replaces the base's init(), as
  // the kept frame needs storage.
  explicit HarmonicSpectralVariationAlt(ModelingSpace* space)
      : VariationBase<HarmonicSpectralVariationAlt<Input>, Input, utils::FD_HarmonicVariation>(
            space) {}
  const char* name() override { return "HarmonicSpectralVariation"; }

  // Also reserves room for the largest harmonic frame it keeps.
  void init(fft_list_s*) override {
    const Input& input = catalogue::find<Input>(this->space);
    // Repeats what VariationBase::init() does, since this override replaces it. Whoever changes
    // the base's version has to change this line too.
    this->fn.init(input.map, this->map);
    // Needs the harmonic multi-spectrum's final number of variations, which is settled in its
    // requestVariations(), well before this runs.
    this->fn.init_last(input.dimensions, input.variations);
  }
};

// Rolloff and deviation leaves: one `_t` class per input, each with a layer
// that only names it.
template <class Input, class Desc> class SpectralRolloffBase : public RolloffBase<Desc, Input> {
 public:
  // The argument order flips here: the naming layers take <Input, Desc> while RolloffBase takes
  // <Desc, Input>. Swapping them would make the input class the registered descriptor.
  SpectralRolloffBase(ModelingSpace* space, double threshold)
      : RolloffBase<Desc, Input>(space, threshold) {}
  const char* name() override { return "SpectralRolloff"; }
};
template <class Input, class Desc>
class PerceptualSpectralRolloffBase : public RolloffBase<Desc, Input> {
 public:
  PerceptualSpectralRolloffBase(ModelingSpace* space, double threshold)
      : RolloffBase<Desc, Input>(space, threshold) {}
  const char* name() override { return "PerceptualSpectralRolloff"; }
};
template <class Input, class Desc>
class HarmonicSpectralRolloffBase : public RolloffBase<Desc, Input> {
 public:
  HarmonicSpectralRolloffBase(ModelingSpace* space, double threshold)
      : RolloffBase<Desc, Input>(space, threshold) {}
  const char* name() override { return "HarmonicSpectralRolloff"; }
};

class SpectralRolloff_t : public SpectralRolloffBase<LMS_t, SpectralRolloff_t> {
 public:
  // The threshold is the only setting and has no default, so whoever builds the object has to
  // supply it.
  SpectralRolloff_t(ModelingSpace* space, double threshold)
      : SpectralRolloffBase<LMS_t, SpectralRolloff_t>(space, threshold) {}
};
class PerceptualSpectralRolloff_t
    : public PerceptualSpectralRolloffBase<PMS_t, PerceptualSpectralRolloff_t> {
 public:
  PerceptualSpectralRolloff_t(ModelingSpace* space, double threshold)
      : PerceptualSpectralRolloffBase<PMS_t, PerceptualSpectralRolloff_t>(space, threshold) {}
};
class HarmonicSpectralRolloff_t
    : public HarmonicSpectralRolloffBase<HMS_t, HarmonicSpectralRolloff_t> {
 public:
  HarmonicSpectralRolloff_t(ModelingSpace* space, double threshold)
      : HarmonicSpectralRolloffBase<HMS_t, HarmonicSpectralRolloff_t>(space, threshold) {}
};

template <class Input, class Desc>
class PerceptualSpectralDeviationBase : public DeviationBase<Input, Desc> {
 public:
  // Unlike the rolloff layers, no flip is needed, because DeviationBase already takes <Input,
  // Desc>.
  PerceptualSpectralDeviationBase(ModelingSpace* space, int stopBand)
      : DeviationBase<Input, Desc>(space, stopBand) {}
  const char* name() override { return "PerceptualSpectralDeviation"; }
};
template <class Input, class Desc>
class HarmonicSpectralDeviationBase : public DeviationBase<Input, Desc> {
 public:
  HarmonicSpectralDeviationBase(ModelingSpace* space, int stopBand)
      : DeviationBase<Input, Desc>(space, stopBand) {}
  const char* name() override { return "HarmonicSpectralDeviation"; }
};

class PerceptualSpectralDeviation_t
    : public PerceptualSpectralDeviationBase<PMS_t, PerceptualSpectralDeviation_t> {
 public:
  PerceptualSpectralDeviation_t(ModelingSpace* space, int stopBand)
      : PerceptualSpectralDeviationBase<PMS_t, PerceptualSpectralDeviation_t>(space, stopBand) {}
};
class HarmonicSpectralDeviation_t
    : public HarmonicSpectralDeviationBase<HMS_t, HarmonicSpectralDeviation_t> {
 public:
  // Reads the harmonic multi-spectrum, so stopBand refers to harmonics here, whereas in the
  // perceptual class it refers to bands.
  HarmonicSpectralDeviation_t(ModelingSpace* space, int stopBand)
      : HarmonicSpectralDeviationBase<HMS_t, HarmonicSpectralDeviation_t>(space, stopBand) {}
};

// ============================================================================
// Loudness family and MFCC
// ============================================================================

template <class Input>
class LoudnessAlt : public CatalogueDescriptor<LoudnessAlt<Input>,
                                               LoudnessAlgorithm<LoudnessAlt<Input>, Input> > {
 public:
  explicit LoudnessAlt(ModelingSpace* space)
      : CatalogueDescriptor<LoudnessAlt<Input>, LoudnessAlgorithm<LoudnessAlt<Input>, Input> >(
            space, 1, 1, 1, catalogue::inputs<Input>()) {}
  const char* name() override { return "Loudness"; }

  // Entry 2 of the perceptual model is the specific loudness. It is a different index from the
  // column finally read, which is known only after the model has completed its map.
  void requestVariations() override { catalogue::find<Input>(this->space).map[2] = 0; }
  void init(fft_list_s*) override {
    // With the bands wanted as well, the model's map is {0, -1, 1} and the column is 1; with the
    // specific loudness alone it is 0. Using the index 2 directly would read the wrong column in
    // both cases.
    fn.specificLoudnessColumn = catalogue::find<Input>(this->space).map[2];
  }
  void compute(const Reader& r, const Writer& w) { fn(r, w); }

  utils::FD_Loudness fn;
};

// The three descriptors over the loudness and the perceptual model's
// specific loudness: relative specific loudness, sharpness, timbral spread.
template <class Desc, template <class...> class Algorithm, class FD, int Given>
class LoudnessStatistic
    : public CatalogueDescriptor<
          Desc, Algorithm<Desc, LoudnessAlt<PerceptualModel_t>, PerceptualModel_t> > {
 public:
  // `Given` serves as both the requested and the fixed dimension: 1 for sharpness and timbral
  // spread, or -1 for a size taken from the model. The loudness comes first in the inputs because
  // compute() expects it there.
  explicit LoudnessStatistic(ModelingSpace* space)
      : CatalogueDescriptor<Desc,
                            Algorithm<Desc, LoudnessAlt<PerceptualModel_t>, PerceptualModel_t> >(
            space, Given, Given, 1,
            catalogue::inputs<LoudnessAlt<PerceptualModel_t>, PerceptualModel_t>()) {}

  // Marks the specific loudness even though the loudness class does the same, so this layer
  // doesn't depend on what its other input happens to request.
  void requestVariations() override { catalogue::find<PerceptualModel_t>(this->space).map[2] = 0; }
  void init(fft_list_s*) override {
    const PerceptualModel_t& model = catalogue::find<PerceptualModel_t>(this->space);
    // Only the relative specific loudness takes this branch and has one value per band. The other
    // two keep the single value set at construction.
    if (Given == -1) this->defineSize(model.dimensions);
    fn.specificLoudnessColumn = model.map[2];
  }
  void compute(const Reader& loudness, const Reader& model, const Writer& w) {
    fn(loudness, model, w);
  }

  FD fn;
};

// The Input argument only makes the type distinct: the base always reads
// LoudnessAlt<PerceptualModel_t> and PerceptualModel_t. Instantiating it with another loudness
// class would not change what is read.
template <class Input>
class RelativeSpecificLoudnessAlt
    : public LoudnessStatistic<RelativeSpecificLoudnessAlt<Input>, RelativeSpecLoudnessAlgorithm,
                               utils::FD_RelativeSpecificLoudness, -1> {
 public:
  explicit RelativeSpecificLoudnessAlt(ModelingSpace* space)
      : LoudnessStatistic<RelativeSpecificLoudnessAlt<Input>, RelativeSpecLoudnessAlgorithm,
                          utils::FD_RelativeSpecificLoudness, -1>(space) {}
  const char* name() override { return "RelativeSpecificLoudness"; }
};

// One value per frame. As with its siblings, the inputs are fixed in LoudnessStatistic and not by
// the template argument.
template <class Input>
class SharpnessAlt
    : public LoudnessStatistic<SharpnessAlt<Input>, SharpnessAlgorithm, utils::FD_Sharpness, 1> {
 public:
  explicit SharpnessAlt(ModelingSpace* space)
      : LoudnessStatistic<SharpnessAlt<Input>, SharpnessAlgorithm, utils::FD_Sharpness, 1>(space) {}
  const char* name() override { return "Sharpness"; }
};

// This is the timbral spread over the loudness, not related to the SpectralSpread family, which
// works on a centroid.
template <class Input>
class SpreadAlt : public LoudnessStatistic<SpreadAlt<Input>, TimbralSpreadAlgorithm,
                                           utils::FD_TimbralSpread, 1> {
 public:
  explicit SpreadAlt(ModelingSpace* space)
      : LoudnessStatistic<SpreadAlt<Input>, TimbralSpreadAlgorithm, utils::FD_TimbralSpread, 1>(
            space) {}
  const char* name() override { return "Spread"; }
};

template <class Input, class Desc>
class MFCCBase : public CatalogueDescriptor<Desc, MFCCAlgorithm<Desc, Input> > {
 public:
  // The number of coefficients becomes the dimension, while the two switches go only to the frame
  // function and don't affect the size.
  MFCCBase(ModelingSpace* space, int coefficients, bool removeEnergy, bool normMax)
      : CatalogueDescriptor<Desc, MFCCAlgorithm<Desc, Input> >(space, coefficients, -1, 1,
                                                               catalogue::inputs<Input>()),
        fn(removeEnergy, normMax) {}
  const char* name() override { return "MFCC"; }

  // Entry 0 holds the perceptual model's "bands" variation, and being first it is always column 0.
  void requestVariations() override { catalogue::find<Input>(this->space).map[0] = 0; }
  // Hands over both descriptors whole, since the transform has to match the number of coefficients
  // on one side and the number of bands on the other.
  void init(fft_list_s*) override { fn.init(*this, catalogue::find<Input>(this->space)); }
  void compute(const Reader& r, const Writer& w) { fn(r, w); }

  utils::FD_MFCC fn;
};

class MFCC_t : public MFCCBase<PerceptualModel_t, MFCC_t> {
 public:
  MFCC_t(ModelingSpace* space, int coefficients, bool removeEnergy, bool normMax)
      : MFCCBase<PerceptualModel_t, MFCC_t>(space, coefficients, removeEnergy, normMax) {}
};

// ============================================================================
// Harmonic energies
// ============================================================================

template <class Input>
class HarmonicEnergyAlt
    : public CatalogueDescriptor<HarmonicEnergyAlt<Input>,
                                 SpectralEnergyAlgorithm<HarmonicEnergyAlt<Input>, Input> > {
 public:
  explicit HarmonicEnergyAlt(ModelingSpace* space)
      : CatalogueDescriptor<HarmonicEnergyAlt<Input>,
                            SpectralEnergyAlgorithm<HarmonicEnergyAlt<Input>, Input> >(
            space, 1, 1, 1, catalogue::inputs<Input>()) {}
  const char* name() override { return "HarmonicEnergy"; }

  // Entry 0 of the harmonic model is its amplitudes, the only thing an energy needs. It is always
  // column 0 when marked, so the class has no init() to look the column up.
  void requestVariations() override { catalogue::find<Input>(this->space).map[0] = 0; }
  void compute(const Reader& r, const Writer& w) { utils::FD_SpectralEnergy(r, w); }
};

template <class Input>
class InharmonicityAlt
    : public CatalogueDescriptor<InharmonicityAlt<Input>,
                                 InharmonicityAlgorithm<InharmonicityAlt<Input>, Input, F0_t> > {
 public:
  // The spectrum comes first and the fundamental frequency second, in the inputs list, the tag and
  // compute() alike.
  explicit InharmonicityAlt(ModelingSpace* space)
      : CatalogueDescriptor<InharmonicityAlt<Input>,
                            InharmonicityAlgorithm<InharmonicityAlt<Input>, Input, F0_t> >(
            space, 1, 1, 1, catalogue::inputs<Input, F0_t>()) {}
  const char* name() override { return "Inharmonicity"; }

  // Only the spectrum's map is marked. F0_t has a single variation and no map, so there is nothing
  // to ask of it.
  void requestVariations() override {
    utils::FD_Inharmonicity::request_variations(catalogue::find<Input>(this->space));
  }
  void init(fft_list_s*) override { fn.init(catalogue::find<Input>(this->space).map); }
  void compute(const Reader& spectrum, const Reader& f0, const Writer& w) { fn(spectrum, f0, w); }

  utils::FD_Inharmonicity fn;
};

template <class Input>
class NoiseEnergyAlt
    : public CatalogueDescriptor<
          NoiseEnergyAlt<Input>,
          DistanceAlgorithm<NoiseEnergyAlt<Input>, TotalEnergyAlt<PAS_t>, Input> > {
 public:
  // Depends on the total energy and on a harmonic energy, both single values. Neither has a
  // variation map, so this class needs neither a request nor an init().
  explicit NoiseEnergyAlt(ModelingSpace* space)
      : CatalogueDescriptor<
            NoiseEnergyAlt<Input>,
            DistanceAlgorithm<NoiseEnergyAlt<Input>, TotalEnergyAlt<PAS_t>, Input> >(
            space, 1, 1, 1, catalogue::inputs<TotalEnergyAlt<PAS_t>, Input>()) {}
  const char* name() override { return "NoiseEnergy"; }

  // The total comes before the harmonic part and the order matters: both are plain readers, so the
  // compiler would not notice a swap.
  void compute(const Reader& total, const Reader& harmonic, const Writer& w) {
    utils::FD_Distance(total, harmonic, w);
  }
};

template <class Input>
class NoisinessAlt : public CatalogueDescriptor<
                         NoisinessAlt<Input>,
                         NoisinessAlgorithm<NoisinessAlt<Input>, TotalEnergyAlt<PAS_t>, Input> > {
 public:
  explicit NoisinessAlt(ModelingSpace* space)
      : CatalogueDescriptor<NoisinessAlt<Input>,
                            NoisinessAlgorithm<NoisinessAlt<Input>, TotalEnergyAlt<PAS_t>, Input> >(
            space, 1, 1, 1, catalogue::inputs<TotalEnergyAlt<PAS_t>, Input>()) {}
  const char* name() override { return "Noisiness"; }

  // Takes the same two inputs in the same order as the noise energy but computes from them
  // directly, so asking for the noisiness doesn't bring in NoiseEnergy.
  void compute(const Reader& total, const Reader& harmonic, const Writer& w) {
    utils::FD_Noisiness(total, harmonic, w);
  }
};

// ============================================================================
// The catalogue's classes by name
// ============================================================================

namespace catalogue {

// These first three are steps inside the graph. They have no catalogue index and so no number
// beside them.
typedef MagnitudeSpectrumAlt<FFT_t> Magnitude;
typedef MiddleEarSpectrumAlt<RFT_t> MiddleEar;
typedef HarmonicMappingAlt<F0_t> HarmonicMapping;

// The trailing numbers are the positions in the catalogue's name table. Those missing here, such
// as 2, 3, 9 and 29, belong to the `_t` classes above, which are used under their own names.
typedef TotalEnergyAlt<PAS_t> TotalEnergy;                                                   // 0
typedef SignalZeroCrossingRateAlt<PAS_t> SignalZeroCrossingRate;                             // 1
typedef SpectralCentroidAlt<LMS_t> SpectralCentroid;                                         // 4
typedef SpectralCrestAlt<BRM_t> SpectralCrest;                                               // 5
typedef SpectralDecreaseAlt<LMS_t> SpectralDecrease;                                         // 6
typedef SpectralFlatnessAlt<BRM_t> SpectralFlatness;                                         // 7
// Listed ahead of 8 and 10 because the kurtosis and skewness aliases name it. The same dependency
// puts 23 before 19 and 40 before 36.
typedef SpectralSpreadAlt<SpectralCentroid> SpectralSpread;                                  // 12
typedef SpectralKurtosisAlt<SpectralSpread> SpectralKurtosis;                                // 8
typedef SpectralSkewnessAlt<SpectralSpread> SpectralSkewness;                                // 10
typedef SpectralSlopeAlt<LMS_t> SpectralSlope;                                               // 11
typedef SpectralVariationAlt<LMS_t> SpectralVariation;                                       // 13
typedef LoudnessAlt<PerceptualModel_t> Loudness;                                             // 14
typedef PerceptualOddToEvenRatioAlt<PMS_t> PerceptualOddToEvenRatio;                         // 15
typedef PerceptualSpectralCentroidAlt<PMS_t> PerceptualSpectralCentroid;                     // 16
typedef PerceptualSpectralDecreaseAlt<PMS_t> PerceptualSpectralDecrease;                     // 17
typedef PerceptualSpectralSpreadAlt<PerceptualSpectralCentroid> PerceptualSpectralSpread;    // 23
typedef PerceptualSpectralKurtosisAlt<PerceptualSpectralSpread> PerceptualSpectralKurtosis;  // 19
typedef PerceptualSpectralSkewnessAlt<PerceptualSpectralSpread> PerceptualSpectralSkewness;  // 21
typedef PerceptualSpectralSlopeAlt<PMS_t> PerceptualSpectralSlope;                           // 22
typedef PerceptualSpectralVariationAlt<PMS_t> PerceptualSpectralVariation;                   // 24
typedef PerceptualTristimulusAlt<PMS_t> PerceptualTristimulus;                               // 25
// The loudness class as argument reflects one of the real inputs; the perceptual model is the
// other and is added by LoudnessStatistic.
typedef RelativeSpecificLoudnessAlt<Loudness> RelativeSpecificLoudness;                      // 26
typedef SharpnessAlt<Loudness> Sharpness;                                                    // 27
typedef SpreadAlt<Loudness> Spread;                                                          // 28
// Reads the harmonic model and not the multi-spectrum, so its size follows the number of partials
// found by the mapping rather than the harmonics setting.
typedef HarmonicEnergyAlt<HarmonicModel_t> HarmonicEnergy;                                   // 31
typedef HarmonicOddToEvenRatioAlt<HMS_t> HarmonicOddToEvenRatio;                             // 32
typedef HarmonicSpectralCentroidAlt<HMS_t> HarmonicSpectralCentroid;                         // 33
typedef HarmonicSpectralDecreaseAlt<HMS_t> HarmonicSpectralDecrease;                         // 34
typedef HarmonicSpectralSpreadAlt<HarmonicSpectralCentroid> HarmonicSpectralSpread;          // 40
typedef HarmonicSpectralKurtosisAlt<HarmonicSpectralSpread> HarmonicSpectralKurtosis;        // 36
typedef HarmonicSpectralSkewnessAlt<HarmonicSpectralSpread> HarmonicSpectralSkewness;        // 38
typedef HarmonicSpectralSlopeAlt<HMS_t> HarmonicSpectralSlope;                               // 39
typedef HarmonicSpectralVariationAlt<HMS_t> HarmonicSpectralVariation;                       // 41
typedef HarmonicTristimulusAlt<HMS_t> HarmonicTristimulus;                                   // 42
typedef InharmonicityAlt<HMS_t> Inharmonicity;                                               // 44
// Needs HarmonicEnergy in the same space, and through it the whole harmonic chain down to F0_t.
typedef NoiseEnergyAlt<HarmonicEnergy> NoiseEnergy;                                          // 45
typedef NoisinessAlt<HarmonicEnergy> Noisiness;                                              // 46

}  // namespace catalogue

}  // namespace zorvandescriptor

#endif
