// Partial sets: entry store, fundamental, ident counter, interpolation between
// two frames, alignment by ident, conversion from chord frames.
#include "wy2/Wy2Partials.h"

#include <cmath>
#include <new>
#include <stdexcept>

namespace Wy2 {

namespace {
// Keeps partials in numbered slots and works on pairs of frames slot by slot. syncToLeft reorders
// a frame so that each live partial of the frame before it has the same slot in both, and
// interpolate then blends slots whose idents agree. Both read this set's own time, so it must be
// set before the call. Idents from outside raise a process-wide maximum, which keeps newly issued
// idents distinct from them.
constexpr double kTwoPi = 6.283185307179586;
constexpr double kInvTwoPi = 0.15915494309189535;

// Nearest integer, halves away from zero, kept as a double so that no
// out-of-range value is ever converted to int.
inline double roundAway(double x) { return x >= 0 ? std::trunc(x + 0.5) : std::trunc(x - 0.5); }

inline bool isPartial(int state) { return state == WY_PARTIAL || state == WY_PARTIAL_END; }

// Raised inside syncToLeft when the receiver cannot grow.
struct GrowthFailure {};
}  // namespace

double wy_wrapPhase(double phase) { return phase - kTwoPi * roundAway(phase * kInvTwoPi); }

// ---------------------------------------------------------------- idents

std::atomic<int> StaticIdent::maxIdent{0};

// fetch_add returns the old maximum, so concurrent callers get different idents. The first is 1,
// as 0 marks a free slot.
int StaticIdent::newIdent() { return maxIdent.fetch_add(1) + 1; }

int StaticIdent::updateIdent(int value) {
  int cur = maxIdent.load();
  // A failed exchange reloads cur, so the loop also ends when another thread has already stored a
  // value at least as high.
  while (cur < value && !maxIdent.compare_exchange_weak(cur, value)) {
  }
  return cur < value ? value : cur;
}

// ---------------------------------------------------------------- store

Wy2Frame* PartialSet::clone() const {
  // The caller owns the returned copy; if copying the entries throws, it is deleted here before
  // the exception passes on.
  PartialSet* copy = new PartialSet;
  try {
    copy->time = time;
    copy->holdDuration = holdDuration;
    copy->entries_.reserve(entries_.size());
    copy->entries_ = entries_;
  } catch (...) {
    delete copy;
    throw;
  }
  return copy;
}

int PartialSet::addToSet(const PartialParam& entry, int index) {
  try {
    if (index >= 0) {
      const std::size_t i = static_cast<std::size_t>(index);
      if (i == entries_.size()) {
        entries_.push_back(entry);
      } else {
        // Storing at index 5 in a set of 2 gives 6 entries, with slots 2 to 4 empty.
        if (i > entries_.size()) entries_.resize(i + 1);
        entries_[i] = entry;
      }
      return index;
    }
    const int n = size();
    for (int i = 0; i < n; ++i) {
      if (entries_[static_cast<std::size_t>(i)].ident == 0) {
        entries_[static_cast<std::size_t>(i)] = entry;
        return i;
      }
    }
    if (n == 2147483647) return -1;
    entries_.push_back(entry);
    return n;
  } catch (const std::bad_alloc&) {
    return -1;
  } catch (const std::length_error&) {
    return -1;
  }
}

int PartialSet::getFundamental() const {
  int best = -1;
  for (int i = 0; i < size(); ++i) {
    const PartialParam& e = entries_[static_cast<std::size_t>(i)];
    if (!isPartial(e.state)) continue;
    // The strict comparison keeps the lowest index when frequencies are equal.
    if (best < 0 || e.freq < entries_[static_cast<std::size_t>(best)].freq) best = i;
  }
  return best;
}

// ---------------------------------------------------------------- interpolation

int PartialSet::interpolate(const PartialParam& left, const PartialParam& right, double t, double T,
                            float r, int ident, PartialParam& out) {
  const float Ts = static_cast<float>(T);
  // Tested after narrowing, so an interval too small for a float is refused too, and out stays
  // untouched.
  if (Ts == 0.f) return 0;
  const float invT = 1.0f / Ts;
  const float dTheta = right.phase - left.phase;
  // Whole turns the track must make between the two phases. With 100 and 110 Hz, T = 0.01 and
  // phases 0 and 1, x = 1.05 - 0.159 = 0.891, so M = 1.
  const float x = static_cast<float>((static_cast<double>(left.freq) + right.freq) / 2.0 * Ts -
                                     dTheta * kInvTwoPi);
  const double M = roundAway(x);
  const float wa = static_cast<float>(kTwoPi * left.freq);
  const float wb = static_cast<float>(kTwoPi * right.freq);
  const float s = static_cast<float>((kTwoPi * M + dTheta) * invT);
  // c2 and c3 make the cubic meet both end frequencies and reach the right phase plus M turns at t
  // = T.
  const float c2 = static_cast<float>((3.0 * s - 2.0 * wa - wb) * invT);
  const float c3 = (wa + wb - 2.0f * s) * (invT * invT);

  // The frequency is the slope of the phase track over 2 pi, so it need not lie on a straight line
  // between the ends.
  out.freq = static_cast<float>((wa + 2.0 * c2 * t + 3.0 * c3 * t * t) * kInvTwoPi);
  const double phi = left.phase + wa * t + c2 * t * t + c3 * t * t * t;
  out.phase = static_cast<float>(wy_wrapPhase(phi));
  out.amp = static_cast<float>(static_cast<double>((1.0f - r) * left.amp) + r * right.amp);
  out.ident = ident;
  out.state =
      (left.state == WY_PARTIAL_END || right.state == WY_PARTIAL_END) ? WY_PARTIAL_END : WY_PARTIAL;
  return 1;
}

int PartialSet::interpolate(const PartialSet& left, const PartialSet& right) {
  const double tau = time;
  // At or before the left frame the result is a full copy, so this set's time becomes left.time as
  // well. The negated test sends a NaN time here too.
  if (!(tau > left.time)) {
    if (this != &left) *this = left;
    return 1;
  }
  if (!(tau < right.time)) {
    if (this != &right) *this = right;
    return 1;
  }
  const int na = left.size(), nb = right.size();
  const double T = right.time - left.time;
  const int n = na < nb ? na : nb;
  // Clearing cannot destroy an input: if this set were left or right, its time would have led to
  // one of the returns above.
  clear();
  if (n > 0) entries_.resize(static_cast<std::size_t>(n));
  const double t = tau - left.time;
  const float r = static_cast<float>(t / T);
  // Slots whose idents or states do not fit stay empty, and slots beyond the shorter frame are
  // dropped.
  for (int i = 0; i < n; ++i) {
    const PartialParam& a = left[i];
    const PartialParam& b = right[i];
    if (isPartial(a.state) && isPartial(b.state) && a.ident == b.ident)
      interpolate(a, b, t, T, r, b.ident, (*this)[i]);
  }
  return 1;
}

int PartialSet::interpolate(const Wy2Frame& left, const Wy2Frame& right) {
  const PartialSet* l = dynamic_cast<const PartialSet*>(&left);
  const PartialSet* r = dynamic_cast<const PartialSet*>(&right);
  if (!l || !r) return 0;
  return interpolate(*l, *r);
}

// ---------------------------------------------------------------- alignment

int PartialSet::syncToLeft(const Wy2Frame& leftFrame) {
  // Checked outside the try block, so a wrong frame type reaches the caller as an exception while
  // a failure to grow returns 0.
  const PartialSet* lp = dynamic_cast<const PartialSet*>(&leftFrame);
  if (!lp)
    throw std::logic_error(
        "PartialSet::syncToLeft(const Wy2Frame &leftFrame) called with leftFrame not being a "
        "Wy2:PartialSet\n");
  // Aligning a set to itself changes nothing: every live entry is in place.
  if (lp == this) return 1;
  const PartialSet& left = *lp;
  const double tau = time;
  try {
    const int nL = left.size();
    int n = size();
    if (nL > n && addToSet(PartialParam(), nL - 1) < 0) throw GrowthFailure();
    if (nL <= 0) return 1;

    // A held entry on the left stays live up to and including its holdTime, then its slot is up
    // for reuse.
    auto leftLive = [&](int k) {
      const PartialParam& e = left[k];
      return (e.state >= WY_PEAK && e.state <= WY_PARTIAL_END) ||
             (e.state == WY_HELD && !(tau > e.holdTime));
    };
    auto occupied = [&](int k) {
      const int s = (*this)[k].state;
      return s >= WY_PEAK && s <= WY_HELD;
    };

    for (int i = 0; i < nL; ++i) {
      if (!leftLive(i)) continue;
      const PartialParam& L = left[i];
      if ((*this)[i].ident == L.ident) continue;
      int j = -1;
      for (int k = 0; k < size(); ++k)
        if ((*this)[k].ident == L.ident) {
          j = k;
          break;
        }
      if (j >= 0) {
        // Swapping keeps the displaced entry findable for a later slot: left idents 5, 7 against
        // 7, 5 here need one swap.
        PartialParam tmp = (*this)[i];
        (*this)[i] = (*this)[j];
        (*this)[j] = tmp;
        continue;
      }
      if (occupied(i)) {
        // Finds a slot that no live left entry claims and nothing occupies. With two live on the
        // left and two occupied here, k = 2 and the set grows.
        int k = 0;
        while ((k < nL && leftLive(k)) || (k < n && occupied(k))) ++k;
        // Copied by value because addToSet may reallocate the entries; E below is bound after that
        // call for the same reason.
        const PartialParam moved = (*this)[i];
        if (addToSet(moved, k) < 0) throw GrowthFailure();
        if (k + 1 > n) n = k + 1;
      }
      PartialParam& E = (*this)[i];
      // An entry already held keeps its deadline, so holds do not renew themselves. A new hold at
      // time 1.0 with holdDuration 0.05 lasts until 1.05.
      E.holdTime = (L.state == WY_HELD) ? L.holdTime : left.holdDuration + tau;
      E.freq = 0.f;
      StaticIdent::updateIdent(wy_absIdent(L.ident));
      E.ident = L.ident;
      E.state = WY_HELD;
    }
    return 1;
  } catch (const GrowthFailure&) {
    // Slots handled before the failure keep their changes, so the set may be partly aligned.
    return 0;
  } catch (const std::exception&) {
    return 0;
  }
}

// ---------------------------------------------------------------- conversion, reversal

PartialSet& PartialSet::operator=(const ChordSet& chords) {
  clear();
  time = chords.time;
  const int n = chords.size();
  // One store at the last index creates all slots; if it fails, the set stays empty and the loop
  // does not run.
  if (n >= 1) addToSet(PartialParam(), n - 1);
  holdDuration = 0.0;
  for (int i = 0; i < n && i < size(); ++i) {
    const ChordSet::PartialParam& c = chords[i];
    // Empty chord entries keep their slot, so indices match the chord frame.
    if (c.state == 0) continue;
    PartialParam e;
    e.ident = c.ident;
    e.freq = c.freq;
    e.amp = c.amp;
    e.phase = c.phase;
    e.state = WY_PARTIAL;
    StaticIdent::updateIdent(wy_absIdent(c.ident));
    addToSet(e, i);
  }
  return *this;
}

void Wy2ReversePartialSet(PartialSet& set) {
  constexpr double kPi = 3.141592653589793;
  for (PartialSet::PartialParam& e : set) {
    if (!isPartial(e.state)) continue;
    const double th = e.phase;
    // sin(pi - th) equals sin(th) with the slope reversed. The second branch is the same angle one
    // turn lower, so -1 gives -2.14 and stays within [-pi, pi].
    e.phase = static_cast<float>(th > 0 ? kPi - th : -kPi - th);
  }
}

}  // namespace Wy2
