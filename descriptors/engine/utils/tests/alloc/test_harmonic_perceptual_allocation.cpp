// Once set up, the chroma, perceptual, loudness, MFCC, F0 and harmonic frame
// functions allocate nothing per frame, on real spectra whose harmonic row
// counts change from frame to frame.
#include <cmath>
#include <functional>
#include <vector>

#include <gtest/gtest.h>

#include "descriptors/engine/tests/FrameHarness.h"
#include "descriptors/engine/utils/FD_Chroma.h"
#include "descriptors/engine/utils/FD_F0.h"
#include "descriptors/engine/utils/FD_HarmonicMapping.h"
#include "descriptors/engine/utils/FD_HarmonicModel.h"
#include "descriptors/engine/utils/FD_HarmonicMultiSpectrum.h"
#include "descriptors/engine/utils/FD_Inharmonicity.h"
#include "descriptors/engine/utils/FD_Loudness.h"
#include "descriptors/engine/utils/FD_MFCC.h"
#include "descriptors/engine/utils/FD_OddToEvenRatio.h"
#include "descriptors/engine/utils/FD_PerceptualMapping.h"
#include "descriptors/engine/utils/FD_Sharpness.h"
#include "descriptors/engine/utils/tests/HarmonicToneFixture.h"
#include "descriptors/engine/utils/tests/SpectralChain.h"
#include "testsupport/AllocationCounter.h"

using namespace zorvandescriptor;
using zorvan::testing::AllocationCount;
using zorvandescriptor::testing::deepCopy;
using zorvandescriptor::testing::FrameHarness;
using namespace zorvan_tone;

namespace {
const double kRate = 22050;
const int kWindow = 2047;
const int kFFT = 2048;

// Spectra of tones with 8, 3 and 6 harmonics (one missing) and silence.
const std::vector<std::vector<double>>& spectra() {
  // Built once, at the first call, and then shared. The position matters: index 3 is the silence,
  // and bands and feedModel switch to zeros at the same t.
  static const std::vector<std::vector<double>> s = {
      windowedSpectrum(harmonicTone(220, 8, 1.0, 0.5), kWindow, kFFT, kRate),
      windowedSpectrum(harmonicTone(300, 3, 1.0, 0.5), kWindow, kFFT, kRate),
      windowedSpectrum(harmonicTone(180, 6, 1.0, 0.5, {4}), kWindow, kFFT, kRate),
      std::vector<double>(kFFT, 0.0),
  };
  return s;
}

// Feeds frame t, then counts the allocations of the frame call alone, over
// two rounds of every input after a first call outside the count.
long allocationsOf(int inputs, const std::function<void(int)>& feed,
                   const std::function<void()>& frame) {
  feed(0);
  frame();
  long total = 0;
  // With four inputs, eight frames are counted in the order 0, 1, 2, 3, 0, 1, 2, 3. The second
  // round adds the step from silence back to a tone.
  for (int t = 0; t < 2 * inputs; ++t) {
    feed(t % inputs);
    AllocationCount count;
    frame();
    total += count.count();
  }
  return total;
}

// Gives n values between 0.1 and 0.9, shifted in phase by t so that frames differ, or all zeros
// for t == 3.
std::vector<double> bands(int n, int t) {
  std::vector<double> v(static_cast<size_t>(n));
  for (int i = 0; i < n; ++i) v[i] = t == 3 ? 0.0 : 0.5 + 0.4 * std::sin(0.37 * i + t);
  return v;
}
}  // namespace

