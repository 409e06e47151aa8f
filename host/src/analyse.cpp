// zhost analyse: loads the analyser plug-in zorvandescriptor~ as the host does (box text with
// creation arguments and @attributes), puts the sound into a buffer~ and sends "analyzebuffer";
// every frame the object sends (time list, then one message per descriptor) becomes one CSV row.
#include "analyse.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "zhost/testhost.h"

namespace zhost {

namespace {

const char *const kClass = "zorvandescriptor~";
const char *const kBuffer = "zhost-analyse-sound";
const char *const kDefaultDescriptors = "SpectralCentroid Loudness";

// The object's attributes with their units, in the object's order; defaults are read from
// the object itself.
struct AttrHelp {
  const char *name;
  const char *unit;
};
const AttrHelp kAttrs[] = {
    {"descriptors", "names (zhost analyse --list)"},
    {"active", "0 or 1, analysis of the signal input (not used here)"},
    {"window", "blackman, hamming, hanning or hanning2"},
    {"WindowSize", "samples at the file's rate"},
    {"HopSize", "samples at the file's rate"},
    {"ResampleTo", "Hz, analysis rate (100 .. the file's rate)"},
    {"FFTPadding", "FFT size = window rounded up to a power of 2, times 2^FFTPadding"},
    {"NumBands", "mel bands"},
    {"SpectralBands", "Hz, low high per mel band (replaces NumBands)"},
    {"NumReducedBands", "bands, 0 .. 4"},
    {"ReducedBands", "Hz, low high per band, at most 4 bands"},
    {"NumAutoCorrCoeffs", "coefficients"},
    {"NumHarmonics", "harmonics"},
    {"ChromaResolution", "half-tones"},
    {"ChromaTuning", "Hz"},
    {"ChromaBands", "Hz, read-only: the chroma bands in force"},
    {"ChromaRange", "Hz, low high (high stays below half of ResampleTo)"},
    {"NumMFCCs", "coefficients"},
    {"MfccFftBandNormMax", "0 or 1"},
    {"MfccRemoveEnergy", "0 or 1"},
    {"F0MaxFreq", "Hz, highest harmonic the F0 estimation looks at"},
    {"F0Min", "Hz, lowest F0 candidate: lower it for low notes"},
    {"F0Max", "Hz, highest F0 candidate"},
    {"F0AmpThreshold", "dB, amplitude threshold of the F0 estimation"},
    {"SpectralRolloffThreshold", "ratio of the spectrum"},
    {"HarmonicSpectralDeviationStopBand", "percent of the spectrum"},
    {"HarmonicSpectralRolloffThreshold", "ratio of the spectrum"},
    {"PerceptualSpectralDeviationStopBand", "percent of the spectrum"},
    {"PerceptualSpectralRolloffThreshold", "ratio of the spectrum"},
};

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
      "window and hop are the object's creation arguments (samples, default 1024 and\n"
      "the window). Attributes, as in a box: @name value ..., e.g.\n"
      "  zhost analyse voice.wav @descriptors SpectralCentroid MFCC @WindowSize 2048\n"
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
    if (std::strcmp(a.name, "HopSize") == 0 && def != "-") def += " (the window size)";
    std::fprintf(to, "  @%-36s %-24s %s\n", a.name, def.c_str(), a.unit);
  }
  if (!x) std::fprintf(to, "(the plug-in %s could not be loaded: defaults not shown)\n", kClass);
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

}  // namespace

