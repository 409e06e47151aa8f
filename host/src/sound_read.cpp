// Reading a sound file whole. libsndfile decodes and parses the header; whether the file is
// complete is judged from its parse: the byte where its decoder starts reading the samples (seen
// through its virtual I/O), the frames it declares, what its log says of a decoder that gave up,
// and, for the containers whose header states the data's size, that size read next to the
// samples libsndfile found (a small parser per container family, sound_containers.cpp).
// libsndfile counts only the frames that are there (for most containers it takes the count from
// the file's length), so that stated size is what shows a cut.
//
// Streams that a writer could not finish are read whole: a 32-bit size field of 0x7F000000 or
// more that runs past the end of the file (alone, or with the container's own size) is a
// placeholder (0x7FFFF000, 0x7F000050, 0x80000000, 0xFFFFFFFF, or one rounded down to whole
// frames; 64-bit fields from 2^62 up); a file whose data size is 0 with bytes after it that are
// no chunk is read as if the size covered them; a CAF streamed with a copy of its header after
// the samples is read with the size that copy states. Ogg files are walked page by page with
// libogg first; a chain of streams is read stream by stream.
//
// libsndfile opened through its virtual I/O has no file name, and when a file's first bytes
// name no container it looks for a resource fork "._" in the working folder. So every file is
// first opened by a path under /proc/self/fd, beside which no such fork exists; a container
// that it names by its first bytes (all but MPEG) is then opened again through the virtual I/O,
// and an MPEG file is decoded from that path. (libsndfile decodes an MPEG file that stores no
// frame count only as far as its estimate of the frames from the file's size; through a pipe it
// would decode the whole stream, but its reading of an MPEG header from a pipe overruns a
// buffer.)
#include <sndfile.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "sound_containers.h"
#include "zhost/sound_file.h"

namespace zhost {

using namespace sound;

namespace {

// What libsndfile reads: a window of the file's bytes with a size field patched. It notes where
// the first read after `watch()` starts (the decoder's first sample byte).
struct ByteView {
  const FileBytes *src = nullptr;
  Window w;
  sf_count_t pos = 0;
  bool watching = false;
  long long first_read = -1;
  unsigned char patch[8] = {0};

