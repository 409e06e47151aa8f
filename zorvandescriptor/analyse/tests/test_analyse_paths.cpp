// `zhost analyse` where the command's reading of its own words and paths decides what the user
// gets: an output that is a FIFO or a relative link in a subfolder, "--duration 0", a word that
// is both a descriptor and a file in the working folder, and sounds too short for a frame of
// the spectral variations.
#include <gtest/gtest.h>
#include <sndfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "zorvandescriptor/analyse/tests/analyse_test_support.h"

namespace {

// s.wav: 0.5 s at 44100 Hz, and the table zhost analyse gives for it by default.
struct Sound {
  TempDir dir;
  std::string table;
  Sound() {
    EXPECT_TRUE(write_sound(dir.file("s.wav"), SF_FORMAT_WAV | SF_FORMAT_FLOAT, 44100, 0.5));
    const Result r = run_in(dir.path, "analyse s.wav");
    EXPECT_EQ(r.status, 0) << r.err;
    table = r.out;
    EXPECT_GT(table.size(), 100u);
  }
};

bool is_fifo(const std::string &path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0 && S_ISFIFO(st.st_mode);
}
bool is_link(const std::string &path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}
bool exists(const std::string &path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0;
}

}  // namespace

// -o into a FIFO that a reader holds open: the reader gets the whole table, and the FIFO stays a
// FIFO (no new file is renamed over it).
TEST(AnalysePaths, AnOutputFifoDeliversTheTableAndStays) {
  Sound s;
  ASSERT_EQ(mkfifo(s.dir.file("p.fifo").c_str(), 0600), 0);
  const Result r = run_in(s.dir.path, "analyse s.wav -o p.fifo > out.txt; wait",
                          "timeout 20 cat p.fifo > got.csv &");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(read_file(s.dir.file("got.csv")), s.table);
  EXPECT_TRUE(is_fifo(s.dir.file("p.fifo")));
}

// A relative link in a subfolder names a file of that folder, not of the working folder: -o
// through it writes sub/t.csv, and the link stays.
TEST(AnalysePaths, ARelativeLinkInASubfolderIsResolvedFromThatFolder) {
  Sound s;
  ASSERT_EQ(mkdir(s.dir.file("sub").c_str(), 0700), 0);
  ASSERT_EQ(symlink("t.csv", s.dir.file("sub/l.csv").c_str()), 0);
  const Result r = run_in(s.dir.path, "analyse s.wav -o sub/l.csv");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(read_file(s.dir.file("sub/t.csv")), s.table);
  EXPECT_FALSE(exists(s.dir.file("t.csv")));
  EXPECT_TRUE(is_link(s.dir.file("sub/l.csv")));
}

// "--duration 0" is the passage to the end of the file, from the start given or from 0.
TEST(AnalysePaths, DurationZeroRunsToTheEnd) {
  Sound s;
  const Result whole = run_in(s.dir.path, "analyse s.wav --duration 0");
  EXPECT_EQ(whole.status, 0) << whole.err;
  EXPECT_EQ(whole.out, s.table);
  const Result from = run_in(s.dir.path, "analyse s.wav --start 100");
  const Result from0 = run_in(s.dir.path, "analyse s.wav --start 100 --duration 0");
  EXPECT_EQ(from0.status, 0) << from0.err;
  EXPECT_EQ(from0.out, from.out);
  EXPECT_GT(table(from0.out).rows.size(), 10u);
}

// A file named "Loudness" in the working folder (a sound, even) leaves "@descriptors Loudness"
// a descriptor: with a sound named, with the built-in test sound.
TEST(AnalysePaths, AFileNamedAsADescriptorLeavesTheDescriptor) {
  Sound s;
  const std::string alone = run_in(s.dir.path, "analyse s.wav @descriptors Loudness").out;
  ASSERT_NE(alone.rfind("time_ms,Loudness:Loudness:0\n", 0), std::string::npos) << alone;
  ASSERT_TRUE(write_sound(s.dir.file("Loudness"), SF_FORMAT_WAV | SF_FORMAT_FLOAT, 22050, 0.3));
  const Result named = run_in(s.dir.path, "analyse s.wav @descriptors Loudness");
  EXPECT_EQ(named.status, 0) << named.err;
  EXPECT_EQ(named.out, alone);
  const Result builtin = run_in(s.dir.path, "analyse @descriptors Loudness");
  EXPECT_EQ(builtin.status, 0) << builtin.err;
  EXPECT_NE(builtin.err.find("analysing the built-in test sound"), std::string::npos)
      << builtin.err;
  const Table t = table(builtin.out);
  ASSERT_FALSE(t.header.empty());
  EXPECT_EQ(t.header.back(), "Loudness:Loudness:0");
  // 1 s at 44100 Hz in hops of 1024, not the 0.3 s file at 22050 Hz.
  EXPECT_EQ(t.rows.size(), 42u);
}

// A spectral variation alone on a sound too short for one frame is refused as every other
// descriptor is ("the first frame needs ..."), with nothing on standard output; with just enough
// samples, its one row is the first frame's 0.
TEST(AnalysePaths, VariationsAloneNeedAFrameAsEveryDescriptorDoes) {
  TempDir dir;
  struct Short {
    const char *name;
    int rate;
    long samples;
    const char *attrs;
    long needs;
  };
  const Short shorts[] = {
      {"a.wav", 44100, 1000, "", 2048},
      {"b.wav", 44100, 1, "", 2048},
      {"c.wav", 16000, 11200, "@WindowSize 32768 @HopSize 8192", 40960},
  };
  for (const Short &f : shorts)
    ASSERT_TRUE(write_channels(dir.file(f.name),
                               {sine(440, f.rate, static_cast<size_t>(f.samples))}, f.rate));
  ASSERT_TRUE(write_channels(dir.file("enough.wav"), {sine(440, 44100, 2048)}, 44100));
  for (const char *v :
       {"SpectralVariation", "PerceptualSpectralVariation", "HarmonicSpectralVariation"}) {
    for (const Short &f : shorts) {
      const std::string args =
          std::string("analyse ") + f.name + " @descriptors " + v + " " + f.attrs;
      const Result r = run_in(dir.path, args);
      EXPECT_EQ(r.status, 1) << args;
      EXPECT_EQ(r.out, "") << args;
      const std::string want = std::string("zhost analyse: ") + f.name + " holds " +
                               std::to_string(f.samples) + " samples; the first frame needs " +
                               std::to_string(f.needs) + " ";
      EXPECT_EQ(r.err.rfind(want, 0), 0u) << args << "\n" << r.err;
    }
    const Result one = run_in(dir.path, std::string("analyse enough.wav @descriptors ") + v);
    EXPECT_EQ(one.status, 0) << one.err;
    const std::vector<std::string> lines = split(one.out, '\n');
    ASSERT_EQ(lines.size(), 2u) << one.out;
    EXPECT_EQ(lines[1], "11.63265306,0") << v;
  }
}
