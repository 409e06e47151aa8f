// The facade object: construction, defaults, setters and requests.
#include <climits>
#include <cmath>
#include <vector>
#include <stdexcept>
#include <string>

#include <gtest/gtest.h>

#include "descriptors/zdesc/zdesc_impl.h"

namespace {

using zdesc::internal::ImplAccess;

// Builds a facade and destroys it at once; an empty result means that the constructor accepted the
// arguments. Only std::domain_error is caught, so any other exception type fails the test.
std::string constructionError(double rate, double window, double hop) {
  try {
    zdesc::zdesc facade(rate, window, hop);
  } catch (const std::domain_error& e) {
    return e.what();
  }
  return "";
}

TEST(FacadeObject, ConstructorRefusesArgumentsNotAboveZeroInOrder) {
  // All three arguments are invalid, and the message names the rate, which shows that it is
  // checked first. The 44100, 0, 0 case below does the same for window before hop.
  EXPECT_EQ(constructionError(0, 0, 0), "invalid sampling rate");
  EXPECT_EQ(constructionError(-44100, 0.02, 0.01), "invalid sampling rate");
  // NaN compares false with everything, so a check written as rate <= 0 would let it through; the
  // condition has to be that the rate is above zero.
  EXPECT_EQ(constructionError(NAN, 0.02, 0.01), "invalid sampling rate");
  EXPECT_EQ(constructionError(44100, 0, 0), "invalid window size");
  EXPECT_EQ(constructionError(44100, 0.02, -1), "invalid hop size");
  EXPECT_EQ(constructionError(44100, 0.02, 0), "invalid hop size");
  EXPECT_EQ(constructionError(44100, 0.0232, 0.0116), "");
}

TEST(FacadeObject, Defaults) {
  zdesc::zdesc facade(44100, 0.0232, 0.0116);
  const zdesc::zdesc::Impl& s = ImplAccess::of(facade);
  // Nothing exists before build_descriptors: no space, no output slots, no descriptor objects and
  // no FFT list.
  EXPECT_EQ(s.space, nullptr);
  EXPECT_EQ(s.outputSlots.size(), 0);
  EXPECT_TRUE(s.descriptorObjects.empty());
  EXPECT_EQ(s.fftList, nullptr);
  EXPECT_EQ(s.windowName, "blackman");
  EXPECT_EQ(s.sampleRate, 44100);
  EXPECT_EQ(s.windowSize, 0.0232);
  EXPECT_EQ(s.hopSize, 0.0116);
  EXPECT_EQ(s.maxFreq, -1);
  // The flag is separate from the value because set_maxfreq also stores negative numbers, so -1
  // alone can't tell whether a limit was set.
  EXPECT_FALSE(s.maxFreqSet);
  EXPECT_EQ(s.ChromaResolution, 1);
  EXPECT_EQ(s.ChromaTuning, 440);
  EXPECT_EQ(s.ChromaRange[0], 77);
  // These are the facade's own defaults, which differ from the analyser settings in
  // test_recorded_frames.cpp: there the upper chroma limit is 10000 and both MFCC flags are true.
  EXPECT_EQ(s.ChromaRange[1], 1500);
  EXPECT_EQ(s.F0MaxFreq, 3000.0f);
  EXPECT_EQ(s.F0Min, 200.0f);
  EXPECT_EQ(s.F0Max, 1000.0f);
  EXPECT_EQ(s.F0AmpThreshold, 1.0f);
  // The f suffix matters: 0.95 as a double is not equal to the stored float, and EXPECT_EQ
  // compares exactly.
  EXPECT_EQ(s.SpectralRolloffThreshold, 0.95f);
  EXPECT_EQ(s.PerceptualSpectralRolloffThreshold, 0.95f);
  EXPECT_EQ(s.HarmonicSpectralRolloffThreshold, 0.95f);
  EXPECT_EQ(s.ResampleTo, 0);
  EXPECT_EQ(s.FFTPadding, 1);
  EXPECT_EQ(s.NumBands, 24);
  EXPECT_EQ(s.NumReducedBands, 4);
  EXPECT_EQ(s.NumAutoCorrCoeffs, 12);
  EXPECT_EQ(s.NumMFCCs, 13);
  EXPECT_EQ(s.PerceptualSpectralDeviationStopBand, 10);
  EXPECT_EQ(s.NumHarmonics, 20);
  EXPECT_EQ(s.HarmonicSpectralDeviationStopBand, 10);
  EXPECT_FALSE(s.MfccFftBandNormMax);
  EXPECT_FALSE(s.MfccRemoveEnergy);
  for (int i = 0; i < 48; ++i) EXPECT_EQ(s.requestMask[i], 0u);
  // With ResampleTo at 0 the analysis runs at the input rate.
  EXPECT_EQ(s.analysis_rate(), 44100);
}

TEST(FacadeObject, SettersStoreValuesUnchecked) {
  zdesc::zdesc f(44100, 0.0232, 0.0116);
  // Taken once, before the setters run; it refers to the facade's live state, so the checks below
  // see each later change.
  const zdesc::zdesc::Impl& s = ImplAccess::of(f);
  // A setter takes even a meaningless value without complaint. Refusal comes at the build, as
  // test_streaming.cpp shows for a resampling rate of -1.
  f.set_ResampleTo(-7);
  f.set_FFTPadding(-2);
  f.set_NumAutoCorrCoeffs(-1);
  f.set_NumHarmonics(0);
  f.set_NumMFCCs(-3);
  f.set_MfccFftBandNormMax(true);
  f.set_MfccRemoveEnergy(true);
  f.set_F0MaxFreq(-1.5f);
  f.set_F0Min(0.25f);
  f.set_F0Max(7.0f);
  f.set_F0AmpThreshold(-2.0f);
  f.set_SpectralRolloffThreshold(1.0f);
  f.set_PerceptualSpectralRolloffThreshold(0.0f);
  f.set_HarmonicSpectralRolloffThreshold(2.0f);
  f.set_PerceptualSpectralDeviationStopBand(-4);
  f.set_HarmonicSpectralDeviationStopBand(99);
  f.set_maxfreq(-3);
  EXPECT_EQ(s.ResampleTo, -7);
  EXPECT_EQ(s.FFTPadding, -2);
  EXPECT_EQ(s.NumAutoCorrCoeffs, -1);
  EXPECT_EQ(s.NumHarmonics, 0);
  EXPECT_EQ(s.NumMFCCs, -3);
  EXPECT_TRUE(s.MfccFftBandNormMax);
  EXPECT_TRUE(s.MfccRemoveEnergy);
  EXPECT_EQ(s.F0MaxFreq, -1.5f);
  EXPECT_EQ(s.F0Min, 0.25f);
  EXPECT_EQ(s.F0Max, 7.0f);
  EXPECT_EQ(s.F0AmpThreshold, -2.0f);
  EXPECT_EQ(s.SpectralRolloffThreshold, 1.0f);
  EXPECT_EQ(s.PerceptualSpectralRolloffThreshold, 0.0f);
  EXPECT_EQ(s.HarmonicSpectralRolloffThreshold, 2.0f);
  EXPECT_EQ(s.PerceptualSpectralDeviationStopBand, -4);
  EXPECT_EQ(s.HarmonicSpectralDeviationStopBand, 99);
  EXPECT_EQ(s.maxFreq, -3);
  EXPECT_TRUE(s.maxFreqSet);
  // Any nonzero ResampleTo replaces the input rate, even a negative one.
  EXPECT_EQ(s.analysis_rate(), -7);
  f.set_window("hanning2");
  EXPECT_EQ(s.windowName, "hanning2");
  // A null name is stored as an empty string.
  f.set_window(nullptr);
  EXPECT_EQ(s.windowName, "");
}

TEST(FacadeObject, RequestsSetOneBitPerValidPair) {
  zdesc::zdesc f(44100, 0.0232, 0.0116);
  const zdesc::zdesc::Impl& s = ImplAccess::of(f);
  EXPECT_TRUE(f.set_descriptor(4, 5));
  // Repeating a request succeeds and sets the same bit again.
  EXPECT_TRUE(f.set_descriptor(4, 5));
  EXPECT_TRUE(f.set_descriptor(4, 0));
  EXPECT_TRUE(f.set_descriptor(47, 2));
  // Bit v stands for variation v: variations 5 and 0 give 0x20 + 0x01 = 0x21, and variation 2 of
  // descriptor 47 gives 0x4.
  EXPECT_EQ(s.requestMask[4], 0x21u);
  EXPECT_EQ(s.requestMask[47], 0x4u);
  // Each pair is out of range in the descriptor or the variation; {4, 6} is one past variation 5,
  // accepted above.
  const int refused[][2] = {{4, 6}, {0, 1}, {48, 0}, {-1, 0}, {3, -1}, {43, 5}, {INT_MIN, 0}};
  for (const auto& r : refused) EXPECT_FALSE(f.set_descriptor(r[0], r[1])) << r[0] << "," << r[1];
  int set = 0;
  for (int i = 0; i < 48; ++i) set += s.requestMask[i] != 0;
  // Only descriptors 4 and 47 hold bits, so no refused pair marked another descriptor.
  EXPECT_EQ(set, 2);
  f.clear_descriptors();
  for (int i = 0; i < 48; ++i) EXPECT_EQ(s.requestMask[i], 0u);
}

TEST(FacadeObject, CountSettersDropCachedLimitsUnlessUnchangedAndPositive) {
  zdesc::zdesc f(44100, 0.0232, 0.0116);
  const zdesc::zdesc::Impl& s = ImplAccess::of(f);
  float out[64];
  // The query fills the cache as a side effect, 24 bands times two edges = 48 floats. Without it
  // the setters below would have nothing to keep or drop.
  f.get_mel_band_limits(out);
  ASSERT_EQ(s.melBandLimits.size(), 48);
  f.set_NumBands(24);  // the stored count: nothing happens
  EXPECT_EQ(s.melBandLimits.size(), 48);
  f.set_NumBands(0);
  EXPECT_EQ(s.NumBands, 0);
  EXPECT_EQ(s.melBandLimits.size(), 0);
  f.set_NumBands(-3);
  EXPECT_EQ(s.NumBands, -3);
  f.set_NumBands(-3);  // not positive: still drops (nothing to drop here)
  EXPECT_EQ(s.NumBands, -3);

  const float reduced[] = {100, 200, 300, 400};
  f.set_reduced_band_limits(2, reduced);
  // Explicit limits replace the count with -1; the two bands are held as four edges.
  EXPECT_EQ(s.NumReducedBands, -1);
  EXPECT_EQ(s.reducedBandLimits.size(), 4);
  // Choosing a count discards the explicit limits.
  f.set_NumReducedBands(3);
  EXPECT_EQ(s.NumReducedBands, 3);
  EXPECT_EQ(s.reducedBandLimits.size(), 0);
  f.set_reduced_band_limits(2, reduced);
  // The stored count is already -1 here. If equality alone were enough to return early, the
  // explicit limits would survive this call.
  f.set_NumReducedBands(-1);  // equal but not positive: dropped
  EXPECT_EQ(s.reducedBandLimits.size(), 0);
}

TEST(FacadeObject, ChromaSettersKeepTheCacheOnlyForTheSameValidValues) {
  zdesc::zdesc f(44100, 0.0232, 0.0116);
  const zdesc::zdesc::Impl& s = ImplAccess::of(f);
  std::vector<float> out(2 * 200);
  // Queries the limits so that the cache is filled again, then returns its size; called after each
  // drop that a later check needs to see afresh.
  auto fill = [&] {
    f.get_chroma_band_limits(out.data());
    return s.chromaBandLimits.size();
  };
  ASSERT_GT(fill(), 0);
  // Setting the stored range, resolution and tuning again must not cost a recomputation, so the
  // cache stays.
  f.set_ChromaRange(77, 1500);
  EXPECT_GT(s.chromaBandLimits.size(), 0);
  f.set_ChromaResolution(1);
  f.set_ChromaTuning(440);
  EXPECT_GT(s.chromaBandLimits.size(), 0);
  f.set_ChromaRange(77, 30000);  // above half of 44100: stored, cache dropped
  EXPECT_EQ(s.ChromaRange[1], 30000);
  EXPECT_EQ(s.chromaBandLimits.size(), 0);
  // Going back to the earlier range doesn't bring the dropped limits back; they return with the
  // next query.
  f.set_ChromaRange(77, 1500);
  ASSERT_GT(fill(), 0);
  f.set_ChromaTuning(442);
  EXPECT_EQ(s.chromaBandLimits.size(), 0);
  ASSERT_GT(fill(), 0);
  f.set_ChromaResolution(0);
  EXPECT_EQ(s.chromaBandLimits.size(), 0);
  f.set_ChromaResolution(0);  // equal but not positive
  EXPECT_EQ(s.ChromaResolution, 0);
  EXPECT_EQ(s.chromaBandLimits.size(), 0);
}

}  // namespace
