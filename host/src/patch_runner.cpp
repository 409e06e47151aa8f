// The patch runner of zhost (patch_runner.h): a line's first word picks its command in the
// table, the table's word counts refuse a line with too few or too many, and the command's
// handler does the rest.
#include "patch_runner.h"

#include <sndfile.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <sstream>
#include <string>

#include "zhost/sound_file.h"
#include "zhost/testhost.h"

namespace zhost {

namespace {

// A signal outlet written to a file at the end of the run.
struct Output {
  std::string path;
  Probe *probe;
};

// A sound file feeding a signal inlet, and how much of it the chain has read.
struct Input {
  std::vector<double> samples;
  size_t read = 0;
};

void on_console(const ConsoleLine &l) {
  const char *tag = l.severity == Severity::Post      ? "post"
                    : l.severity == Severity::Warning ? "warning"
                                                      : "error";
  std::string text = console::display_text(l.text);
  if (l.object.empty())
    std::printf("[%s] %s\n", tag, text.c_str());
  else
    std::printf("[%s] %s: %s\n", tag, l.object.c_str(), text.c_str());
  std::fflush(stdout);
}

}  // namespace

class PatchRunner {
 public:
  std::map<std::string, t_object *> ids;
  std::vector<Output> outputs;
  std::map<std::pair<t_object *, int>, Input> inputs;
  double sr = 44100;
  long vs = 64;
  int precision = 6;
  bool dirty = true;
  int line = 0;
  std::string err;
  // Declared last, so that it is torn down first: messages sent while the objects are
  // freed still find the precision their print listeners read.
  Patch patch;

  bool fail(const std::string &why) {
    err = why;
    return false;
  }

  t_object *lookup(const std::string &id) {
    auto it = ids.find(id);
    return it == ids.end() ? nullptr : it->second;
  }

  // "<id>:<n>" (or "<id>" when a default is allowed).
  bool port(const std::string &tok, t_object *&obj, int &n, bool need_number) {
    size_t c = tok.rfind(':');
    std::string id = c == std::string::npos ? tok : tok.substr(0, c);
    n = 0;
    if (c != std::string::npos) {
      std::string num = tok.substr(c + 1);
      char *end = nullptr;
      long v = std::strtol(num.c_str(), &end, 10);
      if (num.empty() || *end || v < 0 || v > 1000)
        return fail("bad port number in \"" + tok + "\"");
      n = static_cast<int>(v);
    } else if (need_number) {
      return fail("expected <id>:<number>, got \"" + tok + "\"");
    }
    obj = lookup(id);
    if (!obj) return fail("no object \"" + id + "\"");
    return true;
  }

  bool number(const std::string &tok, double &v) {
    char *end = nullptr;
    v = std::strtod(tok.c_str(), &end);
    if (tok.empty() || *end || !std::isfinite(v)) return fail("not a number: \"" + tok + "\"");
    return true;
  }

  // The sound of "input": one channel of the file, read as a buffer~ reads it (a cut or
  // damaged file is refused with the reason).
  static bool read_sound(const std::string &path, int channel, std::vector<double> &out,
                         std::string &why) {
    SoundFile f;
    if (!f.open(path)) {
      why = f.error();
      return false;
    }
    const long channels = f.header().channels;
    if (channel < 1 || channel > channels) {
      why = "no channel " + std::to_string(channel) + " in " + path;
      return false;
    }
    if (!f.read()) {
      why = f.error();
      return false;
    }
    const float *s = f.samples();
    out.assign(static_cast<size_t>(f.frames()), 0.0);
    for (size_t i = 0; i < out.size(); ++i)
      out[i] = s[i * static_cast<size_t>(channels) + static_cast<size_t>(channel - 1)];
    return true;
  }

