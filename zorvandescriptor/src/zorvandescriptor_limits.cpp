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

// The table stores each field as a byte offset into t_zorvandescriptor, so one static table
// describes any instance.
#define FIELD(f) offsetof(t_zorvandescriptor, f)

namespace {
// The ceilings that move with the window length. The FFT, chroma, weights and histogram counts
// grow with the FFT points, which follow from the window at the analysis rate; the hop is compared
// with the window itself. WindowSize and ResampleTo share this mask, so a new ceiling that depends
// on the window belongs here.
const unsigned kWindowCeilings = ZD_CEIL_WINDOW | ZD_CEIL_HOP | ZD_CEIL_FFT | ZD_CEIL_CHROMA |
                                 ZD_CEIL_WEIGHTS | ZD_CEIL_HISTOGRAM;
}  // namespace

// The attributes in the order the host lists them. A declared range is what the attribute
// holds: each end is taken and the value past it refused by the setter, whatever the other
// settings. The ceilings bound the sizes further, as functions of the other settings, at every
// build.
namespace {
const double kInt = 2147483647.0;     // the largest int32
// Written as a double, this decimal lies a hair above the largest float, so that float still
// passes `v <= hi` while infinity is refused.
const double kFloat = 3.40282347e38;  // the largest finite float
// With `has` false the setter check accepts whatever it is given and the range text is empty. It
// marks attributes whose values are symbols, lists or read-only.
const zd_range kNone = {false, 0, 0, false, false};
// Builds the same closed range as from(). The two names only tell the table's reader whether whole
// numbers are meant; the range itself does not record it, and zd_check_value does not test for a
// fraction.
constexpr zd_range whole(double lo, double hi) { return {true, lo, hi, false, false}; }
// Leaves the low end out, for values that must be strictly positive, such as ChromaResolution and
// F0Min, which the size formulas divide by.
constexpr zd_range above(double lo, double hi) { return {true, lo, hi, true, false}; }
constexpr zd_range from(double lo, double hi) { return {true, lo, hi, false, false}; }
}  // namespace

// Order and masks both matter here. culprit_of walks the rows from first to last and offers,
// besides a ceiling's primary attribute, those whose last column has that ceiling's bit, so an
// attribute left out of a mask is not suggested for it. The default texts are also parsed as
// numbers there: a row with a null default counts as set by the user.
const zd_attr_decl zd_attributes[] = {
    {"descriptors", "symbol", ZD_ATTR_ARRAY, FIELD(descriptors), 999,
     (method)zorvandescriptor_descriptors_get, (method)zorvandescriptor_descriptors_set,
     "Descriptors to compute", nullptr, kNone, nullptr, ZD_CEIL_RING},
    {"active", "char", ZD_ATTR_CUSTOM, FIELD(active), 1, (method)zorvandescriptor_active_get,
     (method)zorvandescriptor_active_set, "Analysis on/off", "1", whole(0, 1), "onoff", 0},
    {"window", "symbol", ZD_ATTR_CUSTOM, FIELD(window), 1, (method)zorvandescriptor_window_get,
     (method)zorvandescriptor_window_set, "Analysis window", "blackman", kNone, "enum", 0},
    {"WindowSize", "int32", ZD_ATTR_SCALAR, FIELD(WindowSize), 1, nullptr, nullptr,
     "Analysis window size [samples]", "1024", whole(1, kInt), nullptr, kWindowCeilings},
    {"HopSize", "int32", ZD_ATTR_SCALAR, FIELD(HopSize), 1, nullptr, nullptr,
     "Analysis window hop size [samples]", "1024", whole(1, kInt), nullptr,
     ZD_CEIL_HOP | ZD_CEIL_RING},
    // The lowest rate whose half reaches the analysis's highest frequency of 500 Hz; a rate
    // above the input's is the input's.
    {"ResampleTo", "int32", ZD_ATTR_SCALAR, FIELD(ResampleTo), 1, nullptr, nullptr,
     "Downsampled sampling rate [Hz]", "22050", whole(1000, kInt), nullptr,
     ZD_CEIL_RATE | ZD_CEIL_CONVERTER | ZD_CEIL_F0 | kWindowCeilings},
    {"FFTPadding", "char", ZD_ATTR_SCALAR, FIELD(FFTPadding), 1, nullptr, nullptr, "Pad FFT", "1",
     whole(0, 30), "onoff", ZD_CEIL_FFT | ZD_CEIL_CHROMA | ZD_CEIL_WEIGHTS | ZD_CEIL_HISTOGRAM},
    {"NumBands", "int32", ZD_ATTR_CUSTOM, FIELD(NumBands), 1, nullptr,
     (method)zorvandescriptor_NumBands_set, "Number of Mel-scale spectral bands", "24",
     whole(1, 65536), nullptr, ZD_CEIL_MEL | ZD_CEIL_MFCC | ZD_CEIL_STOP | ZD_CEIL_RING},
    {"SpectralBands", "float32", ZD_ATTR_ARRAY, FIELD(SpectralBands), ZD_SPECTRAL_BANDS_SIZE,
     (method)zorvandescriptor_mel_bands_get, (method)zorvandescriptor_mel_bands_set,
     "Spectral band limits [Hz]", nullptr, from(0, kFloat), nullptr,
     ZD_CEIL_WEIGHTS | ZD_CEIL_MFCC | ZD_CEIL_ORDER | ZD_CEIL_RING},
    // The default reduced bands: 1 .. 4 of them.
    {"NumReducedBands", "int32", ZD_ATTR_CUSTOM, FIELD(NumReducedBands), 1, nullptr,
     (method)zorvandescriptor_NumReducedBands_set, "Number of reduced spectrum bands", "4",
     whole(1, 4), nullptr, 0},
    {"ReducedBands", "float32", ZD_ATTR_ARRAY, FIELD(ReducedBands), ZD_REDUCED_BANDS_SIZE,
     (method)zorvandescriptor_reduced_bands_get, (method)zorvandescriptor_reduced_bands_set,
     "Reduced spectrum band limits [Hz]", nullptr, from(0, kFloat), nullptr, ZD_CEIL_ORDER},
    {"NumAutoCorrCoeffs", "int32", ZD_ATTR_SCALAR, FIELD(NumAutoCorrCoeffs), 1, nullptr, nullptr,
     "Number of auto correlation coefficients", "12", whole(1, kInt), nullptr, 0},
    {"NumHarmonics", "int32", ZD_ATTR_SCALAR, FIELD(NumHarmonics), 1, nullptr, nullptr,
     "Number of harmonics", "20", whole(1, 524288), nullptr,
     ZD_CEIL_HARMONICS | ZD_CEIL_STOP | ZD_CEIL_RING},
    {"ChromaResolution", "float32", ZD_ATTR_SCALAR, FIELD(ChromaResolution), 1, nullptr, nullptr,
     "Resolution of Chroma [half-tones]", "1", above(0, kFloat), nullptr,
     ZD_CEIL_CHROMA | ZD_CEIL_RING},
    {"ChromaTuning", "float32", ZD_ATTR_SCALAR, FIELD(ChromaTuning), 1, nullptr, nullptr,
     "Tuning of Chroma [Hz]", "440", above(0, kFloat), nullptr, 0},
    {"ChromaBands", "float32", ZD_ATTR_ARRAY, FIELD(ChromaBands), ZD_CHROMA_BANDS_SIZE,
     (method)zorvandescriptor_chroma_bands_get, nullptr,
     "Spectral band limits for Chroma calculation [Hz] (read-only)", nullptr, kNone, nullptr, 0},
    {"ChromaRange", "float32", ZD_ATTR_ARRAY, FIELD(ChromaRange), 2,
     (method)zorvandescriptor_chromarange_bands_get, (method)zorvandescriptor_chromarange_bands_set,
     "Frequency range for Chroma calculation [Hz]", nullptr, above(0, kFloat), nullptr,
     ZD_CEIL_ORDER},
    {"NumMFCCs", "int32", ZD_ATTR_SCALAR, FIELD(NumMFCCs), 1, nullptr, nullptr,
     "Number of mel-frequency cepstral coefficients", "13", whole(1, kInt), nullptr,
     ZD_CEIL_MFCC | ZD_CEIL_RING},
    {"MfccFftBandNormMax", "char", ZD_ATTR_SCALAR, FIELD(MfccFftBandNormMax), 1, nullptr, nullptr,
     "Normalize the mel bands", "1", whole(0, 1), "onoff", 0},
    {"MfccRemoveEnergy", "char", ZD_ATTR_SCALAR, FIELD(MfccRemoveEnergy), 1, nullptr, nullptr,
     "Remove first coefficient", "1", whole(0, 1), "onoff", ZD_CEIL_MFCC},
    {"F0MaxFreq", "float32", ZD_ATTR_SCALAR, FIELD(F0MaxFreq), 1, nullptr, nullptr,
     "Maximum harmonic frequency [Hz]", "3000", above(0, kFloat), nullptr,
     ZD_CEIL_F0 | ZD_CEIL_HISTOGRAM},
    {"F0Min", "float32", ZD_ATTR_SCALAR, FIELD(F0Min), 1, nullptr, nullptr,
     "Minimum candidate frequency [Hz]", "200", above(0, kFloat), nullptr,
     ZD_CEIL_F0 | ZD_CEIL_HISTOGRAM | ZD_CEIL_RING},
    {"F0Max", "float32", ZD_ATTR_SCALAR, FIELD(F0Max), 1, nullptr, nullptr,
     "Maximum candidate frequency [Hz]", "1000", above(0, kFloat), nullptr, ZD_CEIL_F0},
    {"F0AmpThreshold", "float32", ZD_ATTR_SCALAR, FIELD(F0AmpThreshold), 1, nullptr, nullptr,
     "Amplitude threshold [dB]", "1", from(0, kFloat), nullptr, 0},
    {"SpectralRolloffThreshold",
     "float32",
     ZD_ATTR_SCALAR,
     FIELD(SpectralRolloffThreshold),
     1,
     nullptr,
     nullptr,
     "Threshold for spectral rolloff as ratio of spectrum",
     "0.95",
     {true, 0, 1, true, true},
     nullptr,
     0},
    {"HarmonicSpectralDeviationStopBand", "int32", ZD_ATTR_SCALAR,
     FIELD(HarmonicSpectralDeviationStopBand), 1, nullptr, nullptr,
     "Harmonic spectral deviation stop band [percent of spectrum]", "10", whole(1, kInt), nullptr,
     ZD_CEIL_STOP},
    {"HarmonicSpectralRolloffThreshold",
     "float32",
     ZD_ATTR_SCALAR,
     FIELD(HarmonicSpectralRolloffThreshold),
     1,
     nullptr,
     nullptr,
     "Threshold for harmonic spectral rolloff as ratio of spectrum",
     "0.95",
     {true, 0, 1, true, true},
     nullptr,
     0},
    {"PerceptualSpectralDeviationStopBand", "int32", ZD_ATTR_SCALAR,
     FIELD(PerceptualSpectralDeviationStopBand), 1, nullptr, nullptr,
     "Perceptual spectral deviation stop band [percent of spectrum]", "10", whole(1, kInt), nullptr,
     ZD_CEIL_STOP},
    {"PerceptualSpectralRolloffThreshold",
     "float32",
     ZD_ATTR_SCALAR,
     FIELD(PerceptualSpectralRolloffThreshold),
     1,
     nullptr,
     nullptr,
     "Threshold for perceptual spectral rolloff as ratio of spectrum",
     "0.95",
     {true, 0, 1, true, true},
     nullptr,
     0},
};

