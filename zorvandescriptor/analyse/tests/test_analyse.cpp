// `zhost analyse` as a user meets it: command lines through the real zhost binary (exit status,
// standard error, the files left behind), and in-process through analyse_main where a test must
// watch the analysis while it runs.
#include <gtest/gtest.h>
#include <sndfile.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "zhost/testhost.h"
#include "zorvandescriptor/analyse/analyse.h"
#include "zorvandescriptor/analyse/format_g.h"
#include "zorvandescriptor/analyse/tests/analyse_test_support.h"
#ifndef ZT_IOFAULT_SO
#error "ZT_IOFAULT_SO must name the io_fault shim"
#endif

namespace {

void write_bytes(const std::string &path, const std::string &bytes) {
  std::ofstream f(path, std::ios::binary);
  f << bytes;
}

// The names in a folder, sorted, "." and ".." left out.
std::string listing(const std::string &dir) {
  std::string out;
  FILE *p = popen(("ls -A '" + dir + "'").c_str(), "r");
  if (!p) return out;
  char buf[256];
  while (std::fgets(buf, sizeof buf, p)) out += buf;
  pclose(p);
  return out;
}

const char *const kAll48 =
    "TotalEnergy SignalZeroCrossingRate Chroma FundamentalFrequency SpectralCentroid "
    "SpectralCrest SpectralDecrease SpectralFlatness SpectralKurtosis SpectralRolloff "
    "SpectralSkewness SpectralSlope SpectralSpread SpectralVariation Loudness "
    "PerceptualOddToEvenRatio PerceptualSpectralCentroid PerceptualSpectralDecrease "
    "PerceptualSpectralDeviation PerceptualSpectralKurtosis PerceptualSpectralRolloff "
    "PerceptualSpectralSkewness PerceptualSpectralSlope PerceptualSpectralSpread "
    "PerceptualSpectralVariation PerceptualTristimulus RelativeSpecificLoudness Sharpness Spread "
    "MFCC PerceptualModel HarmonicEnergy HarmonicOddToEvenRatio HarmonicSpectralCentroid "
    "HarmonicSpectralDecrease HarmonicSpectralDeviation HarmonicSpectralKurtosis "
    "HarmonicSpectralRolloff HarmonicSpectralSkewness HarmonicSpectralSlope "
    "HarmonicSpectralSpread HarmonicSpectralVariation HarmonicTristimulus HarmonicMultiSpectrum "
    "Inharmonicity NoiseEnergy Noisiness HarmonicModel";

// The sounds and files the command lines name, in a folder of their own:
//   s.wav       0.5 s at 44100 Hz (float WAV), lnk.wav a symbolic link to it;
//   cut.flac    a 16-bit FLAC of 2 s cut to 90% of its bytes;
//   old.csv     "old\n", a table an earlier run left.
struct Files {
  TempDir dir;
  Files() {
    EXPECT_TRUE(write_sound(dir.file("s.wav"), SF_FORMAT_WAV | SF_FORMAT_FLOAT, 44100, 0.5));
    EXPECT_EQ(symlink("s.wav", dir.file("lnk.wav").c_str()), 0);
    const std::string flac = dir.file("cut.flac");
    EXPECT_TRUE(write_sound(flac, SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 44100, 2.0));
    struct stat st;
    EXPECT_EQ(stat(flac.c_str(), &st), 0);
    EXPECT_EQ(truncate(flac.c_str(), st.st_size * 9 / 10), 0);
    write_bytes(dir.file("old.csv"), "old\n");
  }
};

Result run(const Files &f, const std::string &args, const std::string &shell = "") {
  return run_in(f.dir.path, args, shell);
}

struct Case {
  std::string args;
  int status;
  std::vector<const char *> err;      // each must be in standard error
  std::vector<const char *> not_err;  // none may be
  std::string shell = "";             // run before zhost, in its subshell
};

void check(const Files &f, const Case &c) {
  const Result r = run(f, c.args, c.shell);
  EXPECT_EQ(r.status, c.status) << c.args << "\n" << r.err;
  for (const char *e : c.err)
    EXPECT_NE(r.err.find(e), std::string::npos) << c.args << "\nmissing: " << e << "\n" << r.err;
  for (const char *e : c.not_err)
    EXPECT_EQ(r.err.find(e), std::string::npos) << c.args << "\nunwanted: " << e << "\n" << r.err;
}

// What the folder holds when a run has left nothing behind.
const char *const kUntouched = "cut.flac\nlnk.wav\nold.csv\ns.wav\n";

}  // namespace

// A value too many for a single-value attribute is refused by name; a sound file there is
// named as such. List attributes keep taking lists.
TEST(Analyse, SingleValueAttributesRefuseExtraValues) {
  Files f;
  const Case cases[] = {
      {"analyse @WindowSize 2048 s.wav -o x.csv",
       2,
       {"@WindowSize takes one value; extra value: s.wav",
        "s.wav is a file: put the sound file before the attributes"},
       {}},
      {"analyse @WindowSize 2048 4096",
       2,
       {"@WindowSize takes one value; extra value: 4096"},
       {"a file"}},
      {"analyse s.wav @HopSize 256 @window hanning blackman 3",
       2,
       {"@window takes one value; extra values: blackman 3"},
       {}},
      {"analyse s.wav @descriptors SpectralCentroid Loudness @ChromaRange 100 2000 @SpectralBands "
       "100 "
       "200 200 400",
       0,
       {},
       {"takes one value"}},
  };
  for (const Case &c : cases) check(f, c);
  EXPECT_EQ(listing(f.dir.path), kUntouched);
}

// Standard output that cannot take the table, and -o on a device that cannot: a message with
// the output's name and reason, and a failure status.
TEST(Analyse, FailedWritesAreReported) {
  Files f;
  const Case cases[] = {
      {"analyse > /dev/full", 1, {"can't write standard output: No space left on device"}, {}},
      {"analyse >&-", 1, {"can't write standard output: Bad file descriptor"}, {}},
      {"analyse s.wav -o /dev/full", 1, {"can't write /dev/full: No space left on device"}, {}},
      {"analyse s.wav -o nowhere/x.csv",
       1,
       {"can't write nowhere/x.csv: No such file or directory"},
       {}},
  };
  for (const Case &c : cases) check(f, c);
  EXPECT_EQ(listing(f.dir.path), kUntouched);
}

