// The host's sound-file reader: what "buffer~", the patch command "input" and commands such as
// "zhost analyse" read a sound file with. A file is read whole or refused: an accepted file
// gives every frame it holds (exactly what libsndfile decodes of it), a file cut or damaged
// where that can be seen is refused with the reason.
//
// Two steps, so that a caller can judge the header before any sample is decoded:
//
//   zhost::SoundFile f;
//   if (!f.open(path)) fail(f.error());         // the header: rate, channels, frame count
//   ... check settings against f.header() ...
//   if (!f.read()) fail(f.error());             // every frame, or the reason
//   float *samples = f.release();               // frames() x channels, interleaved
//
// "-" is standard input. A pipe or FIFO is read whole (into memory) by open(). Messages read
// "can't read <path>: <reason>".
#ifndef ZHOST_SOUND_FILE_H
#define ZHOST_SOUND_FILE_H

#include <memory>
#include <string>

namespace zhost {

// How far a header's frame count holds.
enum class SoundCount {
  exact,     // read() gives exactly header().frames frames, or fails
  estimate,  // a guess from the file's size (an MPEG file that stores no count): read() gives
             // what the file holds, which may be more or fewer
  unknown,   // the file states none (a FLAC or Ogg stream that stores no length): frames is 0
};

struct SoundHeader {
  double rate = 0;       // Hz
  long channels = 0;     // 1 or more
  long long frames = 0;  // see `count`
  SoundCount count = SoundCount::unknown;
};

class SoundFile {
 public:
  SoundFile();
  ~SoundFile();
  SoundFile(const SoundFile &) = delete;
  SoundFile &operator=(const SoundFile &) = delete;

  // Opens the file and reads its header. false (error() says why) when it cannot be opened, is
  // no sound file libsndfile reads, or its header already shows it cannot be held (more than
  // the 2^31 samples a buffer~ holds, a chain of Ogg streams of different rates or channel
  // counts, a damaged Ogg page). Call once.
  bool open(const std::string &path);
  // After a successful open().
  const SoundHeader &header() const;

  // Decodes every frame. false (error() says why) when the file is cut, damaged or holds no
  // frame; samples() then holds what could be decoded (maybe nothing). Call once, after open().
  bool read();
  long frames() const;  // frames decoded
  const float *samples() const;
  // The decoded samples (frames() x header().channels, interleaved), from std::malloc: the
  // caller frees them with std::free. Null when there are none.
  float *release();

  const std::string &error() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace zhost

#endif
