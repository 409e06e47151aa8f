// `zhost analyse` refusing a setting, run in-process with every allocation counted: the refusal
// says what is refused and costs no large block (so it takes no time worth speaking of), and
// standard output gets no table.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "testsupport/AllocationCounter.h"
#include "zorvandescriptor/analyse/analyse.h"
#include "zorvandescriptor/analyse/tests/analyse_test_support.h"

namespace {

// Larger than any block a refused run needs (the sound, the object at its defaults), far smaller
// than the blocks of the settings refused below.
constexpr unsigned long kLarge = 16ul << 20;

struct Counted {
  int status = -1;
  std::string out, err;
  unsigned long largest = 0;
};

// analyse_main on `args` with standard output and standard error caught in files of `dir`.
// Requests far above kLarge fail (as exhausted memory) instead of being served, so that a
// setting the code sizes before it checks costs no more than a failed request.
Counted analyse_counted(const TempDir &dir, std::vector<std::string> args) {
  Counted c;
  const std::string out = dir.file("out.txt"), err = dir.file("err.txt");
  std::fflush(stdout);
  std::fflush(stderr);
  const int saved_out = dup(1), saved_err = dup(2);
  const int fo = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  const int fe = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  dup2(fo, 1);
  dup2(fe, 2);
  close(fo);
  close(fe);
  std::vector<char *> argv;
  for (std::string &a : args) argv.push_back(&a[0]);
  zorvan::testing::refuseAbove(16 * kLarge);
  {
    zorvan::testing::AllocationCount count;
    c.status = zdanalyse::analyse_main(static_cast<int>(argv.size()), argv.data());
    c.largest = count.largest();
  }
  zorvan::testing::refuseAbove(0);
  std::fflush(stdout);
  std::fflush(stderr);
  dup2(saved_out, 1);
  dup2(saved_err, 2);
  close(saved_out);
  close(saved_err);
  c.out = read_file(out);
  c.err = read_file(err);
  return c;
}

struct Refusal {
  std::vector<std::string>
      args;  // after "analyse"; a name ending in ".wav" is a sound in the folder
  int status;
  std::vector<const char *> err;  // each in standard error
};

void check(const TempDir &dir, const Refusal &r) {
  std::vector<std::string> args;
  std::string what;
  for (const std::string &a : r.args) {
    const bool sound = a.size() > 4 && a.compare(a.size() - 4, 4, ".wav") == 0;
    args.push_back(sound ? dir.file(a) : a);
    what += " " + a;
  }
  const Counted c = analyse_counted(dir, args);
  EXPECT_EQ(c.status, r.status) << what << "\n" << c.err;
  EXPECT_EQ(c.out, "") << what;
  EXPECT_LT(c.largest, kLarge) << what << ": a block of " << c.largest << " bytes\n" << c.err;
  for (const char *e : r.err)
    EXPECT_NE(c.err.find(e), std::string::npos) << what << "\nmissing: " << e << "\n" << c.err;
  // The same words on every run.
  EXPECT_EQ(analyse_counted(dir, args).err, c.err) << what;
}

}  // namespace

// Settings refused by the command line's checks (before the sound is read) and by the object
// while it is made: the object's own line, with nothing large allocated.
TEST(AnalyseRefusals, ARefusalAllocatesNothingLarge) {
  TempDir dir;
  ASSERT_TRUE(write_sound(dir.file("s.wav"), SF_FORMAT_WAV | SF_FORMAT_FLOAT, 44100, 0.5));
  const Refusal cases[] = {
      {{"s.wav", "@descriptors", "MFCC", "@NumMFCCs", "40"}, 2, {"zhost analyse: ", "MFCC"}},
      {{"s.wav", "@WindowSize", "512"},
       2,
       {"zhost analyse: WindowSize 512 is refused: the hop, 1024 samples, is longer than the "
        "window, 512 samples; with the other settings given it takes at least 1024"}},
      {{"s.wav", "@WindowSize", "0x800"}, 2, {"zhost analyse: @WindowSize takes a whole number"}},
      {{"s.wav", "@window", "blackman\n@WindowSize\n0x800"},
       2,
       {"zhost analyse: \"blackman\\n@WindowSize\\n0x800\" holds a quote or a line break"}},
      {{"", "-o", "out.csv"}, 2, {"zhost analyse: the sound file's name is empty"}},
  };
  for (const Refusal &r : cases) check(dir, r);
}