// With -o, the table replaces the target only when complete: a refused run, a failed analysis
// and a write that fails (a file size limit stands in for a full disk) leave the earlier file as
// it was and no other file; a complete run replaces it.
TEST(Analyse, AnOutputFileIsReplacedOnlyWhenComplete) {
  Files f;
  const Case cases[] = {
      {"analyse s.wav @descriptors -o old.csv",
       2,
       {"descriptors is refused: it names no descriptor"},
       {"zhost-analyse-sound"}},
      {"analyse s.wav @Nothing 3 -o old.csv", 2, {}, {}},
      {"analyse cut.flac -o old.csv", 1, {"cut.flac"}, {}},
      {"analyse s.wav @descriptors Loudness Loudness -o old.csv", 2, {"named once"}, {}},
      // Files may not grow past 8 kB (the table is about 50 kB); the signal that would end
      // zhost is ignored, so the write fails as on a full disk.
      {std::string("analyse s.wav -o old.csv @descriptors ") + kAll48,
       1,
       {"can't write old.csv: File too large"},
       {},
       "trap '' XFSZ; ulimit -f 16;"},
  };
  for (const Case &c : cases) {
    check(f, c);
    EXPECT_EQ(read_file(f.dir.file("old.csv")), "old\n") << c.args;
  }
  EXPECT_EQ(listing(f.dir.path), kUntouched);

  // A complete run: the table as standard output gets it, in place of the old file, with the
  // permissions of the file it replaces.
  ASSERT_EQ(chmod(f.dir.file("old.csv").c_str(), 0640), 0);
  const Result to_stdout = run(f, "analyse s.wav");
  ASSERT_EQ(to_stdout.status, 0);
  EXPECT_EQ(run(f, "analyse s.wav -o old.csv").status, 0);
  EXPECT_EQ(read_file(f.dir.file("old.csv")), to_stdout.out);
  EXPECT_GT(to_stdout.out.size(), 100u);
  struct stat st;
  ASSERT_EQ(stat(f.dir.file("old.csv").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);
  EXPECT_EQ(listing(f.dir.path), kUntouched);
}

// An output that is the sound file itself, under any spelling, is refused before anything is
// written: the sound stays as it was.
TEST(Analyse, TheOutputMayNotBeTheInput) {
  Files f;
  const std::string sound = read_file(f.dir.file("s.wav"));
  const Case cases[] = {
      {"analyse s.wav -o s.wav", 2, {"the output s.wav is the sound file s.wav itself"}, {}},
      {"analyse s.wav -o lnk.wav", 2, {"is the sound file"}, {}},
      {"analyse lnk.wav -o ./../$(basename \"$PWD\")/s.wav", 2, {"is the sound file"}, {}},
  };
  for (const Case &c : cases) check(f, c);
  EXPECT_EQ(read_file(f.dir.file("s.wav")), sound);
  EXPECT_EQ(listing(f.dir.path), kUntouched);
}

// -o through a symbolic link writes the file the link names, as the shell's ">" does, and the
// link stays: a link to a file, a link to a link, a dangling link (the file it names is made).
// A link that loops is refused with the shell's reason.
TEST(Analyse, OutputsThroughSymbolicLinksWriteTheirTargets) {
  Files f;
  const std::string want = run(f, "analyse s.wav").out;
  ASSERT_FALSE(want.empty());
  ASSERT_EQ(mkdir(f.dir.file("sub").c_str(), 0755), 0);
  write_bytes(f.dir.file("sub/t.csv"), "old\n");
  ASSERT_EQ(symlink("sub/t.csv", f.dir.file("to_file").c_str()), 0);
  ASSERT_EQ(symlink("to_file", f.dir.file("to_link").c_str()), 0);
  ASSERT_EQ(symlink("sub/new.csv", f.dir.file("dangling").c_str()), 0);
  ASSERT_EQ(symlink("loop_b", f.dir.file("loop_a").c_str()), 0);
  ASSERT_EQ(symlink("loop_a", f.dir.file("loop_b").c_str()), 0);
  struct Target {
    const char *link, *file;
  };
  for (const Target &t : {Target{"to_file", "sub/t.csv"}, Target{"to_link", "sub/t.csv"},
                          Target{"dangling", "sub/new.csv"}}) {
    write_bytes(f.dir.file("sub/t.csv"), "old\n");
    const Result r = run(f, std::string("analyse s.wav -o ") + t.link);
    EXPECT_EQ(r.status, 0) << t.link << "\n" << r.err;
    EXPECT_EQ(read_file(f.dir.file(t.file)), want) << t.link;
    struct stat st;
    ASSERT_EQ(lstat(f.dir.file(t.link).c_str(), &st), 0) << t.link;
    EXPECT_TRUE(S_ISLNK(st.st_mode)) << t.link << " is no longer a link";
  }
  EXPECT_EQ(listing(f.dir.file("sub")), "new.csv\nt.csv\n");
  check(f, {"analyse s.wav -o loop_a",
            1,
            {"can't write loop_a: Too many levels of symbolic links"},
            {}});
  struct stat st;
  ASSERT_EQ(lstat(f.dir.file("loop_a").c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
}

// A file cut short, a descriptor named twice and a refused hop: a message and a failure status,
// instead of a table with missing rows or an empty column.
TEST(Analyse, DamagedFilesAndRefusedSettingsFail) {
  Files f;
  const Case cases[] = {
      {"analyse cut.flac", 1, {"can't read cut.flac: ", " of 88200 frames read"}, {}},
      // A WAV cut short: libsndfile reports the frames that are there, the header more.
      {"analyse cut.wav",
       1,
       {"can't read cut.wav: ", " of 22050 frames read"},
       {},
       "head -c 20000 s.wav > cut.wav;"},
      {"analyse s.wav @descriptors SpectralCentroid Loudness SpectralCentroid",
       2,
       {"zhost analyse: descriptors SpectralCentroid is refused: each descriptor is named once"},
       {}},
      {"analyse s.wav @WindowSize 512",
       2,
       // The window given is named, not the hop left at its default.
       {"zhost analyse: WindowSize 512 is refused: the hop, 1024 samples, is longer than the "
        "window, 512 samples; with the other settings given it takes at least 1024\n"},
       {"@HopSize"}},
      {"analyse s.wav @WindowSize 512 @HopSize 512", 0, {}, {"@HopSize"}},
  };
  for (const Case &c : cases) check(f, c);
}

// The help texts: the hop's default, the analysis rates that work, the F0 settings for
// instrument notes, the descriptors @descriptors takes, and zhost's own help naming analyse.
TEST(Analyse, HelpTellsWhatWorks) {
  Files f;
  const Result a = run(f, "analyse --help");
  EXPECT_EQ(a.status, 0);
  for (const char *t :
       {"the hop is 1024 samples unless given", "may not exceed", "(1000 .. 2147483647)",
        "@F0Min 50 @F0AmpThreshold 50", "The whole sound file is held in memory"})
    EXPECT_NE(a.out.find(t), std::string::npos) << t;
  EXPECT_EQ(a.out.find("100 .. the file's rate"), std::string::npos);
  EXPECT_EQ(a.out.find("(the window size)"), std::string::npos);
  // @descriptors names each of the 48 descriptors at most once.
  const size_t d = a.out.find("  @descriptors ");
  ASSERT_NE(d, std::string::npos);
  const std::string line = a.out.substr(d, a.out.find('\n', d) - d);
  EXPECT_NE(line.find("at most 48 values"), std::string::npos) << line;
  const Result z = run(f, "--help");
  EXPECT_EQ(z.status, 0);
  EXPECT_NE(z.out.find("zhost analyse"), std::string::npos) << z.out;
}

namespace {

std::string field(uint32_t v, bool big) {
  std::string s(4, '\0');
  for (int i = 0; i < 4; ++i)
    s[static_cast<size_t>(i)] = static_cast<char>(v >> (8 * (big ? 3 - i : i)));
  return s;
}

// `bytes` with the 4-byte field at `at` set to v.
std::string with_field(std::string bytes, size_t at, uint32_t v, bool big) {
  bytes.replace(at, 4, field(v, big));
  return bytes;
}

size_t rows(const std::string &table) {
  return static_cast<size_t>(std::count(table.begin(), table.end(), '\n'));
}

}  // namespace

// Files as streaming writers leave them complete: size fields holding a placeholder (sox's to a
// pipe: WAV 0x7FFFF000, AIFF 0x7F000050; a recorder's 0x80000000; 0xFFFFFFFF), a WAV whose data
// size is 0 with every frame after it, a FLAC stream that stores no length, a sound on a pipe.
// Each holds ref.wav's 16-bit samples, so each gives ref.wav's table byte for byte.
TEST(Analyse, CompleteFilesAreReadWhole) {
  Files f;
  ASSERT_TRUE(write_sound(f.dir.file("ref.wav"), SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100, 1.0));
  ASSERT_TRUE(write_sound(f.dir.file("ref.aiff"), SF_FORMAT_AIFF | SF_FORMAT_PCM_16, 44100, 1.0));
  ASSERT_TRUE(write_sound(f.dir.file("ref.au"), SF_FORMAT_AU | SF_FORMAT_PCM_16, 44100, 1.0));
  ASSERT_TRUE(write_sound(f.dir.file("ref.flac"), SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 44100, 1.0));
  ASSERT_TRUE(write_sound(f.dir.file("ref.ogg"), SF_FORMAT_OGG | SF_FORMAT_VORBIS, 44100, 1.0));
  const std::string wav = read_file(f.dir.file("ref.wav")),
                    aiff = read_file(f.dir.file("ref.aiff"));
  ASSERT_EQ(wav.substr(36, 4), "data");  // RIFF size at 4, data size at 40
  const size_t comm = aiff.find("COMM"), ssnd = aiff.find("SSND");
  ASSERT_NE(comm, std::string::npos);
  ASSERT_NE(ssnd, std::string::npos);
  write_bytes(f.dir.file("sox.wav"),
              with_field(with_field(wav, 4, 0x7ffff024, false), 40, 0x7ffff000, false));
  write_bytes(f.dir.file("rec.wav"),
              with_field(with_field(wav, 4, 0x80000024, false), 40, 0x80000000, false));
  write_bytes(f.dir.file("ffff.wav"),
              with_field(with_field(wav, 4, 0xffffffff, false), 40, 0xffffffff, false));
  write_bytes(f.dir.file("zero.wav"), with_field(wav, 40, 0, false));
  write_bytes(f.dir.file("sox.aiff"), with_field(with_field(with_field(aiff, 4, 0x7f000050, true),
                                                            comm + 10, 0x3f800000, true),
                                                 ssnd + 4, 0x7f000008, true));
  write_bytes(f.dir.file("ffff.au"),
              with_field(read_file(f.dir.file("ref.au")), 8, 0xffffffff, true));
  // FLAC's STREAMINFO: the 36-bit sample count ends at byte 26.
  std::string flac = read_file(f.dir.file("ref.flac"));
  ASSERT_EQ(flac.substr(0, 4), "fLaC");
  flac[21] = static_cast<char>(flac[21] & 0xf0);
  flac.replace(22, 4, std::string(4, '\0'));
  write_bytes(f.dir.file("nolength.flac"), flac);

  const Result ref = run(f, "analyse ref.wav");
  ASSERT_EQ(ref.status, 0) << ref.err;
  ASSERT_GT(rows(ref.out), 40u);
  for (const char *args :
       {"analyse sox.wav", "analyse rec.wav", "analyse ffff.wav", "analyse zero.wav",
        "analyse sox.aiff", "analyse ref.aiff", "analyse ffff.au", "analyse nolength.flac",
        "analyse - < sox.wav > out.txt", "analyse - < ref.au > out.txt",
        "analyse /dev/stdin < ref.flac > out.txt"}) {
    const Result r = run(f, args);
    EXPECT_EQ(r.status, 0) << args << "\n" << r.err;
    EXPECT_TRUE(r.out == ref.out) << args << ": " << rows(r.out) << " rows\n" << r.err;
  }
  for (const char *args : {"analyse - > out.txt", "analyse ref.ogg"}) {
    const Result r = run(f, args, "cat sox.wav |");
    EXPECT_EQ(r.status, 0) << args << "\n" << r.err;
    EXPECT_EQ(rows(r.out), rows(ref.out)) << args;
  }
}

// Cut and damaged files as users met them: refused with the reader's reason and status 1,
// nothing on standard output. (The reader's own tests walk every container's cuts.)
TEST(Analyse, CutAndDamagedFilesAreRefused) {
  Files f;
  // The cuts users met: a 16-bit WAV just after its 44-byte header, an AIFF at 88 bytes, an
  // empty .au; an Ogg file with a damaged page; a sample dump with a damaged packet and cut,
  // which libsndfile reads on while it prints to standard output.
  ASSERT_TRUE(write_sound(f.dir.file("m.wav"), SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100, 1.0));
  ASSERT_TRUE(write_sound(f.dir.file("m.aiff"), SF_FORMAT_AIFF | SF_FORMAT_PCM_16, 44100, 1.0));
  ASSERT_TRUE(write_sound(f.dir.file("long.ogg"), SF_FORMAT_OGG | SF_FORMAT_VORBIS, 44100, 2.0, 2));
  ASSERT_TRUE(write_sound(f.dir.file("m.sds"), SF_FORMAT_SDS | SF_FORMAT_PCM_16, 44100, 1.0));
  const std::string ogg = read_file(f.dir.file("long.ogg"));
  const size_t page = ogg.find("OggS", ogg.size() / 2);
  ASSERT_NE(page, std::string::npos);
  std::string bad_ogg = ogg;
  for (size_t i = page + 60; i < page + 90 && i < bad_ogg.size(); ++i)
    bad_ogg[i] = static_cast<char>(~bad_ogg[i]);
  write_bytes(f.dir.file("bad.ogg"), bad_ogg);
  std::string sds = read_file(f.dir.file("m.sds"));
  sds[21 + 127 * 10] = static_cast<char>(0x80);
  write_bytes(f.dir.file("bad.sds"), sds);
  const Case cases[] = {
      {"analyse cut.wav",
       1,
       {"can't read cut.wav: 0 of 44100 frames read"},
       {},
       "head -c 44 m.wav > cut.wav;"},
      {"analyse cut.wav",
       1,
       {"can't read cut.wav: 0 of 44100 frames read"},
       {},
       "head -c 45 m.wav > cut.wav;"},
      {"analyse cut.wav",
       1,
       {"can't read cut.wav: 1 of 44100 frames read"},
       {},
       "head -c 46 m.wav > cut.wav;"},
      {"analyse cut.wav",
       1,
       {"can't read cut.wav: 1 of 44100 frames read"},
       {},
       "head -c 47 m.wav > cut.wav;"},
      {"analyse cut.aiff",
       1,
       {"can't read cut.aiff: 17 of 44100 frames read"},
       {},
       "head -c 88 m.aiff > cut.aiff;"},
      {"analyse empty.au", 1, {"can't read empty.au: the file is empty"}, {}, ": > empty.au;"},
      {"analyse bad.ogg", 1, {"can't read bad.ogg: ", "is damaged"}, {}},
      {"analyse bad.sds", 1, {"can't read bad.sds: sample dump packet 10 is damaged"}, {}},
      {"analyse cut.sds",
       1,
       {"can't read cut.sds: 0 of 44100 frames read"},
       {},
       "head -c 21 m.sds > cut.sds;"},
      {"analyse cut.sds",
       1,
       {"can't read cut.sds: 280 of 44100 frames read"},
       {},
       "head -c 1000 m.sds > cut.sds;"},
  };
  for (const Case &c : cases) {
    check(f, c);
    EXPECT_EQ(run(f, c.args, c.shell).out, "") << c.args;
  }
}

// -o as the shell's ">" would take it: a name for a descriptor the command holds is that
// descriptor (appending where the shell appends), a long name works, the sound is never the
// output (not on standard input, not with ">>"), a file size limit fails the write with a
// message and cleans up, and --list and --help fail when their text cannot be written.
TEST(Analyse, OutputsAreTakenAsTheShellTakesThem) {
  Files f;
  const Result table = run(f, "analyse s.wav");
  ASSERT_EQ(table.status, 0);
  write_bytes(f.dir.file("log.csv"), "log\n");
  EXPECT_EQ(run(f, "analyse s.wav -o /dev/stdout >> log.csv").status, 0);
  EXPECT_EQ(read_file(f.dir.file("log.csv")), "log\n" + table.out);
  EXPECT_EQ(run(f, "analyse s.wav -o /proc/self/fd/3 3>> log.csv > out.txt").status, 0);
  EXPECT_EQ(read_file(f.dir.file("log.csv")), "log\n" + table.out + table.out);
  std::remove(f.dir.file("log.csv").c_str());
  const std::string longname =
      std::string(246, 'a') + ".csv";  // 250 bytes: it fits, a hidden one beside it would not
  EXPECT_EQ(run(f, "analyse s.wav -o " + longname).status, 0);
  EXPECT_EQ(read_file(f.dir.file(longname)), table.out);
  std::remove(f.dir.file(longname).c_str());

  const std::string sound = read_file(f.dir.file("s.wav"));
  const Case cases[] = {
      {"analyse - -o s.wav < s.wav",
       2,
       {"the output s.wav is the sound file - (standard input) itself"},
       {}},
      {"analyse - -o lnk.wav < s.wav", 2, {"is the sound file"}, {}},
      {"analyse s.wav >> s.wav",
       2,
       {"the output (standard output) is the sound file s.wav itself"},
       {}},
      {"analyse s.wav -o /dev/stdout >> lnk.wav", 2, {"is the sound file"}, {}},
      {"analyse --list > /dev/full",
       1,
       {"can't write standard output: No space left on device"},
       {}},
      {"analyse --help > /dev/full",
       1,
       {"can't write standard output: No space left on device"},
       {}},
      {"analyse --help >&-", 1, {"can't write standard output"}, {}},
      // 8 kB at most, for a table of about 50 kB, and the signal of the limit at its default.
      {std::string("analyse s.wav -o old.csv @descriptors ") + kAll48,
       1,
       {"can't write old.csv: File too large"},
       {},
       "ulimit -f 16;"},
  };
  for (const Case &c : cases) check(f, c);
  EXPECT_EQ(read_file(f.dir.file("s.wav")), sound);
  EXPECT_EQ(read_file(f.dir.file("old.csv")), "old\n");
  EXPECT_EQ(listing(f.dir.path), kUntouched);
}

// A target the user could not open for writing is refused, as the shell's ">" refuses it: a
// read-only file, a file of another user; so is one the final rename could not replace. Run as
// an unprivileged user (through setpriv when the tests run as root).
TEST(Analyse, TargetsTheUserCannotWriteAreRefused) {
  Files f;
  std::string as_user;
  if (geteuid() == 0) {
    if (std::system("setpriv --help > /dev/null 2>&1") != 0) GTEST_SKIP() << "root without setpriv";
    as_user = "setpriv --reuid=65534 --regid=65534 --clear-groups";
    // A build inside a folder only root may enter (a clone under `mktemp -d`) cannot be run
    // by that user at all.
    if (std::system((as_user + " '" + ZHOST_EXE + "' --help > /dev/null 2>&1").c_str()) != 0)
      GTEST_SKIP() << "user 65534 cannot run " << ZHOST_EXE;
    ASSERT_EQ(chmod(f.dir.path.c_str(), 0777), 0);
    ASSERT_EQ(chmod(f.dir.file("s.wav").c_str(), 0644), 0);
  }
  write_bytes(f.dir.file("ro.csv"), "old\n");
  ASSERT_EQ(chmod(f.dir.file("ro.csv").c_str(), 0444), 0);
  std::vector<Case> cases = {
      {"analyse s.wav -o ro.csv", 1, {"can't write ro.csv: Permission denied"}, {}, as_user}};
  if (geteuid() == 0) {
    write_bytes(f.dir.file("other.csv"), "old\n");
    ASSERT_EQ(chown(f.dir.file("other.csv").c_str(), 65533, 65533), 0);
    ASSERT_EQ(chmod(f.dir.file("other.csv").c_str(), 0644), 0);
    cases.push_back({"analyse s.wav -o other.csv",
                     1,
                     {"can't write other.csv: Permission denied"},
                     {},
                     as_user});
  }
  // What the final rename needs, checked before the analysis: the new file is made in the
  // target's folder, and in a sticky folder only the owner may replace a file. The shell's ">"
  // writes such a file in place; -o refuses it and says why.
  const std::string locked = f.dir.file("locked"), sticky = f.dir.file("sticky");
  ASSERT_EQ(mkdir(locked.c_str(), 0755), 0);
  ASSERT_EQ(mkdir(sticky.c_str(), 0777), 0);
  ASSERT_EQ(chmod(sticky.c_str(), 01777), 0);
  write_bytes(locked + "/w.csv", "old\n");
  ASSERT_EQ(chmod((locked + "/w.csv").c_str(), 0666), 0);
  ASSERT_EQ(chmod(locked.c_str(), 0555), 0);
  cases.push_back({"analyse s.wav -o locked/w.csv",
                   1,
                   {"can't write locked/w.csv: Permission denied: its folder is not writable, "
                    "and -o makes the new table there (the shell's > writes the file in place)"},
                   {},
                   as_user});
  if (geteuid() == 0) {
    write_bytes(sticky + "/theirs.csv", "old\n");
    ASSERT_EQ(chown((sticky + "/theirs.csv").c_str(), 65533, 65533), 0);
    ASSERT_EQ(chmod((sticky + "/theirs.csv").c_str(), 0666), 0);
    cases.push_back({"analyse s.wav -o sticky/theirs.csv",
                     1,
                     {"can't write sticky/theirs.csv: Operation not permitted: it is another "
                      "user's file in a sticky folder"},
                     {},
                     as_user});
  }
  for (const Case &c : cases) check(f, c);
  EXPECT_EQ(read_file(locked + "/w.csv"), "old\n");
  EXPECT_EQ(listing(locked), "w.csv\n");
  EXPECT_EQ(listing(sticky), geteuid() == 0 ? "theirs.csv\n" : "");
  EXPECT_EQ(read_file(f.dir.file("ro.csv")), "old\n");
  chmod(locked.c_str(), 0755);
  struct stat st;
  if (geteuid() == 0) {
    ASSERT_EQ(stat(f.dir.file("other.csv").c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, 65533u);
    EXPECT_EQ(read_file(f.dir.file("other.csv")), "old\n");
  }
  // Standard output stays free of rows whatever the failure.
  EXPECT_EQ(run(f, "analyse s.wav -o ro.csv", as_user).out, "");
}

// The output's last steps, made to fail through a preloaded shim: fsync or close of the new file
// failing with EIO ends with the message and a failure status, the old file untouched and no new
// one left; the rename comes only after the new file's successful close.
TEST(Analyse, TheOutputsLastStepsAreChecked) {
  Files f;
  const std::string preload =
      std::string("export LD_PRELOAD='") + ZT_IOFAULT_SO +
      "' ASAN_OPTIONS=\"$ASAN_OPTIONS:verify_asan_link_order=0\" ZT_IOFAULT_LOG=steps.log;";
  for (const char *step : {"fsync", "close"}) {
    check(f, {"analyse s.wav -o old.csv",
              1,
              {"can't write old.csv: Input/output error"},
              {},
              preload + " export ZT_IOFAULT=" + step + ";"});
    EXPECT_EQ(read_file(f.dir.file("old.csv")), "old\n") << step;
    const std::string log = read_file(f.dir.file("steps.log"));
    EXPECT_NE(log.find(std::string(step) + " .old.csv."), std::string::npos) << log;
    EXPECT_EQ(log.find("rename"), std::string::npos) << step << "\n" << log;
    std::remove(f.dir.file("steps.log").c_str());
    EXPECT_EQ(listing(f.dir.path), kUntouched) << step;
  }
  const Result ok = run(f, "analyse s.wav -o old.csv", preload);
  EXPECT_EQ(ok.status, 0) << ok.err;
  const std::string log = read_file(f.dir.file("steps.log"));
  const size_t sync = log.find("fsync .old.csv."), closed = log.find("close .old.csv."),
               renamed = log.find("rename .old.csv.");
  ASSERT_NE(renamed, std::string::npos) << log;
  EXPECT_LT(sync, closed) << log;
  EXPECT_LT(closed, renamed) << log;
  EXPECT_NE(log.find(" old.csv\n", renamed), std::string::npos) << log;
  std::remove(f.dir.file("steps.log").c_str());
  EXPECT_EQ(listing(f.dir.path), kUntouched);
}

// The command line's own refusals: a third creation argument; a failure while the object is
// created leaves standard output empty.
TEST(Analyse, RefusedRunsWriteNoTable) {
  Files f;
  const Case cases[] = {
      {"analyse 1024 512 256", 2, {"unexpected argument \"256\""}, {}},
      {"analyse s.wav 1024 512 256", 2, {"unexpected argument \"256\""}, {}},
      {"analyse s.wav @WindowSize 100000000", 2, {}, {}},
      {"analyse s.wav @Nothing 3", 2, {}, {}},
  };
  for (const Case &c : cases) {
    check(f, c);
    EXPECT_EQ(run(f, c.args).out, "") << c.args;
  }
}

// Rows leave while the analysis runs: when the first row reaches the reader, the analysis still
// holds the sound's buffer~. The table (about 500 kB) is far larger than a pipe and the
// command's write chunk together, so the analysis cannot have ended before that row came out
// unless all rows had been kept back until the end.
TEST(AnalyseInProcess, RowsAreWrittenWhileTheAnalysisRuns) {
  TempDir dir;
  const std::string sound = dir.file("long.wav");
  ASSERT_TRUE(write_sound(sound, SF_FORMAT_WAV | SF_FORMAT_FLOAT, 44100, 20.0));
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  std::fflush(stdout);
  const int saved = dup(1);
  ASSERT_GE(saved, 0);
  ASSERT_EQ(dup2(fds[1], 1), 1);
  close(fds[1]);

  std::atomic<int> inuse_at_first_row{-1};
  size_t lines = 0;
  std::thread reader([&] {
    char buf[4096];
    ssize_t n;
    while ((n = read(fds[0], buf, sizeof buf)) > 0) {
      for (ssize_t i = 0; i < n; ++i) {
        if (buf[i] != '\n') continue;
        if (++lines == 2) {  // the header, then the first row
          t_object *o = gensym("zhost-analyse-sound")->s_thing;
          const t_buffer *b = reinterpret_cast<const t_buffer *>(o);
          inuse_at_first_row = o ? __atomic_load_n(&b->b_inuse, __ATOMIC_SEQ_CST) : -2;
          // A patch closing takes the host's DSP lock before it frees its objects: taking it
          // here orders this look at the buffer~ before the command's patch frees it.
          zhost::Patch().dsp_stop();
        }
      }
    }
    close(fds[0]);
  });
  std::vector<std::string> args = {sound,  "@HopSize",         "256",     "@descriptors",
                                   "MFCC", "SpectralCentroid", "Loudness"};
  std::vector<char *> argv;
  for (std::string &a : args) argv.push_back(&a[0]);
  const int status = zdanalyse::analyse_main(static_cast<int>(argv.size()), argv.data());
  dup2(saved, 1);  // closes the pipe's last write end: the reader sees its end
  close(saved);
  reader.join();
  EXPECT_EQ(status, 0);
  EXPECT_GT(inuse_at_first_row.load(), 0);
  EXPECT_GT(lines, 3000u);
}

// The table's numbers: what printf's %.9g (values) and %.10g (times) write, for every kind of
// double and for the floats the object sends.
TEST(AnalyseInProcess, NumbersAreWrittenAsPrintfWritesThem) {
  std::mt19937_64 rng(7);
  std::vector<double> values = {
      0.0,         -0.0, 1.0,  -1.0,       0.1,         1e-5,         1e-4,
      123456789.0, 1e9,  1e10, 1e-310,     5e-324,      1e308,        HUGE_VAL,
      -HUGE_VAL,   NAN,  -NAN, 440.137207, 999999999.5, 9999999995.0, 0.000099999999995,
      2.5,         3.5,  1e16};
  for (int i = 0; i < 200000; ++i) {
    uint64_t bits = rng();
    double d;
    std::memcpy(&d, &bits, sizeof d);
    values.push_back(d);
    uint32_t fbits = static_cast<uint32_t>(rng());
    float fl;
    std::memcpy(&fl, &fbits, sizeof fl);
    values.push_back(static_cast<double>(fl));
    // Floats of the sizes descriptors have.
    std::uniform_real_distribution<double> mag(-12, 12);
    values.push_back(static_cast<double>(static_cast<float>(std::pow(10.0, mag(rng)))));
  }
  for (const double v : values)
    for (const int precision : {9, 10}) {
      char want[64], got[64];
      std::snprintf(want, sizeof want, "%.*g", precision, v);
      const size_t n = zdanalyse::format_g(v, precision, got);
      ASSERT_EQ(std::string(got, n), want) << precision;
    }
}

// A slip of the command line never analyses something else: a file after a list attribute,
// a number the object would not hold as typed (hex, blanks, a one-byte field past 255, below
// a range the object declares), a list longer than the attribute holds, an option or
// attribute given twice, and nonsense passages and channels are each refused by name, exit 2,
// before an -o target is touched.
TEST(Analyse, ArgumentsTheObjectWouldNotHoldAreRefused) {
  Files f;
  const Case cases[] = {
      {"analyse @ReducedBands 250 500 1000 s.wav -o old.csv",
       2,
       {"@ReducedBands: s.wav is a file: put the sound file before the attributes"},
       {}},
      {"analyse @ChromaRange 100 s.wav -o old.csv", 2, {"@ChromaRange: s.wav is a file"}, {}},
      {"analyse s.wav @ReducedBands 100 abc -o old.csv",
       2,
       {"@ReducedBands takes a decimal number, got \"abc\""},
       {}},
      {"analyse s.wav @ReducedBands 1 2 3 4 5 6 7 8 9 10 -o old.csv",
       2,
       {"@ReducedBands takes at most 8 values, got 10"},
       {}},
      {"analyse s.wav @WindowSize 0x800 -o old.csv",
       2,
       {"@WindowSize takes a whole number, got \"0x800\""},
       {}},
      {"analyse s.wav @WindowSize ' 2048' -o old.csv", 2, {"got \" 2048\""}, {}},
      // A value is one atom: what the box would split or read again is refused, and an empty
      // name never stands for the built-in test sound.
      {"analyse s.wav @window \"$(printf 'blackman\\n@WindowSize\\n0x800')\" -o old.csv",
       2,
       {"\"blackman\\n@WindowSize\\n0x800\" holds a quote or a line break"},
       {}},
      {"analyse s.wav @window 'blackman\" @WindowSize 2048 \"' -o old.csv",
       2,
       {"\"blackman\" @WindowSize 2048 \"\" holds a quote or a line break"},
       {}},
      {"analyse \"\" -o old.csv", 2, {"the sound file's name is empty"}, {"analysing"}},
      {"analyse s.wav @WindowSize 4294968320 -o old.csv",
       2,
       {"WindowSize 4294968320 is refused: it takes 1 .. 2147483647"},
       {}},
      {"analyse s.wav @HopSize 512.0 -o old.csv", 2, {"@HopSize takes a whole number"}, {}},
      {"analyse s.wav @F0Min 0x10 -o old.csv", 2, {"@F0Min takes a decimal number"}, {}},
      {"analyse s.wav @F0Min inf -o old.csv", 2, {"@F0Min takes a decimal number"}, {}},
      {"analyse s.wav @FFTPadding 257 -o old.csv",
       2,
       {"zhost analyse: FFTPadding 257 is refused: it takes 0 .. 30\n"},
       {}},
      {"analyse s.wav @ResampleTo 500 -o old.csv",
       2,
       {"zhost analyse: ResampleTo 500 is refused: it takes 1000 .. 2147483647\n"},
       {}},
      {"analyse s.wav @NumReducedBands 0 -o old.csv",
       2,
       {"zhost analyse: NumReducedBands 0 is refused: it takes 1 .. 4\n"},
       {}},
      {"analyse s.wav -o a.csv -o old.csv", 2, {"-o is given twice"}, {}},
      {"analyse s.wav --output a.csv -o old.csv", 2, {"-o is given twice"}, {}},
      {"analyse s.wav @descriptors Loudness @descriptors MFCC -o old.csv",
       2,
       {"@descriptors is given twice"},
       {}},
      {"analyse s.wav -o ''", 2, {"-o needs a file name"}, {}},
      {"analyse s.wav --start 1 --start 2 -o old.csv", 2, {"--start is given twice"}, {}},
      {"analyse s.wav --channel -1 -o old.csv",
       2,
       {"--channel needs 0 (the sum) or a channel number from 1, got \"-1\""},
       {}},
      {"analyse s.wav --duration -5 -o old.csv", 2, {"--duration needs a number"}, {}},
      {"analyse s.wav --duration 0.001 -o old.csv",
       2,
       {"--duration 0.001 ms is less than one sample at 44100 Hz"},
       {}},
      {"analyse s.wav 1e3 -o old.csv", 2, {"the window is a whole number of samples"}, {}},
      {"analyse 0x10 -o old.csv", 2, {"got \"0x10\" (no file of that name)"}, {}},
      {"analyse 1024 512 256 -o old.csv", 2, {"unexpected argument \"256\""}, {}},
  };
  for (const Case &c : cases) {
    check(f, c);
    EXPECT_EQ(read_file(f.dir.file("old.csv")), "old\n") << c.args;
  }
  EXPECT_EQ(listing(f.dir.path), kUntouched);
}

// A file named like a number is the sound file, not a creation argument; the built-in test
// sound is analysed only when no file is named, and then the command says so.
TEST(Analyse, AFileNamedLikeANumberIsTheSound) {
  Files f;
  const Result none = run(f, "analyse 2048 512");
  EXPECT_EQ(none.status, 0);
  EXPECT_EQ(none.err,
            "zhost analyse: no sound file given: analysing the built-in test sound (1 s, 440 Hz "
            "then 880 Hz)\n");
  const Result want = run(f, "analyse s.wav");
  ASSERT_EQ(want.status, 0) << want.err;
  EXPECT_EQ(want.err, "");
  for (const std::string name : {"2048", "01", "-5", "1e3", "0x10"}) {
    ASSERT_EQ(std::system(("cp '" + f.dir.file("s.wav") + "' '" + f.dir.file(name) + "'").c_str()),
              0);
    const Result got = run(f, "analyse " + name);
    EXPECT_EQ(got.status, 0) << name << "\n" << got.err;
    EXPECT_EQ(got.out, want.out) << name;
    EXPECT_EQ(got.err, "") << name;
  }
  // After the file, such a name is a value again.
  const Result window = run(f, "analyse s.wav @WindowSize 2048 @HopSize 1024");
  EXPECT_EQ(window.status, 0) << window.err;
  EXPECT_NE(window.out, want.out);
}

// A run that yields no frame is a failure that says why, and leaves an -o target as it was: a
// passage that holds no first frame (it is cut to whole hops, and the window at the analysis
// rate is made odd: 1378 samples hold one window of 1024 but give no frame), a start at or past
// the end.
TEST(Analyse, ARunWithoutFramesFails) {
  Files f;
  ASSERT_TRUE(write_sound(f.dir.file("short.wav"), SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100,
                          1378.0 / 44100));
  const Case cases[] = {
      {"analyse short.wav -o old.csv",
       1,
       {"zhost analyse: short.wav holds 1378 samples; the first frame needs 2048 (whole hops of "
        "1024 that hold the window of 1024 samples, made odd at the analysis rate of 22050 Hz): "
        "give a smaller @WindowSize or @HopSize\n"},
       {}},
      {"analyse s.wav --start 400 --duration 20 -o old.csv",
       1,
       {"the passage of s.wav holds 882 samples; the first frame needs 2048",
        "or @HopSize, or a longer passage"},
       {}},
      {"analyse s.wav --start 500 -o old.csv",
       1,
       {"--start 500 ms is at or past the end of s.wav (22050 samples at 44100 Hz)"},
       {}},
  };
  for (const Case &c : cases) {
    check(f, c);
    EXPECT_EQ(read_file(f.dir.file("old.csv")), "old\n") << c.args;
  }
  // Standard output gets nothing, not even the header.
  const Result r = run(f, "analyse short.wav");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
}

// The samples a first frame needs, at the edge: one sample fewer gives no frame and the message
// names the number, that many give one row. Worked out by hand from the rule the message states:
// whole hops, turned into ceil(n x analysis rate / rate) samples, holding the window at the
// analysis rate made odd.
TEST(Analyse, TheFirstFrameNeedsTheSamplesTheMessageNames) {
  Files f;
  struct Edge {
    int rate;
    const char *attrs;
    long needs;
  };
  const Edge edges[] = {
      {44100, "", 2048},                                                 // window 513 at 22050 Hz
      {44100, "@ResampleTo 44100 @HopSize 256", 1280},                   // 1025 in hops of 256
      {48000, "@WindowSize 1000 @HopSize 300 @ResampleTo 16000", 1200},  // 333 at 16000 Hz
      {22050, "", 2048},                                                 // 1025 at the file's rate
  };
  for (const Edge &e : edges) {
    for (const long n : {e.needs - 1, e.needs}) {
      const std::string name = "edge" + std::to_string(n) + ".wav";
      ASSERT_TRUE(write_sound(f.dir.file(name), SF_FORMAT_WAV | SF_FORMAT_FLOAT, e.rate,
                              static_cast<double>(n) / e.rate));
      const std::string args = "analyse " + name + " @descriptors TotalEnergy " + e.attrs;
      const Result r = run(f, args);
      if (n < e.needs) {
        EXPECT_EQ(r.status, 1) << args;
        EXPECT_NE(r.err.find("holds " + std::to_string(n) + " samples; the first frame needs " +
                             std::to_string(e.needs) + " "),
                  std::string::npos)
            << args << "\n"
            << r.err;
      } else {
        EXPECT_EQ(r.status, 0) << args << "\n" << r.err;
        EXPECT_EQ(table(r.out).rows.size(), 1u) << args;
      }
      std::remove(f.dir.file(name).c_str());
    }
  }
}

// The plan at its edges, where the user meets it: creation arguments that the converter turns
// into a window of 3 samples, a padding of 30 that no selected descriptor transforms with, the
// MFCC count one more than the bands less the energy, and a start that single precision would
// put a sample early.
TEST(Analyse, ThePlanAtItsEdges) {
  Files f;
  ASSERT_TRUE(
      write_sound(f.dir.file("four.wav"), SF_FORMAT_WAV | SF_FORMAT_FLOAT, 44100, 4.0 / 44100));
  Result r = run(f, "analyse four.wav 5 5 @ResampleTo 22050 @descriptors TotalEnergy");
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("four.wav holds 4 samples; the first frame needs 5 "), std::string::npos)
      << r.err;

  r = run(f, "analyse s.wav 1 1 @ResampleTo 44100 @FFTPadding 30 @descriptors TotalEnergy");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(table(r.out).rows.size(), 22050u);

  r = run(f, "analyse s.wav @descriptors MFCC @NumBands 24 @NumMFCCs 24");
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.err,
            "zhost analyse: NumMFCCs 24 is refused: the MFCCs, 24, must lie in 1 .. 23 (the 24 "
            "mel bands less the energy); with the other settings given it takes at most 23\n");

  // 1.7687073945999146 ms are 77.9999961 samples: the passage starts at sample 78, and the
  // first row's time is its window's centre, 78 + 513 samples from the file's start.
  r = run(f, "analyse s.wav --start 1.7687073945999146 @descriptors TotalEnergy");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out.substr(r.out.find('\n') + 1, 12), "13.40136054,") << r.out.substr(0, 80);
}

// A file that cannot be read: one line, the command's, with the reason the reader gave.
TEST(Analyse, AReadFailureIsOneLine) {
  Files f;
  const Result r = run(f, "analyse nowhere.wav");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err.rfind("zhost analyse: can't read nowhere.wav", 0), 0u) << r.err;
  EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
}

