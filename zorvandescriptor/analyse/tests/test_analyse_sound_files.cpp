// `zhost analyse` on sound files as writers leave them: complete files from sox and libsndfile
// (also streamed to a pipe) give the table of the same sound written normally; damaged and cut
// files end with the reason and a non-zero status, print no table and leave `-o` as it was.
#include <gtest/gtest.h>
#include <sndfile.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "analyse_test_support.h"
#include "host/tests/sound_formats.h"

namespace {

void write_file(const std::string &path, const std::string &bytes) {
  std::ofstream f(path, std::ios::binary);
  f << bytes;
}

// Runs `shell` (which makes the files) and then `zhost analyse <args>` in the folder.
Result analyse(const TempDir &dir, const std::string &args, const std::string &shell = "") {
  return run_in(dir.path, "analyse " + args, shell.empty() ? "" : shell + " &&");
}

// `frames` of a sine of 330 Hz times the channel's number, at 0.5 and 44100 Hz.
bool write_tone(const std::string &path, int format, int channels, long frames) {
  std::vector<std::vector<double>> chans;
  for (int c = 0; c < channels; ++c)
    chans.push_back(sine(330.0 * (c + 1), 44100, static_cast<size_t>(frames), 0.5));
  return write_channels(path, chans, 44100, format);
}

}  // namespace

// Complete files that the reader once refused or misread, each against the same sound written
// normally: sox's 16-bit VOC (its sound block declares 8 bytes too few), streamed 6-channel 24-bit
// AIFF and AIFC (sizes rounded down from the placeholder), a streamed CAF (its size in a copy of
// the header after the samples), and a chain of two Ogg streams (the rows of both).
TEST(AnalyseSoundFiles, CompleteFilesGiveTheTableOfTheFileWrittenNormally) {
  TempDir dir;
  const std::string sox = "sox -D -n -r 44100 ";
  struct Row {
    const char *file, *make, *ref, *reference;
  };
  const Row rows[] = {
      {"t.voc", "-c 1 -b 16 t.voc synth 1 sine 440", "r.wav", "-c 1 -b 16 r.wav synth 1 sine 440"},
      {"t.aiff", "-c 6 -b 24 -t aiff - synth 0.5 sine 440 | cat > t.aiff", "r.aiff",
       "-c 6 -b 24 r.aiff synth 0.5 sine 440"},
      {"t.aifc", "-c 6 -b 32 -e float -t aifc - synth 0.5 sine 440 | cat > t.aifc", "r.aifc",
       "-c 6 -b 32 -e float r.aifc synth 0.5 sine 440"},
      {"t.caf", "-c 2 -b 16 -t caf - synth 0.5 sine 440 | cat > t.caf", "r.caf",
       "-c 2 -b 16 r.caf synth 0.5 sine 440"},
  };
  for (const Row &row : rows) {
    const std::string file = row.file;
    const char *name = row.file;
    const Result ref = analyse(dir, row.ref, sox + row.reference + " 2>/dev/null");
    ASSERT_EQ(ref.status, 0) << name << ": " << ref.err;
    const Result r = analyse(dir, file, sox + row.make + " 2>/dev/null");
    EXPECT_EQ(r.status, 0) << name << ": " << r.err;
    EXPECT_TRUE(r.out == ref.out) << name;
    std::remove(dir.file(file).c_str());
  }

  ASSERT_TRUE(write_tone(dir.file("a.ogg"), SF_FORMAT_OGG | SF_FORMAT_VORBIS, 1, 88200));
  ASSERT_TRUE(write_tone(dir.file("b.ogg"), SF_FORMAT_OGG | SF_FORMAT_VORBIS, 1, 44100));
  const Result a = analyse(dir, "a.ogg"),
               chain = analyse(dir, "ab.ogg", "cat a.ogg b.ogg > ab.ogg");
  ASSERT_EQ(a.status, 0) << a.err;
  EXPECT_EQ(chain.status, 0) << chain.err;
  EXPECT_EQ(chain.out.compare(0, a.out.size() / 2, a.out, 0, a.out.size() / 2), 0);
  EXPECT_GT(chain.out.size(), a.out.size() * 5 / 4);
}

