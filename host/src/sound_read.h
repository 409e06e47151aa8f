// Reading a sound file whole, for buffer~: every frame that the file holds, or a reason.
#ifndef ZHOST_SOUND_READ_H
#define ZHOST_SOUND_READ_H

#include <string>

namespace zhost {
namespace detail {

struct SoundRead {
  float *samples = nullptr;  // interleaved, from std::malloc: the caller frees them
  long frames = 0;
  long channels = 1;
  double sr = 0;
};

// Reads `path` ("-": standard input) with libsndfile. true when every frame that the header
// declares is there and the decoder reported no error. On false, `err` says why ("can't read
// <path>: ..."); `out` then holds what was read (maybe nothing) when the file could be opened,
// and `opened` says so.
bool read_sound(const char *path, SoundRead &out, bool &opened, std::string *err);

}  // namespace detail
}  // namespace zhost

#endif
