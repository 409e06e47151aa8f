// zorvandescriptor~: the attribute table and the ceilings every build is checked against before
// anything is sized by it.
#include "zorvandescriptor/src/zd_limits.h"

#include <algorithm>
#include <cinttypes>
#include <climits>
#include <cmath>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "descriptors/zdesc/zdesc.h"
#include "zorvancommon/Resampler.h"

#define FIELD(f) offsetof(t_zorvandescriptor, f)

namespace {
const unsigned kWindowCeilings =
    ZD_CEIL_WINDOW | ZD_CEIL_HOP | ZD_CEIL_FFT | ZD_CEIL_CHROMA | ZD_CEIL_WEIGHTS;
}  // namespace

// The attributes in the order the host lists them. A declared range is what the attribute takes
// with every other setting at its default (and every descriptor selected): each end is taken and
// the value past it refused. The ceilings bound the sizes further, as functions of the other
// settings, at every build.
const zd_attr_decl zd_attributes[] = {
    {"descriptors", "symbol", ZD_ATTR_ARRAY, FIELD(descriptors), 999,
     (method)zorvandescriptor_descriptors_get, (method)zorvandescriptor_descriptors_set,
     "Descriptors to compute", nullptr, nullptr, nullptr, nullptr, ZD_CEIL_RING},
    {"active", "char", ZD_ATTR_CUSTOM, FIELD(active), 1, (method)zorvandescriptor_active_get,
     (method)zorvandescriptor_active_set, "Analysis on/off", "1", nullptr, nullptr, "onoff", 0},
    {"window", "symbol", ZD_ATTR_CUSTOM, FIELD(window), 1, (method)zorvandescriptor_window_get,
     (method)zorvandescriptor_window_set, "Analysis window", "blackman", nullptr, nullptr, "enum",
     0},
    {"WindowSize", "int32", ZD_ATTR_INT32, FIELD(WindowSize), 1, nullptr, nullptr,
     "Analysis window size [samples]", "1024", nullptr, nullptr, nullptr, kWindowCeilings},
    {"HopSize", "int32", ZD_ATTR_INT32, FIELD(HopSize), 1, nullptr, nullptr,
     "Analysis window hop size [samples]", "1024", nullptr, nullptr, nullptr,
     ZD_CEIL_HOP | ZD_CEIL_RING},
    // The lowest rate whose half reaches the analysis's highest frequency of 500 Hz; a rate
    // above the input's is the input's.
    {"ResampleTo", "int32", ZD_ATTR_INT32, FIELD(ResampleTo), 1, nullptr, nullptr,
     "Downsampled sampling rate [Hz]", "22050", "1000", nullptr, nullptr,
     ZD_CEIL_RATE | ZD_CEIL_CONVERTER | kWindowCeilings},
    {"FFTPadding", "char", ZD_ATTR_SCALAR, FIELD(FFTPadding), 1, nullptr, nullptr, "Pad FFT", "1",
     nullptr, nullptr, "onoff", ZD_CEIL_FFT | ZD_CEIL_CHROMA | ZD_CEIL_WEIGHTS},
    {"NumBands", "int32", ZD_ATTR_CUSTOM, FIELD(NumBands), 1, nullptr,
     (method)zorvandescriptor_NumBands_set, "Number of Mel-scale spectral bands", "24", nullptr,
     nullptr, nullptr, ZD_CEIL_MEL | ZD_CEIL_MFCC | ZD_CEIL_RING},
    {"SpectralBands", "float32", ZD_ATTR_ARRAY, FIELD(SpectralBands), ZD_SPECTRAL_BANDS_SIZE,
     (method)zorvandescriptor_mel_bands_get, (method)zorvandescriptor_mel_bands_set,
     "Spectral band limits [Hz]", nullptr, nullptr, nullptr, nullptr,
     ZD_CEIL_WEIGHTS | ZD_CEIL_MFCC | ZD_CEIL_RING},
    // The default reduced bands: 1 .. 4 of them.
    {"NumReducedBands", "int32", ZD_ATTR_CUSTOM, FIELD(NumReducedBands), 1, nullptr,
     (method)zorvandescriptor_NumReducedBands_set, "Number of reduced spectrum bands", "4", "1",
     "4", nullptr, 0},
    {"ReducedBands", "float32", ZD_ATTR_ARRAY, FIELD(ReducedBands), ZD_REDUCED_BANDS_SIZE,
     (method)zorvandescriptor_reduced_bands_get, (method)zorvandescriptor_reduced_bands_set,
     "Reduced spectrum band limits [Hz]", nullptr, nullptr, nullptr, nullptr, 0},
    {"NumAutoCorrCoeffs", "int32", ZD_ATTR_INT32, FIELD(NumAutoCorrCoeffs), 1, nullptr, nullptr,
     "Number of auto correlation coefficients", "12", nullptr, nullptr, nullptr, 0},
    {"NumHarmonics", "int32", ZD_ATTR_INT32, FIELD(NumHarmonics), 1, nullptr, nullptr,
     "Number of harmonics", "20", nullptr, "524288", nullptr, ZD_CEIL_HARMONICS | ZD_CEIL_RING},
    {"ChromaResolution", "float32", ZD_ATTR_SCALAR, FIELD(ChromaResolution), 1, nullptr, nullptr,
     "Resolution of Chroma [half-tones]", "1", nullptr, nullptr, nullptr,
     ZD_CEIL_CHROMA | ZD_CEIL_RING},
    {"ChromaTuning", "float32", ZD_ATTR_SCALAR, FIELD(ChromaTuning), 1, nullptr, nullptr,
     "Tuning of Chroma [Hz]", "440", nullptr, nullptr, nullptr, 0},
    {"ChromaBands", "float32", ZD_ATTR_ARRAY, FIELD(ChromaBands), ZD_CHROMA_BANDS_SIZE,
     (method)zorvandescriptor_chroma_bands_get, nullptr,
     "Spectral band limits for Chroma calculation [Hz] (read-only)", nullptr, nullptr, nullptr,
     nullptr, 0},
    {"ChromaRange", "float32", ZD_ATTR_ARRAY, FIELD(ChromaRange), 2,
     (method)zorvandescriptor_chromarange_bands_get, (method)zorvandescriptor_chromarange_bands_set,
     "Frequency range for Chroma calculation [Hz]", nullptr, nullptr, nullptr, nullptr, 0},
    {"NumMFCCs", "int32", ZD_ATTR_INT32, FIELD(NumMFCCs), 1, nullptr, nullptr,
     "Number of mel-frequency cepstral coefficients", "13", "1", nullptr, nullptr,
     ZD_CEIL_MFCC | ZD_CEIL_RING},
    {"MfccFftBandNormMax", "char", ZD_ATTR_SCALAR, FIELD(MfccFftBandNormMax), 1, nullptr, nullptr,
     "Normalize the mel bands", "1", nullptr, nullptr, "onoff", 0},
    {"MfccRemoveEnergy", "char", ZD_ATTR_SCALAR, FIELD(MfccRemoveEnergy), 1, nullptr, nullptr,
     "Remove first coefficient", "1", nullptr, nullptr, "onoff", ZD_CEIL_MFCC},
    {"F0MaxFreq", "float32", ZD_ATTR_SCALAR, FIELD(F0MaxFreq), 1, nullptr, nullptr,
     "Maximum harmonic frequency [Hz]", "3000", nullptr, nullptr, nullptr, 0},
    {"F0Min", "float32", ZD_ATTR_SCALAR, FIELD(F0Min), 1, nullptr, nullptr,
     "Minimum candidate frequency [Hz]", "200", nullptr, nullptr, nullptr, ZD_CEIL_RING},
    {"F0Max", "float32", ZD_ATTR_SCALAR, FIELD(F0Max), 1, nullptr, nullptr,
     "Maximum candidate frequency [Hz]", "1000", nullptr, nullptr, nullptr, 0},
    {"F0AmpThreshold", "float32", ZD_ATTR_SCALAR, FIELD(F0AmpThreshold), 1, nullptr, nullptr,
     "Amplitude threshold [dB]", "1", nullptr, nullptr, nullptr, 0},
    {"SpectralRolloffThreshold", "float32", ZD_ATTR_SCALAR, FIELD(SpectralRolloffThreshold), 1,
     nullptr, nullptr, "Threshold for spectral rolloff as ratio of spectrum", "0.95", nullptr,
     nullptr, nullptr, 0},
    {"HarmonicSpectralDeviationStopBand", "int32", ZD_ATTR_INT32,
     FIELD(HarmonicSpectralDeviationStopBand), 1, nullptr, nullptr,
     "Harmonic spectral deviation stop band [percent of spectrum]", "10", nullptr, nullptr, nullptr,
     0},
    {"HarmonicSpectralRolloffThreshold", "float32", ZD_ATTR_SCALAR,
     FIELD(HarmonicSpectralRolloffThreshold), 1, nullptr, nullptr,
     "Threshold for harmonic spectral rolloff as ratio of spectrum", "0.95", nullptr, nullptr,
     nullptr, 0},
    {"PerceptualSpectralDeviationStopBand", "int32", ZD_ATTR_INT32,
     FIELD(PerceptualSpectralDeviationStopBand), 1, nullptr, nullptr,
     "Perceptual spectral deviation stop band [percent of spectrum]", "10", nullptr, nullptr,
     nullptr, 0},
    {"PerceptualSpectralRolloffThreshold", "float32", ZD_ATTR_SCALAR,
     FIELD(PerceptualSpectralRolloffThreshold), 1, nullptr, nullptr,
     "Threshold for perceptual spectral rolloff as ratio of spectrum", "0.95", nullptr, nullptr,
     nullptr, 0},
};