// Damaged files that the reader once took as whole, and a header beyond the buffer: each ends
// with "can't read <file>: <reason>", status 1, no table, and an existing `-o` file unchanged.
TEST(AnalyseSoundFiles, DamagedFilesEndWithTheReasonAndLeaveTheOutput) {
  TempDir dir;
  // A FLAC without a stored length and a damaged frame.
  ASSERT_TRUE(write_tone(dir.file("t.flac"), SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 1, 44100));
  std::string flac = read_file(dir.file("t.flac"));
  flac[21] = static_cast<char>(flac[21] & 0xf0);
  flac.replace(22, 4, std::string(4, '\0'));
  flac[1000] = static_cast<char>(flac[1000] ^ 0xff);
  write_file(dir.file("bad.flac"), flac);
  // A NIST u-law file cut in half.
  ASSERT_TRUE(write_tone(dir.file("u.nist"), SF_FORMAT_NIST | SF_FORMAT_ULAW, 1, 44100));
  const std::string nist = read_file(dir.file("u.nist"));
  write_file(dir.file("cut.nist"), nist.substr(0, nist.size() / 2));
  // A WAV whose empty data chunk is followed by a comment chunk.
  ASSERT_TRUE(write_tone(dir.file("t.wav"), SF_FORMAT_WAV | SF_FORMAT_PCM_16, 1, 100));
  std::string wav = read_file(dir.file("t.wav"));
  const size_t data = wav.find("data");
  ASSERT_NE(data, std::string::npos);
  const std::string list = std::string("LIST\x0c\0\0\0INFOICMT\0\0\0\0", 20);
  wav = wav.substr(0, data) + std::string("data\0\0\0\0", 8) + list;
  const uint32_t riff = static_cast<uint32_t>(wav.size() - 8);
  for (int i = 0; i < 4; ++i) wav[4 + static_cast<size_t>(i)] = static_cast<char>(riff >> (8 * i));
  write_file(dir.file("empty.wav"), wav);
  // An RF64 that declares 1.1e9 stereo frames (a sparse file of 4.4 GB).
  ASSERT_TRUE(write_tone(dir.file("big.rf64"), SF_FORMAT_RF64 | SF_FORMAT_PCM_16, 2, 10));
  std::string big = read_file(dir.file("big.rf64"));
  const size_t start = big.find("data") + 8;
  const uint64_t frames = 1100000000, bytes = frames * 4;
  const uint64_t fields[] = {start + bytes - 8, bytes, frames};
  for (int k = 0; k < 3; ++k)
    for (int i = 0; i < 8; ++i)
      big[20 + 8 * static_cast<size_t>(k) + static_cast<size_t>(i)] =
          static_cast<char>(fields[k] >> (8 * i));
  write_file(dir.file("big.rf64"), big.substr(0, start));
  ASSERT_EQ(truncate(dir.file("big.rf64").c_str(), static_cast<off_t>(start + bytes)), 0);

  struct Row {
    const char *file, *shell, *reason;
  };
  const Row rows[] = {
      {"bad.flac", "", "the decoder stopped after "},
      {"cut.nist", "", " of 44100 frames read"},
      {"empty.wav", "", "its header declares no frames"},
      {"s.w64",
       "sox -D -n -r 44100 -c 2 -b 16 -t w64 - synth 0.5 sine 440 2>/dev/null | cat > s.w64",
       "its header is written again at byte 104, where its sound data starts"},
      {"big.rf64", "",
       "its header declares 1100000000 frames, more than the 2147483648 samples a buffer~ holds "
       "(1073741824 frames of 2 channels)"},
  };
  for (const Row &row : rows) {
    write_file(dir.file("old.csv"), "old\n");
    const Result r = analyse(dir, std::string(row.file) + " -o old.csv", row.shell);
    EXPECT_EQ(r.status, 1) << row.file << ": " << r.err;
    EXPECT_NE(r.err.find(std::string("zhost analyse: can't read ") + row.file + ": "),
              std::string::npos)
        << r.err;
    EXPECT_NE(r.err.find(row.reason), std::string::npos) << row.file << ": " << r.err;
    EXPECT_EQ(r.out, "") << row.file;
    EXPECT_EQ(read_file(dir.file("old.csv")), "old\n") << row.file;
  }
}

