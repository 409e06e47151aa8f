// The sound-file reader of buffer~: whole files (from libsndfile and sox, written to a file and
// through a pipe) give every frame that the normally written file holds; cut and damaged files
// are refused with a reason; streams whose writer could not go back are read whole.
#include <gtest/gtest.h>
#include <sndfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "zhost/sound_file.h"
#include "host/tests/sound_formats.h"
#include "host/tests/temp_dir.h"

#ifndef ZT_WRITE_SOUND
#error "ZT_WRITE_SOUND must name the tone writer"
#endif

namespace {

struct Read {
  bool ok = false, opened = false;
  std::string err;
  long frames = 0, channels = 0;
  double sr = 0;
  zhost::SoundHeader header;
  std::vector<float> samples;
};

Read read(const std::string &path) {
  Read r;
  zhost::SoundFile f;
  r.opened = f.open(path);
  if (r.opened) {
    r.header = f.header();
    r.ok = f.read();
    r.channels = f.header().channels;
    r.sr = f.header().rate;
    r.frames = f.frames();
    if (f.samples()) r.samples.assign(f.samples(), f.samples() + r.frames * r.channels);
  }
  r.err = f.error();
  return r;
}

// The file's bytes handed over through a FIFO, as a pipe brings them.
Read read_through_fifo(const TempDir &dir, const std::string &bytes) {
  const std::string fifo = dir.file("fifo");
  ::unlink(fifo.c_str());
  if (mkfifo(fifo.c_str(), 0600) != 0) return Read();
  std::thread writer([&] {
    std::ofstream f(fifo, std::ios::binary);
    f << bytes;
  });
  Read r = read(fifo);
  writer.join();
  return r;
}

// What libsndfile itself reads of a file, to compare with.
struct Reference {
  bool ok = false;
  int format = 0;
  long channels = 0;
  double sr = 0;
  std::vector<float> samples;
};
Reference reference(const std::string &path) {
  Reference r;
  SF_INFO info{};
  SNDFILE *f = sf_open(path.c_str(), SFM_READ, &info);
  if (!f) return r;
  r.samples = read_and_close(f, info.channels);
  r.ok = true;
  r.format = info.format;
  r.channels = info.channels;
  r.sr = info.samplerate;
  return r;
}

std::string read_file(const std::string &path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}
void write_file(const std::string &path, const std::string &bytes) {
  std::ofstream f(path, std::ios::binary);
  f << bytes;
}
bool run(const std::string &command) { return std::system(command.c_str()) == 0; }

// Channel c: 0.5 sin(2 pi 220 (c + 1) t), as the tone writer makes it.
bool write_tone(const std::string &path, int format, int channels, int rate, long frames) {
  SF_INFO info{};
  info.format = format;
  info.channels = channels;
  info.samplerate = rate;
  SNDFILE *f = sf_open(path.c_str(), SFM_WRITE, &info);
  if (!f) return false;
  std::vector<float> buf(static_cast<size_t>(frames * channels));
  for (long i = 0; i < frames; ++i)
    for (int c = 0; c < channels; ++c)
      buf[static_cast<size_t>(i * channels + c)] =
          static_cast<float>(0.5 * std::sin(2 * M_PI * 220.0 * (c + 1) * i / rate));
  const bool ok = sf_writef_float(f, buf.data(), frames) == frames;
  return sf_close(f) == 0 && ok;
}

// The same tone written by the tone writer, in a process of its own (a writer that fails may
// leak in its codec): to the file, or (`pipe`) to its standard output, a pipe.
bool write_tone_apart(const std::string &path, int format, int channels, int rate, long frames,
                      bool pipe) {
  char cmd[512];
  std::snprintf(cmd, sizeof cmd,
                pipe ? "'%s' %x %x %d %d %ld - 2>/dev/null | cat > '%s'"
                     : "'%s' %x %x %d %d %ld '%s' 2>/dev/null",
                ZT_WRITE_SOUND, format & SF_FORMAT_TYPEMASK, format & SF_FORMAT_SUBMASK, channels,
                rate, frames, path.c_str());
  struct stat st;
  return run(cmd) && stat(path.c_str(), &st) == 0 && st.st_size > 0;
}

bool same_sound(const Read &r, const Reference &ref) {
  return r.channels == ref.channels && r.sr == ref.sr && r.samples == ref.samples;
}

// The header that open() gave holds for what read() gave: the rate and channels, and the frames
// where it says its count is exact.
void expect_header_holds(const Read &r, const std::string &name) {
  if (!r.ok) return;
  EXPECT_EQ(r.header.rate, r.sr) << name;
  EXPECT_EQ(r.header.channels, r.channels) << name;
  if (r.header.count == zhost::SoundCount::exact) {
    EXPECT_EQ(r.header.frames, r.frames) << name;
  } else if (r.header.count == zhost::SoundCount::unknown) {
    EXPECT_EQ(r.header.frames, 0) << name;
  }
}

// The first `n` samples of both, bit for bit (a decoder's garbage may hold NaNs).
bool same_bits(const std::vector<float> &a, const std::vector<float> &b, size_t n) {
  return n == 0 || (a.size() >= n && b.size() >= n &&
                    std::memcmp(a.data(), b.data(), n * sizeof(float)) == 0);
}

uint32_t get32(const std::string &b, size_t at, bool big) {
  uint32_t v = 0;
  for (int i = 0; i < 4; ++i)
    v |= static_cast<uint32_t>(static_cast<unsigned char>(b[at + static_cast<size_t>(i)]))
         << (8 * (big ? 3 - i : i));
  return v;
}
void put32(std::string &b, size_t at, uint32_t v, bool big) {
  for (int i = 0; i < 4; ++i)
    b[at + static_cast<size_t>(i)] = static_cast<char>(v >> (8 * (big ? 3 - i : i)));
}
std::string le32(uint32_t v) {
  std::string s(4, '\0');
  put32(s, 0, v, false);
  return s;
}
std::string be32(uint32_t v) {
  std::string s(4, '\0');
  put32(s, 0, v, true);
  return s;
}

// Every major/subtype pair that this libsndfile writes at `channels`, but for headerless raw
// data (not a file on its own).
std::vector<int> writable_formats(int channels) {
  std::vector<int> out;
  for_each_writable_format(channels, [&](const SF_FORMAT_INFO &major, const SF_FORMAT_INFO &sub) {
    if (major.format != SF_FORMAT_RAW) out.push_back(major.format | sub.format);
  });
  return out;
}

std::string hex(int format) {
  char b[16];
  std::snprintf(b, sizeof b, "%06x", format);
  return b;
}

}  // namespace

