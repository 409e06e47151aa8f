// Magnitude spectrum and multi-spectra: the rows against closed forms, and a
// bin-centred sine through the real transform.
#include <cmath>
#include <vector>

#include <gtest/gtest.h>

#include "descriptors/engine/utils/FD_MultiSpectrum.h"
#include "descriptors/engine/utils/FD_SpectrumEstimation.h"
#include "descriptors/engine/utils/tests/SpectralChain.h"

using namespace zorvandescriptor;
namespace zt = zorvandescriptor::testing;
using zorvandescriptor::testing::Frame;
using zorvandescriptor::testing::FrameHarness;

namespace {

// One frame of the magnitude spectrum over a packed spectrum, with own map `map`.
Frame magnitude(const std::vector<double>& packed, double norm, double rate, std::vector<int> map,
                bool needFrequencies = false) {
  const int N = static_cast<int>(packed.size());
  const int columns = utils::MultiVariationDescriptorBase::complete_map(map.data(), 2);
  FrameHarness h;
  const int in = h.addInput(N);
  h.setOutput(N / 2 + 1, columns);
  h.init();
  utils::FD_SpectrumEstimation s;
  s.needFrequencies = needFrequencies;
  s.init(norm, N, rate, map.data());
  h.feed(in, packed);
  h.poisonOutput();
  s(h.reader(in), h.writer());
  EXPECT_TRUE(h.outputWhollyWritten());
  return zt::deepCopy(h.output());
}

}  // namespace

TEST(MagnitudeSpectrum, AmplitudesAndBinFrequencies) {
  // Bin 3 of an 8-point spectrum at (3, 4); negative real parts at bins 0 and N/2.
  const Frame f = magnitude({-2, -6, 0, 0, 0, 0, 3, 4}, 0.5, 8000, {0, 0});
  const double amplitudes[5] = {1, 0, 0, 2.5, 3};
  const double frequencies[5] = {0, 1000, 2000, 3000, 4000};
  for (int k = 0; k < 5; ++k) {
    EXPECT_DOUBLE_EQ(f(k, 0), amplitudes[k]);
    EXPECT_DOUBLE_EQ(f(k, 1), frequencies[k]);
  }
  // Only the frequencies: one column.
  const Frame g = magnitude({-2, -6, 0, 0, 0, 0, 3, 4}, 0.5, 8000, {-1, 0});
  ASSERT_EQ(g.cols(), 1);
  for (int k = 0; k < 5; ++k) EXPECT_DOUBLE_EQ(g(k, 0), frequencies[k]);
  // N = 2: the two real bins.
  const Frame two = magnitude({-3, 5}, 2, 100, {0, 0});
  EXPECT_DOUBLE_EQ(two(0, 0), 6);
  EXPECT_DOUBLE_EQ(two(1, 0), 10);
  EXPECT_DOUBLE_EQ(two(0, 1), 0);
  EXPECT_DOUBLE_EQ(two(1, 1), 50);
  // N = 1: one bin at 0 Hz, nothing outside the one-value frames.
  const Frame one = magnitude({-3}, 2, 100, {0, 0});
  EXPECT_DOUBLE_EQ(one(0, 0), 6);
  EXPECT_DOUBLE_EQ(one(0, 1), 0);
}

TEST(MagnitudeSpectrum, BinFrequencyRowIsBuiltOnlyWhenNeeded) {
  int map[2] = {0, -1};
  utils::FD_SpectrumEstimation s;
  s.init(1, 8, 8000, map);
  EXPECT_EQ(s.binFrequencies.size(), 0);
  s.needFrequencies = true;
  s.init(1, 8, 8000, map);
  ASSERT_EQ(s.binFrequencies.size(), 5);
  EXPECT_EQ(s.binFrequencies[4], 4000);
  const double* storage = s.binFrequencies.data();
  s.init(1, 8, 16000, map);
  EXPECT_EQ(s.binFrequencies.data(), storage);
  EXPECT_EQ(s.binFrequencies[1], 2000);
  s.init(1, 16, 16000, map);
  ASSERT_EQ(s.binFrequencies.size(), 9);
  EXPECT_EQ(s.binFrequencies[1], 1000);
  // The frames still carry the amplitudes only.
  const Frame f = magnitude({1, 1, 1, 1, 1, 1, 1, 1}, 1, 8000, {0, -1}, true);
  EXPECT_EQ(f.cols(), 1);
}

TEST(MagnitudeSpectrum, ABinCentredSineHasItsAmplitudeAtItsBin) {
  const int N = 1024;
  const double rate = 22050, pi = std::acos(-1.0);
  for (int bin : {5, 100, 300}) {
    const double A = 0.3;
    std::vector<double> x(N);
    for (int n = 0; n < N; ++n) x[n] = A * std::cos(2 * pi * bin * n / N + 0.4);
    const Frame m = zt::magnitudeSpectrum(zt::forwardFFT(x, N), 2.0 / N, rate);
    for (int k = 0; k <= N / 2; ++k) EXPECT_NEAR(m(k, 0), k == bin ? A : 0.0, 1e-12) << k;
    EXPECT_DOUBLE_EQ(m(bin, 1), bin * rate / N);
  }
}

