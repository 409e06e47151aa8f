// The chroma filter bank: FFT bins onto pitch-class bands.
#include <algorithm>
#include <cmath>
#include <vector>

#include "zorvancommon/ChromaNote.h"

namespace zorvancommon {

void Fcreatefilter_chromaband(int N, double sr, double fmin, double fmax, double res, double tuning,
                              ChromaBank& bank) {
  if (N < 2) TenslError("Fcreatefilter_chromaband: the FFT size must be at least 2.");
  if (!(sr > 0.0) || !std::isfinite(sr))
    TenslError("Fcreatefilter_chromaband: the sample rate must be positive.");
  if (!(tuning > 0.0) || !std::isfinite(tuning))
    TenslError("Fcreatefilter_chromaband: the tuning must be positive.");
  if (!(res > 0.0) || !std::isfinite(res))
    TenslError("Fcreatefilter_chromaband: the resolution must be positive.");
  const double bands = std::round(12.0 / res);
  if (bands < 1.0) TenslError("Fcreatefilter_chromaband: the resolution leaves no chroma band.");
  if (bands > 1e6) TenslError("Fcreatefilter_chromaband: the resolution is too fine.");
  const int nb = static_cast<int>(bands);

  const int nbins = N / 2 + 1;
  std::vector<double> freq(nbins);
  for (int k = 0; k < nbins; ++k) freq[k] = ((k + 1) - 1.0) / N * sr;

  // Bins strictly between fmin and fmax; the last bin never takes part, and
  // neither does bin 0 (no pitch at 0 Hz).
  int i0 = static_cast<int>(std::upper_bound(freq.begin(), freq.end(), fmin) - freq.begin());
  i0 = std::max(i0, 1);
  int i1 = nbins - 1;
  for (int k = i0; k <= nbins - 2; ++k) {
    if (freq[k] >= fmax) {
      i1 = k;
      break;
    }
  }
  i1 -= 1;

  bank.resize_for_assign(nbins, nb);
  bank = 0.0;
  const double pi = 3.141592653589793;
  const double eps = 2.220446049250313e-16;
  const double invRes = 1.0 / res;
  for (int k = i0; k <= i1; ++k) {
    const double m = std::log2(freq[k] / tuning) * 12.0 + 69.0;
    const double v = (m - std::floor((m * eps + m) / 12.0) * 12.0) * invRes;
    const double lower = std::floor(v);
    const double upper = std::ceil(v);
    const double el = std::tanh((1.0 - (v - lower) * 2.0) * pi) * 0.5 + 0.5;
    const double ec = std::tanh((1.0 - (upper - v) * 2.0) * pi) * 0.5 + 0.5;
    // Band numbers taken round the circle: the column of a band is its pitch
    // class, whichever bands the range happens to contain. A position a hair
    // below 0 (just under a C) thus lands on the top band and band 0.
    const int colL = static_cast<int>(((static_cast<long long>(lower) % nb) + nb) % nb);
    const int colC = static_cast<int>(((static_cast<long long>(upper) % nb) + nb) % nb);
    bank(k, colL) = el;
    bank(k, colC) = ec;
  }

  for (int k = 0; k < nbins; ++k) {
    double s = 0.0;
    for (int j = 0; j < nb; ++j) s += bank(k, j);
    if (s != 0.0) {
      const double inv = 1.0 / s;
      for (int j = 0; j < nb; ++j) bank(k, j) *= inv;
    }
  }

  if (res != 1.0) {
    int shift = static_cast<int>(std::ceil((invRes - 1.0) * 0.5));
    shift = ((shift % nb) + nb) % nb;
    if (shift != 0) {
      // Rotate the columns right by shift: the bands just below C come first.
      double* data = bank.data();
      const std::ptrdiff_t rows = nbins;
      std::rotate(data, data + (nb - shift) * rows, data + nb * rows);
    }
  }
}

}  // namespace zorvancommon