namespace {

// Creates the analyser with `attrs` at 44100 Hz, analyses a 0.5 s sine with `descriptors` (an
// F0 search below 450 Hz, which every analysis rate from 1000 Hz holds) and returns the errors
// the object posted ("" when it built and ran).
std::string object_errors(const std::string &attrs, const char *descriptors = kAll48) {
  std::string errors;
  zhost::console::set_listener([&errors](const zhost::ConsoleLine &l) {
    if (l.severity == zhost::Severity::Error) errors += zhost::console::display_text(l.text) + "\n";
  });
  {
    zhost::Patch p;
    zhost::set_sample_rate(44100);
    std::vector<float> s(22050);
    for (size_t i = 0; i < s.size(); ++i)
      s[i] = static_cast<float>(0.4 * std::sin(0.047 * static_cast<double>(i)));
    t_buffer *b = p.make_buffer("zt-range-sound", 0, 1, 44100);
    zhost::buffer_set(b, static_cast<long>(s.size()), 1, 44100, s.data());
    t_object *x =
        p.create(std::string("zorvandescriptor~ @F0MaxFreq 450 @F0Max 400 @descriptors ") +
                 descriptors + " " + attrs);
    if (x) {
      zhost::Capture &rows = p.capture(x, 1);
      p.send(x, 0, "analyzebuffer", {zhost::atom_sym("zt-range-sound")});
      if (rows.messages().empty()) errors += "no frame\n";
    } else {
      errors += "not created\n";
    }
  }
  zhost::console::set_listener(nullptr);
  return errors;
}

}  // namespace