namespace {

struct FakeMapping {
  bool needCenterFreqs = false;
  tensl::Container::TenslVector<double> centerFreqs;
};

struct MultiResult {
  Frame frame;
  std::vector<int> inputMap;
  bool flag;
};

// The limited (skipFirst) or perceptual multi-spectrum of one input frame of
// `rows` bins, with the own variations `own` (indexes) wanted.
MultiResult multiSpectrum(bool limited, const std::vector<double>& amplitudes,
                          const std::vector<double>& frequencies, std::vector<int> own) {
  utils::MultiVariationDescriptor<5> ownMap;
  utils::MultiVariationDescriptorBase::fill_map(ownMap.map, 5, -1);
  for (int v : own) ownMap.map[v] = 0;
  const int columns = utils::MultiVariationDescriptorBase::complete_map(ownMap.map, 5);
  const int rows = static_cast<int>(amplitudes.size());
  const int n = limited ? rows - 1 : rows;
  FrameHarness h;
  MultiResult r;
  utils::FD_SpectrumEstimation spectrum;
  FakeMapping mapping;
  utils::FD_LimitedMultiSpectrum lms(true);
  utils::FD_PerceptualMultiSpectrum pms;
  utils::MultiVariationDescriptor<3> inputMap;  // the first two entries serve the spectrum
  utils::MultiVariationDescriptorBase::fill_map(inputMap.map, 3, -1);
  if (limited) {
    utils::MultiVariationDescriptor<2> m2;
    m2.map[0] = m2.map[1] = -1;
    lms.request_variations(spectrum, m2, ownMap);
    inputMap.map[0] = m2.map[0];
    inputMap.map[1] = m2.map[1];
    r.flag = spectrum.needFrequencies;
  } else {
    pms.request_variations(mapping, inputMap, ownMap);
    r.flag = mapping.needCenterFreqs;
  }
  r.inputMap.assign(inputMap.map, inputMap.map + 3);
  const int inputColumns = utils::MultiVariationDescriptorBase::complete_map(inputMap.map, 3);
  // The input frame holds its wanted variations in their columns.
  std::vector<double> frame(static_cast<size_t>(rows) * std::max(inputColumns, 1), 0.0);
  for (int i = 0; i < rows; ++i) {
    if (inputMap.map[0] >= 0) frame[inputMap.map[0] * rows + i] = amplitudes[i];
    if (inputMap.map[1] >= 0) frame[inputMap.map[1] * rows + i] = frequencies[i];
  }
  const int in = h.addInput(rows, std::max(inputColumns, 1));
  h.setOutput(n, columns);
  h.init();
  tensl::Container::TenslVector<double> f;
  f.resize(rows);
  for (int i = 0; i < rows; ++i) f[i] = frequencies[i];
  if (limited) {
    spectrum.binFrequencies = f;
    lms.init(spectrum, inputMap.map, n);
  } else {
    mapping.centerFreqs = f;
    pms.init(mapping, inputMap.map, n);
  }
  h.feed(in, frame, rows);
  h.poisonOutput();
  if (limited)
    lms(h.reader(in), h.writer());
  else
    pms(h.reader(in), h.writer());
  EXPECT_TRUE(h.outputWhollyWritten());
  r.frame = zt::deepCopy(h.output());
  return r;
}

}  // namespace

TEST(MultiSpectrum, RowKindsOfEachValue) {
  struct Case {
    std::vector<double> a;
    std::vector<double> dB;
  };
  const Case cases[] = {
      {{0, 2, 0, 0}, {0, 186.63859730762366, 0, 0}},
      {{1, 1}, {180.61799739434403, 180.61799739434403}},
      {{3, 1}, {184.13982257545766, 174.5973974810644}},
      {{0, 0, 0}, {0, 0, 0}},
  };
  for (const Case& c : cases) {
    std::vector<double> f(c.a.size());
    for (size_t i = 0; i < f.size(); ++i) f[i] = 1000.0 * (i + 1);
    const MultiResult r = multiSpectrum(false, c.a, f, {0, 1, 2, 3, 4});
    for (size_t i = 0; i < c.a.size(); ++i) {
      const int k = static_cast<int>(i);
      EXPECT_EQ(r.frame(k, 0), c.a[i]);
      EXPECT_EQ(r.frame(k, 1), f[i]);
      EXPECT_EQ(r.frame(k, 2), c.a[i] * c.a[i]);
      EXPECT_NEAR(r.frame(k, 3), c.dB[i], 1e-12);
      EXPECT_DOUBLE_EQ(r.frame(k, 4), std::log2(f[i] / 1000));
    }
  }
}

