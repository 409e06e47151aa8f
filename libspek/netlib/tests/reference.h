// Independent references for the kernel tests: a directly summed DFT in long
// double whose angles come from (j*k mod n), and the packed real layout.
#pragma once

#include <cmath>
#include <complex>
#include <cstdint>
#include <random>
#include <vector>

namespace netlib_test {

using cld = std::complex<long double>;

constexpr long double kTwoPiL = 6.283185307179586476925286766559L;

// X_k = sum_j x_j exp(sign * 2 pi i j k / n), unscaled.
inline std::vector<cld> naive_dft(const std::vector<cld>& x, int sign) {
  const long long n = static_cast<long long>(x.size());
  std::vector<long double> c(n), s(n);
  for (long long t = 0; t < n; ++t) {
    c[t] = std::cos(kTwoPiL * t / n);
    s[t] = std::sin(kTwoPiL * t / n);
  }
  std::vector<cld> out(n);
  for (long long k = 0; k < n; ++k) {
    long double re = 0, im = 0;
    for (long long j = 0; j < n; ++j) {
      const long long t = (j * k) % n;
      const long double wr = c[t], wi = sign * s[t];
      re += x[j].real() * wr - x[j].imag() * wi;
      im += x[j].real() * wi + x[j].imag() * wr;
    }
    out[k] = cld(re, im);
  }
  return out;
}

// Packed real spectrum of the bins X_0 .. X_{n/2} of a real signal.
inline std::vector<long double> pack(const std::vector<cld>& X) {
  const int n = static_cast<int>(X.size());
  std::vector<long double> r(n);
  r[0] = X[0].real();
  const int m = (n - 1) / 2;
  const int pairs = n % 2 == 0 ? m : m - 1;
  for (int k = 1; k <= pairs; ++k) {
    r[2 * k] = X[k].real();
    r[2 * k + 1] = X[k].imag();
  }
  if (n % 2 == 0) {
    r[1] = X[n / 2].real();
  } else {
    // The pair of the top bin m is split: Im into slot 1, Re into slot n-1.
    r[1] = X[m].imag();
    r[n - 1] = X[m].real();
  }
  return r;
}

// Full Hermitian spectrum described by a packed real spectrum.
inline std::vector<cld> unpack(const std::vector<long double>& r) {
  const int n = static_cast<int>(r.size());
  std::vector<cld> X(n);
  X[0] = cld(r[0], 0);
  const int m = (n - 1) / 2;
  for (int k = 1; k <= m; ++k) {
    if (n % 2 == 1 && k == m)
      X[k] = cld(r[n - 1], r[1]);
    else
      X[k] = cld(r[2 * k], r[2 * k + 1]);
    X[n - k] = std::conj(X[k]);
  }
  if (n % 2 == 0) X[n / 2] = cld(r[1], 0);
  return X;
}

inline std::vector<double> random_values(std::size_t count, std::uint32_t seed) {
  std::mt19937 gen(seed);
  std::uniform_real_distribution<double> d(-1.0, 1.0);
  std::vector<double> v(count);
  for (auto& x : v) x = d(gen);
  return v;
}

}  // namespace netlib_test
