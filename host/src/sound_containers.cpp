// The container families' parsers and rules (see sound_containers.h).
//
// libsndfile takes most containers' frame counts from the file's length, and its log tells of a
// declared size only for some ("data : 12004 (should be 5956)" for WAV, not for AU, NIST, AVR,
// MPC 2000 or a sample dump), in words that differ from container to container and from release
// to release. So the declared size is read here from the header itself, next to the samples
// libsndfile found.
#include "sound_containers.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <new>

#include <ogg/ogg.h>

namespace zhost {
namespace sound {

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

}  // namespace

FileBytes::~FileBytes() {
  if (fd_ >= 0) ::close(fd_);
}

int FileBytes::open(const char *path) {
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
  // A pipe's bytes go into an anonymous file, which libsndfile can open by its path.
  const int held = memfd_create("zhost-sound", MFD_CLOEXEC);
  try {
    char buf[65536];
    for (;;) {
      const ssize_t n = ::read(fd_, buf, sizeof buf);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) {
        const int e = errno;
        if (held >= 0) ::close(held);
        return e;
      }
      if (n == 0) break;
      if (size_ + static_cast<uint64_t>(n) > kMaxPipeBytes) {
        if (held >= 0) ::close(held);
        return EFBIG;
      }
      if (held >= 0) {
        for (ssize_t done = 0; done < n;) {
          const ssize_t w = ::write(held, buf + done, static_cast<size_t>(n - done));
          if (w < 0 && errno == EINTR) continue;
          if (w <= 0) {
            const int e = w < 0 ? errno : ENOSPC;
            ::close(held);
            return e;
          }
          done += w;
        }
      } else {
        bytes_.append(buf, static_cast<size_t>(n));
      }
      size_ += static_cast<uint64_t>(n);
    }
  } catch (const std::bad_alloc &) {
    return ENOMEM;
  }
  if (held >= 0) {
    ::close(fd_);
    fd_ = held;
    held_in_fd_ = true;
  }
  return 0;
}

std::string FileBytes::fd_path() const {
  if (fd_ < 0 || (!regular_ && !held_in_fd_)) return "";
  for (const char *folder : {"/proc/self/fd/", "/dev/fd/"}) {
    const std::string path = folder + std::to_string(fd_);
    struct stat a, b;
    if (stat(path.c_str(), &a) == 0 && fstat(fd_, &b) == 0 && a.st_ino == b.st_ino &&
        a.st_dev == b.st_dev)
      return path;
  }
  return "";
}

