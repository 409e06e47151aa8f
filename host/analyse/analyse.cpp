// zhost analyse: loads the analyser plug-in zorvandescriptor~ as the host does (box text with
// creation arguments and @attributes), puts the sound into a buffer~ and sends "analyzebuffer";
// every frame the object sends (time list, then one message per descriptor) becomes one CSV row,
// written as soon as the frame's last descriptor arrives.
#include "host/analyse/analyse.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "host/analyse/format_g.h"
#include "zhost/testhost.h"
#include "zorvandescriptor/src/zd_passage.h"

namespace zhost {

namespace {

const char *const kClass = "zorvandescriptor~";
const char *const kBuffer = "zhost-analyse-sound";
const char *const kDefaultDescriptors = "SpectralCentroid Loudness";

// What the help and the checks of the command line know of an attribute, all of it read from
// the object: its name, type, label, the most values it holds and the range it declares.
struct AttrInfo {
  std::string name, type, label;
  long size = 1;
  bool array = false, read_only = false;
  std::vector<t_atom> def, min, max;
};

std::vector<AttrInfo> object_attributes(Patch &p, t_object *x) {
  std::vector<AttrInfo> out;
  for (const std::string &name : p.attr_names(x)) {
    AttrInfo a;
    a.name = name;
    a.type = p.attr_type(x, name);
    a.label = atoms_text(p.attr_property(x, name, "label"));
    a.size = p.attr_size(x, name);
    a.array = a.size != 1;
    a.read_only = p.attr_read_only(x, name);
    a.def = p.attr_property(x, name, "default");
    a.min = p.attr_property(x, name, "min");
    a.max = p.attr_property(x, name, "max");
    out.push_back(std::move(a));
  }
  return out;
}

const AttrInfo *find_attr(const std::vector<AttrInfo> &attrs, const std::string &name) {
  for (const AttrInfo &a : attrs)
    if (a.name == name) return &a;
  return nullptr;
}

// The declared range as text ("" when none): "1000 ..", ".. 4" or "1 .. 4".
std::string range_text(const AttrInfo &a) {
  if (a.min.empty() && a.max.empty()) return "";
  return (a.min.empty() ? "" : atoms_text(a.min, 7) + " ") + ".." +
         (a.max.empty() ? "" : " " + atoms_text(a.max, 7));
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

void usage(FILE *to, const std::string &hop) {
  std::fprintf(
      to,
      "usage: zhost analyse [options] [sound file] [window [hop]] [@attribute values ...]\n"
      "\n"
      "Analyses a sound file (any format libsndfile reads) with the plug-in %s and\n"
      "prints one CSV row per frame: the frame time in ms from the start of the file, then\n"
      "every value of every descriptor, under a header naming each column\n"
      "<descriptor>:<variation>:<value index>. Without a file it analyses a built-in\n"
      "test sound (1 s, 44100 Hz: 440 Hz for 0.5 s, then 880 Hz) and says so on standard\n"
      "error. A word that names an existing file is the sound file. The file is analysed\n"
      "at its own rate, as a buffer~ through the message \"analyzebuffer\"; a multichannel\n"
      "file as the sum of its channels unless --channel says otherwise. Without\n"
      "@descriptors the descriptors are %s.\n"
      "\n"
      "options:\n"
      "  --list             the 48 descriptors with their variations, one a line\n"
      "  --output <file>    write the table to <file> (default: standard output)\n"
      "  -o <file>          the same\n"
      "  --start <ms>       start of the passage in ms (default 0; before 0: 0)\n"
      "  --duration <ms>    length of the passage in ms, at least one sample (default 0:\n"
      "                     to the end)\n"
      "  --channel <n>      0: the sum of all channels (default), 1: the first, ...\n"
      "                     (a number above the channel count: the last channel)\n"
      "  --help             this text\n"
      "\n"
      "window and hop are the object's creation arguments (samples; there the hop defaults\n"
      "to the window). As attributes, @WindowSize and @HopSize are samples at the file's\n"
      "rate: the hop is %s samples unless given, whatever the window, and may not exceed\n"
      "the window (@WindowSize 512 needs @HopSize 512 or less). Attributes, as in a box:\n"
      "@name value ..., after the sound file; a number as the object would hold it (no hex, no\n"
      "blanks, within the attribute's type and range), each attribute once, e.g.\n"
      "  zhost analyse voice.wav @descriptors SpectralCentroid MFCC @WindowSize 2048\n"
      "\n"
      "The whole sound file is held in memory (32-bit samples); rows are written as the\n"
      "analysis goes. A table that cannot be written completely ends with a message and a\n"
      "non-zero status; with -o the file appears (or is replaced) only when complete.\n"
      "\n",
      kClass, kDefaultDescriptors, hop.c_str());
}

bool parse_number(const std::string &text, double &v) {
  if (text.empty()) return false;
  char *end = nullptr;
  errno = 0;
  v = std::strtod(text.c_str(), &end);
  return *end == '\0' && errno == 0 && std::isfinite(v);
}

bool is_number(const std::string &text) {
  double v;
  return parse_number(text, v);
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

// --help: the usage, then every attribute as the object registers it, with its default (the
// registered one), its label and the range it declares.
// Prints the usage and every attribute; the caller flushes and reports a failed write.
int help() {
  Patch p;
  t_object *x = p.create(kClass);
  if (!x) {
    usage(stdout, "(unknown)");
    std::printf("(the plug-in %s could not be loaded: its attributes are not shown)\n", kClass);
    return 0;
  }
  usage(stdout, atoms_text(p.attr_property(x, "HopSize", "default"), 7));
  std::printf("attributes (default, the object's label, range):\n");
  for (const AttrInfo &a : object_attributes(p, x)) {
    std::string def = a.def.empty() ? "none" : atoms_text(a.def, 7);
    if (a.name == "descriptors") def = "none (here: " + std::string(kDefaultDescriptors) + ")";
    std::string extra = range_text(a);
    if (a.array && !a.read_only && a.size > 0)
      extra += (extra.empty() ? "" : ", ") + std::string("at most ") + std::to_string(a.size) +
               " values";
    std::printf("  @%-36s %-24s %s%s%s%s\n", a.name.c_str(), def.c_str(), a.label.c_str(),
                extra.empty() ? "" : " (", extra.c_str(), extra.empty() ? "" : ")");
  }
  std::printf(
      "\n"
      "The analysis runs at @ResampleTo, or at the file's rate where that is lower. The FFT has\n"
      "the window's samples at that rate made odd (one more when even), rounded up to a power\n"
      "of 2, times 2^FFTPadding.\n"
      "SpectralBands and ReducedBands are pairs (low high) of band limits in Hz that replace\n"
      "NumBands and NumReducedBands bands. @NumAutoCorrCoeffs and @MfccFftBandNormMax are\n"
      "kept by the object but change no descriptor's output.\n"
      "\n"
      "F0: with the defaults (F0Min %s Hz, F0AmpThreshold %s dB) the F0 of most\n"
      "instrument notes comes out wrong, often between F0Min and F0Max: the low threshold\n"
      "keeps about one peak a frame. @F0Min 50 @F0AmpThreshold 50 finds it for most notes.\n",
      atoms_text(p.attr_property(x, "F0Min", "default"), 7).c_str(),
      atoms_text(p.attr_property(x, "F0AmpThreshold", "default"), 7).c_str());
  return 0;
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

// A whole number as a box reads it: decimal digits with an optional minus sign.
bool is_whole_number(const std::string &t) {
  size_t i = !t.empty() && t[0] == '-' ? 1 : 0;
  if (i >= t.size()) return false;
  for (; i < t.size(); ++i)
    if (t[i] < '0' || t[i] > '9') return false;
  return true;
}

// A decimal number as a box reads it: no blanks, no hex, no inf or nan.
bool is_decimal_number(const std::string &t) {
  if (t.empty() || t.find_first_not_of("0123456789+-.eE") != std::string::npos) return false;
  double v;
  return parse_number(t, v);
}

// A word that is meant as a sound file: an existing file whose name no number or box word has.
bool is_sound_file(const std::string &t) {
  return is_file(t) && t.find_first_of("./") != std::string::npos;
}

// Every value of one attribute checked against what the object would hold as typed: its count
// against the values it holds, a number's text and type range, the range it declares. false
// (reported) for the first value refused.
bool check_values(const AttrInfo &a, const std::vector<std::string> &v) {
  const std::string at = "@" + a.name;
  const bool integer = a.type == "char" || a.type == "int32" || a.type == "long";
  const bool real = a.type == "float32" || a.type == "float64";
  if (!a.array && v.size() > 1) {
    std::string extra, file;
    for (size_t k = 1; k < v.size(); ++k) {
      extra += (extra.empty() ? "" : " ") + v[k];
      if (file.empty() && is_file(v[k])) file = v[k];
    }
    std::fprintf(stderr, "zhost analyse: %s takes one value; extra value%s: %s\n", at.c_str(),
                 v.size() > 2 ? "s" : "", extra.c_str());
    if (!file.empty())
      std::fprintf(stderr,
                   "zhost analyse: %s is a file: put the sound file before the attributes\n",
                   file.c_str());
    return false;
  }
  // A file among the values (a number that is also a file's name stays a number).
  for (const std::string &t : v) {
    const bool number = (integer && is_whole_number(t)) || (real && is_decimal_number(t));
    if (!number && (is_sound_file(t) || ((integer || real) && is_file(t)))) {
      std::fprintf(stderr,
                   "zhost analyse: %s: %s is a file: put the sound file before the attributes\n",
                   at.c_str(), t.c_str());
      return false;
    }
  }
  if (a.array && !a.read_only && a.size > 0 && static_cast<long>(v.size()) > a.size) {
    std::fprintf(stderr, "zhost analyse: %s takes at most %ld values, got %zu\n", at.c_str(),
                 a.size, v.size());
    return false;
  }
  if (!integer && !real) return true;
  if (v.empty()) {
    if (a.array) return true;
    std::fprintf(stderr, "zhost analyse: %s needs a value\n", at.c_str());
    return false;
  }
  // The type's own range (a one-byte field holds 0 .. 255, an int32 32 bits, a float32 what
  // stays finite), narrowed to the range the object declares; the message names the range
  // that the user can choose from.
  double lo = -HUGE_VAL, hi = HUGE_VAL;
  std::string what = integer ? "a whole number" : "a decimal number";
  if (a.type == "int32") lo = INT32_MIN, hi = INT32_MAX, what += " of 32 bits";
  if (a.type == "float32") lo = -FLT_MAX, hi = FLT_MAX;
  const bool byte = a.type == "char";
  if (byte) lo = 0, hi = 255;
  if (!a.min.empty()) lo = std::max(lo, atom_getfloat(&a.min[0]));
  if (!a.max.empty()) hi = std::min(hi, atom_getfloat(&a.max[0]));
  char range[96] = "";
  if (byte || (!a.min.empty() && !a.max.empty()))
    std::snprintf(range, sizeof range, " from %.10g to %.10g", lo, hi);
  else if (!a.min.empty())
    std::snprintf(range, sizeof range, " of at least %.10g", lo);
  else if (!a.max.empty())
    std::snprintf(range, sizeof range, " of at most %.10g", hi);
  if (range[0]) what = integer ? "a whole number" : "a decimal number";
  for (const std::string &t : v) {
    double n = 0;
    const bool ok = (integer ? is_whole_number(t) : is_decimal_number(t)) && parse_number(t, n);
    if (!ok || !(n >= lo && n <= hi)) {
      std::fprintf(stderr, "zhost analyse: %s takes %s%s, got \"%s\"\n", at.c_str(), what.c_str(),
                   range, t.c_str());
      return false;
    }
  }
  return true;
}

// The @attributes of the command line against the object's own: each named once, each value
// one the object holds as typed. Attributes the object does not have are left to it.
bool check_attributes(const std::vector<std::string> &attrs, const std::vector<AttrInfo> &info) {
  std::set<std::string> seen;
  for (size_t i = 0; i < attrs.size(); ++i) {
    if (attrs[i][0] != '@') continue;
    size_t end = i + 1;
    while (end < attrs.size() && attrs[end][0] != '@') ++end;
    const std::string name = attrs[i].substr(1);
    if (!seen.insert(name).second) {
      std::fprintf(stderr, "zhost analyse: %s is given twice\n", attrs[i].c_str());
      return false;
    }
    const AttrInfo *a = find_attr(info, name);
    if (a && !check_values(*a, std::vector<std::string>(attrs.begin() + static_cast<long>(i) + 1,
                                                        attrs.begin() + static_cast<long>(end))))
      return false;
    i = end - 1;
  }
  return true;
}

// Reads the arguments into `o`. Returns -1 to go on with the analysis, otherwise the exit status
// (--help and --list are answered here).
int parse_arguments(int argc, char **argv, Options &o) {
  std::set<std::string> given;
  for (int i = 0; i < argc; ++i) {
    const std::string a = argv[i];
    auto value = [&](std::string &v) {
      if (i + 1 >= argc) {
        std::fprintf(stderr, "zhost analyse: %s needs a value\n", a.c_str());
        return false;
      }
      const std::string key = a == "-o" ? "--output" : a;
      if (!given.insert(key).second) {
        std::fprintf(stderr, "zhost analyse: %s is given twice\n", a.c_str());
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
      return flushed(help());
    } else if (a == "--list") {
      return flushed(list_descriptors());
    } else if (a == "--output" || a == "-o") {
      if (!value(o.output)) return 2;
      if (o.output.empty()) {
        std::fprintf(stderr, "zhost analyse: %s needs a file name\n", a.c_str());
        return 2;
      }
    } else if (a == "--start" || a == "--duration") {
      if (!value(v)) return 2;
      double ms;
      if (!parse_number(v, ms) || !is_decimal_number(v) || (a == "--duration" && ms < 0)) {
        std::fprintf(stderr, "zhost analyse: %s needs a number of milliseconds%s, got \"%s\"\n",
                     a.c_str(), a == "--duration" ? " (0: to the end)" : "", v.c_str());
        return 2;
      }
      (a == "--start" ? o.start : o.duration) = ms;
    } else if (a == "--channel") {
      if (!value(v)) return 2;
      if (!is_whole_number(v) || !parse_integer(v, o.channel) || o.channel < 0) {
        std::fprintf(stderr,
                     "zhost analyse: --channel needs 0 (the sum) or a channel number from 1, got "
                     "\"%s\"\n",
                     v.c_str());
        return 2;
      }
    } else if (a.size() > 1 && a[0] == '-' && a[1] == '-') {
      std::fprintf(stderr, "zhost analyse: unknown option %s (zhost analyse --help)\n", a.c_str());
      return 2;
    } else if (o.file.empty() && o.creation.empty() && (is_file(a) || !is_number(a))) {
      o.file = a;
    } else {
      double n;
      if (!parse_number(a, n) || o.creation.size() >= 2) {
        std::fprintf(stderr, "zhost analyse: unexpected argument \"%s\" (zhost analyse --help)\n",
                     a.c_str());
        return 2;
      }
      if (!is_whole_number(a)) {
        std::fprintf(stderr,
                     "zhost analyse: the %s is a whole number of samples, got \"%s\" (no file "
                     "of that name)\n",
                     o.creation.empty() ? "window" : "hop", a.c_str());
        return 2;
      }
      o.creation.push_back(a);
    }
  }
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
// empty). Only the row being filled is kept; the header goes out with the first row, so that a
// run without rows writes nothing.
class RowWriter {
 public:
  RowWriter(Output &out, std::vector<Column> columns, double origin_ms)
      : out_(out), columns_(std::move(columns)), origin_ms_(origin_ms) {
    row_.reserve(4096);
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

  size_t rows() const { return rows_; }

 private:
  void close_row() {
    if (rows_++ == 0) {
      std::string header = "time_ms";
      for (const Column &c : columns_) header += c.header;
      header += '\n';
      out_.write(header.data(), header.size());
    }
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
  size_t next_ = 0, rows_ = 0;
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

// What the console told while the command ran: whether an error was posted, and the buffer~'s
// reason for a file it could not read (given in the command's own message).
struct Console {
  bool failed = false;
  std::string read_error;
  // While set, the lines go here instead of standard error (and no error counts as a failure
  // of the run): the creation's lines, held until the command knows what refused the build,
  // and the lines of the objects made to find out.
  std::vector<std::string> *held = nullptr;
  std::string first_held_text;  // the text of the first line held, without its tag and object
  bool probing = false, probe_failed = false;
};

// The box of the command's object, with attribute `name` left out (value "") or set to `value`.
std::string object_box(const Options &o, const std::string &name = "",
                       const std::string &value = "") {
  std::string box = kClass;
  for (const std::string &c : o.creation) box += " " + c;
  if (!o.have_descriptors) box += std::string(" @descriptors ") + kDefaultDescriptors;
  bool skip = false;
  for (const std::string &a : o.attrs) {
    if (a[0] == '@') skip = !name.empty() && a.substr(1) == name;
    if (!skip) {
      box += " " + box_token(a);
    } else if (a[0] == '@' && !value.empty()) {
      box += " " + a + " " + value;
    }
  }
  return box;
}

// Whether the object builds from `box` at the host's rate (its lines are dropped).
bool builds(Console &con, const std::string &box) {
  con.probing = true;
  con.probe_failed = false;
  {
    Patch p;
    if (!p.create(box)) con.probe_failed = true;
  }
  con.probing = false;
  return !con.probe_failed;
}

// The object refused its build: finds the number attribute of the command line whose value
// alone makes it refuse (the build succeeds with that attribute at its default) and, by
// bisection between the default and the value, the last value on that side the object takes
// with the other settings as given (for at most about two seconds of builds: a window's build
// can take a second). One line for it with the object's reason and `note`; false when no single
// attribute is to blame (the object's own lines are then shown as they are).
bool explain_refusal(Console &con, const Options &o, Patch &p, t_object *x,
                     const std::string &reason, const std::string &note) {
  using clock = std::chrono::steady_clock;
  const clock::time_point until = clock::now() + std::chrono::seconds(2);
  const std::vector<AttrInfo> info = object_attributes(p, x);
  for (size_t i = 0; i < o.attrs.size(); ++i) {
    if (o.attrs[i][0] != '@' || i + 1 >= o.attrs.size() || o.attrs[i + 1][0] == '@') continue;
    const std::string name = o.attrs[i].substr(1), given = o.attrs[i + 1];
    const AttrInfo *a = find_attr(info, name);
    if (!a) continue;
    const bool integer = a->type == "char" || a->type == "int32";
    double ok = a->def.empty() ? 0 : atom_getfloat(&a->def[0]), bad;
    if ((!integer && a->type != "float32") || a->def.empty() || a->size != 1 ||
        !parse_number(given, bad) || !builds(con, object_box(o, name)))
      continue;
    const double start = ok;
    bool done = false;
    while (clock::now() < until) {
      const double mid = integer ? std::floor(ok + (bad - ok) / 2) : ok + (bad - ok) / 2;
      done = integer ? std::fabs(bad - ok) <= 1
                     : std::fabs(bad - ok) <= 1e-6 * std::max(std::fabs(ok), 1e-3);
      if (done || mid == ok || mid == bad) break;
      char text[64];
      std::snprintf(text, sizeof text, integer ? "%.0f" : "%.9g", mid);
      (builds(con, object_box(o, name, text)) ? ok : bad) = mid;
    }
    char takes[128];
    if (done)
      std::snprintf(takes, sizeof takes, "%s %.7g", bad > start ? "at most" : "at least", ok);
    else
      std::snprintf(takes, sizeof takes, "%.7g but not %.7g (not searched further)", ok, bad);
    std::fprintf(stderr,
                 "zhost analyse: @%s %s is refused (%s); with the other settings given it takes "
                 "%s%s\n",
                 name.c_str(), given.c_str(), reason.c_str(), takes, note.c_str());
    return true;
  }
  return false;
}

// Checks the command line's attributes against an object made with the defaults (so that a
// refused value costs no reading of the sound). false when one is refused (reported).
bool check_against_the_object(const Options &o) {
  if (o.attrs.empty()) return true;
  Patch p;
  t_object *x = p.create(kClass);
  if (!x) return true;  // the real creation below reports it
  return check_attributes(o.attrs, object_attributes(p, x));
}

// The analysis itself; `con.failed` turns true when the object or the host posts an error.
int analyse(const Options &o, Console &con) {
  if (!check_against_the_object(o)) return 2;
  if (con.failed) return 1;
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
    // The buffer~'s own reason, when it gave one, in the command's one line.
    if (!con.read_error.empty())
      std::fprintf(stderr, "zhost analyse: %s\n", con.read_error.c_str());
    else
      std::fprintf(stderr, "zhost analyse: can't read %s\n",
                   o.file.empty() ? "the test sound" : o.file.c_str());
    return 1;
  }
  if (!con.read_error.empty()) {  // read, but with an error the buffer~ reported
    std::fprintf(stderr, "zhost analyse: %s\n", con.read_error.c_str());
    return 1;
  }
  const double rate = b->b_sr;
  set_sample_rate(rate);
  const std::string sound = o.file.empty() ? "the test sound" : o.file;
  if (o.file.empty())
    std::fprintf(stderr,
                 "zhost analyse: no sound file given: analysing the built-in test sound (1 s, "
                 "440 Hz then 880 Hz)\n");

  const std::string box = object_box(o);
  std::vector<std::string> held;
  con.held = &held;
  t_object *x = p.create(box);
  con.held = nullptr;
  auto show_held = [&held] {
    for (const std::string &l : held) std::fprintf(stderr, "%s\n", l.c_str());
  };
  if (!x) {
    show_held();
    std::fprintf(stderr, "zhost analyse: can't create \"%s\"\n", box.c_str());
    return 1;
  }
  auto number = [&p, x](const char *name) {
    const std::vector<t_atom> v = p.get_attr(x, name);
    return v.empty() ? 0L : static_cast<long>(atom_getlong(&v[0]));
  };
  const long window = number("WindowSize"), hop = number("HopSize");
  if (con.failed) {
    // A hop the object refused because it exceeds the window: the units that make it so.
    std::string note;
    if (hop > window)
      note = "; @HopSize " + std::to_string(hop) + " exceeds @WindowSize " +
             std::to_string(window) + ": both are samples at the file's rate, and the hop is " +
             atoms_text(p.attr_property(x, "HopSize", "default"), 7) + " unless given";
    if (held.size() != 1 || !explain_refusal(con, o, p, x, con.first_held_text, note)) {
      show_held();
      if (!note.empty()) std::fprintf(stderr, "zhost analyse: %s\n", note.c_str() + 2);
    }
    return 1;
  }
  show_held();

  std::vector<Column> cols;
  if (!columns(p, x, cols)) return 2;

  // The passage as "analyzebuffer" cuts it: its first frame's time turns the object's times
  // (from the passage's start) into times in the file.
  zd_passage passage;
  passage.offset_ms = static_cast<float>(o.start);
  passage.duration_ms = static_cast<float>(o.duration);
  passage.rate = static_cast<float>(rate);
  passage.frames = b->b_frames;
  object_method_imp(x, gensym("passage"), &passage, nullptr, nullptr, nullptr, nullptr, nullptr,
                    nullptr, nullptr);
  if (o.duration > 0 && passage.asked == 0 && passage.length > 0) {
    std::fprintf(stderr, "zhost analyse: --duration %g ms is less than one sample at %g Hz\n",
                 o.duration, rate);
    return 2;
  }
  if (passage.length <= 0) {
    std::fprintf(stderr,
                 "zhost analyse: --start %g ms is at or past the end of %s (%ld samples at %g "
                 "Hz)\n",
                 o.start, sound.c_str(), static_cast<long>(b->b_frames), rate);
    return 1;
  }
  const double origin_ms = static_cast<double>(passage.start) * 1000.0 / rate;

  Output out;
  if (!out.open(o.output)) return 1;
  RowWriter rows(out, std::move(cols), origin_ms);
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
  if (con.failed) return 1;  // the new file is dropped; standard output keeps what it got
  if (rows.rows() == 0) {
    // No frame: the passage is shorter than the object's window.
    const bool whole = passage.start == 0 && passage.length == b->b_frames;
    std::fprintf(stderr,
                 "zhost analyse: %s%s holds %ld samples, fewer than one window of %ld: give a "
                 "smaller @WindowSize%s\n",
                 whole ? "" : "the passage of ", sound.c_str(), passage.length, window,
                 whole ? "" : " or a longer passage");
    return 1;
  }
  return out.commit() ? 0 : 1;
}

}  // namespace

int analyse_main(int argc, char **argv) {
  // The object's and the host's errors and warnings go to standard error, as they are posted;
  // the buffer~'s reason for a file it cannot read goes into the command's own message.
  Console con;
  console::set_listener([&con](const ConsoleLine &l) {
    if (l.severity == Severity::Post) return;
    if (con.probing) {
      if (l.severity == Severity::Error) con.probe_failed = true;
      return;
    }
    if (l.severity == Severity::Error) con.failed = true;
    const char *tag = l.severity == Severity::Warning ? "warning" : "error";
    std::string text = console::display_text(l.text);
    while (!text.empty() && text.back() == '\n') text.pop_back();
    if (l.severity == Severity::Error && l.object == "buffer~" && con.read_error.empty()) {
      con.read_error = text;
      return;
    }
    const std::string line = l.object.empty()
                                 ? "[" + std::string(tag) + "] " + text
                                 : "[" + std::string(tag) + "] " + l.object + ": " + text;
    if (con.held) {
      if (con.held->empty()) con.first_held_text = text;
      con.held->push_back(line);
    } else
      std::fprintf(stderr, "%s\n", line.c_str());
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
  return analyse(o, con);
}

}  // namespace zhost
