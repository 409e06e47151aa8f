// zhost analyse: the command line (options.h).
#include "zorvandescriptor/analyse/options.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>

#include "zorvandescriptor/analyse/output_file.h"
#include "zorvandescriptor/analyse/rows.h"

namespace zdanalyse {

using namespace zhost;

const char *const kClass = "zorvandescriptor~";
const char *const kDefaultDescriptors = "SpectralCentroid Loudness";

// Reads everything through the patch, in the order attr_names() gives, which is also the order
// help() prints.
std::vector<AttrInfo> object_attributes(Patch &p, t_object *x) {
  std::vector<AttrInfo> out;
  for (const std::string &name : p.attr_names(x)) {
    AttrInfo a;
    a.name = name;
    a.type = p.attr_type(x, name);
    a.label = atoms_text(p.attr_property(x, name, "label"));
    a.size = p.attr_size(x, name);
    // A size of 0 counts as an array too, so the code that applies the size as a limit first tests
    // that it is above 0.
    a.array = a.size != 1;
    a.read_only = p.attr_read_only(x, name);
    a.def = p.attr_property(x, name, "default");
    a.range = atoms_text(p.attr_property(x, name, "range"));
    out.push_back(std::move(a));
  }
  return out;
}
namespace {

// The pointer refers into attrs and holds only while that vector is unchanged. Null means the
// object has no such attribute, which check_attributes() lets pass.
const AttrInfo *find_attr(const std::vector<AttrInfo> &attrs, const std::string &name) {
  for (const AttrInfo &a : attrs)
    if (a.name == name) return &a;
  return nullptr;
}

// How a value of an attribute's type is written: a whole or a decimal number, or text.
struct ValueType {
  enum Kind { Text, Whole, Decimal } kind = Text;
  std::string what;  // the value the message asks for
};

// A type not listed here stays Text with an empty `what`; check_values() returns for such
// attributes before it would print that field.
ValueType value_type(const std::string &type) {
  ValueType t;
  if (type == "char" || type == "int32" || type == "long") {
    t.kind = ValueType::Whole;
    t.what = "a whole number";
  } else if (type == "float32" || type == "float64") {
    t.kind = ValueType::Decimal;
    t.what = "a decimal number";
  }
  return t;
}

// A word as a message shows it: line breaks and other control characters escaped.
std::string shown(const std::string &w) {
  std::string out;
  for (const char c : w) {
    if (c == '\n') {
      out += "\\n";
    } else if (c == '\r') {
      out += "\\r";
    } else if (static_cast<unsigned char>(c) < 0x20) {
      // The unsigned cast in the test above keeps bytes from 0x80 up, as in UTF-8 names, out of
      // this branch where char is signed. A tab comes out as \x09: four characters and the
      // terminator, within the 8.
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02x", static_cast<unsigned char>(c));
      out += hex;
    } else {
      out += c;
    }
  }
  return out;
}

// What --help and --list print must reach standard output: a failure there fails the command.
int flushed(int status) {
  // Cleared so that a stale code is not reported. ferror() also catches a printf that failed
  // earlier, when this fflush has nothing left to write; errno may then be 0 and EIO stands in.
  errno = 0;
  if (std::fflush(stdout) == 0 && !std::ferror(stdout)) return status;
  std::fprintf(stderr, "zhost analyse: can't write standard output: %s\n",
               std::strerror(errno ? errno : EIO));
  return 1;
}

void usage(FILE *to, const std::string &hop) {
  // The three %s take, in order, the class, the default descriptors and the hop. The text is a
  // format string, so a literal percent sign in it has to be doubled.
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
      "@name value ..., after the sound file; a number as typed (no hex, no blanks), each\n"
      "attribute once, within the range below, e.g.\n"
      "  zhost analyse voice.wav @descriptors SpectralCentroid MFCC @WindowSize 2048\n"
      "The windows are blackman, hamming, hanning and hanning2. A row's time is the centre\n"
      "of its window; a harmonic column beyond the harmonics a frame found is empty.\n"
      "\n"
      "The whole sound file is held in memory (32-bit samples); rows are written as the\n"
      "analysis goes. A table that cannot be written completely ends with a message and a\n"
      "non-zero status; with -o the file appears (or is replaced) only when complete.\n"
      "Exit status: 0 done, 2 the command line or a setting the object refuses (in its own\n"
      "words), 1 a file that cannot be read or written, or an analysis that fails or gives\n"
      "no frame.\n"
      "\n",
      kClass, kDefaultDescriptors, hop.c_str());
}

bool parse_number(const std::string &text, double &v) {
  // Without this test an empty string would pass as 0: strtod consumes nothing and leaves end at
  // the terminator.
  if (text.empty()) return false;
  char *end = nullptr;
  errno = 0;
  v = std::strtod(text.c_str(), &end);
  // The whole text must be consumed, and an overflow such as 1e999 is refused through errno.
  // Leading blanks, a plus sign and hex still pass here, which is why the checks of box words add
  // is_decimal_number() or is_whole_number(). v is written even when the result is false.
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
  // errno catches numbers outside the range of long, which strtol would otherwise return clamped
  // to the limit.
  return *end == '\0' && errno == 0;
}

}  // namespace

