// Space assembly: the settings checks and their order, which descriptors a
// request creates, the order of the output slots, the values the build
// installs, and a failed build leaving the previous one in force.
#include <climits>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "descriptors/zdesc/tests/AssemblyHelpers.h"

namespace {

using namespace zdesc_test;
namespace ix = zdesc::internal::index;
namespace cat = zorvandescriptor::catalogue;
using zdesc::zdesc;

const double kRate = 44100;
// Window and hop are given in seconds, so they are written here as sample counts over the rate.
// The space makes the length odd: 1024 samples become the 1025 that RatesTimingAndPushBlock
// expects, and 1025 rounds up to a 2048-point FFT, which one step of padding turns into 4096.
const double kWindow = 1024 / kRate;
const double kHop = 512 / kRate;

// An empty request makes build_descriptors return false in two situations: on a new facade, where
// no space may appear, and after clear_descriptors, where the build made for total energy has to
// survive untouched.
TEST(Assembly, NothingRequestedBuildsNothingAndKeepsTheEarlierBuild) {
  zdesc f(kRate, kWindow, kHop);
  EXPECT_FALSE(f.build_descriptors());
  EXPECT_EQ(ImplAccess::of(f).space, nullptr);

  f.set_descriptor(ix::TotalEnergy, 0);
  ASSERT_TRUE(f.build_descriptors());
  // s is a reference into the facade, so the checks after the second build read its current state,
  // while the space pointer and the period are copies taken before it.
  const zdesc::Impl& s = ImplAccess::of(f);
  const auto* space = s.space.get();
  const double period = s.framePeriod;
  f.clear_descriptors();
  EXPECT_FALSE(f.build_descriptors());
  EXPECT_EQ(s.space.get(), space);
  EXPECT_EQ(s.outputSlots.size(), 1);
  EXPECT_EQ(s.framePeriod, period);
}

// Every check of the table, each one failing while every later one would fail
// too: mending them one by one must meet the messages in check order.
TEST(Assembly, ChecksRunInCheckOrder) {
  zdesc f(kRate, kWindow, kHop);
  // Requests variation 0 of the descriptors so that nearly every setting is read by something and
  // its check runs. HarmonicSpectralDeviation is left out because its stop band is compared with
  // the number of harmonics, which is 0 here until a late step mends it; ChecksAtTheirBounds
  // covers that check.
  for (int i = 0; i < 48; ++i)
    if (i != ix::HarmonicSpectralDeviation) f.set_descriptor(i, 0);
  const float reversed[] = {1000, 500, 2000, 3000};

  // All settings are broken before the first build. If they were broken one at a time, each
  // message would still appear, but a change in the order of the checks would go unnoticed.
  f.set_ResampleTo(-1);
  f.set_window("Blackman");
  f.set_ChromaResolution(0);
  f.set_ChromaTuning(0);
  f.set_ChromaRange(1500, 77);
  f.set_SpectralRolloffThreshold(1);
  f.set_mel_band_limits(2, reversed);  // two bands, the first one reversed
  // Read against the two mel bands set just above: 3 is one too many, and the step that mends it
  // goes to exactly 2. The MFCC count of 3 fails against the same two bands.
  f.set_PerceptualSpectralDeviationStopBand(3);
  f.set_PerceptualSpectralRolloffThreshold(0);
  f.set_NumMFCCs(3);
  f.set_HarmonicSpectralRolloffThreshold(1.5f);
  f.set_NumHarmonics(0);
  f.set_reduced_band_limits(2, reversed);
  // With ResampleTo mended to 0 the analysis rate is the input rate, so the bound is 22050 Hz;
  // 44100 here and 30000 for the f0 maximum frequency both pass it.
  f.set_maxfreq(kRate);
  f.set_F0MaxFreq(30000);
  f.set_F0Min(0);
  // 100 Hz is wrong only in relation to the minimum: once the f0 minimum step has set 200, the
  // maximum lies below it and its own check fails until it becomes 1000.
  f.set_F0Max(100);
  f.set_F0AmpThreshold(-1);
  f.set_FFTPadding(-1);

  // The mended table also has two bands, 500 to 1000 and 2000 to 3000. Another count would disturb
  // the stop band and MFCC values of 2, which were mended earlier against two bands.
  const float mel[] = {500, 1000, 2000, 3000};
  // Pairs the message expected from the next build with the change that cures it. The sequence of
  // the rows is the check order being tested, so a new check belongs at its own place in the list
  // and needs a broken value above. The lambdas hold f by reference and so mend the object under
  // test.
  const std::vector<std::pair<std::string, std::function<void()> > > steps = {
      {"invalid resampling rate", [&] { f.set_ResampleTo(0); }},
      {"invalid window type", [&] { f.set_window("blackman"); }},
      {"invalid chroma resolution", [&] { f.set_ChromaResolution(1); }},
      {"invalid chroma tuning", [&] { f.set_ChromaTuning(440); }},
      {"invalid chroma range", [&] { f.set_ChromaRange(77, 1500); }},
      {"invalid spectral rolloff threshold", [&] { f.set_SpectralRolloffThreshold(0.95f); }},
      {"invalid perceptual deviation stop band",
       [&] { f.set_PerceptualSpectralDeviationStopBand(2); }},
      {"invalid perceptual rolloff threshold",
       [&] { f.set_PerceptualSpectralRolloffThreshold(0.95f); }},
      {"invalid number of MFCC", [&] { f.set_NumMFCCs(2); }},
      {"invalid harmonic rolloff threshold",
       [&] { f.set_HarmonicSpectralRolloffThreshold(0.95f); }},
      {"invalid number of harmonics", [&] { f.set_NumHarmonics(20); }},
      {"invalid mel bands", [&] { f.set_mel_band_limits(2, mel); }},
      {"invalid reduced bands", [&] { f.set_reduced_band_limits(2, mel); }},
      {"invalid max freq", [&] { f.set_maxfreq(kRate / 2); }},
      {"invalid f0 max freq", [&] { f.set_F0MaxFreq(3000); }},
      {"invalid f0 min", [&] { f.set_F0Min(200); }},
      {"invalid f0 max", [&] { f.set_F0Max(1000); }},
      {"invalid f0 amp threshold", [&] { f.set_F0AmpThreshold(1); }},
      {"invalid fft padding", [&] { f.set_FFTPadding(1); }},
  };
  // Builds first and mends afterwards: a step's message has to come out while its own setting and
  // the later ones are still wrong. As no build has succeeded yet, the space has to remain null
  // throughout.
  for (const auto& step : steps) {
    EXPECT_EQ(buildError(f), step.first);
    EXPECT_EQ(ImplAccess::of(f).space, nullptr) << step.first;
    step.second();
  }
  // With the last step applied nothing is left to refuse, which also shows that the table of steps
  // covers every setting broken above.
  EXPECT_EQ(buildError(f), "");
  EXPECT_NE(ImplAccess::of(f).space, nullptr);
}

// One row of the bounds table: the requests are made first, then set changes the facade, and the
// build must give the message.
struct BoundaryCase {
  const char* what;
  // Indices requested with variation 0. They matter as much as the setting, because a check runs
  // only if something requested reads the value: padding -1 is refused with descriptor 4 but
  // accepted with descriptor 0 alone.
  std::vector<int> requests;
  std::function<void(zdesc&)> set;
  const char* message;  // "" when accepted
};

// Each check at its bound (accepted where the bound is allowed) and just past it.
TEST(Assembly, ChecksAtTheirBounds) {
  // Half the analysis rate, 22050 Hz, is the highest frequency the settings accept. The lambdas
  // that use it capture by value, whereas the mel table below is captured by reference and has to
  // outlive the loop.
  const double half = kRate / 2;
  const float mel[] = {100, 100, 200, 400};  // a band of equal edges is accepted
  // Several rows rest on default settings rather than on values set here: 24 mel bands, 20
  // harmonics and an f0 maximum frequency of 3000 Hz. Changing one of these defaults moves the
  // bound, and the rows on both sides of it have to move too.
  const std::vector<BoundaryCase> cases = {
      {"ResampleTo 0", {0}, [](zdesc& f) { f.set_ResampleTo(0); }, ""},
      {"ResampleTo -1", {0}, [](zdesc& f) { f.set_ResampleTo(-1); }, "invalid resampling rate"},
      {"window hanning", {0}, [](zdesc& f) { f.set_window("hanning"); }, ""},
      {"window hanning2", {0}, [](zdesc& f) { f.set_window("hanning2"); }, ""},
      {"window hamming", {0}, [](zdesc& f) { f.set_window("hamming"); }, ""},
      {"window Hanning", {0}, [](zdesc& f) { f.set_window("Hanning"); }, "invalid window type"},
      {"window none", {0}, [](zdesc& f) { f.set_window(nullptr); }, "invalid window type"},
      {"chroma resolution tiny",
       {2},
       [](zdesc& f) { f.set_ChromaResolution(1e-300); },
       "invalid chroma resolution"},
      {"chroma tuning -1", {2}, [](zdesc& f) { f.set_ChromaTuning(-1); }, "invalid chroma tuning"},
      {"chroma high at half", {2}, [=](zdesc& f) { f.set_ChromaRange(77, half); }, ""},
      {"chroma high past half",
       {2},
       [=](zdesc& f) { f.set_ChromaRange(77, half + 0.001); },
       "invalid chroma range"},
      {"chroma low at 0",
       {2},
       [](zdesc& f) { f.set_ChromaRange(0, 1500); },
       "invalid chroma range"},
      {"chroma low at high",
       {2},
       [](zdesc& f) { f.set_ChromaRange(800, 800); },
       "invalid chroma range"},
      {"rolloff 0",
       {9},
       [](zdesc& f) { f.set_SpectralRolloffThreshold(0); },
       "invalid spectral rolloff threshold"},
      {"rolloff 0.999f", {9}, [](zdesc& f) { f.set_SpectralRolloffThreshold(0.999f); }, ""},
      {"rolloff NaN",
       {9},
       [](zdesc& f) { f.set_SpectralRolloffThreshold(NAN); },
       "invalid spectral rolloff threshold"},
      {"perceptual stop band at mel count",
       {18},
       [](zdesc& f) { f.set_PerceptualSpectralDeviationStopBand(24); },
       ""},
      {"perceptual stop band past mel count",
       {18},
       [](zdesc& f) { f.set_PerceptualSpectralDeviationStopBand(25); },
       "invalid perceptual deviation stop band"},
      {"perceptual stop band 0",
       {18},
       [](zdesc& f) { f.set_PerceptualSpectralDeviationStopBand(0); },
       "invalid perceptual deviation stop band"},
      {"perceptual rolloff 1",
       {20},
       [](zdesc& f) { f.set_PerceptualSpectralRolloffThreshold(1); },
       "invalid perceptual rolloff threshold"},
      {"MFCC at mel count", {29}, [](zdesc& f) { f.set_NumMFCCs(24); }, ""},
      {"MFCC at mel count, energy removed",
       {29},
       [](zdesc& f) {
         // Removing the energy costs one coefficient. With 24 mel bands, 24 coefficients pass
         // while the energy is kept, but with it removed the limit is 23, as the next row
         // confirms.
         f.set_NumMFCCs(24);
         f.set_MfccRemoveEnergy(true);
       },
       "invalid number of MFCC"},
      {"MFCC at mel count - 1, energy removed",
       {29},
       [](zdesc& f) {
         f.set_NumMFCCs(23);
         f.set_MfccRemoveEnergy(true);
       },
       ""},
      {"MFCC 0", {29}, [](zdesc& f) { f.set_NumMFCCs(0); }, "invalid number of MFCC"},
      {"harmonic stop band at harmonics",
       {35},
       [](zdesc& f) { f.set_HarmonicSpectralDeviationStopBand(20); },
       ""},
      {"harmonic stop band past harmonics",
       {35},
       [](zdesc& f) { f.set_HarmonicSpectralDeviationStopBand(21); },
       "invalid harmonic deviation stop band"},
      {"harmonic rolloff 0",
       {37},
       [](zdesc& f) { f.set_HarmonicSpectralRolloffThreshold(0); },
       "invalid harmonic rolloff threshold"},
      {"harmonics 0, model only", {47}, [](zdesc& f) { f.set_NumHarmonics(0); }, ""},
      {"harmonics 0, multi-spectrum",
       {43},
       [](zdesc& f) { f.set_NumHarmonics(0); },
       "invalid number of harmonics"},
      {"mel band of equal edges", {30}, [&](zdesc& f) { f.set_mel_band_limits(2, mel); }, ""},
      {"mel bands 0", {30}, [](zdesc& f) { f.set_NumBands(0); }, "invalid number of mel bands"},
      {"mel bands 0, read by loudness",
       {14},
       [](zdesc& f) { f.set_NumBands(0); },
       "invalid number of mel bands"},
      {"reduced bands 4", {5}, [](zdesc& f) { f.set_NumReducedBands(4); }, ""},
      {"reduced bands 5",
       {5},
       [](zdesc& f) { f.set_NumReducedBands(5); },
       "invalid number of reduced bands"},
      {"reduced bands 5, explicit",
       {5},
       [](zdesc& f) {
         // Five bands are refused when only a count is given, yet accepted when the caller
         // supplies the edges as low and high pairs: 100 to 200, 200 to 300, and so on up to 600.
         // The limit of four belongs to the built-in table, not to the descriptor.
         const float five[] = {100, 200, 200, 300, 300, 400, 400, 500, 500, 600};
         f.set_reduced_band_limits(5, five);
       },
       ""},
      {"reduced bands 0",
       {7},
       [](zdesc& f) { f.set_NumReducedBands(0); },
       "invalid number of reduced bands"},
      {"max freq at half", {4}, [=](zdesc& f) { f.set_maxfreq(half); }, ""},
      {"max freq past half",
       {4},
       [=](zdesc& f) { f.set_maxfreq(half + 0.01); },
       "invalid max freq"},
      {"max freq 0, reduced transform",
       {30},
       [](zdesc& f) { f.set_maxfreq(0); },
       "invalid max freq"},
      {"max freq past half, temporal only", {0, 1}, [=](zdesc& f) { f.set_maxfreq(2 * half); }, ""},
      {"f0 max freq at half",
       {3},
       [=](zdesc& f) { f.set_F0MaxFreq(static_cast<float>(half)); },
       ""},
      {"f0 max freq 0", {3}, [](zdesc& f) { f.set_F0MaxFreq(0); }, "invalid f0 max freq"},
      {"f0 min 0", {3}, [](zdesc& f) { f.set_F0Min(0); }, "invalid f0 min"},
      {"f0 min -1", {3}, [](zdesc& f) { f.set_F0Min(-1); }, "invalid f0 min"},
      {"f0 min at max freq",
       {3},
       [](zdesc& f) {
         // The minimum may equal the f0 maximum frequency. The maximum is set to the same 3000
         // because a maximum below the minimum would be refused by its own check; equal values are
         // accepted.
         f.set_F0Min(3000);
         f.set_F0Max(3000);
       },
       ""},
      {"f0 min past max freq", {3}, [](zdesc& f) { f.set_F0Min(3001); }, "invalid f0 min"},
      {"f0 max past max freq", {3}, [](zdesc& f) { f.set_F0Max(3001); }, "invalid f0 max"},
      {"f0 min 0, read by harmonic energy",
       {31},
       [](zdesc& f) { f.set_F0Min(0); },
       "invalid f0 min"},
      {"f0 amp threshold 0", {3}, [](zdesc& f) { f.set_F0AmpThreshold(0); }, ""},
      {"fft padding 0", {4}, [](zdesc& f) { f.set_FFTPadding(0); }, ""},
      {"fft padding -1", {4}, [](zdesc& f) { f.set_FFTPadding(-1); }, "invalid fft padding"},
      {"fft padding -1, temporal only", {0}, [](zdesc& f) { f.set_FFTPadding(-1); }, ""},
  };
  // A new facade for each row keeps a setting of one case from leaking into the next.
  for (const BoundaryCase& c : cases) {
    zdesc f(kRate, kWindow, kHop);
    for (int i : c.requests) f.set_descriptor(i, 0);
    c.set(f);
    EXPECT_EQ(buildError(f), c.message) << c.what;
    // The first character of the message is nonzero exactly when an error is expected, so this
    // line demands a null space for a refused row and a real one for an accepted row.
    EXPECT_EQ(ImplAccess::of(f).space == nullptr, *c.message != 0) << c.what;
  }
}

// Without padding the transform would have a single point, which gets the same message as a
// negative padding. One step of padding doubles it to two points, the smallest size accepted here.
TEST(Assembly, OnePointTransformIsRefused) {
  // A window of one sample gives an FFT of size 1 without padding.
  zdesc f(kRate, 1 / kRate, 1 / kRate);
  f.set_descriptor(ix::SpectralCentroid, 0);
  f.set_FFTPadding(0);
  EXPECT_EQ(buildError(f), "invalid fft padding");
  f.set_FFTPadding(1);
  EXPECT_EQ(buildError(f), "");
  EXPECT_EQ(object<zorvandescriptor::FFT_t>(f).dimensions, 2);
}

// A window or padding whose FFT would exceed the ceiling is refused before
// anything is allocated for it. The cases at and just past each bound come
// first (cheap either way); the huge settings only after them.
TEST(Assembly, FFTSizeAboveTheCeilingIsRefused) {
  // The leading :: is needed because the using declaration at the top makes plain zdesc mean the
  // class in this scope, and internal is a member of the namespace.
  const int ceiling = ::zdesc::internal::kMaxFFTSize;
  {
    // A 1025-sample window rounds up to 2048 points: padding 10 reaches
    // the ceiling exactly, 11 passes it.
    zdesc f(kRate, 1025 / kRate, kHop);
    // The ceiling is 2048 << 10, or 2097152 points. The assertion on that product stops the test
    // if the constant changes, before a build based on an outdated bound is tried.
    f.set_descriptor(ix::SpectralCentroid, 0);
    f.set_FFTPadding(10);
    ASSERT_EQ(2048 << 10, ceiling);
    ASSERT_EQ(buildError(f), "");
    EXPECT_EQ(object<zorvandescriptor::FFT_t>(f).dimensions, ceiling);
    const auto* space = ImplAccess::of(f).space.get();
    f.set_FFTPadding(11);
    ASSERT_EQ(buildError(f), "invalid fft padding");
    EXPECT_EQ(ImplAccess::of(f).space.get(), space);  // the earlier build stays
    // With 2048 points, or 2^11, a padding of 44 asks for 2^55 and INT_MAX for far more. Neither
    // product fits in 32 bits, so a size that wrapped round could look small; the refusal must
    // hold all the same.
    f.set_FFTPadding(44);
    EXPECT_EQ(buildError(f), "invalid fft padding");
    f.set_FFTPadding(INT_MAX);
    EXPECT_EQ(buildError(f), "invalid fft padding");
  }
  {
    // The window alone: ceiling - 1 samples fit, the ceiling (made odd,
    // ceiling + 1) does not, even when no transform is requested.
    zdesc f(kRate, (ceiling - 1) / kRate, kHop);
    // The window is 2097151 samples, already odd, so it is kept as it is and stays one below the
    // ceiling.
    f.set_descriptor(ix::TotalEnergy, 0);
    ASSERT_EQ(buildError(f), "");
    EXPECT_EQ(ImplAccess::of(f).space->windowSize, ceiling - 1);
  }
  // Each pair is a window in seconds and a padding. The last window, 1e300 seconds, is still a
  // finite count as a double, about 4.4e304 samples, but lies far outside the range of an int, so
  // it has to be refused before any conversion to one.
  const std::vector<std::pair<double, int> > refused = {
      {ceiling / kRate, 0}, {1e8 / kRate, 0}, {1e8 / kRate, 1}, {1e300, 0}};
  for (const auto& c : refused) {
    // Total energy needs no transform and the centroid does. Both must report the window, which
    // shows that this check does not depend on a transform and comes ahead of the padding check.
    for (int request : {ix::TotalEnergy, ix::SpectralCentroid}) {
      zdesc f(kRate, c.first, kHop);
      f.set_descriptor(request, 0);
      f.set_FFTPadding(c.second);
      ASSERT_EQ(buildError(f), "invalid window size") << c.first << " " << request;
      EXPECT_EQ(ImplAccess::of(f).space, nullptr);
    }
  }
  // At the analysis rate: the same window in seconds fits at a quarter of
  // the input rate.
  zdesc f(kRate, ceiling / kRate, kHop);
  f.set_descriptor(ix::TotalEnergy, 0);
  // At 11025 Hz the window that was refused above comes to 2097152 / 4 = 524288 samples, made odd
  // well under the ceiling. The limit therefore applies to samples after resampling, not to those
  // of the input.
  f.set_ResampleTo(static_cast<int>(kRate / 4));
  EXPECT_EQ(buildError(f), "");
}

// A chroma resolution whose filter bank (FFT size / 2 + 1 rows by one column
// per step) would exceed the ceiling is refused at the chroma resolution
// check. A chroma tuning of 0 stops an accepted resolution at the next check,
// so that neither side of a bound allocates the bank.
TEST(Assembly, ChromaBankAboveTheCeilingIsRefused) {
  const int ceiling = ::zdesc::internal::kMaxChromaBankSize;
  struct Case {
    int padding;  // of a 1025-sample window, whose FFT has 2048 << padding points
    int steps;
    const char* message;
  };
  // Rows of the filter bank, one for each bin from zero to half the rate: 2048 / 2 + 1 = 1025
  // without padding, 4096 / 2 + 1 = 2049 with one step, and 1048577 at the largest FFT.
  const int rows0 = 1025, rows1 = 2049, rowsMax = (2048 << 10) / 2 + 1;
  // The integer division ceiling / rows gives the largest number of columns that still fits, and
  // one more passes the ceiling. The tuning message therefore marks an accepted resolution, the
  // resolution message a refused one.
  const std::vector<Case> cases = {
      {0, ceiling / rows0, "invalid chroma tuning"},
      {0, ceiling / rows0 + 1, "invalid chroma resolution"},
      {1, ceiling / rows0, "invalid chroma resolution"},  // the padding doubles the bank
      {1, ceiling / rows1, "invalid chroma tuning"},
      {1, ceiling / rows1 + 1, "invalid chroma resolution"},
      {10, 12, "invalid chroma tuning"},  // the default 12 steps at the largest FFT
      {10, ceiling / rowsMax, "invalid chroma tuning"},
      {10, ceiling / rowsMax + 1, "invalid chroma resolution"},
  };
  for (const Case& c : cases) {
    zdesc f(kRate, 1025 / kRate, kHop);
    f.set_descriptor(ix::Chroma, 0);
    f.set_FFTPadding(c.padding);
    // The resolution is the width of a step in an octave of 12, so 12 / steps asks for a given
    // number of columns: 12 steps give 1, 24 give 0.5. The assertion after it makes sure that
    // rounding in the division back does not shift the count by one, which would test the wrong
    // side of the bound.
    const double resolution = 12.0 / c.steps;
    ASSERT_EQ(std::round(12 / resolution), c.steps);
    f.set_ChromaResolution(resolution);
    f.set_ChromaTuning(0);
    EXPECT_EQ(buildError(f), c.message) << c.padding << " " << c.steps;
  }

  // Resolutions that used to ask for gigabytes (1e-4 for 2 GB at padding 1);
  // with a padding the transform refuses, its check reports it; without
  // chroma requested the resolution is not read.
  struct Fine {
    // Unlike the table above, these rows fix the resolution itself, and the tuning decides how far
    // the checks get: 0 stops at the tuning check, 440 lets the build go on to the padding.
    double resolution;
    int padding;
    int request;
    double tuning;
    const char* message;
  };
  // In the first row 12 / 1e-4 gives 120000 columns, and 2049 rows make about 246 million cells,
  // past the ceiling. The rows with padding -1 or 11 have no valid FFT size to count rows with, so
  // the resolution goes through and a later check reports.
  const std::vector<Fine> fine = {
      {1e-4, 1, ix::Chroma, 0, "invalid chroma resolution"},
      {1e-5, 1, ix::Chroma, 0, "invalid chroma resolution"},
      {1e-9, 0, ix::Chroma, 0, "invalid chroma resolution"},
      {1e-5, -1, ix::Chroma, 0, "invalid chroma tuning"},
      {1e-5, -1, ix::Chroma, 440, "invalid fft padding"},
      {1e-5, 11, ix::Chroma, 440, "invalid fft padding"},
      {1e-5, 1, ix::TotalEnergy, 440, ""},
  };
  for (const Fine& c : fine) {
    zdesc f(kRate, 1025 / kRate, kHop);
    f.set_descriptor(c.request, 0);
    f.set_FFTPadding(c.padding);
    f.set_ChromaResolution(c.resolution);
    f.set_ChromaTuning(c.tuning);
    EXPECT_EQ(buildError(f), c.message) << c.resolution << " " << c.padding << " " << c.tuning;
  }

  // The bank that the ceiling counts is the chroma computer's own.
  zdesc f(kRate, 1025 / kRate, kHop);
  f.set_descriptor(ix::Chroma, 0);
  f.set_FFTPadding(1);
  // A resolution of 0.1 gives 12 / 0.1 = 120 columns, small enough to build. The bank read back
  // must have the rows and columns that the ceiling is computed from; if the computer sized its
  // bank in another way, the limit would guard the wrong quantity.
  f.set_ChromaResolution(0.1);
  ASSERT_EQ(buildError(f), "");
  const zorvancommon::ChromaBank& bank =
      object<zorvandescriptor::Chroma_t>(f).chroma.computer()->bank();
  EXPECT_EQ(bank.rows(), rows1);
  EXPECT_EQ(bank.cols(), 120);
}

// A harmonic count above the ceiling is refused wherever the harmonic
// multi-spectrum is created, requested or read by another descriptor. An f0
// minimum of 0 stops an accepted count at the f0 checks, before the frames
// are sized.
TEST(Assembly, HarmonicsAboveTheCeilingAreRefused) {
  const int ceiling = ::zdesc::internal::kMaxHarmonics;
  // Ties the two ceilings together: a quarter of 2097152 is 524288 harmonics. Raising the FFT
  // ceiling alone makes this fail.
  ASSERT_EQ(ceiling, ::zdesc::internal::kMaxFFTSize / 4);
  struct Case {
    int request;
    int harmonics;
    const char* message;
  };
  // The centroid and the deviation are there because they read the harmonic multi-spectrum without
  // its being requested. The f0 minimum message means that the count was accepted.
  const std::vector<Case> cases = {
      {ix::HarmonicMultiSpectrum, ceiling, "invalid f0 min"},
      {ix::HarmonicMultiSpectrum, ceiling + 1, "invalid number of harmonics"},
      {ix::HarmonicMultiSpectrum, 1000000000, "invalid number of harmonics"},
      {ix::HarmonicMultiSpectrum, INT_MAX, "invalid number of harmonics"},
      {ix::HarmonicSpectralCentroid, ceiling + 1, "invalid number of harmonics"},
      {ix::HarmonicSpectralDeviation, ceiling + 1, "invalid number of harmonics"},
      {ix::HarmonicModel, INT_MAX, "invalid f0 min"},  // the model alone has no such frames
  };
  for (const Case& c : cases) {
    zdesc f(kRate, kWindow, kHop);
    f.set_descriptor(c.request, 0);
    f.set_NumHarmonics(c.harmonics);
    // The stop band is moved along with the count so that the stop band check, which compares the
    // two, cannot be the one that reports.
    f.set_HarmonicSpectralDeviationStopBand(c.harmonics);
    f.set_F0Min(0);
    EXPECT_EQ(buildError(f), c.message) << c.request << " " << c.harmonics;
    EXPECT_EQ(ImplAccess::of(f).space, nullptr);
  }
}

// Compares the complete list of created names, in creation order. A descriptor created without
// need fails the test just as one left out does, and so does a change of order.
TEST(Assembly, CreatesWhatTheRequestsRead) {
  struct Case {
    std::vector<int> requests;
    std::vector<std::string> created;
  };
  // In these rows the preprocessed signal comes first, then the requested descriptor, then what it
  // reads, with the Fourier transform last where there is one. An input needed along several paths
  // is listed once. Compare MFCC with sharpness: the second has the same chain plus the loudness,
  // which is not created for MFCC.
  const std::vector<Case> cases = {
      {{ix::TotalEnergy}, {"PreprocessedAudioSignal", "TotalEnergy"}},
      {{ix::SpectralKurtosis},
       {"PreprocessedAudioSignal", "SpectralKurtosis", "SpectralSpread", "SpectralCentroid",
        "MagnitudeSpectrum", "LimitedMultiSpectrum", "ForwardFourierTransform"}},
      {{ix::SpectralCrest},
       {"PreprocessedAudioSignal", "SpectralCrest", "BandReducedModel", "ReducedFourierTransform",
        "MiddleEarSpectrum", "ForwardFourierTransform"}},
      {{ix::Noisiness},
       {"PreprocessedAudioSignal", "Noisiness", "HarmonicEnergy", "HarmonicMapping",
        "HarmonicModel", "TotalEnergy", "FundamentalFrequency", "ForwardFourierTransform"}},
      {{ix::MFCC},
       {"PreprocessedAudioSignal", "MFCC", "PerceptualModel", "ReducedFourierTransform",
        "MiddleEarSpectrum", "ForwardFourierTransform"}},
      {{ix::Sharpness},
       {"PreprocessedAudioSignal", "Sharpness", "Loudness", "PerceptualModel",
        "ReducedFourierTransform", "MiddleEarSpectrum", "ForwardFourierTransform"}},
      {{ix::HarmonicSpectralSkewness},
       {"PreprocessedAudioSignal", "HarmonicSpectralSkewness", "HarmonicSpectralSpread",
        "HarmonicSpectralCentroid", "HarmonicMultiSpectrum", "HarmonicMapping", "HarmonicModel",
        "FundamentalFrequency", "ForwardFourierTransform"}},
  };
  for (const Case& c : cases) {
    zdesc f(kRate, kWindow, kHop);
    for (int i : c.requests) f.set_descriptor(i, 0);
    ASSERT_EQ(buildError(f), "");
    EXPECT_EQ(createdNames(f), c.created);
  }
}

TEST(Assembly, OnlyTotalEnergyHasOneSlotAndNoTransform) {
  zdesc f(kRate, kWindow, kHop);
  f.set_descriptor(ix::TotalEnergy, 0);
  f.set_FFTPadding(-1);  // no transform is made, so it is not checked
  ASSERT_EQ(buildError(f), "");
  // A slot is written as descriptor index, variation and column, so this one is descriptor 0,
  // variation 0, in column 0.
  EXPECT_EQ(slots(f), std::vector<Slot>{Slot(0, 0, 0)});
}

// A requested variation spreads to the inputs: spread and centroid have to compute variation 4 for
// the kurtosis to read, although neither of them is reported. Only the kurtosis gets a slot.
TEST(Assembly, KurtosisAloneHasOneSlotAndItsInputsComputeItsVariation) {
  zdesc f(kRate, kWindow, kHop);
  f.set_descriptor(ix::SpectralKurtosis, 4);
  ASSERT_EQ(buildError(f), "");
  EXPECT_EQ(slots(f), std::vector<Slot>{Slot(8, 4, 0)});
  // The map has one entry for each of the six variations, holding the column where it is stored or
  // -1 if it is not computed. Variation 4 alone is stored, so it lands in column 0 and not in
  // column 4.
  const int only4[] = {-1, -1, -1, -1, 0, -1};
  EXPECT_TRUE(std::equal(only4, only4 + 6, object<cat::SpectralCentroid>(f).map));
  EXPECT_TRUE(std::equal(only4, only4 + 6, object<cat::SpectralSpread>(f).map));
  EXPECT_TRUE(std::equal(only4, only4 + 6, object<cat::SpectralKurtosis>(f).map));
  EXPECT_EQ(object<cat::SpectralCentroid>(f).variations, 1);
}

// The slot order fixes the order in which values are reported within a frame, so a caller can
// notice a change to it.
TEST(Assembly, OutputSlotOrder) {
  struct Case {
    std::vector<int> requests;
    std::vector<int> order;
  };
  // The order follows neither the requests nor the indices: 4 and 8 come out as 8 and 4, while in
  // the last row 47 is requested first and reported last.
  const std::vector<Case> cases = {
      {{4, 8}, {8, 4}},
      {{0, 13, 24, 41}, {0, 41, 24, 13}},
      {{41, 13}, {41, 13}},  // only spectral variations: one of them leads
      {{4, 12, 16, 23, 30, 33, 40, 43, 47, 1, 46}, {1, 46, 40, 33, 43, 47, 23, 16, 30, 12, 4}},
      {{47, 3, 31, 14, 0}, {0, 3, 14, 31, 47}},
  };
  for (const Case& c : cases) {
    zdesc f(kRate, kWindow, kHop);
    for (int i : c.requests) f.set_descriptor(i, 0);
    ASSERT_EQ(buildError(f), "");
    EXPECT_EQ(slotDescriptors(f), c.order);
  }
}

TEST(Assembly, VariationsComeInAscendingOrderWithTheirColumns) {
  zdesc f(kRate, kWindow, kHop);
  // Variation 5 is requested before 0 on purpose, to show that the order of requests does not
  // matter. Columns count the stored variations without gaps, so variation 5 sits in column 1, and
  // variation 2 of the harmonic model likewise.
  f.set_descriptor(ix::SpectralCentroid, 5);
  f.set_descriptor(ix::SpectralCentroid, 0);
  f.set_descriptor(ix::HarmonicModel, 2);
  f.set_descriptor(ix::HarmonicModel, 0);
  ASSERT_EQ(buildError(f), "");
  // The harmonic energy is not requested, so the model's columns are its
  // requested variations alone.
  const std::vector<Slot> expected = {Slot(47, 0, 0), Slot(47, 2, 1), Slot(4, 0, 0), Slot(4, 5, 1)};
  EXPECT_EQ(slots(f), expected);
}

TEST(Assembly, RatesTimingAndPushBlock) {
  {
    zdesc f(kRate, kWindow, kHop);
    f.set_descriptor(ix::TotalEnergy, 0);
    ASSERT_EQ(buildError(f), "");
    const zdesc::Impl& s = ImplAccess::of(f);
    EXPECT_EQ(s.space->sampleRate, kRate);  // ResampleTo 0: the input rate
    // The 1024 samples asked for are made odd.
    EXPECT_EQ(s.space->windowSize, 1025);
    EXPECT_DOUBLE_EQ(s.framePeriod, 512 / kRate);
    // A frame is dated at the middle of its window, so the first lies half a window in: 0.5 * 1025
    // / 44100, about 11.6 ms.
    EXPECT_DOUBLE_EQ(s.firstFrameTime, 0.5 * 1025 / kRate);
    // Input goes to the space in blocks of one hop, counted in input samples. The conversion
    // buffer for float input has the same length, so one block of converted samples fills it.
    EXPECT_EQ(s.pushBlockSize, 512);
    EXPECT_EQ(s.conversionBuffer.size(), 512);
    EXPECT_EQ(s.lastReportedCount, 0);
  }
  {
    zdesc f(44100, kWindow, kHop);
    f.set_ResampleTo(22050);
    f.set_descriptor(ix::TotalEnergy, 0);
    ASSERT_EQ(buildError(f), "");
    const zdesc::Impl& s = ImplAccess::of(f);
    EXPECT_EQ(s.space->sampleRate, 22050);
    // The expected times come from the space's own hop and window sizes at 22050 Hz rather than
    // from the seconds passed in, because the sizes in whole samples are what decides when frames
    // really fall.
    EXPECT_DOUBLE_EQ(s.framePeriod, s.space->hopSize / 22050.0);
    EXPECT_DOUBLE_EQ(s.firstFrameTime, 0.5 * s.space->windowSize / 22050.0);
  }
  {
    // The hop in input samples is rounded down.
    zdesc f(8000, 2048 / 8000.0, 1001 / 8000.0);
    f.set_descriptor(ix::TotalEnergy, 0);
    ASSERT_EQ(buildError(f), "");
    // The hop asks for 1001 input samples and the block comes out as 1000.
    EXPECT_EQ(ImplAccess::of(f).pushBlockSize, 1000);
  }
}

TEST(Assembly, HopBelowOneInputSampleStillAdvances) {
  // A hop of 0.08 input samples (two samples at the analysis rate).
  zdesc f(8000, 0.001, 0.00001);
  // At 200000 Hz the hop of 0.00001 s is two samples, but at the input rate of 8000 it is only
  // 0.08, which rounds down to 0. A block of 0 samples would consume no input, so the size must be
  // held at 1 or more.
  f.set_ResampleTo(200000);
  f.set_descriptor(ix::TotalEnergy, 0);
  ASSERT_EQ(buildError(f), "");
  EXPECT_EQ(ImplAccess::of(f).pushBlockSize, 1);
  // 64 samples at 8000 Hz last 8 ms against a window of 1 ms, enough input for frames to come out.
  const std::vector<double> x = tone(64, 8000);
  EXPECT_GT(feed(f, x), 0);
}

// Takes a running build through three kinds of failure and then resumes the stream. The facade
// must keep both the objects and their analysis state, not merely an equivalent build.
TEST(Assembly, FailedBuildKeepsThePreviousOneWorking) {
  zdesc f(kRate, kWindow, kHop);
  f.set_descriptor(ix::TotalEnergy, 0);
  ASSERT_EQ(buildError(f), "");
  const std::vector<double> x = tone(8192, kRate);
  // Feeding before the failures leaves frames written and samples buffered, so a build that was
  // silently restarted would show in the counts at the end.
  ASSERT_GT(feed(f, x), 0);
  const zdesc::Impl& s = ImplAccess::of(f);
  const auto* space = s.space.get();
  const auto* info = s.outputSlots[0].metaInfo;
  // A copy of the list of pointers: comparing it later proves that the descriptors are the same
  // objects, where a reference would compare the list with itself.
  const std::vector<zorvandescriptor::AbstractDescriptor*> objects = s.descriptorObjects;
  const fft_list_s* plans = s.fftList;
  const int written = info->framesWritten;
  const double period = s.framePeriod, first = s.firstFrameTime;

  // One failing check early, one at the very end after every other
  // descriptor has been created, one in the space's own constructor.
  requestEverything(f);
  // The breakers run in sequence on one facade. Each of the later two first restores the setting
  // broken before it, as otherwise that earlier check would fail again and the intended one would
  // not be reached.
  const std::vector<std::function<void()> > breakers = {
      [&] { f.set_SpectralRolloffThreshold(2); },
      [&] {
        f.set_SpectralRolloffThreshold(0.95f);
        f.set_FFTPadding(-1);
      },
      [&] {
        f.set_FFTPadding(1);
        f.set_ResampleTo(100);  // half the rate is below the space's 500 Hz floor
      },
  };
  // After every failure the pointers, the timing and the single slot must be as they were, even
  // though all descriptors are now requested.
  for (const auto& breakIt : breakers) {
    breakIt();
    EXPECT_NE(buildError(f), "");
    EXPECT_EQ(s.space.get(), space);
    EXPECT_EQ(s.descriptorObjects, objects);
    EXPECT_EQ(s.fftList, plans);
    ASSERT_EQ(s.outputSlots.size(), 1);
    EXPECT_EQ(s.outputSlots[0].metaInfo, info);
    EXPECT_EQ(s.framePeriod, period);
    EXPECT_EQ(s.firstFrameTime, first);
    EXPECT_EQ(s.pushBlockSize, 512);
  }
  // The old build keeps analysing and reporting total energy.
  std::vector<int> reported;
  // Captures nothing, so it converts to a plain callback pointer; the vector it fills arrives
  // through the user argument instead. It records the descriptor index of each report.
  auto data = [](int d, int, int, const double*, void* user) {
    static_cast<std::vector<int>*>(user)->push_back(d);
  };
  // The first 8192 samples gave 14 frames, the last ending at 1025 + 13 * 512 = 7681. Up to sample
  // 16384 there are 30 in all, so this call adds 16, one for each hop of 512. A space that had
  // started afresh would give 14 again.
  EXPECT_EQ(f.compute(static_cast<int>(x.size()), x.data(), data, nullptr, nullptr, &reported), 16);
  EXPECT_EQ(info->framesWritten, written + 16);
  EXPECT_EQ(reported, std::vector<int>(16, ix::TotalEnergy));
}

TEST(Assembly, RebuildReplacesTheEarlierBuild) {
  zdesc f(kRate, kWindow, kHop);
  f.set_descriptor(ix::TotalEnergy, 0);
  ASSERT_EQ(buildError(f), "");
  const std::vector<double> x = tone(4096, kRate);
  feed(f, x);
  // Requests add up: total energy is still requested, and the new build reports both descriptors.
  f.set_descriptor(ix::SpectralCentroid, 0);
  ASSERT_EQ(buildError(f), "");
  const zdesc::Impl& s = ImplAccess::of(f);
  EXPECT_EQ(slotDescriptors(f), (std::vector<int>{0, 4}));
  // Both counters start again at 0 although the earlier build had reported frames. A count carried
  // over would make the facade misjudge which frames of the new storage are still to be reported.
  EXPECT_EQ(s.lastReportedCount, 0);
  EXPECT_EQ(s.outputSlots[0].metaInfo->framesWritten, 0);
  EXPECT_NE(s.fftList, nullptr);
  // The stream starts afresh with the new space: the first window is complete at sample 1025 and
  // each further frame takes 512 more, so 4096 samples give six, the last ending at 3585. The
  // seventh would need sample 4097.
  EXPECT_EQ(feed(f, x), 6);
}

// Values the descriptors are created with.
TEST(DescriptorCreation, ChromaDimensionAndResolution) {
  // Resolution and expected number of chroma values. 12 / 0.7 is 17.14, rounded to 17; a
  // resolution of 24 is cut to 12, a whole octave, and so gives one value rather than none.
  const std::vector<std::pair<double, int> > cases = {{24, 1}, {12, 1}, {1, 12}, {0.7, 17}};
  for (const auto& c : cases) {
    zdesc f(kRate, kWindow, kHop);
    f.set_descriptor(ix::Chroma, 0);
    f.set_ChromaResolution(c.first);
    f.set_ChromaRange(100, 2000);
    f.set_ChromaTuning(442);
    ASSERT_EQ(buildError(f), "") << c.first;
    const zorvandescriptor::Chroma_t& chroma = object<zorvandescriptor::Chroma_t>(f);
    EXPECT_EQ(chroma.dimensions, c.second) << c.first;
    EXPECT_EQ(chroma.settings.resolution, std::min(c.first, 12.0));
    EXPECT_EQ(chroma.settings.freqMin, 100);
    EXPECT_EQ(chroma.settings.freqMax, 2000);
    EXPECT_EQ(chroma.settings.reference, 442);
  }
}

TEST(DescriptorCreation, BandTables) {
  {
    zdesc f(kRate, kWindow, kHop);
    f.set_descriptor(ix::PerceptualModel, 0);
    // Set before the explicit limits to show that the table of three bands replaces the count of
    // 40.
    f.set_NumBands(40);
    // Low and high edges in pairs: 100 to 300, 200 to 600, 50 to 80. Bands may overlap and come in
    // any order, and the table has to keep them as given.
    const float mel[] = {100, 300, 200, 600, 50, 80};
    f.set_mel_band_limits(3, mel);
    ASSERT_EQ(buildError(f), "");
    const zorvandescriptor::PerceptualModel_t& model =
        object<zorvandescriptor::PerceptualModel_t>(f);
    EXPECT_EQ(model.dimensions, 3);
    ASSERT_EQ(model.melBandLimits.rows(), 2);
    ASSERT_EQ(model.melBandLimits.cols(), 3);
    // The flat input list becomes a matrix with one column for each band, low edges in row 0 and
    // high edges in row 1: band 1 takes entries 2 and 3, that is 200 and 600.
    for (int k = 0; k < 3; ++k) {
      EXPECT_EQ(model.melBandLimits(0, k), mel[2 * k]);
      EXPECT_EQ(model.melBandLimits(1, k), mel[2 * k + 1]);
    }
  }
  {
    zdesc f(kRate, kWindow, kHop);
    f.set_descriptor(ix::SpectralFlatness, 0);
    // Given only a count, the bands are octaves from 250 Hz: 250 to 500, then 500 to 1000. The
    // flatness then yields one value for each band, hence its dimension of 2.
    f.set_NumReducedBands(2);
    ASSERT_EQ(buildError(f), "");
    const zorvandescriptor::BRM_t& model = object<zorvandescriptor::BRM_t>(f);
    EXPECT_EQ(model.dimensions, 2);
    ASSERT_EQ(model.bandLimits.cols(), 2);
    EXPECT_EQ(model.bandLimits(0, 0), 250);
    EXPECT_EQ(model.bandLimits(1, 0), 500);
    EXPECT_EQ(model.bandLimits(0, 1), 500);
    EXPECT_EQ(model.bandLimits(1, 1), 1000);
    EXPECT_EQ(object<cat::SpectralFlatness>(f).dimensions, 2);
  }
}

// With no maximum frequency set, the limit is half the analysis rate, 11025 Hz here, and not half
// the input rate of 44100. The limited multi-spectrum and the reduced transform must both receive
// it, whether it is the default or a set value.
TEST(DescriptorCreation, LimitFrequency) {
  for (bool set : {false, true}) {
    zdesc f(44100, kWindow, kHop);
    f.set_ResampleTo(22050);
    f.set_descriptor(ix::SpectralCentroid, 0);
    f.set_descriptor(ix::PerceptualModel, 0);
    if (set) f.set_maxfreq(5000);
    ASSERT_EQ(buildError(f), "");
    const double expected = set ? 5000 : 11025;
    EXPECT_EQ(object<zorvandescriptor::LMS_t>(f).limitFrequency, expected);
    EXPECT_EQ(object<zorvandescriptor::RFT_t>(f).limitFrequency, expected);
  }
}

TEST(DescriptorCreation, SchedulingStorageAndWindowOfEveryClass) {
  zdesc f(kRate, kWindow, kHop);
  requestEverything(f);
  ASSERT_EQ(buildError(f), "");
  const zdesc::Impl& s = ImplAccess::of(f);
  // More than the 48 indices that can be requested, since inputs such as the preprocessed signal
  // and the Fourier transform are created as well. Adding a descriptor class changes this number.
  ASSERT_EQ(s.descriptorObjects.size(), 57u);
  for (zorvandescriptor::AbstractDescriptor* d : s.descriptorObjects) {
    const std::string name = d->name();
    // The variation descriptors compare a frame with the one before it, so they keep two frames
    // and start with one preloaded; the others work on a single frame.
    const bool variation = name == "SpectralVariation" || name == "PerceptualSpectralVariation" ||
                           name == "HarmonicSpectralVariation";
    EXPECT_EQ(d->cycleFrames, variation ? 2 : 1) << name;
    EXPECT_EQ(d->preloadedFrames, variation ? 1 : 0) << name;
    EXPECT_EQ(d->storage, zorvandescriptor::Temporary) << name;
  }
  // Mean removal off and the window of the space's length.
  const zorvandescriptor::PAS_t& pas = object<zorvandescriptor::PAS_t>(f);
  EXPECT_FALSE(pas.removeMean);
  EXPECT_EQ(pas.window.size(), s.space->windowSize);
  double sum = 0;
  for (int k = 0; k < pas.window.size(); ++k) sum += pas.window[k];
  // A sinusoid of amplitude A under a window of sum S peaks at A * S / 2 in the spectrum, so a
  // factor of 2 / S brings the peak back to A.
  EXPECT_DOUBLE_EQ(pas.windowNorm, 2 / sum);
  EXPECT_EQ(object<zorvandescriptor::FFT_t>(f).dimensions, 4096);  // 2048 times 2^1
  EXPECT_EQ(object<zorvandescriptor::HMS_t>(f).dimensions, 20);
  EXPECT_EQ(object<zorvandescriptor::MFCC_t>(f).dimensions, 13);
}

}  // namespace
