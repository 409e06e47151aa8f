// The 57 descriptor classes: names, registry keys and inputs, the scheduling
// of every class (trigger counter, spectral variations' skipped first frame),
// and the variation requests and initialisation that settle which columns
// each descriptor computes and reads.
#include <algorithm>
#include <climits>
#include <cstdint>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "descriptors/zdesc/tests/AssemblyHelpers.h"

namespace {

using namespace zdesc_test;
namespace ix = zdesc::internal::index;
namespace cat = zorvandescriptor::catalogue;
namespace zd = zorvandescriptor;
using Loki::TypeInfo;
using zdesc::zdesc;

// Builds the descriptor graph for chosen requests, feeds it test tones and inspects the objects
// and records inside. The fixture requests everything to check identity, inputs and frame counts
// across all classes, while Built takes a short list of requests to show which columns these cause
// in the descriptors they read from. Requests and padding are set before the build, and audio is
// fed only after it. Column maps hold -1 for a column that is not computed, otherwise its position
// in the output. One test bypasses the facade and wires a throwing descriptor into a modelling
// space by hand.
const double kRate = 22050;
const double kWindow = 1023 / kRate;  // 1023 samples: a 1024-point FFT without padding
const double kHop = 256 / kRate;

// Turns a raw column map into a vector that can be compared and printed as a whole. The caller
// supplies the length: 2, 3, 5 or 6 here, depending on the descriptor.
std::vector<int> mapOf(const int* map, int n) { return std::vector<int>(map, map + n); }

class EveryDescriptor : public ::testing::Test {
 protected:
  // A constructor cannot use the ASSERT macros, which return from the function, so a failed build
  // is reported by EXPECT and the test body still runs.
  EveryDescriptor() : f(kRate, kWindow, kHop) {
    requestEverything(f);
    f.set_FFTPadding(0);
    EXPECT_EQ(buildError(f), "");
  }
  const zdesc::Impl& impl() { return ImplAccess::of(f); }