const size_t zd_num_attributes = sizeof zd_attributes / sizeof zd_attributes[0];

const zd_attr_decl *zd_find_attribute(const char *name) {
  if (!name) return nullptr;
  for (const zd_attr_decl &a : zd_attributes)
    if (std::strcmp(a.name, name) == 0) return &a;
  return nullptr;
}

namespace {

// What the ceilings are functions of, as the build takes them.
struct Settings {
  double sr = 0;  // the input rate
  int32_t WindowSize = 0, HopSize = 0, ResampleTo = 0, FFTPadding = 0, NumBands = 0,
          NumHarmonics = 0, NumMFCCs = 0;
  float ChromaResolution = 0;
  bool remove_energy = false;
  bool clamp_resample = false;  // ResampleTo is a value tried, not the one the build took
  int mel_explicit = 0;         // explicit mel bands (their limits in mel_limits), 0 for none
  const float *mel_limits = nullptr;
  int needs = 0;  // zdesc::Needs of the selection
  // The selection's frame: slots, values not sized by the attributes, and how many of its
  // descriptors are sized by each.
  int slots = 0;
  long long fixed_atoms = 0;
  int by_harmonics = 0, by_mfccs = 0, by_mel = 0, by_chroma = 0;
};

// The analysis rate: ResampleTo as the build takes it (at least 100, at most the input rate).
// The build has already taken the record's value (clamped): a value the search tries is
// clamped as the build would, and the facade analyses at the input rate for 0.
double analysis_rate(const Settings &s) {
  int32_t r = s.ResampleTo;
  if (s.clamp_resample) {
    if (r <= 99)
      r = 100;
    else if (static_cast<float>(r) > static_cast<float>(s.sr))
      r = static_cast<int32_t>(s.sr);
  }
  return r != 0 ? static_cast<double>(r) : s.sr;
}
// A rate as the converter takes it (whole hertz); -1 for one beyond 32 bits, which the space
// refuses on its own before it sizes anything.
int whole_rate(double r) { return std::fabs(r) < 2147483648.0 ? static_cast<int>(r) : -1; }
double window_seconds(const Settings &s) { return static_cast<double>(s.WindowSize) / s.sr; }
double hop_seconds(const Settings &s) { return static_cast<double>(s.HopSize) / s.sr; }
double window_at_rate(const Settings &s) {
  return std::round(window_seconds(s) * analysis_rate(s));
}

// The window the space lays out (odd) and its FFT: the next power of 2 at or above it, times
// 2^FFTPadding (both stopping at 2^30), and the same product without that stop.
struct Fft {
  long long window = 0, pow2 = 0, points = 0, exact = 0;
};
Fft fft_of(const Settings &s) {
  Fft f;
  const double w = window_at_rate(s);
  f.window = w < static_cast<double>(INT_MAX) ? static_cast<long long>(w) : INT_MAX;
  if (f.window % 2 == 0) f.window += 1;
  long long p = 1;
  while (f.window > p && p < (1LL << 30)) p *= 2;
  f.pow2 = p;
  for (int k = 0; k < s.FFTPadding && p < (1LL << 30); ++k) p *= 2;
  f.points = p;
  long long e = 1;
  while (e < f.window) e <<= 1;
  f.exact = s.FFTPadding >= 0 && s.FFTPadding <= 30 ? e << s.FFTPadding : LLONG_MAX;
  return f;
}

int mel_count(const Settings &s) {
  if (s.mel_explicit > 0) return s.mel_explicit;
  return s.NumBands >= 0 && s.NumBands <= zdesc::zdesc::kMaxMelBands ? s.NumBands : 0;
}
double chroma_steps(const Settings &s) {
  return std::round(12.0 / std::min(static_cast<double>(s.ChromaResolution), 12.0));
}

long long frame_atoms(const Settings &s) {
  long long atoms = s.fixed_atoms;
  atoms += static_cast<long long>(s.by_harmonics) * std::max(0, s.NumHarmonics);
  atoms += static_cast<long long>(s.by_mfccs) * std::max(0, s.NumMFCCs);
  atoms += static_cast<long long>(s.by_mel) * mel_count(s);
  if (s.by_chroma && s.ChromaResolution > 0) {
    const double steps = chroma_steps(s);
    atoms += steps <= INT_MAX ? static_cast<long long>(steps) * s.by_chroma : LLONG_MAX / 4;
  }
  return atoms;
}
// The output ring's fewest frames, as the ring counts its bytes.
long long ring_bytes(const Settings &s) {
  return zd_ring_bytes(ZD_RING_FRAMES, s.slots, frame_atoms(s));
}

// Whether ceiling `c` holds for the settings (every ceiling checked before it holding).
bool holds(zd_ceiling c, const Settings &s) {
  const double ar = analysis_rate(s);
  switch (c) {
    case ZD_CEIL_RATE: return ar * 0.5 >= 500;
    case ZD_CEIL_WINDOW: return window_at_rate(s) < zdesc::zdesc::kMaxFFTPoints;
    case ZD_CEIL_HOP:
      return hop_seconds(s) <= window_seconds(s) &&
             std::floor(s.sr * hop_seconds(s)) <= zdesc::zdesc::kMaxHopSamples &&
             std::round(ar * hop_seconds(s)) >= 1;
    case ZD_CEIL_CONVERTER:
      if (whole_rate(s.sr) < 0 || whole_rate(ar) < 0) return true;
      return zorvancommon::resamplerFilterLength(whole_rate(s.sr), whole_rate(ar)) <=
             zorvancommon::kMaxResamplerFilterLength;
    case ZD_CEIL_FFT: {
      const Fft f = fft_of(s);
      if (s.FFTPadding > 30 || f.exact > INT32_MAX) return false;
      if (!(s.needs & zdesc::zdesc::kNeedsFFT)) return true;
      return f.points >= 2 && f.points <= zdesc::zdesc::kMaxFFTPoints;
    }
    case ZD_CEIL_CHROMA: {
      if (!(s.needs & zdesc::zdesc::kNeedsChroma) || !(s.ChromaResolution > 0)) return true;
      const double steps = chroma_steps(s);
      return static_cast<double>(fft_of(s).points / 2 + 1) * steps <=
             static_cast<double>(zdesc::zdesc::kMaxChromaBankValues);
    }
    case ZD_CEIL_HARMONICS:
      if (!(s.needs & zdesc::zdesc::kNeedsHarmonics)) return true;
      return s.NumHarmonics >= 1 && s.NumHarmonics <= zdesc::zdesc::kMaxHarmonics;
    case ZD_CEIL_MEL:
      if (!(s.needs & zdesc::zdesc::kNeedsMelBands) || s.mel_explicit > 0) return true;
      return s.NumBands >= 1 && s.NumBands <= zdesc::zdesc::kMaxMelBands;
    case ZD_CEIL_WEIGHTS:
      if (!(s.needs & zdesc::zdesc::kNeedsMelBands) || s.mel_explicit <= 0) return true;
      return zdesc::zdesc::mel_weight_count(ar, static_cast<int>(fft_of(s).points), s.mel_explicit,
                                            s.mel_limits) <= zdesc::zdesc::kMaxMelWeights;
    case ZD_CEIL_MFCC: {
      if (!(s.needs & zdesc::zdesc::kNeedsMFCC)) return true;
      const int bands = mel_count(s);
      const int most = s.remove_energy ? bands - 1 : bands;
      return s.NumMFCCs >= 1 && s.NumMFCCs <= most &&
             static_cast<long long>(bands) * s.NumMFCCs <= zdesc::zdesc::kMaxMfccValues;
    }
    case ZD_CEIL_RING: return ring_bytes(s) <= ZD_RING_MAX_BYTES;
  }
  return true;
}

const zd_ceiling kOrder[] = {ZD_CEIL_RATE,      ZD_CEIL_WINDOW, ZD_CEIL_HOP, ZD_CEIL_CONVERTER,
                             ZD_CEIL_FFT,       ZD_CEIL_CHROMA, ZD_CEIL_MEL, ZD_CEIL_WEIGHTS,
                             ZD_CEIL_HARMONICS, ZD_CEIL_MFCC,   ZD_CEIL_RING};

// Whether every ceiling holds.
bool holds_all(const Settings &s) {
  for (const zd_ceiling c : kOrder)
    if (!holds(c, s)) return false;
  return true;
}

std::string format(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
std::string format(const char *fmt, ...) {
  char buf[512];
  va_list ap;
  va_start(ap, fmt);
  std::vsnprintf(buf, sizeof buf, fmt, ap);
  va_end(ap);
  return buf;
}

// The fewest digits that give the float back.
std::string float_text(float v) {
  if (v == std::floor(v) && std::fabs(v) < 1e9f) return format("%.0f", static_cast<double>(v));
  for (int p = 1; p <= 9; ++p) {
    std::string t = format("%.*g", p, static_cast<double>(v));
    if (std::strtof(t.c_str(), nullptr) == v) return t;
  }
  return format("%.9g", static_cast<double>(v));
}
std::string rate_text(double r) { return float_text(static_cast<float>(r)); }

// The bound ceiling `c` states, with its formula's numbers for these settings.
std::string bound_text(zd_ceiling c, const Settings &s) {
  const double ar = analysis_rate(s);
  const std::string in = rate_text(s.sr), at = rate_text(ar);
  switch (c) {
    case ZD_CEIL_RATE:
      return format("the analysis rate, %s Hz, is below 1000 Hz (its half must reach 500 Hz)",
                    at.c_str());
    case ZD_CEIL_WINDOW:
      return format(
          "the window at the analysis rate, round(%ld x %s / %s) = %.0f samples, must "
          "stay below 2^21 = 2097152",
          static_cast<long>(s.WindowSize), at.c_str(), in.c_str(), window_at_rate(s));
    case ZD_CEIL_HOP:
      if (!(hop_seconds(s) <= window_seconds(s)))
        return format("the hop, %ld samples, is longer than the window, %ld samples",
                      static_cast<long>(s.HopSize), static_cast<long>(s.WindowSize));
      if (!(std::floor(s.sr * hop_seconds(s)) <= zdesc::zdesc::kMaxHopSamples))
        return format("the hop, %ld samples at the input rate, must stay at most 2^22 = 4194304",
                      static_cast<long>(s.HopSize));
      return format(
          "the hop at the analysis rate, round(%ld x %s / %s) = %.0f samples, must be "
          "at least 1",
          static_cast<long>(s.HopSize), at.c_str(), in.c_str(), std::round(ar * hop_seconds(s)));
    case ZD_CEIL_CONVERTER: {
      const int from = whole_rate(s.sr), to = whole_rate(ar);
      uint32_t p = 0, q = 0;
      zorvancommon::resamplerFactors(from, to, p, q);
      return format("the rate converter from %d Hz to %d Hz (reduced ratio %" PRIu32 "/%" PRIu32
                    ") needs a filter of 20 x %" PRIu32
                    " + 1 = %lld taps, more than 2^22 = "
                    "4194304",
                    from, to, p, q, std::max(p, q), zorvancommon::resamplerFilterLength(from, to));
    }
    case ZD_CEIL_FFT: {
      const Fft f = fft_of(s);
      if (s.FFTPadding > 30 || f.exact > INT32_MAX)
        return format(
            "the FFT padding, %d, must stay at most 30 and the padded window below "
            "2^31 points",
            s.FFTPadding);
      return format(
          "the FFT, the window at the analysis rate (%lld samples, odd) to the next "
          "power of 2 (%lld) times 2^%d, takes %lld points, %s",
          f.window, f.pow2, s.FFTPadding, f.points,
          f.points < 2 ? "fewer than 2" : "more than 2^21 = 2097152");
    }
    case ZD_CEIL_CHROMA: {
      const Fft f = fft_of(s);
      const double steps = chroma_steps(s);
      return format(
          "the chroma filter bank, (%lld / 2 + 1) bins x round(12 / %s) = %.0f steps, "
          "takes %.0f values, more than 2^24 = 16777216",
          f.points, float_text(std::min(s.ChromaResolution, 12.0f)).c_str(), steps,
          static_cast<double>(f.points / 2 + 1) * steps);
    }
    case ZD_CEIL_HARMONICS:
      return format("the harmonics, %ld, must lie in 1 .. 2^19 = 524288",
                    static_cast<long>(s.NumHarmonics));
    case ZD_CEIL_MEL:
      return format("the mel bands, %ld, must lie in 1 .. 2^16 = 65536",
                    static_cast<long>(s.NumBands));
    case ZD_CEIL_WEIGHTS: {
      const Fft f = fft_of(s);
      return format(
          "the perceptual weights of the %d SpectralBands over the bins of a %lld-point "
          "FFT at %s Hz, %lld values, exceed 2^24 = 16777216",
          s.mel_explicit, f.points, at.c_str(),
          zdesc::zdesc::mel_weight_count(ar, static_cast<int>(f.points), s.mel_explicit,
                                         s.mel_limits));
    }
    case ZD_CEIL_MFCC: {
      const int bands = mel_count(s);
      const int most = s.remove_energy ? bands - 1 : bands;
      if (s.NumMFCCs < 1 || s.NumMFCCs > most)
        return format("the MFCCs, %ld, must lie in 1 .. %d (the %d mel bands%s)",
                      static_cast<long>(s.NumMFCCs), most, bands,
                      s.remove_energy ? " less the energy" : "");
      return format(
          "the MFCC transform, %d mel bands x %ld MFCCs = %lld values, exceeds 2^24 = "
          "16777216",
          bands, static_cast<long>(s.NumMFCCs), static_cast<long long>(bands) * s.NumMFCCs);
    }
    case ZD_CEIL_RING:
      return format(
          "the output ring's %d frames of %lld values and %d descriptor%s (16 bytes a value, "
          "4 a descriptor and 8 a frame, and 8 bytes a descriptor once) take %lld bytes, more "
          "than 2^26 = 67108864",
          static_cast<int>(ZD_RING_FRAMES), frame_atoms(s), s.slots, s.slots == 1 ? "" : "s",
          ring_bytes(s));
  }
  return "";
}

// The settings' field that an attribute names, for the search below; null for one the search
// does not vary.
int32_t *int_field(Settings &s, const char *name) {
  if (!std::strcmp(name, "WindowSize")) return &s.WindowSize;
  if (!std::strcmp(name, "HopSize")) return &s.HopSize;
  if (!std::strcmp(name, "ResampleTo")) {
    s.clamp_resample = true;
    return &s.ResampleTo;
  }
  if (!std::strcmp(name, "FFTPadding")) return &s.FFTPadding;
  if (!std::strcmp(name, "NumBands")) return s.mel_explicit > 0 ? nullptr : &s.NumBands;
  if (!std::strcmp(name, "NumHarmonics")) return &s.NumHarmonics;
  if (!std::strcmp(name, "NumMFCCs")) return &s.NumMFCCs;
  return nullptr;
}

// Halves the stretch between `good`, where `at` holds, and `bad`, where it fails (it changes
// once between them), until the two are neighbours; returns the one where it holds.
template <class At> int64_t bisect(int64_t good, int64_t bad, At at) {
  for (;;) {
    const int64_t lo = std::min(good, bad), hi = std::max(good, bad);
    if (hi - lo <= 1) return good;
    const int64_t mid = lo + (hi - lo) / 2;
    (at(static_cast<int32_t>(mid)) ? good : bad) = mid;
  }
}

// The value of `field` nearest its current one with which every ceiling holds, found between
// the current value (where one fails) and the nearest anchor where all hold: below it ("at
// most") or above it ("at least"). Each ceiling is monotone in each attribute on that stretch.
// False when no anchor holds.
bool nearest_holding(Settings &s, int32_t *field, const std::vector<int32_t> &anchors,
                     int32_t &found, bool &at_most) {
  const int32_t now = *field;
  auto at = [&](int32_t v) {
    *field = v;
    const bool ok = holds_all(s);
    *field = now;
    return ok;
  };
  int32_t below = now, above = now;
  for (const int32_t a : anchors) {
    if (a < now && (below == now || a > below) && at(a)) below = a;
    if (a > now && (above == now || a < above) && at(a)) above = a;
  }
  if (below == now && above == now) return false;
  at_most = below != now;
  found = static_cast<int32_t>(bisect(at_most ? below : above, now, at));
  return true;
}

// The phrase "; with the other settings given it takes at most N" for the first attribute that
// takes part in `c` and alone can meet it (the primary one first), with its name and value.
struct Culprit {
  const char *name = nullptr;
  std::string value, phrase;
};

bool int_culprit(const Settings &s, const zd_attr_decl &a, Culprit &out) {
  Settings t = s;
  int32_t *f = int_field(t, a.name);
  if (!f) return false;
  // The values the search may name: at least 1 (0 of padding), at most the declared maximum
  // or the ceiling the attribute alone has.
  int32_t lo = std::strcmp(a.name, "FFTPadding") == 0 ? 0 : 1;
  int32_t hi = INT32_MAX;
  if (a.min) lo = std::max(lo, static_cast<int32_t>(std::atol(a.min)));
  if (a.max) hi = static_cast<int32_t>(std::atol(a.max));
  if (!std::strcmp(a.name, "FFTPadding")) hi = 30;
  if (!std::strcmp(a.name, "NumBands")) hi = zdesc::zdesc::kMaxMelBands;
  if (!std::strcmp(a.name, "NumHarmonics")) hi = zdesc::zdesc::kMaxHarmonics;
  const int32_t now = *f;
  std::vector<int32_t> anchors = {lo, hi};
  if (a.def) anchors.push_back(static_cast<int32_t>(std::atol(a.def)));
  int32_t v = 0;
  bool most = false;
  if (!nearest_holding(t, f, anchors, v, most)) return false;
  v = std::max(lo, std::min(hi, v));  // an anchor beyond the range holds at the range's end
  out.name = a.name;
  out.value = std::to_string(now);
  out.phrase = format("; with the other settings given it takes %s %ld",
                      most ? "at most" : "at least", static_cast<long>(v));
  return true;
}

// ChromaResolution is searched over the bit patterns of the positive floats, which order as
// the values do.
bool chroma_culprit(const Settings &s, Culprit &out) {
  if (!(s.ChromaResolution > 0)) return false;
  Settings t = s;
  int32_t bits = 0;
  std::memcpy(&bits, &t.ChromaResolution, sizeof bits);
  int32_t hi = 0;
  const float twelve = 12.0f;
  std::memcpy(&hi, &twelve, sizeof hi);
  if (bits >= hi) return false;
  auto at = [&](int32_t b) {
    std::memcpy(&t.ChromaResolution, &b, sizeof b);
    const bool ok = holds_all(t);
    std::memcpy(&t.ChromaResolution, &bits, sizeof bits);
    return ok;
  };
  if (!at(hi)) return false;
  const int32_t good = static_cast<int32_t>(bisect(hi, bits, at));
  float v = 0;
  std::memcpy(&v, &good, sizeof v);
  out.name = "ChromaResolution";
  out.value = float_text(s.ChromaResolution);
  out.phrase = "; with the other settings given it takes at least " + float_text(v);
  return true;
}

const char *primary_of(zd_ceiling c, const Settings &s) {
  switch (c) {
    case ZD_CEIL_RATE:
    case ZD_CEIL_CONVERTER: return "ResampleTo";
    case ZD_CEIL_WINDOW: return "WindowSize";
    case ZD_CEIL_HOP: return "HopSize";
    case ZD_CEIL_FFT: return s.FFTPadding > 30 ? "FFTPadding" : "WindowSize";
    case ZD_CEIL_CHROMA: return "ChromaResolution";
    case ZD_CEIL_HARMONICS: return "NumHarmonics";
    case ZD_CEIL_MEL: return "NumBands";
    case ZD_CEIL_WEIGHTS: return "SpectralBands";
    case ZD_CEIL_MFCC: return "NumMFCCs";
    case ZD_CEIL_RING: return "descriptors";
  }
  return "";
}

Culprit culprit_of(zd_ceiling c, const Settings &s) {
  Culprit out;
  const char *primary = primary_of(c, s);
  std::vector<const zd_attr_decl *> order;
  if (const zd_attr_decl *p = zd_find_attribute(primary)) order.push_back(p);
  for (const zd_attr_decl &a : zd_attributes)
    if ((a.ceilings & c) && std::strcmp(a.name, primary) != 0) order.push_back(&a);
  // The rate converter's taps are no monotone function of either rate: no value is named.
  if (c != ZD_CEIL_CONVERTER)
    for (const zd_attr_decl *a : order) {
      if (!std::strcmp(a->name, "ChromaResolution") ? chroma_culprit(s, out)
                                                    : int_culprit(s, *a, out))
        return out;
    }
  out.name = primary;
  Settings t = s;
  if (int32_t *f = int_field(t, primary)) out.value = std::to_string(*f);
  return out;
}

}  // namespace

bool zd_check_build(const t_zorvandescriptor *x, const zdesc::zdesc &d, std::string &refusal) {
  Settings s;
  s.sr = static_cast<double>(x->samplerate);
  s.WindowSize = x->WindowSize;
  s.HopSize = x->HopSize;
  s.ResampleTo = x->ResampleTo;
  s.FFTPadding = x->FFTPadding;
  s.NumBands = x->NumBands;
  s.NumHarmonics = x->NumHarmonics;
  s.NumMFCCs = x->NumMFCCs;
  s.ChromaResolution = x->ChromaResolution;
  s.remove_energy = x->MfccRemoveEnergy != 0;
  if (x->SpectralBands->count > 0 &&
      x->SpectralBands->values.size() >= 2 * static_cast<size_t>(x->SpectralBands->count)) {
    s.mel_explicit = x->SpectralBands->count;
    s.mel_limits = x->SpectralBands->values.data();
  }
  for (const int32_t index : x->build->descriptor_ids) {
    s.needs |= zdesc::zdesc::get_descriptor_needs(index);
    ++s.slots;
    const char *name = zdesc::zdesc::get_descriptor_name(index);
    const std::string n = name ? name : "";
    if (n == "HarmonicMultiSpectrum")
      ++s.by_harmonics;
    else if (n == "MFCC")
      ++s.by_mfccs;
    else if (n == "PerceptualModel" || n == "RelativeSpecificLoudness")
      ++s.by_mel;
    else if (n == "Chroma")
      ++s.by_chroma;
    else
      s.fixed_atoms += std::max(0, d.get_dimensions(index));
  }
  for (const zd_ceiling c : kOrder) {
    if (holds(c, s)) continue;
    const Culprit who = culprit_of(c, s);
    refusal = std::string(who.name) + (who.value.empty() ? "" : " " + who.value) +
              " is refused: " + bound_text(c, s) + who.phrase;
    return false;
  }
  return true;
}
