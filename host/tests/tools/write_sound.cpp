// Writes a test tone with libsndfile, to a file or to standard output (a pipe, so the writer
// cannot go back to fill in its sizes):
//   zt_write_sound <major> <subtype> <channels> <rate> <frames> <path|->
//   zt_write_sound --list <channels>    every major/subtype pair libsndfile writes, in hex
// Channel c holds a sine of 220 * (c + 1) Hz at half scale.
#include <sndfile.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "host/tests/sound_formats.h"

int main(int argc, char **argv) {
  if (argc == 3 && std::strcmp(argv[1], "--list") == 0) {
    for_each_writable_format(
        std::atoi(argv[2]), [](const SF_FORMAT_INFO &major, const SF_FORMAT_INFO &sub) {
          std::printf("%x %x %s %s\n", major.format, sub.format, major.extension, sub.name);
        });
    return 0;
  }
  if (argc != 7) {
    std::fprintf(stderr, "usage: zt_write_sound major subtype channels rate frames path|-\n");
    return 2;
  }
  SF_INFO info{};
  info.format =
      static_cast<int>(std::strtol(argv[1], nullptr, 16) | std::strtol(argv[2], nullptr, 16));
  info.channels = std::atoi(argv[3]);
  info.samplerate = std::atoi(argv[4]);
  const long frames = std::atol(argv[5]);
  SNDFILE *f = std::strcmp(argv[6], "-") == 0 ? sf_open_fd(1, SFM_WRITE, &info, 0)
                                              : sf_open(argv[6], SFM_WRITE, &info);
  if (!f) {
    std::fprintf(stderr, "zt_write_sound: %s\n", sf_strerror(nullptr));
    return 1;
  }
  std::vector<float> buf(static_cast<size_t>(frames) * static_cast<size_t>(info.channels));
  for (long i = 0; i < frames; ++i)
    for (int c = 0; c < info.channels; ++c)
      buf[static_cast<size_t>(i * info.channels + c)] = static_cast<float>(
          0.5 * std::sin(2 * M_PI * 220.0 * (c + 1) * static_cast<double>(i) / info.samplerate));
  const sf_count_t n = sf_writef_float(f, buf.data(), frames);
  const int closed = sf_close(f);
  return n == frames && closed == 0 ? 0 : 1;
}