  bool write_outputs() {
    for (const Output &o : outputs) {
      SF_INFO info;
      std::memset(&info, 0, sizeof info);
      info.samplerate = static_cast<int>(sr);
      info.channels = 1;
      info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
      SNDFILE *f = sf_open(o.path.c_str(), SFM_WRITE, &info);
      if (!f) return fail("can't write " + o.path);
      std::vector<double> s = o.probe->samples();
      sf_writef_double(f, s.data(), static_cast<sf_count_t>(s.size()));
      sf_close(f);
    }
    return true;
  }

  // One line of the patch: blank lines and comments pass, any other line goes to the
  // command its first word names.
  bool command(const std::string &text) {
    std::istringstream ls(text);
    std::string cmd;
    if (!(ls >> cmd) || cmd[0] == '#') return true;
    std::string rest;
    std::getline(ls, rest);
    size_t b = rest.find_first_not_of(" \t");
    rest = b == std::string::npos ? "" : rest.substr(b);
    std::istringstream args(rest);
    std::vector<std::string> w;
    for (std::string t; args >> t;) w.push_back(t);

    const std::vector<PatchCommand> &table = patch_commands();
    auto c = std::find_if(table.begin(), table.end(),
                          [&cmd](const PatchCommand &pc) { return cmd == pc.name; });
    if (c == table.end()) return fail("unknown command \"" + cmd + "\"");
    if (w.size() < c->min_words || w.size() > c->max_words) return fail(usage_text(*c));
    return (this->*c->run)(PatchLine{&*c, std::move(w), std::move(rest)});
  }

  // The commands. Each gets a line whose word count the table has checked.

  bool cmd_obj(const PatchLine &l) {
    const std::vector<std::string> &w = l.words;
    if (ids.count(w[0])) return fail("object \"" + w[0] + "\" exists");
    std::string box = l.rest.substr(l.rest.find(w[0]) + w[0].size());
    t_object *x = patch.create(box);
    if (!x) return fail("cannot create \"" + box.substr(box.find_first_not_of(" \t")) + "\"");
    ids[w[0]] = x;
    dirty = true;
    return true;
  }

  bool cmd_connect(const PatchLine &l) {
    const std::vector<std::string> &w = l.words;
    t_object *a, *c;
    int o, i;
    if (!port(w[0], a, o, true) || !port(w[1], c, i, true)) return false;
    if (!patch.connect(a, o, c, i)) return fail("cannot connect " + w[0] + " to " + w[1]);
    dirty = true;
    return true;
  }

  bool cmd_send(const PatchLine &l) {
    const std::vector<std::string> &w = l.words;
    t_object *x;
    int i;
    if (!port(w[0], x, i, false)) return false;
    if (i >= patch.num_inlets(x)) return fail("no inlet " + std::to_string(i) + " in " + w[0]);
    patch.send(x, i, l.rest.substr(w[0].size()));
    return true;
  }

  bool cmd_set(const PatchLine &l) {
    const std::vector<std::string> &w = l.words;
    t_object *x = lookup(w[0]);
    if (!x) return fail("no object \"" + w[0] + "\"");
    if (!patch.has_attr(x, w[1])) return fail("no attribute \"" + w[1] + "\"");
    std::string vals = l.rest.substr(l.rest.find(w[1], w[0].size()) + w[1].size());
    t_max_err e = patch.set_attr(x, w[1], vals);
    if (e != MAX_ERR_NONE)
      std::printf("%s.%s: setter returned %ld\n", w[0].c_str(), w[1].c_str(), e);
    return true;
  }

  bool cmd_get(const PatchLine &l) {
    const std::vector<std::string> &w = l.words;
    t_object *x = lookup(w[0]);
    if (!x) return fail("no object \"" + w[0] + "\"");
    if (!patch.has_attr(x, w[1])) return fail("no attribute \"" + w[1] + "\"");
    std::printf("%s.%s: %s\n", w[0].c_str(), w[1].c_str(),
                atoms_text(patch.get_attr(x, w[1]), precision).c_str());
    return true;
  }

