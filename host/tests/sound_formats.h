// The containers and encodings that the installed libsndfile writes, for the reader's tests and
// the tool that writes their fixtures.
#ifndef ZHOST_TESTS_SOUND_FORMATS_H
#define ZHOST_TESTS_SOUND_FORMATS_H

#include <sndfile.h>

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

#endif
