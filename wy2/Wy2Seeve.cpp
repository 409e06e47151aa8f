// Sorting of partial sets and the harmonic sieve.
#include "wy2/Wy2Seeve.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <stdexcept>

namespace Wy2 {

namespace {
// Relies on the states from WY_PEAK to WY_PARTIAL_END being consecutive values.
inline bool present(const PartialSet::PartialParam& e) {
  return e.state >= WY_PEAK && e.state <= WY_PARTIAL_END;
}

// Both comparators put present entries first, so the scan at the end can stop at the first absent
// one and still count correctly. A comparator without that property would make the result too
// small.
template <typename Cmp> int sortPartials(PartialSet& set, int count, Cmp cmp) {
  if (set.empty()) return 0;
  int m = set.size();
  if (count < 0) {
    std::sort(set.begin(), set.end(), cmp);
  } else {
    // Asking for more places than there are entries sorts the whole set. Entries behind the first
    // m are left in no particular order.
    m = std::min(count, set.size());
    std::partial_sort(set.begin(), set.begin() + m, set.end(), cmp);
  }
  int n = 0;
  while (n < m && present(set[n])) ++n;
  return n;
}
}  // namespace

bool f_cmp(const PartialSet::PartialParam& a, const PartialSet::PartialParam& b) {
  const bool pa = present(a), pb = present(b);
  if (pa != pb) return pa;
  // Undefined values sort last, which keeps the order strict and weak.
  if (std::isnan(a.freq)) return false;
  if (std::isnan(b.freq)) return true;
  return a.freq < b.freq;
}

bool a_cmp(const PartialSet::PartialParam& a, const PartialSet::PartialParam& b) {
  const bool pa = present(a), pb = present(b);
  if (pa != pb) return pa;
  // Undefined amplitudes go last among their group, by the same rule as in f_cmp.
  if (std::isnan(a.amp)) return false;
  if (std::isnan(b.amp)) return true;
  return a.amp > b.amp;
}

int Wy2FreqSortPartials(PartialSet& set, int count) { return sortPartials(set, count, f_cmp); }
int Wy2AmplSortPartials(PartialSet& set, int count) { return sortPartials(set, count, a_cmp); }

int Wy2Seeve(PartialSet& peaks, PartialSet& harmonics, float f0, float tolerance, float sampleRate,
             int maxHarmonic, double inharmonicity) {
  if (&peaks == &harmonics) {
    // One set cannot be read and rewritten slot by slot at once.
    std::fputs(" Wy2Seeve in place processing not supported !\n", stderr);
    return 0;
  }
  harmonics.clear();
  if (!(f0 > 0.f)) return 0;

  const double B = inharmonicity;
  double hs;
  if (B == 0.0) {
    // Counts the harmonics up to half the sample rate: 44100 / (2 * 100) = 220.5, so 220 slots.
    hs = sampleRate / (2.0f * f0);
  } else {
    const float sr2 = sampleRate * sampleRate;
    // Harmonic h lies at h * f0 * sqrt(1 + B * h * h). Setting this to half the sample rate and
    // squaring gives a quadratic in h * h, whose root is taken below. With f0 = 100, B = 0.0001
    // and a rate of 44100, hs is about 132.7, against 220.5 without stretching.
    const double Q = sr2 / (4.0 * f0 * f0 * B) + 1.0 / (4.0 * B * B);
    // Needs a negative B: the series then turns back before it reaches half the sample rate.
    if (Q < 0) {
      char msg[256];
      std::snprintf(msg, sizeof msg,
                    "PartialSet::Wy2Seeve(...) inharmonicity %g does not allow to reach "
                    "samplerate for f0 %g and srate %g\n",
                    B, static_cast<double>(f0), static_cast<double>(sampleRate));
      throw std::runtime_error(msg);
    }
    hs = std::sqrt(std::fabs(-0.5 / B + std::sqrt(Q)));
  }
  // A tiny f0 (or a huge rate) would ask for an unbounded number of slots.
  int Hs = 0;
  if (hs >= 1.0) Hs = hs < kWy2MaxHarmonics ? static_cast<int>(hs) : kWy2MaxHarmonics;
  // The value -1 asks for as many harmonics as fit; other values below 1 end in the return of 0.
  const int H = maxHarmonic == -1 ? Hs : std::min(maxHarmonic, Hs);
  if (H <= 0) return 0;

  // Percent becomes a fraction. The cap at 0.5 keeps the windows of neighbouring harmonics from
  // overlapping.
  const float tol = static_cast<float>(std::min(0.5, tolerance * 0.01));
  // Makes all H slots at once. A harmonic without a matching peak keeps its default entry, so slot
  // h - 1 stands for harmonic h throughout.
  harmonics.addToSet(PartialSet::PartialParam(), H - 1);
  // The rising order lets cursor move forward only, so the peaks are passed once for all harmonics
  // together.
  const int n = Wy2FreqSortPartials(peaks, -1);

  const float invF0 = 1.0f / f0;
  const bool stretched = B != 0.0;
  const float Bf = static_cast<float>(B);
  auto expected = [&](int h) -> float {
    if (h <= 0) return 0.f;
    const float hf = static_cast<float>(h);
    return hf * f0 * static_cast<float>(std::sqrt(static_cast<double>(hf * hf * Bf + 1.0f)));
  };
  float fPrev = 0.f, fCur = stretched ? expected(1) : 0.f;

  int count = 0;
  int cursor = 0;
  for (int h = 1; h <= H; ++h) {
    float fNext = 0.f;
    float lower = 0.f, upper = 0.f;
    if (stretched) {
      fNext = expected(h + 1);
      // The window reaches the fraction tol of the way to each neighbour: with tol 0.03 and
      // harmonics at 100 and 200, the first spans 97 to 103.
      lower = fCur * (1.0f - tol) + tol * fPrev;
      upper = fCur * (1.0f - tol) + tol * fNext;
    }
    int best = -1;
    float bestAmp = -1.f;
    while (cursor < n) {
      const PartialSet::PartialParam& e = peaks[cursor];
      if (!present(e)) {
        ++cursor;
        continue;
      }
      if (!stretched) {
        // A peak belongs to its nearest harmonic: 251 Hz over f0 = 100 gives 2.51, which rounds to
        // 3, but its deviation of 0.49 passes only a wide tolerance.
        const float ratio = e.freq * invF0;
        const float rr = ratio + 0.5f;
        const double r = rr < 2147483647.f ? std::trunc(rr) : 2147483647.0;
        if (r < h) {
          ++cursor;
          continue;
        }
        // The cursor stays on this peak, which a later harmonic will examine.
        if (r > h) break;
        const float dev = ratio - static_cast<float>(h);
        // The strict amplitude test lets the lower-frequency peak win a tie. Starting from -1
        // allows a peak of amplitude 0 to be chosen.
        if (dev * dev < tol * tol && e.amp > bestAmp) {
          best = cursor;
          bestAmp = e.amp;
        }
        ++cursor;
      } else {
        if (e.freq < lower) {
          ++cursor;
          continue;
        }
        if (e.freq >= upper) break;
        if (e.amp > bestAmp) {
          best = cursor;
          bestAmp = e.amp;
        }
        ++cursor;
      }
    }
    if (best >= 0) {
      PartialSet::PartialParam copy = peaks[best];
      if (harmonics.addToSet(copy, h - 1) >= 0) {
        StaticIdent::updateIdent(h);
        harmonics[h - 1].ident = h;
        harmonics[h - 1].state = WY_PARTIAL;
        ++count;
      }
    }
    // Each expected frequency is computed once and handed down as the window moves on.
    fPrev = fCur;
    fCur = fNext;
  }
  return count;
}

}  // namespace Wy2
