// Rate converter: set-up table, filter taps against an independent closed form,
// streaming against a direct batch convolution, and the error paths.
#include "zorvancommon/Resampler.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numeric>
#include <random>
#include <string>
#include <vector>

namespace {

using zorvancommon::DoubleResampler;
using Range = tensl::Container::VectorRange<double, tensl::tensl_tag>;
using CRange = tensl::Container::VectorRange<const double, tensl::tensl_tag>;

// The padded filter h' of the converter from first principles: nz zeros, then
// p * (1/m) sinc(k/m) * I0(5 sqrt(1 - (k/c)^2)) / I0(5) for k = -c .. c.
std::vector<double> referenceFilter(unsigned p, unsigned q) {
  const unsigned m = std::max(p, q);
  const int c = 10 * static_cast<int>(m);
  const int nz = static_cast<int>(q - (static_cast<unsigned>(c) % q));
  std::vector<double> h(nz, 0.0);
  const double i0 = std::cyl_bessel_i(0.0, 5.0);
  for (int k = -c; k <= c; ++k) {
    const double x = double(k) / m;
    const double sinc = k == 0 ? 1.0 : std::sin(M_PI * x) / (M_PI * x);
    const double r = double(k) / c;
    const double w = std::cyl_bessel_i(0.0, 5.0 * std::sqrt(std::max(0.0, 1 - r * r))) / i0;
    h.push_back(double(p) / m * sinc * w);
  }
  return h;
}

// y_m = sum_t h'[m q - t p] x_t for m = D .. D + ceil(N p / q) - 1.
std::vector<double> batchConvert(const std::vector<double>& x, unsigned p, unsigned q, int D) {
  const std::vector<double> h = referenceFilter(p, q);
  const long long L = static_cast<long long>(h.size());
  const long long count = (static_cast<long long>(x.size()) * p + q - 1) / q;
  std::vector<double> y;
  for (long long m = D; m < D + count; ++m) {
    double s = 0.0;
    for (long long t = 0; t < static_cast<long long>(x.size()); ++t) {
      const long long at = m * q - t * static_cast<long long>(p);
      if (at < 0) break;
      if (at < L) s += h[at] * x[t];
    }
    y.push_back(s);
  }
  return y;
}

// Streams x through the converter in the given block sizes, then drains it.
std::vector<double> stream(DoubleResampler& rs, const std::vector<double>& x,
                           const std::vector<int>& blocks) {
  std::vector<double> out, buf;
  size_t at = 0;
  for (int n : blocks) {
    const int expected = rs.outputSize(static_cast<unsigned>(n));
    buf.assign(expected, -99.0);
    const int got = rs.convert(CRange(x.data() + at, n), Range(buf.data(), expected));
    EXPECT_EQ(got, expected);
    out.insert(out.end(), buf.begin(), buf.begin() + got);
    at += n;
  }
  buf.assign(rs.tailLength(), -99.0);
  const int tail = rs.drain(Range(buf.data(), static_cast<int>(buf.size())));
  out.insert(out.end(), buf.begin(), buf.begin() + tail);
  return out;
}

TEST(Resampler, SetUpTable) {
  struct Case {
    int in, out;
    unsigned p, q;
    int Lp, D, K;
  };
  const Case cases[] = {
      {44100, 22050, 1, 2, 43, 11, 44},
      {22050, 44100, 2, 1, 42, 21, 22},
      {44100, 48000, 160, 147, 3218, 11, 22},
      {48000, 44100, 147, 160, 3361, 11, 24},
      {48000, 22050, 147, 320, 6721, 11, 46},
      {32000, 48000, 3, 2, 63, 16, 22},
      {30000, 50000, 5, 3, 102, 17, 22},
      {44100, 100, 1, 441, 9262, 11, 9262},
      {32000, 22050, 441, 640, 13441, 11, 32},
      {44100, 44099, 44099, 44100, 926101, 11,
       22},  // nearly equal rates: long filter, short phases
  };
  for (const Case& cs : cases) {
    SCOPED_TRACE(::testing::Message() << cs.in << " -> " << cs.out);
    DoubleResampler rs(cs.in, cs.out, 64);
    EXPECT_TRUE(rs.isEnabled());
    EXPECT_EQ(rs.upFactor(), cs.p);
    EXPECT_EQ(rs.downFactor(), cs.q);
    EXPECT_EQ(rs.filterLength(), cs.Lp);
    EXPECT_EQ(rs.delay(), cs.D);
    EXPECT_EQ(rs.tailLength(), cs.D);
    EXPECT_EQ(rs.delayCounter(), cs.D);
    EXPECT_EQ(rs.tapsPerPhase(), cs.K);
    EXPECT_EQ(rs.phase(), 0u);
    EXPECT_TRUE(rs.firstBlock());
    EXPECT_EQ(rs.history().size(), cs.K - 1 + 64);
    EXPECT_EQ(rs.polyphase().rows(), cs.K);
    EXPECT_EQ(rs.polyphase().cols(), static_cast<int>(cs.p));
  }
}

TEST(Resampler, RatioReductionEqualsGcdForIntegerRates) {
  const int common[] = {8000,  11025, 12000, 16000, 22050,  24000, 32000,
                        44100, 48000, 88200, 96000, 176400, 192000};
  std::vector<std::pair<int, int>> pairs;
  for (int a : common)
    for (int b : common) pairs.push_back({a, b});
  std::mt19937 gen(1234);
  std::uniform_int_distribution<int> rate(1, 192000);
  for (int k = 0; k < 20000; ++k) pairs.push_back({rate(gen), rate(gen)});
  pairs.push_back({192000, 191999});
  pairs.push_back({191999, 192000});
  pairs.push_back({1, 192000});
  for (const auto& pr : pairs) {
    std::uint32_t p = 0, q = 0;
    zorvancommon::resampler_detail::rationalApproximation(double(pr.second) / pr.first, p, q);
    const int g = std::gcd(pr.first, pr.second);
    ASSERT_EQ(p, static_cast<std::uint32_t>(pr.second / g)) << pr.first << " -> " << pr.second;
    ASSERT_EQ(q, static_cast<std::uint32_t>(pr.first / g)) << pr.first << " -> " << pr.second;
  }
}

// The ceiling on the filter, computed from the reduced ratio alone (no filter is designed):
// every integer rate up to 192 kHz converts to and from the usual analysis rates, every pair of
// standard rates up to 384 kHz too, and the first pairs beyond are those whose reduced ratio
// has a term above 209715 (20 x 209715 + 1 taps fit in 2^22, 20 x 209716 + 1 do not).
// The converter's dot products add in one fixed order on every build (SSE2 or portable), so
// the converted signal has the same bits everywhere. Products of 2^53 and 1 (a block of eight,
// one of four, a pair and one more) whose sum depends on that order: eight interleaved partial
// sums, met pairwise, give -2^53; four stride-4 sums would give 1 - 2^53 and a running sum
// 3 - 2^53.
TEST(Resampler, DotProductsAddInOneOrderOnEveryBuild) {
  const double B = 9007199254740992.0;  // 2^53
  const std::vector<double> b = {0, B, -B, 1, 0, 0, 0, 0, 1, 1, 0, 0, -B, 0, 0};
  const std::vector<double> ones(b.size(), 1.0);
  const int n = static_cast<int>(b.size());
  EXPECT_EQ(zorvancommon::resampler_detail::dot(ones.data(), b.data(), n), -B);
  double y0 = 0, y1 = 0;
  zorvancommon::resampler_detail::dot2(ones.data(), b.data(), b.data(), n, y0, y1);
  EXPECT_EQ(y0, -B);
  EXPECT_EQ(y1, -B);
}

TEST(Resampler, FilterCeilingKeepsEveryIntegerRateUpTo192kHz) {
  const long long ceiling = zorvancommon::kMaxResamplerFilterLength;
  ASSERT_EQ(ceiling, 1LL << 22);
  // 20 max(p, q) + 1 taps for the gcd-reduced ratio p/q; none for equal rates.
  auto taps = [](int in, int out) {
    const int g = std::gcd(in, out);
    return in == out ? 0LL : 20LL * std::max(in / g, out / g) + 1;
  };
  long long longest = 0;
  for (int r = 1; r <= 192000; ++r)
    for (int to : {22050, 44100, 48000}) {
      const long long want = taps(r, to);
      ASSERT_EQ(zorvancommon::resamplerFilterLength(r, to), want) << r << " -> " << to;
      ASSERT_EQ(zorvancommon::resamplerFilterLength(to, r), want) << to << " -> " << r;
      ASSERT_LE(want, ceiling) << r << " -> " << to;
      longest = std::max(longest, want);
    }
  EXPECT_EQ(longest, 20LL * 191999 + 1);  // 191999 Hz, prime to all three
  const int standard[] = {8000,  11025, 12000, 16000,  22050,  24000,  32000, 44100,
                          48000, 88200, 96000, 176400, 192000, 352800, 384000};
  for (int a : standard)
    for (int b : standard) {
      EXPECT_EQ(zorvancommon::resamplerFilterLength(a, b), taps(a, b)) << a << " -> " << b;
      EXPECT_LE(taps(a, b), ceiling) << a << " -> " << b;
    }
  const std::pair<int, int> edge[] = {{209711, 22050},  {209715, 209714}, {209717, 22050},
                                      {209716, 209715}, {8410658, 22050}, {2000003, 22050}};
  for (const auto& e : edge)
    EXPECT_EQ(zorvancommon::resamplerFilterLength(e.first, e.second), taps(e.first, e.second));
  EXPECT_LE(taps(209711, 22050), ceiling);
  EXPECT_LE(taps(209715, 209714), ceiling);
  EXPECT_GT(taps(209717, 22050), ceiling);
  EXPECT_GT(taps(209716, 209715), ceiling);

  // Beyond the ceiling the converter is refused before its design, naming both rates.
  for (const auto& e : {std::make_pair(209717, 22050), std::make_pair(22050, 209717)}) {
    try {
      DoubleResampler rs(e.first, e.second, 64);
      FAIL() << e.first << " -> " << e.second;
    } catch (const tensl::error& err) {
      EXPECT_EQ(std::string(err.what()),
                "tensl error: The resampler cannot convert " + std::to_string(e.first) + " Hz to " +
                    std::to_string(e.second) +
                    " Hz: its filter would need 4194341 taps, more than 4194304.");
    }
  }
}

TEST(Resampler, PolyphaseTapsMatchWindowedSinc) {
  const std::pair<int, int> rates[] = {
      {44100, 22050}, {22050, 44100}, {32000, 48000}, {48000, 22050}};
  for (const auto& r : rates) {
    SCOPED_TRACE(::testing::Message() << r.first << " -> " << r.second);
    DoubleResampler rs(r.first, r.second, 16);
    const unsigned p = rs.upFactor();
    const int K = rs.tapsPerPhase();
    const std::vector<double> h = referenceFilter(p, rs.downFactor());
    ASSERT_EQ(static_cast<int>(h.size()), rs.filterLength());
    const auto& m0 = rs.polyphase(0);
    const auto& m1 = rs.polyphase(1);
    for (int row = 0; row < K; ++row) {
      for (unsigned j = 0; j < p; ++j) {
        const long long at = static_cast<long long>(p) * (K - 1 - row) + j;
        const double want = at < static_cast<long long>(h.size()) ? h[at] : 0.0;
        ASSERT_NEAR(m0(row, j), want, 1e-14) << row << "," << j;
        ASSERT_EQ(m1(row, j), row + 1 < K ? m0(row + 1, j) : 0.0) << row << "," << j;
      }
    }
  }
  // Gain set by p alone: the taps of 1/2 sum to about 0.99948, the centre is 1/2.
  DoubleResampler half(44100, 22050, 16);
  const auto& col = half.polyphase(0);
  double sum = 0;
  for (int row = 0; row < col.rows(); ++row) sum += col(row, 0);
  EXPECT_NEAR(sum, 0.99948, 1e-5);
  EXPECT_EQ(col(col.rows() - 1 - 22, 0), 0.5);  // h'[nz + c] with nz = 2, c = 20
  EXPECT_NEAR(col(col.rows() - 1 - 21, 0), 0.3165365, 1e-7);
}

TEST(Resampler, StreamEqualsBatchConvolutionForAnySplit) {
  const std::pair<int, int> rates[] = {
      {44100, 22050}, {22050, 44100}, {44100, 48000}, {48000, 22050}, {32000, 48000}};
  std::mt19937 gen(42);
  std::normal_distribution<double> noise(0.0, 1.0);
  for (const auto& r : rates) {
    for (int N : {0, 5, 700}) {
      for (int trial = 0; trial < 3; ++trial) {
        SCOPED_TRACE(::testing::Message()
                     << r.first << " -> " << r.second << " N " << N << " trial " << trial);
        const int maxBlock = 64;
        DoubleResampler rs(r.first, r.second, maxBlock);
        std::vector<double> x(N);
        for (double& v : x) v = noise(gen);
        // Random splits, rich in empty and one-sample blocks.
        std::vector<int> blocks;
        std::uniform_int_distribution<int> pick(0, 9), size(2, maxBlock);
        int left = N;
        while (left > 0) {
          const int kind = pick(gen);
          int n = kind < 2 ? 0 : kind < 4 ? 1 : size(gen);
          n = std::min(n, left);
          blocks.push_back(n);
          left -= n;
        }
        const std::vector<double> got = stream(rs, x, blocks);
        const std::vector<double> want =
            batchConvert(x, rs.upFactor(), rs.downFactor(), rs.delay());
        ASSERT_EQ(got.size(), want.size());
        for (size_t k = 0; k < want.size(); ++k) ASSERT_NEAR(got[k], want[k], 1e-12) << k;
        // Bit for bit the same as one block of the whole input.
        DoubleResampler whole(r.first, r.second, std::max(N, 1));
        EXPECT_EQ(stream(whole, x, {N}), got);
      }
    }
  }
}

TEST(Resampler, SineKeepsAmplitudeAndPhase) {
  const int N = 4096;
  DoubleResampler rs(44100, 22050, N);
  std::vector<double> x(N);
  const double f = 1000.0;
  for (int t = 0; t < N; ++t) x[t] = std::sin(2 * M_PI * f * t / 44100.0 + 0.3);
  const std::vector<double> y = stream(rs, x, {1000, 3096});
  ASSERT_EQ(static_cast<int>(y.size()), N / 2);
  for (int m = 100; m < N / 2 - 100; ++m)
    ASSERT_NEAR(y[m], std::sin(2 * M_PI * f * m / 22050.0 + 0.3), 1.5e-3) << m;
}

TEST(Resampler, BlockCountsAndPhase) {
  DoubleResampler rs(44100, 22050, 512);
  std::vector<double> x(512, 1.0), out(600);
  EXPECT_EQ(rs.outputSize(512), 245);
  EXPECT_EQ(rs.convert(CRange(x.data(), 512), Range(out.data(), 600)), 245);
  EXPECT_FALSE(rs.firstBlock());
  EXPECT_EQ(rs.outputSize(512), 256);
  EXPECT_EQ(rs.convert(CRange(x.data(), 512), Range(out.data(), 600)), 256);
  EXPECT_EQ(rs.phase(), 0u);
  struct Step {
    int n, count;
    unsigned phase;
  };
  for (const Step& s : {Step{3, 2, 1}, Step{1, 0, 0}, Step{1, 1, 1}, Step{4, 2, 1}}) {
    EXPECT_EQ(rs.outputSize(s.n), s.count);
    EXPECT_EQ(rs.convert(CRange(x.data(), s.n), Range(out.data(), 600)), s.count);
    EXPECT_EQ(rs.phase(), s.phase);
  }
  EXPECT_EQ(rs.maxOutputSize(511), 256);
}

TEST(Resampler, EmptyAndShortFirstBlocks) {
  DoubleResampler rs(44100, 22050, 64);
  std::vector<double> x(64, 0.5), out(64);
  EXPECT_EQ(rs.convert(CRange(x.data(), 0), Range(out.data(), 64)), 0);
  EXPECT_TRUE(rs.firstBlock());
  EXPECT_EQ(rs.delayCounter(), 11);
  // 21 samples give 11 raw outputs, all of them delay: nothing out, no error.
  EXPECT_EQ(rs.outputSize(21), 0);
  EXPECT_EQ(rs.convert(CRange(x.data(), 21), Range(out.data(), 0)), 0);
  EXPECT_EQ(rs.delayCounter(), 0);
  EXPECT_FALSE(rs.firstBlock());
  // 5 samples on a fresh converter: 3 raw outputs dropped, 8 still to drop.
  DoubleResampler rs2(44100, 22050, 64);
  EXPECT_EQ(rs2.convert(CRange(x.data(), 5), Range(out.data(), 64)), 0);
  EXPECT_EQ(rs2.delayCounter(), 8);
  EXPECT_TRUE(rs2.firstBlock());
  EXPECT_EQ(rs2.outputSize(20), 2);
}

TEST(Resampler, DisabledConverterPassesThrough) {
  for (const auto& r : {std::pair<int, int>{44100, 44100}, {22050, 22050}, {-44100, 22050}}) {
    DoubleResampler rs(r.first, r.second, 8);
    EXPECT_FALSE(rs.isEnabled());
    EXPECT_EQ(rs.tailLength(), 0);
    EXPECT_EQ(rs.delay(), 0);
    EXPECT_EQ(rs.tapsPerPhase(), 0);
    std::vector<double> x = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}, out(10, 0.0);
    EXPECT_EQ(rs.outputSize(10), 10);
    EXPECT_EQ(rs.maxOutputSize(10), 10);
    EXPECT_EQ(rs.convert(CRange(x.data(), 10), Range(out.data(), 10)), 10);
    EXPECT_EQ(out, x);
    EXPECT_EQ(rs.drain(Range(out.data(), 10)), 0);
    EXPECT_THROW(rs.convert(CRange(x.data(), 10), Range(out.data(), 9)), tensl::error);
  }
}

