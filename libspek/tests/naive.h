// Reference transforms for the tests: direct sums in long double.
#pragma once

#include <cmath>
#include <complex>
#include <random>
#include <vector>

namespace spektest {

using cld = std::complex<long double>;
const long double kPi = 3.141592653589793238462643383279502884L;

// Unscaled DFT with exponent sign `sign`.
inline std::vector<cld> dft(const std::vector<cld>& x, int sign) {
  const std::size_t n = x.size();
  std::vector<long double> c(n), s(n);
  for (std::size_t j = 0; j < n; ++j) {
    const long double a = 2.0L * kPi * (long double)j / (long double)n;
    c[j] = std::cos(a);
    s[j] = sign * std::sin(a);
  }
  std::vector<cld> X(n);
  for (std::size_t k = 0; k < n; ++k) {
    long double ar = 0, ai = 0;
    std::size_t idx = 0;
    for (std::size_t j = 0; j < n; ++j) {
      ar += x[j].real() * c[idx] - x[j].imag() * s[idx];
      ai += x[j].real() * s[idx] + x[j].imag() * c[idx];
      idx += k;
      if (idx >= n) idx -= n;
    }
    X[k] = cld(ar, ai);
  }
  return X;
}

// Packed real spectrum of the forward DFT of real x.
inline std::vector<double> packed_dft(const std::vector<double>& x) {
  const std::size_t n = x.size();
  const auto X = dft(std::vector<cld>(x.begin(), x.end()), -1);
  std::vector<double> p(n);
  if (n == 0) return p;
  // S = (Re X0, Im X0, Re X1, Im X1, ...); slot 1 takes S[n].
  std::vector<double> S(2 * n);
  for (std::size_t k = 0; k < n; ++k) {
    S[2 * k] = (double)X[k].real();
    S[2 * k + 1] = (double)X[k].imag();
  }
  for (std::size_t i = 0; i < n; ++i) p[i] = S[i];
  if (n >= 2) p[1] = S[n];
  return p;
}

// Unscaled DCT-II.
inline std::vector<double> dct2(const std::vector<double>& x) {
  const std::size_t n = x.size();
  // cos(pi (2j + 1) k / (2n)) from a table over the index (2j + 1) k mod 4n.
  std::vector<long double> c(4 * n);
  for (std::size_t i = 0; i < 4 * n; ++i) c[i] = std::cos(kPi * (long double)i / (2.0L * n));
  std::vector<double> X(n);
  for (std::size_t k = 0; k < n; ++k) {
    long double acc = 0;
    for (std::size_t j = 0; j < n; ++j) acc += x[j] * c[((2 * j + 1) * k) % (4 * n)];
    X[k] = (double)acc;
  }
  return X;
}

inline std::vector<double> random_values(std::size_t n, unsigned seed) {
  std::mt19937 gen(seed);
  std::uniform_real_distribution<double> d(-1.0, 1.0);
  std::vector<double> v(n);
  for (auto& x : v) x = d(gen);
  return v;
}

inline double max_abs_diff(const std::vector<double>& a, const std::vector<double>& b) {
  double e = 0;
  for (std::size_t i = 0; i < a.size() && i < b.size(); ++i) e = std::max(e, std::abs(a[i] - b[i]));
  return e;
}

}  // namespace spektest
