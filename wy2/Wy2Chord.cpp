// Chord sets: partials that keep frequency and amplitude while their phase runs on.
#include <cmath>
#include <cstdio>
#include <new>
#include <stdexcept>

#include "wy2/Wy2Partials.h"

namespace Wy2 {

namespace {
constexpr double kTwoPi = 6.283185307179586;
constexpr double kInvTwoPi = 0.15915494309189535;

// Phase phi of a partial of frequency f carried on by dt seconds, in [-pi, pi].
float advancePhase(float phi, float f, double dt) {
  const double x = static_cast<double>(phi) + kTwoPi * static_cast<double>(f) * dt;
  const double q = x * kInvTwoPi;
  // Adding half a cycle away from zero before truncating gives the nearest whole number of cycles,
  // for negative dt too. With phi 0, f 440 and dt 0.01, q is 4.4 and n is 4, which leaves 0.4
  // cycle, about 2.513 rad.
  const double n = std::trunc(q >= 0 ? q + 0.5 : q - 0.5);
  return static_cast<float>(x - kTwoPi * n);
}

const char kContAfterEnd[] = "ChordSet::interpolate sets a cont after end \n";
}  // namespace

// The caller owns the returned frame; if copying the entries throws, the half-built copy is
// deleted first.
Wy2Frame* ChordSet::clone() const {
  ChordSet* copy = new ChordSet;
  try {
    copy->time = time;
    copy->entries_.reserve(entries_.size());
    copy->entries_ = entries_;
  } catch (...) {
    delete copy;
    throw;
  }
  return copy;
}

// Never shrinks the set. A failed allocation leaves the entries as they were; a successful growth
// may invalidate references into entries_.
bool ChordSet::grow(int n) {
  if (n <= size()) return true;
  try {
    entries_.resize(static_cast<std::size_t>(n));
    return true;
  } catch (const std::bad_alloc&) {
    return false;
  } catch (const std::length_error&) {
    return false;
  }
}

// A slot of 0 or more is overwritten whatever it holds; a negative one means the first entry with
// state 0, else a new one at the end. Returns the slot used, or -1 when the set cannot grow.
int ChordSet::addToSet(const PartialParam& entry, int slot) {
  if (slot >= 0) {
    if (slot == 2147483647 || !grow(slot + 1)) return -1;
    entries_[static_cast<std::size_t>(slot)] = entry;
    return slot;
  }
  const int n = size();
  for (int i = 0; i < n; ++i)
    if (entries_[static_cast<std::size_t>(i)].state == 0) {
      entries_[static_cast<std::size_t>(i)] = entry;
      return i;
    }
  if (n == 2147483647 || !grow(n + 1)) return -1;
  entries_[static_cast<std::size_t>(n)] = entry;
  return n;
}

int ChordSet::interpolate(const PartialParam& left, const PartialParam& /*right*/, double t,
                          double /*T*/, float /*r*/, int ident, PartialParam& out) {
  const PartialParam a = left;  // out may alias left
  out.ident = ident;
  out.freq = a.freq;
  out.amp = a.amp;
  out.phase = advancePhase(a.phase, a.freq, t);
  out.state = WY_PARTIAL;
  // out is already filled here, so an ended partial still yields a running entry; only the message
  // and the 0 tell.
  if (a.state == WY_PARTIAL_END) {
    std::fwrite(kContAfterEnd, 1, sizeof(kContAfterEnd) - 1, stderr);
    return 0;
  }
  return 1;
}

// This frame's own time selects the case, and between the frames the phase comes from left alone.
// With left at 1.000, right at 1.010 and this frame at 1.004, a 250 Hz partial runs on 0.004 s,
// one whole cycle, so its phase stays the same.
int ChordSet::interpolate(const ChordSet& left, const ChordSet& right) {
  const double tau = time, ta = left.time, tb = right.time;
  // Work on copies so that left or right may be this frame.
  const std::vector<PartialParam> la = left.entries_;
  const std::vector<PartialParam> rb = right.entries_;
  clear();
  const int na = static_cast<int>(la.size()), nb = static_cast<int>(rb.size());
  if (!(tau > ta) && !(tau < ta)) {
    entries_ = la;
  } else if (tau < ta) {
    entries_.resize(la.size());
    for (int i = 0; i < na; ++i) {
      const PartialParam& e = la[static_cast<std::size_t>(i)];
      if (e.state == WY_EMPTY || e.state == WY_PEAK) continue;
      interpolate(e, e, tau - ta, 0.0, 0.f, e.ident, entries_[static_cast<std::size_t>(i)]);
    }
  } else if (tau < tb) {
    const int n = na < nb ? na : nb;
    entries_.resize(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i) {
      const PartialParam& a = la[static_cast<std::size_t>(i)];
      const PartialParam& b = rb[static_cast<std::size_t>(i)];
      // Partials pair by slot without a search, so an ident must sit in the same slot of both
      // frames.
      if (a.state == WY_EMPTY || b.state == WY_EMPTY || a.ident != b.ident) continue;
      interpolate(a, b, tau - ta, tb - ta, 0.f, a.ident, entries_[static_cast<std::size_t>(i)]);
    }
  } else if (!(tau > tb)) {
    entries_ = rb;
  } else {
    entries_.resize(rb.size());
    for (int i = 0; i < nb; ++i) {
      const PartialParam& e = rb[static_cast<std::size_t>(i)];
      if (e.state == WY_EMPTY || e.state == WY_PARTIAL_END) continue;
      interpolate(e, e, tau - tb, 0.0, 0.f, e.ident, entries_[static_cast<std::size_t>(i)]);
    }
  }
  return 1;
}

int ChordSet::interpolate(const Wy2Frame& left, const Wy2Frame& right) {
  const ChordSet* l = dynamic_cast<const ChordSet*>(&left);
  const ChordSet* r = dynamic_cast<const ChordSet*>(&right);
  if (!l || !r) return 0;
  return interpolate(*l, *r);
}

// Reorders this frame so that its partials share slots with the left frame's idents, then
// continues their phases from left. Left idents 5, 7 against 7, 5 here lead to one swap at slot 0.
int ChordSet::syncToLeft(const Wy2Frame& leftFrame) {
  const ChordSet* lp = dynamic_cast<const ChordSet*>(&leftFrame);
  if (!lp)
    throw std::logic_error(
        "ChordSet::syncToLeft(const Wy2Frame &leftFrame) called with leftFrame not being a "
        "Wy2:ChordSet\n");
  const std::vector<PartialParam> left = lp->entries_;  // lp may be this frame
  const double dt = time - lp->time;
  const int nl = static_cast<int>(left.size());
  const int n = size();
  if (nl > n && !grow(nl)) return 0;
  int bound = n;
  for (int i = 0; i < nl; ++i) {
    const PartialParam& L = left[static_cast<std::size_t>(i)];
    if (L.state == WY_EMPTY || L.state == WY_PARTIAL_END) continue;
    if ((*this)[i].ident != L.ident) {
      int j = -1;
      for (int k = 0; k < size(); ++k)
        if ((*this)[k].ident == L.ident) {
          j = k;
          break;
        }
      if (j >= 0) {
        const PartialParam tmp = (*this)[i];
        (*this)[i] = (*this)[j];
        (*this)[j] = tmp;
      } else if ((*this)[i].state != WY_EMPTY) {
        int k = 0;
        // The new slot must be unused in both frames; one that left uses would only be claimed
        // again at its own turn. The search ends at the latest at the larger of nl and bound.
        while (!((k >= nl || left[static_cast<std::size_t>(k)].state == WY_EMPTY) &&
                 (k >= bound || (*this)[k].state == WY_EMPTY)))
          ++k;
        // Copied by value because addToSet takes a reference and may reallocate the entries.
        const PartialParam moved = (*this)[i];
        if (addToSet(moved, k) < 0) return 0;
        if (k + 1 > bound) bound = k + 1;
        // The entry now lives in slot k only; slot i is freed for the left partial.
        (*this)[i] = PartialParam();
      }
    }
    // Bound only now, since addToSet above may have moved the storage. A slot that is empty here
    // stays empty: left's partial is not copied into it.
    PartialParam& E = (*this)[i];
    if (E.state == WY_PARTIAL || E.state == WY_PARTIAL_END) {
      // This frame's state survives the copy, so a partial that ends here still ends.
      const int st = E.state;
      E = L;
      E.phase = advancePhase(L.phase, L.freq, dt);
      E.state = st;
    }
  }
  return 1;
}

}  // namespace Wy2
