// Once set up, no frame function allocates on its per-frame path. Every
// allocation of this binary is counted (testsupport/AllocationCounter.h).
#include <cmath>
#include <functional>
#include <vector>

#include <gtest/gtest.h>

#include "descriptors/engine/tests/FrameHarness.h"
#include "descriptors/engine/utils/FD_Decrease.h"
#include "descriptors/engine/utils/FD_Deviation.h"
#include "descriptors/engine/utils/FD_Energy.h"
#include "descriptors/engine/utils/FD_Loading.h"
#include "descriptors/engine/utils/FD_MiddleEarFiltering.h"
#include "descriptors/engine/utils/FD_Moments.h"
#include "descriptors/engine/utils/FD_MultiSpectrum.h"
#include "descriptors/engine/utils/FD_RolloffSlope.h"
#include "descriptors/engine/utils/FD_SpectrumEstimation.h"
#include "descriptors/engine/utils/FD_SpectrumMeasurement.h"
#include "descriptors/engine/utils/FD_Tristimulus.h"
#include "descriptors/engine/utils/FD_Utilities.h"
#include "descriptors/engine/utils/FD_Variation.h"
#include "testsupport/AllocationCounter.h"

using namespace zorvandescriptor;
using zorvan::testing::AllocationCount;
using zorvandescriptor::testing::FrameHarness;

namespace {

// Test samples 0.5 + 0.4 sin(0.37 i), which stay between 0.1 and 0.9, so a function fed with them
// meets neither silence nor negative values.
std::vector<double> ramp(int n) {
  std::vector<double> v(n);
  for (int i = 0; i < n; ++i) v[i] = 0.5 + std::sin(0.37 * i) * 0.4;
  return v;
}

// Calls `frame` a few times (feeding `feed` before each) and counts the
// allocations of the frame calls alone.
long allocationsOf(const std::function<void()>& feed, const std::function<void()>& frame) {
  feed();
  frame();  // a first call outside the count
  long total = 0;
  for (int t = 0; t < 4; ++t) {
    // The feed comes before the counter is made, since feeds build vectors of their own (ramp(8),
    // the stat list) that would otherwise be counted against the frame function.
    feed();
    AllocationCount count;
    frame();
    total += count.count();
  }
  return total;
}

// Identity maps: entry v of a descriptor goes to column v. An entry of -1 in such a map stands for
// a variation without a column.
const int all5[5] = {0, 1, 2, 3, 4};
const int all6[6] = {0, 1, 2, 3, 4, 5};
const int all3[3] = {0, 1, 2};

}  // namespace

TEST(FrameAllocation, SignalFrontEnd) {
  const int W = 1023, N = 2048;
  FrameHarness h(22050, W);
  const int pas = h.addInput(W);
  const int fft = h.addInput(N);
  const int rft = h.addInput(2 * 512);
  h.setOutput(N);
  h.init();
  utils::FD_ForwardFFTInit(h.plans(), N);
  const std::vector<double> x = ramp(W), packed = ramp(N), reduced = ramp(1024);
  std::vector<double> window(W, 0.5);
  // The preprocessed loading gets no reader, so its samples come through the harness's signal and
  // not through an input.
  h.setSignal(x);
  auto feed = [&] {
    h.feed(pas, x);
    h.feed(fft, packed);
    h.feed(rft, reduced);
  };
  EXPECT_EQ(allocationsOf(feed, [&] { utils::FD_ForwardFFT(h.reader(pas), h.writer()); }), 0);
  EXPECT_EQ(
      allocationsOf(
          feed, [&] { utils::FD_PreprocessedLoading(h.space(), window.data(), true, h.writer()); }),
      0);
  EXPECT_EQ(allocationsOf(feed, [&] { utils::FD_FFTReduction(h.reader(fft), h.writer()); }), 0);
  EXPECT_EQ(allocationsOf(
                feed, [&] { utils::FD_ZeroCrossingRate(h.space(), h.reader(pas), h.writer()); }),
            0);
  EXPECT_EQ(allocationsOf(feed, [&] { utils::FD_TotalEnergy(2.0, h.reader(pas), h.writer()); }), 0);
  EXPECT_EQ(allocationsOf(feed, [&] { utils::FD_SpectralEnergy(h.reader(pas), h.writer()); }), 0);
  EXPECT_EQ(
      allocationsOf(feed, [&] { utils::FD_Distance(h.reader(pas), h.reader(fft), h.writer()); }),
      0);
  EXPECT_EQ(
      allocationsOf(feed, [&] { utils::FD_Noisiness(h.reader(pas), h.reader(fft), h.writer()); }),
      0);

  // The 512 bins agree with the rft input of 2 * 512 = 1024 packed values.
  utils::FD_MiddleEarFiltering ear;
  ear.init(512, 11025, 0.01);
  EXPECT_EQ(allocationsOf(feed, [&] { ear(h.reader(rft), h.writer()); }), 0);

  // The frame of this harness has one column: the amplitudes only.
  const int map2[2] = {0, -1};
  utils::FD_SpectrumEstimation spectrum;
  spectrum.needFrequencies = true;
  spectrum.init(0.01, N, 22050, map2);
  EXPECT_EQ(allocationsOf(feed, [&] { spectrum(h.reader(fft), h.writer()); }), 0);
}

