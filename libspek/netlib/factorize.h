// Factorisation shared by the real and complex table set-up.
#pragma once

namespace libspek_implementation {
namespace netlib {
namespace detail {

// Fills ifac[0] = n, ifac[1] = number of factors, ifac[2..] = factors.
// Trial divisors: the four entries of `first` in order, then 7, 9, 11, ...
// A factor 2 found after other factors is moved to the front of the list.
// For n < 2 the list is left empty (factor count 0).
inline void factorize(int n, const int* first, int* ifac) {
  int nf = 0;
  int rest = n;
  int j = 0;
  int d = 0;
  while (rest > 1) {
    d = j < 4 ? first[j] : d + 2;
    ++j;
    // Past the first four divisors every prime below d is gone, so a rest
    // smaller than d*d is itself prime: it is the next (and last) factor.
    if (j > 4 && static_cast<long long>(d) * d > rest) d = rest;
    while (rest % d == 0) {
      ++nf;
      ifac[nf + 1] = d;
      rest /= d;
      if (d == 2 && nf > 1) {
        for (int i = nf; i >= 2; --i) ifac[i + 1] = ifac[i];
        ifac[2] = 2;
      }
      if (rest == 1) break;
    }
  }
  ifac[0] = n;
  ifac[1] = nf;
}

}  // namespace detail
}  // namespace netlib
}  // namespace libspek_implementation