  bool cmd_print(const PatchLine &l) {
    const std::vector<std::string> &w = l.words;
    t_object *x;
    int o;
    if (!port(w[0], x, o, true)) return false;
    if (o >= patch.num_outlets(x)) return fail("no outlet " + std::to_string(o) + " in " + w[0]);
    if (patch.is_signal_outlet(x, o)) return fail("outlet " + w[0] + " sends signals: use output");
    print_outlet(patch.capture(x, o), w.size() == 2 ? w[1] : w[0]);
    return true;
  }

  bool cmd_buffer(const PatchLine &l) {
    const std::vector<std::string> &w = l.words;
    if (!patch.load_buffer(w[0], w[1])) return fail("can't read " + w[1]);
    return true;
  }

  bool cmd_sdif(const PatchLine &l) {
    const std::vector<std::string> &w = l.words;
    t_sdif_buffer *sb = patch.make_sdif_buffer(w[0]);
    std::string why;
    if (!sb || !sdif_read_text(sb, w[1], &why)) return fail(why.empty() ? "bad SDIF-buffer" : why);
    return true;
  }

  bool cmd_input(const PatchLine &l) {
    const std::vector<std::string> &w = l.words;
    t_object *x;
    int i;
    if (!port(w[0], x, i, true)) return false;
    double ch = 1;
    if (w.size() == 3 && !number(w[2], ch)) return false;
    // A number no int holds names no channel (and may not be converted to one).
    if (!(ch >= INT_MIN && ch <= INT_MAX)) return fail("no channel " + w[2] + " in " + w[1]);
    std::vector<double> s;
    std::string why;
    if (!read_sound(w[1], static_cast<int>(ch), s, why)) return fail(why);
    // Handed to the patch by the next run, which starts a new chain (see "run").
    inputs[{x, i}] = Input{std::move(s), 0};
    dirty = true;
    return true;
  }

  bool cmd_output(const PatchLine &l) {
    const std::vector<std::string> &w = l.words;
    t_object *x;
    int o;
    if (!port(w[0], x, o, true)) return false;
    if (!patch.is_signal_outlet(x, o)) return fail(w[0] + " is not a signal outlet");
    outputs.push_back(Output{w[1], &patch.probe(x, o)});
    dirty = true;
    return true;
  }

  bool cmd_dsp(const PatchLine &l) {
    const std::vector<std::string> &w = l.words;
    double r, v;
    if (!number(w[0], r) || !number(w[1], v)) return false;
    if (r < 1 || r > 1e6 || v < 1 || v > 65536)
      return fail("sample rate or vector size out of range");
    sr = r;
    vs = static_cast<long>(v);
    set_sample_rate(sr);
    set_block_size(vs);
    dirty = true;
    return true;
  }

  // The duration of "run" and "wait" in ms.
  bool duration(const PatchLine &l, double &ms) {
    if (!number(l.words[0], ms)) return false;
    if (ms < 0 || ms > 3.6e6) return fail("duration out of range (0 .. 3600000 ms)");
    return true;
  }

  bool cmd_run(const PatchLine &l) {
    double ms;
    if (!duration(l, ms)) return false;
    if (dirty || !patch.dsp_running()) {
      // A new chain reads its sources from their start: hand each input the
      // part not read yet, so that a file goes on where the last run left it.
      for (auto &in : inputs) {
        Input &f = in.second;
        size_t from = std::min(f.read, f.samples.size());
        patch.feed(
            in.first.first, in.first.second,
            std::vector<double>(f.samples.begin() + static_cast<long>(from), f.samples.end()));
      }
      if (!patch.dsp_start(sr, vs)) return fail("DSP cannot start");
      dirty = false;
    }
    long n = static_cast<long>(std::ceil(ms * sr / 1000.0 / static_cast<double>(vs) - 1e-9));
    for (long k = 0; k < n; ++k) patch.step();
    for (auto &in : inputs) in.second.read += static_cast<size_t>(n) * static_cast<size_t>(vs);
    return true;
  }

