// The containers and encodings that the installed libsndfile writes, for the reader's tests and
// the tool that writes their fixtures, and libsndfile's own reads to compare with.
#ifndef ZHOST_TESTS_SOUND_FORMATS_H
#define ZHOST_TESTS_SOUND_FORMATS_H

#include <sndfile.h>
#include <unistd.h>

#include <string>
#include <thread>
#include <vector>

// Calls `each(major, subtype)` for every major/subtype pair libsndfile writes at `channels`
// (44100 Hz); `major.format | subtype.format` is the pair's format.
template <class Each> void for_each_writable_format(int channels, Each each) {
  int majors = 0, subs = 0;
  sf_command(nullptr, SFC_GET_FORMAT_MAJOR_COUNT, &majors, sizeof majors);
  sf_command(nullptr, SFC_GET_FORMAT_SUBTYPE_COUNT, &subs, sizeof subs);
  for (int m = 0; m < majors; ++m) {
    SF_FORMAT_INFO major{};
    major.format = m;
    sf_command(nullptr, SFC_GET_FORMAT_MAJOR, &major, sizeof major);
    for (int s = 0; s < subs; ++s) {
      SF_FORMAT_INFO sub{};
      sub.format = s;
      sf_command(nullptr, SFC_GET_FORMAT_SUBTYPE, &sub, sizeof sub);
      SF_INFO info{};
      info.channels = channels;
      info.samplerate = 44100;
      info.format = major.format | sub.format;
      if (sf_format_check(&info)) each(major, sub);
    }
  }
}

// Every frame libsndfile decodes of `f` (interleaved), which it then closes.
inline std::vector<float> read_and_close(SNDFILE *f, int channels) {
  std::vector<float> out, buf(65536 * static_cast<size_t>(channels));
  for (;;) {
    const sf_count_t n = sf_readf_float(f, buf.data(), 65536);
    if (n <= 0) break;
    out.insert(out.end(), buf.begin(), buf.begin() + n * channels);
  }
  sf_close(f);
  return out;
}

// libsndfile's own read of `bytes` handed to it through a pipe (from which it decodes an MPEG
// stream to its end; from a file it stops at its estimate of the frames). false when it cannot
// open them.
inline bool read_through_pipe(const std::string &bytes, SF_INFO &info, std::vector<float> &out) {
  int fds[2];
  if (pipe(fds) != 0) return false;
  std::thread writer([&bytes, fd = fds[1]] {
    for (size_t done = 0; done < bytes.size();) {
      const ssize_t w = ::write(fd, bytes.data() + done, bytes.size() - done);
      if (w <= 0) break;
      done += static_cast<size_t>(w);
    }
    ::close(fd);
  });
  info = SF_INFO();
  SNDFILE *f = sf_open_fd(fds[0], SFM_READ, &info, 1);
  if (f)
    out = read_and_close(f, info.channels);
  else
    ::close(fds[0]);
  writer.join();
  return f != nullptr;
}

#endif