TEST(FrameAllocation, SpectraAndStatistics) {
  // Bins 1 to n of a 2 * (n + 1) = 1024 point transform. The magnitude input has n + 2 = 513 rows
  // because it also holds bin 0 and the Nyquist bin.
  const int n = 511;
  FrameHarness h;
  const int ms = h.addInput(n, 5, 2);
  const int mag = h.addInput(n + 2, 2);
  const int stat = h.addInput(1, 6);
  const int bands = h.addInput(4, 2);
  h.setOutput(n, 6, 2, 1);
  h.init();
  std::vector<double> msValues = ramp(5 * n), magValues = ramp(2 * (n + 2));
  auto feed = [&] {
    h.feed(ms, msValues);
    h.feed(mag, magValues);
    h.feed(stat, {1, 2, 3, 4, 5, 6});
    h.feed(bands, ramp(8));
  };

  utils::FD_SpectrumEstimation spectrum;
  utils::MultiVariationDescriptor<2> m2;
  utils::MultiVariationDescriptor<5> own5;
  // -1 marks a variation that is not needed yet. request_variations marks in m2 what the
  // multi-spectrum reads, complete_map turns the marks into column numbers, and both init calls
  // take the finished map, so the order of these steps matters.
  m2.map[0] = m2.map[1] = -1;
  for (int v = 0; v < 5; ++v) own5.map[v] = v;
  utils::FD_LimitedMultiSpectrum lms(true);
  lms.request_variations(spectrum, m2, own5);
  utils::MultiVariationDescriptorBase::complete_map(m2.map, 2);
  spectrum.init(1, 2 * (n + 1), 22050, m2.map);
  lms.init(spectrum, m2.map, n);
  EXPECT_EQ(allocationsOf(feed, [&] { lms(h.reader(mag), h.writer()); }), 0);

  utils::FD_Centroid centroid;
  utils::FD_Spread spread;
  utils::FD_Skewness skew;
  utils::FD_Kurtosis kurt;
  utils::MultiVariationDescriptor<5> in5;
  utils::MultiVariationDescriptor<6> own6, c6, s6;
  for (int v = 0; v < 6; ++v) own6.map[v] = c6.map[v] = s6.map[v] = v;
  // The marks left in in5, c6 and s6 are not used further: the input frames here have their full
  // set of columns, so the init calls take the identity maps.
  centroid.request_variations(in5, own6);
  spread.do_request_variations(in5, c6, own6);
  skew.request_variations(in5, c6, s6, own6);
  kurt.request_variations(in5, c6, s6, own6);
  centroid.init(all5);
  spread.do_init(all5, all6);
  skew.init(all5, all6, all6);
  kurt.init(all5, all6, all6);
  EXPECT_EQ(allocationsOf(feed, [&] { centroid(h.reader(ms), h.writer()); }), 0);
  // The same 1 x 6 stat frame serves as the centroid here and as both centroid and spread in the
  // two calls below. Its values are arbitrary, since the test looks at allocations and not at
  // results.
  EXPECT_EQ(allocationsOf(feed, [&] { spread(h.reader(ms), h.reader(stat), h.writer()); }), 0);
  EXPECT_EQ(
      allocationsOf(feed, [&] { skew(h.reader(ms), h.reader(stat), h.reader(stat), h.writer()); }),
      0);
  EXPECT_EQ(
      allocationsOf(feed, [&] { kurt(h.reader(ms), h.reader(stat), h.reader(stat), h.writer()); }),
      0);

  utils::FD_Decrease decrease;
  decrease.init(n);
  EXPECT_EQ(allocationsOf(feed, [&] { decrease(h.reader(ms), h.writer()); }), 0);
  utils::FD_Deviation deviation(40);
  deviation.init(n, all3);
  EXPECT_EQ(allocationsOf(feed, [&] { deviation(h.reader(ms), h.writer()); }), 0);
  utils::FD_Rolloff rolloff(0.95);
  rolloff.init(all5);
  EXPECT_EQ(allocationsOf(feed, [&] { rolloff(h.reader(ms), h.writer()); }), 0);
  utils::FD_Slope slope;
  slope.request_variations(in5, own6);
  slope.init(all5);
  EXPECT_EQ(allocationsOf(feed, [&] { slope(h.reader(ms), h.writer()); }), 0);
  utils::FD_Tristimulus tri;
  tri.init(all5, all3);
  EXPECT_EQ(allocationsOf(feed, [&] { tri(h.reader(ms), h.writer()); }), 0);
  utils::FD_Variation variation;
  variation.init(all5, all3);
  EXPECT_EQ(allocationsOf(feed, [&] { variation(h.reader(ms), h.writer()); }), 0);

  // One column per band, lower limit in row 0 and upper limit in row 1. The linear index runs down
  // a column, so hz[0] and hz[1] make band 0 (250 to 500 Hz) and hz[6] and hz[7] band 3 (2000 to
  // 4000 Hz).
  tensl::Container::TenslMatrix<double> limits(2, 4);
  const double hz[8] = {250, 500, 500, 1000, 1000, 2000, 2000, 4000};
  for (int k = 0; k < 8; ++k) limits[k] = hz[k];
  utils::FD_SpectrumMeasurement measurement;
  measurement.init(limits, 11025, n, all3);
  EXPECT_EQ(allocationsOf(feed, [&] { measurement(h.reader(ms), h.writer()); }), 0);
  EXPECT_EQ(allocationsOf(feed, [&] { utils::FD_FlatnessCrest(1, h.reader(bands), h.writer()); }),
            0);
}

