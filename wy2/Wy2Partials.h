// Frames of the peak and partial library: the abstract frame, partial sets,
// chord sets, the process-wide partial ident counter and the frame operations
// that work on partial sets index by index.
#pragma once

#include <atomic>
#include <cstddef>
#include <vector>

namespace Wy2 {

class PartialSet;
class ChordSet;

// Entry states shared by partial sets and chord sets.
enum Wy2State { WY_EMPTY = 0, WY_PEAK = 1, WY_PARTIAL = 2, WY_PARTIAL_END = 3, WY_HELD = 4 };

// One instant of peaks or partials.
class Wy2Frame {
 public:
  virtual ~Wy2Frame() {}
  virtual int interpolate(const Wy2Frame& left, const Wy2Frame& right) = 0;
  virtual int size() const = 0;
  virtual bool empty() const = 0;
  virtual void clear() = 0;
  virtual Wy2Frame* clone() const = 0;
  virtual int syncToLeft(const Wy2Frame& leftFrame) = 0;

 protected:
  Wy2Frame() = default;
  Wy2Frame(const Wy2Frame&) = default;
  Wy2Frame& operator=(const Wy2Frame&) = default;
};

// Highest partial ident seen by the process. The counter is an atomic maximum,
// so it needs no set-up and never blocks (the audio thread raises it).
class StaticIdent {
 public:
  static std::atomic<int> maxIdent;
  static int newIdent();
  static int updateIdent(int value);
};

// |ident| without overflow for the most negative int.
inline int wy_absIdent(int ident) {
  return ident < 0 ? (ident == -2147483647 - 1 ? 2147483647 : -ident) : ident;
}

class PartialSet : public Wy2Frame {
 public:
  struct PartialParam {
    int ident = 0;
    float freq = 0.f;
    float amp = 0.f;
    float phase = 0.f;
    double holdTime = 0.0;
    int state = 0;
  };

  double time = 0.0;
  double holdDuration = 0.0;

  PartialSet() = default;
  PartialSet(const PartialSet&) = default;
  PartialSet& operator=(const PartialSet&) = default;
  ~PartialSet() override {}

  // Conversion from a chord frame: every non-empty chord entry becomes a partial.
  PartialSet& operator=(const ChordSet& chords);

  int size() const override { return static_cast<int>(entries_.size()); }
  bool empty() const override { return entries_.empty(); }
  void clear() override { entries_.clear(); }
  Wy2Frame* clone() const override;

  // Stores a copy of entry at index (grown with empty slots), or for a negative
  // index in the first slot whose ident is 0 (appended when none). Returns the
  // index used, or -1 when the set cannot grow (the set is then unchanged).
  int addToSet(const PartialParam& entry, int index);
  // Index of the lowest partial (state 2 or 3), -1 when there is none.
  int getFundamental() const;

  // One partial between two partials along a cubic phase track (t: offset from
  // left, T: interval, r: amplitude fraction). Returns 1, or 0 for T = 0.
  static int interpolate(const PartialParam& left, const PartialParam& right, double t, double T,
                         float r, int ident, PartialParam& out);
  // This set at its own time between left and right. Returns 1.
  int interpolate(const PartialSet& left, const PartialSet& right);
  int interpolate(const Wy2Frame& left, const Wy2Frame& right) override;
  // Aligns this frame's entries by ident to the frame before it.
  int syncToLeft(const Wy2Frame& leftFrame) override;

  PartialParam& operator[](int i) { return entries_[static_cast<std::size_t>(i)]; }
  const PartialParam& operator[](int i) const { return entries_[static_cast<std::size_t>(i)]; }
  PartialParam* begin() { return entries_.data(); }
  PartialParam* end() { return entries_.data() + entries_.size(); }
  const PartialParam* begin() const { return entries_.data(); }
  const PartialParam* end() const { return entries_.data() + entries_.size(); }
  // Room for n entries without further allocation.
  void reserve(int n) {
    if (n > 0) entries_.reserve(static_cast<std::size_t>(n));
  }
  int capacity() const { return static_cast<int>(entries_.capacity()); }