// Every default and range --help prints is the object's: a default is what a new object holds,
// every declared minimum and maximum is accepted by the object and a whole number just past it
// refused, a list holds at most the values it names; the attributes said to change no output change
// none.
TEST(AnalyseAndTheObject, HelpTellsTheObjectsDefaultsAndRanges) {
  Files f;
  const Result help = run(f, "analyse --help");
  ASSERT_EQ(help.status, 0);
  zhost::Patch p;
  t_object *x = p.create("zorvandescriptor~");
  ASSERT_NE(x, nullptr);
  std::istringstream lines(help.out);
  std::string line;
  size_t attrs = 0, ranges = 0;
  // Every descriptor but HarmonicMultiSpectrum, whose frames of NumHarmonics values meet the
  // output ring's ceiling (10 frames in 2^26 bytes) below the harmonics' own 2^19.
  std::string selection = kAll48;
  selection.erase(selection.find(" HarmonicMultiSpectrum"), std::strlen(" HarmonicMultiSpectrum"));
  while (std::getline(lines, line)) {
    if (line.rfind("  @", 0) != 0) continue;
    std::istringstream words(line);
    std::string name, def;
    words >> name >> def;
    name = name.substr(1);
    ASSERT_TRUE(p.has_attr(x, name)) << line;
    ++attrs;
    if (p.attr_size(x, name) == 1) {
      EXPECT_EQ(def, zhost::atoms_text(p.get_attr(x, name), 7)) << line;
    }
    // The range the object declares, as --help prints it: each end (or, for an open end, the
    // float just inside it) is taken by the setter, and the value past it refused in one line,
    // the same words from the object in a patch and from the command.
    const std::string range = zhost::atoms_text(p.attr_property(x, name, "range"));
    const std::string type = p.attr_type(x, name);
    const bool numeric = type == "char" || type == "int32" || type == "float32";
    if (numeric && name != "SpectralBands" && name != "ReducedBands" && name != "ChromaRange" &&
        name != "ChromaBands") {
      ASSERT_FALSE(range.empty()) << name << " declares no range";
      EXPECT_NE(line.find("(" + range), std::string::npos) << line;
      ++ranges;
      const bool whole = type != "float32";
      const double lo = atom_getfloat(&p.attr_property(x, name, "min")[0]);
      const double hi = atom_getfloat(&p.attr_property(x, name, "max")[0]);
      const bool lo_open = range.rfind("more than ", 0) == 0;
      const bool hi_open = range.find(" and less than ") != std::string::npos;
      auto text = [whole](double v) {
        char t[40];
        std::snprintf(t, sizeof t, whole ? "%.0f" : "%.9g", v);
        return std::string(t);
      };
      const std::string in[2] = {lo_open ? "1e-30" : text(lo), hi_open ? "0.99999994" : text(hi)};
      const std::string past[2] = {whole     ? text(lo - 1)
                                   : lo_open ? text(lo)
                                             : text(lo - 1),
                                   whole     ? text(hi + 1)
                                   : hi_open ? text(hi)
                                             : "3.5e+38"};
      for (int k = 0; k < 2; ++k) {
        EXPECT_EQ(
            object_errors("@" + name + " " + in[k], selection.c_str()).find("is refused: it takes"),
            std::string::npos)
            << line << ": " << in[k];
        const std::string words = name + " " + past[k] + " is refused: it takes " + range + "\n";
        EXPECT_EQ(
            object_errors("@" + name + " " + past[k], selection.c_str()).substr(0, words.size()),
            words)
            << line;
        const Result r = run(f, "analyse s.wav @" + name + " " + past[k]);
        EXPECT_EQ(r.status, 2) << name << " " << past[k];
        EXPECT_EQ(r.err, "zhost analyse: " + words) << name << " " << past[k];
      }
    }
    long most = 0;
    const size_t at_most = line.find("at most ");
    if (at_most != std::string::npos && name != "descriptors" &&
        std::sscanf(line.c_str() + at_most, "at most %ld values", &most) == 1) {
      std::string values;
      for (long k = 0; k < most + 2; ++k) values += " " + std::to_string(100 + 100 * k);
      p.set_attr(x, name, values);  // refused, or cut to what the attribute holds
      EXPECT_LE(static_cast<long>(p.get_attr(x, name).size()), most) << line;
    }
  }
  EXPECT_EQ(attrs, p.attr_names(x).size());
  EXPECT_GE(ranges, 2u);
  // The hop's default and the F0 defaults the text names.
  EXPECT_NE(help.out.find("the hop is " + zhost::atoms_text(p.get_attr(x, "HopSize")) +
                          " samples unless given"),
            std::string::npos);
  EXPECT_NE(help.out.find("F0Min " + zhost::atoms_text(p.get_attr(x, "F0Min")) + " Hz"),
            std::string::npos);

  // The FFT's size: 1023 samples stay 1023, 1024 become 1025 and need twice the points, so at
  // 2^11 times the window's power of 2 the object takes a window of 1023 and refuses 1024.
  ASSERT_NE(help.out.find("made odd (one more when even), rounded up to a power\nof 2, times "
                          "2^FFTPadding"),
            std::string::npos);
  const std::string fft = "@ResampleTo 44100 @FFTPadding 11 @HopSize 512 @WindowSize ";
  EXPECT_EQ(object_errors(fft + "1023", "SpectralCentroid"), "");
  EXPECT_NE(object_errors(fft + "1024", "SpectralCentroid"), "");

  // "@NumAutoCorrCoeffs and @MfccFftBandNormMax are kept by the object but change no
  // descriptor's output."
  ASSERT_NE(help.out.find("@NumAutoCorrCoeffs and @MfccFftBandNormMax are\nkept by the object but "
                          "change no descriptor's output"),
            std::string::npos);
  const std::string all = std::string("analyse s.wav @descriptors ") + kAll48;
  const Result plain = run(f, all);
  ASSERT_EQ(plain.status, 0) << plain.err;
  for (const char *other :
       {" @NumAutoCorrCoeffs 3", " @NumAutoCorrCoeffs 40", " @MfccFftBandNormMax 0"}) {
    const Result r = run(f, all + other);
    EXPECT_EQ(r.status, 0) << other << r.err;
    EXPECT_EQ(r.out, plain.out) << other;
  }
}

