// A synthetic harmonic tone through the whole harmonic branch: F0, harmonic
// mapping, model and multi-spectrum, then the statistics and energies that
// read them, against what the tone is known to hold.
#include <cmath>
#include <functional>
#include <vector>

#include <gtest/gtest.h>

#include "descriptors/engine/tests/FrameHarness.h"
#include "descriptors/engine/utils/FD_Energy.h"
#include "descriptors/engine/utils/FD_F0.h"
#include "descriptors/engine/utils/FD_HarmonicMapping.h"
#include "descriptors/engine/utils/FD_HarmonicModel.h"
#include "descriptors/engine/utils/FD_HarmonicMultiSpectrum.h"
#include "descriptors/engine/utils/FD_Inharmonicity.h"
#include "descriptors/engine/utils/FD_OddToEvenRatio.h"
#include "descriptors/engine/utils/tests/HarmonicToneFixture.h"
#include "descriptors/engine/utils/tests/SpectralChain.h"

using namespace zorvandescriptor;
using zorvandescriptor::testing::columnFrame;
using zorvandescriptor::testing::FrameHarness;
using namespace zorvan_tone;

namespace {
typedef FrameHarness::Frame Frame;

const double kRate = 22050;
const int kWindow = 2047;
const int kFFT = 2048;

// Runs one frame function on the given input frames in a harness of its own
// and returns a copy of its output frame.
Frame stage(const std::vector<Frame>& inputs, int outRows, int outColumns,
            const std::function<void(FrameHarness&)>& call) {
  FrameHarness h(kRate, kWindow);
  for (const Frame& f : inputs) h.addInput(f.rows(), f.cols());
  h.setOutput(outRows, outColumns);
  h.init();
  for (size_t k = 0; k < inputs.size(); ++k) h.feedFrame(static_cast<int>(k), inputs[k]);
  h.poisonOutput();
  call(h);
  EXPECT_TRUE(h.outputWhollyWritten());
  return zorvandescriptor::testing::deepCopy(h.output());
}

struct Branch {
  double f0 = 0;
  Frame mapping, model, multi;
  double inharmonicity = 0, oddEvenLin = 0, oddEvenPow = 0;
  double total = 0, harmonic = 0, noisiness = 0;
};

Branch analyse(const std::vector<Partial>& partials) {
  Branch b;
  std::vector<double> x = tone(partials, kWindow, kRate);
  const std::vector<double> w = hann(kWindow);
  for (int n = 0; n < kWindow; ++n) x[n] *= w[n];
  const Frame windowed = columnFrame(x);
  const Frame spectrum = columnFrame(packedSpectrum(x, kFFT));

  utils::FD_F0 f0(kRate, 5000, 50, 1000, 50);
  f0.init(kRate, kFFT);
  const Frame f0Frame =
      stage({spectrum}, 1, 1, [&](FrameHarness& h) { f0(h.reader(0), h.writer()); });
  b.f0 = f0Frame[0];

  // Every variation of every stage, as a user asking for all of them would;
  // each map is completed after its consumers have marked it.
  int mappingMap[3] = {-1, -1, -1}, modelMap[3] = {0, 0, 0}, multiMap[5] = {0, 0, 0, 0, 0};
  utils::FD_Inharmonicity::request_variations(multiMap);
  utils::MultiVariationDescriptorBase::complete_map(multiMap, 5);
  utils::FD_HarmonicModel model(false);
  utils::FD_HarmonicMultiSpectrum multi(20);
  multi.request_variations(modelMap, multiMap);
  utils::MultiVariationDescriptorBase::complete_map(modelMap, 3);
  model.request_variations(mappingMap, modelMap);
  utils::MultiVariationDescriptorBase::complete_map(mappingMap, 3);
  model.init(mappingMap, modelMap);
  multi.init(5, false, modelMap);

  int partialsMax = 0;
  b.mapping = stage({spectrum, f0Frame}, utils::harmonic_max_partials(kRate, kFFT, f0.min_f0()), 3,
                    [&](FrameHarness& h) {
                      utils::FD_HarmonicMapping m(h.space());
                      m.init(kFFT, windowNorm(w), f0.min_f0(), mappingMap);
                      partialsMax = m.max_partials();
                      m(h.reader(0), h.reader(1), h.writer());
                    });
  EXPECT_EQ(partialsMax, 220);  // 22050 / 100 = 220.5 to the even 220, under 2048 / 4
  b.model =
      stage({b.mapping}, partialsMax, 3, [&](FrameHarness& h) { model(h.reader(0), h.writer()); });
  b.multi = stage({b.model}, 20, 5, [&](FrameHarness& h) { multi(h.reader(0), h.writer()); });

  utils::FD_Inharmonicity inh;
  inh.init(multiMap);
  b.inharmonicity = stage({b.multi, f0Frame}, 1, 1,
                          [&](FrameHarness& h) { inh(h.reader(0), h.reader(1), h.writer()); })[0];

  utils::FD_OddToEvenRatio oer;
  const int oerMap[3] = {0, 1, -1};
  oer.init(20, multiMap, oerMap);
  const Frame ratios =
      stage({b.multi}, 1, 2, [&](FrameHarness& h) { oer(h.reader(0), h.writer()); });
  b.oddEvenLin = ratios[0];
  b.oddEvenPow = ratios[1];

  const double windowEnergy = utils::FD_TotalEnergyInit(w.data(), kWindow);
  const Frame total = stage({windowed}, 1, 1, [&](FrameHarness& h) {
    utils::FD_TotalEnergy(windowEnergy, h.reader(0), h.writer());
  });
  const Frame harmonic = stage(
      {b.model}, 1, 1, [&](FrameHarness& h) { utils::FD_SpectralEnergy(h.reader(0), h.writer()); });
  b.total = total[0];
  b.harmonic = harmonic[0];
  b.noisiness = stage({total, harmonic}, 1, 1, [&](FrameHarness& h) {
    utils::FD_Noisiness(h.reader(0), h.reader(1), h.writer());
  })[0];
  return b;
}
}  // namespace

