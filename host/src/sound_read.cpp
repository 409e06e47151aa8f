// Reading a sound file whole. libsndfile decodes and parses the header; whether the file is
// complete is judged from its parse: the byte where its decoder starts reading the samples (seen
// through its virtual I/O), the frames it declares, what its log says of a decoder that gave up,
// and, for the containers whose header states the data's size, that size read next to the
// samples libsndfile found (a small parser per container family, in a table, where libsndfile
// tells nothing that shows a cut). libsndfile counts only the frames that are there (for most
// containers it takes the count from the file's length), so that stated size is what shows a
// cut.
//
// Streams that a writer could not finish are read whole: a 32-bit size field of 0x7F000000 or
// more that runs past the end of the file (alone, or with the container's own size) is a
// placeholder (0x7FFFF000, 0x7F000050, 0x80000000, 0xFFFFFFFF, or one rounded down to whole
// frames; 64-bit fields from 2^62 up); a file whose data size is 0 with bytes after it that are
// no chunk is read as if the size covered them; a CAF streamed with a copy of its header after
// the samples is read with the size that copy states. Ogg files are walked page by page with
// libogg first; a chain of streams is read stream by stream.
#include "sound_read.h"

#include <fcntl.h>
#include <ogg/ogg.h>
#include <sndfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <utility>
#include <vector>

namespace zhost {
namespace detail {

namespace {

// Size fields from this value up, when the file ends before them, mean "length unknown".
constexpr uint64_t kPlaceholder = 0x7F000000u;
// A 64-bit size field means "length unknown" only from this value up (all ones, as a rule).
constexpr uint64_t kWidePlaceholder = uint64_t{1} << 62;
bool is_placeholder(uint64_t field, bool wide) {
  return field >= (wide ? kWidePlaceholder : kPlaceholder);
}
// What a pipe may bring: its bytes are held until the file is decoded.
constexpr uint64_t kMaxPipeBytes = uint64_t{1} << 32;
// At most 2^31 samples, as buffer~ holds them.
constexpr sf_count_t kMaxSamples = sf_count_t{1} << 31;

// The file's bytes with random access: a regular file through its descriptor, anything else
// (standard input from a pipe, a FIFO) read whole into memory first.
class FileBytes {
 public:
  FileBytes() = default;
  FileBytes(const FileBytes &) = delete;
  FileBytes &operator=(const FileBytes &) = delete;
  ~FileBytes() {
    if (fd_ >= 0) ::close(fd_);
  }

  // errno on failure, 0 on success.
  int open(const char *path) {
    fd_ = std::strcmp(path, "-") == 0 ? fcntl(0, F_DUPFD_CLOEXEC, 3)
                                      : ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd_ < 0) return errno;
    struct stat st;
    if (fstat(fd_, &st) != 0) return errno;
    regular_ = S_ISREG(st.st_mode);
    if (regular_) {
      size_ = static_cast<uint64_t>(st.st_size);
      return 0;
    }
    try {
      char buf[65536];
      for (;;) {
        const ssize_t n = ::read(fd_, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return errno;
        if (n == 0) break;
        if (bytes_.size() + static_cast<size_t>(n) > kMaxPipeBytes) return EFBIG;
        bytes_.append(buf, static_cast<size_t>(n));
      }
    } catch (const std::bad_alloc &) {
      return ENOMEM;
    }
    size_ = bytes_.size();
    return 0;
  }

  bool regular() const { return regular_; }
  uint64_t size() const { return size_; }

  size_t read_at(uint64_t at, void *p, size_t n) const {
    if (at >= size_) return 0;
    n = static_cast<size_t>(std::min<uint64_t>(n, size_ - at));
    if (!regular_) {
      std::memcpy(p, bytes_.data() + at, n);
      return n;
    }
    size_t done = 0;
    while (done < n) {
      const ssize_t r =
          pread(fd_, static_cast<char *>(p) + done, n - done, static_cast<off_t>(at + done));
      if (r < 0 && errno == EINTR) continue;
      if (r <= 0) break;
      done += static_cast<size_t>(r);
    }
    return done;
  }

  bool equal_at(uint64_t at, const void *p, size_t n) const {
    unsigned char buf[64];
    return n <= sizeof buf && read_at(at, buf, n) == n && std::memcmp(buf, p, n) == 0;
  }

 private:
  int fd_ = -1;
  bool regular_ = false;
  uint64_t size_ = 0;
  std::string bytes_;
};

uint64_t get(const unsigned char *p, int bytes, bool big) {
  uint64_t v = 0;
  for (int i = 0; i < bytes; ++i)
    v |= static_cast<uint64_t>(p[i]) << (8 * (big ? bytes - 1 - i : i));
  return v;
}

uint64_t get_at(const FileBytes &s, uint64_t at, int bytes, bool big, bool *ok = nullptr) {
  unsigned char b[8] = {0};
  const bool got =
      bytes <= 8 && s.read_at(at, b, static_cast<size_t>(bytes)) == static_cast<size_t>(bytes);
  if (ok) *ok = got;
  return got ? get(b, bytes, big) : 0;
}

// What libsndfile reads: a window [base, base + length) of the file's bytes, with the size
// field of `patch_len` bytes at `patch_at` (in the window) replaced by `patch`. It notes where
// the first read after `watch()` starts (the decoder's first sample byte).
struct ByteView {
  const FileBytes *src = nullptr;
  uint64_t base = 0, length = 0;
  sf_count_t pos = 0;
  uint64_t patch_at = 0;
  size_t patch_len = 0;
  unsigned char patch[8] = {0};
  bool watching = false;
  long long first_read = -1;