int analyse_main(int argc, char **argv) {
  std::string file, output;
  std::vector<std::string> creation, attrs;
  double start = 0, duration = 0;
  long channel = 0;
  bool have_descriptors = false;

  // The object's and the host's errors and warnings go to standard error, as they are posted.
  bool failed = false;
  console::set_listener([&failed](const ConsoleLine &l) {
    if (l.severity == Severity::Post) return;
    if (l.severity == Severity::Error) failed = true;
    const char *tag = l.severity == Severity::Warning ? "warning" : "error";
    const std::string text = console::display_text(l.text);
    if (l.object.empty())
      std::fprintf(stderr, "[%s] %s\n", tag, text.c_str());
    else
      std::fprintf(stderr, "[%s] %s: %s\n", tag, l.object.c_str(), text.c_str());
  });
  struct Unlisten {
    ~Unlisten() { console::set_listener(nullptr); }
  } unlisten;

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
    const bool option = a == "--help" || a == "-h" || a == "--list" || a == "--output" ||
                        a == "-o" || a == "--start" || a == "--duration" || a == "--channel";
    if (!attrs.empty() && !option) {
      if (a == "@descriptors") have_descriptors = true;
      attrs.push_back(a);
    } else if (a == "--help" || a == "-h") {
      usage(stdout);
      help_attributes(stdout);
      return 0;
    } else if (a == "--list") {
      return list_descriptors();
    } else if (a == "--output" || a == "-o") {
      if (!value(output)) return 2;
    } else if (a == "--start" || a == "--duration") {
      if (!value(v)) return 2;
      double ms;
      if (!parse_number(v, ms)) {
        std::fprintf(stderr, "zhost analyse: %s needs a number of milliseconds, got \"%s\"\n",
                     a.c_str(), v.c_str());
        return 2;
      }
      (a == "--start" ? start : duration) = ms;
    } else if (a == "--channel") {
      if (!value(v)) return 2;
      if (!parse_integer(v, channel)) {
        std::fprintf(stderr,
                     "zhost analyse: --channel needs a whole number (0 = sum), got \"%s\"\n",
                     v.c_str());
        return 2;
      }
    } else if (!a.empty() && a[0] == '@') {
      if (a == "@descriptors") have_descriptors = true;
      attrs.push_back(a);
    } else if (a.size() > 1 && a[0] == '-' && a[1] == '-') {
      std::fprintf(stderr, "zhost analyse: unknown option %s (zhost analyse --help)\n", a.c_str());
      return 2;
    } else if (file.empty() && creation.empty()) {
      double n;
      if (parse_number(a, n))
        creation.push_back(a);
      else
        file = a;
    } else {
      double n;
      if (!parse_number(a, n) || creation.size() >= 2) {
        std::fprintf(stderr, "zhost analyse: unexpected argument \"%s\" (zhost analyse --help)\n",
                     a.c_str());
        return 2;
      }
      creation.push_back(a);
    }
  }

  int status = 0;
  {
    Patch p;
    // The sound first: its rate is the host's rate, so the object is built for it.
    t_buffer *b = nullptr;
    if (file.empty()) {
      std::vector<float> s = test_sound();
      b = p.make_buffer(kBuffer, 0, 1, 44100);
      if (b) buffer_set(b, static_cast<long>(s.size()), 1, 44100, s.data());
    } else {
      b = p.load_buffer(kBuffer, file);
    }
    if (!b || !b->b_valid) {
      std::fprintf(stderr, "zhost analyse: can't read %s\n",
                   file.empty() ? "the test sound" : file.c_str());
      return 1;
    }
    const double rate = b->b_sr;
    set_sample_rate(rate);

    std::string box = kClass;
    for (const std::string &c : creation) box += " " + c;
    if (!have_descriptors) box += std::string(" @descriptors ") + kDefaultDescriptors;
    for (const std::string &a : attrs) box += " " + box_token(a);

    t_object *x = p.create(box);
    if (!x) {
      std::fprintf(stderr, "zhost analyse: can't create \"%s\"\n", box.c_str());
      return 1;
    }
    // Attribute values that the object's standard setters refuse without a word.
    for (size_t i = 0; i < attrs.size(); ++i) {
      if (attrs[i][0] != '@') continue;
      const std::string name = attrs[i].substr(1);
      const std::string type = p.attr_type(x, name);
      if (type != "int32" && type != "char" && type != "float32") continue;
      if (i + 1 >= attrs.size() || attrs[i + 1][0] == '@') {
        std::fprintf(stderr, "zhost analyse: @%s needs a value\n", name.c_str());
        return 2;
      }
      double n;
      if (!parse_number(attrs[i + 1], n)) {
        std::fprintf(stderr, "zhost analyse: @%s needs a number, got \"%s\"\n", name.c_str(),
                     attrs[i + 1].c_str());
        return 2;
      }
    }
    if (failed) return 1;

    // Columns: the selected descriptors in order, each with its variation and dimension.
    std::vector<Entry> cat = catalogue(p, x);
    std::map<std::string, const Entry *> by_name;
    for (const Entry &e : cat) by_name[e.name] = &e;
    std::vector<t_atom> selected = p.get_attr(x, "descriptors");
    std::vector<std::string> names;
    std::vector<long> widths;
    std::string header = "time_ms";
    for (const t_atom &s : selected) {
      const std::string name = s.a_type == A_SYM ? s.a_w.w_sym->s_name : "";
      auto e = by_name.find(name);
      const long dim = e == by_name.end() ? 0 : std::max(0L, e->second->dimension);
      std::string var = name;
      if (e != by_name.end() && !e->second->variations.empty()) {
        const long d = e->second->default_variation;
        if (d >= 0 && d < static_cast<long>(e->second->variations.size()))
          var = e->second->variations[static_cast<size_t>(d)];
      }
      names.push_back(name);
      widths.push_back(dim);
      for (long k = 0; k < dim; ++k) header += "," + name + ":" + var + ":" + std::to_string(k);
    }

    FILE *out = stdout;
    if (!output.empty()) {
      out = std::fopen(output.c_str(), "w");
      if (!out) {
        std::fprintf(stderr, "zhost analyse: can't write %s\n", output.c_str());
        return 1;
      }
    }
    std::fprintf(out, "%s\n", header.c_str());

    // The passage starts at a whole frame, as "analyzebuffer" cuts it: that frame's time
    // turns the object's times (from the passage's start) into times in the file.
    double origin_ms = 0;
    {
      const double v =
          static_cast<double>(static_cast<float>(start) * static_cast<float>(rate) / 1000.0f);
      const double frames = static_cast<double>(b->b_frames);
      const double first = v > 0 ? (v >= frames ? frames : std::floor(v)) : 0;
      origin_ms = first * 1000.0 / rate;
    }

    // One row per frame: the time list opens it, the descriptor messages fill it in order.
    struct Row {
      double time = 0;
      std::vector<std::vector<double>> values;
      size_t next = 0;  // the column of the next descriptor message
    };
    std::vector<Row> rows;
    Capture &times = p.capture(x, 1);
    Capture &values = p.capture(x, 0);
    times.set_listener([&rows, &names, origin_ms](const Message &m) {
      Row r;
      if (m.atoms.size() >= 2)
        r.time = atom_getfloat(&m.atoms[0]) + atom_getfloat(&m.atoms[1]) + origin_ms;
      r.values.resize(names.size());
      rows.push_back(r);
    });
    values.set_listener([&rows, &names](const Message &m) {
      if (rows.empty()) return;
      Row &r = rows.back();
      // One message per position of the list, in its order: a name given twice is sent
      // twice, the earlier position without values, and each message fills its own column.
      if (r.next >= names.size() || names[r.next] != m.selector) return;
      for (const t_atom &a : m.atoms) r.values[r.next].push_back(atom_getfloat(&a));
      ++r.next;
    });

    p.send(x, 0, "analyzebuffer",
           {atom_sym(kBuffer), atom_float(start), atom_float(duration), atom_long(channel)});

    for (const Row &r : rows) {
      std::fprintf(out, "%.10g", r.time);
      for (size_t j = 0; j < names.size(); ++j)
        for (long k = 0; k < widths[j]; ++k) {
          if (static_cast<size_t>(k) < r.values[j].size())
            std::fprintf(out, ",%.9g", r.values[j][static_cast<size_t>(k)]);
          else
            std::fprintf(out, ",");
        }
      std::fprintf(out, "\n");
    }
    if (out != stdout) {
      if (std::fclose(out) != 0) {
        std::fprintf(stderr, "zhost analyse: can't write %s\n", output.c_str());
        status = 1;
      }
    } else {
      std::fflush(stdout);
    }
    if (failed) status = 1;
    times.set_listener(nullptr);
    values.set_listener(nullptr);
  }
  return status;
}

}  // namespace zhost
