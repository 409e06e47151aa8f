// Output dimensions under the current settings.
#include <stdexcept>
#include <string>

#include <gtest/gtest.h>

#include "descriptors/engine/utils/FD_HarmonicMapping.h"
#include "descriptors/zdesc/zdesc_impl.h"

namespace {

// Returns the exception's text, or an empty string when get_dimensions returns normally. An
// exception that isn't a std::logic_error passes through and fails the calling test.
std::string dimensionError(const zdesc::zdesc& f, int index) {
  try {
    f.get_dimensions(index);
  } catch (const std::logic_error& e) {
    return e.what();
  }
  return "";
}

TEST(Dimensions, DefaultsAndInvalidIndices) {
  zdesc::zdesc f(44100, 0.0232, 0.0116);
  // Pairs of descriptor index and expected dimension, read straight after construction with no
  // setter and no build.
  const int expected[][2] = {{0, 1}, {25, 3},  {42, 3},  {2, 12},  {5, 4},
                             {7, 4}, {26, 24}, {30, 24}, {29, 13}, {43, 20}};
  for (const auto& e : expected) EXPECT_EQ(f.get_dimensions(e[0]), e[1]) << e[0];
  // 48 is the first index past the last descriptor, so it pins the upper edge of the range.
  for (int bad : {48, -1, 1 << 30})
    EXPECT_EQ(dimensionError(f, bad), "internal error in get_dimensions") << bad;
}

TEST(Dimensions, ChromaFollowsTheClampedResolution) {
  const double resolution[] = {0.5, 0.7, 1, 5, 8, 9, 12, 24, 30, 0, -1, 1e-300};
  // The positive results match 12 / resolution rounded to nearest: 12 / 0.7 = 17.14 gives 17, 12 /
  // 8 = 1.5 gives 2, 12 / 9 = 1.33 gives 1. At 30 the quotient 0.4 would round to 0, yet one row
  // remains. Zero, negative and vanishingly small resolutions give -1.
  const int expected[] = {24, 17, 12, 2, 2, 1, 1, 1, 1, -1, -1, -1};
  zdesc::zdesc f(44100, 0.0232, 0.0116);
  for (size_t k = 0; k < sizeof(expected) / sizeof(expected[0]); ++k) {
    f.set_ChromaResolution(resolution[k]);
    EXPECT_EQ(f.get_dimensions(2), expected[k]) << resolution[k];
  }
}

TEST(Dimensions, BandCountsAgreeWithTheBandQueries) {
  zdesc::zdesc f(44100, 0.0232, 0.0116);
  // Only 3 gives descriptor 5 a nonzero dimension here. It comes last, so the earlier counts must
  // leave nothing behind.
  for (int n : {5, 0, -2, 3}) {
    f.set_NumReducedBands(n);
    EXPECT_EQ(f.get_dimensions(5), n == 3 ? 3 : 0) << n;
    EXPECT_EQ(f.get_dimensions(7), f.get_reduced_band_num());
  }
  const float three[] = {100, 200, 200, 300, 300, 400};
  f.set_reduced_band_limits(3, three);
  EXPECT_EQ(f.get_dimensions(5), 3);
  EXPECT_EQ(f.get_dimensions(7), 3);

  float ten[20];
  // Limits are low and high pairs: 0 to 100, 200 to 300, up to 1800 to 1900, which makes ten bands
  // from twenty values.
  for (int k = 0; k < 20; ++k) ten[k] = 100.0f * k;
  f.set_mel_band_limits(10, ten);
  EXPECT_EQ(f.get_dimensions(26), 10);
  EXPECT_EQ(f.get_dimensions(30), 10);
  // Dropping the explicit limits splits the two descriptors: 26 falls to 0 while 30 follows the
  // band query.
  f.set_mel_band_limits(0, nullptr);
  EXPECT_EQ(f.get_dimensions(26), 0);
  EXPECT_EQ(f.get_dimensions(30), f.get_mel_band_num());
}

TEST(Dimensions, CountsThatNoBuildCouldTake) {
  zdesc::zdesc f(44100, 0.0232, 0.0116);
  f.set_NumMFCCs(0);
  EXPECT_EQ(f.get_dimensions(29), -1);
  // The same object recovers from -1 once the count is usable again.
  f.set_NumMFCCs(7);
  EXPECT_EQ(f.get_dimensions(29), 7);
  f.set_NumHarmonics(-4);
  EXPECT_EQ(f.get_dimensions(43), -1);
}

TEST(Dimensions, HarmonicModelUsesTheHarmonicMappingsOwnLimit) {
  // 1024 input samples at 44100 analysed at 22050: 513-sample window, FFT 2048.
  zdesc::zdesc f(44100, 1024.0 / 44100, 512.0 / 44100);
  f.set_ResampleTo(22050);
  struct Case {
    float f0Min;
    int expected;
  };
  // 22050 / 400 = 55.125; 22050 / 20 beyond the first bound 2048 / 4 = 512.
  const Case cases[] = {{200, 55}, {10, 512}, {-1, -1}, {20000, -1}, {11025, 1}};
  // Half the analysis rate over F0Min decides: 11025 / 11025 = 1 still holds one partial, while
  // 11025 / 20000 = 0.55 holds none and gives -1.
  for (const Case& c : cases) {
    f.set_F0Min(c.f0Min);
    EXPECT_EQ(f.get_dimensions(47), c.expected) << c.f0Min;
  }
  // The same function as the mapping's, including its rule for F0Min 0.
  f.set_F0Min(0);
  EXPECT_EQ(f.get_dimensions(47), zorvandescriptor::utils::harmonic_max_partials(22050, 2048, 0));
  f.set_F0Min(200);
  // F0Min 200 sets the limit here, not the FFT length, so the result stays 55.
  f.set_FFTPadding(0);
  EXPECT_EQ(f.get_dimensions(47), 55);
  f.set_FFTPadding(3);  // FFT 8192, first bound 2048
  // 11025 / 1 lies far above 2048, so the FFT bound decides.
  f.set_F0Min(1);
  EXPECT_EQ(f.get_dimensions(47), 2048);
}

}  // namespace
