// Streaming rational sample-rate converter.
//
// The converter turns a stream of input blocks at inputRate into a stream at
// outputRate = inputRate * p / q (up-sample by p, low-pass, down-sample by q),
// with a Kaiser-windowed least-squares low-pass laid out as p polyphase
// branches of K taps. The last K - 1 input samples are kept between blocks, the
// filter's delay of D output samples is dropped from the start of the stream
// and delivered back as the tail by drain(), so that any split of the input
// into blocks yields exactly the batch conversion of the whole input:
// ceil(N * p / q) values for N input samples, aligned with the input.
//
// Rates are whole hertz. Two equal rates (or a ratio that reduces to 1/1) give
// a disabled converter that passes blocks through unchanged (so do negative
// rates, which the owners refuse themselves).
//
// A pair of rates whose filter would exceed kMaxResamplerFilterLength taps is refused before
// the design, with a message naming both rates.
//
// Errors are tensl::error. Single-threaded: the owner serialises every call.
#ifndef ZORVANCOMMON_RESAMPLER_H
#define ZORVANCOMMON_RESAMPLER_H

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>

#include "libspek/libspek_window.h"
#include "tensl/tensl.h"
#include "zorvancommon/LowpassDesign.h"

#include "platform/simd/simd.h"
#if ZORVAN_SSE2()
#include <emmintrin.h>
#endif