TEST(HarmonicFrameAllocation, F0MappingModelMultiSpectrumAndStatistics) {
  utils::FD_F0 f0(kRate, 5000, 50, 1000, 50);
  f0.init(kRate, kFFT);
  int mappingMap[3] = {0, 1, 2}, modelMap[3] = {0, 1, 2}, multiMap[5] = {0, 1, 2, 3, 4};
  FrameHarness h(kRate, kWindow);
  const int fft = h.addInput(kFFT);
  const int f0In = h.addInput(1);
  utils::FD_HarmonicMapping mapping(h.space());
  // Set up before the remaining inputs, the output and h.init(), because max_partials() sizes the
  // model input and the output. f0 has to be initialised earlier still, as its min_f0() is an
  // argument here.
  mapping.init(kFFT, windowNorm(hann(kWindow)), f0.min_f0(), mappingMap);
  const int partials = mapping.max_partials();
  const int model = h.addInput(partials, 3);
  const int multi = h.addInput(20, 5);
  h.setOutput(partials, 3);
  h.init();

  // The F0 of each spectrum, kept by index so that f0Values[t] goes with spectra()[t]. The value
  // is read straight after the call, before a later function writes over the harness output.
  std::vector<double> f0Values;
  for (const auto& s : spectra()) {
    h.feed(fft, s);
    f0(h.reader(fft), h.writer());
    f0Values.push_back(h.output()(0, 0));
  }
  EXPECT_EQ(
      allocationsOf(
          4, [&](int t) { h.feed(fft, spectra()[t]); }, [&] { f0(h.reader(fft), h.writer()); }),
      0);
  EXPECT_EQ(allocationsOf(
                4,
                [&](int t) {
                  h.feed(fft, spectra()[t]);
                  h.feed(f0In, {f0Values[t]});
                },
                [&] { mapping(h.reader(fft), h.reader(f0In), h.writer()); }),
            0);

  // Mapping frames of changing row counts feed the model and the
  // multi-spectrum, and those the statistics.
  std::vector<FrameHarness::Frame> mappingFrames, modelFrames;
  for (int t = 0; t < 4; ++t) {
    h.feed(fft, spectra()[t]);
    h.feed(f0In, {f0Values[t]});
    mapping(h.reader(fft), h.reader(f0In), h.writer());
    // Copied because the next call writes to the same output; the copy also keeps the row count
    // that this frame had.
    mappingFrames.push_back(deepCopy(h.output()));
  }
  // Guards the premise of what follows: the tones with 8 and 3 harmonics must give frames of
  // different lengths, or the calls below would not meet a changing row count between these two.
  EXPECT_NE(mappingFrames[0].rows(), mappingFrames[1].rows());

  utils::FD_HarmonicModel modelFn(false);
  modelFn.init(mappingMap, modelMap);
  EXPECT_EQ(allocationsOf(
                4, [&](int t) { h.feedFrame(model, mappingFrames[t]); },
                [&] { modelFn(h.reader(model), h.writer()); }),
            0);

  utils::FD_HarmonicMultiSpectrum multiFn(20);
  // Receives the marks for the input columns and is not read again. The mapping frames carry all
  // three columns, so init gets the full modelMap.
  int scratch[3] = {-1, -1, -1};
  multiFn.request_variations(scratch, multiMap);
  multiFn.init(5, false, modelMap);
  EXPECT_EQ(allocationsOf(
                4, [&](int t) { h.feedFrame(model, mappingFrames[t]); },
                [&] { multiFn(h.reader(model), h.writer()); }),
            0);
  // Kept for the inharmonicity and the odd-to-even ratio, which read them through the 20-row multi
  // input; 20 is also the number given to multiFn and oer.
  std::vector<FrameHarness::Frame> multiFrames;
  for (int t = 0; t < 4; ++t) {
    h.feedFrame(model, mappingFrames[t]);
    multiFn(h.reader(model), h.writer());
    multiFrames.push_back(deepCopy(h.output()));
  }

  utils::FD_Inharmonicity inh;
  inh.init(multiMap);
  EXPECT_EQ(allocationsOf(
                4,
                [&](int t) {
                  h.feedFrame(multi, multiFrames[t]);
                  h.feed(f0In, {f0Values[t]});
                },
                [&] { inh(h.reader(multi), h.reader(f0In), h.writer()); }),
            0);
  utils::FD_OddToEvenRatio oer;
  const int oerMap[3] = {0, 1, 2};
  oer.init(20, multiMap, oerMap);
  EXPECT_EQ(allocationsOf(
                4, [&](int t) { h.feedFrame(multi, multiFrames[t]); },
                [&] { oer(h.reader(multi), h.writer()); }),
            0);
}