TEST(MultiSpectrum, OctaveValues) {
  const std::vector<double> f = {1000, 2000, 500, 250, 440, 0, 8000, -5};
  const double octaves[] = {0, 1, -1, -2, -1.1844245711374275, 0, 2.9999999999999996, 0};
  const MultiResult r = multiSpectrum(false, std::vector<double>(f.size(), 1.0), f, {4});
  ASSERT_EQ(r.frame.cols(), 1);
  for (size_t i = 0; i < f.size(); ++i)
    EXPECT_NEAR(r.frame(static_cast<int>(i), 0), octaves[i], 1e-15);
  // The constant times the decimal logarithm, not a base-2 logarithm: not exactly 3.
  EXPECT_EQ(r.frame(6, 0), 2.9999999999999996);
  // Only "log-freq": nothing is marked on the input; its frequencies are asked for by flag.
  EXPECT_EQ(r.inputMap, (std::vector<int>{-1, -1, -1}));
  EXPECT_TRUE(r.flag);
}

TEST(MultiSpectrum, ANotANumberSumKeepsTheAmplitudesAndZeroesTheLevels) {
  // Own "lin-amp", "pow-amp", "log-amp" over a one-column input of amplitudes.
  int own[5] = {0, -1, 1, 2, -1};
  const int inputMap[3] = {0, -1, -1};
  utils::FD_PerceptualMultiSpectrum pms;
  pms.variationMap = own;
  pms.needAmplitudes = true;
  FakeMapping mapping;
  pms.init(mapping, inputMap, 2);
  FrameHarness h;
  const int in = h.addInput(2);
  h.setOutput(2, 3);
  h.init();
  h.feed(in, {std::nan(""), 2});
  h.poisonOutput();
  pms(h.reader(in), h.writer());
  const auto& out = h.output();
  EXPECT_TRUE(std::isnan(out(0, 0)));
  EXPECT_EQ(out(1, 0), 2);
  EXPECT_TRUE(std::isnan(out(0, 1)));
  EXPECT_EQ(out(1, 1), 4);
  EXPECT_EQ(out(0, 2), 0);  // no level against a sum that is not a number
  EXPECT_EQ(out(1, 2), 0);
}

TEST(MultiSpectrum, LimitedOneLeavesBinZeroOut) {
  // Energy in bin 0 changes neither the sum nor the dB values.
  const std::vector<double> a = {50, 3, 1};
  const std::vector<double> f = {0, 100, 200};
  const MultiResult r = multiSpectrum(true, a, f, {0, 1, 3});
  ASSERT_EQ(r.frame.rows(), 2);
  EXPECT_EQ(r.frame(0, 0), 3);
  EXPECT_EQ(r.frame(1, 1), 200);
  EXPECT_NEAR(r.frame(0, 2), 184.13982257545766, 1e-12);
  EXPECT_NEAR(r.frame(1, 2), 174.5973974810644, 1e-12);
  EXPECT_FALSE(r.flag);

  // Only "pow-amp": the amplitudes are asked for, and the one column holds squares.
  const MultiResult p = multiSpectrum(true, a, f, {2});
  EXPECT_EQ(p.inputMap[0], 0);
  EXPECT_EQ(p.inputMap[1], -1);
  ASSERT_EQ(p.frame.cols(), 1);
  EXPECT_EQ(p.frame(0, 0), 9);

  // Frequencies without amplitudes: the spectrum's frequencies are its column 0.
  const MultiResult q = multiSpectrum(true, a, f, {1, 4});
  EXPECT_EQ(q.inputMap[0], -1);
  ASSERT_EQ(q.frame.cols(), 2);
  EXPECT_EQ(q.frame(0, 0), 100);
  EXPECT_DOUBLE_EQ(q.frame(1, 1), std::log2(0.2));
}

TEST(MultiSpectrum, LimitedBinCountsAtTheLimit) {
  const int N = 1024;
  const double rate = 22050;
  std::vector<double> x = zorvandescriptor::testing::whiteNoise(N, 3);
  const Frame m = zt::magnitudeSpectrum(zt::forwardFFT(x, N), 2.0 / N, rate);
  const Frame half = zt::limitedMultiSpectrum(m, N, rate, 11025);
  EXPECT_EQ(half.rows(), 511);
  EXPECT_EQ(half(0, 1), rate / N);
  EXPECT_EQ(half(510, 0), m(511, 0));
  const Frame low = zt::limitedMultiSpectrum(m, N, rate, 5000);
  ASSERT_EQ(low.rows(), 232);
  EXPECT_DOUBLE_EQ(low(231, 1), 4995.703125);
}
