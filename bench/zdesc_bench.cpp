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

const int kSubset[] = {4, 12, 10, 8, 11, 6, 9, 29, 3};

void countFrame(double, void* user) { ++*static_cast<long*>(user); }

// One whole analysis per iteration: build, stream the signal in host vectors,
// end the stream.
void runFacade(benchmark::State& state, double inputRate, bool all) {
  const std::vector<double>& x = signal(inputRate);
  const double window = 1024.0 / 44100, hop = 1024.0 / 44100;
  long frames = 0;
  for (auto _ : state) {
    zdesc::zdesc facade(inputRate, window, hop);
    facade.set_ResampleTo(22050);
    if (all) {
      for (int i = 0; i < zdesc::zdesc::get_num_descriptors(); ++i)
        facade.set_descriptor(i, zdesc::zdesc::get_default_variation(i));
    } else {
      for (int i : kSubset) facade.set_descriptor(i, 0);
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

void BM_Subset_Input44100(benchmark::State& s) { runFacade(s, 44100, false); }
void BM_Subset_Input22050(benchmark::State& s) { runFacade(s, 22050, false); }
void BM_All48_Input44100(benchmark::State& s) { runFacade(s, 44100, true); }
void BM_All48_Input22050(benchmark::State& s) { runFacade(s, 22050, true); }
BENCHMARK(BM_Subset_Input44100)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Subset_Input22050)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_All48_Input44100)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_All48_Input22050)->Unit(benchmark::kMillisecond)->UseRealTime();

#if defined(ZORVAN_HAVE_AUBIO)
// aubio's equivalent set on the 22050 Hz signal, hop 512 samples: phase
// vocoder, seven spectral shape descriptors, 13 MFCCs over 40 bands and the
// yinfft pitch. aubio's window is its FFT size: 512 is the facade's window
// (513 samples), 2048 the facade's FFT size (the window rounded up to a power
// of two and padded once).
void BM_Subset_Aubio(benchmark::State& state) {
  const std::vector<double>& x = signal(22050);
  const uint_t win = static_cast<uint_t>(state.range(0)), hop = 512, rate = 22050;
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
BENCHMARK(BM_Subset_Aubio)
    ->ArgName("window")
    ->Arg(512)
    ->Arg(2048)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
#endif

}  // namespace
