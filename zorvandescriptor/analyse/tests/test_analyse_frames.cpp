// `zhost analyse` frame by frame, through the real zhost binary: at every file rate and at the
// window, hop and analysis-rate settings a user picks, the table has one row for every frame
// that the window and hop give for the file, each one frame period after the one before; and
// the values of every descriptor are those of the record in recorded_tables.inc.
#include <gtest/gtest.h>

#include <algorithm>
#include <cinttypes>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "testsupport/RecordedLines.h"
#include "zorvandescriptor/analyse/tests/analyse_test_support.h"

namespace {

// A sound with something for every descriptor: a 220 Hz tone of 8 harmonics whose pitch glides
// up by a fifth, a second tone entering halfway, and a little noise, written as float WAV.
bool write_rich_sound(const std::string &path, int sr, double seconds) {
  const size_t n = static_cast<size_t>(sr * seconds);
  std::vector<double> s(n);
  const double pi = std::acos(-1.0);
  double phase = 0;
  uint32_t noise = 12345;
  for (size_t i = 0; i < n; ++i) {
    const double t = static_cast<double>(i) / sr;
    const double f0 = 220.0 * std::pow(1.5, t / seconds);
    phase += 2 * pi * f0 / sr;
    double v = 0;
    for (int k = 1; k <= 8; ++k) {
      if (k * f0 >= sr / 2.0) break;
      v += std::sin(k * phase) / k;
    }
    if (t > seconds / 2) v += 0.5 * std::sin(2 * pi * 1234.5 * t);
    noise = noise * 1664525u + 1013904223u;
    v += 0.02 * (static_cast<double>(noise >> 8) / 16777216.0 - 0.5);
    s[i] = 0.2 * v;
  }
  return write_channels(path, {s}, sr);
}

// The table of `zhost analyse <sound> <args>`; empty when the command failed.
std::vector<std::string> analyse(const TempDir &dir, const std::string &sound,
                                 const std::string &args) {
  const std::string out = dir.file("out.csv");
  const std::string cmd = "analyse -o '" + out + "' '" + dir.file(sound) + "' " + args;
  const Result r = run_in(dir.path, cmd);
  const bool ok = r.status == 0;
  EXPECT_TRUE(ok) << cmd << "\n" << r.err;
  std::vector<std::string> lines = ok ? split(read_file(out), '\n') : std::vector<std::string>{};
  std::remove(out.c_str());
  return lines;
}

// The time column of a row (ms).
double row_time(const std::string &row) { return std::strtod(row.c_str(), nullptr); }
std::string row_time_text(const std::string &row) { return row.substr(0, row.find(',')); }

// What the window and hop give for a sound of `frames` samples at `rate` Hz, analysed at
// `resample` Hz (the object keeps the analysis rate at or below the file's): the region is cut
// into whole hops; the rate converter turns n samples into ceil(n x analysis rate / rate); the
// window is made odd at the analysis rate; frame k starts k hops in and is centred half a
// window later.
struct Expected {
  long count;
  double first_ms;
  double period_ms;
};

Expected expected(long frames, int rate, int window, int hop, int resample) {
  const double ar = std::min(resample, rate);
  const long n = frames / hop * hop;
  const long t = static_cast<long>(std::ceil(static_cast<double>(n) * ar / rate - 1e-9));
  long w = std::lround(static_cast<double>(window) / rate * ar);
  if (w % 2 == 0) ++w;
  const long h = std::lround(static_cast<double>(hop) / rate * ar);
  Expected e;
  e.count = t >= w ? (t - w) / h + 1 : 0;
  e.first_ms = 0.5 * static_cast<double>(w) / ar * 1000.0;
  e.period_ms = static_cast<double>(h) / ar * 1000.0;
  return e;
}

// The sounds of the tables, one file per rate, made once.
class AnalyseFrames : public ::testing::Test {
 protected:
  static TempDir *dir;
  static constexpr double kSeconds = 6.0;
  static void SetUpTestSuite() { dir = new TempDir; }
  static void TearDownTestSuite() {
    delete dir;
    dir = nullptr;
  }
  static std::string sound(int rate, double seconds = kSeconds) {
    const std::string name = std::to_string(rate) + "_" + std::to_string(seconds) + ".wav";
    std::ifstream probe(dir->file(name));
    if (!probe) {
      EXPECT_TRUE(write_rich_sound(dir->file(name), rate, seconds)) << name;
    }
    return name;
  }
};
TempDir *AnalyseFrames::dir = nullptr;

// Every frame of the file is a row, a frame period after the row before, whatever the file's
// rate and the window, hop and analysis rate.
TEST_F(AnalyseFrames, EveryFrameIsARowOneFramePeriodApart) {
  struct Setting {
    int window, hop, resample;  // 0: the object's default (1024, 1024, 22050)
  };
  const Setting settings[] = {{0, 0, 0},           {2048, 512, 0},     {1024, 128, 0},
                              {4096, 4096, 44100}, {1500, 300, 11025}, {512, 256, 48000},
                              {2000, 700, 16000},  {256, 8, 0}};
  const int rates[] = {8000, 11111, 22050, 44100, 48000, 88200, 96000, 192000};
  for (const int rate : rates) {
    const std::string file = sound(rate);
    const long frames = static_cast<long>(rate * kSeconds);
    for (const Setting &s : settings) {
      // Conversions whose filter the converter refuses (coprime odd rates) are left out.
      if (rate == 11111 && s.resample != 0 && s.resample < rate) continue;
      const int window = s.window ? s.window : 1024;
      const int hop = s.hop ? s.hop : 1024;
      const int resample = s.resample ? s.resample : 22050;
      std::string args = "@descriptors SpectralCentroid";
      if (s.window) args += " @WindowSize " + std::to_string(s.window);
      if (s.hop) args += " @HopSize " + std::to_string(s.hop);
      if (s.resample) args += " @ResampleTo " + std::to_string(s.resample);
      const std::string what = std::to_string(rate) + " Hz " + args;
      const std::vector<std::string> table = analyse(*dir, file, args);
      ASSERT_FALSE(table.empty()) << what;
      const Expected e = expected(frames, rate, window, hop, resample);
      EXPECT_EQ(static_cast<long>(table.size()) - 1, e.count) << what;
      if (table.size() < 2) continue;
      EXPECT_NEAR(row_time(table[1]), e.first_ms, 1e-5) << what;
      int reported = 0;
      for (size_t i = 2; i < table.size() && reported < 5; ++i) {
        const double step = row_time(table[i]) - row_time(table[i - 1]);
        if (std::fabs(step - e.period_ms) > 1e-5 * std::max(1.0, row_time(table[i]) / 1000)) {
          ADD_FAILURE() << what << ": row " << i << " at " << row_time_text(table[i - 1])
                        << " ms is followed by " << row_time_text(table[i]) << " ms, "
                        << e.period_ms << " ms expected";
          ++reported;
        }
      }
    }
  }
}

// A long recording at the most common recording rates, at the defaults: no frame is lost.
TEST_F(AnalyseFrames, LongRecordingsLoseNoFrame) {
  for (const int rate : {48000, 96000}) {
    const std::string file = sound(rate, 60.0);
    const std::vector<std::string> table = analyse(*dir, file, "@descriptors SpectralCentroid");
    const Expected e = expected(static_cast<long>(rate * 60.0), rate, 1024, 1024, 22050);
    EXPECT_EQ(static_cast<long>(table.size()) - 1, e.count) << rate;
    long gaps = 0;
    for (size_t i = 2; i < table.size(); ++i)
      if (std::fabs(row_time(table[i]) - row_time(table[i - 1]) - e.period_ms) > 1e-4) ++gaps;
    EXPECT_EQ(gaps, 0) << rate;
  }
}

// The recorded cases: every descriptor at the defaults, and a shorter hop with a longer window.
struct ValueCase {
  const char *name;
  int rate;
  const char *args;
};
// "@descriptors" with all 48 names, in the order `zhost analyse --list` gives them.
std::string all_descriptors() {
  std::string names = "@descriptors";
  FILE *p = popen(("'" + std::string(ZHOST_EXE) + "' analyse --list").c_str(), "r");
  if (!p) return names;
  char line[4096];
  while (std::fgets(line, sizeof line, p)) {
    const std::string l(line);
    names += " " + l.substr(0, l.find_first_of(":\n"));
  }
  pclose(p);
  return names;
}

std::vector<ValueCase> value_cases() {
  std::vector<ValueCase> cases;
  for (const int rate : {44100, 22050, 48000}) {
    cases.push_back({"default", rate, ""});
    cases.push_back({"w2048h256", rate, "@WindowSize 2048 @HopSize 256"});
  }
  return cases;
}

#include "zorvandescriptor/analyse/tests/recorded_tables.inc"

// Every row of every case is the recorded one, bit for bit: each line of the record is a case's
// header hash or one row's time and hash.
TEST_F(AnalyseFrames, ValuesAreThoseRecorded) {
  const std::string all = all_descriptors();
  ASSERT_EQ(std::count(all.begin(), all.end(), ' '), 48) << all;
  std::vector<std::string> lines;
  for (const ValueCase &c : value_cases()) {
    const std::string file = sound(c.rate, 2.0);
    const std::vector<std::string> table = analyse(*dir, file, all + " " + c.args);
    const std::string key = std::to_string(c.rate) + ":" + c.name;
    ASSERT_GT(table.size(), 10u) << key;
    char hash[32];
    zorvan::testing::BitHash h;
    h.add(table[0].data(), table[0].size());
    std::snprintf(hash, sizeof hash, "%" PRIx64, h.h);
    lines.push_back(key + " header " + hash);
    for (size_t i = 1; i < table.size(); ++i) {
      zorvan::testing::BitHash r;
      r.add(table[i].data(), table[i].size());
      std::snprintf(hash, sizeof hash, "%" PRIx64, r.h);
      lines.push_back(key + " row " + row_time_text(table[i]) + " " + hash);
    }
  }
  zorvan::testing::compareWithRecord("ZORVAN_ANALYSE_RECORD", "kRecordedTables", lines,
                                     kRecordedTables,
                                     sizeof kRecordedTables / sizeof kRecordedTables[0]);
}

}  // namespace