TEST(HarmonicBranch, OddAndEvenHarmonicTone) {
  // Odd harmonics of amplitude 1, even ones 0.5: the odd-to-even ratio is 2
  // in amplitude and 4 in power.
  const double F = 220;
  const Branch b = analyse(harmonicTone(F, 8, 1.0, 0.5));
  EXPECT_NEAR(b.f0, F, 0.01 * F);
  ASSERT_EQ(b.multi.rows(), 8);
  for (int r = 0; r < 8; ++r) {
    EXPECT_NEAR(b.multi(r, 1), (r + 1) * F, kRate / kFFT / 4) << r;
    EXPECT_NEAR(b.multi(r, 0), r % 2 ? 0.5 : 1.0, 0.07) << r;
    EXPECT_DOUBLE_EQ(b.multi(r, 2), b.multi(r, 0) * b.multi(r, 0));
    EXPECT_NEAR(b.multi(r, 4), std::log2(b.multi(r, 1) / 1000), 1e-12);
  }
  // What is left comes from the estimate of f0 (within a fraction of a percent).
  EXPECT_LT(b.inharmonicity, 0.03) << "f0 " << b.f0;
  EXPECT_NEAR(b.oddEvenLin, 2.0, 0.1);
  EXPECT_NEAR(b.oddEvenPow, 4.0, 0.4);
  const double exact = std::sqrt(0.5 * (4 * 1.0 + 4 * 0.25));
  EXPECT_NEAR(b.total, exact, 0.01 * exact);
  EXPECT_NEAR(b.harmonic, b.total, 0.05 * b.total);
  EXPECT_LT(b.noisiness, 0.1);
}

TEST(HarmonicBranch, MissingHarmonicKeepsTheOthersInTheirRows) {
  const double F = 200;
  const Branch b = analyse(harmonicTone(F, 6, 1.0, 0.5, {4}));
  EXPECT_NEAR(b.f0, F, 0.01 * F);
  ASSERT_EQ(b.model.rows(), 6);
  ASSERT_EQ(b.multi.rows(), 6);
  for (int r = 0; r < 6; ++r) {
    if (r == 3) {
      for (int c = 0; c < 5; ++c) EXPECT_EQ(b.multi(r, c), 0.0) << c;
    } else {
      EXPECT_NEAR(b.multi(r, 1), (r + 1) * F, kRate / kFFT / 4) << r;
    }
  }
  // The empty row weighs nothing and the rows after it keep their numbers.
  EXPECT_LT(b.inharmonicity, 0.03) << "f0 " << b.f0;
  EXPECT_LT(b.noisiness, 0.1);
}

TEST(HarmonicBranch, StretchedPartialsAreInharmonic) {
  // Partials at h F (1 + 0.01 h): the deviation grows with h.
  std::vector<Partial> p;
  const double F = 200;
  for (int h = 1; h <= 5; ++h) p.push_back({h * F * (1 + 0.01 * h), 1.0, 0});
  const Branch b = analyse(p);
  double W = 0, S = 0;
  for (int r = 0; r < b.multi.rows(); ++r) {
    S += b.multi(r, 2);
    W += b.multi(r, 2) * std::fabs(b.multi(r, 1) - (r + 1) * b.f0);
  }
  ASSERT_GT(S, 0);
  EXPECT_NEAR(b.inharmonicity, 2 / b.f0 * W / S, 1e-12);
  EXPECT_GT(b.inharmonicity, 0.02);
}