namespace zorvancommon {

namespace resampler_detail {

// Sum of a[j] * b[j] for j = 0 .. n - 1, in eight interleaved partial sums: sum l takes the
// products j = l mod 8 of the blocks of eight, then a block of four feeds sums 0..3 and a pair
// sums 4 and 5; the sums meet as ((s0 + s2) + (s4 + s6)) + ((s1 + s3) + (s5 + s7)) and the last
// products follow one by one. SSE2 holds sums 2i and 2i + 1 in the two lanes of one register;
// the portable branch forms the same sums in the same order, so both give the same bits.
inline double dot(const double* a, const double* b, int n) {
  int j = 0;
#if ZORVAN_SSE2()
  __m128d s0 = _mm_setzero_pd(), s1 = _mm_setzero_pd(), s2 = _mm_setzero_pd(),
          s3 = _mm_setzero_pd();
  for (; j + 8 <= n; j += 8) {
    s0 = _mm_add_pd(s0, _mm_mul_pd(_mm_loadu_pd(a + j), _mm_loadu_pd(b + j)));
    s1 = _mm_add_pd(s1, _mm_mul_pd(_mm_loadu_pd(a + j + 2), _mm_loadu_pd(b + j + 2)));
    s2 = _mm_add_pd(s2, _mm_mul_pd(_mm_loadu_pd(a + j + 4), _mm_loadu_pd(b + j + 4)));
    s3 = _mm_add_pd(s3, _mm_mul_pd(_mm_loadu_pd(a + j + 6), _mm_loadu_pd(b + j + 6)));
  }
  if (j + 4 <= n) {
    s0 = _mm_add_pd(s0, _mm_mul_pd(_mm_loadu_pd(a + j), _mm_loadu_pd(b + j)));
    s1 = _mm_add_pd(s1, _mm_mul_pd(_mm_loadu_pd(a + j + 2), _mm_loadu_pd(b + j + 2)));
    j += 4;
  }
  if (j + 2 <= n) {
    s2 = _mm_add_pd(s2, _mm_mul_pd(_mm_loadu_pd(a + j), _mm_loadu_pd(b + j)));
    j += 2;
  }
  s0 = _mm_add_pd(_mm_add_pd(s0, s1), _mm_add_pd(s2, s3));
  double lanes[2];
  _mm_storeu_pd(lanes, s0);
  double sum = lanes[0] + lanes[1];
#else
  double s[8] = {0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0};
  for (; j + 8 <= n; j += 8)
    for (int l = 0; l < 8; ++l) s[l] += a[j + l] * b[j + l];
  if (j + 4 <= n) {
    for (int l = 0; l < 4; ++l) s[l] += a[j + l] * b[j + l];
    j += 4;
  }
  if (j + 2 <= n) {
    s[4] += a[j] * b[j];
    s[5] += a[j + 1] * b[j + 1];
    j += 2;
  }
  double sum = ((s[0] + s[2]) + (s[4] + s[6])) + ((s[1] + s[3]) + (s[5] + s[7]));
#endif
  for (; j < n; ++j) sum += a[j] * b[j];
  return sum;
}

// The sums of a[j] * b0[j] and of a[j] * b1[j]: two outputs that share their
// taps (an up factor of 1) load them once. Each sum is formed in exactly the
// order of dot(), so an output does not depend on which of the two computed
// it, nor therefore on how the stream was cut into blocks.
inline void dot2(const double* a, const double* b0, const double* b1, int n, double& y0,
                 double& y1) {
#if ZORVAN_SSE2()
  int j = 0;
  __m128d s0 = _mm_setzero_pd(), s1 = _mm_setzero_pd(), s2 = _mm_setzero_pd(),
          s3 = _mm_setzero_pd();
  __m128d t0 = _mm_setzero_pd(), t1 = _mm_setzero_pd(), t2 = _mm_setzero_pd(),
          t3 = _mm_setzero_pd();
  for (; j + 8 <= n; j += 8) {
    const __m128d a0 = _mm_loadu_pd(a + j), a1 = _mm_loadu_pd(a + j + 2);
    const __m128d a2 = _mm_loadu_pd(a + j + 4), a3 = _mm_loadu_pd(a + j + 6);
    s0 = _mm_add_pd(s0, _mm_mul_pd(a0, _mm_loadu_pd(b0 + j)));
    t0 = _mm_add_pd(t0, _mm_mul_pd(a0, _mm_loadu_pd(b1 + j)));
    s1 = _mm_add_pd(s1, _mm_mul_pd(a1, _mm_loadu_pd(b0 + j + 2)));
    t1 = _mm_add_pd(t1, _mm_mul_pd(a1, _mm_loadu_pd(b1 + j + 2)));
    s2 = _mm_add_pd(s2, _mm_mul_pd(a2, _mm_loadu_pd(b0 + j + 4)));
    t2 = _mm_add_pd(t2, _mm_mul_pd(a2, _mm_loadu_pd(b1 + j + 4)));
    s3 = _mm_add_pd(s3, _mm_mul_pd(a3, _mm_loadu_pd(b0 + j + 6)));
    t3 = _mm_add_pd(t3, _mm_mul_pd(a3, _mm_loadu_pd(b1 + j + 6)));
  }
  if (j + 4 <= n) {
    const __m128d a0 = _mm_loadu_pd(a + j), a1 = _mm_loadu_pd(a + j + 2);
    s0 = _mm_add_pd(s0, _mm_mul_pd(a0, _mm_loadu_pd(b0 + j)));
    t0 = _mm_add_pd(t0, _mm_mul_pd(a0, _mm_loadu_pd(b1 + j)));
    s1 = _mm_add_pd(s1, _mm_mul_pd(a1, _mm_loadu_pd(b0 + j + 2)));
    t1 = _mm_add_pd(t1, _mm_mul_pd(a1, _mm_loadu_pd(b1 + j + 2)));
    j += 4;
  }
  if (j + 2 <= n) {
    const __m128d a0 = _mm_loadu_pd(a + j);
    s2 = _mm_add_pd(s2, _mm_mul_pd(a0, _mm_loadu_pd(b0 + j)));
    t2 = _mm_add_pd(t2, _mm_mul_pd(a0, _mm_loadu_pd(b1 + j)));
    j += 2;
  }
  double ls[2], lt[2];
  _mm_storeu_pd(ls, _mm_add_pd(_mm_add_pd(s0, s1), _mm_add_pd(s2, s3)));
  _mm_storeu_pd(lt, _mm_add_pd(_mm_add_pd(t0, t1), _mm_add_pd(t2, t3)));
  double u0 = ls[0] + ls[1], u1 = lt[0] + lt[1];
  for (; j < n; ++j) {
    u0 += a[j] * b0[j];
    u1 += a[j] * b1[j];
  }
  y0 = u0;
  y1 = u1;
#else
  y0 = dot(a, b0, n);
  y1 = dot(a, b1, n);
#endif
}

// p/q of the continued-fraction expansion of x, stopped at the first
// convergent within max(1e-12, eps(x)) of x.
inline void rationalApproximation(double x, std::uint32_t& p, std::uint32_t& q) {
  const double ax = std::fabs(x);
  const double eps = ax >= 2.2250738585072014e-308 ? ax * std::ldexp(1.0, -52) : 5e-324;
  const double tol = std::max(1e-12, eps);
  double c11 = 1.0, c12 = 0.0, c21 = 0.0, c22 = 1.0;
  double y = x;
  // Converges in well under 40 steps for every tolerance of 1e-12 or more;
  // the bound only guards against a non-finite x.
  for (int step = 0; step < 64; ++step) {
    const double d = std::round(y);
    const double n11 = d * c11 + c12, n21 = d * c21 + c22;
    c12 = c11;
    c22 = c21;
    c11 = n11;
    c21 = n21;
    if (x == 0.0 || std::fabs(c11 / c21 - x) < tol) break;
    y = 1.0 / (y - d);
  }
  const double s = c21 > 0 ? 1.0 : (c21 < 0 ? -1.0 : 0.0);
  p = static_cast<std::uint32_t>(std::trunc(c11 / s));
  q = static_cast<std::uint32_t>(std::trunc(std::fabs(c21)));
}

}  // namespace resampler_detail

// Longest low-pass the converter designs, in taps. The design takes L = 20 max(p, q) + 1 taps
// for the reduced ratio p/q, and its time and memory grow with L (about 1 s and 160 MB for
// 191999 Hz to 22050 Hz, L = 3839981): every pair of integer rates up to 209715 Hz fits, as does
// every standard rate to 384000 Hz against the common ones, where a rate such as 8410658 Hz
// (one flipped bit in a file header) would take 28 s and 2.7 GB.
constexpr long long kMaxResamplerFilterLength = 1LL << 22;

// The reduced ratio p/q (up-sampling p, down-sampling q) that the converter from inputRate to
// outputRate works with; false when the rates need no filter (equal, not above 0, or a ratio
// that reduces to 1/1).
inline bool resamplerFactors(int inputRate, int outputRate, std::uint32_t& p, std::uint32_t& q) {
  p = q = 0;
  if (inputRate <= 0 || outputRate <= 0 || inputRate == outputRate) return false;
  resampler_detail::rationalApproximation(double(outputRate) / double(inputRate), p, q);
  return !(p == 1 && q == 1);
}

// Taps of the low-pass that the design for inputRate to outputRate needs (before its padding):
// 20 max(p, q) + 1, or 0 when the rates need no filter.
inline long long resamplerFilterLength(int inputRate, int outputRate) {
  std::uint32_t p = 0, q = 0;
  if (!resamplerFactors(inputRate, outputRate, p, q)) return 0;
  return 20LL * std::max(p, q) + 1;
}

template <class Range> class Resampler {
 public:
  using value_type = typename std::remove_const<typename Range::value_type>::type;
  using ConstRange = tensl::Container::VectorRange<const value_type, tensl::tensl_tag>;
  using Vector = tensl::Container::TenslVector<value_type, tensl::tensl_tag, tensl::options_vec_on>;
  using Matrix = tensl::Container::TenslMatrix<value_type, tensl::tensl_tag, tensl::options_vec_on>;

  // Builds the converter from inputRate to outputRate (whole hertz) for blocks
  // of at most maxBlockSize input samples.
  Resampler(int inputRate, int outputRate, int maxBlockSize)
      : up_(0),
        down_(0),
        phase_(0),
        tapsPerPhase_(0),
        filterLength_(0),
        delay_(0),
        skipLeft_(0),
        maxBlockSize_(0),
        firstBlock_(true),
        enabled_(false) {
    if (inputRate == 0 || outputRate == 0)
      TenslError(
          "The resampler can't operate with sampling rates equal to zero.\n"
          "                     Check the user code for roundings.");
    maxBlockSize_ = maxBlockSize < 0 ? 0 : maxBlockSize;
    // Negative rates are refused by every owner with its own error, after the
    // converter is built; here they leave it disabled.
    if (inputRate < 0 || outputRate < 0) return;
    if (inputRate == outputRate) return;
    std::uint32_t p = 0, q = 0;
    if (!resamplerFactors(inputRate, outputRate, p, q)) return;
    if (p == 0 || q == 0) TenslError("The resampler could not reduce the rate ratio.");
    // Refused before the design allocates anything for it.
    const long long length = 20LL * std::max(p, q) + 1;
    if (length > kMaxResamplerFilterLength)
      TenslError("The resampler cannot convert " + std::to_string(inputRate) + " Hz to " +
                 std::to_string(outputRate) + " Hz: its filter would need " +
                 std::to_string(length) + " taps, more than " +
                 std::to_string(kMaxResamplerFilterLength) + ".");
    up_ = p;
    down_ = q;
    enabled_ = true;
    FilterDesign();
    skipLeft_ = delay_;
    const long long historySize = static_cast<long long>(tapsPerPhase_) - 1 + maxBlockSize_;
    if (historySize > std::numeric_limits<int>::max())
      TenslError("The resampler's history exceeds the largest vector.");
    history_ = Vector(static_cast<int>(historySize), value_type(0));
  }

  Resampler(const Resampler&) = delete;
  Resampler& operator=(const Resampler&) = delete;

  // --- state, read only
  bool isEnabled() const noexcept { return enabled_; }
  bool active() const noexcept { return enabled_; }
  unsigned upFactor() const noexcept { return up_; }
  unsigned downFactor() const noexcept { return down_; }
  // Position of the next output on the up-sampled grid, counted from the next
  // block's first sample between blocks; always below q there.
  unsigned phase() const noexcept { return phase_; }
  int tapsPerPhase() const noexcept { return tapsPerPhase_; }
  int taps() const noexcept { return tapsPerPhase_; }
  // Length of the padded filter (its leading zeros included).
  int filterLength() const noexcept { return filterLength_; }
  // Output samples of filter delay: dropped at the start, drained at the end.
  int delay() const noexcept { return delay_; }
  int tailLength() const noexcept { return enabled_ ? delay_ : 0; }
  // Leading outputs still to be dropped.
  int delayCounter() const noexcept { return skipLeft_; }
  // True until the leading D outputs have all been dropped.
  bool firstBlock() const noexcept { return firstBlock_; }
  int maxBlockSize() const noexcept { return maxBlockSize_; }
  // K - 1 retained input samples (oldest first), then room for one block.
  const Vector& history() const noexcept { return history_; }
  // K rows by p columns: column j holds the taps of phase j in reversed time
  // order (row K - 1 meets the newest sample). Matrix 1 is matrix 0 moved up
  // by one row with a zero last row.
  const Matrix& polyphase(int which = 0) const noexcept { return polyphase_[which != 0]; }

  // A bound on the output of a block of n samples.
  int maxOutputSize(unsigned n) const {
    if (!enabled_) return passThroughSize(n);
    const double bound = std::ceil(double(n) * double(up_) / double(down_));
    if (bound > double(std::numeric_limits<int>::max()))
      TenslError("The resampler's output block exceeds the largest vector.");
    return static_cast<int>(bound);
  }

  // The exact number of values that the next convert() of n samples writes.
  int outputSize(unsigned n) const {
    if (!enabled_) return passThroughSize(n);
    return countFor(n);
  }

  // Converts one block (at most maxBlockSize samples) into the start of
  // output and returns the number of values written (outputSize(n)).
  int convert(const ConstRange& input, const Range& output) {
    const int n = input.size();
    if (!enabled_) {
      if (n > output.size()) TenslError("Output vector too small.");
      std::copy(input.data(), input.data() + n, output.data());
      return n;
    }
    if (n > maxBlockSize_)
      TenslError("Input block longer than the resampler's maximum block size.");
    if (n <= 0) return 0;
    const int count = countFor(static_cast<unsigned>(n));
    if (count > output.size()) TenslError("Output vector too small.");

    // Outputs whose taps reach back into the previous block read the history,
    // which needs only the block's first K - 1 samples behind the retained
    // ones; all later outputs read the block in place.
    value_type* hist = history_.data();
    const value_type* in = input.data();
    const int K = tapsPerPhase_;
    const int head = std::min(n, K - 1);
    std::copy(in, in + head, hist + (K - 1));

    const std::uint64_t p = up_, q = down_;
    const int rows = polyphase_[0].rows();
    const value_type* taps = polyphase_[0].data();
    std::uint64_t ph = phase_;
    int idx = 0;
    int written = 0;
    value_type* out = output.data();
    while (idx != n) {
      if (ph >= p) {
        ++idx;
        ph -= p;
        continue;
      }
      if (p == 1 && skipLeft_ == 0 && idx >= K - 1 && idx + q < static_cast<std::uint64_t>(n)) {
        // Outputs at idx and idx + q, both read from the block.
        const value_type* src = in + (idx - (K - 1));
        resampler_detail::dot2(taps, src, src + q, K, out[written], out[written + 1]);
        written += 2;
        idx += static_cast<int>(q);
        ph = q;
        continue;
      }
      if (skipLeft_ > 0) {
        --skipLeft_;
      } else {
        const value_type* src = idx >= K - 1 ? in + (idx - (K - 1)) : hist + idx;
        out[written++] =
            resampler_detail::dot(taps + static_cast<std::ptrdiff_t>(ph) * rows, src, K);
      }
      ph += q;
    }
    phase_ = static_cast<std::uint32_t>(ph);
    if (skipLeft_ == 0) firstBlock_ = false;
    // Keep the last K - 1 samples of the stream.
    if (n >= K - 1)
      std::copy(in + (n - (K - 1)), in + n, hist);
    else
      std::copy(hist + n, hist + n + (K - 1), hist);
    return written;
  }

  // Writes the tail of the stream into output (which holds at least
  // tailLength() values): the outputs that the dropped filter delay still
  // owes, as if the input went on with zeros. Returns the number written: D,
  // or fewer when the whole stream gave fewer than D outputs to drop. Meant to
  // be called once, at the end of the stream.
  int drain(const Range& output) {
    if (!enabled_ || delay_ == 0) return 0;
    if (output.size() < delay_ - skipLeft_) TenslError("Output vector too small.");
    const std::uint64_t p = up_, q = down_;
    const int K = tapsPerPhase_;
    const int rows = polyphase_[0].rows();
    const value_type* taps = polyphase_[0].data();
    const value_type* hist = history_.data();
    std::uint64_t ph = phase_;
    int idx = 0;
    int produced = 0;
    int written = 0;
    value_type* out = output.data();
    while (produced < delay_) {
      if (ph >= p) {
        ++idx;
        ph -= p;
        continue;
      }
      const int m = K - 1 - idx;
      value_type y = value_type(0);
      if (m > 0) {
        const value_type* col = taps + static_cast<std::ptrdiff_t>(ph) * rows;
        for (int j = 0; j < m; ++j) y += hist[idx + j] * col[j];
      }
      ++produced;
      if (skipLeft_ > 0) {
        --skipLeft_;
      } else {
        out[written++] = y;
      }
      ph += q;
    }
    phase_ = static_cast<std::uint32_t>(ph);
    return written;
  }

  // Designs the low-pass for the factors up and down and lays it out as the
  // two polyphase matrices; sets filterLength, delay and tapsPerPhase.
  void FilterDesign() {
    const std::uint32_t p = up_, q = down_;
    const std::uint32_t m = std::max(p, q);
    // L = 20 m + 1 taps: ten periods of the cutoff on each side of the centre.
    const double lengthD = (double(m) * 2.0) * 10.0 + 1.0;
    if (lengthD > double(std::numeric_limits<int>::max() / 2))
      TenslError("The resampler's filter is too long for these rates.");
    const int L = static_cast<int>(lengthD);
    filterLength_ = L;

    // Kaiser window (beta 5), then the least-squares low-pass with its cutoff
    // at 1/m of the Nyquist frequency, scaled by p.
    Vector g(L, value_type(0));
    libspek::window(spk_Kaiser, L, g.data(), 5.0, nullptr, nullptr, nullptr, nullptr);
    const double edge = 0.5 / m + 0.5 / m;
    const tensl::Container::TenslMatrix<double> h = designLowpass(L - 1, edge);
    if (h.size() != L) TenslError("The resampler's low-pass design returned a wrong length.");
    const double gain = double(p);
    for (int k = 0; k < L; ++k) g[k] = (h[k] * gain) * g[k];

    // Leading zeros put the filter centre on the output grid.
    const double lhalf = double(static_cast<std::uint32_t>(L - 1) / 2u);
    const double r = lhalf - std::floor((lhalf * 2.220446049250313e-16 + lhalf) / q) * q;
    const int nz = static_cast<int>(std::floor(double(q) - r));
    const int lp = nz + L;
    filterLength_ = lp;
    const long long padded = static_cast<long long>(lp);
    delay_ = static_cast<int>(std::ceil(double(padded - 1) / (2.0 * double(q))));
    int K = static_cast<int>(std::ceil(double(lp) / double(p)));
    if (K % 2) ++K;
    tapsPerPhase_ = K;

    // Element (r, j) of matrix i = h'[p (K - 1 - r) + j - p i], 0 outside h'.
    for (int i = 0; i < 2; ++i) {
      Matrix& mat = polyphase_[i];
      mat.resize_for_assign(K, static_cast<int>(p));
      for (int row = 0; row < K; ++row) {
        for (std::uint32_t j = 0; j < p; ++j) {
          const long long at =
              static_cast<long long>(p) * (K - 1 - row) + j - static_cast<long long>(p) * i - nz;
          mat(row, static_cast<int>(j)) = (at >= 0 && at < L) ? g[static_cast<int>(at)] : 0.0;
        }
      }
    }
  }

 private:
  // A pass-through block keeps its n samples; more than an int can count is
  // refused rather than wrapped to a negative size.
  static int passThroughSize(unsigned n) {
    if (n > static_cast<unsigned>(std::numeric_limits<int>::max()))
      TenslError("The resampler's output block exceeds the largest vector.");
    return static_cast<int>(n);
  }

  // Outputs of a block of n samples, less the leading outputs still to drop.
  int countFor(unsigned n) const {
    const std::uint64_t np = static_cast<std::uint64_t>(n) * up_;
    const std::uint64_t r = np % down_;
    const double exact = double(np) / double(down_);
    long long count = static_cast<long long>(phase_ < r ? std::ceil(exact) : std::floor(exact));
    count -= skipLeft_;
    if (count > std::numeric_limits<int>::max())
      TenslError("The resampler's output block exceeds the largest vector.");
    return count < 0 ? 0 : static_cast<int>(count);
  }

  Vector history_;
  Matrix polyphase_[2];
  std::uint32_t up_;
  std::uint32_t down_;
  std::uint32_t phase_;
  int tapsPerPhase_;
  int filterLength_;
  int delay_;
  std::int32_t skipLeft_;
  int maxBlockSize_;
  bool firstBlock_;
  bool enabled_;
};

using DoubleResampler = Resampler<tensl::Container::VectorRange<double, tensl::tensl_tag>>;

}  // namespace zorvancommon

#endif
