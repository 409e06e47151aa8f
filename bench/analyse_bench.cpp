// `zhost analyse` on a 60 s sound file at 44100 Hz with all 48 descriptors at "@WindowSize 2046
// @HopSize 512" (window 1023, hop 256 at the analysis rate of 22050 Hz), run in-process through
// analyse_main as the command runs it, the table written to /dev/null. Reports the frames
// (rows) per second and how many times faster than real time the 60 s are analysed.
#include <benchmark/benchmark.h>
#include <sndfile.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "zorvandescriptor/analyse/analyse.h"

namespace {

// Sets both the length of the sound written (60 * 44100 = 2646000 samples) and the numerator of
// x_real_time, so the reported speed stays right when it is changed.
const double kSeconds = 60;
const int kRate = 44100;

// run() passes each name as an argument of its own after "@descriptors". The benchmark's name and
// the label "48" do not follow this list, so adding or removing an entry means renaming them too.
const char *const kAll48[] = {"TotalEnergy",
                              "SignalZeroCrossingRate",
                              "Chroma",
                              "FundamentalFrequency",
                              "SpectralCentroid",
                              "SpectralCrest",
                              "SpectralDecrease",
                              "SpectralFlatness",
                              "SpectralKurtosis",
                              "SpectralRolloff",
                              "SpectralSkewness",
                              "SpectralSlope",
                              "SpectralSpread",
                              "SpectralVariation",
                              "Loudness",
                              "PerceptualOddToEvenRatio",
                              "PerceptualSpectralCentroid",
                              "PerceptualSpectralDecrease",
                              "PerceptualSpectralDeviation",
                              "PerceptualSpectralKurtosis",
                              "PerceptualSpectralRolloff",
                              "PerceptualSpectralSkewness",
                              "PerceptualSpectralSlope",
                              "PerceptualSpectralSpread",
                              "PerceptualSpectralVariation",
                              "PerceptualTristimulus",
                              "RelativeSpecificLoudness",
                              "Sharpness",
                              "Spread",
                              "MFCC",
                              "PerceptualModel",
                              "HarmonicEnergy",
                              "HarmonicOddToEvenRatio",
                              "HarmonicSpectralCentroid",
                              "HarmonicSpectralDecrease",
                              "HarmonicSpectralDeviation",
                              "HarmonicSpectralKurtosis",
                              "HarmonicSpectralRolloff",
                              "HarmonicSpectralSkewness",
                              "HarmonicSpectralSlope",
                              "HarmonicSpectralSpread",
                              "HarmonicSpectralVariation",
                              "HarmonicTristimulus",
                              "HarmonicMultiSpectrum",
                              "Inharmonicity",
                              "NoiseEnergy",
                              "Noisiness",
                              "HarmonicModel"};

// A sung-like tone: eight harmonics of a slowly gliding F0 under a moving envelope, plus noise.
std::string write_signal() {
  // The process id keeps two benchmark processes running at once from overwriting each other's
  // sound file. The table's path is derived from this one.
  const std::string path = "/tmp/zorvan_analyse_bench_" + std::to_string(getpid()) + ".wav";
  SF_INFO info{};
  info.samplerate = kRate;
  info.channels = 1;
  info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
  SNDFILE *f = sf_open(path.c_str(), SFM_WRITE, &info);
  // An empty path is the failure signal; BM_Analyse48 tests for it before it runs anything.
  if (!f) return "";
  const size_t n = static_cast<size_t>(kSeconds * kRate);
  std::vector<float> s(n);
  const double pi = std::acos(-1.0);
  unsigned seed = 12345;
  double phase = 0;
  for (size_t i = 0; i < n; ++i) {
    const double t = static_cast<double>(i) / kRate;
    // The phase is accumulated rather than computed as frequency times time, so it stays
    // continuous while the frequency moves. F0 swings between 220 * 0.5 = 110 Hz and 220 * 1.5 =
    // 330 Hz, once every 1 / 0.3 = 3.3 s, and the harmonics follow as multiples of this one phase.
    phase += 2 * pi * 220.0 * (1 + 0.5 * std::sin(2 * pi * 0.3 * t)) / kRate;
    double x = 0;
    for (int h = 1; h <= 8; ++h) x += std::sin(h * phase) / h;
    // A linear congruential generator relying on unsigned wrap-around, with a fixed seed so that
    // every run analyses the same signal. The lowest 8 bits are dropped because such bits repeat
    // after short periods; the next 16 give noise from -0.5 up to just below 0.5.
    seed = seed * 1103515245u + 12345u;
    const double noise = ((seed >> 8) & 0xffff) / 65536.0 - 0.5;
    // The envelope runs between 0 and 1. Eight harmonics at 1/h sum to at most 2.72, so the sample
    // stays within 0.15 * 2.72 + 0.025 = 0.43 and never reaches full scale.
    s[i] = static_cast<float>(0.15 * (0.5 + 0.5 * std::sin(2 * pi * 1.7 * t)) * x + 0.05 * noise);
  }
  sf_writef_float(f, s.data(), static_cast<sf_count_t>(n));
  // Closing completes the header and flushes the data, so it has to happen before run() opens the
  // path.
  sf_close(f);
  return path;
}

int run(const std::string &sound, const std::string &output) {
  std::vector<std::string> args = {sound, "@WindowSize", "2046", "@HopSize", "512", "@descriptors"};
  for (const char *d : kAll48) args.push_back(d);
  args.push_back("-o");
  args.push_back(output);
  std::vector<char *> argv;
  // These pointers go into the strings held by args, so args must be complete by now: a later
  // push_back could reallocate it and leave them dangling.
  for (std::string &a : args) argv.push_back(&a[0]);
  return zdanalyse::analyse_main(static_cast<int>(argv.size()), argv.data());
}

void BM_Analyse48(benchmark::State &state) {
  const std::string sound = write_signal();
  // With an empty sound path this is just ".csv", but the test below then stops before run() is
  // called, so that name is never used.
  const std::string table = sound + ".csv";
  // One run into a file counts the frames (and loads the plug-in).
  if (sound.empty() || run(sound, table) != 0) {
    state.SkipWithError("the analysis failed");
    return;
  }
  size_t rows = 0;
  {
    std::ifstream in(table);
    std::string line;
    while (std::getline(in, line)) ++rows;
  }
  // The first line is taken as the header and not counted: 1001 lines give 1000 frames. An empty
  // table gives 0 rather than wrapping the unsigned count.
  const double frames = rows > 0 ? static_cast<double>(rows - 1) : 0;
  std::remove(table.c_str());
  for (auto _ : state)
    if (run(sound, "/dev/null") != 0) state.SkipWithError("the analysis failed");
  std::remove(sound.c_str());
  const double n = static_cast<double>(state.iterations());
  // kIsRate divides by the measured time. Two iterations taking 3 s give x_real_time = 60 * 2 / 3
  // = 40.
  state.counters["frames_per_s"] = benchmark::Counter(frames * n, benchmark::Counter::kIsRate);
  state.counters["x_real_time"] = benchmark::Counter(kSeconds * n, benchmark::Counter::kIsRate);
}
// UseRealTime bases the rates on wall-clock time, which the real-time factor needs; CPU time would
// leave out time spent waiting on the file.
BENCHMARK(BM_Analyse48)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
