// Loose comparison of the converter's pass band with libsoxr's: both must
// carry tones well inside the pass band at the same amplitude.
#include <soxr.h>

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "zorvancommon/Resampler.h"

namespace {

using zorvancommon::DoubleResampler;
using Range = tensl::Container::VectorRange<double, tensl::tensl_tag>;
using CRange = tensl::Container::VectorRange<const double, tensl::tensl_tag>;

// Amplitude of the tone of angular step w in y[from .. to), by a least-squares
// fit of a cos + b sin.
double toneAmplitude(const std::vector<double>& y, double w, size_t from, size_t to) {
  // These sums are the entries of the fit's two normal equations: cc, ss and cs relate cosine and
  // sine to each other, yc and ys relate the signal to them.
  double cc = 0, ss = 0, cs = 0, yc = 0, ys = 0;
  for (size_t m = from; m < to; ++m) {
    const double c = std::cos(w * m), s = std::sin(w * m);
    cc += c * c, ss += s * s, cs += c * s, yc += y[m] * c, ys += y[m] * s;
  }
  // Cramer's rule on the 2x2 system. The cs terms stay because the range need not hold a whole
  // number of periods, so sine and cosine are not exactly orthogonal over it.
  const double det = cc * ss - cs * cs;
  const double a = (yc * ss - ys * cs) / det, b = (ys * cc - yc * cs) / det;
  return std::hypot(a, b);
}

std::vector<double> ours(const std::vector<double>& x, int in, int out) {
  const int block = 512;
  DoubleResampler rs(in, out, block);
  // One buffer serves both the blocks and the final drain, so it has room for the largest block
  // output plus the tail.
  std::vector<double> y, buf(rs.maxOutputSize(block) + rs.tailLength());
  for (size_t at = 0; at < x.size(); at += block) {
    const int n = static_cast<int>(std::min<size_t>(block, x.size() - at));
    const int count = rs.outputSize(n);
    // The output range is cut to the size announced for n inputs, but what gets appended is the
    // count convert() returns.
    const int got = rs.convert(CRange(x.data() + at, n), Range(buf.data(), count));
    y.insert(y.end(), buf.begin(), buf.begin() + got);
  }
  // Has to follow the last block: it fetches the samples the converter still holds, without which
  // the output would end early.
  const int tail = rs.drain(Range(buf.data(), static_cast<int>(buf.size())));
  y.insert(y.end(), buf.begin(), buf.begin() + tail);
  return y;
}

std::vector<double> soxr(const std::vector<double>& x, int in, int out) {
  // The product is formed before the division, in size_t: 16384 samples from 44100 to 22050 give
  // 8192, plus 16 spare.
  std::vector<double> y(x.size() * out / in + 16);
  size_t odone = 0;
  const soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT64_I, SOXR_FLOAT64_I);
  const soxr_quality_spec_t q = soxr_quality_spec(SOXR_HQ, 0);
  soxr_error_t err = soxr_oneshot(in, out, 1, x.data(), x.size(), nullptr, y.data(), y.size(),
                                  &odone, &io, &q, nullptr);
  EXPECT_EQ(err, nullptr);
  y.resize(odone);
  return y;
}

TEST(ResamplerVersusSoxr, PassBandAmplitudes) {
  const std::pair<int, int> rates[] = {{44100, 22050}, {48000, 22050}, {22050, 44100}};
  for (const auto& r : rates) {
    const int N = 16384;
    const double nyquistOut = std::min(r.first, r.second) / 2.0;
    for (double frac : {0.02, 0.1, 0.3, 0.5, 0.7}) {
      const double f = frac * nyquistOut;
      SCOPED_TRACE(::testing::Message() << r.first << " -> " << r.second << " at " << f << " Hz");
      std::vector<double> x(N);
      for (int t = 0; t < N; ++t) x[t] = std::sin(2 * M_PI * f * t / r.first);
      const std::vector<double> a = ours(x, r.first, r.second), b = soxr(x, r.first, r.second);
      const double w = 2 * M_PI * f / r.second;
      // Leaves out 500 samples at each end, where the filters run in and out. A delay between the
      // two converters does no harm, since the fit finds amplitude at whatever phase.
      const size_t from = 500, to = std::min(a.size(), b.size()) - 500;
      const double ga = toneAmplitude(a, w, from, to), gb = toneAmplitude(b, w, from, to);
      EXPECT_NEAR(gb, 1.0, 1e-3);
      EXPECT_NEAR(ga, gb, 2e-3);
    }
  }
}

}  // namespace
