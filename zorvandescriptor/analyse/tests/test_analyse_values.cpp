// `zhost analyse`: the table's values checked against the facade run directly, and the values
// of passages and channels.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <string>
#include <vector>

#include "zorvandescriptor/analyse/tests/analyse_test_support.h"
#include "zorvandescriptor/tests/zd_direct.h"

namespace {

// The files of this process, in a folder of its own that goes when the process ends.
TempDir files;

std::string temp_path(const std::string &name) { return files.file(name); }

Result run(const std::string &args) { return run_in(files.path, "analyse " + args); }

// A WAV of 32-bit floats from per-channel signals.
std::string write_wav(const std::string &name, const std::vector<std::vector<double>> &chans,
                      int sr) {
  const std::string path = temp_path(name);
  EXPECT_TRUE(write_channels(path, chans, sr)) << path;
  return path;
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

// --list names every descriptor with its variations; --output writes the table.
TEST(Analyse, ListAndOutputFile) {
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
      {wav + " @descriptors SpectralCentroid Nonesuch", 2,
       "descriptor 'Nonesuch' not known (the descriptors: TotalEnergy SignalZeroCrossingRate"},
      {wav + " @Nonesuch 3", 2, "no attribute \"Nonesuch\""},
      {wav + " @WindowSize foo", 2, "@WindowSize takes a whole number"},
      {wav + " @WindowSize -3", 2, "WindowSize -3 is refused: it takes 1 .. 2147483647"},
      {wav + " @window hann", 2,
       "unknown window name 'hann' (the windows: blackman, hamming, hanning, hanning2)"},
      {wav + " @descriptors MFCC @NumMFCCs 0", 2,
       "NumMFCCs 0 is refused: it takes 1 .. 2147483647"},
      {"--start abc", 2, "--start needs a number"},
      {"--duration", 2, "--duration needs a value"},
      {"--channel 1.5", 2, "--channel needs 0 (the sum) or a channel number from 1"},
      {"--bogus", 2, "unknown option --bogus"},
      {"-o /nonexistent/dir/table.csv", 1, "can't write /nonexistent/dir/table.csv"},
      {wav + " @ChromaBands 1 2", 2, "read-only"},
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
  EXPECT_EQ(r.status, 2);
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

// The passage's first frame is the one "analyzebuffer" starts at: start x rate / 1000 in single
// precision, cut to a whole frame (worked out by hand: 258.39 ms is 258.3900146484375 as a float,
// times 44100 rounds to 11395000, frame 11395, where double precision gives 11394). The first
// row's time counts from that frame.
TEST(Analyse, TheStartIsTheObjectsFirstFrame) {
  struct Start {
    double ms;
    int rate;
    long frame;
  };
  const Start starts[] = {
      {10.01, 44100, 441}, {258.39, 44100, 11395}, {5970, 44100, 263277},
      {77.7, 48000, 3729}, {123.4, 22050, 2720},
  };
  for (const Start &st : starts) {
    const std::string wav =
        write_wav("zd_start" + std::to_string(st.rate) + ".wav",
                  {sine(1000, st.rate, static_cast<size_t>(st.frame) + 8192, 0.3)}, st.rate);
    const Table whole = table(run(wav + " @descriptors TotalEnergy").out);
    char ms[32];
    std::snprintf(ms, sizeof ms, "%g", st.ms);
    const Result r = run(std::string("--start ") + ms + " " + wav + " @descriptors TotalEnergy");
    ASSERT_EQ(r.status, 0) << ms << "\n" << r.err;
    const Table t = table(r.out);
    ASSERT_FALSE(t.rows.empty()) << ms;
    ASSERT_FALSE(whole.rows.empty()) << ms;
    EXPECT_NEAR(t.rows[0][0], static_cast<double>(st.frame) * 1000.0 / st.rate + whole.rows[0][0],
                1e-6)
        << ms << " ms at " << st.rate << " Hz";
  }
}

// A fractional start keeps every time exact: each row is the whole file's row of the same index
// moved by the first frame's time (441 samples at 44100 Hz: 10 ms for --start 10.01), to the
// table's ten digits.
TEST(Analyse, AFractionalStartKeepsEveryTimeExact) {
  const std::string wav = write_wav("zd_fraction.wav", {sine(700, 44100, 44100, 0.3)}, 44100);
  const std::string opts = wav + " @HopSize 256 @descriptors TotalEnergy";
  const Table whole = table(run(opts).out);
  const Result r = run("--start 10.01 " + opts);
  ASSERT_EQ(r.status, 0) << r.err;
  const Table part = table(r.out);
  ASSERT_GT(part.rows.size(), 100u);
  ASSERT_GE(whole.rows.size(), part.rows.size());
  for (size_t i = 0; i < part.rows.size(); ++i) {
    const double want = whole.rows[i][0] + 441 * 1000.0 / 44100;
    ASSERT_NEAR(part.rows[i][0], want, 1e-9 * want) << "row " << i;
  }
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