  bool cmd_wait(const PatchLine &l) {
    double ms;
    if (!duration(l, ms)) return false;
    patch.advance(ms);
    return true;
  }

  bool cmd_path(const PatchLine &l) {
    add_plugin_path(l.words[0]);
    return true;
  }

  bool cmd_precision(const PatchLine &l) {
    double p;
    if (!number(l.words[0], p)) return false;
    if (p < 1 || p > 17) return fail(usage_text(*l.command));
    precision = static_cast<int>(p);
    return true;
  }

  // A list is printed as its atoms, unless its first atom is a symbol: then it is printed
  // "list foo bar", so that it does not read as the message "foo bar".
  static std::string message_text(const Message &m, int digits) {
    if (m.selector == "list" && (m.atoms.empty() || m.atoms[0].a_type == A_SYM))
      return m.atoms.empty() ? "list" : "list " + atoms_text(m.atoms, digits);
    return m.text(digits);
  }

  // "print": every message of the outlet is printed the moment it is sent, so that the
  // output of all printed outlets and the console lines keep the order in which they happen.
  void print_outlet(Capture &cap, const std::string &label) {
    const int *digits = &precision;
    cap.set_listener([label, digits](const Message &m) {
      std::printf("%s: %s\n", label.c_str(), message_text(m, *digits).c_str());
      std::fflush(stdout);
    });
  }
};

const std::vector<PatchCommand> &patch_commands() {
  static const std::vector<PatchCommand> table = {
      {"dsp", "<sample rate> <vector size>", 2, 2, &PatchRunner::cmd_dsp},
      {"path", "<folder>", 1, 1, &PatchRunner::cmd_path},
      {"obj", "<id> <class> [arguments]", 2, kAnyWords, &PatchRunner::cmd_obj},
      {"connect", "<id>:<outlet> <id>:<inlet>", 2, 2, &PatchRunner::cmd_connect},
      {"print", "<id>:<outlet> [label]", 1, 2, &PatchRunner::cmd_print},
      {"send", "<id>[:<inlet>] <message>", 1, kAnyWords, &PatchRunner::cmd_send},
      {"set", "<id> <attribute> [values]", 2, kAnyWords, &PatchRunner::cmd_set},
      {"get", "<id> <attribute>", 2, 2, &PatchRunner::cmd_get},
      {"buffer", "<name> <file>", 2, 2, &PatchRunner::cmd_buffer},
      {"sdif", "<name> <file>", 2, 2, &PatchRunner::cmd_sdif},
      {"input", "<id>:<inlet> <file> [channel]", 2, 3, &PatchRunner::cmd_input},
      {"output", "<id>:<outlet> <file>", 2, 2, &PatchRunner::cmd_output},
      {"run", "<ms>", 1, 1, &PatchRunner::cmd_run},
      {"wait", "<ms>", 1, 1, &PatchRunner::cmd_wait},
      {"precision", "<1..17>", 1, 1, &PatchRunner::cmd_precision},
  };
  return table;
}

std::string usage_text(const PatchCommand &c) {
  return std::string("usage: ") + c.name + " " + c.arguments;
}

int run_patch(std::istream &in) {
  int status = 0;
  {
    PatchRunner r;
    console::set_listener(on_console);
    std::string text;
    while (std::getline(in, text)) {
      ++r.line;
      if (!r.command(text)) {
        std::fflush(stdout);
        std::fprintf(stderr, "zhost: line %d: %s\n", r.line, r.err.c_str());
        status = 1;
        break;
      }
    }
    if (status == 0 && !r.write_outputs()) {
      std::fprintf(stderr, "zhost: %s\n", r.err.c_str());
      status = 1;
    }
    r.patch.dsp_stop();
  }
  console::set_listener(nullptr);
  return status;
}

}  // namespace zhost