// Derived from the array, so a new row needs no count to be edited.
const size_t zd_num_attributes = sizeof zd_attributes / sizeof zd_attributes[0];

// A linear, case-sensitive search. A null or unknown name gives null, which the caller has to test
// for; a found pointer refers to the static table and is not to be freed.
const zd_attr_decl *zd_find_attribute(const char *name) {
  if (!name) return nullptr;
  for (const zd_attr_decl &a : zd_attributes)
    if (std::strcmp(a.name, name) == 0) return &a;
  return nullptr;
}

namespace {

// The attribute has the compiler check the arguments against the format string. It sits on a
// separate declaration because GCC does not take it after the declarator of a definition.
std::string format(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
std::string format(const char *fmt, ...) {
  char buf[512];
  va_list ap;
  va_start(ap, fmt);
  // vsnprintf cuts the text at 511 characters and still terminates it, so an overlong refusal
  // loses its end rather than overrunning the buffer.
  std::vsnprintf(buf, sizeof buf, fmt, ap);
  va_end(ap);
  return buf;
}

// The fewest digits that give the float back.
std::string float_text(float v) {
  // Whole values skip the search below, which would stop at an exponent form: 22050 already
  // survives the round trip as "2.205e+04" with four digits, but should read "22050".
  if (v == std::floor(v) && std::fabs(v) < 1e9f) return format("%.0f", static_cast<double>(v));
  // Tries one more significant digit each time until parsing gives the same float. For 0.95f one
  // digit gives "0.9", which differs, and two give "0.95", which is returned. Nine digits are
  // enough for every finite float.
  for (int p = 1; p <= 9; ++p) {
    std::string t = format("%.*g", p, static_cast<double>(v));
    if (std::strtof(t.c_str(), nullptr) == v) return t;
  }
  // NaN ends up here, since it never equals itself and so fails each comparison above.
  return format("%.9g", static_cast<double>(v));
}
std::string rate_text(double r) { return float_text(static_cast<float>(r)); }
// Prints whole doubles in full, so that the int32 limit reads 2147483647 and not 2.14748365e+09.
// The float limit is past 1e15 and takes the exponent form.
std::string number_text(double v) {
  if (v == std::floor(v) && std::fabs(v) < 1e15) return format("%.0f", v);
  return format("%.9g", v);
}

}  // namespace

// Examples from the table: NumReducedBands gives "1 .. 4", a rolloff threshold gives "more than 0
// and less than 1", and a strictly positive float starts with "more than 0 .. ".
std::string zd_range_text(const zd_range &r) {
  if (!r.has) return "";
  const std::string lo = number_text(r.lo), hi = number_text(r.hi);
  if (r.lo_open && r.hi_open) return "more than " + lo + " and less than " + hi;
  return (r.lo_open ? "more than " : "") + lo + " .. " + hi;
}

// Tests one value against its declared range alone, without looking at the other settings.
// `refusal` is written only when the result is false. For NumReducedBands set to 5 it reads
// "NumReducedBands 5 is refused: it takes 1 .. 4".
bool zd_check_value(const zd_attr_decl &a, double v, std::string &refusal) {
  const zd_range &r = a.range;
  if (!r.has) return true;
  // NaN makes each of these comparisons false, so a NaN is refused wherever a range is declared.
  const bool ok = (r.lo_open ? v > r.lo : v >= r.lo) && (r.hi_open ? v < r.hi : v <= r.hi);
  if (ok) return true;
  refusal =
      std::string(a.name) + " " + number_text(v) + " is refused: it takes " + zd_range_text(r);
  return false;
}

namespace {
// ResampleTo `resample` as a build at input rate `sr` takes it: `sr` where it is above.
int32_t analysis_rate_of(int32_t resample, float sr) {
  // A NaN rate never compares above.
  return static_cast<float>(resample) > sr ? static_cast<int32_t>(sr) : resample;
}
}  // namespace

// The rate is a parameter, so that a build can be judged at a rate other than the one stored in
// the object. With ResampleTo 22050, an input of 44100 gives 22050 and an input of 16000 gives
// 16000; a fractional input rate is truncated when it is the one taken.
int32_t zd_analysis_rate(const t_zorvandescriptor *x, float sr) {
  return analysis_rate_of(x->ResampleTo, sr);
}

namespace {
// Keeps the chroma range's high limit below half the analysis rate. At an analysis rate of 22050
// Hz half is 11025, so 10000 stays; at 16000 Hz half is 8000, so 10000 becomes 7999. A limit equal
// to half is lowered too.
float chroma_high_at(const t_zorvandescriptor *x, float sr, float high) {
  const int32_t half = zd_analysis_rate(x, sr) / 2;
  return high >= static_cast<float>(half) ? static_cast<float>(half - 1) : high;
}
}  // namespace

// Gives the low limit for `end` 0 and the high one for 1, before any clamping to the rate. The
// stored pair is used only when it is present and complete; otherwise the defaults 77 and 10000 Hz
// apply. zd_configure, the order ceiling and its refusal text all read the range through here, so
// they agree on what was asked for.
float zd_chroma_source(const t_zorvandescriptor *x, int end) {
  if (x->ChromaRange->count == 1 && x->ChromaRange->values.size() >= 2)
    return x->ChromaRange->values[static_cast<size_t>(end)];
  return end == 0 ? 77.0f : 10000.0f;
}

// Clamps at the sample rate stored in the object. zd_configure and the ceilings call
// chroma_high_at directly instead, with the rate of the build being checked.
float zd_chroma_high(const t_zorvandescriptor *x, float high) {
  return chroma_high_at(x, x->samplerate, high);
}

// Lists the known names in index order, separated by spaces. `name` must not be null, as it is
// appended to a string.
std::string zd_unknown_descriptor(const char *name) {
  std::string names;
  for (int i = 0; i < zdesc::zdesc::get_num_descriptors(); ++i)
    names += std::string(i ? " " : "") + zdesc::zdesc::get_descriptor_name(i);
  return std::string("descriptor '") + name + "' not known (the descriptors: " + names + ")";
}

// Copies the attributes into the facade first and then selects the descriptors one by one. It
// stops at the first bad descriptor with the reason in `refusal`, and the facade is then left
// partly configured, so it should be dropped on false. The size ceilings are not tested here;
// zd_check_build does that with the configured facade.
bool zd_configure(const t_zorvandescriptor *x, zdesc::zdesc &d, float sr, std::string &refusal) {
  d.set_ResampleTo(zd_analysis_rate(x, sr));
  d.set_FFTPadding(static_cast<int>(x->FFTPadding));
  d.set_NumBands(x->NumBands);
  // An empty list is not passed on, which leaves the bands to NumBands. ReducedBands below is
  // treated likewise.
  if (x->SpectralBands->count > 0)
    d.set_mel_band_limits(x->SpectralBands->count, x->SpectralBands->values.data());
  d.set_NumReducedBands(x->NumReducedBands);
  if (x->ReducedBands->count > 0)
    d.set_reduced_band_limits(x->ReducedBands->count, x->ReducedBands->values.data());
  d.set_NumAutoCorrCoeffs(x->NumAutoCorrCoeffs);
  d.set_NumHarmonics(x->NumHarmonics);
  d.set_ChromaResolution(static_cast<double>(x->ChromaResolution));
  d.set_ChromaTuning(static_cast<double>(x->ChromaTuning));
  // The low limit goes in as given and only the high one is clamped to the build's rate. Whether
  // low still lies below high is decided by ZD_CEIL_ORDER.
  d.set_ChromaRange(static_cast<double>(zd_chroma_source(x, 0)),
                    static_cast<double>(chroma_high_at(x, sr, zd_chroma_source(x, 1))));
  d.set_NumMFCCs(x->NumMFCCs);
  d.set_MfccFftBandNormMax(x->MfccFftBandNormMax != 0);
  d.set_MfccRemoveEnergy(x->MfccRemoveEnergy != 0);
  d.set_F0MaxFreq(x->F0MaxFreq);
  d.set_F0Min(x->F0Min);
  d.set_F0Max(x->F0Max);
  d.set_F0AmpThreshold(x->F0AmpThreshold);
  d.set_SpectralRolloffThreshold(x->SpectralRolloffThreshold);
  d.set_HarmonicSpectralDeviationStopBand(x->HarmonicSpectralDeviationStopBand);
  d.set_HarmonicSpectralRolloffThreshold(x->HarmonicSpectralRolloffThreshold);
  d.set_PerceptualSpectralDeviationStopBand(x->PerceptualSpectralDeviationStopBand);
  d.set_PerceptualSpectralRolloffThreshold(x->PerceptualSpectralRolloffThreshold);
  d.set_window(x->window ? x->window->s_name : "");
  // One flag per descriptor index, to catch repeats. The max keeps a negative count from turning
  // into a huge size_t. Each index stored in descrmap has to be below num_descr_available, because
  // it is used as a subscript here unchecked.
  std::vector<bool> named(static_cast<size_t>(std::max(num_descr_available, 0)), false);
  for (t_symbol *name : *x->descriptors) {
    // With no map the conditional yields a default-made iterator. The test below looks at descrmap
    // first, so that iterator is never compared.
    auto found = descrmap ? descrmap->find(name->s_name) : decltype(descrmap->end()){};
    if (!descrmap || found == descrmap->end()) {
      refusal = zd_unknown_descriptor(name->s_name);
      return false;
    }
    const int32_t index = found->second;
    // Repeats are found by index and not by spelling, so two names mapped to one index would also
    // count as naming it twice.
    if (named[static_cast<size_t>(index)]) {
      refusal =
          std::string("descriptors ") + name->s_name + " is refused: each descriptor is named once";
      return false;
    }
    named[static_cast<size_t>(index)] = true;
    // A variation chosen by the user wins over the descriptor's default one; varmap needs an entry
    // only where a choice was made.
    auto chosen = x->varmap->find(index);
    const int32_t variation =
        chosen != x->varmap->end() ? chosen->second : zdesc::zdesc::get_default_variation(index);
    if (!d.set_descriptor(index, variation)) {
      refusal = std::string("descriptor '") + name->s_name + "' has no such variation";
      return false;
    }
  }
  return true;
}

namespace {

// What the ceilings are functions of, as the build takes them.
struct Settings {
  // Borrowed, like `d` and `mel_limits`. Copying Settings copies just the pointers, so the object,
  // its band lists and the facade must outlive each copy and stay unchanged while it is used.
  const t_zorvandescriptor *x = nullptr;
  const zdesc::zdesc *d = nullptr;  // the facade configured for the build
  double sr = 0;                    // the input rate
  // Own copies of the attributes, so that the search for an acceptable value can vary them without
  // touching the object. Settings that are not varied, such as the stop bands, are read through
  // `x`.
  int32_t WindowSize = 0, HopSize = 0, ResampleTo = 0, FFTPadding = 0, NumBands = 0,
          NumHarmonics = 0, NumMFCCs = 0;
  float ChromaResolution = 0, F0Min = 0, F0Max = 0, F0MaxFreq = 0;
  bool remove_energy = false;
  int mel_explicit = 0;  // explicit mel bands (their limits in mel_limits), 0 for none
  const float *mel_limits = nullptr;
  int needs = 0;  // zdesc::Needs of the selection
  // Selected descriptors that bring a check of their own: the two deviations for the stop bands,
  // chroma and the reduced-band descriptors for the order of their limits.
  bool perceptual_deviation = false, harmonic_deviation = false, chroma = false, reduced = false;
  // The selection's frame: slots, values not sized by the attributes, and how many of its
  // descriptors are sized by each.
  int slots = 0;
  long long fixed_atoms = 0;
  // Each count is multiplied by its attribute's current value in frame_atoms, so the frame size
  // follows when the search changes, say, NumHarmonics.
  int by_harmonics = 0, by_mfccs = 0, by_mel = 0, by_chroma = 0;
};

// The plan of the settings: the facade's own, for the fields the ceilings read.
zdesc::zdesc::Plan plan_of(const Settings &s) {
  // Returned when the facade rejects the settings with a domain_error. The ceilings then judge a
  // plan in which only the input rate was filled in. Other exceptions pass through to the caller.
  zdesc::zdesc::Plan none;
  none.inputRate = s.sr;
  try {
    // A fresh facade for each call, so that trial values never reach the one in `s.d`. It takes
    // durations, hence samples divided by the rate: 1024 samples at 44100 Hz are about 0.0232 s.
    // Only settings that the plan's fields are needed for are passed; MFCC and ring sizes are
    // worked out from Settings directly.
    zdesc::zdesc d(s.sr, s.WindowSize / s.sr, s.HopSize / s.sr);
    d.set_ResampleTo(analysis_rate_of(s.ResampleTo, static_cast<float>(s.sr)));
    d.set_FFTPadding(s.FFTPadding);
    d.set_NumBands(s.NumBands);
    if (s.mel_explicit > 0) d.set_mel_band_limits(s.mel_explicit, s.mel_limits);
    d.set_NumHarmonics(s.NumHarmonics);
    d.set_ChromaResolution(static_cast<double>(s.ChromaResolution));
    d.set_F0MaxFreq(s.F0MaxFreq);
    d.set_F0Min(s.F0Min);
    d.set_F0Max(s.F0Max);
    return d.plan();
  } catch (const std::domain_error &) {
    return none;
  }
}

// Seconds, the unit the facade is given. Window and hop are divided by the same rate, so equal
// sample counts compare as equal in ZD_CEIL_HOP.
double window_seconds(const Settings &s) { return static_cast<double>(s.WindowSize) / s.sr; }
double hop_seconds(const Settings &s) { return static_cast<double>(s.HopSize) / s.sr; }
// Converting a double outside the int range is undefined, so such a rate, and NaN, becomes -1
// instead. A fraction is dropped.
int whole_rate(double r) { return std::fabs(r) < 2147483648.0 ? static_cast<int>(r) : -1; }

// The band count in force: an explicit SpectralBands list overrides NumBands. A NumBands out of
// range counts as 0 bands, which keeps it out of the frame size and leaves no valid number of
// MFCCs.
int mel_count(const Settings &s) {
  if (s.mel_explicit > 0) return s.mel_explicit;
  return s.NumBands >= 0 && s.NumBands <= zdesc::zdesc::kMaxMelBands ? s.NumBands : 0;
}
double chroma_steps(const Settings &s) {
  // Capping the resolution at 12 keeps at least one step. Resolution 1 gives 12 steps, 0.5 gives
  // 24, and both 12 and 100 give 1. The resolution must be above zero, which frame_atoms tests
  // before calling.
  return std::round(12.0 / std::min(static_cast<double>(s.ChromaResolution), 12.0));
}

// Values in one output frame: the fixed part plus each attribute-sized group. With one descriptor
// sized by NumHarmonics at 20 and one sized by 24 mel bands, 44 values are added to the fixed
// ones. Products are taken in long long, since a count times an int32 can pass the int range.
long long frame_atoms(const Settings &s) {
  long long atoms = s.fixed_atoms;
  atoms += static_cast<long long>(s.by_harmonics) * std::max(0, s.NumHarmonics);
  atoms += static_cast<long long>(s.by_mfccs) * std::max(0, s.NumMFCCs);
  atoms += static_cast<long long>(s.by_mel) * mel_count(s);
  if (s.by_chroma && s.ChromaResolution > 0) {
    const double steps = chroma_steps(s);
    // A tiny resolution gives more steps than an int holds. A quarter of the long long range then
    // stands in for the count: far too large to fit, yet with room left for the terms already
    // added.
    atoms += steps <= INT_MAX ? static_cast<long long>(steps) * s.by_chroma : LLONG_MAX / 4;
  }
  return atoms;
}
// The output ring's fewest frames, as the ring counts its bytes.
long long ring_bytes(const Settings &s) {
  return zd_ring_bytes(ZD_RING_FRAMES, s.slots, frame_atoms(s));
}

// The limits of a band list in order: each low limit at most its high one.
bool ordered(const zdesc_bands *b) {
  // Limits are stored as low, high, low, high. A missing, empty or incomplete list passes, as
  // there is nothing to compare. Only the two ends of one band are compared, not neighbouring
  // bands, and equal ends are allowed.
  if (!b || b->count <= 0 || b->values.size() < 2 * static_cast<size_t>(b->count)) return true;
  for (int32_t k = 0; k < b->count; ++k)
    if (!(b->values[2 * k] <= b->values[2 * k + 1])) return false;
  return true;
}

// Whether ceiling `c` holds for the settings, with their plan `p`.
bool holds(zd_ceiling c, const Settings &s, const zdesc::zdesc::Plan &p) {
  // Many cases first return true when the selection does not need the part they bound, so an
  // extreme setting is tolerated while nothing uses it. Where a case has several conditions,
  // bound_text retests them in the same order to pick its wording; change the two together.
  const double ar = p.analysisRate;
  switch (c) {
    case ZD_CEIL_RATE: return ar >= 1000;
    case ZD_CEIL_WINDOW: return p.windowExact < (1 << 21);
    case ZD_CEIL_HOP:
      // Three conditions: the hop is no longer than the window, its input samples stay within the
      // maximum, and at least one sample is left of it at the analysis rate. The last can fail for
      // a short hop with strong downsampling.
      return hop_seconds(s) <= window_seconds(s) &&
             std::floor(s.sr * hop_seconds(s)) <= zdesc::zdesc::kMaxHopSamples && p.hop >= 1;
    case ZD_CEIL_CONVERTER: {
      const int from = whole_rate(s.sr), to = whole_rate(ar);
      // Equal rates need no converter. Otherwise the filter grows with the reduced ratio of the
      // rates, so two close rates without a common factor can cost far more than a plain halving.
      return from == to || zorvancommon::resamplerFilterLength(from, to) <= (1LL << 22);
    }
    case ZD_CEIL_FFT:
      if (!(s.needs & zdesc::zdesc::kNeedsFFT)) return true;
      return p.fftPoints >= 2 && p.fftPoints <= zdesc::zdesc::kMaxFFTPoints;
    case ZD_CEIL_CHROMA:
      if (!(s.needs & zdesc::zdesc::kNeedsChroma) || !(s.ChromaResolution > 0)) return true;
      return p.chromaBankValues >= 0 && p.chromaBankValues <= zdesc::zdesc::kMaxChromaBankValues;
    case ZD_CEIL_HARMONICS:
      if (!(s.needs & zdesc::zdesc::kNeedsHarmonics)) return true;
      return s.NumHarmonics >= 1 && s.NumHarmonics <= zdesc::zdesc::kMaxHarmonics;
    // Applies to NumBands only. With an explicit list this passes and ZD_CEIL_WEIGHTS takes over,
    // so of these two just one has an effect for a given selection.
    case ZD_CEIL_MEL:
      if (!(s.needs & zdesc::zdesc::kNeedsMelBands) || s.mel_explicit > 0) return true;
      return s.NumBands >= 1 && s.NumBands <= zdesc::zdesc::kMaxMelBands;
    case ZD_CEIL_WEIGHTS:
      if (!(s.needs & zdesc::zdesc::kNeedsMelBands) || s.mel_explicit <= 0) return true;
      return zdesc::zdesc::mel_weight_count(ar, static_cast<int>(p.fftPoints), s.mel_explicit,
                                            s.mel_limits) <= zdesc::zdesc::kMaxMelWeights;
    case ZD_CEIL_MFCC: {
      if (!(s.needs & zdesc::zdesc::kNeedsMFCC)) return true;
      const int bands = mel_count(s);
      // Removing the first coefficient costs one: 24 bands allow 23 MFCCs with MfccRemoveEnergy on
      // and 24 with it off. The transform's size is bands times MFCCs, here 24 x 13 = 312 at the
      // default of 13.
      const int most = s.remove_energy ? bands - 1 : bands;
      return s.NumMFCCs >= 1 && s.NumMFCCs <= most &&
             static_cast<long long>(bands) * s.NumMFCCs <= zdesc::zdesc::kMaxMfccValues;
    }
    case ZD_CEIL_F0:
      if (!(s.needs & zdesc::zdesc::kNeedsF0)) return true;
      // Together these require F0Min <= F0Max <= F0MaxFreq <= half the analysis rate. The defaults
      // at 22050 Hz satisfy it: 200, 1000, 3000, 11025. A NaN in any of them fails.
      return static_cast<double>(s.F0MaxFreq) <= ar / 2 && s.F0Min <= s.F0MaxFreq &&
             s.F0Max >= s.F0Min && s.F0Max <= s.F0MaxFreq;
    case ZD_CEIL_HISTOGRAM:
      if (!(s.needs & zdesc::zdesc::kNeedsF0)) return true;
      return p.f0HistogramCells >= 0 && p.f0HistogramCells <= zdesc::zdesc::kMaxF0HistogramCells;
    case ZD_CEIL_STOP:
      if (s.perceptual_deviation &&
          s.x->PerceptualSpectralDeviationStopBand > s.d->get_mel_band_num())
        return false;
      return !s.harmonic_deviation || s.x->HarmonicSpectralDeviationStopBand <= s.NumHarmonics;
    case ZD_CEIL_ORDER:
      if ((s.needs & zdesc::zdesc::kNeedsMelBands) && !ordered(s.x->SpectralBands)) return false;
      if (s.reduced && !ordered(s.x->ReducedBands)) return false;
      // The comparison uses the clamped high limit. A low limit of 8000 Hz at an analysis rate of
      // 16000 Hz is refused even if the high one was given as 10000, because that becomes 7999.
      return !s.chroma || zd_chroma_source(s.x, 0) < chroma_high_at(s.x, static_cast<float>(s.sr),
                                                                    zd_chroma_source(s.x, 1));
    case ZD_CEIL_RING: return ring_bytes(s) <= ZD_RING_MAX_BYTES;
  }
  return true;
}
// For the search, where the settings differ from the last plan and it has to be made anew. When
// several ceilings are tested on the same settings, pass one plan to the form above instead.
bool holds(zd_ceiling c, const Settings &s) { return holds(c, s, plan_of(s)); }

// The order in which zd_check_build looks, so the first entry that fails is the one reported. A
// ceiling missing from this list would not be enforced, nor be considered by holds_all when a
// value is suggested.
const zd_ceiling kOrder[] = {ZD_CEIL_RATE,      ZD_CEIL_WINDOW, ZD_CEIL_HOP, ZD_CEIL_CONVERTER,
                             ZD_CEIL_FFT,       ZD_CEIL_CHROMA, ZD_CEIL_MEL, ZD_CEIL_WEIGHTS,
                             ZD_CEIL_HARMONICS, ZD_CEIL_MFCC,   ZD_CEIL_F0,  ZD_CEIL_HISTOGRAM,
                             ZD_CEIL_STOP,      ZD_CEIL_ORDER,  ZD_CEIL_RING};

// The bound ceiling `c` states, with its formula's numbers for these settings.
std::string bound_text(zd_ceiling c, const Settings &s, const zdesc::zdesc::Plan &p) {
  // Meant for a ceiling that has just failed: the cases with several conditions test all but the
  // last and take the final text as what remains. The limits are spelled out inside the texts, so
  // they have to be changed along with the constants that holds compares against.
  const double ar = p.analysisRate;
  const std::string in = rate_text(s.sr), at = rate_text(ar);
  switch (c) {
    case ZD_CEIL_RATE:
      return format("the analysis rate, %s Hz, is below 1000 Hz (its half must reach 500 Hz)",
                    at.c_str());
    case ZD_CEIL_WINDOW:
      // For example, a WindowSize of 1024 at 44100 Hz input and 22050 Hz analysis reads round(1024
      // x 22050 / 44100) = 512.
      return format(
          "the window at the analysis rate, round(%ld x %s / %s) = %.0f samples, must "
          "stay below 2^21 = 2097152",
          static_cast<long>(s.WindowSize), at.c_str(), in.c_str(), p.windowExact);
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
      // Both factors are filled in by the call. From 44100 to 22050 Hz the larger reduced factor
      // is 2, and the text's formula gives 20 x 2 + 1 = 41 taps.
      uint32_t pp = 0, q = 0;
      zorvancommon::resamplerFactors(from, to, pp, q);
      return format("the rate converter from %d Hz to %d Hz (reduced ratio %" PRIu32 "/%" PRIu32
                    ") needs a filter of 20 x %" PRIu32
                    " + 1 = %lld taps, more than 2^22 = "
                    "4194304",
                    from, to, pp, q, std::max(pp, q),
                    zorvancommon::resamplerFilterLength(from, to));
    }
    case ZD_CEIL_FFT: {
      // Rebuilds the power of 2 for the message only. A window of 513 samples gives 1024, and with
      // FFTPadding 1 the text's formula arrives at 2048 points. The cap at 2^30 ends the loop for
      // huge windows.
      long long pow2 = 1;
      while (pow2 < p.window && pow2 < (1LL << 30)) pow2 <<= 1;
      return format(
          "the FFT, the window at the analysis rate (%d samples, odd) to the next "
          "power of 2 (%lld) times 2^%d, takes %lld points, %s",
          p.window, pow2, s.FFTPadding, p.fftPoints,
          p.fftPoints < 2 ? "fewer than 2" : "more than 2^21 = 2097152");
    }
    case ZD_CEIL_CHROMA:
      // The resolution is shown capped at 12, as chroma_steps uses it, so the printed formula
      // gives the printed number. With 2048 points and resolution 1 it is 1025 bins x 12 steps =
      // 12300 values.
      return format(
          "the chroma filter bank, (%lld / 2 + 1) bins x round(12 / %s) = %.0f steps, "
          "takes %lld values, more than 2^24 = 16777216",
          p.fftPoints, float_text(std::min(s.ChromaResolution, 12.0f)).c_str(), chroma_steps(s),
          p.chromaBankValues);
    case ZD_CEIL_HARMONICS:
      return format("the harmonics, %ld, must lie in 1 .. 2^19 = 524288",
                    static_cast<long>(s.NumHarmonics));
    case ZD_CEIL_MEL:
      return format("the mel bands, %ld, must lie in 1 .. 2^16 = 65536",
                    static_cast<long>(s.NumBands));
    case ZD_CEIL_WEIGHTS:
      return format(
          "the perceptual weights of the %d SpectralBands over the bins of a %lld-point "
          "FFT at %s Hz, %lld values, exceed 2^24 = 16777216",
          s.mel_explicit, p.fftPoints, at.c_str(),
          zdesc::zdesc::mel_weight_count(ar, static_cast<int>(p.fftPoints), s.mel_explicit,
                                         s.mel_limits));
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
    case ZD_CEIL_F0: {
      const std::string top = float_text(s.F0MaxFreq), lo = float_text(s.F0Min),
                        hi = float_text(s.F0Max);
      // Tested from the top of the chain down, as in primary_of, so the attribute named at the
      // start of the refusal and the condition described here belong together. Each text states
      // its own limit, which is why culprit_of adds no phrase for this ceiling.
      if (!(static_cast<double>(s.F0MaxFreq) <= ar / 2))
        return format(
            "the F0 analysis's highest frequency, %s Hz, must stay at most half the analysis "
            "rate of %s Hz; with the other settings given it takes at most %s",
            top.c_str(), at.c_str(), rate_text(ar / 2).c_str());
      if (!(s.F0Min <= s.F0MaxFreq))
        return format(
            "the lowest F0, %s Hz, must stay at most F0MaxFreq, %s Hz; with the other "
            "settings given it takes at most %s",
            lo.c_str(), top.c_str(), top.c_str());
      if (!(s.F0Max >= s.F0Min))
        return format(
            "the highest F0, %s Hz, must be at least F0Min, %s Hz; with the other "
            "settings given it takes at least %s",
            hi.c_str(), lo.c_str(), lo.c_str());
      return format(
          "the highest F0, %s Hz, must stay at most F0MaxFreq, %s Hz; with the other "
          "settings given it takes at most %s",
          hi.c_str(), top.c_str(), top.c_str());
    }
    case ZD_CEIL_HISTOGRAM:
      // With the defaults the band count is round(2 x 3000 / 200) = 30. Lowering F0Min raises it,
      // which is why that attribute is the one named first.
      return format(
          "the F0 histogram, round(2 x %s / %s) = %d bands of the %lld-point FFT's peaks, "
          "takes %lld cells, more than 2^25 = 33554432",
          float_text(s.F0MaxFreq).c_str(), float_text(s.F0Min).c_str(), p.f0Bands, p.fftPoints,
          p.f0HistogramCells);
    case ZD_CEIL_STOP:
      if (s.perceptual_deviation &&
          s.x->PerceptualSpectralDeviationStopBand > s.d->get_mel_band_num())
        return format(
            "the perceptual deviation's stop band, %ld, must stay at most the %d mel "
            "bands; with the other settings given it takes at most %d",
            static_cast<long>(s.x->PerceptualSpectralDeviationStopBand), s.d->get_mel_band_num(),
            s.d->get_mel_band_num());
      return format(
          "the harmonic deviation's stop band, %ld, must stay at most the %ld "
          "harmonics; with the other settings given it takes at most %ld",
          static_cast<long>(s.x->HarmonicSpectralDeviationStopBand),
          static_cast<long>(s.NumHarmonics), static_cast<long>(s.NumHarmonics));
    case ZD_CEIL_ORDER:
      if ((s.needs & zdesc::zdesc::kNeedsMelBands) && !ordered(s.x->SpectralBands))
        return "each band's low limit must be at most its high limit";
      if (s.reduced && !ordered(s.x->ReducedBands))
        return "each band's low limit must be at most its high limit";
      return format(
          "the low limit, %s Hz, must lie below the high limit, %s Hz (kept below half "
          "the analysis rate of %s Hz)",
          float_text(zd_chroma_source(s.x, 0)).c_str(),
          float_text(chroma_high_at(s.x, static_cast<float>(s.sr), zd_chroma_source(s.x, 1)))
              .c_str(),
          at.c_str());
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
  if (!std::strcmp(name, "ResampleTo")) return &s.ResampleTo;
  if (!std::strcmp(name, "FFTPadding")) return &s.FFTPadding;
  // With an explicit list NumBands no longer sets the number of bands, so varying it would not
  // help and it is left out of the search.
  if (!std::strcmp(name, "NumBands")) return s.mel_explicit > 0 ? nullptr : &s.NumBands;
  if (!std::strcmp(name, "NumHarmonics")) return &s.NumHarmonics;
  if (!std::strcmp(name, "NumMFCCs")) return &s.NumMFCCs;
  return nullptr;
}
// Only the two floats whose small values make things large. float_value relies on that: it looks
// for a least acceptable value and never for a greatest one.
float *float_field(Settings &s, const char *name) {
  if (!std::strcmp(name, "ChromaResolution")) return &s.ChromaResolution;
  if (!std::strcmp(name, "F0Min")) return &s.F0Min;
  return nullptr;
}

// Halves the stretch between `good`, where `at` holds, and `bad`, where it fails (it changes
// once between them), until the two are neighbours; returns the one where it holds.
template <class At> int64_t bisect(int64_t good, int64_t bad, At at) {
  // `good` may lie on either side of `bad`, and it is taken to hold without being tested. With
  // good 1, bad 9 and the last holding value 5, the midpoints are 5 (holds), 7 and 6 (both fail),
  // and 5 is returned. The 64-bit type keeps the difference between distant int32 values from
  // overflowing.
  for (;;) {
    const int64_t lo = std::min(good, bad), hi = std::max(good, bad);
    if (hi - lo <= 1) return good;
    // With a gap of at least 2 the midpoint lies strictly between the ends, so each turn shrinks
    // the stretch and the loop ends.
    const int64_t mid = lo + (hi - lo) / 2;
    (at(static_cast<int32_t>(mid)) ? good : bad) = mid;
  }
}

// The value of one attribute nearest its current one with which every ceiling holds (the other
// settings as given), and the phrase that names it.
struct Culprit {
  // Points at a literal or at a name in the static table, so nothing is owned. `value` and
  // `phrase` may stay empty, and the refusal then goes without them.
  const char *name = nullptr;
  std::string value, phrase;
};

bool holds_all(const Settings &s) {
  // One plan serves all the ceilings of this trial, as building it means configuring a whole
  // facade.
  const zdesc::zdesc::Plan p = plan_of(s);
  for (const zd_ceiling c : kOrder)
    if (!holds(c, s, p)) return false;
  return true;
}

// The value nearest `now` where `at` holds, searched from the nearest anchor where it holds
// towards `now` (where it fails; it changes once between them). False when no anchor holds.
template <class At>
bool nearest(int32_t now, const std::vector<int32_t> &anchors, At at, int32_t &found, bool &most) {
  // A bound still equal to `now` means that no anchor was found on that side. `at` comes last in
  // the conditions below, so the costly test runs only for an anchor that would be an improvement.
  int32_t below = now, above = now;
  for (const int32_t v : anchors) {
    if (v < now && (below == now || v > below) && at(v)) below = v;
    if (v > now && (above == now || v < above) && at(v)) above = v;
  }
  if (below == now && above == now) return false;
  // An anchor below wins when both sides have one, and the advice then reads "at most". For
  // NumMFCCs 30 with 24 bands less the energy, the anchors 1 and 13 hold, 13 is nearer, and
  // bisecting between 13 and 30 gives 23.
  most = below != now;
  found = static_cast<int32_t>(bisect(most ? below : above, now, at));
  return true;
}

// The value of a whole-number attribute nearest its current one that meets ceiling `c` (the
// anchors: its range's ends, its default, and the value of the window or hop that bounds it),
// then, from that value too, the nearest that meets every ceiling. `all` tells which was found.
bool int_value(zd_ceiling c, const Settings &s, const zd_attr_decl &a, int32_t &v, bool &most,
               bool &all) {
  Settings t = s;
  int32_t *f = int_field(t, a.name);
  if (!f) return false;
  const int32_t now = *f;
  // Tries one value in the private copy and puts the current one back, so each trial starts from
  // the same settings. `every` selects between all ceilings and just `c`.
  auto with = [&](int32_t x, bool every) {
    *f = x;
    const bool ok = every ? holds_all(t) : holds(c, t);
    *f = now;
    return ok;
  };
  std::vector<int32_t> anchors = {static_cast<int32_t>(a.range.lo),
                                  static_cast<int32_t>(a.range.hi)};
  if (a.def) anchors.push_back(static_cast<int32_t>(std::atol(a.def)));
  // Hop and window bound each other: the hop may be at most the window and the window at least the
  // hop. The other's value is thus a likely place where the ceiling holds, even when the default
  // and the ends of the range fail.
  if (!std::strcmp(a.name, "HopSize")) anchors.push_back(s.WindowSize);
  if (!std::strcmp(a.name, "WindowSize")) anchors.push_back(s.HopSize);
  if (!nearest(
          now, anchors, [&](int32_t x) { return with(x, false); }, v, most))
    return false;
  // The value that satisfies `c` joins the anchors, as it may satisfy the rest too or lead to one
  // that does. If the second search finds nothing, `v` and `most` keep the first result and `all`
  // is false.
  anchors.push_back(v);
  int32_t every = 0;
  bool every_most = false;
  all = nearest(
      now, anchors, [&](int32_t x) { return with(x, true); }, every, every_most);
  if (all) v = every, most = every_most;
  return true;
}

// A float attribute bounded from below, searched over the bit patterns of the positive floats
// (which order as the values do) up to `top`: the least value that meets every ceiling, else
// the least that meets ceiling `c`.
bool float_value(zd_ceiling c, const Settings &s, const char *name, float top, float &v,
                 bool &all) {
  Settings t = s;
  float *f = float_field(t, name);
  // Zero, negative and NaN values stop here, as does a value already at or above `top`; the
  // bit-pattern search needs a positive start with `top` above it.
  if (!f || !(*f > 0) || !(*f < top)) return false;
  const float now = *f;
  int32_t bits = 0, hi = 0;
  // memcpy reads the bits without breaking the aliasing rules. For positive IEEE floats a larger
  // value has a larger pattern, so stepping the integer by one moves to the neighbouring float and
  // bisect ends at the exact boundary.
  std::memcpy(&bits, &now, sizeof bits);
  std::memcpy(&hi, &top, sizeof hi);
  for (const bool every : {true, false}) {
    auto at = [&](int32_t b) {
      std::memcpy(f, &b, sizeof b);
      const bool ok = every ? holds_all(t) : holds(c, t);
      *f = now;
      return ok;
    };
    // `top` is the only anchor. If even that fails, no bracket exists for this goal, and the loop
    // goes on from every ceiling to `c` alone.
    if (!at(hi)) continue;
    const int32_t good = static_cast<int32_t>(bisect(hi, bits, at));
    std::memcpy(&v, &good, sizeof v);
    all = every;
    return true;
  }
  return false;
}

// The attribute each ceiling names first: the one the bound is about.
const char *primary_of(zd_ceiling c, const Settings &s) {
  // The choice within a case must follow the same order of conditions as bound_text, or the
  // refusal would open with one attribute and then explain another.
  switch (c) {
    case ZD_CEIL_RATE:
    case ZD_CEIL_CONVERTER: return "ResampleTo";
    case ZD_CEIL_WINDOW: return "WindowSize";
    case ZD_CEIL_HOP: return "HopSize";
    case ZD_CEIL_FFT: return "WindowSize";
    case ZD_CEIL_CHROMA: return "ChromaResolution";
    case ZD_CEIL_HARMONICS: return "NumHarmonics";
    case ZD_CEIL_MEL: return "NumBands";
    case ZD_CEIL_WEIGHTS: return "SpectralBands";
    case ZD_CEIL_MFCC: return "NumMFCCs";
    case ZD_CEIL_F0:
      if (!(static_cast<double>(s.F0MaxFreq) <= plan_of(s).analysisRate / 2)) return "F0MaxFreq";
      if (!(s.F0Min <= s.F0MaxFreq)) return "F0Min";
      return "F0Max";
    case ZD_CEIL_HISTOGRAM: return "F0Min";
    case ZD_CEIL_STOP:
      return s.perceptual_deviation &&
                     s.x->PerceptualSpectralDeviationStopBand > s.d->get_mel_band_num()
                 ? "PerceptualSpectralDeviationStopBand"
                 : "HarmonicSpectralDeviationStopBand";
    case ZD_CEIL_ORDER:
      if ((s.needs & zdesc::zdesc::kNeedsMelBands) && !ordered(s.x->SpectralBands))
        return "SpectralBands";
      if (s.reduced && !ordered(s.x->ReducedBands)) return "ReducedBands";
      return "ChromaRange";
    case ZD_CEIL_RING: return "descriptors";
  }
  return "";
}

// The value of the primary attribute the refusal names.
std::string value_of(const char *name, const Settings &s) {
  // int_field hands out a writable pointer, so a copy is used to keep `s` const. The result is
  // empty for attributes without one plain value, such as SpectralBands and descriptors, and the
  // refusal then gives the name alone.
  Settings t = s;
  if (int32_t *f = int_field(t, name)) return std::to_string(*f);
  if (!std::strcmp(name, "F0MaxFreq")) return float_text(s.F0MaxFreq);
  if (!std::strcmp(name, "F0Min")) return float_text(s.F0Min);
  if (!std::strcmp(name, "F0Max")) return float_text(s.F0Max);
  if (!std::strcmp(name, "ChromaResolution")) return float_text(s.ChromaResolution);
  if (!std::strcmp(name, "PerceptualSpectralDeviationStopBand"))
    return std::to_string(s.x->PerceptualSpectralDeviationStopBand);
  if (!std::strcmp(name, "HarmonicSpectralDeviationStopBand"))
    return std::to_string(s.x->HarmonicSpectralDeviationStopBand);
  if (!std::strcmp(name, "ChromaRange"))
    return float_text(zd_chroma_source(s.x, 0)) + " " + float_text(zd_chroma_source(s.x, 1));
  return "";
}

// Whether attribute `a` holds its default: a setting the user never gave, which a refusal
// names only where no attribute the user set can meet the bound.
bool at_default(const zd_attr_decl &a, const Settings &s) {
  // Compares as numbers, so "1" and "1.0" would be the same. A row without a default text is never
  // at its default and is tried in the first pass.
  return a.def && std::strtod(a.def, nullptr) == std::strtod(value_of(a.name, s).c_str(), nullptr);
}

// The attribute a refusal of ceiling `c` names, and the value of it to give: the first of the
// primary attribute and the others that take part in `c` (in the table's order) that alone can
// meet every ceiling, with the nearest such value (searched from where it meets `c`, so that it
// does not depend on the order the ceilings are checked in), those set away from their defaults
// before those at them; else the primary one, no value.
Culprit culprit_of(zd_ceiling c, const Settings &s) {
  // Starts out as the primary attribute with its value and no phrase. That is also the answer when
  // no single attribute can cure the refusal.
  Culprit out;
  const char *primary = primary_of(c, s);
  out.name = primary;
  out.value = value_of(primary, s);
  // The bounds whose text names the value themselves, and the converter, whose taps are no
  // monotone function of either rate.
  if (c == ZD_CEIL_CONVERTER || c == ZD_CEIL_F0 || c == ZD_CEIL_STOP || c == ZD_CEIL_ORDER)
    return out;
  std::vector<const zd_attr_decl *> order;
  if (const zd_attr_decl *p = zd_find_attribute(primary)) order.push_back(p);
  // The primary attribute is already in front, so it is skipped here even if its mask carries the
  // ceiling.
  for (const zd_attr_decl &a : zd_attributes)
    if ((a.ceilings & c) && std::strcmp(a.name, primary) != 0) order.push_back(&a);
  for (int pass = 0; pass < 2; ++pass)
    for (const zd_attr_decl *a : order) {
      // Skips attributes that do not belong to this pass: the first takes those away from their
      // defaults, the second those at them. A default attribute is thus suggested only after each
      // changed one has failed.
      if ((pass == 0) != !at_default(*a, s)) continue;
      bool all = false;
      std::string value, phrase;
      // The cast only serves to ask whether the name is one of the searched floats; nothing is
      // written through the pointer.
      if (float_field(const_cast<Settings &>(s), a->name)) {
        // The highest value worth trying. F0Min may not pass F0Max or F0MaxFreq without breaking
        // ZD_CEIL_F0, and past 12 ChromaResolution changes nothing, as chroma_steps has already
        // reached one step.
        const float top = !std::strcmp(a->name, "F0Min") ? std::min(s.F0Max, s.F0MaxFreq) : 12.0f;
        float v = 0;
        if (!float_value(c, s, a->name, top, v, all)) continue;
        Settings t = s;
        value = float_text(*float_field(t, a->name));
        phrase = "; with the other settings given it takes at least " + float_text(v);
      } else {
        int32_t v = 0;
        bool most = false;
        if (!int_value(c, s, *a, v, most, all)) continue;
        Settings t = s;
        value = std::to_string(*int_field(t, a->name));
        phrase = format("; with the other settings given it takes %s %ld",
                        most ? "at most" : "at least", static_cast<long>(v));
      }
      // A value that cures only `c` is passed over, since following that advice would just run
      // into the next ceiling.
      if (all) {
        out.name = a->name;
        out.value = value;
        out.phrase = phrase;
        return out;
      }
    }
  return out;
}

// Takes a snapshot of the object for one build. zd_configure has to have succeeded with the same
// object and facade: descrmap is used here without a null test, and the dimensions are read from
// `d`.
Settings settings_of(const t_zorvandescriptor *x, float rate, const zdesc::zdesc &d) {
  Settings s;
  s.x = x;
  s.d = &d;
  s.sr = static_cast<double>(rate);
  s.WindowSize = x->WindowSize;
  s.HopSize = x->HopSize;
  s.ResampleTo = x->ResampleTo;
  s.FFTPadding = x->FFTPadding;
  s.NumBands = x->NumBands;
  s.NumHarmonics = x->NumHarmonics;
  s.NumMFCCs = x->NumMFCCs;
  s.ChromaResolution = x->ChromaResolution;
  s.F0Min = x->F0Min;
  s.F0Max = x->F0Max;
  s.F0MaxFreq = x->F0MaxFreq;
  s.remove_energy = x->MfccRemoveEnergy != 0;
  // Needs a low and a high limit for each counted band. An incomplete list is ignored, and
  // NumBands then sets the mel bands as if no list were given.
  if (x->SpectralBands->count > 0 &&
      x->SpectralBands->values.size() >= 2 * static_cast<size_t>(x->SpectralBands->count)) {
    s.mel_explicit = x->SpectralBands->count;
    s.mel_limits = x->SpectralBands->values.data();
  }
  for (t_symbol *name : *x->descriptors) {
    const auto found = descrmap->find(name->s_name);
    if (found == descrmap->end()) continue;
    const int32_t index = found->second;
    // The union of what the selected descriptors require; holds uses it to skip ceilings on parts
    // that will not be computed.
    s.needs |= zdesc::zdesc::get_descriptor_needs(index);
    ++s.slots;
    // Taken from the index and not from what the user typed, so that the comparisons below see one
    // spelling per descriptor.
    const std::string n = zdesc::zdesc::get_descriptor_name(index);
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
    // Kept apart from the chain above, because a descriptor can both be sized by an attribute and
    // need a check: Chroma is counted in by_chroma and flagged here too.
    if (n == "PerceptualSpectralDeviation") s.perceptual_deviation = true;
    if (n == "HarmonicSpectralDeviation") s.harmonic_deviation = true;
    if (n == "Chroma") s.chroma = true;
    if (n == "SpectralCrest" || n == "SpectralFlatness") s.reduced = true;
  }
  return s;
}

}  // namespace

// Call it after zd_configure, with the same rate and the facade configured there, and before
// anything is allocated from the settings. It returns at the first ceiling that fails, and
// `refusal` is untouched when all hold. A build that passes costs a single plan; the search for a
// better value runs only on refusal.
bool zd_check_build(const t_zorvandescriptor *x, float rate, const zdesc::zdesc &d,
                    std::string &refusal) {
  const Settings s = settings_of(x, rate, d);
  const zdesc::zdesc::Plan p = plan_of(s);
  for (const zd_ceiling c : kOrder) {
    if (holds(c, s, p)) continue;
    const Culprit who = culprit_of(c, s);
    // With NumMFCCs 30, 24 mel bands and the energy removed, the whole text reads "NumMFCCs 30 is
    // refused: the MFCCs, 30, must lie in 1 .. 23 (the 24 mel bands less the energy); with the
    // other settings given it takes at most 23", provided that 23 meets the other ceilings. The
    // named attribute may also differ from the one the bound describes, when only another one can
    // cure it.
    refusal = std::string(who.name) + (who.value.empty() ? "" : " " + who.value) +
              " is refused: " + bound_text(c, s, p) + who.phrase;
    return false;
  }
  return true;
}