// The ceilings that the object checks before it sizes anything: each refused in the object's
// one line naming the attribute, with nothing large allocated.
TEST(AnalyseRefusals, CeilingsAreRefusedBeforeAnythingIsSized) {
  TempDir dir;
  ASSERT_TRUE(write_sound(dir.file("s.wav"), SF_FORMAT_WAV | SF_FORMAT_FLOAT, 44100, 0.5));
  ASSERT_TRUE(write_sound(dir.file("s192.wav"), SF_FORMAT_WAV | SF_FORMAT_FLOAT, 192000, 0.5));
  const Refusal cases[] = {
      {{"s.wav", "@WindowSize", "100000000"},
       2,
       {"zhost analyse: WindowSize 100000000 is refused: the window at the analysis rate",
        "with the other settings given it takes at most 2097150"}},
      {{"s.wav", "@WindowSize", "2000000", "@HopSize", "2000000", "@ResampleTo", "44100"},
       2,
       {"ResampleTo 44100 is refused: the FFT", "more than 2^21",
        "with the other settings given it takes at most 23121"}},
      {{"s192.wav", "@ResampleTo", "96001", "@WindowSize", "4000000", "@HopSize", "4000000"},
       2,
       {"ResampleTo 96001 is refused: the FFT", "(2000021 samples, odd)",
        "with the other settings given it takes at most 50331"}},
      {{"s.wav", "@descriptors", "MFCC", "@NumBands", "65536", "@NumMFCCs", "65535"},
       2,
       {"is refused", "with the other settings given it takes"}},
      // An F0 histogram of gigabytes, once found only by a failed allocation.
      {{"s.wav", "@descriptors", "FundamentalFrequency", "@F0Min", "0.003"},
       2,
       {"zhost analyse: F0Min 0.003 is refused: the F0 histogram, round(2 x 3000 / 0.003) = "
        "2000000 bands of the 2048-point FFT's peaks, takes 1056000000 cells, more than 2^25 = "
        "33554432; with the other settings given it takes at least 0.09441311\n"}},
      {{"s.wav", "@descriptors", "FundamentalFrequency", "@F0Min", "0.001"}, 2, {"F0Min 0.001"}},
      // Refused at 192 kHz before the rate converter (132 MB) is built.
      {{"s192.wav", "@ResampleTo", "3493", "@descriptors", "FundamentalFrequency"},
       2,
       {"zhost analyse: F0MaxFreq 3000 is refused: the F0 analysis's highest frequency, 3000 Hz, "
        "must stay at most half the analysis rate of 3493 Hz; with the other settings given it "
        "takes at most 1746.5\n"}},
      {{"s192.wav", "@ResampleTo", "3493", "@ChromaTuning", "-1", "@descriptors", "Chroma"},
       2,
       {"zhost analyse: ChromaTuning -1 is refused: it takes more than 0 .. 3.40282347e+38\n"}},
      {{"s192.wav", "@ResampleTo", "3493", "@SpectralRolloffThreshold", "5"},
       2,
       {"zhost analyse: SpectralRolloffThreshold 5 is refused: it takes more than 0 and less "
        "than 1\n"}},
  };
  for (const Refusal &r : cases) check(dir, r);
}

// The sound's header is judged before its samples are read: settings its rate cannot take, and
// a file too short for the first frame, are refused without a block the size of the sound (30 s
// at 192 kHz: 23 MB of samples) or of the analysis (a window of 2097150 samples).
TEST(AnalyseRefusals, TheHeaderIsJudgedBeforeTheSamplesAreRead) {
  TempDir dir;
  ASSERT_TRUE(write_sound(dir.file("long192.wav"), SF_FORMAT_WAV | SF_FORMAT_PCM_16, 192000, 30));
  ASSERT_TRUE(write_sound(dir.file("s5.wav"), SF_FORMAT_WAV | SF_FORMAT_FLOAT, 44100, 5));
  const Refusal cases[] = {
      {{"long192.wav", "@FFTPadding", "16"}, 2, {"zhost analyse: ", " is refused: the FFT"}},
      {{"long192.wav", "@ResampleTo", "999"}, 2, {"zhost analyse: ResampleTo 999 is refused"}},
      {{"s5.wav", "@WindowSize", "2097150"},
       1,
       {"s5.wav holds 220500 samples; the first frame needs 2097152 "}},
      {{"s5.wav", "--start", "4990", "@WindowSize", "2048"},
       1,
       {"zhost analyse: the passage of ", "s5.wav holds 441 samples; the first frame needs 3072 "}},
  };
  for (const Refusal &r : cases) check(dir, r);
}