// Every container and encoding that libsndfile writes, at 1, 2 and 6 channels: the file is read
// with every frame libsndfile finds in it (and PCM within one step of the tone); written to a
// pipe, the same sound, also when the pipe's bytes come through a FIFO. A pipe on which the
// writer could leave no sound (AIFF and 24-bit PAF: the header alone; a sample dump: no count
// of its frames) is refused.
TEST(SoundRead, FilesAndPipesFromLibsndfileAreReadWhole) {
  TempDir dir;
  const long frames = 4410;
  for (const int channels : {1, 2, 6}) {
    for (const int format : writable_formats(channels)) {
      const std::string name = hex(format) + "_" + std::to_string(channels);
      const std::string file = dir.file(name + ".file"), pipe = dir.file(name + ".pipe");
      if (!write_tone_apart(file, format, channels, 44100, frames, false)) {
        std::printf("(libsndfile lists %s but does not write it: not tried)\n", name.c_str());
        continue;
      }
      const Reference ref = reference(file);
      ASSERT_TRUE(ref.ok) << name;
      const Read r = read(file);
      EXPECT_TRUE(r.ok) << name << ": " << r.err;
      EXPECT_TRUE(same_sound(r, ref)) << name << ": " << r.frames << " frames";
      expect_header_holds(r, name);
      // (libsndfile's sample dump does not give back the 16-bit samples it wrote.)
      if ((format & SF_FORMAT_SUBMASK) == SF_FORMAT_PCM_16 && r.frames == frames &&
          (format & SF_FORMAT_TYPEMASK) != SF_FORMAT_SDS) {
        double worst = 0;
        for (long i = 0; i < frames; ++i)
          for (int c = 0; c < channels; ++c)
            worst = std::max(worst,
                             std::fabs(r.samples[static_cast<size_t>(i * channels + c)] -
                                       0.5 * std::sin(2 * M_PI * 220.0 * (c + 1) * i / 44100.0)));
        EXPECT_LE(worst, 1.0 / 32768) << name;
      }

      const int type = format & SF_FORMAT_TYPEMASK, sub = format & SF_FORMAT_SUBMASK;
      // (libsndfile's MPEG writer loses frames on a pipe: it writes a shorter, valid stream.)
      if (type == SF_FORMAT_MPEG) continue;
      if (!write_tone_apart(pipe, format, channels, 44100, frames, true)) continue;
      const bool no_sound = type == SF_FORMAT_AIFF || type == SF_FORMAT_SDS ||
                            (type == SF_FORMAT_PAF && sub == SF_FORMAT_PCM_24);
      const Read p = read(pipe);
      if (no_sound) {
        EXPECT_FALSE(p.ok) << name << " pipe";
        EXPECT_NE(p.err.find("can't read " + pipe + ": "), std::string::npos) << p.err;
        continue;
      }
      EXPECT_TRUE(p.ok) << name << " pipe: " << p.err;
      EXPECT_TRUE(same_sound(p, ref)) << name << " pipe: " << p.frames << " frames";
      expect_header_holds(p, name + " pipe");
      if (channels == 2) {
        const Read f = read_through_fifo(dir, read_file(pipe));
        EXPECT_TRUE(f.ok) << name << " fifo: " << f.err;
        EXPECT_TRUE(same_sound(f, ref)) << name << " fifo";
      }
    }
  }
}