TEST(Resampler, Errors) {
  try {
    DoubleResampler rs(0, 22050, 8);
    FAIL();
  } catch (const tensl::error& e) {
    EXPECT_EQ(std::string(e.what()),
              "tensl error: The resampler can't operate with sampling rates equal to zero.\n"
              "                     Check the user code for roundings.");
  }
  EXPECT_THROW(DoubleResampler(44100, 0, 8), tensl::error);

  // A block longer than the converter was sized for, or an output range too
  // small, raises before anything changes: the stream then goes on as if the
  // failed call had not happened.
  DoubleResampler rs(44100, 22050, 32);
  std::mt19937 gen(7);
  std::normal_distribution<double> noise(0.0, 1.0);
  std::vector<double> x(200);
  for (double& v : x) v = noise(gen);
  std::vector<double> big(33, 1.0), out(64);
  EXPECT_THROW(rs.convert(CRange(big.data(), 33), Range(out.data(), 64)), tensl::error);
  std::vector<double> got;
  for (int at = 0; at < 200; at += 25) {
    const int count = rs.outputSize(25);
    if (count > 0) {
      EXPECT_THROW(rs.convert(CRange(x.data() + at, 25), Range(out.data(), count - 1)),
                   tensl::error);
    }
    EXPECT_EQ(rs.convert(CRange(x.data() + at, 25), Range(out.data(), count)), count);
    got.insert(got.end(), out.begin(), out.begin() + count);
  }
  EXPECT_THROW(rs.drain(Range(out.data(), 10)), tensl::error);
  const int tail = rs.drain(Range(out.data(), 64));
  got.insert(got.end(), out.begin(), out.begin() + tail);
  const std::vector<double> want = batchConvert(x, 1, 2, 11);
  ASSERT_EQ(got.size(), want.size());
  for (size_t k = 0; k < want.size(); ++k) EXPECT_NEAR(got[k], want[k], 1e-12) << k;
}

TEST(Resampler, OutputCountBeyond32BitProducts) {
  DoubleResampler rs(44100, 48000, 16);  // p = 160, q = 147
  const unsigned n = 30000000u;          // n * p = 4.8e9 > 2^32
  const long long np = 4800000000LL;
  EXPECT_EQ(rs.outputSize(n), static_cast<int>((np + 146) / 147 - 11));
  EXPECT_EQ(rs.maxOutputSize(n), static_cast<int>((np + 146) / 147));
  // More outputs than an int can count: refused rather than wrapped.
  DoubleResampler up(1000, 192000, 16);  // p = 192
  EXPECT_THROW(up.outputSize(20000000u), tensl::error);
  EXPECT_THROW(up.maxOutputSize(20000000u), tensl::error);
  DoubleResampler same(44100, 44100, 16);
  EXPECT_THROW(same.outputSize(3000000000u), tensl::error);
  EXPECT_THROW(same.maxOutputSize(3000000000u), tensl::error);
}

}  // namespace
