// `zhost analyse`: the command-line analysis of sound files through the plug-in, checked against
// the facade run directly, and its passage and channel options.
#include <gtest/gtest.h>
#include <sndfile.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "zd_direct.h"

namespace {

struct Result {
  int status = -1;
  std::string out, err;
};

// Files of this process only: CTest runs the cases in parallel processes.
// They go when the process ends.
struct TempFiles {
  std::vector<std::string> paths;
  ~TempFiles() {
    for (const std::string &p : paths) std::remove(p.c_str());
  }
} temp_files;

std::string temp_path(const std::string &name) {
  const std::string p = ::testing::TempDir() + "/zd" + std::to_string(getpid()) + "_" + name;
  temp_files.paths.push_back(p);
  return p;
}

std::string read_file(const std::string &path) {
  std::ifstream f(path);
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

Result run(const std::string &args) {
  const std::string errfile = temp_path("analyse_err.txt");
  const std::string cmd = std::string(ZHOST_EXE) + " analyse " + args + " 2>" + errfile;
  Result r;
  FILE *p = popen(cmd.c_str(), "r");
  if (!p) return r;
  char buf[4096];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) r.out.append(buf, n);
  const int st = pclose(p);
  r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  r.err = read_file(errfile);
  return r;
}

std::vector<std::string> split(const std::string &s, char sep) {
  std::vector<std::string> out;
  std::string cur;
  std::istringstream in(s);
  while (std::getline(in, cur, sep)) out.push_back(cur);
  return out;
}

struct Table {
  std::vector<std::string> header;
  std::vector<std::vector<double>> rows;  // time first
};

Table table(const std::string &csv) {
  Table t;
  std::vector<std::string> lines = split(csv, '\n');
  if (lines.empty()) return t;
  t.header = split(lines[0], ',');
  for (size_t i = 1; i < lines.size(); ++i) {
    std::vector<double> row;
    for (const std::string &c : split(lines[i], ','))
      row.push_back(c.empty() ? NAN : std::strtod(c.c_str(), nullptr));
    t.rows.push_back(row);
  }
  return t;
}

// A WAV of 32-bit floats from per-channel signals.
std::string write_wav(const std::string &name, const std::vector<std::vector<double>> &chans,
                      int sr) {
  const std::string path = temp_path(name);
  SF_INFO info{};
  info.samplerate = sr;
  info.channels = static_cast<int>(chans.size());
  info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
  SNDFILE *f = sf_open(path.c_str(), SFM_WRITE, &info);
  EXPECT_NE(f, nullptr) << path;
  std::vector<float> inter(chans[0].size() * chans.size());
  for (size_t i = 0; i < chans[0].size(); ++i)
    for (size_t c = 0; c < chans.size(); ++c)
      inter[i * chans.size() + c] = static_cast<float>(chans[c][i]);
  sf_writef_float(f, inter.data(), static_cast<sf_count_t>(chans[0].size()));
  sf_close(f);
  return path;
}

std::vector<double> sine(double f, int sr, size_t n, double amp = 0.4) {
  std::vector<double> s(n);
  const double pi = std::acos(-1.0);
  for (size_t i = 0; i < n; ++i) s[i] = amp * std::sin(2 * pi * f * static_cast<double>(i) / sr);
  return s;
}

double median_col(const Table &t, size_t col, double from_ms = -1, double to_ms = 1e30) {
  std::vector<double> v;
  for (const auto &r : t.rows)
    if (r.size() > col && r[0] >= from_ms && r[0] <= to_ms) v.push_back(r[col]);
  if (v.empty()) return NAN;
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

TEST(Analyse, TableMatchesTheFacadeAndASineGivesItsCentroid) {
  std::vector<double> s = sine(1000, 44100, 44100);
  const std::string wav = write_wav("zd_sine1k.wav", {s}, 44100);
  const Result r = run(wav + " @descriptors SpectralCentroid MFCC");
  ASSERT_EQ(r.status, 0) << r.err;
  const Table t = table(r.out);
  ASSERT_EQ(t.header.size(), 1u + 1 + 13);
  EXPECT_EQ(t.header[0], "time_ms");
  EXPECT_EQ(t.header[1], "SpectralCentroid:lin-ampl/lin-freq:0");
  EXPECT_EQ(t.header[2], "MFCC:MFCC:0");
  EXPECT_EQ(t.header[14], "MFCC:MFCC:12");

  // The same analysis by the facade: the file's float samples, blocks of one hop, then the end.
  for (double &v : s) v = static_cast<float>(v);
  std::vector<double> times;
  const std::vector<std::vector<double>> want =
      direct_frames(s.data(), static_cast<long>(s.size()), 1024, 1024, 44100, {4, 29}, &times);
  ASSERT_EQ(t.rows.size(), want.size());
  for (size_t i = 0; i < t.rows.size(); ++i) {
    ASSERT_EQ(t.rows[i].size(), 1 + want[i].size()) << i;
    EXPECT_NEAR(t.rows[i][0], times[i], 1e-6) << i;
    for (size_t c = 1; c < t.rows[i].size(); ++c)
      EXPECT_FLOAT_EQ(static_cast<float>(t.rows[i][c]), static_cast<float>(want[i][c - 1]))
          << i << " " << c;
  }
  EXPECT_NEAR(median_col(t, 1), 1000, 25);
}

TEST(Analyse, NoFileAnalysesTheTestSound) {
  const Result r = run("");
  ASSERT_EQ(r.status, 0) << r.err;
  const Table t = table(r.out);
  ASSERT_EQ(t.header.size(), 3u);
  EXPECT_EQ(t.header[1], "SpectralCentroid:lin-ampl/lin-freq:0");
  EXPECT_EQ(t.header[2], "Loudness:Loudness:0");
  ASSERT_GT(t.rows.size(), 30u);
  EXPECT_NEAR(median_col(t, 1, 0, 450), 440, 20);
  EXPECT_NEAR(median_col(t, 1, 550, 1000), 880, 30);
  // Said in one line, so that a slip of the command line is never taken for a file.
  EXPECT_EQ(r.err,
            "zhost analyse: no sound file given: analysing the built-in test sound (1 s, 440 Hz "
            "then 880 Hz)\n");
}

TEST(Analyse, ListHelpAndOutputFile) {
  Result r = run("--list");
  ASSERT_EQ(r.status, 0) << r.err;
  const std::vector<std::string> lines = split(r.out, '\n');
  ASSERT_EQ(lines.size(), 48u);
  EXPECT_EQ(lines[0], "TotalEnergy");
  EXPECT_EQ(
      lines[4],
      "SpectralCentroid: lin-ampl/lin-freq (default), power-ampl/lin-freq, log-ampl/lin-freq, "
      "lin-ampl/log-freq, power-ampl/log-freq, log-ampl/log-freq");
  EXPECT_EQ(lines[47].rfind("HarmonicModel: amp (default), freq, phase", 0), 0u);

  r = run("--help");
  ASSERT_EQ(r.status, 0);
  for (const char *text : {"--start", "--duration", "--channel", "--list", "@F0Min",
                           "@F0AmpThreshold", "@PerceptualSpectralRolloffThreshold", "@WindowSize"})
    EXPECT_NE(r.out.find(text), std::string::npos) << text;
  // Defaults as the object holds them, with their units.
  const size_t f0 = r.out.find("@F0Min ");
  ASSERT_NE(f0, std::string::npos);
  const std::string line = r.out.substr(f0, r.out.find('\n', f0) - f0);
  EXPECT_NE(line.find(" 200 "), std::string::npos) << line;
  EXPECT_NE(line.find("Hz"), std::string::npos) << line;

  const std::string csv = temp_path("table.csv");
  r = run("--output " + csv + " @descriptors TotalEnergy");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(r.out.empty());
  std::ifstream f(csv);
  std::string first;
  std::getline(f, first);
  EXPECT_EQ(first, "time_ms,TotalEnergy:TotalEnergy:0");
}

TEST(Analyse, BadInputEndsWithAMessageAndAStatus) {
  const std::string wav = write_wav("zd_short.wav", {sine(300, 22050, 4000)}, 22050);
  struct Case {
    std::string args;
    int status;
    const char *message;
  };
  const Case cases[] = {
      {::testing::TempDir() + "/no_such_file.wav", 1, "can't read"},
      {"/etc/hostname", 1, "can't read"},
      {wav + " @descriptors SpectralCentroid Nonesuch", 1, "descriptor 'Nonesuch' not known"},
      {wav + " @Nonesuch 3", 1, "no attribute \"Nonesuch\""},
      {wav + " @WindowSize foo", 2, "@WindowSize takes a whole number"},
      {wav + " @WindowSize -3", 1, "invalid window size"},
      {wav + " @window hann", 1, "unknown window name 'hann'"},
      {wav + " @descriptors MFCC @NumMFCCs 0", 2, "@NumMFCCs takes a whole number of at least 1"},
      {"--start abc", 2, "--start needs a number"},
      {"--duration", 2, "--duration needs a value"},
      {"--channel 1.5", 2, "--channel needs 0 (the sum) or a channel number from 1"},
      {"--bogus", 2, "unknown option --bogus"},
      {"-o /nonexistent/dir/table.csv", 1, "can't write /nonexistent/dir/table.csv"},
      {wav + " @ChromaBands 1 2", 1, "read-only"},
  };
  for (const Case &c : cases) {
    const Result r = run(c.args);
    EXPECT_EQ(r.status, c.status) << c.args << "\n" << r.err;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << c.args << "\n" << r.err;
  }
}

// Files at the standard rates and at the integer rate whose converter to 22050 Hz takes the
// longest filter below 192 kHz (191999 Hz, prime to 22050) analyse; a rate whose filter would
// exceed the converter's ceiling is refused at once, with both rates named.
TEST(Analyse, RatesAndTheConverterCeiling) {
  for (int sr : {8000, 11025, 48000, 191999, 384000}) {
    const std::string wav =
        write_wav("zd_rate" + std::to_string(sr) + ".wav",
                  {sine(1000, sr, static_cast<size_t>(std::max(sr / 4, 8192)))}, sr);
    const Result r = run(wav + " @descriptors SpectralCentroid");
    ASSERT_EQ(r.status, 0) << sr << "\n" << r.err;
    const Table t = table(r.out);
    EXPECT_GE(t.rows.size(), 4u) << sr;
    EXPECT_NEAR(median_col(t, 1), 1000, 25) << sr;
  }
  const std::string wav = write_wav("zd_rate209717.wav", {sine(1000, 209717, 20000)}, 209717);
  const Result r = run(wav + " @descriptors SpectralCentroid");
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("ResampleTo 22050 is refused: the rate converter from 209717 Hz to 22050 "
                       "Hz (reduced ratio 22050/209717) needs a filter of 20 x 209717 + 1 = "
                       "4194341 taps, more than 2^22 = 4194304"),
            std::string::npos)
      << r.err;
}

// Two channels with a tone each (500 Hz left, 2000 Hz right) and a click on both at 1000 ms.
class Passages : public ::testing::Test {
 protected:
  static std::string wav;
  static void SetUpTestSuite() {
    std::vector<double> l = sine(500, 44100, 88200, 0.2), r = sine(2000, 44100, 88200, 0.2);
    for (int k = 0; k < 8; ++k) l[44100 + k] = r[44100 + k] = 0.9;
    wav = write_wav("zd_passages.wav", {l, r}, 44100);
  }
};
std::string Passages::wav;

TEST_F(Passages, ChannelsGiveEachTone) {
  const double c1 =
      median_col(table(run("--channel 1 " + wav + " @descriptors SpectralCentroid").out), 1);
  const double c2 =
      median_col(table(run("--channel 2 " + wav + " @descriptors SpectralCentroid").out), 1);
  const double c0 =
      median_col(table(run("--channel 0 " + wav + " @descriptors SpectralCentroid").out), 1);
  EXPECT_NEAR(c1, 500, 20);
  EXPECT_NEAR(c2, 2000, 40);
  EXPECT_GT(c0, c1 + 100);
  EXPECT_LT(c0, c2 - 100);
}

TEST_F(Passages, ARegionHasFileTimesThatLineUp) {
  // Hop 441 at the file's own rate (10 ms): a start of 800 ms is a whole number of hops in.
  const std::string opts = wav + " 1024 441 @descriptors TotalEnergy @ResampleTo 44100";
  const Table all = table(run(opts).out);
  const Result r = run("--start 800 --duration 400 " + opts);
  ASSERT_EQ(r.status, 0) << r.err;
  const Table part = table(r.out);
  ASSERT_GT(part.rows.size(), 20u);
  EXPECT_LT(part.rows.size(), 45u);
  size_t loudest = 0;
  for (size_t i = 0; i < part.rows.size(); ++i) {
    const double t = part.rows[i][0];
    EXPECT_GE(t, 800);
    EXPECT_LE(t, 1200 + 12);
    bool found = false;
    for (const auto &row : all.rows) found = found || std::fabs(row[0] - t) < 1e-6;
    EXPECT_TRUE(found) << t;
    if (part.rows[i][1] > part.rows[loudest][1]) loudest = i;
  }
  // The click at 1000 ms lies in the loudest frame (window 1024 samples: +-11.6 ms).
  EXPECT_NEAR(part.rows[loudest][0], 1000, 12);
}

TEST_F(Passages, StartPastTheEndIsRefused) {
  const Result r = run("--start 5000 " + wav + " @descriptors TotalEnergy");
  EXPECT_EQ(r.status, 1) << r.err;
  EXPECT_EQ(r.out, "");
  EXPECT_NE(r.err.find("--start 5000 ms is at or past the end of"), std::string::npos) << r.err;
}

// The passage's first frame is the one "analyzebuffer" starts at (start x rate / 1000 in single
// precision): 5970 ms at 44100 Hz is frame 263277, and the first row's time counts from it.
TEST(Analyse, StartTimeIsTheObjectsFirstFrame) {
  const std::string wav = write_wav("zd_start.wav", {sine(1000, 44100, 263277 + 4096, 0.3)}, 44100);
  const Result r = run("--start 5970 " + wav + " @descriptors TotalEnergy");
  ASSERT_EQ(r.status, 0) << r.err;
  const Table t = table(r.out);
  const Table whole = table(run(wav + " @descriptors TotalEnergy").out);
  ASSERT_FALSE(t.rows.empty());
  ASSERT_FALSE(whole.rows.empty());
  EXPECT_NEAR(t.rows[0][0], 263277 * 1000.0 / 44100 + whole.rows[0][0], 1e-6);
}

// A name given twice would give a column that stays empty (the object sends the earlier
// position without values): the command refuses it.
TEST(Analyse, ANameGivenTwiceIsRefused) {
  const std::string wav = write_wav("zd_twice.wav", {sine(1000, 44100, 22050)}, 44100);
  const Result r = run(wav + " @descriptors TotalEnergy SpectralCentroid TotalEnergy");
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(r.err.find("@descriptors names TotalEnergy twice"), std::string::npos) << r.err;
  EXPECT_EQ(r.out, "");
}

// The command's options after the attributes, as in "... @WindowSize 2048 -o voice.csv".
TEST(Analyse, OptionsAfterTheAttributes) {
  const std::string wav = write_wav("zd_after.wav", {sine(1000, 44100, 44100)}, 44100);
  const std::string csv = temp_path("after.csv");
  const Result r = run(wav + " @descriptors TotalEnergy @WindowSize 2048 -o " + csv +
                       " --start 500 --channel 1");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "");
  const Table t = table(read_file(csv));
  ASSERT_EQ(t.header.size(), 2u);
  EXPECT_EQ(t.header[1], "TotalEnergy:TotalEnergy:0");
  ASSERT_GT(t.rows.size(), 5u);
  // The first frame is half a window of 2048 samples (not 1024) after the start.
  EXPECT_NEAR(t.rows[0][0] - 500, 1024 * 1000.0 / 44100, 0.1);
}

}  // namespace