// sox's containers with its encodings (9 sample formats, IMA and MS ADPCM, GSM) at 1, 2 and 6
// channels (AIFF and AIFC at 3, 5 and 8 too), and MP3 at constant and variable bit rates: the
// file is read as libsndfile reads it, and the same sound written to a pipe gives the file's
// samples (16-bit VOC with its short sound block, multichannel AIFF and AIFC whose sizes sox
// rounds down from its placeholder, CAF with a copy of its header after the samples), or is
// refused with the reason for its kind: where sox wrote its header again where the samples
// start (W64, with ADPCM too, MAT5, PVF), and the streams libsndfile reads no frame of (HTK,
// MAT4, a sample dump). An MP3 stream, which sox writes with no frame count, is read as
// libsndfile reads those bytes from a file. A FIFO gives what the pipe's bytes give.
TEST(SoundRead, FilesAndPipesFromSoxAreReadWhole) {
  TempDir dir;
  const std::vector<std::string> encodings = {
      "-b 8 -e signed",  "-b 8 -e unsigned", "-b 16 -e signed", "-b 24 -e signed",
      "-b 32 -e signed", "-b 32 -e float",   "-b 64 -e float",  "-e u-law",
      "-e a-law",        "-e ima-adpcm",     "-e ms-adpcm",     "-e gsm-full-rate"};
  struct Type {
    const char *name;
    const char *pipe_refused;  // why its stream is refused; null: read as the file
  };
  const char *const again = "its header is written again at byte ";
  const char *const no_frames = "its header declares no frames";
  const Type types[] = {{"wav", nullptr},
                        {"aiff", nullptr},
                        {"aifc", nullptr},
                        {"au", nullptr},
                        {"caf", nullptr},
                        {"voc", nullptr},
                        {"sph", nullptr},
                        {"sf", nullptr},
                        {"8svx", nullptr},
                        {"w64", again},
                        {"mat5", again},
                        {"pvf", again},
                        {"mat4", no_frames},
                        {"sds", no_frames},
                        {"htk", "Format not recognised"},
                        {"paf", nullptr},
                        {"xi", "it holds no frames"},
                        {"avr", nullptr},
                        {"flac", nullptr},
                        {"ogg", nullptr},
                        {"mp3", nullptr}};
  int streams = 0;
  for (const Type &t : types) {
    const std::string type = t.name;
    const bool coded = type == "flac" || type == "ogg";
    const bool mp3 = type == "mp3";
    std::vector<std::string> encoded = encodings;
    if (coded) encoded = {"-b 16 -e signed"};
    if (mp3) encoded = {"-C 128", "-C 320", "-C -4.2", "-C -9.9"};
    for (const std::string &e : encoded) {
      // AIFF and AIFC also at the channel counts whose streamed sizes sox rounds just under its
      // placeholder; the block codecs at 1 and 2 channels.
      const bool aiff = type == "aiff" || type == "aifc";
      const bool block = e.find("adpcm") != std::string::npos || e.find("gsm") != std::string::npos;
      std::vector<int> counts =
          aiff ? std::vector<int>{1, 2, 3, 5, 6, 8} : std::vector<int>{1, 2, 6};
      if (block || mp3) counts = {1, 2};
      for (const int channels : counts) {
        const std::string name = type + " " + e + " " + std::to_string(channels);
        const std::string file = dir.file("s.file." + type), pipe = dir.file("s.pipe." + type);
        const std::string make =
            "sox -D -n -r 44100 -c " + std::to_string(channels) + " " + e + " -t " + type + " ";
        const std::string synth = " synth 0.25 sine 220 2>/dev/null";
        if (!run(make + "'" + file + "'" + synth)) continue;  // not an encoding of this type
        ASSERT_TRUE(run(make + "-" + synth + " | cat > '" + pipe + "'")) << name;
        const Reference ref = reference(file);
        const Read r = read(file);
        if (!ref.ok) {  // sox wrote what libsndfile does not read (24- or 32-bit NIST)
          EXPECT_FALSE(r.ok) << name;
          continue;
        }
        EXPECT_TRUE(r.ok) << name << ": " << r.err;
        EXPECT_TRUE(same_sound(r, ref)) << name << ": " << r.frames << " frames";
        expect_header_holds(r, name);
        const std::string bytes = read_file(pipe);
        if (bytes.empty()) continue;  // sox writes no VOC or AVR to a pipe
        ++streams;
        const Read p = read(pipe);
        expect_header_holds(p, name + " pipe");
        // A WAV or AIFF stream with a placeholder size is read to the end of the file: an odd
        // count of one-byte frames comes with the chunk's pad byte as one frame more.
        const bool padded =
            (type == "wav" || aiff) && channels == 1 && r.frames % 2 && p.frames == r.frames + 1;
        // (sox writes PAF and XI through libsndfile, which leaves the header alone on a pipe for
        // XI and 24-bit PAF.)
        const char *refused = t.pipe_refused;
        if (type == "paf" && (ref.format & SF_FORMAT_SUBMASK) == SF_FORMAT_PCM_24)
          refused = "it holds no frames";
        if (refused) {
          EXPECT_FALSE(p.ok) << name << " pipe";
          EXPECT_NE(p.err.find(refused), std::string::npos) << name << ": " << p.err;
        } else if (mp3) {
          // sox writes no frame count to a pipe: the stream differs from the file's.
          EXPECT_TRUE(p.ok) << name << " pipe: " << p.err;
          EXPECT_TRUE(same_sound(p, reference(pipe))) << name << " pipe";
        } else if (padded) {
          EXPECT_TRUE(p.ok) << name << " pipe: " << p.err;
          EXPECT_TRUE(std::equal(ref.samples.begin(), ref.samples.end(), p.samples.begin()))
              << name << " pipe";
        } else {
          EXPECT_TRUE(p.ok) << name << " pipe: " << p.err;
          if (coded)
            EXPECT_EQ(p.frames, r.frames) << name << " pipe";
          else
            EXPECT_TRUE(same_sound(p, ref)) << name << " pipe: " << p.frames << " frames";
        }
        if (channels == 2) {
          const Read f = read_through_fifo(dir, bytes);
          EXPECT_EQ(f.ok, p.ok) << name << " fifo: " << f.err;
          EXPECT_TRUE(f.samples.size() == p.samples.size() &&
                      same_bits(f.samples, p.samples, f.samples.size()))
              << name << " fifo";
          if (!p.ok) {
            EXPECT_EQ(f.err.substr(f.err.find(": ")), p.err.substr(p.err.find(": "))) << name;
          }
        }
      }
    }
  }
  EXPECT_GT(streams, 300);
}

