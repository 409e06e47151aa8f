// Frames per second and real-time factor of the analysis facade on a 60 s
// signal, at the analyser's default settings (1024-sample window and hop at
// 44100 Hz, analysed at 22050 Hz):
//   - Subset: SpectralCentroid, SpectralSpread, SpectralSkewness,
//     SpectralKurtosis, SpectralSlope, SpectralDecrease, SpectralRolloff,
//     MFCC and FundamentalFrequency;
//   - All48: every descriptor with its default variation.
// The Input22050 variants feed a signal already at the analysis rate (no rate
// conversion), which is what the aubio benchmark does: aubio has no rate
// converter of its own in this comparison, so it reads the same 22050 Hz
// signal with the same 512-sample hop and window.
//
// The LowFloor variants run the F0 settings real notes need (F0Min 50 Hz,
// F0AmpThreshold 50 dB) with a 1023-sample window and a 256-sample hop on a 60 s
// signal of instrument-like notes at 22050 Hz: the subset, F0 alone and
// SpectralCentroid alone (F0 alone less SpectralCentroid alone is the estimator's
// own cost), beside aubio's subset on the same signal at the same hop
// (Subset_Aubio_LowFloorFrames).
//
// Counters: frames_per_s (analysis frames per second of run time) and
// realtime_x (seconds of signal analysed per second of run time).
#include <algorithm>
#include <cmath>
#include <vector>

#include <benchmark/benchmark.h>

#include "descriptors/zdesc/zdesc.h"

#if defined(ZORVAN_HAVE_AUBIO)
#include <aubio/aubio.h>
#endif

