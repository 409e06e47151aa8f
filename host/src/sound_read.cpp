// Reading a sound file whole. libsndfile decodes; whether the file is complete is judged here,
// the same way for every container: libsndfile counts only the frames that are there (for most
// containers it even takes the frame count from the file's length), so the length the header
// declares is read from the header itself and compared with the file's length. A size field of
// 0x7F000000 or more that runs past the end of the file is the placeholder of a writer that
// streamed without knowing the length (0x7FFFF000, 0x7F000050, 0x80000000, 0xFFFFFFFF): the
// file is then read to its end, as is a FLAC or Ogg stream that stores no length.
#include "sound_read.h"

#include <fcntl.h>
#include <sndfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <utility>
#include <vector>

namespace zhost {
namespace detail {

namespace {

// Size fields from this value up, when the file ends before them, mean "length unknown".
constexpr uint64_t kPlaceholder = 0x7F000000u;
// What a pipe may bring: its bytes are held until the file is decoded.
constexpr uint64_t kMaxPipeBytes = uint64_t{1} << 32;
// At most 2^31 samples, as buffer~ holds them.
constexpr sf_count_t kMaxSamples = sf_count_t{1} << 31;

// The file's bytes with random access: a regular file through its descriptor, anything else
// (standard input from a pipe, a FIFO) read whole into memory first.
class Source {
 public:
  Source() = default;
  Source(const Source &) = delete;
  Source &operator=(const Source &) = delete;
  ~Source() {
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

 private:
  int fd_ = -1;
  bool regular_ = false;
  uint64_t size_ = 0;
  std::string bytes_;
};

// libsndfile's view of a Source.
// `patch` stands in for the bytes from `patch_at` on, when patch_len is not 0.
struct Cursor {
  const Source *src;
  sf_count_t pos;
  uint64_t patch_at = 0;
  size_t patch_len = 0;
  unsigned char patch[8] = {0};
};
sf_count_t vio_length(void *u) {
  return static_cast<sf_count_t>(static_cast<Cursor *>(u)->src->size());
}
sf_count_t vio_seek(sf_count_t off, int whence, void *u) {
  Cursor *c = static_cast<Cursor *>(u);
  const sf_count_t base = whence == SEEK_SET   ? 0
                          : whence == SEEK_CUR ? c->pos
                                               : static_cast<sf_count_t>(c->src->size());
  if (base + off < 0) return -1;
  c->pos = base + off;
  return c->pos;
}
sf_count_t vio_read(void *p, sf_count_t n, void *u) {
  Cursor *c = static_cast<Cursor *>(u);
  if (n <= 0) return 0;
  const size_t got = c->src->read_at(static_cast<uint64_t>(c->pos), p, static_cast<size_t>(n));
  const uint64_t from = static_cast<uint64_t>(c->pos);
  for (size_t k = 0; k < c->patch_len; ++k)
    if (c->patch_at + k >= from && c->patch_at + k < from + got)
      static_cast<unsigned char *>(p)[c->patch_at + k - from] = c->patch[k];
  c->pos += static_cast<sf_count_t>(got);
  return static_cast<sf_count_t>(got);
}
sf_count_t vio_write(const void *, sf_count_t, void *) { return 0; }
sf_count_t vio_tell(void *u) { return static_cast<Cursor *>(u)->pos; }

uint64_t get(const unsigned char *p, int bytes, bool big) {
  uint64_t v = 0;
  for (int i = 0; i < bytes; ++i)
    v |= static_cast<uint64_t>(p[i]) << (8 * (big ? bytes - 1 - i : i));
  return v;
}

// The sound data that a header declares: where it starts, how many bytes, and the size field
// it was read from (for the placeholder rule); frames when the header counts them itself.
// Where the size field is (field_len 0: not known), its byte order, and what it counts beyond
// the sound data.
struct Declared {
  bool known = false;
  uint64_t start = 0, bytes = 0, field = 0;
  long long frames = -1;
  uint64_t field_at = 0, field_adds = 0;
  int field_len = 0;
  bool field_big = false;
  uint64_t end() const { return start + bytes; }
};

struct Chunk {
  bool found = false;
  uint64_t data = 0, size = 0;
  uint64_t field_at = 0, adds = 0;
  int field_len = 0;
  bool big = false;
};

// Walks chunks from `pos` (a tag of `tag_len` bytes, then a size field of `size_len` bytes) to
// the one whose tag begins with `tag`. `inclusive`: the size counts the chunk's own header.
Chunk find_chunk(const Source &s, uint64_t pos, const char *tag, int tag_len, int size_len,
                 bool big, uint64_t align, bool inclusive) {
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
      return {
          true,     pos + head, size, pos + static_cast<uint64_t>(tag_len), inclusive ? head : 0,
          size_len, big};
    const uint64_t next = (pos + head + size + align - 1) / align * align;
    if (next <= pos) break;
    pos = next;
  }
  return {};
}

Declared from_chunk(const Chunk &c, uint64_t skip = 0) {
  Declared d;
  if (!c.found) return d;
  d.known = true;
  d.field = c.size;
  d.start = c.data + std::min(skip, c.size);
  d.bytes = c.size - std::min(skip, c.size);
  d.field_at = c.field_at;
  d.field_len = c.field_len;
  d.field_big = c.big;
  d.field_adds = c.adds + std::min(skip, c.size);
  return d;
}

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

// The declared data of the containers whose header states a length. Containers without one
// (IRCAM, PAF, PVF, XI, raw) give unknown: their data runs to the end of the file.
Declared declared_data(const Source &s, int type) {
  unsigned char h[128] = {0};
  const size_t n = s.read_at(0, h, sizeof h);
  auto is = [&](size_t at, const char *tag, size_t len = 4) {
    return n >= at + len && std::memcmp(h + at, tag, len) == 0;
  };
  Declared d;
  if (is(0, "RIFF") || is(0, "RIFX"))
    return from_chunk(find_chunk(s, 12, "data", 4, 4, h[3] == 'X', 2, false));
  if (is(0, "RF64") || is(0, "BW64")) {
    d = from_chunk(find_chunk(s, 12, "data", 4, 4, false, 2, false));
    if (d.known && d.field == 0xffffffffu && is(12, "ds64")) {
      // The 64-bit sizes: RIFF size, data size, sample count.
      unsigned char ds[24];
      if (s.read_at(20, ds, sizeof ds) == sizeof ds) {
        d.bytes = d.field = get(ds + 8, 8, false);
        d.field_at = 28;
        d.field_len = 8;
        d.field_big = false;
      }
    }
    return d;
  }
  if (is(0, "riff") && n >= 40)  // Sony Wave64: 16-byte GUIDs, sizes that count their header
    return from_chunk(find_chunk(s, 40, "data", 16, 8, false, 8, true));
  if (is(0, "FORM") && (is(8, "AIFF") || is(8, "AIFC"))) {
    const Chunk c = find_chunk(s, 12, "SSND", 4, 4, true, 2, false);
    unsigned char off[4] = {0};
    if (c.found) s.read_at(c.data, off, 4);
    return from_chunk(c, 8 + get(off, 4, true));
  }
  if (is(0, "FORM") && (is(8, "8SVX") || is(8, "16SV")))
    return from_chunk(find_chunk(s, 12, "BODY", 4, 4, true, 2, false));
  if ((is(0, ".snd") || is(0, "dns.")) && n >= 12) {
    const bool big = h[0] == '.';
    d = stated(get(h + 4, 4, big), get(h + 8, 4, big));
    d.field_at = 8;
    d.field_len = 4;
    d.field_big = big;
    return d;
  }
  if (is(0, "caff")) {
    // The data chunk starts with a 4-byte edit count. A CAF that declares no data is not read
    // past its header: written to a pipe by libsndfile, it holds its header twice.
    d = from_chunk(find_chunk(s, 8, "data", 4, 8, true, 1, false), 4);
    d.field_len = 0;
    return d;
  }
  if (is(0, "NIST_1A\n", 8)) {
    char text[1025] = {0};
    s.read_at(0, text, 1024);
    const long long header = std::atoll(text + 8);
    auto field = [&](const char *name) {
      const char *p = std::strstr(text, name);
      return p ? std::atoll(p + std::strlen(name)) : -1;
    };
    const long long count = field("sample_count -i "), chans = field("channel_count -i "),
                    width = field("sample_n_bytes -i ");
    if (header <= 0 || count < 0 || count > (1LL << 40) || chans <= 0 || chans > 1024 ||
        width <= 0 || width > 8)
      return d;
    return stated(static_cast<uint64_t>(header), static_cast<uint64_t>(count * chans * width),
                  count);
  }
  if (is(0, "2BIT") && n >= 30) {
    const uint64_t chans = get(h + 12, 2, true) ? 2 : 1, bits = get(h + 14, 2, true);
    const uint64_t frames = get(h + 26, 4, true);
    return stated(128, frames * chans * ((bits + 7) / 8), static_cast<long long>(frames));
  }
  if (is(0, "ALawSoundFile**", 15) && n >= 22) {  // Psion: mono A-law, one byte a frame
    const uint64_t bytes = get(h + 18, 4, true);
    return stated(32, bytes, static_cast<long long>(bytes));
  }
  if (is(0, "Creative Voice File\x1a", 20) && n >= 22) {
    // Blocks: a type byte (0 ends), a 24-bit size; sound blocks 1 (2 bytes of parameters) and
    // 9 (12 bytes of parameters).
    uint64_t pos = get(h + 20, 2, false);
    for (int i = 0; i < 100000 && pos < s.size(); ++i) {
      unsigned char b[4] = {0};
      if (s.read_at(pos, b, 4) < 1 || b[0] == 0) break;
      const uint64_t size = get(b + 1, 3, false), params = b[0] == 9 ? 12 : b[0] == 1 ? 2 : 0;
      if (params && !d.known) {
        d = stated(pos + 4 + std::min(params, size), size - std::min(params, size));
      } else if (params) {
        d.bytes += size;
      }
      if (pos + 4 + size > s.size()) {
        d.known = true;
        d.bytes = std::max(d.bytes, pos + 4 + size - d.start);
        break;
      }
      pos += 4 + size;
    }
    return d;
  }
  if (type == SF_FORMAT_SDS && n >= 21 && h[0] == 0xf0 && h[1] == 0x7e && h[3] == 0x01) {
    // MIDI sample dump: a 21-byte header, then packets of 127 bytes carrying 120 bytes of
    // samples in 7-bit groups.
    const uint64_t bits = h[6], frames = h[10] | (h[11] << 7) | (h[12] << 14);
    const uint64_t per_sample = (bits + 6) / 7, per_packet = per_sample ? 120 / per_sample : 0;
    if (per_packet == 0) return d;
    return stated(21, (frames + per_packet - 1) / per_packet * 127, static_cast<long long>(frames));
  }
  if (type == SF_FORMAT_MPC2K && n >= 42) {  // Akai MPC 2000: 16-bit, mono or stereo
    const uint64_t frames = get(h + 30, 4, false);
    return stated(42, frames * (h[21] ? 2 : 1) * 2, static_cast<long long>(frames));
  }
  if (type == SF_FORMAT_MAT4 && n >= 20) {
    // Two matrices, the rate and the samples, each: type, rows, columns, imaginary flag,
    // name length (32 bits each), name, values. The type's tens digit gives the value size.
    const bool big = get(h, 4, false) > 9999;
    uint64_t pos = 0;
    for (int m = 0; m < 2; ++m) {
      unsigned char mh[20];
      if (s.read_at(pos, mh, sizeof mh) != sizeof mh) return Declared{};
      const uint64_t kind = get(mh, 4, big), rows = get(mh + 4, 4, big), cols = get(mh + 8, 4, big),
                     name = get(mh + 16, 4, big);
      static const uint64_t kSize[] = {8, 4, 4, 2, 2, 1};
      const uint64_t p = (kind / 10) % 10;
      if (p > 5) return Declared{};
      d = stated(pos + 20 + name, rows * cols * kSize[p] * (get(mh + 12, 4, big) ? 2 : 1),
                 static_cast<long long>(cols));
      pos = d.end();
    }
    return d;
  }
  if (type == SF_FORMAT_MAT5 && n >= 128) {
    // Data elements after a 128-byte header: a type and a size (32 bits each), padded to 8;
    // an element of 4 bytes or less packs its size into the type's upper half. The samples are
    // the last matrix (type 14): flags, dimensions (rows, columns), name, then the values.
    const bool big = h[126] == 'M';
    auto tag = [&](uint64_t at, uint64_t &kind, uint64_t &size) {
      unsigned char t[8];
      if (s.read_at(at, t, 8) != 8) return uint64_t{0};
      kind = get(t, 4, big);
      size = get(t + 4, 4, big);
      if (kind >> 16) {
        size = kind >> 16;
        kind &= 0xffff;
        return uint64_t{8};
      }
      return 8 + (size + 7) / 8 * 8;
    };
    uint64_t pos = 128, kind = 0, size = 0;
    for (int i = 0; i < 1000; ++i) {
      const uint64_t step = tag(pos, kind, size);
      if (step == 0) break;
      if (kind == 14) {
        uint64_t at = pos + 8, k = 0, z = 0;
        const uint64_t flags = tag(at, k, z);
        unsigned char dims[8] = {0};
        s.read_at(at + flags + 8, dims, 8);
        const uint64_t dim = tag(at + flags, k, z);
        const uint64_t name = tag(at + flags + dim, k, z);
        at += flags + dim + name;
        if (flags && dim && name && tag(at, k, z))
          d = stated(at + 8, z, static_cast<long long>(get(dims + 4, 4, big)));
      }
      pos += 8 + size;
    }
    return d;
  }
  return d;
}

// Bytes per frame of the fixed-size encodings; 0 for the others.
uint64_t frame_bytes(const SF_INFO &info) {
  uint64_t b = 0;
  switch (info.format & SF_FORMAT_SUBMASK) {
    case SF_FORMAT_PCM_S8:
    case SF_FORMAT_PCM_U8:
    case SF_FORMAT_ULAW:
    case SF_FORMAT_ALAW: b = 1; break;
    case SF_FORMAT_PCM_16: b = 2; break;
    case SF_FORMAT_PCM_24: b = 3; break;
    case SF_FORMAT_PCM_32:
    case SF_FORMAT_FLOAT: b = 4; break;
    case SF_FORMAT_DOUBLE: b = 8; break;
    default: break;
  }
  return b * static_cast<uint64_t>(info.channels);
}

// An Ogg file is whole when it is a chain of pages, each with its checksum right and the next
// sequence number of its stream, and the last one ends the file with the end-of-stream flag.
// "" or what is wrong.
std::string ogg_damage(const Source &s) {
  static const struct Crc {
    uint32_t t[256];
    Crc() {
      for (uint32_t i = 0; i < 256; ++i) {
        uint32_t r = i << 24;
        for (int k = 0; k < 8; ++k) r = (r << 1) ^ ((r & 0x80000000u) ? 0x04c11db7u : 0);
        t[i] = r;
      }
    }
  } crc;
  std::vector<std::pair<uint32_t, uint32_t>> next_seq;  // stream serial, next page number
  std::string page;
  uint64_t pos = 0;
  bool eos = false;
  while (pos < s.size()) {
    unsigned char h[27 + 255];
    const size_t n = s.read_at(pos, h, sizeof h);
    if (n < 27 || std::memcmp(h, "OggS", 4) != 0 || h[4] != 0)
      return "no Ogg page at byte " + std::to_string(pos);
    const size_t segments = h[26];
    if (n < 27 + segments) return "the file ends inside the page at byte " + std::to_string(pos);
    size_t length = 27 + segments;
    for (size_t k = 0; k < segments; ++k) length += h[27 + k];
    if (pos + length > s.size())
      return "the file ends inside the page at byte " + std::to_string(pos);
    page.resize(length);
    s.read_at(pos, &page[0], length);
    const uint32_t stored = static_cast<uint32_t>(get(h + 22, 4, false));
    std::memset(&page[22], 0, 4);
    uint32_t sum = 0;
    for (const char c : page)
      sum = (sum << 8) ^ crc.t[((sum >> 24) ^ static_cast<unsigned char>(c)) & 0xff];
    if (sum != stored) return "the page at byte " + std::to_string(pos) + " is damaged";
    const uint32_t serial = static_cast<uint32_t>(get(h + 14, 4, false)),
                   seq = static_cast<uint32_t>(get(h + 18, 4, false));
    auto it = std::find_if(
        next_seq.begin(), next_seq.end(),
        [serial](const std::pair<uint32_t, uint32_t> &e) { return e.first == serial; });
    if (it == next_seq.end())
      next_seq.emplace_back(serial, seq + 1);
    else if (it->second != seq)
      return "a page is missing before byte " + std::to_string(pos);
    else
      it->second = seq + 1;
    eos = (h[5] & 4) != 0;
    pos += length;
  }
  if (!eos) return "the stream is cut short";
  return "";
}

// A MIDI sample dump's packets: F0 7E <channel> 02 <number> <120 bytes> <checksum> F7, the
// checksum the XOR of the bytes from 7E to the last sample byte. The index of the first damaged
// packet, or -1. (libsndfile reads past a damaged packet, saying so only on standard output.)
long sds_damaged(const Source &s, const Declared &d) {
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

// Everything that libsndfile decodes of an open file; the file is closed.
struct Decoded {
  SF_INFO info{};
  float *data = nullptr;
  sf_count_t got = 0, limit = 0;
  bool counted = false, too_long = false;
  int error = SF_ERR_NO_ERROR;
  std::string reason;  // of an error
};

bool decode(SNDFILE *f, Decoded &r) {
  const SF_INFO &info = r.info;
  if (info.channels <= 0 || info.samplerate <= 0 || info.frames < 0) {
    sf_close(f);
    r.reason = "unsupported size";
    return false;
  }
  r.limit = kMaxSamples / info.channels;
  // FLAC and Ogg streams may store no length: libsndfile then gives the largest count.
  r.counted = info.frames < SF_COUNT_MAX;
  if (r.counted && info.frames > r.limit) {
    sf_close(f);
    r.reason = "unsupported size (" + std::to_string(info.frames) + " frames)";
    return false;
  }
  const size_t chans = static_cast<size_t>(info.channels);
  sf_count_t room = r.counted ? std::max<sf_count_t>(info.frames, 1) : 65536;
  r.data = static_cast<float *>(std::malloc(static_cast<size_t>(room) * chans * sizeof(float)));
  while (r.data) {
    const sf_count_t n =
        sf_readf_float(f, r.data + static_cast<size_t>(r.got) * chans, room - r.got);
    if (n <= 0) break;
    r.got += n;
    if (r.got < room) continue;
    if (r.counted) break;
    if (room >= r.limit) {
      r.too_long = true;
      break;
    }
    room = std::min(r.limit, room * 2);
    float *more = static_cast<float *>(
        std::realloc(r.data, static_cast<size_t>(room) * chans * sizeof(float)));
    if (!more) std::free(r.data);
    r.data = more;
  }
  r.error = sf_error(f);
  if (r.error != SF_ERR_NO_ERROR) r.reason = sf_strerror(f);
  sf_close(f);
  if (!r.data) {
    r.reason = "out of memory";
    return false;
  }
  return true;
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
  Source src;
  if (const int e = src.open(path)) return refuse(std::strerror(e));
  if (src.size() == 0) return refuse("the file is empty");
  // An Ogg file is checked page by page first: libsndfile's own check gives no reason, and a
  // failed open of a damaged Vorbis stream leaks in libvorbis.
  unsigned char magic[4] = {0};
  const bool ogg = src.read_at(0, magic, 4) == 4 && std::memcmp(magic, "OggS", 4) == 0;
  if (ogg) {
    const std::string damage = ogg_damage(src);
    if (!damage.empty()) return refuse(damage);
  }
  // A named regular file by its name (libsndfile finds a Sound Designer II file's resource
  // fork beside it), everything else through the bytes held.
  SF_VIRTUAL_IO io = {vio_length, vio_seek, vio_read, vio_write, vio_tell};
  Cursor cursor{&src, 0};
  Decoded r;
  SNDFILE *f = src.regular() && std::strcmp(path, "-") != 0
                   ? sf_open(path, SFM_READ, &r.info)
                   : sf_open_virtual(&io, SFM_READ, &r.info, &cursor);
  if (!f) return refuse(sf_strerror(nullptr));
  if (!decode(f, r)) return refuse(r.reason);
  const int type = r.info.format & SF_FORMAT_TYPEMASK;
  const Declared d = declared_data(src, type);
  if (r.got == 0 && d.known && d.bytes == 0 && d.field_len && src.size() > d.start) {
    // A header that declares no sound data, with data after it (a writer that could not go
    // back to fill in the size): read as if it declared all that follows.
    uint64_t v = src.size() - d.start + d.field_adds;
    if (d.field_len == 4) v = std::min<uint64_t>(v, 0xffffffffu);
    for (int k = 0; k < d.field_len; ++k)
      cursor.patch[k] =
          static_cast<unsigned char>(v >> (8 * (d.field_big ? d.field_len - 1 - k : k)));
    cursor.patch_at = d.field_at;
    cursor.patch_len = static_cast<size_t>(d.field_len);
    cursor.pos = 0;
    Decoded whole;
    SNDFILE *g = sf_open_virtual(&io, SFM_READ, &whole.info, &cursor);
    if (g && decode(g, whole) && whole.got > 0 && whole.error == SF_ERR_NO_ERROR) {
      std::free(r.data);
      r = whole;
    } else {
      std::free(whole.data);
    }
  }
  opened = true;
  out.samples = r.data;
  out.frames = static_cast<long>(r.got);
  out.channels = r.info.channels;
  out.sr = r.info.samplerate;
  const sf_count_t got = r.got;
  if (r.too_long) return refuse("more than " + std::to_string(r.limit) + " frames");
  if (cursor.patch_len && got > 0) return true;

  const std::string frames_read = std::to_string(got) + " of ";
  // The header's length against the file's.
  const bool placeholder = d.field >= kPlaceholder && d.end() > src.size();
  if (d.known && !placeholder && d.end() > src.size()) {
    long long declared = d.frames;
    const uint64_t per_frame = frame_bytes(r.info);
    const uint64_t present = src.size() > d.start ? src.size() - d.start : 0;
    if (declared < 0 && per_frame) declared = static_cast<long long>(d.bytes / per_frame);
    if (declared < 0 && present)
      declared = static_cast<long long>(static_cast<double>(d.bytes) * static_cast<double>(got) /
                                        static_cast<double>(present));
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
  if (type == SF_FORMAT_SDS && d.known) {
    const long bad = sds_damaged(src, d);
    if (bad >= 0) return refuse("sample dump packet " + std::to_string(bad) + " is damaged");
  }
  if (type == SF_FORMAT_OGG && !ogg) {
    const std::string damage = ogg_damage(src);
    if (!damage.empty()) return refuse(damage + " (" + std::to_string(got) + " frames read)");
  }
  if (r.error != SF_ERR_NO_ERROR)
    return refuse(r.counted ? frames_read + std::to_string(r.info.frames) + " frames read (" +
                                  r.reason + ")"
                            : r.reason + " (after " + std::to_string(got) + " frames)");
  if (r.counted && got < r.info.frames)
    return refuse(frames_read + std::to_string(r.info.frames) + " frames read");
  if (got == 0) {
    return refuse(d.known && d.bytes == 0 ? "its header declares no frames" : "it holds no frames");
  }
  return true;
}

}  // namespace detail
}  // namespace zhost