size_t FileBytes::read_at(uint64_t at, void *p, size_t n) const {
  if (at >= size_) return 0;
  n = static_cast<size_t>(std::min<uint64_t>(n, size_ - at));
  if (!regular_ && !held_in_fd_) {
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

bool FileBytes::equal_at(uint64_t at, const void *p, size_t n) const {
  unsigned char buf[64];
  return n <= sizeof buf && read_at(at, buf, n) == n && std::memcmp(buf, p, n) == 0;
}

uint64_t get(const unsigned char *p, int bytes, bool big) {
  uint64_t v = 0;
  for (int i = 0; i < bytes; ++i)
    v |= static_cast<uint64_t>(p[i]) << (8 * (big ? bytes - 1 - i : i));
  return v;
}

uint64_t get_at(const FileBytes &s, uint64_t at, int bytes, bool big, bool *ok) {
  unsigned char b[8] = {0};
  const bool got =
      bytes <= 8 && s.read_at(at, b, static_cast<size_t>(bytes)) == static_cast<size_t>(bytes);
  if (ok) *ok = got;
  return got ? get(b, bytes, big) : 0;
}

bool Declared::placeholder(uint64_t file_size) const {
  return sized && (is_placeholder(field, wide) || is_placeholder(outer, wide)) && end() > file_size;
}

// What a family's parser is given: the bytes, the first 128 of them, and the byte where
// libsndfile's decoder began reading the samples (`data_at`, -1 when not seen). A parser reads
// the size field next to the samples libsndfile found, or the container's own statement of its
// length.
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

namespace {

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
  d.sized = true;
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
  d.sized = true;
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
  // Without a sample count (as sox streams it) the samples run to the end of the file.
  if (header <= 0 || count < 0 || chans <= 0 || chans > 1024 || width <= 0 || width > 8) return {};
  const uint64_t counted = static_cast<uint64_t>(std::min(count, 1LL << 40));
  return stated(static_cast<uint64_t>(header), counted * static_cast<uint64_t>(chans * width),
                count);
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
  Declared d = stated(32, bytes, static_cast<long long>(bytes));
  d.sized = true;
  return d;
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
    if (params) {
      Declared d = stated(pos + 4 + std::min(params, size), size - std::min(params, size));
      d.sized = true;
      return d;
    }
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
  Declared d =
      stated(21, (frames + per_packet - 1) / per_packet * 127, static_cast<long long>(frames));
  d.block = 127;
  d.block_frames = static_cast<long long>(per_packet);
  return d;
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
  Declared d = stated(c.at(), get_at(c.s, c.at() - 4, 4, big));
  d.sized = true;
  return d;
}

// A MIDI sample dump's packets: F0 7E <channel> 02 <number> <120 bytes> <checksum> F7, the
// checksum the XOR of the bytes from 7E to the last sample byte. libsndfile reads past a damaged
// packet, saying so only on standard output: the packets are checked before it decodes them.
std::string sds_damaged(const FileBytes &s, const Declared &d) {
  const uint64_t end = std::min(d.end(), s.size());
  unsigned char p[127];
  long index = 0;
  for (uint64_t at = d.start; at + sizeof p <= end; at += sizeof p, ++index) {
    bool whole = s.read_at(at, p, sizeof p) == sizeof p;
    unsigned char sum = 0;
    for (size_t k = 1; whole && k <= 124; ++k) sum = static_cast<unsigned char>(sum ^ p[k]);
    whole = whole && p[0] == 0xf0 && p[1] == 0x7e && p[3] == 0x02 && p[126] == 0xf7 &&
            (sum & 0x7f) == p[125];
    if (!whole) return "sample dump packet " + std::to_string(index) + " is damaged";
  }
  return "";
}

// The bytes of a frame, where a cut can leave a part of one.
uint64_t frame_unit(const SF_INFO &info) { return frame_bytes(info); }
// 24-bit PAF holds its samples in blocks of 10 frames, 32 bytes a channel: libsndfile makes up
// the rest of a block that the file cuts.
uint64_t paf_unit(const SF_INFO &info) {
  return (info.format & SF_FORMAT_SUBMASK) == SF_FORMAT_PCM_24
             ? 32 * static_cast<uint64_t>(info.channels)
             : frame_bytes(info);
}

Family family(int type, Declared (*declared)(const Context &), Streamed streamed = Streamed::none,
              uint64_t (*unit)(const SF_INFO &) = nullptr) {
  Family f;
  f.type = type;
  f.declared = declared;
  f.streamed = streamed;
  f.unit = unit;
  return f;
}

}  // namespace

// Every family with rules, by libsndfile's type. A family that states the data's size shows a
// cut by that size; one that states none (IRCAM, PAF, PVF, XI, and NIST without a sample count)
// shows only a part of a frame left over.
const std::vector<Family> &families() {
  static const std::vector<Family> table = [] {
    std::vector<Family> t = {
        family(SF_FORMAT_WAV, riff, Streamed::size_zero_chunks),
        family(SF_FORMAT_WAVEX, riff, Streamed::size_zero_chunks),
        family(SF_FORMAT_RF64, rf64, Streamed::size_zero_chunks),
        family(SF_FORMAT_W64, w64, Streamed::size_zero),
        family(SF_FORMAT_AIFF, aiff, Streamed::size_zero_chunks),
        family(SF_FORMAT_SVX, svx, Streamed::size_zero),
        family(SF_FORMAT_AU, au, Streamed::size_zero),
        family(SF_FORMAT_CAF, caf, Streamed::header_copy),
        family(SF_FORMAT_NIST, nist, Streamed::none, frame_unit),
        family(SF_FORMAT_AVR, avr),
        family(SF_FORMAT_WVE, wve),
        family(SF_FORMAT_VOC, voc),
        family(SF_FORMAT_SDS, sds),
        family(SF_FORMAT_MPC2K, mpc2k),
        family(SF_FORMAT_MAT4, mat4),
        family(SF_FORMAT_MAT5, mat5),
        family(SF_FORMAT_IRCAM, nullptr, Streamed::none, frame_unit),
        family(SF_FORMAT_PAF, nullptr, Streamed::none, paf_unit),
        family(SF_FORMAT_PVF, nullptr, Streamed::none, frame_unit),
        family(SF_FORMAT_XI, nullptr, Streamed::none, frame_unit),
    };
    for (Family &f : t) {
      if (f.type == SF_FORMAT_AIFF) f.big_chunks = true;
      if (f.type == SF_FORMAT_SDS) f.damaged = sds_damaged;
    }
    return t;
  }();
  return table;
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

const Family &family_of(int type) {
  static const Family none;
  for (const Family &f : families())
    if (f.type == type) return f;
  return none;
}

Declared declared_data(const FileBytes &s, const Family &family, long long data_at) {
  if (!family.declared) return {};
  unsigned char h[128] = {0};
  const size_t n = s.read_at(0, h, sizeof h);
  const Context c{s, h, n, data_at};
  return family.declared(c);
}

namespace {

// A CAF streamed by a writer that could not go back holds its header again after the samples,
// that copy stating the data's size; the samples sit just before it, after another copy of the
// header as long as the first. The window of that header and its samples, with the size patched
// in, or false.
bool streamed_caf(const FileBytes &s, const Declared &d, Window &w) {
  if (d.start < 16) return false;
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
    w = Window();
    w.base = copy;
    w.length = d.start + samples;
    w.patch_at = d.field_at;
    w.patch_len = 8;
    w.patch_big = true;
    w.patch = size;
    return true;
  }
  return false;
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

}  // namespace

bool streamed_window(const FileBytes &s, const Family &family, const Declared &d, Window &w) {
  if (!d.known || d.bytes != 0 || d.start >= s.size()) return false;
  if (family.streamed == Streamed::header_copy) return streamed_caf(s, d, w);
  if (family.streamed == Streamed::none || !d.field_len) return false;
  // A header that declares no sound data, with data after it that is no chunk (a writer that
  // could not go back to fill in the size): read as if it declared all that follows.
  unsigned char magic[4] = {0};
  s.read_at(0, magic, 4);
  const bool big = family.big_chunks || std::memcmp(magic, "RIFX", 4) == 0;
  if (family.streamed == Streamed::size_zero_chunks && chunks_to_end(s, d.start, big, 2))
    return false;
  uint64_t v = s.size() - d.start + d.field_adds;
  if (d.field_len == 4) v = std::min<uint64_t>(v, 0xffffffffu);
  w = Window();
  w.length = s.size();
  w.patch_at = d.field_at;
  w.patch_len = d.field_len;
  w.patch_big = d.field_big;
  w.patch = v;
  return true;
}

bool mpeg_counts_frames(const FileBytes &s) {
  // ID3v2 tags first: "ID3", version, flags, a size in 4 bytes of 7 bits (10 more with a footer).
  uint64_t at = 0;
  unsigned char t[10];
  for (int i = 0; i < 16 && s.read_at(at, t, 10) == 10 && std::memcmp(t, "ID3", 3) == 0; ++i)
    at += 10 +
          ((uint64_t{t[6]} & 0x7f) << 21 | (uint64_t{t[7]} & 0x7f) << 14 |
           (uint64_t{t[8]} & 0x7f) << 7 | (uint64_t{t[9]} & 0x7f)) +
          (t[5] & 0x10 ? 10 : 0);
  // The first frame: a sync word, then (after the side information) the tag.
  unsigned char f[192];
  const size_t n = s.read_at(at, f, sizeof f);
  if (n < 4 || f[0] != 0xff || (f[1] & 0xe0) != 0xe0) return false;
  for (size_t k = 4; k + 18 <= n; ++k) {
    if (std::memcmp(f + k, "Xing", 4) == 0 || std::memcmp(f + k, "Info", 4) == 0)
      return (get(f + k + 4, 4, true) & 1) != 0 && get(f + k + 8, 4, true) > 0;
    if (std::memcmp(f + k, "VBRI", 4) == 0) return get(f + k + 14, 4, true) > 0;
  }
  return false;
}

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

}  // namespace sound
}  // namespace zhost
