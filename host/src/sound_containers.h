// The sound reader's view of a file's bytes and of its container: the bytes with random access
// (a pipe's held in memory), and per container family a small parser of what its header states
// of the sound data, with the rules that judge a file of that family whole.
#ifndef ZHOST_SOUND_CONTAINERS_H
#define ZHOST_SOUND_CONTAINERS_H

#include <sndfile.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace zhost {
namespace sound {

// At most 2^31 samples, as a buffer~ holds them.
constexpr sf_count_t kMaxSamples = sf_count_t{1} << 31;

// The file's bytes with random access: a regular file through its descriptor, anything else
// (standard input from a pipe, a FIFO) read whole first, into an anonymous file where the
// system has one (so that libsndfile can open it by a path), else into memory.
class FileBytes {
 public:
  FileBytes() = default;
  FileBytes(const FileBytes &) = delete;
  FileBytes &operator=(const FileBytes &) = delete;
  ~FileBytes();

  // errno on failure, 0 on success.
  int open(const char *path);
  bool regular() const { return regular_; }
  uint64_t size() const { return size_; }
  // A path under which libsndfile opens these same bytes ("" when there is none). In a folder
  // that holds descriptors only, so that no resource fork is ever found beside it.
  std::string fd_path() const;
  size_t read_at(uint64_t at, void *p, size_t n) const;
  bool equal_at(uint64_t at, const void *p, size_t n) const;

 private:
  int fd_ = -1;
  bool regular_ = false, held_in_fd_ = false;
  uint64_t size_ = 0;
  std::string bytes_;
};

uint64_t get(const unsigned char *p, int bytes, bool big);
uint64_t get_at(const FileBytes &s, uint64_t at, int bytes, bool big, bool *ok = nullptr);

// The sound data that a header declares: where it starts, how many bytes, and its frames when
// the header counts them itself (-1: only bytes). `field` is the size field it was read from,
// `outer` the container's own size field; `sized`: those fields count bytes, so that a writer
// that could not go back may have left a placeholder in them (a count of frames never is one).
// Where the size field is (field_len 0: not known), its byte order, and what it counts beyond
// the sound data.
struct Declared {
  bool known = false;
  uint64_t start = 0, bytes = 0, field = 0, outer = 0;
  long long frames = -1;
  uint64_t field_at = 0, field_adds = 0;
  int field_len = 0;
  bool field_big = false, wide = false;  // wide: 64-bit size fields
  bool sized = false;
  // Where the data comes in blocks of `block` bytes of `block_frames` frames each (0: none).
  uint64_t block = 0;
  long long block_frames = 0;
  std::string damage;  // a header that cannot be right: why
  uint64_t end() const { return start + bytes; }
  // A size field of 0x7F000000 or more (64-bit: 2^62 or more), its own or its container's,
  // that runs past the end of the file: "length unknown".
  bool placeholder(uint64_t file_size) const;
};

// A part of the file as libsndfile is to read it: `length` bytes from `base`, with the size
// field of `patch_len` bytes at `patch_at` (in the part) replaced by `patch`.
struct Window {
  uint64_t base = 0, length = 0;
  uint64_t patch_at = 0, patch = 0;
  int patch_len = 0;
  bool patch_big = false;
};

// How a stream whose writer could not go back to fill in its sizes shows in a family.
enum class Streamed {
  none,
  size_zero,         // the data's size is 0, the samples follow
  size_zero_chunks,  // the same, told from a file that holds whole chunks after the data
  header_copy,       // a CAF: a copy of the header after the samples states the size
};

struct Context;

// A container family, by libsndfile's type, and its rules.
struct Family {
  int type = 0;
  // What the header states of the sound data; null: nothing (the samples run to the end).
  Declared (*declared)(const Context &) = nullptr;
  Streamed streamed = Streamed::none;
  bool big_chunks = false;  // chunk sizes are big-endian (RIFX says so itself)
  // Where the sound data is not stated, a cut shows only as a part of a unit left over: the
  // unit's bytes (0: this family has no such check).
  uint64_t (*unit)(const SF_INFO &) = nullptr;
  // A check of the sound data's own framing, made (with the check of its declared length)
  // before libsndfile opens a file whose header `declared` recognises: "" or why it is damaged.
  // (libsndfile prints to standard output for every damaged or missing packet of a sample dump,
  // the first one inside its open; its frames are mono.)
  std::string (*damaged)(const FileBytes &, const Declared &) = nullptr;
};

// Every family with rules, and the family of libsndfile's type (one with no rules for types
// that have none here).
const std::vector<Family> &families();
const Family &family_of(int type);

// What the header of a file of `family` says of the sound data, given the byte where
// libsndfile's decoder began reading the samples (`data_at`, -1 when not seen).
Declared declared_data(const FileBytes &s, const Family &family, long long data_at);

// A header that declares no sound data, with bytes after it that the family's streamed form
// explains: the window to read instead (false: none).
bool streamed_window(const FileBytes &s, const Family &family, const Declared &d, Window &w);

// Bytes per frame of the fixed-size encodings; 0 for the others.
uint64_t frame_bytes(const SF_INFO &info);

// Whether an MPEG file counts its frames (a Xing, Info or VBRI header in its first frame):
// otherwise libsndfile's count is an estimate from the file's size.
bool mpeg_counts_frames(const FileBytes &s);

// The streams of an Ogg file: each a run of pages from a first page to a last one of every
// logical stream it holds. The file is whole when every page is there with its checksum right
// and the next sequence number of its stream, and each stream ends with its last page.
struct OggLinks {
  std::vector<std::pair<uint64_t, uint64_t>> links;  // start, length
  std::string damage;                                // "" or what is wrong
};
OggLinks ogg_links(const FileBytes &s);

}  // namespace sound
}  // namespace zhost

#endif