// The README's defaults are the object's, and its sample table is what the command writes for
// the built-in test sound, byte for byte.
TEST(AnalyseAndTheObject, TheReadmeTellsTheObjectsDefaultsAndItsSample) {
  const std::string readme = read_file(ZHOST_README);
  ASSERT_FALSE(readme.empty());
  zhost::Patch p;
  t_object *x = p.create("zorvandescriptor~");
  ASSERT_NE(x, nullptr);
  auto value = [&](const char *name) { return zhost::atoms_text(p.get_attr(x, name), 7); };
  for (const std::string &said : {"the hop is " + value("HopSize") + " samples unless given",
                                  "\"F0Min\" " + value("F0Min") + " Hz",
                                  "\"F0AmpThreshold\" " + value("F0AmpThreshold") + " dB"})
    EXPECT_NE(readme.find(said), std::string::npos) << said;

  const size_t from = readme.find("```\ntime_ms,");
  ASSERT_NE(from, std::string::npos);
  const std::string sample = readme.substr(from + 4, readme.find("```", from + 4) - from - 4);
  Files f;
  const Result r = run(f, "analyse");
  ASSERT_EQ(r.status, 0);
  std::istringstream lines(sample);
  std::string line;
  size_t shown = 0;
  while (std::getline(lines, line)) {
    if (line == "...") continue;
    EXPECT_NE(r.out.find(line + "\n"), std::string::npos) << line;
    ++shown;
  }
  EXPECT_GE(shown, 6u);
  EXPECT_EQ(r.out.rfind(sample.substr(0, sample.find("...")), 0), 0u);
}