TEST(FrameAllocation, HarmonicVariationStoresFramesInItsReservation) {
  FrameHarness h;
  const int hms = h.addInput(20, 3, 2);
  h.setOutput(1, 3, 2, 1);
  h.init();
  utils::FD_HarmonicVariation variation;
  // The input frame has three columns: amplitude, power and dB, which are entries 0, 2 and 3 of
  // the multi-spectrum. Frequency and log-frequency have none, hence the two -1.
  const int input[5] = {0, -1, 1, 2, -1};
  variation.init(input, all3);
  // Room for the largest frame that will come, 20 rows by 3 columns. A frame kept from one call to
  // the next has to fit in it, and the 20 in counts fills it completely.
  variation.init_last(20, 3);
  // Partial counts changing from frame to frame, through runs below two.
  const int counts[] = {12, 1, 0, 20, 3, 1, 7};
  int t = 0;
  auto feed = [&] {
    const int rows = counts[t++ % 7];
    h.feed(hms, ramp(3 * rows), rows);
  };
  // Uses up the first count, 12, without running the variation. The counted frames then have 1, 0,
  // 20, 3, 1, 7, 12, 1, 0, 20, 3 and 1 rows, and the very first variation call is inside the
  // count, unlike in allocationsOf.
  feed();
  long total = 0;
  for (int k = 0; k < 12; ++k) {
    feed();
    AllocationCount count;
    variation(h.reader(hms), h.writer());
    total += count.count();
  }
  EXPECT_EQ(total, 0);
}
