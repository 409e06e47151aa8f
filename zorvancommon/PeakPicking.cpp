// Local maxima of a spectrum frame.
#include <algorithm>

#include "zorvancommon/ChromaNote.h"

namespace zorvancommon {

// Scans left to right, trying the cheap neighbour test before the window tests.
void Fcomparepics2(const ConstDoubleRange& x, int w, int w2, double ratio, PeakList& out) {
  out.clear();
  out.set_is_column(true);
  const int n = x.size();
  const double* v = x.data();
  w = std::max(w, 0);
  w2 = std::max(w2, 0);
  if (n == 0) return;
  // A lone point counts as a peak whatever its value; with two points the strictly larger one
  // wins, and neither w nor ratio is consulted.
  if (n == 1) {
    out.push_back(1);
    return;
  }
  if (n == 2) {
    if (v[0] > v[1]) out.push_back(1);
    if (v[1] > v[0]) out.push_back(2);
    return;
  }
  double mn = v[0];
  for (int i = 1; i < n; ++i)
    if (v[i] < mn) mn = v[i];

  int i = 0;
  while (i < n) {
    const double xi = v[i];
    bool neighbours;
    if (i == 0)
      neighbours = xi > v[1];
    else if (i == n - 1)
      neighbours = xi > v[n - 2];
    else
      neighbours = xi > v[i - 1] && xi >= v[i + 1];
    if (!neighbours) {
      ++i;
      continue;
    }
    bool ok = true;
    // An equal value on the left rejects the point while one on the right does not, so the
    // leftmost of equal maxima within w is kept: 1, 3, 3, 2 yields only position 2.
    for (int j = std::max(0, i - w); ok && j < i; ++j)
      if (v[j] >= xi) ok = false;
    // Added in 64 bits, as a half window near the int limit would overflow i + w.
    const int hiW = static_cast<int>(std::min<long long>(n - 1, static_cast<long long>(i) + w));
    for (int j = i + 1; ok && j <= hiW; ++j)
      if (v[j] > xi) ok = false;
    if (ok && ratio > 0.0) {
      const int lo = std::max(0, i - w2);
      const int hi = static_cast<int>(std::min<long long>(n - 1, static_cast<long long>(i) + w2));
      double sum = 0.0;
      for (int j = lo; j <= hi; ++j) sum += v[j];
      const double mean = sum / (hi - lo + 1);
      // For 0, 4, 0 with w2 = 1 and ratio 2, the bound is 4/3 * 2, about 2.67, and the 4 passes.
      ok = xi > (mean - mn) * ratio;
    }
    if (ok) out.push_back(i + 1);
    // The point after a candidate that passed the neighbour test is not above
    // it, so it cannot pass that test itself.
    i += 2;
  }
}

}  // namespace zorvancommon