  ByteView() = default;
  ByteView(const FileBytes &s, const Window &window) : src(&s), w(window) {
    for (int k = 0; k < w.patch_len; ++k)
      patch[k] =
          static_cast<unsigned char>(w.patch >> (8 * (w.patch_big ? w.patch_len - 1 - k : k)));
  }
  void watch() {
    watching = true;
    first_read = -1;
  }
};
sf_count_t vio_length(void *u) {
  return static_cast<sf_count_t>(static_cast<ByteView *>(u)->w.length);
}
sf_count_t vio_seek(sf_count_t off, int whence, void *u) {
  ByteView *c = static_cast<ByteView *>(u);
  const sf_count_t base = whence == SEEK_SET   ? 0
                          : whence == SEEK_CUR ? c->pos
                                               : static_cast<sf_count_t>(c->w.length);
  if (base + off < 0) return -1;
  c->pos = base + off;
  return c->pos;
}
sf_count_t vio_read(void *p, sf_count_t n, void *u) {
  ByteView *c = static_cast<ByteView *>(u);
  if (n <= 0) return 0;
  const uint64_t from = static_cast<uint64_t>(c->pos);
  if (c->watching && c->first_read < 0) c->first_read = c->pos;
  size_t got = 0;
  if (from < c->w.length) {
    const size_t want =
        static_cast<size_t>(std::min<uint64_t>(static_cast<uint64_t>(n), c->w.length - from));
    got = c->src->read_at(c->w.base + from, p, want);
  }
  const uint64_t at = c->w.patch_at;
  for (size_t k = 0; k < static_cast<size_t>(c->w.patch_len); ++k)
    if (at + k >= from && at + k < from + got)
      static_cast<unsigned char *>(p)[at + k - from] = c->patch[k];
  c->pos += static_cast<sf_count_t>(got);
  return static_cast<sf_count_t>(got);
}
sf_count_t vio_write(const void *, sf_count_t, void *) { return 0; }
sf_count_t vio_tell(void *u) { return static_cast<ByteView *>(u)->pos; }

struct SfClose {
  void operator()(SNDFILE *f) const { sf_close(f); }
};
using SndFile = std::unique_ptr<SNDFILE, SfClose>;

struct FreeSamples {
  void operator()(float *p) const { std::free(p); }
};
using Samples = std::unique_ptr<float, FreeSamples>;

// Resizes `p` to hold `count` samples; on failure leaves it as it was and returns false.
bool resize(Samples &p, size_t count) {
  float *more = static_cast<float *>(std::realloc(p.get(), count * sizeof(float)));
  if (!more) return false;
  p.release();
  p.reset(more);
  return true;
}

std::string samples_limit(long channels) {
  return "more than the " + std::to_string(kMaxSamples) + " samples a buffer~ holds (" +
         std::to_string(kMaxSamples / channels) + " frames of " + std::to_string(channels) +
         (channels == 1 ? " channel)" : " channels)");
}
std::string declares_too_many(long long frames, long channels) {
  return "its header declares " + std::to_string(frames) + " frames, " + samples_limit(channels);
}

// A file opened with libsndfile: its handle, header, and whether its frame count is one to hold
// the decoding to (FLAC and Ogg streams may store no length: libsndfile then gives the largest
// count; an MPEG file that stores none gets an estimate).
struct Opened {
  SndFile f;
  SF_INFO info{};
  bool counted = false;
  std::string reason;  // why it did not open
};

// Checks what libsndfile read of the header; false (with the reason) when it cannot be held.
bool usable(Opened &o, bool mpeg_counted) {
  const SF_INFO &info = o.info;
  if (info.channels <= 0 || info.samplerate <= 0 || info.frames < 0) {
    o.reason = "unsupported size";
    return false;
  }
  o.counted = info.frames < SF_COUNT_MAX &&
              ((info.format & SF_FORMAT_TYPEMASK) != SF_FORMAT_MPEG || mpeg_counted);
  if (o.counted && info.frames > kMaxSamples / info.channels) {
    o.reason = declares_too_many(info.frames, info.channels);
    return false;
  }
  return true;
}

bool open_view(ByteView &view, Opened &o) {
  SF_VIRTUAL_IO io = {vio_length, vio_seek, vio_read, vio_write, vio_tell};
  view.pos = 0;
  view.watching = false;
  o.f.reset(sf_open_virtual(&io, SFM_READ, &o.info, &view));
  if (!o.f) {
    o.reason = sf_strerror(nullptr);
    return false;
  }
  return usable(o, true);
}

bool open_path(const std::string &path, Opened &o, bool mpeg_counted) {
  o.f.reset(sf_open(path.c_str(), SFM_READ, &o.info));
  if (!o.f) {
    o.reason = sf_strerror(nullptr);
    return false;
  }
  return usable(o, mpeg_counted);
}

// Everything that libsndfile decodes of an opened file.
struct Decoded {
  SF_INFO info{};
  Samples data;
  sf_count_t got = 0;
  bool counted = false, too_long = false;
  long long data_at = -1;  // the decoder's first read, in the view
  int error = SF_ERR_NO_ERROR;
  std::string reason;   // of an error
  std::string stopped;  // the decoder's own error, where it gave up without one
};

// Decodes every frame of `o` (`view`: its virtual I/O, to see where the samples start). false
// when there was no memory for them.
bool decode(Opened &o, ByteView *view, Decoded &r) {
  r.info = o.info;
  r.counted = o.counted;
  const SF_INFO &info = o.info;
  const sf_count_t limit = kMaxSamples / info.channels;
  const size_t chans = static_cast<size_t>(info.channels);
  sf_count_t room = r.counted ? std::max<sf_count_t>(info.frames, 1) : 65536;
  r.data.reset(
      static_cast<float *>(std::malloc(static_cast<size_t>(room) * chans * sizeof(float))));
  if (view) view->watch();
  while (r.data) {
    const sf_count_t n =
        sf_readf_float(o.f.get(), r.data.get() + static_cast<size_t>(r.got) * chans, room - r.got);
    if (n <= 0) break;
    r.got += n;
    if (r.got < room) continue;
    if (r.counted) break;
    if (room >= limit) {
      r.too_long = true;
      break;
    }
    room = std::min(limit, room * 2);
    if (!resize(r.data, static_cast<size_t>(room) * chans)) r.data.reset();
  }
  if (view) r.data_at = view->first_read;
  r.error = sf_error(o.f.get());
  if (r.error != SF_ERR_NO_ERROR) r.reason = sf_strerror(o.f.get());
  // A decoder that gave up on damaged data says so only in libsndfile's log: FLAC stops at a
  // damaged frame ("aborted") and reads as if the stream ended there. (A stream that merely
  // loses sync past its last frame, as libsndfile's own writer to a pipe leaves it, ends
  // normally.)
  std::string log(16384, '\0');
  sf_command(o.f.get(), SFC_GET_LOG_INFO, &log[0], static_cast<int>(log.size()));
  log.resize(std::strlen(log.c_str()));
  std::string first_error;
  bool aborted = false;
  for (size_t at = 0; at < log.size();) {
    size_t end = log.find('\n', at);
    if (end == std::string::npos) end = log.size();
    const std::string line = log.substr(at, end - at);
    if (first_error.empty() && line.compare(0, 8, "ERROR : ") == 0) first_error = line.substr(8);
    if (line.find("ABORTED") != std::string::npos ||
        line.find("returned false") != std::string::npos)
      aborted = true;
    at = end + 1;
  }
  if (aborted) r.stopped = first_error.empty() ? "its data is damaged" : first_error;
  return r.data != nullptr;
}

// How a refusal names a stream of a chain of `streams` that starts at byte `at` ("" alone).
std::string stream_named(size_t streams, uint64_t at) {
  return streams > 1 ? "the stream at byte " + std::to_string(at) + ": " : "";
}

std::string bytes_text(uint64_t n) { return std::to_string(n) + (n == 1 ? " byte" : " bytes"); }

// The header's length against the file's, where `got` frames were decoded: "" or why the file
// is cut.
std::string cut_short(const FileBytes &src, const Declared &d, const SF_INFO &info,
                      sf_count_t got) {
  if (!d.known || d.placeholder(src.size()) || d.end() <= src.size()) return "";
  const uint64_t per_frame = frame_bytes(info);
  long long declared = d.frames;
  const uint64_t present = src.size() > d.start ? src.size() - d.start : 0;
  if (declared < 0 && per_frame) declared = static_cast<long long>(d.bytes / per_frame);
  if (declared < 0 && present)
    declared = static_cast<long long>(static_cast<double>(d.bytes) * static_cast<double>(got) /
                                      static_cast<double>(present));
  if (declared > kMaxSamples / info.channels) return declares_too_many(declared, info.channels);
  // A decoder that made up the missing frames: the frames that the bytes present hold.
  long long present_frames = got;
  if (d.block && declared > 0 && declared <= got)
    present_frames = static_cast<long long>(present / d.block) * d.block_frames;
  else if (declared > 0 && declared <= got && d.bytes > 0)
    present_frames =
        static_cast<long long>(static_cast<double>(present) * static_cast<double>(declared) /
                               static_cast<double>(d.bytes));
  if (declared <= present_frames)
    return "the file ends " + bytes_text(d.end() - src.size()) +
           " before the end of the sound data its header declares";
  return std::to_string(present_frames) + " of " + std::to_string(declared) + " frames read";
}

}  // namespace

struct SoundFile::Impl {
  std::string what;  // "can't read <path>: "
  std::string error;
  FileBytes src;
  SoundHeader header;
  bool opened = false, read = false;