  ByteView(const FileBytes &s, uint64_t at, uint64_t len) : src(&s), base(at), length(len) {}
  void watch() {
    watching = true;
    first_read = -1;
  }
  void set_patch(uint64_t at, int len, bool big, uint64_t v) {
    for (int k = 0; k < len; ++k)
      patch[k] = static_cast<unsigned char>(v >> (8 * (big ? len - 1 - k : k)));
    patch_at = at;
    patch_len = static_cast<size_t>(len);
  }
};
sf_count_t vio_length(void *u) {
  return static_cast<sf_count_t>(static_cast<ByteView *>(u)->length);
}
sf_count_t vio_seek(sf_count_t off, int whence, void *u) {
  ByteView *c = static_cast<ByteView *>(u);
  const sf_count_t base = whence == SEEK_SET   ? 0
                          : whence == SEEK_CUR ? c->pos
                                               : static_cast<sf_count_t>(c->length);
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
  if (from < c->length) {
    const size_t want =
        static_cast<size_t>(std::min<uint64_t>(static_cast<uint64_t>(n), c->length - from));
    got = c->src->read_at(c->base + from, p, want);
  }
  for (size_t k = 0; k < c->patch_len; ++k)
    if (c->patch_at + k >= from && c->patch_at + k < from + got)
      static_cast<unsigned char *>(p)[c->patch_at + k - from] = c->patch[k];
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

// The sound data that a header declares: where it starts, how many bytes, and its frames when
// the header counts them itself (-1: only bytes). `field` is the size field it was read from,
// `outer` the container's own size field (for the placeholder rule); where the size field is
// (field_len 0: not known), its byte order, and what it counts beyond the sound data.
struct Declared {
  bool known = false;
  uint64_t start = 0, bytes = 0, field = 0, outer = 0;
  long long frames = -1;
  uint64_t field_at = 0, field_adds = 0;
  int field_len = 0;
  bool field_big = false, wide = false;  // wide: 64-bit size fields
  std::string damage;                    // a header that cannot be right: why
  uint64_t end() const { return start + bytes; }
};

// A header's own statement of its sound data: where it starts, its bytes (the size field), and
// its frames when it counts them (-1: only bytes).
Declared stated(uint64_t start, uint64_t bytes, long long frames = -1) {
  Declared d;
  d.known = true;
  d.start = start;
  d.bytes = d.field = bytes;
  d.frames = frames;
  return d;
}

// A chunk's size field at `field_at`, of `len` bytes; the chunk's data starts at `data`, after
// `skip` bytes of the chunk's own (AIFF's offset and block size, CAF's edit count). `inclusive`:
// the size counts the chunk's header of `head` bytes.
Declared chunk_at(const FileBytes &s, uint64_t field_at, int len, bool big, uint64_t data,
                  uint64_t skip, bool inclusive = false, uint64_t head = 0) {
  Declared d;
  bool ok = false;
  uint64_t size = get_at(s, field_at, len, big, &ok);
  if (!ok) return d;
  if (inclusive) {
    if (size < head) return d;
    size -= head;
  }
  d.known = true;
  d.field = size;
  d.start = data + std::min(skip, size);
  d.bytes = size - std::min(skip, size);
  d.field_at = field_at;
  d.field_len = len;
  d.field_big = big;
  d.wide = len == 8;
  d.field_adds = (inclusive ? head : 0) + std::min(skip, size);
  return d;
}

// Walks chunks from `pos` (a tag of `tag_len` bytes, then a size field of `size_len` bytes) to
// the one whose tag begins with `tag`. `inclusive`: the size counts the chunk's own header.
Declared find_chunk(const FileBytes &s, uint64_t pos, const char *tag, int tag_len, int size_len,
                    bool big, uint64_t align, bool inclusive, uint64_t skip = 0) {
  const uint64_t head = static_cast<uint64_t>(tag_len + size_len);
  for (int i = 0; i < 10000 && pos + head <= s.size(); ++i) {
    unsigned char c[24];
    if (s.read_at(pos, c, head) != head) break;
    uint64_t size = get(c + tag_len, size_len, big);
    if (inclusive) {
      if (size < head) break;
      size -= head;
    }
    if (std::memcmp(c, tag, 4) == 0)
      return chunk_at(s, pos + static_cast<uint64_t>(tag_len), size_len, big, pos + head, skip,
                      inclusive, head);
    const uint64_t next = (pos + head + size + align - 1) / align * align;
    if (next <= pos) break;
    pos = next;
  }
  return {};
}

// Whether the bytes from `pos` to the end of the file are whole chunks of printable tags (each
// padded to `align`), as a header that declares no data leaves them when it is finished.
bool chunks_to_end(const FileBytes &s, uint64_t pos, bool big, uint64_t align) {
  for (int i = 0; i < 10000; ++i) {
    if (pos == s.size() || (align > 1 && pos + 1 == s.size())) return true;
    unsigned char c[8];
    if (s.read_at(pos, c, 8) != 8) return false;
    for (int k = 0; k < 4; ++k)
      if (c[k] < 0x20 || c[k] > 0x7e) return false;
    const uint64_t next = (pos + 8 + get(c + 4, 4, big) + align - 1) / align * align;
    if (next > s.size()) return false;
    pos = next;
  }
  return false;
}

// What the header says of the sound data, given the bytes and the byte where libsndfile's
// decoder began reading the samples (`data_at`, -1 when not seen). Per container family: the
// size field next to the samples libsndfile found, or, where libsndfile says nothing that shows
// a cut, the container's own statement of its length.
struct Context {
  const FileBytes &s;
  const unsigned char *h;  // the first 128 bytes (zero past the end)
  size_t n;
  long long data_at;
  bool is(size_t at, const char *tag, size_t len = 4) const {
    return n >= at + len && std::memcmp(h + at, tag, len) == 0;
  }
  uint64_t at() const { return static_cast<uint64_t>(data_at); }
  bool tag_before(uint64_t back, const char *tag, size_t len = 4) const {
    return data_at >= static_cast<long long>(back) && s.equal_at(at() - back, tag, len);
  }
};

Declared riff(const Context &c) {
  const bool big = c.h[3] == 'X';
  Declared d = c.tag_before(8, "data") ? chunk_at(c.s, c.at() - 4, 4, big, c.at(), 0)
                                       : find_chunk(c.s, 12, "data", 4, 4, big, 2, false);
  d.outer = get(c.h + 4, 4, big);
  return d;
}

Declared rf64(const Context &c) {
  Declared d = riff(c);
  if (d.known && d.field == 0xffffffffu && c.is(12, "ds64")) {
    // The 64-bit sizes after the ds64 chunk's header: RIFF size, data size, sample count.
    Declared wide = chunk_at(c.s, 28, 8, false, d.start, 0);
    if (wide.known) {
      wide.outer = get_at(c.s, 20, 8, false);
      d = wide;
    }
  }
  return d;
}

Declared w64(const Context &c) {  // Sony Wave64: 16-byte GUIDs, sizes that count their header
  if (c.n < 40) return {};
  Declared d = c.tag_before(24, "data") ? chunk_at(c.s, c.at() - 8, 8, false, c.at(), 0, true, 24)
                                        : find_chunk(c.s, 40, "data", 16, 8, false, 8, true);
  d.outer = get(c.h + 16, 8, false);
  return d;
}

Declared aiff(const Context &c) {
  // SSND: its size, then an offset to the samples and a block size.
  Declared d;
  if (c.tag_before(16, "SSND") && get_at(c.s, c.at() - 8, 4, true) == 0)
    d = chunk_at(c.s, c.at() - 12, 4, true, c.at() - 8, 8);
  else
    d = find_chunk(c.s, 12, "SSND", 4, 4, true, 2, false, 8);
  if (d.known && d.bytes > 0 && d.field > 8) {
    const uint64_t offset = std::min(get_at(c.s, d.start - 8, 4, true), d.bytes);
    d.start += offset;
    d.bytes -= offset;
    d.field_adds += offset;
  }
  d.outer = get(c.h + 4, 4, true);
  return d;
}

Declared svx(const Context &c) {
  Declared d = c.tag_before(8, "BODY") ? chunk_at(c.s, c.at() - 4, 4, true, c.at(), 0)
                                       : find_chunk(c.s, 12, "BODY", 4, 4, true, 2, false);
  d.outer = get(c.h + 4, 4, true);
  return d;
}

Declared au(const Context &c) {
  if (c.n < 12) return {};
  const bool big = c.h[0] == '.';
  Declared d = stated(get(c.h + 4, 4, big), get(c.h + 8, 4, big));
  d.field_at = 8;
  d.field_len = 4;
  d.field_big = big;
  return d;
}

Declared caf(const Context &c) {
  // The data chunk: an 8-byte size, then a 4-byte edit count. The size field is not patched: a
  // CAF that declares no data is read only through a later copy of its header (see below).
  Declared d = c.tag_before(16, "data") ? chunk_at(c.s, c.at() - 12, 8, true, c.at() - 4, 4)
                                        : find_chunk(c.s, 8, "data", 4, 8, true, 1, false, 4);
  d.field_len = 0;
  return d;
}

// A NIST header field: "<name> -i <value>" or "<name> -s<length> <value>".
long long nist_field(const char *text, const char *name) {
  for (const char *p = std::strstr(text, name); p; p = std::strstr(p + 1, name)) {
    if (p != text && p[-1] != '\n') continue;
    const char *q = p + std::strlen(name);
    if (std::strncmp(q, " -i ", 4) == 0) return std::atoll(q + 4);
    if (std::strncmp(q, " -s", 3) == 0) {
      q += 3;
      while (*q >= '0' && *q <= '9') ++q;
      if (*q == ' ') return std::atoll(q + 1);
    }
  }
  return -1;
}

Declared nist(const Context &c) {
  char text[1025] = {0};
  c.s.read_at(0, text, 1024);
  const long long count = nist_field(text, "sample_count"),
                  chans = nist_field(text, "channel_count"),
                  width = nist_field(text, "sample_n_bytes");
  // The samples start where libsndfile found them (the header's own length when not seen), and
  // not before the header's end.
  const long long header = c.data_at >= 0 ? c.data_at : std::atoll(text + 8);
  const char *end = std::strstr(text, "end_head");
  if (end && header < end - text + 8) {
    Declared d;
    d.damage = "its header is damaged: its samples would start at byte " + std::to_string(header) +
               ", inside the header";
    return d;
  }
  if (header <= 0 || count < 0 || count > (1LL << 40) || chans <= 0 || chans > 1024 || width <= 0 ||
      width > 8)
    return {};
  return stated(static_cast<uint64_t>(header), static_cast<uint64_t>(count * chans * width), count);
}

Declared avr(const Context &c) {
  if (c.n < 30) return {};
  const uint64_t chans = get(c.h + 12, 2, true) ? 2 : 1, bits = get(c.h + 14, 2, true);
  const uint64_t frames = get(c.h + 26, 4, true);
  return stated(128, frames * chans * ((bits + 7) / 8), static_cast<long long>(frames));
}

Declared wve(const Context &c) {  // Psion: mono A-law, one byte a frame
  if (c.n < 22) return {};
  const uint64_t bytes = get(c.h + 18, 4, true);
  return stated(32, bytes, static_cast<long long>(bytes));
}

Declared voc(const Context &c) {
  // Blocks: a type byte (0 ends), a 24-bit size; sound blocks 1 (2 bytes of parameters) and 9
  // (12 bytes of parameters). libsndfile reads the first sound block, and on to the end of the
  // file when its size falls short (as sox writes it): the file is cut only when it ends before
  // that block does.
  if (c.n < 22) return {};
  uint64_t pos = get(c.h + 20, 2, false);
  for (int i = 0; i < 100000 && pos < c.s.size(); ++i) {
    unsigned char b[4] = {0};
    if (c.s.read_at(pos, b, 4) < 1 || b[0] == 0) break;
    const uint64_t size = get(b + 1, 3, false), params = b[0] == 9 ? 12 : b[0] == 1 ? 2 : 0;
    if (params) return stated(pos + 4 + std::min(params, size), size - std::min(params, size));
    pos += 4 + size;
  }
  return {};
}

Declared sds(const Context &c) {
  // MIDI sample dump: a 21-byte header, then packets of 127 bytes carrying 120 bytes of samples
  // in 7-bit groups.
  if (c.n < 21 || c.h[0] != 0xf0 || c.h[1] != 0x7e || c.h[3] != 0x01) return {};
  const uint64_t bits = c.h[6], frames = c.h[10] | (c.h[11] << 7) | (c.h[12] << 14);
  const uint64_t per_sample = (bits + 6) / 7, per_packet = per_sample ? 120 / per_sample : 0;
  if (per_packet == 0) return {};
  return stated(21, (frames + per_packet - 1) / per_packet * 127, static_cast<long long>(frames));
}

Declared mpc2k(const Context &c) {  // Akai MPC 2000: 16-bit, mono or stereo
  if (c.n < 42) return {};
  const uint64_t frames = get(c.h + 30, 4, false);
  return stated(42, frames * (c.h[21] ? 2 : 1) * 2, static_cast<long long>(frames));
}

Declared mat4(const Context &c) {
  // Two matrices, the rate and the samples, each: type, rows, columns, imaginary flag, name
  // length (32 bits each), name, values. The type's tens digit gives the value size.
  if (c.n < 20) return {};
  const bool big = get(c.h, 4, false) > 9999;
  uint64_t pos = 0;
  Declared d;
  for (int m = 0; m < 2; ++m) {
    unsigned char mh[20];
    if (c.s.read_at(pos, mh, sizeof mh) != sizeof mh) return {};
    const uint64_t kind = get(mh, 4, big), rows = get(mh + 4, 4, big), cols = get(mh + 8, 4, big),
                   name = get(mh + 16, 4, big);
    static const uint64_t kSize[] = {8, 4, 4, 2, 2, 1};
    const uint64_t p = (kind / 10) % 10;
    if (p > 5) return {};
    d = stated(pos + 20 + name, rows * cols * kSize[p] * (get(mh + 12, 4, big) ? 2 : 1),
               static_cast<long long>(cols));
    pos = d.end();
  }
  return d;
}

Declared mat5(const Context &c) {
  // The samples are the values of the last data element: its type and size (32 bits each) come
  // just before them.
  if (c.n < 128 || c.data_at < 136) return {};
  const bool big = c.h[126] == 'M';
  const uint64_t kind = get_at(c.s, c.at() - 8, 4, big);
  if (kind == 0 || kind > 15) return {};
  return stated(c.at(), get_at(c.s, c.at() - 4, 4, big));
}

// The containers whose header states the data's length, by libsndfile's type.
struct Family {
  int type;
  Declared (*declared)(const Context &);
};
const Family kFamilies[] = {
    {SF_FORMAT_WAV, riff},  {SF_FORMAT_WAVEX, riff},  {SF_FORMAT_RF64, rf64},
    {SF_FORMAT_W64, w64},   {SF_FORMAT_AIFF, aiff},   {SF_FORMAT_SVX, svx},
    {SF_FORMAT_AU, au},     {SF_FORMAT_CAF, caf},     {SF_FORMAT_NIST, nist},
    {SF_FORMAT_AVR, avr},   {SF_FORMAT_WVE, wve},     {SF_FORMAT_VOC, voc},
    {SF_FORMAT_SDS, sds},   {SF_FORMAT_MPC2K, mpc2k}, {SF_FORMAT_MAT4, mat4},
    {SF_FORMAT_MAT5, mat5},
};
// Containers whose samples run to the end of the file, with no length stated.
bool runs_to_end(int type) {
  return type == SF_FORMAT_IRCAM || type == SF_FORMAT_PAF || type == SF_FORMAT_PVF ||
         type == SF_FORMAT_XI;
}

Declared declared_data(const FileBytes &s, int type, long long data_at) {
  unsigned char h[128] = {0};
  const size_t n = s.read_at(0, h, sizeof h);
  const Context c{s, h, n, data_at};
  for (const Family &f : kFamilies)
    if (f.type == type) return f.declared(c);
  return {};
}

// Bytes per frame of the fixed-size encodings; 0 for the others.
uint64_t frame_bytes(const SF_INFO &info) {
  uint64_t b = 0;
  switch (info.format & SF_FORMAT_SUBMASK) {
    case SF_FORMAT_PCM_S8:
    case SF_FORMAT_PCM_U8:
    case SF_FORMAT_ULAW:
    case SF_FORMAT_ALAW:
    case SF_FORMAT_DPCM_8: b = 1; break;
    case SF_FORMAT_PCM_16:
    case SF_FORMAT_DPCM_16: b = 2; break;
    case SF_FORMAT_PCM_24: b = 3; break;
    case SF_FORMAT_PCM_32:
    case SF_FORMAT_FLOAT: b = 4; break;
    case SF_FORMAT_DOUBLE: b = 8; break;
    default: break;
  }
  return b * static_cast<uint64_t>(info.channels);
}

// The streams of an Ogg file: each a run of pages from a first page to a last one of every
// logical stream it holds. The file is whole when every page is there with its checksum right
// and the next sequence number of its stream, and each stream ends with its last page.
struct OggLinks {
  std::vector<std::pair<uint64_t, uint64_t>> links;  // start, length
  std::string damage;                                // "" or what is wrong
};

OggLinks ogg_links(const FileBytes &s) {
  OggLinks out;
  ogg_sync_state sync;
  ogg_sync_init(&sync);
  std::vector<std::pair<long, long>> streams;  // serial, next page number; -1 once ended
  uint64_t fed = 0, pos = 0, link_start = 0;
  bool open_link = false;
  for (;;) {
    ogg_page page;
    const long r = ogg_sync_pageseek(&sync, &page);
    if (r == 0) {
      if (fed == s.size()) break;
      const size_t want = static_cast<size_t>(std::min<uint64_t>(65536, s.size() - fed));
      char *buf = ogg_sync_buffer(&sync, static_cast<long>(want));
      if (!buf) {
        out.damage = "out of memory";
        break;
      }
      const size_t got = s.read_at(fed, buf, want);
      ogg_sync_wrote(&sync, static_cast<long>(got));
      fed += got;
      if (got == 0) break;
      continue;
    }
    if (r < 0) {
      out.damage = s.equal_at(pos, "OggS", 4)
                       ? "the page at byte " + std::to_string(pos) + " is damaged"
                       : "no Ogg page at byte " + std::to_string(pos);
      break;
    }
    const long serial = ogg_page_serialno(&page), number = ogg_page_pageno(&page);
    auto it = std::find_if(streams.begin(), streams.end(),
                           [serial](const std::pair<long, long> &e) { return e.first == serial; });
    if (ogg_page_bos(&page)) {
      const bool all_ended =
          std::all_of(streams.begin(), streams.end(),
                      [](const std::pair<long, long> &e) { return e.second < 0; });
      if (open_link && all_ended) {  // the next stream of a chain
        out.links.emplace_back(link_start, pos - link_start);
        streams.clear();
        it = streams.end();
      }
      if (!open_link || all_ended) link_start = pos;
      open_link = true;
      if (it != streams.end()) {
        out.damage = "the page at byte " + std::to_string(pos) + " starts a stream twice";
        break;
      }
      streams.emplace_back(serial, number);
      it = streams.end() - 1;
    }
    if (it == streams.end() || it->second < 0 || it->second != number) {
      out.damage = "a page is missing before byte " + std::to_string(pos);
      break;
    }
    it->second = ogg_page_eos(&page) ? -1 : number + 1;
    pos += static_cast<uint64_t>(r);
  }
  ogg_sync_clear(&sync);
  if (!out.damage.empty()) return out;
  if (pos < s.size())
    out.damage = "the file ends inside the page at byte " + std::to_string(pos);
  else if (!open_link || std::any_of(streams.begin(), streams.end(),
                                     [](const std::pair<long, long> &e) { return e.second >= 0; }))
    out.damage = "the stream is cut short";
  else
    out.links.emplace_back(link_start, pos - link_start);
  return out;
}

// A MIDI sample dump's packets: F0 7E <channel> 02 <number> <120 bytes> <checksum> F7, the
// checksum the XOR of the bytes from 7E to the last sample byte. The index of the first damaged
// packet, or -1. (libsndfile reads past a damaged packet, saying so only on standard output.)
long sds_damaged(const FileBytes &s, const Declared &d) {
  const uint64_t end = std::min(d.end(), s.size());
  unsigned char p[127];
  long index = 0;
  for (uint64_t at = d.start; at + sizeof p <= end; at += sizeof p, ++index) {
    if (s.read_at(at, p, sizeof p) != sizeof p) return index;
    unsigned char sum = 0;
    for (size_t k = 1; k <= 124; ++k) sum = static_cast<unsigned char>(sum ^ p[k]);
    if (p[0] != 0xf0 || p[1] != 0x7e || p[3] != 0x02 || p[126] != 0xf7 || (sum & 0x7f) != p[125])
      return index;
  }
  return -1;
}

// Everything that libsndfile decodes of a view of the file.
struct Decoded {
  SF_INFO info{};
  Samples data;
  sf_count_t got = 0, limit = 0;
  bool counted = false, too_long = false;
  long long data_at = -1;  // the decoder's first read, in the view
  int error = SF_ERR_NO_ERROR;
  std::string reason;   // of an error, or why nothing was decoded
  std::string stopped;  // the decoder's own error, where it gave up without one
};

std::string samples_limit(long channels) {
  return "more than the " + std::to_string(kMaxSamples) + " samples a buffer~ holds (" +
         std::to_string(kMaxSamples / channels) + " frames of " + std::to_string(channels) +
         (channels == 1 ? " channel)" : " channels)");
}
std::string declares_too_many(long long frames, long channels) {
  return "its header declares " + std::to_string(frames) + " frames, " + samples_limit(channels);
}

// Opens the view with libsndfile and decodes all of it. false when nothing could be decoded
// (the reason is set); true otherwise, with the decoder's error, if any, in `error`.
bool decode(ByteView &view, Decoded &r) {
  SF_VIRTUAL_IO io = {vio_length, vio_seek, vio_read, vio_write, vio_tell};
  view.pos = 0;
  view.watching = false;
  SndFile f(sf_open_virtual(&io, SFM_READ, &r.info, &view));
  if (!f) {
    r.reason = sf_strerror(nullptr);
    return false;
  }
  const SF_INFO &info = r.info;
  if (info.channels <= 0 || info.samplerate <= 0 || info.frames < 0) {
    r.reason = "unsupported size";
    return false;
  }
  r.limit = kMaxSamples / info.channels;
  // FLAC and Ogg streams may store no length: libsndfile then gives the largest count.
  r.counted = info.frames < SF_COUNT_MAX;
  if (r.counted && info.frames > r.limit) {
    r.reason = declares_too_many(info.frames, info.channels);
    return false;
  }
  const size_t chans = static_cast<size_t>(info.channels);
  sf_count_t room = r.counted ? std::max<sf_count_t>(info.frames, 1) : 65536;
  r.data.reset(
      static_cast<float *>(std::malloc(static_cast<size_t>(room) * chans * sizeof(float))));
  view.watch();
  while (r.data) {
    const sf_count_t n =
        sf_readf_float(f.get(), r.data.get() + static_cast<size_t>(r.got) * chans, room - r.got);
    if (n <= 0) break;
    r.got += n;
    if (r.got < room) continue;
    if (r.counted) break;
    if (room >= r.limit) {
      r.too_long = true;
      break;
    }
    room = std::min(r.limit, room * 2);
    if (!resize(r.data, static_cast<size_t>(room) * chans)) r.data.reset();
  }
  r.data_at = view.first_read;
  r.error = sf_error(f.get());
  if (r.error != SF_ERR_NO_ERROR) r.reason = sf_strerror(f.get());
  // A decoder that gave up on damaged data says so only in libsndfile's log: FLAC stops at a
  // damaged frame ("aborted") and reads as if the stream ended there. (A stream that merely
  // loses sync past its last frame, as libsndfile's own writer to a pipe leaves it, ends
  // normally.)
  std::string log(16384, '\0');
  sf_command(f.get(), SFC_GET_LOG_INFO, &log[0], static_cast<int>(log.size()));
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
  if (!r.data) {
    r.reason = "out of memory";
    return false;
  }
  return true;
}

// A CAF streamed by a writer that could not go back holds its header again after the samples,
// that copy stating the data's size; the samples sit just before it, after another copy of the
// header as long as the first. The view of that header and its samples, with the size patched
// in, or false.
bool streamed_caf(const FileBytes &s, const Declared &d, ByteView &view) {
  if (!d.known || d.bytes != 0 || d.start >= s.size() || d.start < 16) return false;
  unsigned char head[16];
  if (s.read_at(0, head, sizeof head) != sizeof head) return false;
  // The last copy of the header's first bytes.
  uint64_t last = 0;
  std::vector<unsigned char> buf(65536 + sizeof head);
  for (uint64_t at = d.start; at < s.size(); at += 65536) {
    const size_t got = s.read_at(at, buf.data(), buf.size());
    for (size_t k = 0; k + sizeof head <= got; ++k)
      if (std::memcmp(buf.data() + k, head, sizeof head) == 0) last = at + k;
  }
  if (last == 0) return false;
  // The data chunk of that copy: at the same place as in the first header.
  bool ok = false;
  const uint64_t size = get_at(s, last + d.field_at, 8, true, &ok);
  if (!ok || size <= 4 || size - 4 > last || last + d.start != s.size()) return false;
  // The samples end just before that copy, or a pad byte before it (an odd count of bytes).
  const uint64_t samples = size - 4;
  for (uint64_t pad = 0; pad < 2; ++pad) {
    if (last < samples + pad + d.start) return false;
    const uint64_t copy = last - samples - pad - d.start;
    if (!s.equal_at(copy, head, sizeof head)) continue;
    view = ByteView(s, copy, d.start + samples);
    view.set_patch(d.field_at, 8, true, size);
    return true;
  }
  return false;
}

}  // namespace

bool read_sound(const char *path, SoundRead &out, bool &opened, std::string *err) {
  out = SoundRead();
  opened = false;
  const std::string what = std::string("can't read ") + path + ": ";
  auto refuse = [&](const std::string &why) {
    if (err) *err = what + why;
    return false;
  };
  FileBytes src;
  if (const int e = src.open(path)) return refuse(std::strerror(e));
  if (src.size() == 0) return refuse("the file is empty");

  // Sound that was read, for the caller also when the file is refused.
  Decoded r;
  auto hand_over = [&]() {
    opened = true;
    out.frames = static_cast<long>(r.got);
    out.channels = r.info.channels;
    out.sr = r.info.samplerate;
    out.samples = r.data.release();
  };

  // An Ogg file is checked page by page first: libsndfile's own check gives no reason, and a
  // failed open of a damaged Vorbis stream leaks in libvorbis. A chain is read stream by stream.
  unsigned char magic[4] = {0};
  const bool ogg = src.read_at(0, magic, 4) == 4 && std::memcmp(magic, "OggS", 4) == 0;
  if (ogg) {
    const OggLinks chain = ogg_links(src);
    if (!chain.damage.empty()) return refuse(chain.damage);
    for (size_t k = 0; k < chain.links.size(); ++k) {
      const std::string which =
          chain.links.size() > 1
              ? "the stream at byte " + std::to_string(chain.links[k].first) + ": "
              : "";
      ByteView view(src, chain.links[k].first, chain.links[k].second);
      Decoded link;
      const bool decoded = decode(view, link);
      std::string damage;
      if (!decoded)
        damage = link.reason;
      else if (link.error != SF_ERR_NO_ERROR)
        damage = link.reason + " (after " + std::to_string(link.got) + " frames)";
      else if (link.counted && link.got < link.info.frames)
        damage =
            std::to_string(link.got) + " of " + std::to_string(link.info.frames) + " frames read";
      else if (k > 0 &&
               (link.info.channels != r.info.channels || link.info.samplerate != r.info.samplerate))
        damage = std::to_string(link.info.channels) + " channels at " +
                 std::to_string(link.info.samplerate) + " Hz after " +
                 std::to_string(r.info.channels) + " at " + std::to_string(r.info.samplerate) +
                 " Hz (a buffer~ holds one channel count and rate)";
      else if (k > 0 && r.got + link.got > r.limit)
        damage = "the chained streams hold " + samples_limit(r.info.channels);
      if (k == 0 && decoded) {
        r = std::move(link);
      } else if (decoded && damage.empty() && link.got > 0) {
        const size_t chans = static_cast<size_t>(r.info.channels);
        if (!resize(r.data, static_cast<size_t>(r.got + link.got) * chans)) {
          damage = "out of memory";
        } else {
          std::memcpy(r.data.get() + static_cast<size_t>(r.got) * chans, link.data.get(),
                      static_cast<size_t>(link.got) * chans * sizeof(float));
          r.got += link.got;
        }
      }
      if (!damage.empty()) {
        if (r.data) hand_over();
        return refuse(which + damage);
      }
    }
    hand_over();
    if (r.got == 0) return refuse("it holds no frames");
    return true;
  }

  ByteView view(src, 0, src.size());
  if (!decode(view, r)) {
    // A named regular file by its name: libsndfile finds a Sound Designer II file's resource
    // fork beside it.
    if (!src.regular() || std::strcmp(path, "-") == 0) return refuse(r.reason);
    SF_INFO info{};
    SndFile f(sf_open(path, SFM_READ, &info));
    if (!f || (info.format & SF_FORMAT_TYPEMASK) != SF_FORMAT_SD2) return refuse(r.reason);
    // Read through libsndfile's own file access; the data fork holds nothing else to check.
    r = Decoded();
    r.info = info;
    if (info.channels <= 0 || info.frames <= 0 || info.frames > kMaxSamples / info.channels)
      return refuse(info.frames > 0 ? declares_too_many(info.frames, info.channels)
                                    : "it holds no frames");
    r.data.reset(static_cast<float *>(std::malloc(
        static_cast<size_t>(info.frames) * static_cast<size_t>(info.channels) * sizeof(float))));
    if (!r.data) return refuse("out of memory");
    r.got = std::max<sf_count_t>(0, sf_readf_float(f.get(), r.data.get(), info.frames));
    const int error = sf_error(f.get());
    const std::string reason = error ? sf_strerror(f.get()) : "";
    hand_over();
    if (error) return refuse(reason);
    if (out.frames < info.frames)
      return refuse(std::to_string(out.frames) + " of " + std::to_string(info.frames) +
                    " frames read");
    return true;
  }
  const int type = r.info.format & SF_FORMAT_TYPEMASK;
  Declared d = declared_data(src, type, r.data_at);
  if (!d.damage.empty()) {
    hand_over();
    return refuse(d.damage);
  }

  bool patched = false;
  if (r.got == 0 && d.known && d.bytes == 0 && src.size() > d.start) {
    ByteView whole(src, 0, src.size());
    bool reread = false;
    if (type == SF_FORMAT_CAF) {
      reread = streamed_caf(src, d, whole);
    } else if (d.field_len) {
      // A header that declares no sound data, with data after it that is no chunk (a writer that
      // could not go back to fill in the size): read as if it declared all that follows.
      const bool chunked = type == SF_FORMAT_WAV || type == SF_FORMAT_WAVEX ||
                           type == SF_FORMAT_RF64 || type == SF_FORMAT_AIFF;
      const bool big = type == SF_FORMAT_AIFF || (chunked && magic[3] == 'X');
      if (!chunked || !chunks_to_end(src, d.start, big, 2)) {
        uint64_t v = src.size() - d.start + d.field_adds;
        if (d.field_len == 4) v = std::min<uint64_t>(v, 0xffffffffu);
        whole.set_patch(d.field_at, d.field_len, d.field_big, v);
        reread = true;
      }
    }
    Decoded again;
    if (reread && decode(whole, again) && again.got > 0 && again.error == SF_ERR_NO_ERROR &&
        (type != SF_FORMAT_CAF || !again.counted || again.got == again.info.frames)) {
      r = std::move(again);
      patched = true;
    }
  }
  hand_over();
  const sf_count_t got = r.got;
  if (r.too_long) return refuse("it holds " + samples_limit(r.info.channels));
  // Sound written a second time where the samples start: a writer streaming to a pipe wrote its
  // header again. Those bytes are no sound.
  if (!patched && r.data_at > 0 && type != SF_FORMAT_SDS) {
    unsigned char head[12];
    const size_t len = static_cast<size_t>(std::min<long long>(r.data_at, sizeof head));
    if (len >= 4 && src.read_at(0, head, len) == len &&
        src.equal_at(static_cast<uint64_t>(r.data_at), head, len))
      return refuse("its header is written again at byte " + std::to_string(r.data_at) +
                    ", where its sound data starts (a stream whose writer could not go back)");
  }

  if (patched) return true;
  const uint64_t per_frame = frame_bytes(r.info);
  if (type == SF_FORMAT_OGG)
    return refuse("no Ogg page at byte 0 (" + std::to_string(got) + " frames read)");

  const std::string frames_read = std::to_string(got) + " of ";
  // The header's length against the file's.
  const bool placeholder =
      (is_placeholder(d.field, d.wide) || is_placeholder(d.outer, d.wide)) && d.end() > src.size();
  if (d.known && !placeholder && d.end() > src.size()) {
    long long declared = d.frames;
    const uint64_t present = src.size() > d.start ? src.size() - d.start : 0;
    if (declared < 0 && per_frame) declared = static_cast<long long>(d.bytes / per_frame);
    if (declared < 0 && present)
      declared = static_cast<long long>(static_cast<double>(d.bytes) * static_cast<double>(got) /
                                        static_cast<double>(present));
    if (declared > r.limit) return refuse(declares_too_many(declared, r.info.channels));
    long long present_frames = got;
    if (declared > 0 && declared <= got &&
        d.bytes > 0)  // a decoder that made up the missing frames
      present_frames =
          static_cast<long long>(static_cast<double>(present) * static_cast<double>(declared) /
                                 static_cast<double>(d.bytes));
    if (declared <= present_frames) {
      const uint64_t missing = d.end() - src.size();
      return refuse("the file ends " + std::to_string(missing) +
                    (missing == 1 ? " byte" : " bytes") +
                    " before the end of the sound data its header declares");
    }
    return refuse(std::to_string(present_frames) + " of " + std::to_string(declared) +
                  " frames read");
  }
  // Where the samples run to the end of the file, a part of a frame left over shows a cut.
  // (24-bit PAF is stored in blocks of 32 frames.)
  if (runs_to_end(type) && per_frame > 1 && r.data_at >= 0 &&
      (type != SF_FORMAT_PAF || (r.info.format & SF_FORMAT_SUBMASK) != SF_FORMAT_PCM_24)) {
    const uint64_t start = static_cast<uint64_t>(r.data_at);
    const uint64_t tail = src.size() > start ? (src.size() - start) % per_frame : 0;
    if (tail)
      return refuse("the file ends " + std::to_string(tail) + (tail == 1 ? " byte" : " bytes") +
                    " into a frame");
  }
  if (type == SF_FORMAT_SDS && d.known) {
    const long bad = sds_damaged(src, d);
    if (bad >= 0) return refuse("sample dump packet " + std::to_string(bad) + " is damaged");
  }
  if (r.error != SF_ERR_NO_ERROR)
    return refuse(r.counted ? frames_read + std::to_string(r.info.frames) + " frames read (" +
                                  r.reason + ")"
                            : r.reason + " (after " + std::to_string(got) + " frames)");
  if (r.counted && got < r.info.frames)
    return refuse(frames_read + std::to_string(r.info.frames) + " frames read");
  if (!r.stopped.empty())
    return refuse("the decoder stopped after " + std::to_string(got) + " frames: " + r.stopped);
  if (got == 0) {
    return refuse(d.known && d.bytes == 0 ? "its header declares no frames" : "it holds no frames");
  }
  return true;
}

}  // namespace detail
}  // namespace zhost