namespace {

const double kSeconds = 60.0;
const int kHostVector = 64;  // the host's signal vector

// A harmonic tone gliding over an octave with a little noise, deterministic.
const std::vector<double>& signal(double rate) {
  static std::vector<double> at44100, at22050;
  std::vector<double>& x = rate == 44100 ? at44100 : at22050;
  if (x.empty()) {
    const int n = static_cast<int>(kSeconds * rate);
    x.resize(n);
    unsigned noise = 12345u;
    double phase = 0;
    for (int i = 0; i < n; ++i) {
      const double f0 = 220.0 * std::pow(2.0, std::sin(2 * M_PI * i / (rate * 7.0)));
      phase += 2 * M_PI * f0 / rate;
      double v = 0;
      for (int h = 1; h <= 8; ++h) v += std::sin(h * phase) / h;
      noise = noise * 1664525u + 1013904223u;
      v += 0.01 * (static_cast<double>(noise >> 8) / (1 << 24) - 0.5);
      x[i] = 0.3 * v;
    }
  }
  return x;
}

// Notes as instruments play them, at 22050 Hz: two voices of decaying harmonic notes
// (up to 40 slightly stretched partials, the higher ones dying faster, a little
// vibrato) from 55 to 587 Hz, over a faint noise floor, deterministic. Within 50 dB
// of its strongest peak a frame holds some 26 peaks below 3 kHz, where the gliding
// tone holds 8.
const std::vector<double>& notes() {
  static std::vector<double> x;
  if (x.empty()) {
    const double rate = 22050;
    const int n = static_cast<int>(kSeconds * rate);
    x.assign(n, 0.0);
    const double pitches[] = {55,    82.4, 110, 146.8, 196,   261.6, 329.6, 440,
                              587.3, 65.4, 98,  123.5, 164.8, 220,   293.7};
    const int count = sizeof pitches / sizeof pitches[0];
    for (int voice = 0; voice < 2; ++voice) {
      const double length = voice ? 1.7 : 1.25;
      double phase[41] = {0};
      for (int i = 0; i < n; ++i) {
        const double t = i / rate;
        const int k = static_cast<int>(t / length);
        const double tn = t - k * length;
        const double f = pitches[(k * (voice ? 7 : 3) + voice * 5) % count] *
                         (1 + 0.004 * std::sin(2 * M_PI * 5 * t));
        const double env = std::exp(-tn * (voice ? 1.2 : 2.0)) * std::min(1.0, tn * 200);
        double v = 0;
        for (int h = 1; h <= 40; ++h) {
          const double fh = f * h * std::sqrt(1 + 0.0002 * h * h);
          if (fh > 10000) break;
          phase[h] += 2 * M_PI * fh / rate;
          v += std::sin(phase[h]) / std::pow(h, 0.9) * std::exp(-tn * h * 0.15);
        }
        x[i] += 0.12 * env * v;
      }
    }
    unsigned noise = 777u;
    for (int i = 0; i < n; ++i) {
      noise = noise * 1664525u + 1013904223u;
      x[i] += 0.002 * (static_cast<double>(noise >> 8) / (1 << 24) - 0.5);
    }
  }
  return x;
}

const int kSubset[] = {4, 12, 10, 8, 11, 6, 9, 29, 3};
const int kF0 = 3;
const int kCentroid = 4;

enum class Set { Subset, All48, F0, Centroid };

// Frame settings in samples of the analysis rate (22050 Hz) and the F0 settings;
// an F0 minimum of 0 keeps the analyser's F0 defaults.
struct Frames {
  double window, hop;
  float f0Min, f0AmpThreshold;
  bool notes;  // the notes instead of the gliding tone (22050 Hz only)
};
const Frames kDefaultFrames = {512, 512, 0, 0, false};
const Frames kLowFloor = {1023, 256, 50, 50, true};

void countFrame(double, void* user) { ++*static_cast<long*>(user); }

// One whole analysis per iteration: build, stream the signal in host vectors,
// end the stream.
void runFacade(benchmark::State& state, double inputRate, Set set,
               const Frames& f = kDefaultFrames) {
  const std::vector<double>& x = f.notes ? notes() : signal(inputRate);
  const double window = f.window / 22050, hop = f.hop / 22050;
  long frames = 0;
  for (auto _ : state) {
    zdesc::zdesc facade(inputRate, window, hop);
    facade.set_ResampleTo(22050);
    if (f.f0Min > 0) {
      facade.set_F0Min(f.f0Min);
      facade.set_F0AmpThreshold(f.f0AmpThreshold);
    }
    switch (set) {
      case Set::All48:
        for (int i = 0; i < zdesc::zdesc::get_num_descriptors(); ++i)
          facade.set_descriptor(i, zdesc::zdesc::get_default_variation(i));
        break;
      case Set::Subset:
        for (int i : kSubset) facade.set_descriptor(i, 0);
        break;
      case Set::F0: facade.set_descriptor(kF0, 0); break;
      case Set::Centroid: facade.set_descriptor(kCentroid, 0); break;
    }
    facade.build_descriptors();
    const int n = static_cast<int>(x.size());
    for (int i = 0; i < n; i += kHostVector)
      facade.compute(std::min(kHostVector, n - i), x.data() + i, nullptr, nullptr, countFrame,
                     &frames);
    facade.compute(0, static_cast<const double*>(nullptr), nullptr, nullptr, countFrame, &frames);
  }
  state.counters["frames_per_s"] =
      benchmark::Counter(static_cast<double>(frames), benchmark::Counter::kIsRate);
  state.counters["realtime_x"] =
      benchmark::Counter(kSeconds * state.iterations(), benchmark::Counter::kIsRate);
}

void BM_Subset_Input44100(benchmark::State& s) { runFacade(s, 44100, Set::Subset); }
void BM_Subset_Input22050(benchmark::State& s) { runFacade(s, 22050, Set::Subset); }
void BM_All48_Input44100(benchmark::State& s) { runFacade(s, 44100, Set::All48); }
void BM_All48_Input22050(benchmark::State& s) { runFacade(s, 22050, Set::All48); }
void BM_Subset_LowFloor(benchmark::State& s) { runFacade(s, 22050, Set::Subset, kLowFloor); }
void BM_F0_LowFloor(benchmark::State& s) { runFacade(s, 22050, Set::F0, kLowFloor); }
void BM_Centroid_LowFloor(benchmark::State& s) { runFacade(s, 22050, Set::Centroid, kLowFloor); }
BENCHMARK(BM_Subset_Input44100)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Subset_Input22050)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_All48_Input44100)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_All48_Input22050)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Subset_LowFloor)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_F0_LowFloor)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Centroid_LowFloor)->Unit(benchmark::kMillisecond)->UseRealTime();