// Every cut of a file, at every offset of its header and at seeded offsets beyond, is refused
// with a reason or gives an exact prefix of the whole file's samples, and then only where the
// file's kind cannot show the cut: a container that states no length (IRCAM, PAF, PVF, XI, a
// NIST stream without a sample count) cut at a frame's end (24-bit PAF: a block's end), a VOC
// cut after its sound block, an MPEG stream that stores no frame count cut anywhere. Where the
// header counts the frames, a cut that leaves a frame or more gives the count of whole frames
// libsndfile decoded.
TEST(SoundRead, EveryCutIsRefusedOrAnExactPrefix) {
  TempDir dir;
  enum class Unseen { never, unit_end, after_data, anywhere };
  struct Container {
    std::string name;
    std::string bytes;
    long start;  // where the samples start (-1: not fixed-size frames)
    long frames, frame;
    Unseen unseen;
    long unit;    // Unseen::unit_end: the unit's bytes
    bool counts;  // a cut among the samples: "<whole frames> of <frames> frames read"
    // The bytes at the end that libsndfile does not decode as samples (VOC: its closing byte),
    // and the frames of the whole file that are its sound (-1: all; see the GSM row).
    long reserve = 0, sound = -1;
  };
  std::vector<Container> rows;
  const long frames = 2205;
  // libsndfile's containers, with the width of their frames.
  struct Written {
    const char *name;
    int format, channels, rate;
    long trail;  // bytes after the samples; -1: compressed
    Unseen unseen;
    bool counts;
  };
  const Written written[] = {
      {"wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 2, 44100, 0, Unseen::never, true},
      {"wav24", SF_FORMAT_WAV | SF_FORMAT_PCM_24, 6, 44100, 0, Unseen::never, true},
      {"wavex", SF_FORMAT_WAVEX | SF_FORMAT_FLOAT, 2, 44100, 0, Unseen::never, true},
      {"aiff", SF_FORMAT_AIFF | SF_FORMAT_PCM_16, 2, 44100, 0, Unseen::never, true},
      {"aifc", SF_FORMAT_AIFF | SF_FORMAT_ULAW, 2, 44100, 0, Unseen::never, true},
      {"au", SF_FORMAT_AU | SF_FORMAT_PCM_16, 2, 44100, 0, Unseen::never, true},
      {"w64", SF_FORMAT_W64 | SF_FORMAT_PCM_16, 2, 44100, 0, Unseen::never, true},
      {"rf64", SF_FORMAT_RF64 | SF_FORMAT_PCM_16, 2, 44100, 0, Unseen::never, true},
      {"caf", SF_FORMAT_CAF | SF_FORMAT_PCM_16, 2, 44100, 0, Unseen::never, false},
      {"svx", SF_FORMAT_SVX | SF_FORMAT_PCM_16, 1, 44100, 0, Unseen::never, true},
      {"nist", SF_FORMAT_NIST | SF_FORMAT_PCM_16, 2, 44100, 0, Unseen::never, true},
      {"nist-alaw", SF_FORMAT_NIST | SF_FORMAT_ALAW, 2, 8000, 0, Unseen::never, true},
      {"voc", SF_FORMAT_VOC | SF_FORMAT_PCM_16, 2, 44100, 1, Unseen::after_data, true},
      {"mat4", SF_FORMAT_MAT4 | SF_FORMAT_PCM_16, 2, 44100, 0, Unseen::never, true},
      {"mat5", SF_FORMAT_MAT5 | SF_FORMAT_DOUBLE, 2, 44100, 0, Unseen::never, true},
      {"avr", SF_FORMAT_AVR | SF_FORMAT_PCM_16, 2, 44100, 0, Unseen::never, true},
      {"mpc", SF_FORMAT_MPC2K | SF_FORMAT_PCM_16, 2, 44100, 0, Unseen::never, true},
      {"htk", SF_FORMAT_HTK | SF_FORMAT_PCM_16, 1, 44100, 0, Unseen::never, false},
      {"wve", SF_FORMAT_WVE | SF_FORMAT_ALAW, 1, 8000, 0, Unseen::never, true},
      {"sds", SF_FORMAT_SDS | SF_FORMAT_PCM_16, 1, 44100, -1, Unseen::never, false},
      {"ircam", SF_FORMAT_IRCAM | SF_FORMAT_PCM_32, 2, 44100, 0, Unseen::unit_end, false},
      {"paf", SF_FORMAT_PAF | SF_FORMAT_PCM_16, 2, 44100, 0, Unseen::unit_end, false},
      {"pvf", SF_FORMAT_PVF | SF_FORMAT_PCM_32, 1, 44100, 0, Unseen::unit_end, false},
      {"xi", SF_FORMAT_XI | SF_FORMAT_DPCM_16, 1, 44100, 0, Unseen::unit_end, false},
      {"wav-ima", SF_FORMAT_WAV | SF_FORMAT_IMA_ADPCM, 2, 44100, -1, Unseen::never, false},
      {"w64-ms", SF_FORMAT_W64 | SF_FORMAT_MS_ADPCM, 2, 44100, -1, Unseen::never, false},
      {"wav-gsm", SF_FORMAT_WAV | SF_FORMAT_GSM610, 1, 8000, -1, Unseen::never, false},
      {"flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 2, 44100, -1, Unseen::never, false},
      {"ogg", SF_FORMAT_OGG | SF_FORMAT_VORBIS, 2, 44100, -1, Unseen::never, false},
      {"opus", SF_FORMAT_OGG | SF_FORMAT_OPUS, 2, 48000, -1, Unseen::never, false},
  };
  for (const Written &w : written) {
    const std::string path = dir.file(std::string("whole.") + w.name);
    ASSERT_TRUE(write_tone(path, w.format, w.channels, w.rate, frames)) << w.name;
    Container c{w.name, read_file(path), -1, frames, 0, w.unseen, 0, w.counts};
    if (w.trail >= 0) {
      const SF_INFO info = [&] {
        SF_INFO i{};
        i.format = w.format;
        i.channels = w.channels;
        return i;
      }();
      const int sub = w.format & SF_FORMAT_SUBMASK;
      c.frame = (sub == SF_FORMAT_PCM_16 || sub == SF_FORMAT_DPCM_16 ? 2
                 : sub == SF_FORMAT_PCM_24                           ? 3
                 : sub == SF_FORMAT_ULAW || sub == SF_FORMAT_ALAW    ? 1
                 : sub == SF_FORMAT_DOUBLE                           ? 8
                                                                     : 4) *
                info.channels;
      c.start = static_cast<long>(c.bytes.size()) - w.trail - frames * c.frame;
      c.unit = c.frame;
    }
    if (c.name == "voc") c.reserve = 1;
    // libsndfile decodes a GSM WAV's odd-sized data chunk with one block more, from its pad
    // byte: those frames are no sound of the file's.
    // A cut of its pad byte alone leaves all of its data.
    if (c.name == "wav-gsm") {
      c.start = static_cast<long>(c.bytes.find("data")) + 8;
      c.frame = 1;
      c.frames = static_cast<long>(get32(c.bytes, static_cast<size_t>(c.start) - 4, false));
      c.sound = c.frames / 65 * 320;
      c.unseen = Unseen::after_data;
    }
    rows.push_back(c);
  }
  // An AIFF whose SSND chunk has an offset of 6 bytes before the samples.
  {
    const std::string a = rows[3].bytes;
    const size_t ssnd = a.find("SSND");
    ASSERT_NE(ssnd, std::string::npos);
    std::string b = a.substr(0, ssnd + 8) + be32(6) + be32(0) + "offset" + a.substr(ssnd + 16);
    put32(b, ssnd + 4, get32(b, ssnd + 4, true) + 6, true);
    put32(b, 4, get32(b, 4, true) + 6, true);
    rows.push_back({"aiff-offset", b, rows[3].start + 6, frames, 4, Unseen::never, 4, true});
  }
  // A 24-bit PAF, whose samples come in blocks of 10 frames (32 bytes a channel).
  {
    const std::string path = dir.file("whole.paf24");
    ASSERT_TRUE(write_tone(path, SF_FORMAT_PAF | SF_FORMAT_PCM_24, 2, 44100, 3001));
    rows.push_back({"paf24", read_file(path), 2048, -1, 6, Unseen::unit_end, 64, false});
  }
  // sox's: a NIST stream (no sample count), MP3 at constant (no count) and variable rates.
  struct Made {
    const char *name, *make;
    Unseen unseen;
  };
  const Made made[] = {
      {"nist-stream", "-c 2 -b 16 -t sph - synth 0.05 sine 220 | cat", Unseen::unit_end},
      {"mp3-cbr", "-c 2 -C 128 -t mp3 - synth 0.1 sine 220 | cat", Unseen::anywhere},
      {"mp3-vbr", "-c 1 -C -4.2 -t mp3 /dev/stdout synth 0.1 sine 220", Unseen::never},
  };
  for (const Made &m : made) {
    const std::string path = dir.file(std::string("whole.") + m.name);
    ASSERT_TRUE(run("sox -D -n -r 44100 " + std::string(m.make) + " 2>/dev/null > '" + path + "'"));
    Container c{m.name, read_file(path), -1, -1, 0, m.unseen, 0, false};
    if (std::string(m.name) == "nist-stream") {
      c.start = 1024;
      c.frame = c.unit = 4;
    }
    rows.push_back(c);
  }

  std::mt19937 random(42);
  const std::string cut = dir.file("cut");
  long refused = 0, prefixes = 0;
  for (const Container &c : rows) {
    write_file(cut, c.bytes);
    const Read whole = read(cut);
    ASSERT_TRUE(whole.ok) << c.name << ": " << whole.err;
    const long size = static_cast<long>(c.bytes.size());
    // Every offset of the header (the first 4 kB of a coded stream), then 40 seeded ones.
    const long header = c.start >= 0 ? c.start + c.frame + 1 : std::min(size - 1, 4096L);
    std::vector<long> cuts;
    for (long at = 1; at <= std::min(header, size - 1); ++at) cuts.push_back(at);
    for (int k = 0; k < 40 && header + 1 < size; ++k)
      cuts.push_back(std::uniform_int_distribution<long>(header + 1, size - 1)(random));
    for (const long at : cuts) {
      write_file(cut, c.bytes.substr(0, static_cast<size_t>(at)));
      const Read r = read(cut);
      const std::string where =
          c.name + " cut at " + std::to_string(at) + " of " + std::to_string(size);
      const std::string prefix = "can't read " + cut + ": ";
      if (!r.ok) {
        ++refused;
        ASSERT_EQ(r.err.compare(0, prefix.size(), prefix), 0) << where << ": " << r.err;
        EXPECT_GT(r.err.size(), prefix.size()) << where;
        if (c.counts && at >= c.start + c.frame && at < c.start + c.frames * c.frame) {
          EXPECT_EQ(r.err, prefix + std::to_string((at - c.start - c.reserve) / c.frame) + " of " +
                               std::to_string(c.frames) + " frames read")
              << where;
        }
        continue;
      }
      ++prefixes;
      const size_t compared =
          c.sound < 0 ? r.samples.size()
                      : std::min(r.samples.size(), static_cast<size_t>(c.sound * r.channels));
      EXPECT_TRUE(r.samples.size() <= whole.samples.size() &&
                  same_bits(r.samples, whole.samples, compared))
          << where << ": " << r.frames << " frames, not a prefix of the whole file's";
      const bool unseen =
          c.unseen == Unseen::anywhere ||
          (c.unseen == Unseen::unit_end && at > c.start && (at - c.start) % c.unit == 0) ||
          (c.unseen == Unseen::after_data && at >= c.start + c.frames * c.frame);
      EXPECT_TRUE(unseen) << where << ": read as whole (" << r.frames << " frames)";
    }
  }
  EXPECT_GT(refused, 10000);
  EXPECT_GT(prefixes, 20);
}

// Header fields that libsndfile reads past do not hide a cut: the size found next to the
// samples still shows it. Each file damaged in one field, then cut in half.
TEST(SoundRead, DamagedHeaderFieldsStillShowTheCut) {
  TempDir dir;
  struct Damage {
    const char *name;
    int format, channels;
    const char *near;  // the field is found after this tag ("": from the start)
    long offset;       // from the tag
    int xor_with;      // or, below 0, the byte -xor_with put in its place
    const char *reason;
  };
  const char *const cut = " of 44100 frames read";
  const Damage damages[] = {
      {"w64 fmt size, top byte", SF_FORMAT_W64 | SF_FORMAT_PCM_16, 1, "fmt ", 16 + 7, 0x80, cut},
      {"w64 fmt size", SF_FORMAT_W64 | SF_FORMAT_PCM_16, 2, "fmt ", 16 + 4, 0x01, cut},
      {"rf64 ds64 size", SF_FORMAT_RF64 | SF_FORMAT_PCM_16, 2, "ds64", 4, 0x40, cut},
      {"svx VHDR size", SF_FORMAT_SVX | SF_FORMAT_PCM_16, 1, "VHDR", 4, 0x80, cut},
      {"nist header length", SF_FORMAT_NIST | SF_FORMAT_PCM_16, 1, "", 10, -'x', cut},
      {"nist header length 0", SF_FORMAT_NIST | SF_FORMAT_PCM_16, 1, "", 8, -'0',
       "its header is damaged: its samples would start at byte 0, inside the header"},
      {"mat5 element size", SF_FORMAT_MAT5 | SF_FORMAT_PCM_16, 2, "", 128 + 6, 0x40, cut},
  };
  for (const Damage &d : damages) {
    const std::string path = dir.file("d.bin");
    ASSERT_TRUE(write_tone(path, d.format, d.channels, 44100, 44100)) << d.name;
    std::string bytes = read_file(path);
    const size_t tag = *d.near ? bytes.find(d.near) : 0;
    ASSERT_NE(tag, std::string::npos) << d.name;
    const size_t at = tag + static_cast<size_t>(d.offset);
    bytes[at] = static_cast<char>(d.xor_with < 0 ? -d.xor_with : bytes[at] ^ d.xor_with);
    write_file(path, bytes.substr(0, bytes.size() / 2));
    const Read r = read(path);
    EXPECT_FALSE(r.ok) << d.name;
    EXPECT_NE(r.err.find(d.reason), std::string::npos) << d.name << ": " << r.err;
  }

  // A FLAC that stores no length, with one damaged frame: its decoder stops there, and only its
  // log says so. With the length stored, the same damage shows in the count.
  const std::string flac = dir.file("t.flac");
  ASSERT_TRUE(write_tone(flac, SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 1, 44100, 44100));
  std::string bytes = read_file(flac);
  ASSERT_GT(bytes.size(), 2000u);
  bytes[1000] = static_cast<char>(bytes[1000] ^ 0xff);
  write_file(flac, bytes);
  const Read counted = read(flac);
  EXPECT_FALSE(counted.ok);
  bytes[21] = static_cast<char>(bytes[21] & 0xf0);  // the 36-bit sample count, bytes 21-25
  bytes.replace(22, 4, std::string(4, '\0'));
  write_file(flac, bytes);
  const Read uncounted = read(flac);
  EXPECT_FALSE(uncounted.ok);
  EXPECT_NE(uncounted.err.find("the decoder stopped after "), std::string::npos) << uncounted.err;
  EXPECT_LT(uncounted.frames, 44100);
}

// Chunked files: an odd-sized chunk and its pad byte before the sound chunk (WAV and AIFF),
// whole and cut; a data size of 0 with the frames after it (more than 131072 bytes of them, so
// that a size patched in the wrong byte order shows) read whole; a sound chunk that declares no
// frames followed by a well-formed chunk is empty, not sound.
TEST(SoundRead, ChunkedFilesWithOddChunksAndEmptySizes) {
  TempDir dir;
  const long frames = 40000;  // 160000 bytes of 16-bit stereo
  const std::string wav = dir.file("ref.wav"), aiff = dir.file("ref.aiff");
  ASSERT_TRUE(write_tone(wav, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 2, 44100, frames));
  ASSERT_TRUE(write_tone(aiff, SF_FORMAT_AIFF | SF_FORMAT_PCM_16, 2, 44100, frames));
  const Reference ref = reference(wav);
  ASSERT_EQ(reference(aiff).samples, ref.samples);
  const std::string w = read_file(wav), a = read_file(aiff);
  const size_t wdata = w.find("data"), assnd = a.find("SSND");
  ASSERT_NE(wdata, std::string::npos);
  ASSERT_NE(assnd, std::string::npos);

  // An odd chunk of 5 bytes and its pad byte, just before the sound chunk.
  std::string wodd = w.substr(0, wdata) + "zodd" + le32(5) + "abcde" + '\0' + w.substr(wdata);
  put32(wodd, 4, get32(wodd, 4, false) + 14, false);
  std::string aodd = a.substr(0, assnd) + "ZODD" + be32(5) + "abcde" + '\0' + a.substr(assnd);
  put32(aodd, 4, get32(aodd, 4, true) + 14, true);
  for (const auto &file : {std::make_pair("odd.wav", wodd), std::make_pair("odd.aiff", aodd)}) {
    const std::string path = dir.file(file.first);
    write_file(path, file.second);
    const Read whole = read(path);
    EXPECT_TRUE(whole.ok) << file.first << ": " << whole.err;
    EXPECT_TRUE(same_sound(whole, ref)) << file.first;
    for (const size_t at : {file.second.size() - 1, file.second.size() / 2}) {
      write_file(path, file.second.substr(0, at));
      const Read cut = read(path);
      EXPECT_FALSE(cut.ok) << file.first << " cut at " << at;
      EXPECT_NE(cut.err.find(" of 40000 frames read"), std::string::npos) << cut.err;
    }
  }

  // Data size 0, the frames after it: read as the whole file.
  std::string wzero = w, azero = a;
  put32(wzero, wdata + 4, 0, false);
  put32(wzero, 4, 0, false);
  put32(azero, assnd + 4, 8, true);
  put32(azero, 4, 0, true);
  for (const auto &file : {std::make_pair("zero.wav", wzero), std::make_pair("zero.aiff", azero)}) {
    const std::string path = dir.file(file.first);
    write_file(path, file.second);
    const Read r = read(path);
    EXPECT_TRUE(r.ok) << file.first << ": " << r.err;
    EXPECT_TRUE(same_sound(r, ref)) << file.first << ": " << r.frames << " frames";
    const Read f = read_through_fifo(dir, file.second);
    EXPECT_TRUE(same_sound(f, ref)) << file.first << " through a FIFO: " << f.err;
  }

  // An empty sound chunk, then a comment chunk: no frames.
  const std::string list = "LIST" + le32(12) + "INFOICMT" + le32(0);
  std::string wempty = w.substr(0, wdata) + "data" + le32(0) + list;
  put32(wempty, 4, static_cast<uint32_t>(wempty.size() - 8), false);
  const std::string id3 = "ID3 " + be32(10) + "ID3" + std::string(7, '\0');
  std::string aempty = a.substr(0, assnd) + "SSND" + be32(8) + std::string(8, '\0') + id3;
  put32(aempty, 4, static_cast<uint32_t>(aempty.size() - 8), true);
  for (const auto &file :
       {std::make_pair("empty.wav", wempty), std::make_pair("empty.aiff", aempty)}) {
    const std::string path = dir.file(file.first);
    write_file(path, file.second);
    const Read r = read(path);
    EXPECT_FALSE(r.ok) << file.first;
    EXPECT_EQ(r.frames, 0) << file.first;
    EXPECT_NE(r.err.find("its header declares no frames"), std::string::npos) << r.err;
  }
}

// Ogg: a chain of streams is read stream after stream; streams of other channel counts are
// refused with the reason; a file cut exactly at a page boundary (Vorbis and Opus), a page
// removed or a page damaged is refused, each with its reason.
TEST(SoundRead, OggPagesAndChains) {
  TempDir dir;
  const std::string a = dir.file("a.ogg"), b = dir.file("b.ogg"), c = dir.file("c.ogg"),
                    o = dir.file("o.opus");
  ASSERT_TRUE(write_tone(a, SF_FORMAT_OGG | SF_FORMAT_VORBIS, 1, 44100, 200000));
  ASSERT_TRUE(write_tone(b, SF_FORMAT_OGG | SF_FORMAT_VORBIS, 1, 44100, 12345));
  ASSERT_TRUE(write_tone(c, SF_FORMAT_OGG | SF_FORMAT_VORBIS, 2, 44100, 12345));
  ASSERT_TRUE(write_tone(o, SF_FORMAT_OGG | SF_FORMAT_OPUS, 2, 48000, 48000));
  const Reference ra = reference(a), rb = reference(b);
  ASSERT_EQ(ra.samples.size(), 200000u);
  ASSERT_EQ(rb.samples.size(), 12345u);

  const std::string chain = dir.file("ab.ogg");
  write_file(chain, read_file(a) + read_file(b));
  const Read r = read(chain);
  EXPECT_TRUE(r.ok) << r.err;
  std::vector<float> both = ra.samples;
  both.insert(both.end(), rb.samples.begin(), rb.samples.end());
  EXPECT_EQ(r.samples, both);
  const Read f = read_through_fifo(dir, read_file(a) + read_file(b));
  EXPECT_EQ(f.samples, both) << f.err;

  // A chain of two-channel streams holds the second one's frames in place, channel by channel,
  // and its header counts both.
  const std::string c2 = dir.file("c2.ogg");
  ASSERT_TRUE(write_tone(c2, SF_FORMAT_OGG | SF_FORMAT_VORBIS, 2, 44100, 22050));
  write_file(chain, read_file(c2) + read_file(c));
  const Read two = read(chain);
  ASSERT_TRUE(two.ok) << two.err;
  EXPECT_EQ(two.header.count, zhost::SoundCount::exact);
  EXPECT_EQ(two.header.frames, 22050 + 12345);
  const Reference rc = reference(c);
  ASSERT_EQ(two.samples.size(), 2 * 22050 + rc.samples.size());
  EXPECT_TRUE(std::equal(rc.samples.begin(), rc.samples.end(), two.samples.begin() + 2 * 22050));

  // Streams of another channel count or rate are refused at open(), with the reason.
  const std::string d48 = dir.file("d48.ogg");
  ASSERT_TRUE(write_tone(d48, SF_FORMAT_OGG | SF_FORMAT_VORBIS, 1, 48000, 4800));
  const std::string at = "the stream at byte " + std::to_string(read_file(a).size()) + ": ";
  for (const auto &row : {std::make_pair(c, at + "2 channels at 44100 Hz after 1 at 44100 Hz"),
                          std::make_pair(d48, at + "1 channels at 48000 Hz after 1 at 44100 Hz")}) {
    write_file(chain, read_file(a) + read_file(row.first));
    const Read mixed = read(chain);
    EXPECT_FALSE(mixed.opened);
    EXPECT_EQ(mixed.err, "can't read " + chain + ": " + row.second +
                             " (a buffer~ holds one channel count and rate)");
  }

  struct Row {
    std::string name, bytes, reason;
  };
  std::vector<Row> rows;
  for (const std::string &path : {a, o}) {
    const std::string bytes = read_file(path);
    std::vector<size_t> pages;
    for (size_t at = bytes.find("OggS"); at != std::string::npos; at = bytes.find("OggS", at + 1))
      pages.push_back(at);
    ASSERT_GE(pages.size(), 4u) << path;
    const size_t mid = pages[pages.size() / 2];
    rows.push_back({path + " cut at a page", bytes.substr(0, mid), "the stream is cut short"});
    rows.push_back({path + " a page removed", bytes.substr(0, pages[2]) + bytes.substr(pages[3]),
                    "a page is missing before byte " + std::to_string(pages[2])});
    std::string damaged = bytes;
    damaged[mid + 40] = static_cast<char>(damaged[mid + 40] ^ 0x55);
    rows.push_back({path + " a page damaged", damaged,
                    "the page at byte " + std::to_string(mid) + " is damaged"});
    rows.push_back({path + " cut inside a page", bytes.substr(0, mid + 30),
                    "the file ends inside the page at byte " + std::to_string(mid)});
    rows.push_back({path + " a byte after the last page", bytes + "x",
                    "the file ends inside the page at byte " + std::to_string(bytes.size())});
  }
  for (const Row &row : rows) {
    const std::string path = dir.file("bad.ogg");
    write_file(path, row.bytes);
    const Read bad = read(path);
    EXPECT_FALSE(bad.ok) << row.name;
    EXPECT_EQ(bad.err, "can't read " + path + ": " + row.reason) << row.name;
  }
}

// A header that declares more than the 2^31 samples a buffer~ holds (6.2 hours of 48 kHz stereo
// RF64 and W64, as sparse files) is refused by open(), before its samples are read, naming the
// limit.
TEST(SoundRead, HeadersBeyondTheBufferAreRefusedWithTheLimit) {
  TempDir dir;
  const long long frames = 1100000000;  // 2.2e9 samples in 2 channels
  struct Row {
    const char *name;
    int format;
  };
  for (const Row &row : {Row{"big.rf64", SF_FORMAT_RF64 | SF_FORMAT_PCM_16},
                         Row{"big.w64", SF_FORMAT_W64 | SF_FORMAT_PCM_16}}) {
    const std::string path = dir.file(row.name);
    ASSERT_TRUE(write_tone(path, row.format, 2, 48000, 10));
    std::string bytes = read_file(path);
    const bool w64 = (row.format & SF_FORMAT_TYPEMASK) == SF_FORMAT_W64;
    const size_t data = bytes.find("data");
    ASSERT_NE(data, std::string::npos);
    const size_t start = data + (w64 ? 24 : 8);
    const uint64_t size = static_cast<uint64_t>(frames) * 4;
    auto put64 = [&](size_t at, uint64_t v) {
      for (int i = 0; i < 8; ++i)
        bytes[at + static_cast<size_t>(i)] = static_cast<char>(v >> (8 * i));
    };
    if (w64) {
      put64(16, start + size);
      put64(data + 16, size + 24);
    } else {
      ASSERT_EQ(bytes.substr(12, 4), "ds64");
      put64(20, start + size - 8);
      put64(28, size);
      put64(36, static_cast<uint64_t>(frames));
    }
    write_file(path, bytes.substr(0, start));
    ASSERT_EQ(truncate(path.c_str(), static_cast<off_t>(start + size)), 0);
    const Read r = read(path);
    EXPECT_FALSE(r.opened) << row.name;
    EXPECT_EQ(r.err, "can't read " + path +
                         ": its header declares 1100000000 frames, more than the 2147483648 "
                         "samples a buffer~ holds (1073741824 frames of 2 channels)")
        << row.name;
    EXPECT_TRUE(r.samples.empty());
  }
}

// Size fields and frame counts. A 32-bit size of 0x7F000000 or more that runs past the end is a
// streaming writer's placeholder, read to the end; one below is a size, and the file is cut. A
// count of frames (NIST, AVR) is never a placeholder: one beyond the file is a cut, one beyond
// the buffer's 2^31 samples is refused as such.
TEST(SoundRead, SizeFieldsAndFrameCounts) {
  TempDir dir;
  const std::string wav = dir.file("t.wav");
  ASSERT_TRUE(write_tone(wav, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 2, 44100, 22050));
  const Reference ref = reference(wav);
  const std::string w = read_file(wav);
  const size_t data = w.find("data");
  ASSERT_NE(data, std::string::npos);
  struct Row {
    std::string name, bytes, reason;  // "": read whole
  };
  std::vector<Row> rows;
  for (const uint32_t size : {0x7F000000u, 0x7EFFFFFFu}) {
    std::string b = w;
    put32(b, data + 4, size, false);
    rows.push_back({"data size " + std::to_string(size), b,
                    size == 0x7F000000u ? "" : "22050 of 532676607 frames read"});
  }
  // NIST: 1.2e9 stereo frames declared over 100 kB of samples, and a count cut short.
  const std::string nist = dir.file("t.nist");
  ASSERT_TRUE(write_tone(nist, SF_FORMAT_NIST | SF_FORMAT_PCM_16, 2, 44100, 25000));
  const std::string n = read_file(nist);
  const size_t count = n.find("sample_count -i ");
  ASSERT_NE(count, std::string::npos);
  std::string huge = n;
  huge.replace(count + 16, 5, "1200000000");
  huge.erase(1019, 5);  // the header keeps its length (zeros after "end_head")
  rows.push_back({"nist count 1.2e9", huge,
                  "its header declares 1200000000 frames, more than the 2147483648 samples a "
                  "buffer~ holds (1073741824 frames of 2 channels)"});
  rows.push_back({"nist cut", n.substr(0, n.size() - 3997), "24000 of 25000 frames read"});
  // AVR: a frame count of 0xFFFFFFFF, cut at 50000 bytes.
  const std::string avr = dir.file("t.avr");
  ASSERT_TRUE(write_tone(avr, SF_FORMAT_AVR | SF_FORMAT_PCM_16, 2, 44100, 25000));
  std::string a = read_file(avr);
  put32(a, 26, 0xffffffffu, true);
  rows.push_back({"avr count 0xffffffff", a.substr(0, 50000),
                  "its header declares 4294967295 frames, more than the 2147483648 samples a "
                  "buffer~ holds (1073741824 frames of 2 channels)"});
  for (const Row &row : rows) {
    const std::string path = dir.file("r.bin");
    write_file(path, row.bytes);
    const Read r = read(path);
    if (row.reason.empty()) {
      EXPECT_TRUE(r.ok) << row.name << ": " << r.err;
      EXPECT_TRUE(same_sound(r, ref)) << row.name;
    } else {
      EXPECT_FALSE(r.ok) << row.name;
      EXPECT_EQ(r.err, "can't read " + path + ": " + row.reason) << row.name;
    }
  }
}

// A sample dump's packets are checked before libsndfile decodes them (it prints to standard
// output for a damaged one and reads on): a damaged byte in any packet, the first or a later
// one, is refused naming the packet; a cut dump is refused with the count of its frames.
TEST(SoundRead, SampleDumpPackets) {
  TempDir dir;
  const std::string sds = dir.file("t.sds");
  ASSERT_TRUE(write_tone(sds, SF_FORMAT_SDS | SF_FORMAT_PCM_16, 1, 44100, 4410));
  const std::string whole = read_file(sds);
  ASSERT_TRUE(read(sds).ok);
  struct Row {
    size_t at;  // the byte damaged: in packet (at - 21) / 127
    const char *reason;
  };
  for (const Row &row : {Row{21 + 60, "sample dump packet 0 is damaged"},
                         Row{21 + 127 * 5 + 40, "sample dump packet 5 is damaged"},
                         Row{21 + 127 * 10, "sample dump packet 10 is damaged"},
                         Row{21 + 127 * 20 + 125, "sample dump packet 20 is damaged"}}) {
    std::string b = whole;
    b[row.at] = static_cast<char>(b[row.at] ^ 0x01);
    write_file(sds, b);
    const Read r = read(sds);
    EXPECT_FALSE(r.ok) << row.at;
    EXPECT_EQ(r.err, "can't read " + sds + ": " + row.reason);
  }
  write_file(sds, whole.substr(0, 21 + 127 * 3));
  const Read cut = read(sds);
  EXPECT_FALSE(cut.ok);
  EXPECT_EQ(cut.err, "can't read " + sds + ": 120 of 4410 frames read");
}

// libsndfile through its virtual I/O has no file name and looks for a resource fork "._" in the
// working folder when a file's first bytes name no container (an MP3 that starts with a frame):
// the reader never lets it, so an empty "._" and a ".AppleDouble" folder beside change nothing.
TEST(SoundRead, NoResourceForkIsLookedForInTheWorkingFolder) {
  TempDir dir;
  const std::string mp3 = dir.file("v.mp3");
  ASSERT_TRUE(run("sox -D -n -r 44100 -c 1 -C 128 '" + mp3 + "' synth 0.5 sine 440 2>/dev/null"));
  ASSERT_EQ(read_file(mp3).substr(0, 1), "\xff");
  const Read before = read(mp3);
  ASSERT_TRUE(before.ok) << before.err;
  write_file(dir.file("._"), "");
  ASSERT_EQ(::mkdir(dir.file(".AppleDouble").c_str(), 0700), 0);
  char was[4096];
  ASSERT_NE(getcwd(was, sizeof was), nullptr);
  ASSERT_EQ(chdir(dir.path.c_str()), 0);
  const Read r = read("v.mp3");
  write_file("junk", std::string(4000, 'j'));
  const Read junk = read("junk");
  ASSERT_EQ(chdir(was), 0);
  EXPECT_TRUE(r.ok) << r.err;
  EXPECT_EQ(r.samples, before.samples);
  EXPECT_FALSE(junk.opened);
  EXPECT_EQ(junk.err, "can't read junk: Format not recognised.");
}

// open() gives the header before any sample is decoded: the rate, the channels and the frames,
// exact where the file counts them; an MP3 that stores no count has libsndfile's estimate from
// its size, and a FLAC stream that stores no length none.
TEST(SoundRead, TheHeaderComesBeforeTheSamples) {
  TempDir dir;
  const std::string wav = dir.file("t.wav"), flac = dir.file("t.flac"), cbr = dir.file("c.mp3"),
                    vbr = dir.file("v.mp3");
  ASSERT_TRUE(write_tone(wav, SF_FORMAT_WAV | SF_FORMAT_PCM_24, 3, 48000, 12345));
  ASSERT_TRUE(write_tone(flac, SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 1, 44100, 4410));
  std::string f = read_file(flac);
  f[21] = static_cast<char>(f[21] & 0xf0);  // the 36-bit sample count, bytes 21-25
  f.replace(22, 4, std::string(4, '\0'));
  write_file(flac, f);
  ASSERT_TRUE(run("sox -D -n -r 44100 -c 2 -C 128 '" + cbr + "' synth 0.5 sine 440 2>/dev/null"));
  ASSERT_TRUE(run("sox -D -n -r 22050 -c 1 -C -4.2 '" + vbr + "' synth 0.5 sine 440 2>/dev/null"));
  struct Row {
    std::string path;
    double rate;
    long channels;
    zhost::SoundCount count;
    long long frames;  // -1: libsndfile's estimate, checked against its own
  };
  const Row rows[] = {{wav, 48000, 3, zhost::SoundCount::exact, 12345},
                      {flac, 44100, 1, zhost::SoundCount::unknown, 0},
                      {cbr, 44100, 2, zhost::SoundCount::estimate, -1},
                      {vbr, 22050, 1, zhost::SoundCount::exact, 11025}};
  for (const Row &row : rows) {
    zhost::SoundFile s;
    ASSERT_TRUE(s.open(row.path)) << s.error();
    EXPECT_EQ(s.header().rate, row.rate) << row.path;
    EXPECT_EQ(s.header().channels, row.channels) << row.path;
    EXPECT_EQ(s.header().count, row.count) << row.path;
    SF_INFO info{};
    SNDFILE *own = sf_open(row.path.c_str(), SFM_READ, &info);
    ASSERT_NE(own, nullptr);
    sf_close(own);
    EXPECT_EQ(s.header().frames, row.frames < 0 ? info.frames : row.frames) << row.path;
    EXPECT_EQ(s.frames(), 0);
    ASSERT_TRUE(s.read()) << s.error();
    if (row.count == zhost::SoundCount::exact) {
      EXPECT_EQ(s.frames(), row.frames);
    }
    EXPECT_FALSE(s.read());  // once
  }
}
