// The containers and encodings that the installed libsndfile writes, for the reader's tests and
// the tool that writes their fixtures, and libsndfile's own read to compare with.
#ifndef ZHOST_TESTS_SOUND_FORMATS_H
#define ZHOST_TESTS_SOUND_FORMATS_H

#include <sndfile.h>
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

#endif
