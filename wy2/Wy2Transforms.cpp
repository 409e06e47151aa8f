// Frame transforms over aligned partial sets: transposition with coherent
// phases, time stretching, spectral envelopes and time scaling.
#include <cfloat>
#include <cmath>

#include "wy2/Wy2Partials.h"

namespace Wy2 {

namespace {
// Derives an output entry or frame from the current input, the previous input and the previous
// output, and reshapes amplitudes by an envelope. Phases are built step by step: the advance
// between two input entries is unwrapped, scaled and added to the previous output phase, so frames
// go through in time order and each result becomes the next prevOut. Frame functions pair entries
// by slot index and ident, which is why the sets must be aligned beforehand. No state is kept
// between calls except what the caller passes in.
constexpr double kTwoPi = 6.283185307179586;
constexpr double kInvTwoPi = 0.15915494309189535;
constexpr double kEps = 2.220446049250313e-16;

// Halves go away from zero, so 2.5 gives 3 and -2.5 gives -3. The results serve as whole numbers
// of turns.
inline double roundAway(double x) { return x >= 0 ? std::trunc(x + 0.5) : std::trunc(x - 0.5); }
inline bool isPartial(int state) { return state == WY_PARTIAL || state == WY_PARTIAL_END; }

using Entry = PartialSet::PartialParam;

// Unwrapped phase advance of the track from p to c over dt, and the mean of the
// linearly moving factor rS..rE weighted by the track's instantaneous frequency.
void phaseAdvanceAndFactor(const Entry& p, const Entry& c, double dt, float rS, float rE,
                           double& advance, float& rho) {
  // The two phases give the advance only up to whole turns, so the turns come from the mean
  // frequency. With both frequencies 100, dt 0.01 and phases 0 and 1, x is 1 - 0.159 = 0.841,
  // which rounds to 1, and the advance is 6.283 + 1 = 7.283. dt divides below, so callers must
  // keep zero out.
  const double dTheta = static_cast<double>(c.phase) - p.phase;
  const double x = (static_cast<double>(p.freq) + c.freq) / 2.0 * dt - dTheta * kInvTwoPi;
  advance = kTwoPi * roundAway(x) + dTheta;
  const double wp = kTwoPi * p.freq, wc = kTwoPi * c.freq;
  const double s = advance / dt;
  // c2 and c3 shape a cubic phase that starts with slope wp, ends with slope wc and gains advance
  // over dt. N is the mean of factor times slope and D the mean slope, which works out to s, so
  // rho times advance is the phase gained while the factor moves from rS to rE.
  const double c2 = (3.0 * s - 2.0 * wp - wc) / dt;
  const double c3 = (wp + wc - 2.0 * s) / (dt * dt);
  const double kappa = static_cast<double>(rE - rS) / dt;
  const double N = rS * wp + (rS * c2 + kappa * wp / 2.0) * dt +
                   (rS * c3 + 0.6666666666666666 * kappa * c2) * dt * dt +
                   0.75 * kappa * c3 * dt * dt * dt;
  const double D = wp + c2 * dt + c3 * dt * dt;
  const double q = N / D;
  // A track without mean frequency has no weighted mean: take the plain mean.
  rho = (D != 0.0 && std::isfinite(q)) ? static_cast<float>(q)
                                       : static_cast<float>((static_cast<double>(rS) + rE) / 2.0);
}

// Output phase of a continuing partial: previous output phase advanced by the
// scaled input advance, wrapped.
float transposedPhase(const Entry& in, const Entry& prevIn, const Entry& prevOut, double dt,
                      float stretch, float rS, float rE) {
  // An exact zero returns the previous output phase as it is. A tiny dt up to kEps adds nothing
  // but is still wrapped, and neither case reaches the division by dt.
  if (dt == 0.0) return prevOut.phase;
  float incr = 0.f;
  if (std::fabs(dt) > kEps) {
    double adv;
    float rho;
    phaseAdvanceAndFactor(prevIn, in, dt, rS, rE, adv, rho);
    incr = rho * static_cast<float>(adv) * stretch;
  }
  const float y = prevOut.phase + incr;
  return static_cast<float>(wy_wrapPhase(y));
}

// out may be in itself, but not prevIn or prevOut, since the copy would replace phases that the
// loop still reads.
int transposeFrame(const PartialSet& in, PartialSet& out, const PartialSet& prevIn,
                   const PartialSet& prevOut, float stretch, float rS, float rE) {
  const int n = in.size();
  if (&out != &in) out = in;
  const double dt = in.time - prevIn.time;
  for (int i = 0; i < n; ++i) {
    // The copy keeps the untransposed values when out and in are the same set.
    const Entry cur = in[i];
    if (i < prevIn.size() && i < prevOut.size() && isPartial(prevIn[i].state) &&
        prevIn[i].ident == cur.ident)
      out[i].phase = transposedPhase(cur, prevIn[i], prevOut[i], dt, stretch, rS, rE);
    // Every entry is scaled by the factor at the end of the interval, matched or not. An entry
    // without a predecessor in its slot keeps its input phase.
    out[i].freq = rE * cur.freq;
  }
  return 1;
}

// Envelope value at frequency freq for the scale s (entries per Hz).
float envelopeAt(const float* env, int n, float s, float freq) {
  float x = s * freq;
  if (!(x >= 0.f)) x = 0.f;  // negative or undefined frequencies take the first value
  if (x < static_cast<float>(n - 1)) {
    const int k = static_cast<int>(x);
    // For a very large n the float form of n - 1 can round up, so the integer test keeps k + 1
    // inside the table.
    if (k < n - 1) {
      const float t = x - static_cast<float>(k);
      return t * env[k + 1] + (1.f - t) * env[k];
    }
  }
  return env[n - 1];
}

// The n values cover the frequencies from 0 to half of A times B. Without a table or a positive
// span, out is just a copy and the result is still 1.
int applyEnvelope(const PartialSet& in, PartialSet& out, const float* env, float A, float B, int n,
                  int keepEnergy, bool multiply) {
  if (&out != &in) out = in;
  const double span = 0.5 * A * B;
  if (env == nullptr || n < 1 || !(span > 0.0)) return 1;
  const float s = static_cast<float>(n / span);
  float eIn = 0.f, eOut = 0.f;
  const int count = out.size();
  for (int i = 0; i < count; ++i) {
    Entry& e = out[i];
    const bool partial = isPartial(e.state);
    // The input energy is summed before the amplitude is overwritten. With amplitudes 0.3 and 0.4
    // and an envelope of 0.5, eIn is 0.25 and eOut 0.0625, so the gain is 2.
    if (partial) eIn += e.amp * e.amp;
    const float v = envelopeAt(env, n, s, e.freq);
    e.amp = multiply ? v * e.amp : v;
    // Both sums run over the partial entries, so the gain restores their energy.
    if (partial) eOut += e.amp * e.amp;
  }
  if (keepEnergy != 0 && eOut > 0.f) {
    const float g = std::sqrt(eIn / eOut);
    for (int i = 0; i < count; ++i)
      if (isPartial(out[i].state)) out[i].amp *= g;
  }
  return 1;
}
}  // namespace

// Takes the current entry before the previous one, the reverse of the helper's order, so entries
// and factors are swapped together in the call.
float wy_transposition_phase_factor(const Entry& cur, const Entry& prev, double dt, float rCur,
                                    float rPrev, float* phaseAdvance) {
  if (std::fabs(dt) <= kEps) {
    if (phaseAdvance) *phaseAdvance = 0.f;
    return 1.0f;
  }
  double adv;
  float rho;
  phaseAdvanceAndFactor(prev, cur, dt, rPrev, rCur, adv, rho);
  if (phaseAdvance) *phaseAdvance = static_cast<float>(adv);
  return rho;
}

float wy_transposition_phase_factor(const PartialSet& cur, const PartialSet& prev, int index,
                                    float rCur, float rPrev, float* phaseAdvance) {
  return wy_transposition_phase_factor(cur[index], prev[index], cur.time - prev.time, rCur, rPrev,
                                       phaseAdvance);
}

int Wy2FreqTransp(const Entry& in, Entry& out, const Entry& prevIn, const Entry& prevOut, double dt,
                  float rStart, float rEnd) {
  return Wy2StretchAndTranspose(in, out, prevIn, prevOut, dt, 1.0f, rStart, rEnd);
}

// The phase is computed before out is written, so out may be any of the input entries. State and
// ident are not compared here; the caller must pass entries that belong together.
int Wy2StretchAndTranspose(const Entry& in, Entry& out, const Entry& prevIn, const Entry& prevOut,
                           double dt, float stretch, float rStart, float rEnd) {
  const Entry cur = in;
  const float phase = transposedPhase(cur, prevIn, prevOut, dt, stretch, rStart, rEnd);
  out = cur;
  out.phase = phase;
  out.freq = rEnd * cur.freq;
  return 1;
}

int Wy2FreqTransp(const PartialSet& in, PartialSet& out, const PartialSet& prevIn,
                  const PartialSet& prevOut, float rStart, float rEnd) {
  return transposeFrame(in, out, prevIn, prevOut, 1.0f, rStart, rEnd);
}

int Wy2StretchAndTranspose(const PartialSet& in, PartialSet& out, const PartialSet& prevIn,
                           const PartialSet& prevOut, float stretch, float rStart, float rEnd) {
  // The new time continues from the previous output time, not from in.time, so stretches add up:
  // prevOut at 1.0, dt 0.01 and stretch 2 give 1.02.
  const double dt = in.time - prevIn.time;
  const double t0 = prevOut.time;
  transposeFrame(in, out, prevIn, prevOut, stretch, rStart, rEnd);
  out.time = t0 + static_cast<double>(stretch) * dt;
  return 1;
}

int Wy2MultSpectralEnv(const PartialSet& in, PartialSet& out, const float* env, float A, float B,
                       int n, int keepEnergy) {
  return applyEnvelope(in, out, env, A, B, n, keepEnergy, true);
}

int Wy2SetSpectralEnv(const PartialSet& in, PartialSet& out, const float* env, float A, float B,
                      int n, int keepEnergy) {
  return applyEnvelope(in, out, env, A, B, n, keepEnergy, false);
}

int Wy2TimeScaling(const PartialSet& cur, PartialSet& out, const PartialSet& prevIn,
                   const PartialSet& prevOut, float factor) {
  const int N = cur.size();
  // Phases advance by the magnitude of the factor while the time below uses its sign, so a
  // negative factor moves the frame time back with phases still running forward.
  const float f = std::fabs(factor);
  const double dt = cur.time - prevIn.time;
  const double t0 = prevOut.time;
  if (&out != &cur) out = cur;
  for (int i = 0; i < N; ++i) {
    if (i >= prevIn.size() || i >= prevOut.size()) break;
    const Entry& p = prevIn[i];
    const Entry& c = out[i];
    if (!isPartial(p.state) || p.ident != c.ident) continue;
    // With both frequencies 100, dt 0.01, phases 0 and factor 2.25, k is 1, u one turn and y 2.25
    // turns; two turns are removed and about 1.571 remains.
    const double d = static_cast<double>(c.phase - p.phase);
    const float fsum = p.freq + c.freq;
    const float x = static_cast<float>(d * (-kInvTwoPi) + dt * 0.5 * fsum);
    const double k = roundAway(x);
    const float u = static_cast<float>(k * kTwoPi + d);
    const float y = u * f + prevOut[i].phase;
    const double m = roundAway(y * kInvTwoPi);
    out[i].phase = static_cast<float>(y - m * kTwoPi);
  }
  out.time = static_cast<double>(factor) * dt + t0;
  return 1;
}

}  // namespace Wy2