 private:
  std::vector<PartialParam> entries_;
};

class ChordSet : public Wy2Frame {
 public:
  struct PartialParam {
    int ident = 0;
    float freq = 0.f;
    float amp = 0.f;
    float phase = 0.f;
    int state = 0;
  };

  double time = 0.0;

  ChordSet() = default;
  ChordSet(const ChordSet&) = default;
  ChordSet& operator=(const ChordSet&) = default;
  ~ChordSet() override {}

  int size() const override { return static_cast<int>(entries_.size()); }
  bool empty() const override { return entries_.empty(); }
  void clear() override { entries_.clear(); }
  Wy2Frame* clone() const override;

  // As PartialSet::addToSet, but a negative slot reuses the first slot in state 0.
  int addToSet(const PartialParam& entry, int slot);

  // The left entry carried on by t seconds at its own frequency; returns 0 (with
  // a warning) when the left entry ends, else 1. right, T and r are not used.
  static int interpolate(const PartialParam& left, const PartialParam& right, double t, double T,
                         float r, int ident, PartialParam& out);
  int interpolate(const ChordSet& left, const ChordSet& right);
  int interpolate(const Wy2Frame& left, const Wy2Frame& right) override;
  int syncToLeft(const Wy2Frame& leftFrame) override;

  PartialParam& operator[](int i) { return entries_[static_cast<std::size_t>(i)]; }
  const PartialParam& operator[](int i) const { return entries_[static_cast<std::size_t>(i)]; }

 private:
  bool grow(int n);  // grows to n entries with empty slots; false when it cannot
  std::vector<PartialParam> entries_;
};

// Phase of every partial replaced by its phase under time reversal.
void Wy2ReversePartialSet(PartialSet& set);

// Transposition and stretching with coherent phases.
float wy_transposition_phase_factor(const PartialSet::PartialParam& cur,
                                    const PartialSet::PartialParam& prev, double dt, float rCur,
                                    float rPrev, float* phaseAdvance);
float wy_transposition_phase_factor(const PartialSet& cur, const PartialSet& prev, int index,
                                    float rCur, float rPrev, float* phaseAdvance);
int Wy2FreqTransp(const PartialSet::PartialParam& in, PartialSet::PartialParam& out,
                  const PartialSet::PartialParam& prevIn, const PartialSet::PartialParam& prevOut,
                  double dt, float rStart, float rEnd);
int Wy2StretchAndTranspose(const PartialSet::PartialParam& in, PartialSet::PartialParam& out,
                           const PartialSet::PartialParam& prevIn,
                           const PartialSet::PartialParam& prevOut, double dt, float stretch,
                           float rStart, float rEnd);
int Wy2FreqTransp(const PartialSet& in, PartialSet& out, const PartialSet& prevIn,
                  const PartialSet& prevOut, float rStart, float rEnd);
int Wy2StretchAndTranspose(const PartialSet& in, PartialSet& out, const PartialSet& prevIn,
                           const PartialSet& prevOut, float stretch, float rStart, float rEnd);

// Spectral envelope (n values spanning 0 .. 0.5*A*B Hz) and time scaling.
int Wy2MultSpectralEnv(const PartialSet& in, PartialSet& out, const float* env, float A, float B,
                       int n, int keepEnergy);
int Wy2SetSpectralEnv(const PartialSet& in, PartialSet& out, const float* env, float A, float B,
                      int n, int keepEnergy);
int Wy2TimeScaling(const PartialSet& cur, PartialSet& out, const PartialSet& prevIn,
                   const PartialSet& prevOut, float factor);

// Wraps a phase into [-pi, pi] by the nearest whole turn, halves away from zero.
double wy_wrapPhase(double phase);

}  // namespace Wy2
