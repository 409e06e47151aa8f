// Additive synthesis from a shared sine table.
#include "wy2/Wy2Synt.h"

#include <cmath>
#include <new>

namespace Wy2 {

// Shared by all synthesis calls without a lock, so Wy2AddSyntInit and Wy2Synth_FreeStatic must not
// run while another thread is inside Wy2AddSynt.
Wy2SineTable s_sinus;

namespace {
constexpr double kTwoPi = 6.283185307179586;
constexpr double kPi = 3.141592653589793;

inline double roundAway(double x) { return x >= 0 ? std::trunc(x + 0.5) : std::trunc(x - 0.5); }
inline bool isPartial(int state) { return state == WY_PARTIAL || state == WY_PARTIAL_END; }

// Table index of a phase already in table units (offset by 0.5 for rounding):
// the value truncated toward zero and reduced to its low bits. The reduction
// is done in floating point first, so any phase, however far the partial has
// run, gives a valid index.
inline int tableIndex(double x, int mask) {
  // The mask also wraps negative values: -1 & 65535 is 65535, the last entry of the period.
  if (x > -2147483648.0 && x < 2147483648.0) return static_cast<int>(x) & mask;
  if (!std::isfinite(x)) return 0;
  const double t = std::fmod(std::trunc(x), 65536.0);  // exact, keeps t mod 65536
  return static_cast<int>(static_cast<long long>(t) & mask);
}

using Entry = PartialSet::PartialParam;

// Ramps amplitude and frequency linearly from a to b and starts from a's phase. The phase held by
// b is ignored and replaced by the one reached at its time, so frames must be processed in order
// for the next one to continue smoothly.
void add_osc_WithoutPhase(const Entry& a, Entry& b, float* out, double dt, double t0,
                          double invRate, int n) {
  const double phi0 = a.phase - kTwoPi * std::trunc(a.phase / kTwoPi);
  const double sA = static_cast<double>(b.amp - a.amp) / dt;
  const double sF = static_cast<double>(b.freq - a.freq) / dt;
  double amp = sA * t0 + a.amp;
  double fRamp = sF * t0;
  const double dAmp = sA * invRate, dF = sF * invRate;
  for (int j = 0; j < n; ++j) {
    const double t = j == 0 ? t0 : j * invRate + t0;
    // The phase is the integral of the frequency ramp, hence half of fRamp. Going from 100 to 200
    // Hz over 1 s, at t = 0.5 fRamp is 50 and the phase is 125 * 0.5 = 62.5 turns.
    const double theta = kTwoPi * (a.freq + fRamp / 2.0) * t + phi0;
    const int idx = tableIndex(theta * s_sinus.scale + 0.5, s_sinus.mask);
    out[j] = static_cast<float>(static_cast<double>(out[j]) + amp * s_sinus.table[idx]);
    amp += dAmp;
    fRamp += dF;
  }
  // The same integral taken at t = dt. It depends on neither n nor t0, so rendering the interval
  // in several pieces stores the same end phase each time.
  const double thetaEnd = kPi * dt * (static_cast<double>(a.freq) + b.freq) + phi0;
  b.phase = static_cast<float>(thetaEnd - kTwoPi * roundAway(thetaEnd / kTwoPi));
}

// Follows a cubic phase track that meets the phase and frequency of both entries, so b is left
// unchanged.
void add_osc_WithPhase(const Entry& a, const Entry& b, float* out, double dt, double t0,
                       double invRate, int n) {
  float c3, c2, c1, c0;
  wy_get3Ord_phase_coef(a.freq, b.freq, a.phase, b.phase, static_cast<float>(dt), &c3, &c2, &c1,
                        &c0);
  const float sA = static_cast<float>((b.amp - a.amp) / dt);
  const float dAmp = static_cast<float>(sA * invRate);
  if (n <= 0) return;
  // Each coefficient is scaled to table units in double precision and rounded
  // once; a scale narrowed to float first would shift the track's indexes.
  const double scale = s_sinus.scale;
  const float C3 = static_cast<float>(c3 * scale), C2 = static_cast<float>(c2 * scale);
  const float C1 = static_cast<float>(c1 * scale);
  // The added 0.5 turns the truncation in tableIndex into rounding for positive values.
  const float C0 = static_cast<float>(c0 * scale + 0.5);
  float amp = static_cast<float>(sA * t0 + a.amp);
  for (int j = 0; j < n; ++j) {
    const float t = static_cast<float>(j * invRate + t0);
    const float x = ((t * C3 + C2) * t + C1) * t + C0;
    out[j] += amp * s_sinus.table[tableIndex(x, s_sinus.mask)];
    amp += dAmp;
  }
}
}  // namespace

int Wy2AddSyntInit() {
  // Releases an earlier table first, so repeated initialisation does not leak.
  Wy2Synth_FreeStatic();
  s_sinus.size = 65536;
  s_sinus.mask = 65535;
  s_sinus.step = kTwoPi / 65536.0;
  s_sinus.scale = 65536.0 / kTwoPi;
  float* t = new float[65536];
  // Holds exactly one period with no extra entry at the end, since lookups wrap through the mask.
  for (int i = 0; i < 65536; ++i) t[i] = static_cast<float>(std::sin(i * s_sinus.step));
  s_sinus.table = t;
  return 1;
}

void Wy2Synth_FreeStatic() {
  // Deleting a null table does nothing, so this may be called twice or before initialisation.
  // Afterwards Wy2AddSynt returns -1 until the table is built again.
  delete[] s_sinus.table;
  s_sinus.table = nullptr;
  s_sinus.size = 0;
}

int Wy2AddSynt(const PartialSet& left, PartialSet& right, float* out, int maxSamples, int skip,
               float sampleRate, bool withPhase, int* firstSample) {
  if (s_sinus.table == nullptr || s_sinus.size != 65536) return -1;
  const double dt = right.time - left.time;
  if (dt == 0.0) return 0;
  if (dt < 0.0) return -1;
  if (!(dt > 0.0) || !(sampleRate > 0.f) || out == nullptr) return 0;
  const double invRate = 1.0 / sampleRate;
  const double firstD = skip + std::ceil(static_cast<double>(sampleRate) * left.time);
  const double x = static_cast<double>(sampleRate) * right.time;
  // The interval includes its start and excludes its end, so consecutive frames neither repeat nor
  // drop a sample. At a rate of 1000, frames at 0.25 and 0.5 give samples 250 to 499, and the next
  // interval starts at 500.
  const double lastD = std::ceil(x) - 1.0;
  // Stream indexes are ints; an interval beyond their range has no sample.
  if (!(firstD >= -2147483648.0 && firstD <= 2147483647.0) ||
      !(lastD >= -2147483649.0 && lastD <= 2147483647.0))
    return 0;
  const int first = static_cast<int>(firstD);
  if (firstSample) *firstSample = first;
  // Time from the left frame to the first sample written, including the skipped ones, so a resumed
  // interval picks up the ramps at the right point.
  const double t0 = invRate * first - left.time;
  if (lastD < firstD) return 0;
  const double count = lastD - firstD + 1.0;
  const int n = count < maxSamples ? static_cast<int>(count) : maxSamples;
  if (n <= 0) return 0;
  // The oscillators add into out, so it has to start from zero.
  for (int j = 0; j < n; ++j) out[j] = 0.f;
  for (int i = 0; i < left.size() && i < right.size(); ++i) {
    const Entry& a = left[i];
    Entry& b = right[i];
    // Entries are paired by slot as well as by ident. A partial found in only one of the frames,
    // or in different slots, adds nothing.
    if (!isPartial(a.state) || !isPartial(b.state) || a.ident != b.ident) continue;
    if (withPhase)
      add_osc_WithPhase(a, b, out, dt, t0, invRate, n);
    else
      add_osc_WithoutPhase(a, b, out, dt, t0, invRate, n);
  }
  return n;
}

int wy_get3Ord_phase_coef(float f1, float f2, float phase1, float phase2, float T, float* c3,
                          float* c2, float* c1, float* c0) {
  const float d = phase2 - phase1;
  const float invT = 1.0f / T;
  const float x = static_cast<float>(-d / kTwoPi + (static_cast<double>(f1) + f2) * T / 2.0);
  // Whole turns to add to the phase difference for the smoothest track. With both frequencies 100,
  // equal phases and T = 0.01, x is 1, so D equals w1 and both c3 and c2 vanish. T must not be 0.
  const double Md = roundAway(x);
  const float w1 = static_cast<float>(kTwoPi * f1);
  const float w2 = static_cast<float>(kTwoPi * f2);
  const float D = static_cast<float>((kTwoPi * Md + d) * invT);
  *c3 = (w1 + w2 - 2.0f * D) * (invT * invT);
  *c2 = static_cast<float>((3.0 * D - 2.0 * w1 - w2) * invT);
  *c1 = w1;
  *c0 = phase1;
  // The coefficients use the full Md; only the returned turn count falls back to 0 when it does
  // not fit an int.
  return (Md >= -2147483648.0 && Md <= 2147483647.0) ? static_cast<int>(Md) : 0;
}

int wy_get3Ord_phase_coef_d(double f1, double f2, double phase1, double phase2, double T,
                            double* c3, double* c2, double* c1, double* c0) {
  const double d = phase2 - phase1;
  const double invT = 1.0 / T;
  // Same method as the float version, but Md is rounded from a double, so a value close to a half
  // turn may round differently there.
  const double Md = roundAway(-d / kTwoPi + (f1 + f2) * T / 2.0);
  const double w1 = kTwoPi * f1, w2 = kTwoPi * f2;
  const double D = (kTwoPi * Md + d) * invT;
  *c3 = (w1 + w2 - 2.0 * D) * invT * invT;
  *c2 = (3.0 * D - 2.0 * w1 - w2) * invT;
  *c1 = w1;
  *c0 = phase1;
  return (Md >= -2147483648.0 && Md <= 2147483647.0) ? static_cast<int>(Md) : 0;
}

}  // namespace Wy2