  zdesc f;
};

TEST_F(EveryDescriptor, NamesFamiliesAndRegistry) {
  std::set<std::string> expected;
  for (int i = 0; i < 48; ++i) expected.insert(zdesc::get_descriptor_name(i));
  for (const char* internal :
       {"PreprocessedAudioSignal", "ForwardFourierTransform", "MagnitudeSpectrum",
        "LimitedMultiSpectrum", "ReducedFourierTransform", "MiddleEarSpectrum", "BandReducedModel",
        "PerceptualMultiSpectrum", "HarmonicMapping"})
    expected.insert(internal);
  // 48 public names and 9 internal ones make 57. A smaller set would mean that an internal name
  // repeats another one.
  ASSERT_EQ(expected.size(), 57u);

  std::set<std::string> names;
  for (zd::AbstractDescriptor* d : impl().descriptorObjects) {
    names.insert(d->name());
    EXPECT_STREQ(d->family(), "ShortTermFeature");
  }
  EXPECT_EQ(names, expected);
  // One registry entry per object, each under its own class.
  EXPECT_EQ(impl().space->registry.size(), 57u);
  // The registry and the object list must agree: a record whose descriptor is not among the built
  // objects would point outside the graph.
  for (const auto& entry : impl().space->registry)
    EXPECT_NE(std::find(impl().descriptorObjects.begin(), impl().descriptorObjects.end(),
                        entry.second->descriptor),
              impl().descriptorObjects.end());
  EXPECT_EQ(impl().space->lookup(typeid(zd::LMS_t))->descriptor, &object<zd::LMS_t>(f));
  EXPECT_EQ(impl().space->lookup(typeid(cat::HarmonicSpectralKurtosis))->descriptor,
            &object<cat::HarmonicSpectralKurtosis>(f));
}

TEST_F(EveryDescriptor, InputsInReaderOrder) {
  struct Case {
    zd::AbstractDescriptor* d;
    std::vector<TypeInfo> inputs;
  };
  // Inputs are compared as ordered lists, so a swapped pair fails even though the same classes are
  // present. Loki's TypeInfo wraps std::type_info so that it can be stored in a vector.
  const std::vector<Case> cases = {
      {&object<zd::PAS_t>(f), {}},
      {&object<zd::FFT_t>(f), {typeid(zd::PAS_t)}},
      {&object<cat::SpectralKurtosis>(f),
       {typeid(zd::LMS_t), typeid(cat::SpectralCentroid), typeid(cat::SpectralSpread)}},
      {&object<cat::PerceptualSpectralSpread>(f),
       {typeid(zd::PMS_t), typeid(cat::PerceptualSpectralCentroid)}},
      {&object<cat::NoiseEnergy>(f), {typeid(cat::TotalEnergy), typeid(cat::HarmonicEnergy)}},
      {&object<cat::Noisiness>(f), {typeid(cat::TotalEnergy), typeid(cat::HarmonicEnergy)}},
      {&object<cat::HarmonicMapping>(f), {typeid(zd::FFT_t), typeid(zd::F0_t)}},
      {&object<cat::Inharmonicity>(f), {typeid(zd::HMS_t), typeid(zd::F0_t)}},
      {&object<cat::RelativeSpecificLoudness>(f),
       {typeid(cat::Loudness), typeid(zd::PerceptualModel_t)}},
      {&object<zd::PerceptualModel_t>(f), {typeid(cat::MiddleEar)}},
      {&object<zd::BRM_t>(f), {typeid(cat::MiddleEar)}},
      {&object<zd::HarmonicModel_t>(f), {typeid(cat::HarmonicMapping)}},
      {&object<cat::SpectralCrest>(f), {typeid(zd::BRM_t)}},
  };
  for (const Case& c : cases) EXPECT_EQ(c.d->dependencies, c.inputs) << c.d->name();
}

TEST_F(EveryDescriptor, SchedulingAsBuilt) {
  for (zd::AbstractDescriptor* d : impl().descriptorObjects) {
    const std::string name = d->name();
    // The search matches the plain, perceptual and harmonic spectral variations. They compare a
    // frame with the one before it, so they read two frames and their offset is 2; the others use
    // 1.
    const int cycle = name.find("SpectralVariation") != std::string::npos ? 2 : 1;
    EXPECT_EQ(d->trigger(), 1) << name;
    EXPECT_EQ(d->offset(), cycle) << name;
    EXPECT_EQ(d->maxReadFrames(), cycle) << name;
    EXPECT_EQ(d->span(), 1) << name;
    EXPECT_EQ(d->hopFrames(), 1) << name;
    EXPECT_EQ(d->outputFrames(7), 7) << name;
    // Finalising, even twice, must not count as a frame: the trigger stays at its starting value
    // of 1.
    d->finalize();
    d->finalize();
    EXPECT_EQ(d->trigger(), 1) << name;
  }
}

// After k analysis frames every descriptor has been scheduled k times and has
// written k frames, the spectral variations counting their preloaded frame.
TEST_F(EveryDescriptor, EveryClassCountsAndWritesEachFrame) {
  const zd::LLDMetaInfo* variation = impl().space->lookup(typeid(cat::SpectralVariation));
  const zd::LLDMetaInfo* spectrum = impl().space->lookup(typeid(zd::LMS_t));
  // The preloaded frame makes up for the first analysis frame, which the variation skips. After k
  // frames its total is therefore k, in step with its input.
  EXPECT_EQ(variation->framesWritten, 1);  // the preloaded zero frame
  EXPECT_EQ(spectrum->framesWritten, 0);

  // 1023 + 256 samples: exactly two frames.
  const std::vector<double> x = tone(1023 + 256, kRate);
  feed(f, x);
  for (const auto& entry : impl().space->registry) {
    const zd::AbstractDescriptor* d = entry.second->descriptor;
    // The counter starts at 1 and gains one per frame, hence 3 after two frames. The casts are
    // needed because name() is not a const method.
    EXPECT_EQ(d->trigger(), 3) << const_cast<zd::AbstractDescriptor*>(d)->name();
    EXPECT_EQ(entry.second->framesWritten, 2) << const_cast<zd::AbstractDescriptor*>(d)->name();
  }
}

TEST(DescriptorScheduling, SpectralVariationSkipsOnlyTheFirstFrame) {
  zdesc f(kRate, kWindow, kHop);
  f.set_descriptor(ix::SpectralVariation, 0);
  ASSERT_EQ(buildError(f), "");
  const zdesc::Impl& s = ImplAccess::of(f);
  const zd::LLDMetaInfo* variation = s.space->lookup(typeid(cat::SpectralVariation));
  const zd::LLDMetaInfo* spectrum = s.space->lookup(typeid(zd::LMS_t));

  std::vector<double> x = tone(1023, kRate);
  // After this frame the input spectrum has caught up with the variation at one written frame,
  // although the variation has computed nothing yet.
  feed(f, x);  // first frame: the variation only counts
  EXPECT_EQ(object<cat::SpectralVariation>(f).trigger(), 2);
  EXPECT_EQ(variation->framesWritten, 1);
  EXPECT_EQ(spectrum->framesWritten, 1);
  EXPECT_EQ((*variation->slots[variation->writePos - 1])(0, 0), 0);  // still the preloaded frame

  // These 256 samples join the last 767 of the first tone to complete the second frame. The new
  // frequency makes the two spectra differ, so the result has to be above zero.
  x = tone(256, kRate, 330);
  feed(f, x);  // second frame: computed, comparing two different spectra
  EXPECT_EQ(variation->framesWritten, 2);
  EXPECT_EQ(spectrum->framesWritten, 2);
  EXPECT_GT((*variation->slots[variation->writePos - 1])(0, 0), 0);
}

TEST(DescriptorScheduling, TriggerCounterGoesPastTheIntRange) {
  zdesc f(kRate, kWindow, kHop);
  f.set_descriptor(ix::TotalEnergy, 0);
  ASSERT_EQ(buildError(f), "");
  cat::TotalEnergy& energy = object<cat::TotalEnergy>(f);
  // Set after the build, this puts the counter at the int limit so that the next two frames cross
  // it. A 32-bit counter would overflow, and a negative value could stop the descriptor from being
  // computed.
  energy.triggerCounter = INT_MAX;
  const zd::LLDMetaInfo* record = ImplAccess::of(f).space->lookup(typeid(cat::TotalEnergy));

  const std::vector<double> x = tone(1023 + 256, kRate);
  feed(f, x);
  EXPECT_EQ(energy.triggerCounter, std::int64_t(INT_MAX) + 2);
  EXPECT_EQ(record->framesWritten, 2);   // computed on both frames
  EXPECT_EQ(energy.trigger(), INT_MAX);  // the engine's int view saturates
  EXPECT_GT((*record->slots[record->writePos - 1])(0, 0), 0);
}

// A frame function that throws leaves the counter where it was; the frames
// written before it in the same analysis frame stay written.
template <class...> struct ThrowingAlgorithm {};

// A minimal descriptor that reads the preprocessed audio and fails on its first frame.
// ThrowingAlgorithm is an empty template that just supplies the second base class argument.
struct ThrowingLeaf
    : zd::CatalogueDescriptor<ThrowingLeaf, ThrowingAlgorithm<ThrowingLeaf, zd::PAS_t> > {
  explicit ThrowingLeaf(zd::ModelingSpace* space)
      : zd::CatalogueDescriptor<ThrowingLeaf, ThrowingAlgorithm<ThrowingLeaf, zd::PAS_t> >(
            space, 1, 1, 1, cat::inputs<zd::PAS_t>()) {}
  const char* name() override { return "Throwing"; }
  void compute(const zd::Reader&, const zd::Writer&) { throw std::runtime_error("frame"); }
};

TEST(DescriptorScheduling, ThrowingFrameFunctionLeavesTheCounter) {
  ::zdesc::internal::UnlockedMS space(kRate, kRate, kWindow, kHop, 256);
  // The input is constructed before its reader, and both before init. The space is declared first,
  // so it is destroyed last, after the descriptors that hold its address.
  zd::PAS_t pas(&space, zd::blackman);
  ThrowingLeaf leaf(&space);
  space.init(nullptr, 0, 0, 0);
  const std::vector<double> x = tone(1023, kRate);
  EXPECT_THROW(space.push(x.data(), static_cast<unsigned int>(x.size())), std::runtime_error);
  // The counter advances after a successful frame function: the reader stays at 1, while its
  // input, already done in the same pass, has moved on to 2 with one frame written.
  EXPECT_EQ(leaf.triggerCounter, 1);
  EXPECT_EQ(pas.trigger(), 2);
  EXPECT_EQ(space.lookup(typeid(zd::PAS_t))->framesWritten, 1);
}

// ---------------------------------------------------------------------------
// Variation requests and initialisation.

struct Built {
  // Requests are pairs of descriptor index and variation. As in the fixture, a build failure is
  // recorded but does not stop the test.
  explicit Built(std::vector<std::pair<int, int> > requests) : f(kRate, kWindow, kHop) {
    f.set_FFTPadding(0);
    for (const auto& r : requests) f.set_descriptor(r.first, r.second);
    EXPECT_EQ(buildError(f), "");
  }
  zdesc f;
};

TEST(VariationRequests, StatisticsMarkTheScalesTheyRead) {
  struct Case {
    std::vector<std::pair<int, int> > requests;
    std::vector<int> spectrumMap;  // completed map of the limited multi-spectrum
  };
  // Spectrum columns are linear amplitude, linear frequency, power, log amplitude and log
  // frequency. Wanted ones are numbered in that order, not in the order of the requests: variation
  // 1 followed by decrease gives linear amplitude position 0 and power position 1.
  const std::vector<Case> cases = {
      {{{ix::SpectralCentroid, 5}}, {-1, -1, -1, 0, 1}},
      {{{ix::SpectralCentroid, 0}, {ix::SpectralCentroid, 1}}, {0, 1, 2, -1, -1}},
      {{{ix::SpectralSlope, 5}}, {-1, -1, -1, 0, 1}},
      {{{ix::SpectralRolloff, 0}}, {-1, 0, 1, -1, -1}},
      {{{ix::SpectralDecrease, 0}}, {0, -1, -1, -1, -1}},
      {{{ix::SpectralVariation, 2}}, {-1, -1, -1, 0, -1}},
      {{{ix::SpectralVariation, 1}, {ix::SpectralDecrease, 0}}, {0, -1, 1, -1, -1}},
  };
  for (const Case& c : cases) {
    Built b(c.requests);
    const zd::LMS_t& lms = object<zd::LMS_t>(b.f);
    EXPECT_EQ(mapOf(lms.map, 5), c.spectrumMap);
    // Positions are consecutive from 0, so the highest one plus 1 is the number of columns: {-1,
    // -1, -1, 0, 1} gives 2.
    EXPECT_EQ(lms.variations, *std::max_element(c.spectrumMap.begin(), c.spectrumMap.end()) + 1);
    // Bin 0 is left out of the limited spectrum: ceil(1024 x 11025 / 22050 - 1).
    EXPECT_EQ(lms.dimensions, 511);
  }
}

TEST(VariationRequests, MagnitudeSpectrumFollowsTheLimitedSpectrum) {
  Built b({{ix::SpectralCentroid, 3}});  // lin-ampl/log-freq: amplitudes and octaves
  const cat::Magnitude& magnitude = object<cat::Magnitude>(b.f);
  // Linear amplitude needs the first magnitude column and no second one. The frequency axis is
  // asked for separately through needFrequencies. A 1024-point transform has 1024 / 2 + 1 = 513
  // bins, both ends included.
  EXPECT_EQ(mapOf(magnitude.map, 2), (std::vector<int>{0, -1}));
  EXPECT_TRUE(magnitude.estimation.needFrequencies);
  EXPECT_EQ(magnitude.dimensions, 513);
  EXPECT_EQ(object<zd::FFT_t>(b.f).dimensions, 1024);
}

TEST(VariationRequests, MomentsMakeTheirCentroidAndSpreadComputeTheirVariations) {
  {
    Built b({{ix::PerceptualSpectralSpread, 2}});
    // The centroid takes over the variation number of the spread that reads it, so variation 2
    // becomes its one computed column, at position 0.
    EXPECT_EQ(mapOf(object<cat::PerceptualSpectralCentroid>(b.f).map, 6),
              (std::vector<int>{-1, -1, 0, -1, -1, -1}));
    EXPECT_EQ(slots(b.f), std::vector<Slot>{Slot(23, 2, 0)});  // the centroid has no slot
  }
  {
    Built b({{ix::HarmonicSpectralSkewness, 1}, {ix::HarmonicSpectralSkewness, 3}});
    // The centroid and the spread both receive variations 1 and 3, stored at positions 0 and 1.
    // Keeping the same map in both lets a moment find matching columns.
    const std::vector<int> wanted = {-1, 0, -1, 1, -1, -1};
    EXPECT_EQ(mapOf(object<cat::HarmonicSpectralCentroid>(b.f).map, 6), wanted);
    EXPECT_EQ(mapOf(object<cat::HarmonicSpectralSpread>(b.f).map, 6), wanted);
    // power-ampl, lin-ampl, lin-freq and log-freq of the harmonic spectrum.
    EXPECT_EQ(mapOf(object<zd::HMS_t>(b.f).map, 5), (std::vector<int>{0, 1, 2, -1, 3}));
  }
}

TEST(VariationRequests, DeviationReadsLinearAmplitudesWhateverIsWanted) {
  Built b({{ix::PerceptualSpectralDeviation, 2}});
  // Log amplitude is requested, yet the input supplies the linear column. The scale shows only in
  // the descriptor's own map, where variation 2 has position 0.
  EXPECT_EQ(mapOf(object<zd::PMS_t>(b.f).map, 5), (std::vector<int>{0, -1, -1, -1, -1}));
  EXPECT_EQ(mapOf(object<zd::PerceptualSpectralDeviation_t>(b.f).map, 3),
            (std::vector<int>{-1, -1, 0}));
}

TEST(VariationRequests, HarmonicChainDownToTheMapping) {
  Built b({{ix::HarmonicSpectralCentroid, 5}});
  // Log scales are formed in the multi-spectrum: the model and the mapping below it are asked for
  // plain amplitude and frequency, and phase stays off because nothing reads it.
  EXPECT_EQ(mapOf(object<zd::HMS_t>(b.f).map, 5), (std::vector<int>{-1, -1, -1, 0, 1}));
  EXPECT_EQ(mapOf(object<zd::HarmonicModel_t>(b.f).map, 3), (std::vector<int>{0, 1, -1}));
  EXPECT_EQ(mapOf(object<cat::HarmonicMapping>(b.f).map, 3), (std::vector<int>{0, 1, -1}));
  // The multi-spectrum has its row count from the settings; the model takes
  // the mapping's largest number of partials.
  EXPECT_EQ(object<zd::HMS_t>(b.f).dimensions, 20);
  // 22050 / 400 is 55.125, which is below 1024 / 4 = 256 and is cut to 55 partials. The 20 rows of
  // the multi-spectrum are independent of this number.
  const int partials = object<cat::HarmonicMapping>(b.f).mapping.max_partials();
  EXPECT_EQ(object<cat::HarmonicMapping>(b.f).dimensions, partials);
  EXPECT_EQ(object<zd::HarmonicModel_t>(b.f).dimensions, partials);
  // min(1024 / 4, 22050 / (2 x 200)) with the default lowest f0 of 200 Hz.
  EXPECT_EQ(partials, 55);
}

TEST(VariationRequests, FlatnessAndCrestColumns) {
  {
    Built b({{ix::SpectralCrest, 0}});
    // Flatness comes first and crest second in the band model. Crest alone is packed into position
    // 0, but moves to position 1 once flatness is requested too, so the reader must look its
    // column up after all requests are known.
    EXPECT_EQ(mapOf(object<zd::BRM_t>(b.f).map, 2), (std::vector<int>{-1, 0}));
    EXPECT_EQ(object<cat::SpectralCrest>(b.f).column, 0);
    EXPECT_EQ(object<cat::SpectralCrest>(b.f).dimensions, 4);
  }
  {
    Built b({{ix::SpectralCrest, 0}, {ix::SpectralFlatness, 0}});
    EXPECT_EQ(mapOf(object<zd::BRM_t>(b.f).map, 2), (std::vector<int>{0, 1}));
    EXPECT_EQ(object<cat::SpectralFlatness>(b.f).column, 0);
    EXPECT_EQ(object<cat::SpectralCrest>(b.f).column, 1);
  }
}

TEST(VariationRequests, LoudnessFamilyReadsTheSpecificLoudnessColumn) {
  {
    Built b({{ix::Loudness, 0},
             {ix::RelativeSpecificLoudness, 0},
             {ix::Sharpness, 0},
             {ix::Spread, 0}});
    // Specific loudness is variation 2 of the perceptual model. With nothing else wanted it is
    // packed into position 0, and all four readers must use that position instead of the variation
    // number.
    EXPECT_EQ(mapOf(object<zd::PerceptualModel_t>(b.f).map, 3), (std::vector<int>{-1, -1, 0}));
    EXPECT_EQ(object<cat::Loudness>(b.f).fn.specificLoudnessColumn, 0);
    EXPECT_EQ(object<cat::RelativeSpecificLoudness>(b.f).fn.specificLoudnessColumn, 0);
    EXPECT_EQ(object<cat::Sharpness>(b.f).fn.specificLoudnessColumn, 0);
    EXPECT_EQ(object<cat::Spread>(b.f).fn.specificLoudnessColumn, 0);
    EXPECT_EQ(object<cat::RelativeSpecificLoudness>(b.f).dimensions, 24);
  }
  {
    Built b({{ix::Sharpness, 0},
             {ix::PerceptualModel, 0},
             {ix::PerceptualModel, 1},
             {ix::PerceptualModel, 2}});
    EXPECT_EQ(object<cat::Sharpness>(b.f).fn.specificLoudnessColumn, 2);
    // Loudness is not requested here but is present as an input of sharpness. With all three model
    // columns computed, specific loudness sits at position 2 for both.
    EXPECT_EQ(object<cat::Loudness>(b.f).fn.specificLoudnessColumn, 2);
  }
  {
    // MFCC adds no column to the perceptual model: the band column asked for directly stays the
    // single one.
    Built b({{ix::PerceptualModel, 0}, {ix::MFCC, 0}});
    EXPECT_EQ(mapOf(object<zd::PerceptualModel_t>(b.f).map, 3), (std::vector<int>{0, -1, -1}));
    EXPECT_EQ(object<zd::PerceptualModel_t>(b.f).variations, 1);
  }
}

TEST(VariationRequests, ReducedTransformAndMiddleEarSizes) {
  Built b({{ix::PerceptualModel, 0}});
  const zd::RFT_t& reduced = object<zd::RFT_t>(b.f);
  // ceil(1024 x 11025 / 22050) bins from bin 0.
  EXPECT_EQ(reduced.binCount, 512);
  EXPECT_EQ(reduced.dimensions, 1024);
  EXPECT_EQ(object<cat::MiddleEar>(b.f).dimensions, 512);
  EXPECT_EQ(object<zd::PerceptualModel_t>(b.f).dimensions, 24);
}

TEST(VariationRequests, TotalEnergyNormalisationIsTheWindowEnergy) {
  Built b({{ix::TotalEnergy, 0}});
  const zd::PAS_t& pas = object<zd::PAS_t>(b.f);
  // The expected value is the sum of the squared window samples, taken from the window the build
  // actually made, so the check holds for any window shape. EXPECT_DOUBLE_EQ allows for rounding
  // in the last few bits.
  double energy = 0;
  for (int k = 0; k < pas.window.size(); ++k) energy += pas.window[k] * pas.window[k];
  EXPECT_DOUBLE_EQ(object<cat::TotalEnergy>(b.f).energyNormalisation, energy);
}

}  // namespace