// A value the object refuses when it is made: one line, the object's own words after the
// command's name (those the object posts when a patch makes it with the same settings at the
// file's rate), and no table. The command makes no other object to find out what it would take.
TEST(AnalyseAndTheObject, ARefusedValueIsTheObjectsOwnLine) {
  Files f;
  for (const char *attrs :
       {"@NumMFCCs 40 @descriptors MFCC", "@F0MaxFreq 30000 @descriptors FundamentalFrequency",
        "@NumBands 2 @descriptors MFCC"}) {
    std::vector<std::string> posted;
    zhost::console::set_listener([&posted](const zhost::ConsoleLine &l) {
      if (l.severity == zhost::Severity::Error && l.object == "zorvandescriptor~")
        posted.push_back(zhost::console::display_text(l.text));
    });
    {
      zhost::Patch p;
      zhost::set_sample_rate(44100);
      p.create(std::string("zorvandescriptor~ ") + attrs);
    }
    zhost::console::set_listener(nullptr);
    ASSERT_EQ(posted.size(), 1u) << attrs;
    const Result r = run(f, std::string("analyse s.wav ") + attrs);
    EXPECT_EQ(r.status, 2) << attrs;
    EXPECT_EQ(r.out, "") << attrs;
    EXPECT_EQ(r.err, "zhost analyse: " + posted[0] + "\n") << attrs;
  }
}

