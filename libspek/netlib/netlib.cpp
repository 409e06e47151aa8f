// Temporary exact-DFT implementation of the kernel interface; the mixed-radix
// kernels replace it.
#include "libspek/netlib/netlib.h"

#include <cmath>

namespace libspek_implementation {
namespace netlib {
namespace {

// Every transform goes through one quadratic-time sum, naive, which writes to a separate buffer.
// The real transforms widen their data to complex form and convert to or from the packed layout
// around that call, while the complex ones copy the result back over the input. The tables are
// allocated for the caller, but the transforms here ignore them.
constexpr long double kTwoPi = 6.283185307179586476925286766559L;

// Unscaled DFT of n complex values (interleaved) into out, sign -1 or +1.
template <typename T>
void naive(int n, const T* in, T* out, int sign) {
  for (long k = 0; k < n; ++k) {
    long double re = 0, im = 0;
    for (long j = 0; j < n; ++j) {
      // Reducing j*k modulo n keeps the angle within one turn, where sine and cosine lose less
      // precision: for n = 5, j = 3, k = 4 the product 12 becomes 2.
      const long double a = sign * kTwoPi * static_cast<long double>((j * k) % n) / n;
      const long double c = std::cos(a), s = std::sin(a);
      re += in[2 * j] * c - in[2 * j + 1] * s;
      im += in[2 * j] * s + in[2 * j + 1] * c;
    }
    out[2 * k] = static_cast<T>(re);
    out[2 * k + 1] = static_cast<T>(im);
  }
}

template <typename T>
void make_tables(int n, int size, T*& wsave, int*& ifac) {
  wsave = new T[size];
  ifac = new int[kFactorListSize];
  ifac[0] = n;
  ifac[1] = 0;
}

}  // namespace

template <typename T> void dffti(int n, T*& wsave, int*& ifac) {
  make_tables(n, n > 0 ? 2 * n : 1, wsave, ifac);
}
template <typename T> void zffti(int n, T*& wsave, int*& ifac) {
  make_tables(n, n > 0 ? 4 * n : 1, wsave, ifac);
}

template <typename T> void dfftf(int n, T* r, T* /*wsave*/, int* /*ifac*/) {
  // One point is its own transform, and r[1] would not exist.
  if (n < 2) return;
  T* in = new T[2 * n];
  T* out = new T[2 * n];
  for (int j = 0; j < n; ++j) { in[2 * j] = r[j]; in[2 * j + 1] = 0; }
  naive(n, in, out, -1);
  r[0] = out[0];
  if (n % 2 == 0) {
    // out[n] is the real part of bin n/2; its imaginary part is zero for real input, so one slot
    // is enough.
    r[1] = out[n];
    for (int k = 1; k < n / 2; ++k) { r[2 * k] = out[2 * k]; r[2 * k + 1] = out[2 * k + 1]; }
  } else {
    const int m = (n - 1) / 2;
    // The top bin is split: for n = 5, m = 2, its imaginary part out[5] goes to r[1] and its real
    // part out[4] to r[4].
    r[1] = out[2 * m + 1];
    for (int k = 1; k < m; ++k) { r[2 * k] = out[2 * k]; r[2 * k + 1] = out[2 * k + 1]; }
    r[n - 1] = out[2 * m];
  }
  delete[] in;
  delete[] out;
}

template <typename T> void dfftb(int n, T* r, T* /*wsave*/, int* /*ifac*/) {
  if (n < 2) return;
  T* in = new T[2 * n];
  T* out = new T[2 * n];
  for (int j = 0; j < 2 * n; ++j) in[j] = 0;
  in[0] = r[0];
  int m;
  if (n % 2 == 0) {
    in[n] = r[1];
    m = n / 2 - 1;
  } else {
    m = (n - 1) / 2;
    in[2 * m] = r[n - 1];
    in[2 * m + 1] = r[1];
    // Bin m is already filled from its split slots, so the pair copy must stop before it; m is
    // restored afterwards so that this bin is mirrored too.
    --m;
  }
  for (int k = 1; k <= m; ++k) { in[2 * k] = r[2 * k]; in[2 * k + 1] = r[2 * k + 1]; }
  if (n % 2 != 0) ++m;
  // Bin n-k is the conjugate of bin k, which makes the inverse real, so only the real parts are
  // kept below.
  for (int k = 1; k <= m; ++k) { in[2 * (n - k)] = in[2 * k]; in[2 * (n - k) + 1] = -in[2 * k + 1]; }
  naive(n, in, out, 1);
  const T s = static_cast<T>(1.0 / n);
  for (int j = 0; j < n; ++j) r[j] = out[2 * j] * s;
  delete[] in;
  delete[] out;
}

template <typename T> void zfftf(int n, T* c, T* /*wsave*/, int* /*ifac*/) {
  if (n < 2) return;
  T* out = new T[2 * n];
  naive(n, c, out, -1);
  for (int j = 0; j < 2 * n; ++j) c[j] = out[j];
  delete[] out;
}

template <typename T> void zfftb(int n, T* c, T* /*wsave*/, int* /*ifac*/) {
  if (n < 2) return;
  T* out = new T[2 * n];
  naive(n, c, out, 1);
  // The 1/n factor makes a forward and backward pair return the original values.
  const T s = static_cast<T>(1.0 / n);
  for (int j = 0; j < 2 * n; ++j) c[j] = out[j] * s;
  delete[] out;
}

template void dffti<float>(int, float*&, int*&);
template void dffti<double>(int, double*&, int*&);
template void dfftf<float>(int, float*, float*, int*);
template void dfftf<double>(int, double*, double*, int*);
template void dfftb<float>(int, float*, float*, int*);
template void dfftb<double>(int, double*, double*, int*);
template void zffti<float>(int, float*&, int*&);
template void zffti<double>(int, double*&, int*&);
template void zfftf<float>(int, float*, float*, int*);
template void zfftf<double>(int, double*, double*, int*);
template void zfftb<float>(int, float*, float*, int*);
template void zfftb<double>(int, double*, double*, int*);

}  // namespace netlib
}  // namespace libspek_implementation