#if defined(ZORVAN_HAVE_AUBIO)
// aubio's equivalent set on the 22050 Hz signal: phase vocoder, seven spectral
// shape descriptors, 13 MFCCs over 40 bands and the yinfft pitch. aubio's window
// is its FFT size. At hop 512: 512 is the facade's window (513 samples), 2048
// the facade's FFT size (the window rounded up to a power of two and padded
// once). At hop 256 on the notes (the LowFloor frames): 1024 is the facade's
// window (1023 samples), 2048 its FFT size.
void runAubio(benchmark::State& state, uint_t hop, bool onNotes) {
  const std::vector<double>& x = onNotes ? notes() : signal(22050);
  const uint_t win = static_cast<uint_t>(state.range(0)), rate = 22050;
  const char* const shapes[] = {"centroid", "spread",   "skewness", "kurtosis",
                                "slope",    "decrease", "rolloff"};
  long frames = 0;
  for (auto _ : state) {
    aubio_pvoc_t* pv = new_aubio_pvoc(win, hop);
    cvec_t* grain = new_cvec(win);
    fvec_t* in = new_fvec(hop);
    fvec_t* one = new_fvec(1);
    fvec_t* coeffs = new_fvec(13);
    aubio_specdesc_t* sd[7];
    for (int k = 0; k < 7; ++k) sd[k] = new_aubio_specdesc(shapes[k], win);
    aubio_mfcc_t* mfcc = new_aubio_mfcc(win, 40, 13, rate);
    aubio_pitch_t* pitch = new_aubio_pitch("yinfft", win, hop, rate);
    const size_t n = x.size();
    for (size_t i = 0; i + hop <= n; i += hop) {
      for (uint_t k = 0; k < hop; ++k) in->data[k] = static_cast<smpl_t>(x[i + k]);
      aubio_pvoc_do(pv, in, grain);
      for (int k = 0; k < 7; ++k) aubio_specdesc_do(sd[k], grain, one);
      aubio_mfcc_do(mfcc, grain, coeffs);
      aubio_pitch_do(pitch, in, one);
      benchmark::DoNotOptimize(one->data[0]);
      ++frames;
    }
    del_aubio_pitch(pitch);
    del_aubio_mfcc(mfcc);
    for (int k = 0; k < 7; ++k) del_aubio_specdesc(sd[k]);
    del_fvec(coeffs);
    del_fvec(one);
    del_fvec(in);
    del_cvec(grain);
    del_aubio_pvoc(pv);
  }
  state.counters["frames_per_s"] =
      benchmark::Counter(static_cast<double>(frames), benchmark::Counter::kIsRate);
  state.counters["realtime_x"] =
      benchmark::Counter(kSeconds * state.iterations(), benchmark::Counter::kIsRate);
}
void BM_Subset_Aubio(benchmark::State& s) { runAubio(s, 512, false); }
void BM_Subset_Aubio_LowFloorFrames(benchmark::State& s) { runAubio(s, 256, true); }
BENCHMARK(BM_Subset_Aubio)
    ->ArgName("window")
    ->Arg(512)
    ->Arg(2048)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_Subset_Aubio_LowFloorFrames)
    ->ArgName("window")
    ->Arg(1024)
    ->Arg(2048)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
#endif

}  // namespace
