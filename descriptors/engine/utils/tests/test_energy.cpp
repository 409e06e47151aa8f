// Total, harmonic and noise energy and noisiness.
#include <cmath>
#include <vector>

#include <gtest/gtest.h>

#include "descriptors/engine/tests/FrameHarness.h"
#include "descriptors/engine/utils/FD_Energy.h"

using namespace zorvandescriptor;
using zorvandescriptor::testing::FrameHarness;

namespace {
// Both vectors must have the same length, since w is indexed by raw's size. The product is formed
// here because FD_TotalEnergy gets a frame that is already windowed, while its divisor comes from
// the bare weights.
double totalEnergy(const std::vector<double>& raw, const std::vector<double>& w) {
  FrameHarness h;
  const int in = h.addInput(static_cast<int>(raw.size()));
  h.init();
  std::vector<double> x(raw.size());
  for (size_t i = 0; i < raw.size(); ++i) x[i] = raw[i] * w[i];
  h.feed(in, x);
  // Poisoning before the call is what lets the check after it tell values written by this call
  // from values left over.
  h.poisonOutput();
  utils::FD_TotalEnergy(utils::FD_TotalEnergyInit(w.data(), static_cast<int>(w.size())),
                        h.reader(in), h.writer());
  EXPECT_TRUE(h.outputWhollyWritten());
  return h.output()[0];
}

double harmonicEnergy(const std::vector<double>& amplitudes, int columns) {
  FrameHarness h;
  const int rows = static_cast<int>(amplitudes.size());
  const int in = h.addInput(rows, columns);
  h.init();
  std::vector<double> frame(amplitudes);
  // The filler makes a read past the first column show up in the result: {3, 4} with 3 columns is
  // fed as 3, 4, 1000, 1000, 1000, 1000. With no amplitudes the frame stays empty.
  frame.resize(amplitudes.size() * columns, 1000.0);  // frequencies etc. after the amplitudes
  h.feed(in, frame, rows);
  h.poisonOutput();
  utils::FD_SpectralEnergy(h.reader(in), h.writer());
  EXPECT_TRUE(h.outputWhollyWritten());
  return h.output()[0];
}

// {noise energy, noisiness} of total energy T and harmonic energy H.
std::pair<double, double> noise(double T, double H) {
  FrameHarness h;
  const int t = h.addInput(1);
  const int e = h.addInput(1);
  h.init();
  h.feed(t, {T});
  h.feed(e, {H});
  h.poisonOutput();
  utils::FD_Distance(h.reader(t), h.reader(e), h.writer());
  EXPECT_TRUE(h.outputWhollyWritten());
  // Copied out before the next call, because both functions write to the same output value.
  const double d = h.output()[0];
  h.poisonOutput();
  utils::FD_Noisiness(h.reader(t), h.reader(e), h.writer());
  EXPECT_TRUE(h.outputWhollyWritten());
  return {d, h.output()[0]};
}
}  // namespace

TEST(TotalEnergy, RmsOfTheWindowedFrameOverTheWindowEnergy) {
  const std::vector<double> hann = {0.25, 0.75, 1.0, 0.75, 0.25};
  EXPECT_DOUBLE_EQ(utils::FD_TotalEnergyInit(hann.data(), 5), 0.0625 * 2 + 0.5625 * 2 + 1);
  EXPECT_EQ(utils::FD_TotalEnergyInit(hann.data(), 0), 0.0);
  // A constant signal c gives |c| whatever the window.
  EXPECT_NEAR(totalEnergy({-0.3, -0.3, -0.3, -0.3, -0.3}, hann), 0.3, 1e-15);
  EXPECT_EQ(totalEnergy({0, 0, 0, 0, 0}, hann), 0.0);
  // The windowed frame and the divisor are both 0 here, and 0 is expected instead of the NaN of 0
  // / 0.
  EXPECT_EQ(totalEnergy({1, 2, 3, 4, 5}, {0, 0, 0, 0, 0}), 0.0);
  // Each term is weight squared times sample squared: 21.875 over the window energy 2.25 gives
  // 9.722, whose root is about 3.118.
  const double direct = std::sqrt((0.0625 * 1 + 0.5625 * 4 + 9 + 0.5625 * 16 + 0.0625 * 25) /
                                  (0.0625 * 2 + 0.5625 * 2 + 1));
  EXPECT_DOUBLE_EQ(totalEnergy({1, 2, 3, 4, 5}, hann), direct);
}

TEST(HarmonicEnergy, FromTheAmplitudeColumn) {
  EXPECT_DOUBLE_EQ(harmonicEnergy({0, 0.8, 0}, 2), 0.8 / std::sqrt(2.0));
  // Half the sum of the squared amplitudes, then the root: 0.5 * (9 + 16) = 12.5, so about 3.536.
  EXPECT_DOUBLE_EQ(harmonicEnergy({3, 4}, 3), std::sqrt(0.5 * 25));
  EXPECT_EQ(harmonicEnergy({}, 3), 0.0);
}

TEST(NoiseEnergy, DistanceAndNoisiness) {
  struct Case {
    double T, H, noiseEnergy, noisiness;
  };
  // Noise energy is sqrt(|T^2 - H^2|), so {3, 5} gives sqrt(|9 - 25|) = 4. Noisiness is 1 - H^2 /
  // T^2, not below 0, so {5, 3} gives 0.64.
  const Case cases[] = {
      {0, 0.5, 0.5, 0.75},  // silence: the denominator becomes 1
      {0, 2, 2, 0},         // ... and a share above 1 gives 0
      {3, 5, 4, 0},         // harmonic above total
      {2, 0, 2, 1},        {5, 3, 4, 1 - 9.0 / 25},
  };
  for (const Case& c : cases) {
    const auto r = noise(c.T, c.H);
    EXPECT_DOUBLE_EQ(r.first, c.noiseEnergy) << c.T << " " << c.H;
    EXPECT_DOUBLE_EQ(r.second, c.noisiness) << c.T << " " << c.H;
  }
}

TEST(EnergyEnvelope, RmsWithAGivenDivisor) {
  FrameHarness h;
  const int in = h.addInput(4);
  h.init();
  h.feed(in, {1, 1, 1, 1});
  // Four squares of 1 over the divisor 2 give 2 before the root.
  utils::FD_EnergyEnvelope(2, h.reader(in), h.writer());
  EXPECT_DOUBLE_EQ(h.output()[0], std::sqrt(2.0));
  // A divisor of 0 gives 0, not an infinity.
  utils::FD_EnergyEnvelope(0, h.reader(in), h.writer());
  // The first call left sqrt(2) in this value, so a 0 shows that the second call wrote it.
  EXPECT_EQ(h.output()[0], 0.0);
}