// The patch commands "buffer" and "input" and the command read a sound file with one reader: on
// the same cut and damaged files each fails with the reader's one reason ("input" once played a
// cut WAV's frames and then zeros), and all three read an MP3 whole, also beside an empty "._"
// file, which libsndfile once took for a resource fork.
TEST(AnalyseSoundFiles, BufferInputAndTheCommandReadFilesAlike) {
  TempDir dir;
  ASSERT_TRUE(write_tone(dir.file("m.wav"), SF_FORMAT_WAV | SF_FORMAT_PCM_16, 1, 44100));
  write_file(dir.file("cut.wav"), read_file(dir.file("m.wav")).substr(0, 30000));
  ASSERT_TRUE(write_tone(dir.file("m.sds"), SF_FORMAT_SDS | SF_FORMAT_PCM_16, 1, 44100));
  std::string sds = read_file(dir.file("m.sds"));
  sds[21 + 127 * 7 + 30] = static_cast<char>(sds[21 + 127 * 7 + 30] ^ 0x01);
  write_file(dir.file("bad.sds"), sds);
  ASSERT_TRUE(write_tone(dir.file("m.paf"), SF_FORMAT_PAF | SF_FORMAT_PCM_24, 2, 3001));
  write_file(dir.file("cut.paf"), read_file(dir.file("m.paf")).substr(0, 2270));
  const std::string sox = "sox -D -n -r 44100 -c 1 ";
  struct Row {
    const char *file, *shell, *reason;  // reason "": read whole
  };
  const Row rows[] = {
      {"cut.wav", "", "14978 of 44100 frames read"},
      {"bad.sds", "", "sample dump packet 7 is damaged"},
      {"cut.paf", "", "the file ends 30 bytes into a block of frames"},
      {"cut.sph", "-c 2 -b 16 -t sph - synth 1 sine 220 | head -c 100003 > cut.sph",
       "the file ends 3 bytes into a frame"},
      {"ima.w64", "-e ima-adpcm -t w64 - synth 1 sine 220 | cat > ima.w64",
       "its header is written again at byte 144, where its sound data starts (a stream whose "
       "writer could not go back)"},
      {"v.mp3", "-C 128 v.mp3 synth 0.5 sine 440 && : > ._", ""},
  };
  for (const Row &row : rows) {
    const std::string shell = *row.shell ? "(" + sox + row.shell + ") 2>/dev/null" : "";
    const std::string file = row.file;
    const Result command = analyse(dir, file + " @descriptors TotalEnergy", shell);
    write_file(dir.file("buffer.txt"), "buffer b " + file + "\n");
    const Result buffer = run_in(dir.path, "buffer.txt");
    write_file(dir.file("input.txt"), "obj z zorvandescriptor~\ninput z:0 " + file + "\n");
    const Result input = run_in(dir.path, "input.txt");
    if (!*row.reason) {
      EXPECT_EQ(command.status, 0) << file << ": " << command.err;
      EXPECT_EQ(buffer.status, 0) << file << ": " << buffer.out << buffer.err;
      EXPECT_EQ(input.status, 0) << file << ": " << input.err;
      continue;
    }
    const std::string why = "can't read " + file + ": " + row.reason;
    EXPECT_EQ(command.status, 1) << file;
    EXPECT_EQ(command.err, "zhost analyse: " + why + "\n") << file;
    EXPECT_EQ(command.out, "") << file;
    EXPECT_EQ(buffer.status, 1) << file;
    EXPECT_EQ(buffer.out, "[error] buffer~: " + why + "\n") << file;
    EXPECT_EQ(input.status, 1) << file;
    EXPECT_EQ(input.err, "zhost: line 2: " + why + "\n") << file;
  }
}

