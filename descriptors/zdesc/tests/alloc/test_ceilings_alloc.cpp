// The ceilings that keep a build or a band query from asking for a huge block before it refuses
// the settings: the hop (checked before the space sizes anything by it), the mel band count, the
// chroma bank behind every chroma band query, and the rate converter's filter. Every single
// request is capped far below what the refused settings used to ask for (gigabytes), so that a
// setting that slipped past its ceiling fails here on exhausted memory instead of getting them.
#include <climits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "descriptors/zdesc/tests/AssemblyHelpers.h"
#include "testsupport/AllocationCounter.h"

namespace {

namespace ix = ::zdesc::internal::index;
using ::zdesc::zdesc;
using zdesc_test::buildError;
using zdesc_test::ImplAccess;

constexpr unsigned long kCap = 64ul << 20;

// Counts the largest request and refuses those above kCap while it lives.
class Capped {
 public:
  Capped() { zorvan::testing::refuseAbove(kCap); }
  ~Capped() { zorvan::testing::refuseAbove(0); }
  unsigned long largest() const { return count_.largest(); }

 private:
  zorvan::testing::AllocationCount count_;
};

const double kRate = 44100;
const double kWindow = 1024 / kRate;

TEST(Ceilings, HopIsCheckedBeforeAnythingIsSizedByIt) {
  struct Case {
    double hopSamples;
    const char* message;
  };
  const Case cases[] = {
      {1024, ""},  // the hop may be the whole window
      {1025, "invalid hop size specified (0.0232426)"},
      {1e9, "invalid hop size specified (22675.7)"},
      {2147483647, "invalid hop size specified (48695.8)"},
  };
  for (int resample : {0, 22050})
    for (const Case& c : cases) {
      zdesc f(kRate, kWindow, c.hopSamples / kRate);
      f.set_ResampleTo(resample);
      f.set_descriptor(ix::TotalEnergy, 0);
      Capped cap;
      EXPECT_EQ(buildError(f), c.message) << c.hopSamples << " at " << resample;
      EXPECT_LE(cap.largest(), kCap) << c.hopSamples;
      EXPECT_EQ(ImplAccess::of(f).space == nullptr, *c.message != '\0') << c.hopSamples;
    }
}

// With a conversion the hop in input samples is not bounded by the window's ceiling (a window of
// 10^8 samples analysed at 100 Hz is 226757 samples long): it has a ceiling of its own, checked
// before the converter and the facade size their buffers by it (10^8 used to ask for 1.6 GB).
TEST(Ceilings, HopAtTheInputRateWithAConversion) {
  const int ceiling = ::zdesc::internal::kMaxHopSamples;
  ASSERT_EQ(ceiling, 1 << 22);
  struct Case {
    double windowSamples, hopSamples;
    int resample;
    const char* message;
  };
  const Case cases[] = {
      {2e7, ceiling, 1000, ""},  // a window of 453515 samples at 1000 Hz
      {2e7, ceiling + 1.0, 1000,
       "invalid hop size (4194305 samples at the input rate, more than 4194304)"},
      {1e8, 1e8, 100, "invalid hop size (100000000 samples at the input rate, more than 4194304)"},
      {9e8, 9e8, 100, "invalid hop size (900000000 samples at the input rate, more than 4194304)"},
  };
  for (const Case& c : cases) {
    zdesc f(kRate, c.windowSamples / kRate, c.hopSamples / kRate);
    f.set_ResampleTo(c.resample);
    f.set_descriptor(ix::SpectralCentroid, 0);
    Capped cap;
    EXPECT_EQ(buildError(f), c.message) << c.hopSamples;
    EXPECT_LE(cap.largest(), kCap) << c.hopSamples;
    EXPECT_EQ(ImplAccess::of(f).space == nullptr, *c.message != '\0') << c.hopSamples;
  }
}

// Explicit mel bands are weighed bin by bin; bands whose weights would exceed the bank's ceiling
// are refused before the space is set up. A 1025-sample window at its own rate has a 4096-point
// FFT and 2048 bins up to Nyquist, all of which a band from 0 Hz to Nyquist covers.
TEST(Ceilings, ExplicitMelBandWeights) {
  using Bank = zorvandescriptor::utils::FD_PerceptualMapping::SparseFilterBank;
  ASSERT_EQ(Bank::kMaxWeights, 1LL << 24);
  struct Case {
    double window;  // samples at the input rate
    int resample, bands;
    float high;  // every band spans 0 Hz to this
    const char* message;
  };
  const Case cases[] = {
      {1025, 0, (1 << 24) / 2048 + 1, 22050, "invalid mel bands"},
      {1025, 0, 100000, 10, "invalid mel bands"},  // the band count's own ceiling
      {1025, 0, 60000, 4, ""},                     // one bin each
      // The largest FFT (2^21 points of a 2^20-sample window at 22050 Hz), 540 bands each
      // spanning it: 4.5 GB of weights.
      {2000000, 22050, 540, 11025, "invalid mel bands"},
      {2000000, 22050, 17, 11025, "invalid mel bands"},
  };
  for (const Case& c : cases) {
    std::vector<float> limits(2 * static_cast<size_t>(c.bands));
    for (int k = 0; k < c.bands; ++k) limits[2 * k + 1] = c.high;
    zdesc f(kRate, c.window / kRate, 1024 / kRate);
    f.set_ResampleTo(c.resample);
    f.set_mel_band_limits(c.bands, limits.data());
    f.set_descriptor(ix::Loudness, 0);
    Capped cap;
    EXPECT_EQ(buildError(f), c.message) << c.bands << " bands to " << c.high;
    EXPECT_LE(cap.largest(), kCap) << c.bands;
  }
  // At the ceiling itself the bank is built (128 MB of weights: not under the cap).
  const int bands = (1 << 24) / 2048;
  std::vector<float> limits(2 * static_cast<size_t>(bands));
  for (int k = 0; k < bands; ++k) limits[2 * k + 1] = 22050;
  zdesc f(kRate, 1025 / kRate, 1024 / kRate);
  f.set_ResampleTo(0);
  f.set_mel_band_limits(bands, limits.data());
  f.set_descriptor(ix::PerceptualModel, 0);
  ASSERT_EQ(buildError(f), "");
  const auto& model = zdesc_test::object<zorvandescriptor::PerceptualModel_t>(f);
  ASSERT_NE(model.mapping.sparseBank(), nullptr);
  EXPECT_EQ(model.mapping.sparseBank()->bandWeights.size(), 1 << 24);

  // The bank keeps the ceiling on its own, before its weights are sized: 17 bands that each
  // span 2^20 bins.
  tensl::Container::TenslMatrix<double> wide(2, 17);
  for (int k = 0; k < 17; ++k) {
    wide(0, k) = 0;
    wide(1, k) = 11025;
  }
  EXPECT_EQ(Bank::weightCount(wide, 1 << 20, 11025), 17LL << 20);
  Capped cap;
  try {
    Bank bank(wide, 1 << 20, 11025);
    ADD_FAILURE() << "built " << bank.bandWeights.size() << " weights";
  } catch (const zorvandescriptor::LLDException& e) {
    EXPECT_STREQ(e.what(), "invalid mel bands");
  }
  EXPECT_LE(cap.largest(), kCap);
}

TEST(Ceilings, MelBandCount) {
  const int ceiling = ::zdesc::internal::kMaxMelBands;
  ASSERT_EQ(ceiling, 1 << 16);
  struct Case {
    int bands, request;
    const char* message;
  };
  const Case cases[] = {
      {ceiling, ix::RelativeSpecificLoudness, ""},
      {ceiling + 1, ix::RelativeSpecificLoudness, "invalid number of mel bands"},
      {100000000, ix::Loudness, "invalid number of mel bands"},
      {INT_MAX, ix::PerceptualModel, "invalid number of mel bands"},
      {100000000, ix::MFCC, "invalid number of MFCC"},
      {100000000, ix::PerceptualSpectralDeviation, "invalid perceptual deviation stop band"},
  };
  for (const Case& c : cases) {
    zdesc f(kRate, kWindow, kWindow);
    f.set_ResampleTo(22050);
    f.set_NumBands(c.bands);
    f.set_descriptor(c.request, 0);
    const int reported = c.bands <= ceiling ? c.bands : 0;
    Capped cap;
    EXPECT_EQ(f.get_mel_band_num(), reported) << c.bands;
    EXPECT_EQ(f.get_dimensions(ix::RelativeSpecificLoudness), reported) << c.bands;
    // The limits query writes the bands in force and nothing for a count above the ceiling.
    std::vector<float> limits(2 * static_cast<size_t>(ceiling) + 2, -1.0f);
    if (c.bands <= ceiling + 1) f.get_mel_band_limits(limits.data());
    const size_t written = 2 * static_cast<size_t>(reported);
    if (written) {
      EXPECT_EQ(limits[written - 1], 11025.0f) << c.bands;  // the last band ends at Nyquist
    }
    EXPECT_EQ(limits[written], -1.0f) << c.bands;
    EXPECT_EQ(buildError(f), c.message) << c.bands << " " << c.request;
    EXPECT_LE(cap.largest(), kCap) << c.bands;
  }
  // Explicit limits have the same ceiling.
  for (int n : {ceiling, ceiling + 1}) {
    std::vector<float> limits(2 * static_cast<size_t>(n));
    for (int k = 0; k < n; ++k) {
      limits[2 * k] = 0.1f * k;
      limits[2 * k + 1] = 0.1f * k + 0.05f;
    }
    zdesc f(kRate, kWindow, kWindow);
    f.set_ResampleTo(22050);
    f.set_mel_band_limits(n, limits.data());
    f.set_descriptor(ix::PerceptualModel, 0);
    Capped cap;
    EXPECT_EQ(buildError(f), n == ceiling ? "" : "invalid mel bands") << n;
    EXPECT_LE(cap.largest(), kCap) << n;
  }
}

// The chroma band queries refuse, as the build does, a resolution whose bank (FFT size / 2 + 1
// rows by one column per step) would exceed the ceiling: they report no bands, where 10^-6 of a
// half-tone used to compute 7 GB of them.
TEST(Ceilings, ChromaBandQueriesKeepTheBankCeiling) {
  const int ceiling = ::zdesc::internal::kMaxChromaBankSize;
  const int rows1 = 2049;  // a 1025-sample window with padding 1: 4096 points
  struct Case {
    double resolution;
    int padding;
    bool bands;
  };
  const Case cases[] = {
      {12.0 / (ceiling / rows1), 1, true},
      {12.0 / (ceiling / rows1 + 1), 1, false},
      {12.0 / (ceiling / rows1), 2, false},  // the padding doubles the bank
      {1e-6, 1, false},
      {1e-6, 40, false},  // an FFT beyond the largest counts as the largest
      {1, 40, true},
  };
  for (const Case& c : cases) {
    zdesc f(kRate, 1025 / kRate, 1025 / kRate);  // analysed at its own rate
    f.set_FFTPadding(c.padding);
    f.set_ChromaResolution(c.resolution);
    Capped cap;
    const int n = f.get_chroma_band_num();
    std::vector<float> limits(2 * static_cast<size_t>(n) + 1, -1.0f);
    f.get_chroma_band_limits(limits.data());
    EXPECT_EQ(n > 0, c.bands) << c.resolution << " " << c.padding;
    EXPECT_EQ(limits.back(), -1.0f);  // never more than the count announced
    if (n > 0) {
      EXPECT_EQ(limits[2 * static_cast<size_t>(n) - 1], 1500.0f);
    }
    EXPECT_LE(cap.largest(), kCap) << c.resolution;
    // The build of the same settings agrees (a tuning of 0 stops an accepted resolution at
    // the next check, before the bank is made).
    f.set_descriptor(ix::Chroma, 0);
    f.set_ChromaTuning(0);
    const std::string error = buildError(f);
    if (c.padding <= 10) {
      EXPECT_EQ(error, c.bands ? "invalid chroma tuning" : "invalid chroma resolution")
          << c.resolution << " " << c.padding;
    }
  }
}

// A rate pair whose converter filter would exceed the ceiling is refused before the design,
// naming both rates: an input at 8410658 Hz (one flipped bit in a WAV header) used to take
// 2.7 GB and 28 s before its first frame.
TEST(Ceilings, ConverterFilter) {
  struct Case {
    double rate;
    int resample;
    const char* message;
  };
  const Case cases[] = {
      {8410658, 22050,
       "tensl error: The resampler cannot convert 8410658 Hz to 22050 Hz: its filter would need "
       "84106581 taps, more than 4194304."},
      {2000003, 22050,
       "tensl error: The resampler cannot convert 2000003 Hz to 22050 Hz: its filter would need "
       "40000061 taps, more than 4194304."},
      {209717, 22050,
       "tensl error: The resampler cannot convert 209717 Hz to 22050 Hz: its filter would need "
       "4194341 taps, more than 4194304."},
      {22050, 209717,
       "tensl error: The resampler cannot convert 22050 Hz to 209717 Hz: its filter would need "
       "4194341 taps, more than 4194304."},
      {384000, 22050, ""},     // 2560/147
      {8410658, 8410658, ""},  // no conversion at all
  };
  for (const Case& c : cases) {
    zdesc f(c.rate, 1024 / c.rate, 1024 / c.rate);
    f.set_ResampleTo(c.resample);
    f.set_descriptor(ix::TotalEnergy, 0);
    Capped cap;
    EXPECT_EQ(buildError(f), c.message) << c.rate << " -> " << c.resample;
    EXPECT_LE(cap.largest(), kCap) << c.rate;
  }
}

}  // namespace
