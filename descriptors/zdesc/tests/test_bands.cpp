// Mel, reduced and chroma band limits.
#include <cmath>
#include <vector>

#include <gtest/gtest.h>

#include "descriptors/zdesc/zdesc_impl.h"

namespace {

using zdesc::internal::ImplAccess;

// Checks the low and high frequency limits of the mel, reduced and chroma bands through the
// setters and getters of a freshly constructed object, before any audio is fed. The two helpers
// ask for the band count, let the getter write low/high pairs into a buffer prefilled with -1, and
// trim it to twice the count. Many tests change one object step by step, so later expectations
// rest on the earlier setters. ImplAccess shows whether limits were stored, and a surviving -1
// shows that a getter wrote nothing.
std::vector<float> melLimits(zdesc::zdesc& f) {
  std::vector<float> out(2 * f.get_mel_band_num() + 2, -1.0f);
  f.get_mel_band_limits(out.data());
  out.resize(2 * f.get_mel_band_num());
  return out;
}

// Reading the limits also stores them in the object, so the second count, which sets the final
// size, is answered from the stored limits. The cache test calls this helper just for that effect.
std::vector<float> chromaLimits(zdesc::zdesc& f) {
  std::vector<float> out(2 * f.get_chroma_band_num() + 2, -1.0f);
  f.get_chroma_band_limits(out.data());
  out.resize(2 * f.get_chroma_band_num());
  return out;
}

TEST(MelBands, DefaultsAreEquallySpacedOnTheMelScaleAndCached) {
  zdesc::zdesc f(44100, 0.0232, 0.0116);
  ASSERT_EQ(f.get_mel_band_num(), 24);
  const std::vector<float> b = melLimits(f);
  ASSERT_EQ(b.size(), 48u);
  // 24 bands need 26 points from 0 Hz to half of 44100, hence 25 equal mel steps. Band 0 takes
  // points 0 and 2, so it ends at 224.80; band 1 takes points 1 and 3, 104.59 and 362.98. Band 23
  // ends on the last point, 22050.
  EXPECT_EQ(b[0], 0.0f);
  EXPECT_NEAR(b[1], 224.80, 0.01);
  EXPECT_NEAR(b[2], 104.59, 0.01);
  EXPECT_NEAR(b[3], 362.98, 0.01);
  EXPECT_NEAR(b[46], 16519.90, 0.01);
  EXPECT_NEAR(b[47], 22050, 0.01);
  // Band j spans mel points j and j + 2: high of j is low of j + 2.
  for (int j = 0; j + 2 < 24; ++j) EXPECT_EQ(b[2 * j + 1], b[2 * (j + 2)]);
  EXPECT_EQ(ImplAccess::of(f).melBandLimits.size(), 48);
}

TEST(MelBands, CountsTopFrequencyAndExplicitLimits) {
  zdesc::zdesc f(44100, 0.0232, 0.0116);
  // One band has three points: 0, a middle one and the top. Its limits are the outer two, so the
  // middle point does not show in the output.
  f.set_NumBands(1);
  std::vector<float> b = melLimits(f);
  ASSERT_EQ(b.size(), 2u);
  EXPECT_EQ(b[0], 0.0f);
  EXPECT_NEAR(b[1], 22050, 0.01);

  // The top follows the resampled rate, 22050 / 2 = 11025. Two bands give the points 0, 1091.03,
  // 3882.56 and 11025: band 0 is 0..3882.56 and band 1 is 1091.03..11025.
  f.set_ResampleTo(22050);
  f.set_NumBands(2);
  b = melLimits(f);
  ASSERT_EQ(b.size(), 4u);
  EXPECT_NEAR(b[1], 3882.56, 0.01);
  EXPECT_NEAR(b[2], 1091.03, 0.01);
  EXPECT_NEAR(b[3], 11025, 0.01);

  f.set_NumBands(3);
  f.set_maxfreq(5000);
  b = melLimits(f);
  ASSERT_EQ(b.size(), 6u);
  EXPECT_NEAR(b[5], 5000, 0.01);

  // The last pair runs downwards, 50 to 40, and must come back as given: explicit limits are
  // neither sorted nor rejected. They also take over the count, which NumBands = -1 records.
  const float p[] = {10, 20, 30, 40, 50, 40};
  f.set_mel_band_limits(3, p);
  EXPECT_EQ(ImplAccess::of(f).NumBands, -1);
  EXPECT_EQ(f.get_mel_band_num(), 3);
  EXPECT_EQ(melLimits(f), std::vector<float>(p, p + 6));

  // Zero explicit bands is a state of its own, not a return to the defaults: the getter writes
  // nothing and accepts a null buffer. The set_NumBands(10) below brings the defaults back.
  f.set_mel_band_limits(0, nullptr);
  EXPECT_EQ(f.get_mel_band_num(), 0);
  float untouched[4] = {-1, -1, -1, -1};
  f.get_mel_band_limits(untouched);
  EXPECT_EQ(untouched[0], -1.0f);
  f.get_mel_band_limits(nullptr);

  f.set_NumBands(10);
  EXPECT_EQ(f.get_mel_band_num(), 10);
  EXPECT_EQ(melLimits(f).size(), 20u);
}

TEST(MelBands, SettingsThatGiveNoDefaultsWriteNothing) {
  struct Case {
    int resampleTo, padding, bands;
    double maxFreq;  // NaN: not set
  };
  // Each row spoils one setting and leaves the others usable. NaN marks an unset top frequency
  // because 0 and negative values are themselves under test.
  const Case cases[] = {
      {-1, 1, 24, NAN}, {0, -1, 24, NAN}, {0, 1, 0, NAN}, {0, 1, 24, 0.0}, {0, 1, 24, -5.0}};
  for (const Case& c : cases) {
    zdesc::zdesc f(44100, 0.0232, 0.0116);
    f.set_ResampleTo(c.resampleTo);
    f.set_FFTPadding(c.padding);
    f.set_NumBands(c.bands);
    if (!std::isnan(c.maxFreq)) f.set_maxfreq(c.maxFreq);
    float out[64];
    std::fill(out, out + 64, -1.0f);
    f.get_mel_band_limits(out);
    EXPECT_EQ(out[0], -1.0f) << c.resampleTo << " " << c.padding << " " << c.bands;
    EXPECT_EQ(ImplAccess::of(f).melBandLimits.size(), 0);
  }
}

TEST(ReducedBands, DefaultsCountsAndExplicitLimits) {
  zdesc::zdesc f(44100, 0.0232, 0.0116);
  ASSERT_EQ(f.get_reduced_band_num(), 4);
  float out[10];
  std::fill(out, out + 10, -1.0f);
  f.get_reduced_band_limits(out);
  const float defaults[] = {250, 500, 500, 1000, 1000, 2000, 2000, 4000};
  for (int k = 0; k < 8; ++k) EXPECT_EQ(out[k], defaults[k]);
  EXPECT_EQ(out[8], -1.0f);
  EXPECT_EQ(ImplAccess::of(f).reducedBandLimits.size(), 0);  // defaults are not stored

  f.set_NumReducedBands(2);
  std::fill(out, out + 10, -1.0f);
  f.get_reduced_band_limits(out);
  EXPECT_EQ(f.get_reduced_band_num(), 2);
  EXPECT_EQ(out[3], 1000.0f);
  EXPECT_EQ(out[4], -1.0f);

  // There are four default bands, and asking for 5 gives none at all rather than the first four,
  // the same answer as for 0 and -1.
  for (int n : {5, 0, -1}) {
    f.set_NumReducedBands(n);
    std::fill(out, out + 10, -1.0f);
    f.get_reduced_band_limits(out);
    EXPECT_EQ(f.get_reduced_band_num(), 0) << n;
    EXPECT_EQ(out[0], -1.0f) << n;
  }

  // Explicit limits may exceed the four default bands; five pairs fill the ten floats of out
  // exactly.
  const float five[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
  f.set_reduced_band_limits(5, five);
  EXPECT_EQ(f.get_reduced_band_num(), 5);
  f.get_reduced_band_limits(out);
  EXPECT_EQ(std::vector<float>(out, out + 10), std::vector<float>(five, five + 10));
  // A negative explicit count acts as zero even with a valid array, and a later
  // set_NumReducedBands switches back to the defaults.
  f.set_reduced_band_limits(-2, five);
  EXPECT_EQ(f.get_reduced_band_num(), 0);
  f.set_NumReducedBands(3);
  EXPECT_EQ(f.get_reduced_band_num(), 3);
}

// Step frequency k on a grid of n steps per octave, note 69 at the tuning.
double step(int k, int n, double tuning) { return tuning * std::pow(2.0, (k - 69.0 * n / 12) / n); }

TEST(ChromaBands, DefaultRangeGivesFiftyFourBandsAroundTheSteps) {
  zdesc::zdesc f(22050, 0.0232, 0.0116);
  // Steps 39 (77.78 Hz) to 90 (1479.98 Hz) lie inside 77..1500, which makes 52 steps; one more
  // band at either end gives 54.
  ASSERT_EQ(f.get_chroma_band_num(), 54);
  EXPECT_EQ(ImplAccess::of(f).chromaBandLimits.size(), 0);  // the count does not fill it
  const std::vector<float> b = chromaLimits(f);
  ASSERT_EQ(b.size(), 108u);
  // Limits outside the range are clipped to it. Band 0 would start at step 37 and band 1 at step
  // 38, both below 77 Hz, so both start at 77.
  EXPECT_EQ(b[0], 77.0f);
  EXPECT_NEAR(b[1], 77.78, 0.01);
  EXPECT_EQ(b[2], 77.0f);
  EXPECT_NEAR(b[3], 82.41, 0.01);
  EXPECT_NEAR(b[4], 77.78, 0.01);
  EXPECT_NEAR(b[5], 87.31, 0.01);
  EXPECT_NEAR(b[104], 1396.91, 0.01);
  EXPECT_EQ(b[105], 1500.0f);
  EXPECT_NEAR(b[106], 1479.98, 0.01);
  EXPECT_EQ(b[107], 1500.0f);
  // Band j runs from step klo + j - 2 to step klo + j (klo = 39).
  for (int j = 2; j < 52; ++j) {
    EXPECT_NEAR(b[2 * j], step(39 + j - 2, 12, 440), 1e-3 * b[2 * j]);
    EXPECT_NEAR(b[2 * j + 1], step(39 + j, 12, 440), 1e-3 * b[2 * j + 1]);
  }
  EXPECT_EQ(ImplAccess::of(f).chromaBandLimits.size(), 108);
}

TEST(ChromaBands, ResolutionTuningAndNarrowRanges) {
  struct Case {
    double resolution, low, high;
    int bands;
    float first[2], last[2];
  };
  // The count is the number of steps inside the range plus two. Resolution 2 gives 6 steps per
  // octave, of which 103.83 to 184.997 are six steps within 100..200, hence 8 bands. No step falls
  // within 445..450, so two bands remain, both clipped to the whole range.
  const Case cases[] = {
      {2, 100, 200, 8, {100, 103.83f}, {184.997f, 200}},
      {1, 430, 450, 3, {430, 440}, {440, 450}},
      {1, 445, 450, 2, {445, 450}, {445, 450}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.low);
    zdesc::zdesc f(22050, 0.0232, 0.0116);
    f.set_ChromaResolution(c.resolution);
    f.set_ChromaRange(c.low, c.high);
    ASSERT_EQ(f.get_chroma_band_num(), c.bands);
    const std::vector<float> b = chromaLimits(f);
    EXPECT_NEAR(b[0], c.first[0], 0.01);
    EXPECT_NEAR(b[1], c.first[1], 0.01);
    EXPECT_NEAR(b[b.size() - 2], c.last[0], 0.01);
    EXPECT_NEAR(b[b.size() - 1], c.last[1], 0.01);
  }
  // The middle band of 430..450 is the step 440 itself between its neighbours.
  zdesc::zdesc f(22050, 0.0232, 0.0116);
  f.set_ChromaRange(430, 450);
  const std::vector<float> b = chromaLimits(f);
  EXPECT_EQ(b[2], 430.0f);
  EXPECT_EQ(b[3], 450.0f);
}

TEST(ChromaBands, InvalidSettingsGiveNoBands) {
  struct Case {
    double resolution, tuning, low, high;
    int resampleTo, padding;
  };
  const Case cases[] = {
      {1, 440, 77, 11025.001, 0, 1},  // high above half the rate
      {1, 440, 0, 1500, 0, 1},        // low end 0
      {1, 440, 1500, 1500, 0, 1},     // low not below high
      {1, 440, 77, 1500, -1, 1},      // negative analysis rate
      {1, 440, 77, 1500, 0, -1},      // negative padding
      {0, 440, 77, 1500, 0, 1},      {-1, 440, 77, 1500, 0, 1},     {1, 0, 77, 1500, 0, 1},
      {NAN, 440, 77, 1500, 0, 1},    {1e-300, 440, 77, 1500, 0, 1},  // too many steps per octave
                                                                     // for an int
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.resolution << " " << c.tuning << " " << c.low << " "
                                    << c.high << " " << c.resampleTo << " " << c.padding);
    zdesc::zdesc f(22050, 0.0232, 0.0116);
    f.set_ChromaResolution(c.resolution);
    f.set_ChromaTuning(c.tuning);
    f.set_ChromaRange(c.low, c.high);
    f.set_ResampleTo(c.resampleTo);
    f.set_FFTPadding(c.padding);
    EXPECT_EQ(f.get_chroma_band_num(), 0);
    float out[4] = {-1, -1, -1, -1};
    f.get_chroma_band_limits(out);
    EXPECT_EQ(out[0], -1.0f);
  }
  zdesc::zdesc f(22050, 0.0232, 0.0116);
  f.set_ChromaRange(77, 11025);  // exactly half the rate: accepted
  EXPECT_GT(f.get_chroma_band_num(), 0);
}

TEST(ChromaBands, ResolutionAboveTwentyFourIsClampedToTwelveAsTheBuildDoes) {
  zdesc::zdesc a(22050, 0.0232, 0.0116), b(22050, 0.0232, 0.0116);
  a.set_ChromaResolution(30);
  b.set_ChromaResolution(12);
  // One step per octave: steps 4..7 inside 77..1500, so 6 bands.
  ASSERT_EQ(a.get_chroma_band_num(), 6);
  const std::vector<float> la = chromaLimits(a);
  EXPECT_EQ(la, chromaLimits(b));
  for (float v : la) EXPECT_TRUE(std::isfinite(v));
  // With one step per octave note 69 sits at 5.75, so step 4 is 440 x 2^-1.75 = 130.81 Hz, the
  // upper limit of band 0.
  EXPECT_NEAR(la[1], step(4, 1, 440), 1e-3);
}

TEST(ChromaBands, CacheAnswersTheCountUntilAChromaSetterDropsIt) {
  zdesc::zdesc f(22050, 0.0232, 0.0116);
  chromaLimits(f);
  // A padding change makes the settings invalid but leaves the cache.
  f.set_FFTPadding(-1);
  EXPECT_EQ(f.get_chroma_band_num(), 54);
  // The tuning itself is valid. The count drops to 0 because the stored limits are gone and the
  // padding of -1 now takes effect.
  f.set_ChromaTuning(442);
  EXPECT_EQ(f.get_chroma_band_num(), 0);
}

}  // namespace