TEST(PerceptualFrameAllocation, ChromaMappingLoudnessMfccSharpness) {
  FrameHarness h(kRate, kWindow);
  const int fft = h.addInput(kFFT);
  const int middleEar = h.addInput(1024);
  const int model = h.addInput(24, 3);
  const int loud = h.addInput(1);
  h.setOutput(24, 3);
  h.init();

  utils::FD_Chroma chroma;
  chroma.init(ModelingSpace::ChromaInit(), 12, kFFT, kRate, windowNorm(hann(kWindow)));
  EXPECT_EQ(
      allocationsOf(
          4, [&](int t) { h.feed(fft, spectra()[t]); }, [&] { chroma(h.reader(fft), h.writer()); }),
      0);

  const int map[3] = {0, 1, 2};
  // Two ways to set up the mapping: mel is given a number of bands, sparse a table of band limits.
  // Both go through the same counted call.
  utils::FD_PerceptualMapping mel;
  mel.init(24, 1024, 11025, map);
  utils::FD_PerceptualMapping sparse;
  tensl::Container::TenslMatrix<double> limits(2, 24);
  // Band b runs from 100 b to 100 b + 400 Hz: band 0 from 0 to 400, band 1 from 100 to 500, band
  // 23 from 2300 to 2700. Neighbours overlap by 300 Hz, so a frequency can lie in several bands.
  for (int b = 0; b < 24; ++b) {
    limits(0, b) = 100.0 * b;
    limits(1, b) = 100.0 * b + 400;
  }
  sparse.init(limits, 1024, 11025, map);
  for (utils::FD_PerceptualMapping* f : {&mel, &sparse})
    EXPECT_EQ(allocationsOf(
                  4, [&](int t) { h.feed(middleEar, bands(1024, t)); },
                  [&] { (*f)(h.reader(middleEar), h.writer()); }),
              0);

  // Frame 3 has a zero model and a zero total loudness, so the functions that take both also run
  // on silence. The 5.0 of the other frames is a fixed number, not a sum over the model.
  const auto feedModel = [&](int t) {
    std::vector<double> v = bands(72, t);
    h.feed(model, v);
    h.feed(loud, {t == 3 ? 0.0 : 5.0});
  };
  utils::FD_Loudness loudness;
  // The column is set by hand, as no init is called for this function or the three after it; 2 is
  // the last of the model's three columns.
  loudness.specificLoudnessColumn = 2;
  EXPECT_EQ(allocationsOf(4, feedModel, [&] { loudness(h.reader(model), h.writer()); }), 0);
  utils::FD_RelativeSpecificLoudness relative;
  relative.specificLoudnessColumn = 2;
  EXPECT_EQ(
      allocationsOf(4, feedModel, [&] { relative(h.reader(loud), h.reader(model), h.writer()); }),
      0);
  utils::FD_Sharpness sharpness;
  sharpness.specificLoudnessColumn = 2;
  EXPECT_EQ(
      allocationsOf(4, feedModel, [&] { sharpness(h.reader(loud), h.reader(model), h.writer()); }),
      0);
  utils::FD_TimbralSpread spread;
  spread.specificLoudnessColumn = 2;
  EXPECT_EQ(
      allocationsOf(4, feedModel, [&] { spread(h.reader(loud), h.reader(model), h.writer()); }), 0);
  utils::FD_MFCC mfcc(true, true);
  // The 24 matches the rows of the model input.
  mfcc.init(12, 24);
  EXPECT_EQ(allocationsOf(4, feedModel, [&] { mfcc(h.reader(model), h.writer()); }), 0);
}
