// Sharpness and timbral spread over hand-made loudness and perceptual frames.
#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "descriptors/engine/tests/FrameHarness.h"
#include "descriptors/engine/utils/FD_Sharpness.h"
#include "tensl/tensl.h"

using namespace zorvandescriptor;
using zorvandescriptor::testing::FrameHarness;

namespace {
// Runs f on loudness N and a model whose specific loudness (column 1 of two)
// is `bands`.
template <class F> double run(double N, const std::vector<double>& bands) {
  FrameHarness h;
  const int loud = h.addInput(1);
  const int model = h.addInput(static_cast<int>(bands.size()), 2);
  h.setOutput(1);
  h.init();
  h.feed(loud, {N});
  std::vector<double> m(bands.size(), 7.0);  // a "bands" column that must not be read
  m.insert(m.end(), bands.begin(), bands.end());
  h.feed(model, m, static_cast<int>(bands.size()));
  h.poisonOutput();
  F f;
  f.specificLoudnessColumn = 1;
  f(h.reader(loud), h.reader(model), h.writer());
  EXPECT_TRUE(h.outputWhollyWritten());
  return h.output()(0, 0);
}

// Sharpness by its definition, weights written out per band.
double sharpness(double N, const std::vector<double>& s) {
  double S = 0;
  for (size_t k = 0; k < s.size(); ++k) {
    const double z = static_cast<double>(k + 1);
    S += z * (z <= 14 ? 1.0 : 0.066 * std::exp(0.171 * z)) * s[k];
  }
  return 0.11 * S / (N == 0 ? 1 : N);
}
}  // namespace

TEST(Sharpness, WeightedFirstMomentOfTheSpecificLoudness) {
  EXPECT_DOUBLE_EQ(run<utils::FD_Sharpness>(14, std::vector<double>(14, 1.0)), 0.825);
  EXPECT_NEAR(run<utils::FD_Sharpness>(16, std::vector<double>(16, 1.0)), 0.9223473990667815,
              1e-15);
  // Band 15 weighs less than band 14, band 16 slightly more than 1.
  EXPECT_NEAR(0.066 * std::exp(0.171 * 15), 0.858, 1e-3);
  const std::vector<double> s = {0.5, 1, 0, 2, 3, 0.25, 0, 0, 1, 1, 1, 1, 1, 4, 2, 1, 0.5, 0.1};
  EXPECT_NEAR(run<utils::FD_Sharpness>(3.5, s), sharpness(3.5, s), 1e-12);
  // No loudness divides by 1; no specific loudness, or no band, gives 0.
  EXPECT_DOUBLE_EQ(run<utils::FD_Sharpness>(0, std::vector<double>(14, 1.0)), 0.11 * 105);
  EXPECT_EQ(run<utils::FD_Sharpness>(2, std::vector<double>(20, 0.0)), 0.0);
  EXPECT_EQ(run<utils::FD_Sharpness>(2, {}), 0.0);
}

TEST(TimbralSpread, LoudestBandAgainstTheLoudness) {
  struct Case {
    double N;
    std::vector<double> s;
    double expected;
  };
  const Case cases[] = {
      {4, {0.5, 2.0, 1.5}, 0.25}, {0, {0, 0, 0}, 1.0},  // silent: (1 - 0)^2
      {0, {0.2, 0.5}, 0.25},                            // (1 - M)^2
      {3, {3, 0, 0}, 0.0},                              // all loudness in one band
      {6, {2, 3, 3}, 0.25},                             // ties keep the first maximum
  };
  for (const Case& c : cases)
    EXPECT_DOUBLE_EQ(run<utils::FD_TimbralSpread>(c.N, c.s), c.expected) << c.N;
}

TEST(TimbralSpread, NoBandsRaisesTheToolkitError) {
  FrameHarness h;
  const int loud = h.addInput(1);
  const int model = h.addInput(1, 2);
  h.setOutput(1);
  h.init();
  h.feed(loud, {1});
  h.feed(model, {}, 0);
  utils::FD_TimbralSpread f;
  f.specificLoudnessColumn = 1;
  try {
    f(h.reader(loud), h.reader(model), h.writer());
    FAIL() << "an empty band list has no maximum";
  } catch (const tensl::error& e) {
    EXPECT_EQ(std::string(e.what()), "tensl error: min/max_elem called for empty vector \n");
  }
}