std::string box_token(const std::string &t) {
  // An empty token is quoted as well, or it would vanish between two blanks. Quotes inside t are
  // not escaped: parse_arguments() has already refused attribute words that hold one.
  if (t.find_first_of(" \t") == std::string::npos && !t.empty()) return t;
  return "\"" + t + "\"";
}

namespace {

// --help: the usage, then every attribute as the object registers it, with its default (the
// registered one), its label and the range it declares; the caller flushes and reports a failed
// write.
int help() {
  Patch p;
  t_object *x = p.create(kClass);
  if (!x) {
    // Help still answers with status 0 when the object can't be created, just without the
    // attribute table; list_descriptors() fails in the same case because it has nothing else to
    // print.
    usage(stdout, "(unknown)");
    std::printf("(the plug-in %s could not be loaded: its attributes are not shown)\n", kClass);
    return 0;
  }
  const long names = static_cast<long>(catalogue(p, x).size());
  usage(stdout, atoms_text(p.attr_property(x, "HopSize", "default"), 7));
  std::printf("attributes (default, the object's label, range):\n");
  for (const AttrInfo &a : object_attributes(p, x)) {
    std::string def = a.def.empty() ? "none" : atoms_text(a.def, 7);
    if (a.name == "descriptors") def = "none (here: " + std::string(kDefaultDescriptors) + ")";
    std::string extra = a.range;
    // @descriptors names each descriptor once: it holds at most the catalogue.
    const long most = a.name == "descriptors" ? std::min(a.size, names) : a.size;
    // The limit is joined to the declared range with a comma, or stands alone when there is none.
    // It drops out for a size of 0, and for @descriptors also when the catalogue is empty.
    if (a.array && !a.read_only && most > 0)
      extra +=
          (extra.empty() ? "" : ", ") + std::string("at most ") + std::to_string(most) + " values";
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
  // An empty catalogue prints nothing, so it is reported as a failure through the exit status.
  return cat.empty() ? 1 : 0;
}

// Must name every option parse_arguments() handles: one left out here would be taken as an
// attribute's value once an @attribute has been read.
bool is_option(const std::string &a) {
  return a == "--help" || a == "-h" || a == "--list" || a == "--output" || a == "-o" ||
         a == "--start" || a == "--duration" || a == "--channel";
}

bool is_file(const std::string &path) {
  struct stat st;
  // stat() follows symbolic links, so a link to a regular file counts as a file, while folders,
  // pipes and devices do not.
  return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// A whole number as a box reads it: decimal digits with an optional minus sign.
bool is_whole_number(const std::string &t) {
  // Skipping the sign first makes a lone "-" fail the next test. The length is not limited, so
  // callers that need a value also run parse_number() or parse_integer().
  size_t i = !t.empty() && t[0] == '-' ? 1 : 0;
  if (i >= t.size()) return false;
  for (; i < t.size(); ++i)
    if (t[i] < '0' || t[i] > '9') return false;
  return true;
}

// A decimal number as a box reads it: no blanks, no hex, no inf or nan.
bool is_decimal_number(const std::string &t) {
  // The character set shuts out "0x10", "inf" and " 1", which strtod would take; parse_number()
  // then refuses leftovers such as "1e" or "1-2".
  if (t.empty() || t.find_first_not_of("0123456789+-.eE") != std::string::npos) return false;
  double v;
  return parse_number(t, v);
}

// A word that is meant as a sound file: an existing file whose name no number or box word has.
bool is_sound_file(const std::string &t) {
  // The dot or slash is what tells the two apart: a file called hanning in the current folder does
  // not turn the window name hanning into a sound file, but voice.wav or ./hanning is taken as
  // one.
  return is_file(t) && t.find_first_of("./") != std::string::npos;
}

// Every value of one attribute checked against what the object would hold as typed: its count
// against the values it holds, a number's text and type range, the range it declares. false
// (reported) for the first value refused.
bool check_values(const AttrInfo &a, const std::vector<std::string> &v) {
  const std::string at = "@" + a.name;
  const ValueType type = value_type(a.type);
  const bool integer = type.kind == ValueType::Whole;
  const bool real = type.kind == ValueType::Decimal;
  if (!a.array && v.size() > 1) {
    std::string extra, file;
    // Starts at 1 because the first value is the legitimate one. For a single-valued attribute
    // followed by 1024 voice.wav, the message names voice.wav as extra, and a second line explains
    // the word order if that file exists.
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
    // The number test comes first so that a value like 512 is kept even if a file has that name.
    // For numeric attributes an existing file of whatever name is then reported, since the word is
    // no number anyway; for text attributes is_sound_file() decides.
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
  // An array attribute may be given without values, while a single number may not. Text attributes
  // have already returned above.
  if (v.empty()) {
    if (a.array) return true;
    std::fprintf(stderr, "zhost analyse: %s needs a value\n", at.c_str());
    return false;
  }
  // The number's text alone: its range is the object's to check, in its own words.
  for (const std::string &t : v) {
    double n = 0;  // a whole number's text must also be a finite number
    // parse_number() is added for whole numbers because a run of several hundred digits passes the
    // digit test but overflows a double.
    const bool ok = integer ? is_whole_number(t) && parse_number(t, n) : is_decimal_number(t);
    if (!ok) {
      std::fprintf(stderr, "zhost analyse: %s takes %s, got \"%s\"\n", at.c_str(),
                   type.what.c_str(), t.c_str());
      return false;
    }
  }
  return true;
}

}  // namespace

bool check_attributes(const std::vector<std::string> &attrs, const std::vector<AttrInfo> &info) {
  std::set<std::string> seen;
  for (size_t i = 0; i < attrs.size(); ++i) {
    // An empty value is no problem here: index 0 of an empty std::string reads as the terminator,
    // which is not '@'.
    if (attrs[i][0] != '@') continue;
    size_t end = i + 1;
    while (end < attrs.size() && attrs[end][0] != '@') ++end;
    const std::string name = attrs[i].substr(1);
    // Duplicates are caught by name before the lookup, so an attribute unknown to the object is
    // also refused the second time.
    if (!seen.insert(name).second) {
      std::fprintf(stderr, "zhost analyse: %s is given twice\n", attrs[i].c_str());
      return false;
    }
    const AttrInfo *a = find_attr(info, name);
    if (a && !check_values(*a, std::vector<std::string>(attrs.begin() + static_cast<long>(i) + 1,
                                                        attrs.begin() + static_cast<long>(end))))
      return false;
    // Moves to the last value of this attribute, and the loop's ++i then lands on the next name.
    // With "@A 1 2 @B 3", i goes from 0 to 2 and then to 3.
    i = end - 1;
  }
  return true;
}

int parse_arguments(int argc, char **argv, Options &o) {
  std::set<std::string> given;
  bool have_file = false;
  for (int i = 0; i < argc; ++i) {
    const std::string a = argv[i];
    // Takes the word after the option and advances the loop's i through the reference. That word
    // is not examined, so "-o --list" writes to a file named --list.
    auto value = [&](std::string &v) {
      if (i + 1 >= argc) {
        std::fprintf(stderr, "zhost analyse: %s needs a value\n", a.c_str());
        return false;
      }
      // Both spellings share one key, so "-o a --output b" counts as given twice.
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
      // Each word is one atom of the box: a quote or a line break would split it or have the
      // box read it again as other words.
      if (a.find_first_of("\"\r\n") != std::string::npos) {
        std::fprintf(stderr,
                     "zhost analyse: \"%s\" holds a quote or a line break: each value is one "
                     "word of the box\n",
                     shown(a).c_str());
        return 2;
      }
      // Kept in order and unchecked; check_attributes() works on this list later. Words with
      // leading dashes land here too, so a value like -3 is not mistaken for an option.
      o.attrs.push_back(a);
    } else if (a == "--help" || a == "-h") {
      // Answers at once: errors in earlier words have already been reported, later words are not
      // read.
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
      // parse_number() fills ms, is_decimal_number() narrows the accepted spelling. A negative
      // start passes, a negative duration does not.
      if (!parse_number(v, ms) || !is_decimal_number(v) || (a == "--duration" && ms < 0)) {
        std::fprintf(stderr, "zhost analyse: %s needs a number of milliseconds%s, got \"%s\"\n",
                     a.c_str(), a == "--duration" ? " (0: to the end)" : "", v.c_str());
        return 2;
      }
      (a == "--start" ? o.start : o.duration) = ms;
    } else if (a == "--channel") {
      if (!value(v)) return 2;
      // The digit test refuses " 3" and "+3", which strtol accepts, and parse_integer() refuses
      // numbers too large for long.
      if (!is_whole_number(v) || !parse_integer(v, o.channel) || o.channel < 0) {
        std::fprintf(stderr,
                     "zhost analyse: --channel needs 0 (the sum) or a channel number from 1, got "
                     "\"%s\"\n",
                     v.c_str());
        return 2;
      }
    } else if (a.size() > 1 && a[0] == '-' && a[1] == '-') {
      // Two dashes are required, so "-" (standard input) and a number such as -5 go on to the
      // branches below.
      std::fprintf(stderr, "zhost analyse: unknown option %s (zhost analyse --help)\n", a.c_str());
      return 2;
    } else if (a.empty() && !have_file && o.creation.empty()) {
      // An empty o.file stands for the built-in test sound, so an empty name, perhaps from an
      // unset shell variable, has to stop here instead of silently selecting it.
      std::fprintf(stderr,
                   "zhost analyse: the sound file's name is empty (without a name the built-in "
                   "test sound is analysed)\n");
      return 2;
    } else if (!have_file && o.creation.empty() && (is_file(a) || !is_number(a))) {
      // An existing file wins even when its name is a number; otherwise a number is left for the
      // window. A name that does not exist is accepted here too. Once a window has been read no
      // file is taken, so "1024 voice.wav" ends as an unexpected argument.
      o.file = a;
      have_file = true;
    } else {
      double n;
      // At most two numbers fit, the window and then the hop; a third one is refused like a word
      // that is no number.
      if (!parse_number(a, n) || o.creation.size() >= 2) {
        std::fprintf(stderr, "zhost analyse: unexpected argument \"%s\" (zhost analyse --help)\n",
                     a.c_str());
        return 2;
      }
      // Refuses numbers with another spelling, such as 0.5 or 1e3.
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
    // No output name means descriptor 1, and names like /dev/stdout or /dev/fd/3 give the
    // descriptor they stand for, which is examined as it is open. Other names give -1 and are
    // looked up by path; one that does not exist yet can't be the input.
    const int held = o.output.empty() ? 1 : held_descriptor(o.output);
    const bool found = held >= 0 ? fstat(held, &out) == 0 : stat(o.output.c_str(), &out) == 0;
    // Device and inode together identify a file, so another spelling of the path, a link or a
    // shell redirection onto the sound file is recognised too. `out` is filled in only when found
    // is true, hence the order of the tests.
    if (found && in.st_dev == out.st_dev && in.st_ino == out.st_ino) {
      std::fprintf(stderr, "zhost analyse: the output %s is the sound file %s itself\n",
                   o.output.empty() ? "(standard output)" : o.output.c_str(),
                   from_stdin ? "- (standard input)" : o.file.c_str());
      return 2;
    }
  }
  // -1 can't be confused with the exit statuses 0, 1 and 2, so the caller can tell "go on" from
  // "finished".
  return -1;
}

std::string object_box(const Options &o, bool default_selection) {
  std::string box = kClass;
  // Creation arguments must come before the attributes in a box. They need no quoting, as
  // parse_arguments() lets only whole numbers through.
  for (const std::string &c : o.creation) box += " " + c;
  // The default goes in only when the user gave no @descriptors, so the box does not name it
  // twice. "1024 512 @F0Min 50" becomes "zorvandescriptor~ 1024 512 @descriptors SpectralCentroid
  // Loudness @F0Min 50".
  if (default_selection &&
      std::find(o.attrs.begin(), o.attrs.end(), "@descriptors") == o.attrs.end())
    box += std::string(" @descriptors ") + kDefaultDescriptors;
  for (const std::string &a : o.attrs) box += " " + box_token(a);
  return box;
}

}  // namespace zdanalyse
