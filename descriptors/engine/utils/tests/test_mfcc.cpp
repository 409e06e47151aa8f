// MFCC over hand-made perceptual model frames, against a direct orthonormal
// DCT-II of the floored log bands.
#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "descriptors/engine/tests/FrameHarness.h"
#include "descriptors/engine/utils/FD_MFCC.h"
#include "tensl/tensl.h"

using namespace zorvandescriptor;
using zorvandescriptor::testing::FrameHarness;

namespace {
const double kPi = 3.14159265358979323846;

// Coefficients first .. first + count - 1 of the orthonormal DCT-II of
// ln(max(b, 0.001 max b)), the bands divided by their maximum first when asked.
std::vector<double> reference(std::vector<double> b, int first, int count, bool normMax) {
  const int N = static_cast<int>(b.size());
  // The maximum is dereferenced directly, so the reference needs at least one band.
  const double m = *std::max_element(b.begin(), b.end());
  if (normMax)
    for (double& v : b) v /= m;
  // The floor follows the maximum, which is 1 once the bands are divided by it. With a maximum of
  // 7 and no normalisation it is 0.007.
  const double floor = 0.001 * (normMax ? 1.0 : m);
  std::vector<double> c;
  for (int k = first; k < first + count; ++k) {
    double s = 0;
    for (int i = 0; i < N; ++i)
      s += std::log(std::max(b[i], floor)) * std::cos(kPi * k * (2 * i + 1) / (2.0 * N));
    // Coefficient 0 has its own scale, which makes the transform orthonormal.
    c.push_back(s * (k == 0 ? std::sqrt(1.0 / N) : std::sqrt(2.0 / N)));
  }
  return c;
}

// The MFCC of `bands` (column 0 of a two-column model frame).
std::vector<double> mfcc(const std::vector<double>& bands, int coeffs, bool removeEnergy,
                         bool normMax, std::vector<double>* modelAfter = nullptr) {
  const int B = static_cast<int>(bands.size());
  utils::FD_MFCC f(removeEnergy, normMax);
  // The functor stores the energy flag inverted, as whether coefficient 0 is kept.
  EXPECT_EQ(f.keepFirst, !removeEnergy);
  f.init(coeffs, B);
  FrameHarness h;
  const int model = h.addInput(B, 2);
  h.setOutput(coeffs);
  h.init();
  std::vector<double> v = bands;
  // Column 1 is filled with 3.0 behind the bands, so that reading past column 0 changes the
  // result.
  v.insert(v.end(), bands.size(), 3.0);
  h.feed(model, v);
  h.poisonOutput();
  f(h.reader(model), h.writer());
  EXPECT_TRUE(h.outputWhollyWritten());
  if (modelAfter) {
    const auto& m = h.inputDescriptor(model);
    (void)m;
    // The input frame is looked up in the signal space by its key, to see what the functor left
    // there. It holds both columns, with the bands in the first B entries.
    const auto& frame = *h.space().lookup(FrameHarness::inputKey(model))->slots.data()[0];
    modelAfter->assign(frame.data(), frame.data() + frame.size());
  }
  const auto& o = h.output();
  return std::vector<double>(o.data(), o.data() + o.size());
}
}  // namespace

TEST(Mfcc, ConstantBandsGiveOnlyTheZerothCoefficient) {
  const int N = 20;
  const std::vector<double> c = mfcc(std::vector<double>(N, 2.5), 8, false, false);
  // For k = 0 the sum is N ln 2.5 and the scale is sqrt(1 / N), which gives sqrt(20) ln 2.5, about
  // 4.10. For higher k the cosines of a constant cancel.
  EXPECT_NEAR(c[0], std::sqrt(static_cast<double>(N)) * std::log(2.5), 1e-12);
  for (int k = 1; k < 8; ++k) EXPECT_NEAR(c[k], 0.0, 1e-12) << k;
  // Without the energy term every coefficient vanishes; normalised, so does
  // the energy term (ln 1).
  for (double v : mfcc(std::vector<double>(N, 2.5), 8, true, false)) EXPECT_NEAR(v, 0.0, 1e-12);
  for (double v : mfcc(std::vector<double>(N, 2.5), 8, false, true)) EXPECT_NEAR(v, 0.0, 1e-12);
}

TEST(Mfcc, MatchesADirectCosineTransform) {
  // The band at 1e-6 lies far below a thousandth of the maximum 7, so the floor takes effect both
  // with and without normalisation.
  const std::vector<double> b = {0.5, 3, 1e-6, 2, 7, 0.25, 4, 1, 0.75, 6, 2.5, 0.1};
  struct Case {
    bool removeEnergy, normMax;
  };
  for (Case c : {Case{false, false}, Case{true, false}, Case{false, true}, Case{true, true}}) {
    const std::vector<double> got = mfcc(b, 6, c.removeEnergy, c.normMax);
    // Removing the energy term shifts the range instead of shortening it: six coefficients are
    // still returned, numbered 1 to 6 in place of 0 to 5.
    const std::vector<double> want = reference(b, c.removeEnergy ? 1 : 0, 6, c.normMax);
    for (int k = 0; k < 6; ++k)
      EXPECT_NEAR(got[k], want[k], 1e-12) << c.removeEnergy << c.normMax << " " << k;
  }
}

TEST(Mfcc, SilenceGivesZerosAndTheModelIsLeftAlone) {
  // The floor is relative to the maximum, so in silence it would be 0 as well and the logarithm
  // infinite. The result must be exact zeros instead, whether coefficient 0 is kept or not.
  for (bool removeEnergy : {false, true})
    for (double v : mfcc(std::vector<double>(10, 0.0), 5, removeEnergy, false)) EXPECT_EQ(v, 0.0);
  const std::vector<double> b = {1, 2, 3, 4, 5, 6};
  std::vector<double> after;
  // Normalisation is on because dividing by the maximum is the step that could alter the bands if
  // it were done in the model frame itself.
  mfcc(b, 4, false, true, &after);
  for (size_t k = 0; k < b.size(); ++k) EXPECT_EQ(after[k], b[k]);
}

TEST(Mfcc, EmptyBandColumnHasNoMaximum) {
  utils::FD_MFCC f(false, false);
  f.init(2, 4);
  FrameHarness h;
  const int model = h.addInput(1, 2);
  h.setOutput(2);
  h.init();
  // Zero rows are fed although the functor was set up for four bands, so the search for the
  // maximum meets an empty column and throws.
  h.feed(model, {}, 0);
  try {
    f(h.reader(model), h.writer());
    FAIL() << "an empty band column has no maximum";
  } catch (const tensl::error& e) {
    EXPECT_EQ(std::string(e.what()), "tensl error: min/max_elem called for empty vector \n");
  }
}

TEST(Mfcc, NormalisedCoefficientsIgnoreTheSignalLevel) {
  std::vector<double> b = {0.5, 3, 0.2, 2, 7, 0.25, 4, 1};
  const std::vector<double> c1 = mfcc(b, 5, true, true);
  // A gain of 1000 scales the maximum too, so the division cancels it. In the logarithm it would
  // be a constant added to every band, which reaches only coefficient 0, and that is dropped here
  // as well.
  for (double& v : b) v *= 1000;
  const std::vector<double> c2 = mfcc(b, 5, true, true);
  for (int k = 0; k < 5; ++k) EXPECT_NEAR(c1[k], c2[k], 1e-12);
}