  // How the file is decoded: the chain of Ogg streams (the first one through `view` and
  // `file`), a Sound Designer II file by its name, or one view of the file (through the virtual
  // I/O, or, for MPEG, by its path).
  bool ogg = false, by_name = false, patched = false;
  std::vector<Window> links;
  const Family *family = nullptr;
  // The views that libsndfile's handles read through: they stay in place while a handle lives.
  ByteView view, patched_view;
  bool has_view = false;
  Opened file;
  Decoded r;

  bool refuse(const std::string &why) {
    error = what + why;
    return false;
  }
  bool open(const std::string &path);
  bool open_ogg();
  bool open_file(const std::string &path);
  bool read_ogg();
  bool read_file();
  bool decoded_whole(bool declares_none);
};

bool SoundFile::Impl::open(const std::string &path) {
  what = "can't read " + path + ": ";
  if (const int e = src.open(path.c_str())) return refuse(std::strerror(e));
  if (src.size() == 0) return refuse("the file is empty");
  unsigned char magic[4] = {0};
  ogg = src.read_at(0, magic, 4) == 4 && std::memcmp(magic, "OggS", 4) == 0;
  return ogg ? open_ogg() : open_file(path);
}

// An Ogg file is checked page by page first: libsndfile's own check gives no reason, and a
// failed open of a damaged Vorbis stream leaks in libvorbis. Each stream of a chain is opened
// for its header: a buffer~ holds one channel count and rate.
bool SoundFile::Impl::open_ogg() {
  const OggLinks chain = ogg_links(src);
  if (!chain.damage.empty()) return refuse(chain.damage);
  bool counted = true;
  long long frames = 0;
  for (size_t k = 0; k < chain.links.size(); ++k) {
    const std::string which = stream_named(chain.links.size(), chain.links[k].first);
    Window w;
    w.base = chain.links[k].first;
    w.length = chain.links[k].second;
    links.push_back(w);
    // The first stream's handle is kept for read(); the others are opened again there.
    ByteView later_view;
    Opened later;
    ByteView &v = k == 0 ? view : later_view;
    Opened &o = k == 0 ? file : later;
    v = ByteView(src, w);
    if (!open_view(v, o)) return refuse(which + o.reason);
    if (k == 0) {
      header.rate = o.info.samplerate;
      header.channels = o.info.channels;
    } else if (o.info.channels != header.channels || o.info.samplerate != header.rate) {
      return refuse(which + std::to_string(o.info.channels) + " channels at " +
                    std::to_string(o.info.samplerate) + " Hz after " +
                    std::to_string(header.channels) + " at " +
                    std::to_string(static_cast<long>(header.rate)) +
                    " Hz (a buffer~ holds one channel count and rate)");
    }
    counted = counted && o.counted;
    if (o.counted) frames += o.info.frames;
    if (counted && frames > kMaxSamples / header.channels)
      return refuse(which.empty() ? declares_too_many(frames, header.channels)
                                  : "the chained streams hold " + samples_limit(header.channels));
  }
  header.frames = counted ? frames : 0;
  header.count = counted ? SoundCount::exact : SoundCount::unknown;
  return true;
}

bool SoundFile::Impl::open_file(const std::string &path) {
  // A family whose data is judged before libsndfile opens the file (which decodes the first of
  // a sample dump's packets already), told by its own header.
  for (const Family &f : families()) {
    if (!f.damaged) continue;
    const Declared d = declared_data(src, f, -1);
    if (!d.known) continue;
    const std::string why = f.damaged(src, d);
    if (!why.empty()) return refuse(why);
    // (Past the end of the file, libsndfile's decoder would make up the missing frames.)
    SF_INFO mono{};
    mono.channels = 1;
    const std::string cut = cut_short(src, d, mono, d.frames < 0 ? 0 : d.frames);
    if (!cut.empty()) return refuse(cut);
  }
  // By a path beside which no resource fork is looked for; MPEG is decoded from that handle.
  const std::string fd_path = src.fd_path();
  bool refused_by_path = false;
  if (!fd_path.empty()) {
    Opened probe;
    open_path(fd_path, probe, true);
    // A container that libsndfile does not name by its first bytes: through the virtual I/O it
    // would look for a resource fork. (One it names but refuses by path may still open through
    // the virtual I/O, as a W64 stream does whose header comes again after its data chunk's.)
    if (!probe.f && sf_error(nullptr) == SF_ERR_UNRECOGNISED_FORMAT) {
      file.reason = probe.reason;
      refused_by_path = true;
    } else if ((probe.info.format & SF_FORMAT_TYPEMASK) == SF_FORMAT_MPEG) {
      // (Its count holds only where the file states one.)
      file = std::move(probe);
      file.reason.clear();
      if (!usable(file, mpeg_counts_frames(src))) return refuse(file.reason);
    }
  }
  if (!file.f && !refused_by_path) {
    view = ByteView(src, Window{0, src.size()});
    has_view = true;
    if (!open_view(view, file) && !file.f) has_view = false;
  }
  if (!file.f) {
    // A named regular file by its name: libsndfile finds a Sound Designer II file's resource
    // fork beside it.
    if (!src.regular() || path == "-") return refuse(file.reason);
    Opened by_path;
    const bool usable_sd2 = open_path(path, by_path, true);
    if (!by_path.f || (by_path.info.format & SF_FORMAT_TYPEMASK) != SF_FORMAT_SD2)
      return refuse(file.reason);
    if (!usable_sd2) return refuse(by_path.reason);
    if (by_path.info.frames <= 0) return refuse("it holds no frames");
    file = std::move(by_path);
    by_name = true;
  } else if (!file.reason.empty()) {
    return refuse(file.reason);
  }
  family = &family_of(file.info.format & SF_FORMAT_TYPEMASK);

  // A header that declares no sound data, with the frames after it.
  if (has_view && file.counted && file.info.frames == 0) {
    Window w;
    if (streamed_window(src, *family, declared_data(src, *family, -1), w)) {
      patched_view = ByteView(src, w);
      Opened o;
      if (open_view(patched_view, o) && o.info.frames > 0) {
        file = std::move(o);
        patched = true;
      }
    }
  }
  header.rate = file.info.samplerate;
  header.channels = file.info.channels;
  header.frames = file.info.frames < SF_COUNT_MAX ? file.info.frames : 0;
  header.count = file.counted                      ? SoundCount::exact
                 : file.info.frames < SF_COUNT_MAX ? SoundCount::estimate
                                                   : SoundCount::unknown;
  return true;
}

bool SoundFile::Impl::read_ogg() {
  for (size_t k = 0; k < links.size(); ++k) {
    const std::string which = stream_named(links.size(), links[k].base);
    // The first stream is decoded from the handle open() left; each later one is opened here.
    ByteView later_view;
    Opened later;
    ByteView &v = k == 0 ? view : later_view;
    Opened &o = k == 0 ? file : later;
    Decoded link;
    std::string damage;
    if (k > 0) v = ByteView(src, links[k]);
    if (k > 0 && !open_view(v, o))
      damage = o.reason;
    else if (!decode(o, &v, link))
      damage = "out of memory";
    else if (link.error != SF_ERR_NO_ERROR)
      damage = link.reason + " (after " + std::to_string(link.got) + " frames)";
    else if (link.counted && link.got < link.info.frames)
      damage =
          std::to_string(link.got) + " of " + std::to_string(link.info.frames) + " frames read";
    else if (k > 0 && r.got + link.got > kMaxSamples / header.channels)
      damage = "the chained streams hold " + samples_limit(header.channels);
    if (k == 0 && link.data) {
      r = std::move(link);
    } else if (damage.empty() && link.got > 0) {
      const size_t chans = static_cast<size_t>(header.channels);
      if (!resize(r.data, static_cast<size_t>(r.got + link.got) * chans)) {
        damage = "out of memory";
      } else {
        std::memcpy(r.data.get() + static_cast<size_t>(r.got) * chans, link.data.get(),
                    static_cast<size_t>(link.got) * chans * sizeof(float));
        r.got += link.got;
      }
    }
    if (!damage.empty()) return refuse(which + damage);
  }
  if (r.got == 0) return refuse("it holds no frames");
  return true;
}

bool SoundFile::Impl::read_file() {
  const int type = file.info.format & SF_FORMAT_TYPEMASK;
  if (!decode(file, !has_view ? nullptr : patched ? &patched_view : &view, r))
    return refuse("out of memory");
  const sf_count_t got = r.got;
  if (by_name) {
    // Read through libsndfile's own file access; the data fork holds nothing else to check.
    if (r.error != SF_ERR_NO_ERROR) return refuse(r.reason);
    if (got < r.info.frames)
      return refuse(std::to_string(got) + " of " + std::to_string(r.info.frames) + " frames read");
    return true;
  }
  const Declared d = declared_data(src, *family, r.data_at);
  if (!d.damage.empty()) return refuse(d.damage);
  if (patched) {
    if (got > 0 && r.error == SF_ERR_NO_ERROR &&
        (family->streamed != Streamed::header_copy || got == r.info.frames))
      return true;
    r = Decoded();
    return refuse("its header declares no frames");
  }
  if (r.too_long) return refuse("it holds " + samples_limit(r.info.channels));
  // Sound written a second time where the samples start: a writer streaming to a pipe wrote its
  // header again. Those bytes are no sound. (Where the header states it, the data's start is
  // the header's: a block codec's first block is read inside libsndfile's open.) A decoder that
  // read nothing found no sound there to judge.
  const long long data_start = r.data_at < 0 ? -1
                               : d.known     ? static_cast<long long>(d.start)
                                             : r.data_at;
  if (data_start > 0) {
    unsigned char head[12];
    const size_t len = static_cast<size_t>(std::min<long long>(data_start, sizeof head));
    if (len >= 4 && src.read_at(0, head, len) == len &&
        src.equal_at(static_cast<uint64_t>(data_start), head, len))
      return refuse("its header is written again at byte " + std::to_string(data_start) +
                    ", where its sound data starts (a stream whose writer could not go back)");
  }
  if (type == SF_FORMAT_OGG)
    return refuse("no Ogg page at byte 0 (" + std::to_string(got) + " frames read)");

  const uint64_t per_frame = frame_bytes(r.info);
  const std::string cut = cut_short(src, d, r.info, got);
  if (!cut.empty()) return refuse(cut);
  // Where the samples run to the end of the file, a part of a frame (or of a block of frames)
  // left over shows a cut.
  const uint64_t unit = !d.known && family->unit ? family->unit(r.info) : 0;
  if (unit > 1 && r.data_at >= 0) {
    const uint64_t start = static_cast<uint64_t>(r.data_at);
    const uint64_t tail = src.size() > start ? (src.size() - start) % unit : 0;
    if (tail)
      return refuse("the file ends " + bytes_text(tail) +
                    (unit == per_frame ? " into a frame" : " into a block of frames"));
  }
  return decoded_whole(d.known && d.bytes == 0);
}

// What the decoder itself tells of the frames it gave.
bool SoundFile::Impl::decoded_whole(bool declares_none) {
  const sf_count_t got = r.got;
  if (r.error != SF_ERR_NO_ERROR)
    return refuse(r.counted ? std::to_string(got) + " of " + std::to_string(r.info.frames) +
                                  " frames read (" + r.reason + ")"
                            : r.reason + " (after " + std::to_string(got) + " frames)");
  if (r.counted && got < r.info.frames)
    return refuse(std::to_string(got) + " of " + std::to_string(r.info.frames) + " frames read");
  if (!r.stopped.empty())
    return refuse("the decoder stopped after " + std::to_string(got) + " frames: " + r.stopped);
  if (got == 0)
    return refuse(declares_none ? "its header declares no frames" : "it holds no frames");
  return true;
}

SoundFile::SoundFile() : impl_(new Impl) {}
SoundFile::~SoundFile() = default;

bool SoundFile::open(const std::string &path) {
  if (!impl_->what.empty()) {  // set by every open, whether it succeeded or not
    impl_->error = "can't read " + path + ": the reader was opened before";
    return false;
  }
  impl_->opened = impl_->open(path);
  return impl_->opened;
}

const SoundHeader &SoundFile::header() const { return impl_->header; }

bool SoundFile::read() {
  Impl &m = *impl_;
  if (!m.opened || m.read) {
    if (m.error.empty()) m.error = m.what + (m.opened ? "read twice" : "not opened");
    return false;
  }
  m.read = true;
  return m.ogg ? m.read_ogg() : m.read_file();
}

long SoundFile::frames() const { return impl_->r.data ? static_cast<long>(impl_->r.got) : 0; }
const float *SoundFile::samples() const { return impl_->r.data.get(); }
float *SoundFile::release() { return impl_->r.data.release(); }
const std::string &SoundFile::error() const { return impl_->error; }

}  // namespace zhost