// A ResampleTo above the patch's rate is the user's, not lost: "get" reads it back, and
// "analyzebuffer" of a 96 kHz buffer~ in a 44.1 kHz patch analyses at 96 kHz, row for row the
// values the command gives for the same file.
TEST(AnalyseAndTheObject, ABufferAboveTheHostsRateIsAnalysedAtTheResampleToGiven) {
  Files f;
  std::vector<double> noise(48000);
  uint32_t state = 12345;
  for (double &v : noise) {
    state = state * 1664525u + 1013904223u;
    v = 0.5 * (static_cast<double>(state >> 8) / 16777216.0 - 0.5);
  }
  ASSERT_TRUE(write_channels(f.dir.file("n96.wav"), {noise}, 96000));
  const Result r = run(f, "analyse n96.wav @descriptors SpectralCentroid @ResampleTo 96000");
  ASSERT_EQ(r.status, 0) << r.err;
  const Table t = table(r.out);
  ASSERT_GT(t.rows.size(), 40u);

  zhost::set_sample_rate(44100);
  zhost::Patch p;
  ASSERT_NE(p.load_buffer("snd", f.dir.file("n96.wav")), nullptr);
  t_object *x = p.create("zorvandescriptor~ @descriptors SpectralCentroid @ResampleTo 96000");
  ASSERT_NE(x, nullptr);
  EXPECT_EQ(zhost::atoms_text(p.get_attr(x, "ResampleTo")), "96000");
  zhost::Capture &values = p.capture(x, 0);
  p.send(x, 0, "analyzebuffer", {zhost::atom_sym("snd")});
  EXPECT_EQ(zhost::atoms_text(p.get_attr(x, "ResampleTo")), "96000");
  ASSERT_EQ(values.size(), t.rows.size());
  for (size_t i = 0; i < t.rows.size(); ++i)
    ASSERT_EQ(static_cast<float>(t.rows[i][1]), atom_getfloat(&values.at(i).atoms[0])) << i;
}