// An MP3 that stores no frame count is read whole, though libsndfile's estimate of its frames is
// more than it holds: the table of the same samples, decoded by libsndfile and written as a WAV.
TEST(AnalyseSoundFiles, AnMp3IsReadWhole) {
  TempDir dir;
  ASSERT_EQ(std::system(("sox -D -n -r 44100 -c 1 -C 128 '" + dir.file("x.mp3") +
                         "' synth 0.5 sine 440 2>/dev/null")
                            .c_str()),
            0);
  SF_INFO info{};
  SNDFILE *f = sf_open(dir.file("x.mp3").c_str(), SFM_READ, &info);
  ASSERT_NE(f, nullptr);
  // libsndfile's count, an estimate from the file's size, is more than the stream holds.
  ASSERT_EQ(info.frames, 24247);
  const std::vector<float> decoded = read_and_close(f, info.channels);
  ASSERT_EQ(decoded.size(), 24192u);
  const std::vector<double> s(decoded.begin(), decoded.end());
  ASSERT_TRUE(write_channels(dir.file("x.wav"), {s}, 44100, SF_FORMAT_WAV | SF_FORMAT_FLOAT));
  const Result wav = analyse(dir, "x.wav"), mp3 = analyse(dir, "x.mp3");
  ASSERT_EQ(wav.status, 0) << wav.err;
  EXPECT_EQ(mp3.status, 0) << mp3.err;
  EXPECT_TRUE(mp3.out == wav.out) << mp3.err;
}

// A chain of two-channel Ogg streams holds the second stream in place: its second channel from
// 600 ms is the second stream's from 100 ms, value for value (the times 500 ms apart).
TEST(AnalyseSoundFiles, AnOggChainHoldsItsSecondStreamInPlace) {
  TempDir dir;
  std::vector<std::vector<double>> a = {sine(330, 44100, 22050, 0.5), sine(660, 44100, 22050, 0.3)},
                                   b = {sine(440, 44100, 44100, 0.5), sine(550, 44100, 44100, 0.2)};
  ASSERT_TRUE(write_channels(dir.file("a2.ogg"), a, 44100, SF_FORMAT_OGG | SF_FORMAT_VORBIS));
  ASSERT_TRUE(write_channels(dir.file("b2.ogg"), b, 44100, SF_FORMAT_OGG | SF_FORMAT_VORBIS));
  const std::string opts = " --channel 2 @descriptors SpectralCentroid TotalEnergy";
  const Result chain = analyse(dir, "ab.ogg --start 600" + opts, "cat a2.ogg b2.ogg > ab.ogg");
  const Result second = analyse(dir, "b2.ogg --start 100" + opts);
  ASSERT_EQ(chain.status, 0) << chain.err;
  ASSERT_EQ(second.status, 0) << second.err;
  const Table c = table(chain.out), s = table(second.out);
  ASSERT_EQ(c.rows.size(), s.rows.size());
  ASSERT_GT(c.rows.size(), 10u);
  for (size_t i = 0; i < c.rows.size(); ++i) {
    ASSERT_EQ(c.rows[i].size(), s.rows[i].size());
    EXPECT_NEAR(c.rows[i][0], s.rows[i][0] + 500, 1e-6) << i;
    for (size_t k = 1; k < c.rows[i].size(); ++k) EXPECT_EQ(c.rows[i][k], s.rows[i][k]) << i;
  }
}
