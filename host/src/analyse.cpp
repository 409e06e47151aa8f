// zhost analyse: loads the analyser plug-in zorvandescriptor~ as the host does (box text with
// creation arguments and @attributes), puts the sound into a buffer~ and sends "analyzebuffer";
// every frame the object sends (time list, then one message per descriptor) becomes one CSV row,
// written as soon as the frame's last descriptor arrives.
#include "analyse.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "zhost/testhost.h"

namespace zhost {

namespace {

const char *const kClass = "zorvandescriptor~";
const char *const kBuffer = "zhost-analyse-sound";
const char *const kDefaultDescriptors = "SpectralCentroid Loudness";

// The object's attributes with their units, in the object's order; defaults are read from
// the object itself. A list attribute takes any number of values, every other one a single value.
struct AttrHelp {
  const char *name;
  const char *unit;
  bool list;
};
const AttrHelp kAttrs[] = {
    {"descriptors", "names (zhost analyse --list)", true},
    {"active", "0 or 1, analysis of the signal input (not used here)", false},
    {"window", "blackman, hamming, hanning or hanning2", false},
    {"WindowSize", "samples at the file's rate", false},
    {"HopSize", "samples at the file's rate, at most WindowSize", false},
    {"ResampleTo", "Hz, analysis rate (1000 .. the file's rate)", false},
    {"FFTPadding", "FFT size = window rounded up to a power of 2, times 2^FFTPadding", false},
    {"NumBands", "mel bands", false},
    {"SpectralBands", "Hz, low high per mel band (replaces NumBands)", true},
    {"NumReducedBands", "bands, 0 .. 4", false},
    {"ReducedBands", "Hz, low high per band, at most 4 bands", true},
    {"NumAutoCorrCoeffs", "coefficients", false},
    {"NumHarmonics", "harmonics", false},
    {"ChromaResolution", "half-tones", false},
    {"ChromaTuning", "Hz", false},
    {"ChromaBands", "Hz, read-only: the chroma bands in force", true},
    {"ChromaRange", "Hz, low high (high stays below half of ResampleTo)", true},
    {"NumMFCCs", "coefficients", false},
    {"MfccFftBandNormMax", "0 or 1", false},
    {"MfccRemoveEnergy", "0 or 1", false},
    {"F0MaxFreq", "Hz, highest harmonic the F0 estimation looks at", false},
    {"F0Min", "Hz, lowest F0 candidate (see F0 below)", false},
    {"F0Max", "Hz, highest F0 candidate", false},
    {"F0AmpThreshold", "dB, amplitude threshold of the F0 estimation (see F0 below)", false},
    {"SpectralRolloffThreshold", "ratio of the spectrum", false},
    {"HarmonicSpectralDeviationStopBand", "percent of the spectrum", false},
    {"HarmonicSpectralRolloffThreshold", "ratio of the spectrum", false},
    {"PerceptualSpectralDeviationStopBand", "percent of the spectrum", false},
    {"PerceptualSpectralRolloffThreshold", "ratio of the spectrum", false},
};

const AttrHelp *find_attr_help(const std::string &name) {
  for (const AttrHelp &a : kAttrs)
    if (name == a.name) return &a;
  return nullptr;
}

// What --help and --list print must reach standard output: a failure there fails the command.
int flushed(int status) {
  errno = 0;
  if (std::fflush(stdout) == 0 && !std::ferror(stdout)) return status;
  std::fprintf(stderr, "zhost analyse: can't write standard output: %s\n",
               std::strerror(errno ? errno : EIO));
  return 1;
}

// The descriptor that a name such as /dev/stdout, /dev/fd/3 or /proc/self/fd/3 stands for, as the
// shell's ">" takes it; -1 for every other name.
int held_descriptor(const std::string &name) {
  if (name == "/dev/stdin") return 0;
  if (name == "/dev/stdout") return 1;
  if (name == "/dev/stderr") return 2;
  for (const char *dir : {"/dev/fd/", "/proc/self/fd/"}) {
    const size_t n = std::strlen(dir);
    if (name.compare(0, n, dir) != 0 || name.size() == n || name.size() > n + 9) continue;
    int fd = 0;
    for (size_t i = n; i < name.size(); ++i) {
      if (name[i] < '0' || name[i] > '9') return -1;
      fd = fd * 10 + (name[i] - '0');
    }
    return fd;
  }
  return -1;
}

void usage(FILE *to) {
  std::fprintf(
      to,
      "usage: zhost analyse [options] [sound file] [window [hop]] [@attribute values ...]\n"
      "\n"
      "Analyses a sound file (any format libsndfile reads) with the plug-in %s and\n"
      "prints one CSV row per frame: the frame time in ms from the start of the file, then\n"
      "every value of every descriptor, under a header naming each column\n"
      "<descriptor>:<variation>:<value index>. Without a file it analyses a built-in\n"
      "test sound (1 s, 44100 Hz: 440 Hz for 0.5 s, then 880 Hz). The file is analysed\n"
      "at its own rate, as a buffer~ through the message \"analyzebuffer\"; a multichannel\n"
      "file as the sum of its channels unless --channel says otherwise. Without\n"
      "@descriptors the descriptors are %s.\n"
      "\n"
      "options:\n"
      "  --list             the 48 descriptors with their variations, one a line\n"
      "  --output <file>    write the table to <file> (default: standard output)\n"
      "  -o <file>          the same\n"
      "  --start <ms>       start of the passage in ms (default 0; before 0: 0)\n"
      "  --duration <ms>    length of the passage in ms (default 0: to the end)\n"
      "  --channel <n>      0: the sum of all channels (default), 1: the first, ...\n"
      "                     (a number above the channel count: the last channel)\n"
      "  --help             this text\n"
      "\n"
      "window and hop are the object's creation arguments (samples; there the hop defaults\n"
      "to the window). As attributes, @WindowSize and @HopSize are samples at the file's\n"
      "rate: the hop is 1024 samples unless given, whatever the window, and may not exceed\n"
      "the window (@WindowSize 512 needs @HopSize 512 or less). Attributes, as in a box:\n"
      "@name value ..., after the sound file, e.g.\n"
      "  zhost analyse voice.wav @descriptors SpectralCentroid MFCC @WindowSize 2048\n"
      "\n"
      "The whole sound file is held in memory (32-bit samples); rows are written as the\n"
      "analysis goes. A table that cannot be written completely ends with a message and a\n"
      "non-zero status; with -o the file appears (or is replaced) only when complete.\n"
      "\n",
      kClass, kDefaultDescriptors);
}

bool parse_number(const std::string &text, double &v) {
  if (text.empty()) return false;
  char *end = nullptr;
  errno = 0;
  v = std::strtod(text.c_str(), &end);
  return *end == '\0' && errno == 0 && std::isfinite(v);
}

bool parse_integer(const std::string &text, long &v) {
  if (text.empty()) return false;
  char *end = nullptr;
  errno = 0;
  v = std::strtol(text.c_str(), &end, 10);
  return *end == '\0' && errno == 0;
}

// One token of box text: quoted when it holds blanks, so that it stays one atom.
std::string box_token(const std::string &t) {
  if (t.find_first_of(" \t") == std::string::npos && !t.empty()) return t;
  return "\"" + t + "\"";
}

void help_attributes(FILE *to) {
  Patch p;
  t_object *x = p.create(kClass);
  std::fprintf(to, "attributes (default, unit):\n");
  for (const AttrHelp &a : kAttrs) {
    std::string def = "-";
    if (std::strcmp(a.name, "SpectralBands") == 0) {
      def = "none (NumBands bands)";
    } else if (std::strcmp(a.name, "ReducedBands") == 0) {
      def = "none (NumReducedBands bands)";
    } else if (std::strcmp(a.name, "ChromaBands") == 0) {
      def = "from ChromaRange";
    } else if (x && p.has_attr(x, a.name)) {
      std::vector<t_atom> v = p.get_attr(x, a.name);
      def = v.empty() ? "none" : atoms_text(v, 7);
    }
    if (std::strcmp(a.name, "descriptors") == 0)
      def = "none (here: " + std::string(kDefaultDescriptors) + ")";
    std::fprintf(to, "  @%-36s %-24s %s\n", a.name, def.c_str(), a.unit);
  }
  if (!x) std::fprintf(to, "(the plug-in %s could not be loaded: defaults not shown)\n", kClass);
  std::fprintf(
      to,
      "\n"
      "F0: with the defaults (F0Min 200 Hz, F0AmpThreshold 1 dB) the F0 of most\n"
      "instrument notes comes out wrong, often inside 200 .. 1000 Hz: the 1 dB threshold\n"
      "keeps about one peak a frame. @F0Min 50 @F0AmpThreshold 50 finds it for most notes.\n");
}

// The catalogue as the object dumps it: name, dimension, varsize flag, default variation and
// the variation names.
struct Entry {
  std::string name;
  long dimension = 0;
  long default_variation = 0;
  std::vector<std::string> variations;
};

std::vector<Entry> catalogue(Patch &p, t_object *x) {
  Capture &dump = p.capture(x, 2);
  dump.clear();
  p.send(x, 0, "dumpdescriptors", {});
  std::vector<Entry> out;
  for (const Message &m : dump.messages()) {
    if (m.atoms.size() < 5 || m.atoms[1].a_type != A_SYM) continue;
    Entry e;
    e.name = m.atoms[1].a_w.w_sym->s_name;
    e.dimension = static_cast<long>(atom_getlong(&m.atoms[2]));
    e.default_variation = static_cast<long>(atom_getlong(&m.atoms[4]));
    for (size_t i = 5; i < m.atoms.size(); ++i)
      if (m.atoms[i].a_type == A_SYM) e.variations.push_back(m.atoms[i].a_w.w_sym->s_name);
    out.push_back(e);
  }
  dump.clear();
  return out;
}

int list_descriptors() {
  Patch p;
  t_object *x = p.create(kClass);
  if (!x) {
    std::fprintf(stderr, "zhost analyse: can't create %s\n", kClass);
    return 1;
  }
  std::vector<Entry> cat = catalogue(p, x);
  for (const Entry &e : cat) {
    std::printf("%s", e.name.c_str());
    for (size_t v = 0; v < e.variations.size(); ++v)
      std::printf("%s%s%s", v ? ", " : ": ", e.variations[v].c_str(),
                  static_cast<long>(v) == e.default_variation ? " (default)" : "");
    std::printf("\n");
  }
  return cat.empty() ? 1 : 0;
}

// 1 s at 44100 Hz: a 440 Hz sine for half a second, then 880 Hz, at half amplitude.
std::vector<float> test_sound() {
  const double sr = 44100;
  std::vector<float> s(44100);
  const double pi = std::acos(-1.0);
  for (size_t i = 0; i < s.size(); ++i) {
    const double f = i < s.size() / 2 ? 440.0 : 880.0;
    s[i] = static_cast<float>(0.5 * std::sin(2 * pi * f * static_cast<double>(i) / sr));
  }
  return s;
}

// ---- the command line -----------------------------------------------------------------------

struct Options {
  std::string file, output;
  std::vector<std::string> creation;  // window and hop, as box text
  std::vector<std::string> attrs;     // @name value ..., as box text
  double start = 0, duration = 0;
  long channel = 0;
  bool have_descriptors = false;
};

bool is_option(const std::string &a) {
  return a == "--help" || a == "-h" || a == "--list" || a == "--output" || a == "-o" ||
         a == "--start" || a == "--duration" || a == "--channel";
}

bool is_file(const std::string &path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// A single-value attribute given more values: the path of a file after the attributes would
// otherwise become a value and the built-in sound be analysed instead.
bool check_attribute_values(const std::vector<std::string> &attrs) {
  for (size_t i = 0; i < attrs.size(); ++i) {
    if (attrs[i][0] != '@') continue;
    size_t end = i + 1;
    while (end < attrs.size() && attrs[end][0] != '@') ++end;
    const AttrHelp *a = find_attr_help(attrs[i].substr(1));
    if (!a || a->list || end - i <= 2) continue;
    std::string extra, file;
    for (size_t k = i + 2; k < end; ++k) {
      extra += (extra.empty() ? "" : " ") + attrs[k];
      if (file.empty() && is_file(attrs[k])) file = attrs[k];
    }
    std::fprintf(stderr, "zhost analyse: %s takes one value; extra value%s: %s\n", attrs[i].c_str(),
                 end - i > 3 ? "s" : "", extra.c_str());
    if (!file.empty())
      std::fprintf(stderr,
                   "zhost analyse: %s is a file: put the sound file before the attributes\n",
                   file.c_str());
    return false;
  }
  return true;
}

// Reads the arguments into `o`. Returns -1 to go on with the analysis, otherwise the exit status
// (--help and --list are answered here).
int parse_arguments(int argc, char **argv, Options &o) {
  for (int i = 0; i < argc; ++i) {
    const std::string a = argv[i];
    auto value = [&](std::string &v) {
      if (i + 1 >= argc) {
        std::fprintf(stderr, "zhost analyse: %s needs a value\n", a.c_str());
        return false;
      }
      v = argv[++i];
      return true;
    };
    std::string v;
    // The command's own options count anywhere, also among the attributes; every other word
    // after the first @attribute is box text.
    if (!is_option(a) && (!o.attrs.empty() || (!a.empty() && a[0] == '@'))) {
      if (a == "@descriptors") o.have_descriptors = true;
      o.attrs.push_back(a);
    } else if (a == "--help" || a == "-h") {
      usage(stdout);
      help_attributes(stdout);
      return flushed(0);
    } else if (a == "--list") {
      return flushed(list_descriptors());
    } else if (a == "--output" || a == "-o") {
      if (!value(o.output)) return 2;
    } else if (a == "--start" || a == "--duration") {
      if (!value(v)) return 2;
      double ms;
      if (!parse_number(v, ms)) {
        std::fprintf(stderr, "zhost analyse: %s needs a number of milliseconds, got \"%s\"\n",
                     a.c_str(), v.c_str());
        return 2;
      }
      (a == "--start" ? o.start : o.duration) = ms;
    } else if (a == "--channel") {
      if (!value(v)) return 2;
      if (!parse_integer(v, o.channel)) {
        std::fprintf(stderr,
                     "zhost analyse: --channel needs a whole number (0 = sum), got \"%s\"\n",
                     v.c_str());
        return 2;
      }
    } else if (a.size() > 1 && a[0] == '-' && a[1] == '-') {
      std::fprintf(stderr, "zhost analyse: unknown option %s (zhost analyse --help)\n", a.c_str());
      return 2;
    } else if (o.file.empty() && o.creation.empty()) {
      double n;
      if (parse_number(a, n))
        o.creation.push_back(a);
      else
        o.file = a;
    } else {
      double n;
      if (!parse_number(a, n) || o.creation.size() >= 2) {
        std::fprintf(stderr, "zhost analyse: unexpected argument \"%s\" (zhost analyse --help)\n",
                     a.c_str());
        return 2;
      }
      o.creation.push_back(a);
    }
  }
  if (!check_attribute_values(o.attrs)) return 2;
  // The table must not replace or join the sound it is made from, whatever names either: the
  // input as it is open ("-": standard input), the output as it would be written.
  struct stat in, out;
  const bool from_stdin = o.file == "-";
  if (!o.file.empty() && (from_stdin ? fstat(0, &in) : stat(o.file.c_str(), &in)) == 0 &&
      S_ISREG(in.st_mode)) {
    const int held = o.output.empty() ? 1 : held_descriptor(o.output);
    const bool found = held >= 0 ? fstat(held, &out) == 0 : stat(o.output.c_str(), &out) == 0;
    if (found && in.st_dev == out.st_dev && in.st_ino == out.st_ino) {
      std::fprintf(stderr, "zhost analyse: the output %s is the sound file %s itself\n",
                   o.output.empty() ? "(standard output)" : o.output.c_str(),
                   from_stdin ? "- (standard input)" : o.file.c_str());
      return 2;
    }
  }
  return -1;
}

// ---- the output -----------------------------------------------------------------------------

// Standard output, or with a name a new file beside the target that replaces the target only
// once everything is written: a failed or refused run leaves an existing file as it was.
// A target that exists and is no regular file (a device, a pipe), and any name under /dev or
// /proc/self/fd, is written directly; a name for a descriptor the command holds (/dev/stdout)
// is that descriptor, as for the shell's ">". A target the user could not open for writing is
// refused, as ">" refuses it.
// Every write is checked; the first failure is reported with the output's name and reason.
class Output {
 public:
  Output() { buf_.reserve(kChunk + 4096); }
  ~Output() { discard(); }
  Output(const Output &) = delete;
  Output &operator=(const Output &) = delete;

  bool open(const std::string &target) {
    if (target.empty()) {
      name_ = "standard output";
      fd_ = 1;
      return true;
    }
    name_ = target;
    const int held = held_descriptor(target);
    if (held >= 0) {
      if (fcntl(held, F_GETFL) < 0) return fail(errno);
      fd_ = held;
      return true;
    }
    if (target.compare(0, 5, "/dev/") == 0 || target.compare(0, 14, "/proc/self/fd/") == 0) {
      fd_ = ::open(target.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOCTTY, 0666);
      if (fd_ < 0) return fail(errno);
      own_ = true;
      return true;
    }
    struct stat st;
    const bool exists = stat(target.c_str(), &st) == 0;
    if (exists && !S_ISREG(st.st_mode)) {
      fd_ = ::open(target.c_str(), O_WRONLY | O_CLOEXEC);
      if (fd_ < 0) return fail(errno);
      own_ = true;
      return true;
    }
    if (exists) {
      const int probe = ::open(target.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
      if (probe < 0) return fail(errno);
      ::close(probe);
    }
    // Through a symbolic link to the file it names, so that the link stays.
    target_ = target;
    if (exists) {
      if (char *real = realpath(target.c_str(), nullptr)) {
        target_ = real;
        std::free(real);
      }
    }
    const size_t slash = target_.rfind('/');
    const std::string dir = slash == std::string::npos ? "" : target_.substr(0, slash + 1);
    const std::string base = slash == std::string::npos ? target_ : target_.substr(slash + 1);
    // A new file of its own beside the target: created with the permissions a new file gets
    // (the umask applies), then given those of the file it replaces. Its name is the target's,
    // shortened where the folder's name limit needs it.
    const long name_max = pathconf(dir.empty() ? "." : dir.c_str(), _PC_NAME_MAX);
    const size_t limit = name_max > 0 ? static_cast<size_t>(name_max) : 255;
    for (int i = 0; fd_ < 0; ++i) {
      const std::string suffix = "." + std::to_string(getpid()) + "." + std::to_string(i);
      const size_t room = limit > suffix.size() + 2 ? limit - suffix.size() - 1 : 1;
      temp_ = dir + "." + base.substr(0, room) + suffix;
      fd_ = ::open(temp_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
      if (fd_ < 0 && (errno != EEXIST || i >= 1000)) {
        temp_.clear();
        return fail(errno);
      }
    }
    own_ = true;
    if (exists && fchmod(fd_, st.st_mode & 07777) != 0) return fail(errno);
    return true;
  }

  void write(const char *p, size_t n) {
    buf_.append(p, n);
    if (buf_.size() >= kChunk) flush();
  }

  // Writes what is left and puts the file in place; false (reported) on failure.
  bool commit() {
    flush();
    if (failed_) return false;
    if (!temp_.empty()) {
      if (fsync(fd_) != 0 && errno != EINVAL) return fail(errno);
    }
    if (own_) {
      const int fd = fd_;
      fd_ = -1;
      own_ = false;
      if (::close(fd) != 0) return fail(errno);
    }
    if (!temp_.empty()) {
      if (std::rename(temp_.c_str(), target_.c_str()) != 0) return fail(errno);
      temp_.clear();
    }
    return true;
  }

  // Drops the new file (the target stays as it was).
  void discard() {
    if (own_ && fd_ >= 0) ::close(fd_);
    own_ = false;
    fd_ = -1;
    if (!temp_.empty()) unlink(temp_.c_str());
    temp_.clear();
  }

 private:
  static constexpr size_t kChunk = 1 << 16;

  void flush() {
    size_t done = 0;
    while (!failed_ && done < buf_.size()) {
      const ssize_t n = ::write(fd_, buf_.data() + done, buf_.size() - done);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        fail(n < 0 ? errno : ENOSPC);
        break;
      }
      done += static_cast<size_t>(n);
    }
    buf_.clear();
  }

  bool fail(int err) {
    if (!failed_)
      std::fprintf(stderr, "zhost analyse: can't write %s: %s\n", name_.c_str(),
                   std::strerror(err));
    failed_ = true;
    return false;
  }

  std::string name_, target_, temp_;
  std::string buf_;
  int fd_ = -1;
  bool own_ = false, failed_ = false;
};

// ---- the rows -------------------------------------------------------------------------------

struct Column {
  std::string name;    // the descriptor
  long width = 0;      // its values
  std::string header;  // ",<name>:<variation>:0,..." for its values
};

// Turns the object's messages into rows: the time list opens a row, the descriptor messages
// fill its columns in order, and the row goes out when its last descriptor arrives (or when
// the next time list or the end of the analysis finds it incomplete: its missing values stay
// empty). Only the row being filled is kept.
class RowWriter {
 public:
  RowWriter(Output &out, std::vector<Column> columns, double origin_ms)
      : out_(out), columns_(std::move(columns)), origin_ms_(origin_ms) {
    row_.reserve(4096);
  }

  void header() {
    row_ = "time_ms";
    for (const Column &c : columns_) row_ += c.header;
    row_ += '\n';
    out_.write(row_.data(), row_.size());
    row_.clear();
  }

  void time(const Message &m) {
    if (open_) close_row();
    double t = 0;
    if (m.atoms.size() >= 2)
      t = atom_getfloat(&m.atoms[0]) + atom_getfloat(&m.atoms[1]) + origin_ms_;
    row_.clear();
    append(t, 10);
    open_ = true;
    next_ = 0;
    if (columns_.empty()) close_row();
  }

  void values(const Message &m) {
    // One message per position of the list, in its order: each fills its own column.
    if (!open_ || next_ >= columns_.size() || columns_[next_].name != m.selector) return;
    const size_t width = static_cast<size_t>(columns_[next_].width);
    for (size_t k = 0; k < width; ++k) {
      row_ += ',';
      if (k < m.atoms.size()) append(atom_getfloat(&m.atoms[k]), 9);
    }
    if (++next_ == columns_.size()) close_row();
  }

  void finish() {
    if (open_) close_row();
  }

 private:
  void close_row() {
    for (; next_ < columns_.size(); ++next_)
      row_.append(static_cast<size_t>(columns_[next_].width), ',');
    row_ += '\n';
    out_.write(row_.data(), row_.size());
    open_ = false;
  }

  void append(double v, int precision) {
    char text[64];
    row_.append(text, format_g(v, precision, text));
  }

  Output &out_;
  std::vector<Column> columns_;
  double origin_ms_;
  std::string row_;
  bool open_ = false;
  size_t next_ = 0;
};

// The columns: the selected descriptors in order, each with its variation and dimension.
// Empty (and reported) when a descriptor is selected twice: the object sends the earlier
// position without values, so its column would stay empty.
bool columns(Patch &p, t_object *x, std::vector<Column> &out) {
  std::vector<Entry> cat = catalogue(p, x);
  std::map<std::string, const Entry *> by_name;
  for (const Entry &e : cat) by_name[e.name] = &e;
  std::set<std::string> seen;
  for (const t_atom &s : p.get_attr(x, "descriptors")) {
    Column c;
    c.name = s.a_type == A_SYM ? s.a_w.w_sym->s_name : "";
    if (!seen.insert(c.name).second) {
      std::fprintf(stderr, "zhost analyse: @descriptors names %s twice\n", c.name.c_str());
      return false;
    }
    auto e = by_name.find(c.name);
    c.width = e == by_name.end() ? 0 : std::max(0L, e->second->dimension);
    std::string var = c.name;
    if (e != by_name.end() && !e->second->variations.empty()) {
      const long d = e->second->default_variation;
      if (d >= 0 && d < static_cast<long>(e->second->variations.size()))
        var = e->second->variations[static_cast<size_t>(d)];
    }
    for (long k = 0; k < c.width; ++k)
      c.header += "," + c.name + ":" + var + ":" + std::to_string(k);
    out.push_back(std::move(c));
  }
  return true;
}

// The analysis itself; `failed` turns true when the object or the host posts an error.
int analyse(const Options &o, const bool &failed) {
  Patch p;
  // The sound first: its rate is the host's rate, so the object is built for it.
  t_buffer *b = nullptr;
  if (o.file.empty()) {
    std::vector<float> s = test_sound();
    b = p.make_buffer(kBuffer, 0, 1, 44100);
    if (b) buffer_set(b, static_cast<long>(s.size()), 1, 44100, s.data());
  } else {
    // Standard output carries the table alone: what a library prints while it reads the file
    // goes to standard error.
    std::fflush(stdout);
    const int saved = fcntl(1, F_DUPFD_CLOEXEC, 3);
    const bool moved = saved >= 0 && dup2(2, 1) == 1;
    b = p.load_buffer(kBuffer, o.file);
    std::fflush(stdout);
    if (moved) dup2(saved, 1);
    if (saved >= 0) ::close(saved);
  }
  if (!b || !b->b_valid) {
    std::fprintf(stderr, "zhost analyse: can't read %s\n",
                 o.file.empty() ? "the test sound" : o.file.c_str());
    return 1;
  }
  const double rate = b->b_sr;
  set_sample_rate(rate);

  std::string box = kClass;
  for (const std::string &c : o.creation) box += " " + c;
  if (!o.have_descriptors) box += std::string(" @descriptors ") + kDefaultDescriptors;
  for (const std::string &a : o.attrs) box += " " + box_token(a);

  t_object *x = p.create(box);
  if (!x) {
    std::fprintf(stderr, "zhost analyse: can't create \"%s\"\n", box.c_str());
    return 1;
  }
  // Attribute values that the object's standard setters refuse without a word.
  for (size_t i = 0; i < o.attrs.size(); ++i) {
    if (o.attrs[i][0] != '@') continue;
    const std::string name = o.attrs[i].substr(1);
    const std::string type = p.attr_type(x, name);
    if (type != "int32" && type != "char" && type != "float32") continue;
    if (i + 1 >= o.attrs.size() || o.attrs[i + 1][0] == '@') {
      std::fprintf(stderr, "zhost analyse: @%s needs a value\n", name.c_str());
      return 2;
    }
    double n;
    if (!parse_number(o.attrs[i + 1], n)) {
      std::fprintf(stderr, "zhost analyse: @%s needs a number, got \"%s\"\n", name.c_str(),
                   o.attrs[i + 1].c_str());
      return 2;
    }
  }
  if (failed) return 1;

  std::vector<Column> cols;
  if (!columns(p, x, cols)) return 2;

  // The passage starts at a whole frame, as "analyzebuffer" cuts it: that frame's time
  // turns the object's times (from the passage's start) into times in the file.
  double origin_ms = 0;
  {
    const double v =
        static_cast<double>(static_cast<float>(o.start) * static_cast<float>(rate) / 1000.0f);
    const double frames = static_cast<double>(b->b_frames);
    const double first = v > 0 ? (v >= frames ? frames : std::floor(v)) : 0;
    origin_ms = first * 1000.0 / rate;
  }

  Output out;
  if (!out.open(o.output)) return 1;
  RowWriter rows(out, std::move(cols), origin_ms);
  rows.header();
  Capture &times = p.capture(x, 1);
  Capture &values = p.capture(x, 0);
  times.set_keep(false);
  values.set_keep(false);
  times.set_listener([&rows](const Message &m) { rows.time(m); });
  values.set_listener([&rows](const Message &m) { rows.values(m); });
  p.send(x, 0, "analyzebuffer",
         {atom_sym(kBuffer), atom_float(o.start), atom_float(o.duration), atom_long(o.channel)});
  times.set_listener(nullptr);
  values.set_listener(nullptr);
  rows.finish();
  if (failed) return 1;  // the new file is dropped; standard output keeps what it got
  return out.commit() ? 0 : 1;
}

// The descriptors' values are floats: v = M * 2^E with a 24-bit M. Their `precision` leading
// digits, rounded half to even at the exact value, come from 128-bit integer arithmetic; the
// text is then laid out as %g lays it out. false for what this does not cover (other values,
// magnitudes outside 1e-20 .. 1e20, more than 10 digits): to_chars writes those.
bool format_float_g(double v, int precision, char *out, size_t *len) {
  if (precision < 1 || precision > 10 || !(std::fabs(v) >= 1e-20 && std::fabs(v) <= 1e20))
    return false;
  const float f = static_cast<float>(v);
  if (static_cast<double>(f) != v) return false;
  uint32_t bits;
  std::memcpy(&bits, &f, sizeof bits);
  const int field = static_cast<int>((bits >> 23) & 0xff);
  if (field == 0) return false;
  const uint64_t mant = (bits & 0x7fffff) | 0x800000;
  const int e2 = field - 150;  // |v| = mant * 2^e2
  using u128 = unsigned __int128;
  // 10^0 .. 10^38, all that 128 bits hold.
  struct Powers {
    u128 p[39];
    Powers() {
      p[0] = 1;
      for (int i = 1; i < 39; ++i) p[i] = p[i - 1] * 10;
    }
  };
  static const Powers powers;
  const u128 *const pow10 = powers.p;
  const u128 lo = pow10[precision - 1], hi = lo * 10;
  // Decimal exponent: an estimate from the binary one (floor(b * log10(2)) for |b| < 2^12),
  // corrected by the digits it gives.
  int e10 = ((e2 + 23) * 78913) >> 18;
  u128 n = 0;
  for (int tries = 0; tries < 4; ++tries) {
    const int scale = precision - 1 - e10;        // n = round(|v| * 10^scale)
    if (scale > 31 || scale < -30) return false;  // (the 128 bits' bounds)
    if (scale >= 0 && scale <= 11 && e2 < 0 && e2 > -64) {
      // The common case in 64 bits: mant * 10^scale stays below 2^61.
      const int k = -e2;
      const uint64_t num = mant * static_cast<uint64_t>(pow10[scale]);
      const uint64_t q = num >> k, r = num & ((uint64_t{1} << k) - 1),
                     half = uint64_t{1} << (k - 1);
      n = q + ((r > half || (r == half && (q & 1))) ? 1 : 0);
    } else if (scale >= 0) {
      const u128 num = static_cast<u128>(mant) * pow10[scale];
      if (e2 >= 0) {
        n = num << e2;
      } else {
        const int k = -e2;
        if (k >= 127) return false;
        const u128 q = num >> k, r = num & ((static_cast<u128>(1) << k) - 1);
        const u128 half = static_cast<u128>(1) << (k - 1);
        n = q + ((r > half || (r == half && (q & 1))) ? 1 : 0);
      }
    } else {
      if (e2 < 0) return false;
      const u128 num = static_cast<u128>(mant) << e2, d = pow10[-scale];
      const u128 q = num / d, r = num % d;
      n = q + ((2 * r > d || (2 * r == d && (q & 1))) ? 1 : 0);
    }
    if (n >= hi)
      ++e10;
    else if (n < lo)
      --e10;
    else
      break;
  }
  if (n < lo || n >= hi) return false;
  // The digits, two at a time.
  static const char kPairs[] =
      "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
      "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
      "8081828384858687888990919293949596979899";
  char digits[20];
  uint64_t n64 = static_cast<uint64_t>(n);  // below 10^19
  int i = precision;
  while (i >= 2) {
    const unsigned pair = static_cast<unsigned>(n64 % 100);
    n64 /= 100;
    i -= 2;
    digits[i] = kPairs[2 * pair];
    digits[i + 1] = kPairs[2 * pair + 1];
  }
  if (i == 1) digits[0] = static_cast<char>('0' + static_cast<int>(n64));
  int nd = precision;  // without trailing zeros
  while (nd > 1 && digits[nd - 1] == '0') --nd;
  char *p = out;
  if (v < 0) *p++ = '-';
  if (e10 < precision && e10 >= -4) {
    if (e10 >= 0) {
      for (int i = 0; i <= e10; ++i) *p++ = digits[i];
      if (nd > e10 + 1) {
        *p++ = '.';
        for (int i = e10 + 1; i < nd; ++i) *p++ = digits[i];
      }
    } else {
      *p++ = '0';
      *p++ = '.';
      for (int i = 0; i < -e10 - 1; ++i) *p++ = '0';
      for (int i = 0; i < nd; ++i) *p++ = digits[i];
    }
  } else {
    *p++ = digits[0];
    if (nd > 1) {
      *p++ = '.';
      for (int i = 1; i < nd; ++i) *p++ = digits[i];
    }
    *p++ = 'e';
    *p++ = e10 < 0 ? '-' : '+';
    const int x = e10 < 0 ? -e10 : e10;
    if (x >= 10)
      *p++ = static_cast<char>('0' + x / 10);
    else
      *p++ = '0';
    *p++ = static_cast<char>('0' + x % 10);
  }
  *len = static_cast<size_t>(p - out);
  return true;
}

}  // namespace

size_t format_g(double v, int precision, char *out) {
  // std::to_chars in general format writes what printf's %.<precision>g writes, without
  // looking at the locale; the floats the object sends take a faster exact route.
  size_t n;
  if (format_float_g(v, precision, out, &n)) return n;
  const std::to_chars_result r =
      std::to_chars(out, out + 63, v, std::chars_format::general, precision);
  return static_cast<size_t>(r.ptr - out);
}

int analyse_main(int argc, char **argv) {
  // The object's and the host's errors and warnings go to standard error, as they are posted.
  bool failed = false, hinted = false;
  console::set_listener([&failed, &hinted](const ConsoleLine &l) {
    if (l.severity == Severity::Post) return;
    if (l.severity == Severity::Error) failed = true;
    const char *tag = l.severity == Severity::Warning ? "warning" : "error";
    const std::string text = console::display_text(l.text);
    if (l.object.empty())
      std::fprintf(stderr, "[%s] %s\n", tag, text.c_str());
    else
      std::fprintf(stderr, "[%s] %s: %s\n", tag, l.object.c_str(), text.c_str());
    // The object gives a refused hop or window in seconds at its analysis rate.
    if (l.severity == Severity::Error && !hinted &&
        (text.find("hop size") != std::string::npos ||
         text.find("window size") != std::string::npos)) {
      hinted = true;
      std::fprintf(stderr,
                   "zhost analyse: @WindowSize and @HopSize are samples at the file's rate; the "
                   "hop is 1024 unless given and may not exceed the window\n");
    }
  });
  struct Unlisten {
    ~Unlisten() { console::set_listener(nullptr); }
  } unlisten;
  // A file size limit fails a write (EFBIG), reported and cleaned up as any failed write,
  // instead of ending the process.
  struct IgnoreXfsz {
    struct sigaction old;
    IgnoreXfsz() {
      struct sigaction ign;
      std::memset(&ign, 0, sizeof ign);
      ign.sa_handler = SIG_IGN;
      sigemptyset(&ign.sa_mask);
      sigaction(SIGXFSZ, &ign, &old);
    }
    ~IgnoreXfsz() { sigaction(SIGXFSZ, &old, nullptr); }
  } ignore_xfsz;

  Options o;
  const int status = parse_arguments(argc, argv, o);
  if (status >= 0) return status;
  return analyse(o, failed);
}

}  // namespace zhost
