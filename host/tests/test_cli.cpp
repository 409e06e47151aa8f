// The command-line host on small patches, output compared exactly.
#include <gtest/gtest.h>
#include <sndfile.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "patch_runner.h"
#include "temp_dir.h"

#ifndef ZHOST_EXE
#error "ZHOST_EXE must name the zhost executable"
#endif

namespace {

// Runs zhost on the patch text; returns stdout and stderr (in that order) and the exit status.
std::string run(const TempDir &dir, const std::string &patch, int *status) {
  {
    std::ofstream f(dir.file("patch.txt"));
    f << patch;
  }
  std::string cmd = std::string("'") + ZHOST_EXE + "' '" + dir.file("patch.txt") + "' > '" +
                    dir.file("out.txt") + "' 2> '" + dir.file("err.txt") + "'";
  int rc = std::system(cmd.c_str());
  *status = WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
  std::string out;
  for (const char *name : {"out.txt", "err.txt"}) {
    std::ifstream f(dir.file(name));
    out += std::string((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  }
  return out;
}

// Writes interleaved samples as a 32-bit float WAV file at 1000 Hz.
bool write_wav(const std::string &path, int channels, const std::vector<float> &interleaved) {
  SF_INFO info;
  std::memset(&info, 0, sizeof info);
  info.samplerate = 1000;
  info.channels = channels;
  info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
  SNDFILE *f = sf_open(path.c_str(), SFM_WRITE, &info);
  if (!f) return false;
  sf_writef_float(f, interleaved.data(), static_cast<sf_count_t>(interleaved.size()) / channels);
  sf_close(f);
  return true;
}

// The samples of a mono sound file and its rate (empty and 0 when it cannot be read).
std::vector<double> read_mono(const std::string &path, int *rate) {
  SF_INFO info;
  std::memset(&info, 0, sizeof info);
  SNDFILE *f = sf_open(path.c_str(), SFM_READ, &info);
  *rate = 0;
  if (!f) return {};
  std::vector<double> v(static_cast<size_t>(info.frames));
  sf_readf_double(f, v.data(), info.frames);
  sf_close(f);
  *rate = info.samplerate;
  return v;
}

}  // namespace

TEST(Cli, MessagesAttributesClocksAndConsole) {
  TempDir dir;
  int status = 0;
  std::string out = run(dir,
                        "# messages between two objects\n"
                        "obj a zt_inlets\n"
                        "obj b zt_inlets\n"
                        "connect a:0 b:2\n"
                        "print b:0 B\n"
                        "print a:1\n"
                        "send a hello 1 2.5\n"
                        "send a bang\n"
                        "send a:4 3\n"
                        "\n"
                        "obj t zt_attr @i32 4\n"
                        "set t f32 0.1\n"
                        "precision 9\n"
                        "get t f32\n"
                        "get t i32\n"
                        "send t nothing\n"
                        "obj k zt_clock~\n"
                        "print k:0 K\n"
                        "send k delay 2.5\n"
                        "wait 10\n",
                        &status);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(out,
            "B: got got 2 hello 0 1 2.5\n"
            "a:1: bang\n"
            "B: got got 2 ft4 0 3\n"
            "t.f32: 0.100000001\n"
            "t.i32: 4\n"
            "[error] zt_attr: doesn't understand \"nothing\"\n"
            "K: tick 0 2.5\n");
}

// Lines of different "print" commands interleave as the messages were sent, not grouped by
// command: the cord a:0 -> b:1 was made before the print of a:0, so b reacts (and prints)
// before the print of a:0 sees the message; the clock due first prints first.
TEST(Cli, PrintedMessagesKeepTheirSendOrder) {
  TempDir dir;
  int status = 0;
  std::string out = run(dir,
                        "obj a zt_inlets\n"
                        "obj b zt_inlets\n"
                        "connect a:0 b:1\n"
                        "print a:0 A\n"
                        "print b:0 B\n"
                        "send a foo\n"
                        "send b nothing 7\n"
                        "obj k1 zt_clock~\n"
                        "obj k2 zt_clock~\n"
                        "print k1:0 K1\n"
                        "print k2:0 K2\n"
                        "send k1 delay 5\n"
                        "send k2 delay 2\n"
                        "wait 10\n",
                        &status);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(out,
            "B: got got 1 foo 0\n"
            "A: got foo 0\n"
            "B: got nothing 0 7\n"
            "K2: tick 0 2\n"
            "K1: tick 0 5\n");
}

TEST(Cli, SignalsFromAndToSoundFiles) {
  TempDir dir;
  std::vector<float> s(16);
  for (int i = 0; i < 8; ++i) {
    s[static_cast<size_t>(2 * i)] = static_cast<float>(i);
    s[static_cast<size_t>(2 * i + 1)] = 100.0f;
  }
  ASSERT_TRUE(write_wav(dir.file("in.wav"), 2, s));
  int status = 0;
  std::string out = run(dir,
                        "dsp 1000 4\n"
                        "obj g zt_gain~ 0.5\n"
                        "input g:0 " +
                            dir.file("in.wav") +
                            "\n"
                            "input g:1 " +
                            dir.file("in.wav") +
                            " 2\n"
                            "output g:0 " +
                            dir.file("out.wav") +
                            "\n"
                            "obj k zt_clock~\n"
                            "print k:0 K\n"
                            "print g:2 G\n"
                            "run 8\n"
                            "send g counts\n"
                            "buffer snd " +
                            dir.file("in.wav") + "\n",
                        &status);
  EXPECT_EQ(status, 0) << out;
  EXPECT_EQ(out,
            "K: tick 1 0\n"
            "K: tick 2 4\n"
            "G: 1 1 1 0 1000 4\n");
  int rate = 0;
  std::vector<double> v = read_mono(dir.file("out.wav"), &rate);
  EXPECT_EQ(rate, 1000);
  ASSERT_EQ(v.size(), 8u);
  for (size_t i = 0; i < 8; ++i) EXPECT_EQ(v[i], 0.5 * static_cast<double>(i) + 100.0) << i;
}

TEST(Cli, ARunAfterAnEditGoesOnWithTheInputs) {
  TempDir dir;
  std::vector<float> s(12);
  for (size_t i = 0; i < s.size(); ++i) s[i] = static_cast<float>(i);
  ASSERT_TRUE(write_wav(dir.file("in.wav"), 1, s));
  int status = 0;
  std::string out = run(dir,
                        "dsp 1000 4\n"
                        "obj g zt_gain~ 1\n"
                        "input g:0 " +
                            dir.file("in.wav") +
                            "\n"
                            "output g:0 " +
                            dir.file("out.wav") +
                            "\n"
                            "run 4\n"
                            "obj h zt_gain~ 2\n"  // an edit: the chain is built again
                            "connect g:0 h:0\n"
                            "run 4\n"
                            "run 8\n",
                        &status);
  EXPECT_EQ(status, 0) << out;
  int rate = 0;
  std::vector<double> v = read_mono(dir.file("out.wav"), &rate);
  ASSERT_EQ(v.size(), 16u);  // 4 + 4 + 8 samples: the first two runs go on from 0 to 7
  for (size_t i = 0; i < 16; ++i) EXPECT_EQ(v[i], i < 12 ? static_cast<double>(i) : 0.0) << i;
}

// Small patches and their exact output: lists that start with a symbol print as lists; a
// feedback loop that fans out ends with one error and the run goes on with the next line.
TEST(Cli, SmallPatchesPrintExactly) {
  TempDir dir;
  struct Case {
    const char *patch, *out;
  } cases[] = {
      {"obj a zt_inlets\n"
       "print a:0 A\n"
       "send a aslist foo bar\n"
       "send a aslist 1 foo\n"
       "send a aslist\n"
       "send a foo bar\n",
       "A: list foo bar\n"
       "A: 1 foo\n"
       "A: list\n"
       "A: got foo 0 bar\n"},
      {"obj m zt_inlets\n"
       "connect m:0 m:1\n"
       "connect m:0 m:1\n"
       "send m foo\n"
       "print m:1 R\n"
       "send m bang\n",
       "[error] zt_inlets: stack overflow: message \"got\" dropped, and the rest of its chain\n"
       "R: bang\n"},
  };
  for (const Case &c : cases) {
    int status = 0;
    std::string out = run(dir, c.patch, &status);
    EXPECT_EQ(status, 0) << c.patch;
    EXPECT_EQ(out, c.out) << c.patch;
  }
}

TEST(Cli, BadLinesStopTheRunCleanly) {
  TempDir dir;
  struct Case {
    const char *patch, *error;
  } cases[] = {
      {"obj a zt_inlets\nfrobnicate\n", "zhost: line 2: unknown command \"frobnicate\"\n"},
      {"obj a\n", "zhost: line 1: usage: obj <id> <class> [arguments]\n"},
      {"obj a zt_inlets\nobj a zt_inlets\n", "zhost: line 2: object \"a\" exists\n"},
      {"connect x:0 y:0\n", "zhost: line 1: no object \"x\"\n"},
      {"obj a zt_inlets\nconnect a:9 a:0\n", "zhost: line 2: cannot connect a:9 to a:0\n"},
      {"obj a zt_inlets\nconnect a a:0\n", "zhost: line 2: expected <id>:<number>, got \"a\"\n"},
      {"obj a zt_inlets\nsend a:7 1\n", "zhost: line 2: no inlet 7 in a:7\n"},
      {"obj a zt_inlets\nprint a:x\n", "zhost: line 2: bad port number in \"a:x\"\n"},
      {"run abc\n", "zhost: line 1: not a number: \"abc\"\n"},
      {"dsp 0 64\n", "zhost: line 1: sample rate or vector size out of range\n"},
      {"buffer b /nonexistent.wav\n", "zhost: line 1: can't read /nonexistent.wav\n"},
      {"obj t zt_attr\nget t nope\n", "zhost: line 2: no attribute \"nope\"\n"},
      {"obj g zt_gain~\ninput g:0 /nonexistent.wav\n",
       "zhost: line 2: can't read /nonexistent.wav: No such file or directory\n"},
      {"obj g zt_gain~\noutput g:2 x.wav\n", "zhost: line 2: g:2 is not a signal outlet\n"},
      // A channel no int holds, refused before the file is opened.
      {"obj g zt_gain~\ninput g:0 /nonexistent.wav 1e20\n",
       "zhost: line 2: no channel 1e20 in /nonexistent.wav\n"},
      {"obj g zt_gain~\ninput g:0 /nonexistent.wav -3e9\n",
       "zhost: line 2: no channel -3e9 in /nonexistent.wav\n"},
  };
  for (const Case &c : cases) {
    int status = 0;
    std::string out = run(dir, c.patch, &status);
    EXPECT_EQ(status, 1) << c.patch;
    size_t nl = out.rfind("zhost: line");
    ASSERT_NE(nl, std::string::npos) << out;
    EXPECT_EQ(out.substr(nl), c.error) << c.patch;
  }
}

// Every command of the patch language, given no words, one too few or one too many, stops the run
// at that line (the next is never read) with its usage message and status 1, before it prints
// anything; a count it takes never gets the usage message. The line number counts the comment
// before it. The words each takes and the messages are those zhost has always had; the runner's
// table holds exactly these commands, and host/README.md documents each.
TEST(Cli, EveryPatchCommandRefusesAWrongWordCountWithItsUsage) {
  const size_t any = zhost::kAnyWords;
  struct Case {
    const char *name;
    size_t min_words, max_words;
    const char *usage;
  } cases[] = {
      {"dsp", 2, 2, "usage: dsp <sample rate> <vector size>"},
      {"path", 1, 1, "usage: path <folder>"},
      {"obj", 2, any, "usage: obj <id> <class> [arguments]"},
      {"connect", 2, 2, "usage: connect <id>:<outlet> <id>:<inlet>"},
      {"print", 1, 2, "usage: print <id>:<outlet> [label]"},
      {"send", 1, any, "usage: send <id>[:<inlet>] <message>"},
      {"set", 2, any, "usage: set <id> <attribute> [values]"},
      {"get", 2, 2, "usage: get <id> <attribute>"},
      {"buffer", 2, 2, "usage: buffer <name> <file>"},
      {"sdif", 2, 2, "usage: sdif <name> <file>"},
      {"input", 2, 3, "usage: input <id>:<inlet> <file> [channel]"},
      {"output", 2, 2, "usage: output <id>:<outlet> <file>"},
      {"run", 1, 1, "usage: run <ms>"},
      {"wait", 1, 1, "usage: wait <ms>"},
      {"precision", 1, 1, "usage: precision <1..17>"},
  };
  std::ifstream readme(std::string(ZHOST_SOURCE_DIR) + "/README.md");
  const std::string doc((std::istreambuf_iterator<char>(readme)), std::istreambuf_iterator<char>());
  ASSERT_FALSE(doc.empty());
  const std::vector<zhost::PatchCommand> &table = zhost::patch_commands();
  ASSERT_EQ(table.size(), std::size(cases));
  TempDir dir;
  auto patch = [](const char *name, size_t words) {
    std::string l = name;
    for (size_t k = 0; k < words; ++k) l += " w" + std::to_string(k);
    return "# a comment\n" + l + "\nfrobnicate\n";
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    auto in_table = std::find_if(table.begin(), table.end(), [&c](const zhost::PatchCommand &t) {
      return std::string(t.name) == c.name;
    });
    ASSERT_NE(in_table, table.end());
    EXPECT_EQ(zhost::usage_text(*in_table), c.usage);
    EXPECT_NE(doc.find(std::string("| `") + c.name + " "), std::string::npos);
    std::vector<size_t> refused = {0, c.min_words - 1};
    if (c.max_words != any) refused.push_back(c.max_words + 1);
    for (size_t n : refused) {
      int status = 0;
      EXPECT_EQ(run(dir, patch(c.name, n), &status),
                std::string("zhost: line 2: ") + c.usage + "\n")
          << n << " words";
      EXPECT_EQ(status, 1) << n << " words";
    }
    for (size_t n : {c.min_words, c.max_words == any ? c.min_words + 3 : c.max_words}) {
      int status = 0;
      const std::string out = run(dir, patch(c.name, n), &status);
      EXPECT_EQ(out.find("usage:"), std::string::npos) << n << " words: " << out;
      EXPECT_EQ(status, 1) << n << " words";
    }
  }
}
