// zhost: runs a text patch (see host/README.md) from a file or standard input.
#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>
#include <string>

#include "zhost/command.h"
#include "zhost/sound_file.h"
#include "zhost/testhost.h"

using namespace zhost;

namespace {

// One file to write when the script ends: the probe records the outlet, and write_outputs stores
// what it holds.
struct Output {
  t_object *obj;
  int outlet;
  std::string path;
  Probe *probe;
};

// A sound file feeding a signal inlet, and how much of it the chain has read.
struct Input {
  std::vector<double> samples;
  // Counted in whole vectors, so it can pass the end of samples; "run" clamps it before use.
  size_t read = 0;
};

// The state of one script. Each line goes through command(), which returns false with the reason
// in err; the caller then stops reading.
struct Runner {
  std::map<std::string, t_object *> ids;
  std::vector<Output> outputs;
  std::map<std::pair<t_object *, int>, Input> inputs;
  double sr = 44100;
  long vs = 64;
  int precision = 6;
  // Set by each command that changes the chain or its sources; the next "run" then starts the
  // chain again and clears it.
  bool dirty = true;
  int line = 0;
  std::string err;
  // Declared last, so that it is torn down first: messages sent while the objects are
  // freed still find the precision their print listeners read.
  Patch patch;

  // Returns false so that a command can store the reason and leave in one statement.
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
    // The last colon separates the number, so an id may hold colons itself: "a:b:2" is port 2 of
    // "a:b".
    size_t c = tok.rfind(':');
    std::string id = c == std::string::npos ? tok : tok.substr(0, c);
    n = 0;
    if (c != std::string::npos) {
      std::string num = tok.substr(c + 1);
      char *end = nullptr;
      long v = std::strtol(num.c_str(), &end, 10);
      // The empty text needs its own test, since strtol then stops at the terminating null just as
      // it does after a good number.
      if (num.empty() || *end || v < 0 || v > 1000)
        return fail("bad port number in \"" + tok + "\"");
      n = static_cast<int>(v);
    } else if (need_number) {
      return fail("expected <id>:<number>, got \"" + tok + "\"");
    }
    // Only the id is resolved here. Whether the object has a port n is left to the caller.
    obj = lookup(id);
    if (!obj) return fail("no object \"" + id + "\"");
    return true;
  }

  bool number(const std::string &tok, double &v) {
    char *end = nullptr;
    v = std::strtod(tok.c_str(), &end);
    // The whole token must be consumed, and the finite test refuses "inf", "nan" and values that
    // overflow, such as 1e999.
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
    // Channels count from 1, as the user types them.
    if (channel < 1 || channel > channels) {
      why = "no channel " + std::to_string(channel) + " in " + path;
      return false;
    }
    if (!f.read()) {
      why = f.error();
      return false;
    }
    const float *s = f.samples();
    // The samples are interleaved, so frame i of a channel lies at i * channels + channel - 1: in
    // a stereo file, frame 3 of channel 2 is at 3 * 2 + 1 = 7.
    out.assign(static_cast<size_t>(f.frames()), 0.0);
    for (size_t i = 0; i < out.size(); ++i)
      out[i] = s[i * static_cast<size_t>(channels) + static_cast<size_t>(channel - 1)];
    return true;
  }

  // Writes one mono 32-bit float WAV file per "output" line, in the order of those lines. It stops
  // at the first file that cannot be opened; the files before it stay written.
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

  // Runs one script line. `rest` keeps the text after the command word as typed and `w` holds its
  // words: the words serve for ids and counts, the raw text for boxes, messages and values, whose
  // quotes and spacing would be lost in `w`.
  bool command(const std::string &text) {
    std::istringstream ls(text);
    std::string cmd;
    // Blank lines and lines whose first word starts with "#" succeed without effect.
    if (!(ls >> cmd) || cmd[0] == '#') return true;
    std::string rest;
    std::getline(ls, rest);
    // With the leading blanks gone, `rest` begins with w[0]; the cuts by w[0].size() below depend
    // on that.
    size_t b = rest.find_first_not_of(" \t");
    rest = b == std::string::npos ? "" : rest.substr(b);
    std::istringstream args(rest);
    std::vector<std::string> w;
    for (std::string t; args >> t;) w.push_back(t);

    if (cmd == "obj") {
      if (w.size() < 2) return fail("usage: obj <id> <class> [arguments]");
      if (ids.count(w[0])) return fail("object \"" + w[0] + "\" exists");
      // The box is all that follows the id: "obj s cycle~ 440" gives " cycle~ 440".
      std::string box = rest.substr(rest.find(w[0]) + w[0].size());
      t_object *x = patch.create(box);
      if (!x) return fail("cannot create \"" + box.substr(box.find_first_not_of(" \t")) + "\"");
      // The id is recorded only once the object exists, so `ids` never holds a null object.
      ids[w[0]] = x;
      dirty = true;
    } else if (cmd == "connect") {
      if (w.size() != 2) return fail("usage: connect <id>:<outlet> <id>:<inlet>");
      t_object *a, *c;
      int o, i;
      if (!port(w[0], a, o, true) || !port(w[1], c, i, true)) return false;
      if (!patch.connect(a, o, c, i)) return fail("cannot connect " + w[0] + " to " + w[1]);
      dirty = true;
    } else if (cmd == "send") {
      if (w.empty()) return fail("usage: send <id>[:<inlet>] <message>");
      t_object *x;
      int i;
      if (!port(w[0], x, i, false)) return false;
      // port() accepts numbers up to 1000 for any object, so the inlet is checked against this
      // one.
      if (i >= patch.num_inlets(x)) return fail("no inlet " + std::to_string(i) + " in " + w[0]);
      patch.send(x, i, rest.substr(w[0].size()));
    } else if (cmd == "set") {
      if (w.size() < 2) return fail("usage: set <id> <attribute> [values]");
      t_object *x = lookup(w[0]);
      if (!x) return fail("no object \"" + w[0] + "\"");
      if (!patch.has_attr(x, w[1])) return fail("no attribute \"" + w[1] + "\"");
      // The search starts behind the id, because the id may contain the attribute's name: in "set
      // gain gain 2" it finds the second "gain" and leaves " 2".
      std::string vals = rest.substr(rest.find(w[1], w[0].size()) + w[1].size());
      t_max_err e = patch.set_attr(x, w[1], vals);
      // A setter that refuses a value is reported on standard output and the script goes on,
      // unlike an unknown id or attribute, which ends it.
      if (e != MAX_ERR_NONE)
        std::printf("%s.%s: setter returned %ld\n", w[0].c_str(), w[1].c_str(), e);
    } else if (cmd == "get") {
      if (w.size() != 2) return fail("usage: get <id> <attribute>");
      t_object *x = lookup(w[0]);
      if (!x) return fail("no object \"" + w[0] + "\"");
      if (!patch.has_attr(x, w[1])) return fail("no attribute \"" + w[1] + "\"");
      std::printf("%s.%s: %s\n", w[0].c_str(), w[1].c_str(),
                  atoms_text(patch.get_attr(x, w[1]), precision).c_str());
    } else if (cmd == "print") {
      if (w.empty() || w.size() > 2) return fail("usage: print <id>:<outlet> [label]");
      t_object *x;
      int o;
      if (!port(w[0], x, o, true)) return false;
      if (o >= patch.num_outlets(x)) return fail("no outlet " + std::to_string(o) + " in " + w[0]);
      if (patch.is_signal_outlet(x, o))
        return fail("outlet " + w[0] + " sends signals: use output");
      // Without a label the lines carry the port as typed, "<id>:<outlet>".
      print_outlet(patch.capture(x, o), w.size() == 2 ? w[1] : w[0]);
    } else if (cmd == "buffer" || cmd == "sdif") {
      if (w.size() != 2) return fail("usage: " + cmd + " <name> <file>");
      if (cmd == "buffer") {
        if (!patch.load_buffer(w[0], w[1])) return fail("can't read " + w[1]);
      } else {
        t_sdif_buffer *sb = patch.make_sdif_buffer(w[0]);
        std::string why;
        // `why` may stay empty, notably when no buffer was made and the reader was not called; the
        // general text covers that.
        if (!sb || !sdif_read_text(sb, w[1], &why))
          return fail(why.empty() ? "bad SDIF-buffer" : why);
      }
    } else if (cmd == "input") {
      if (w.size() < 2 || w.size() > 3) return fail("usage: input <id>:<inlet> <file> [channel]");
      t_object *x;
      int i;
      if (!port(w[0], x, i, true)) return false;
      double ch = 1;
      // The channel is optional and defaults to 1. A fraction is cut off below, so 2.7 selects
      // channel 2.
      if (w.size() == 3 && !number(w[2], ch)) return false;
      std::vector<double> s;
      std::string why;
      if (!read_sound(w[1], static_cast<int>(ch), s, why)) return fail(why);
      // Handed to the patch by the next run, which starts a new chain (see "run").
      inputs[{x, i}] = Input{std::move(s), 0};
      // Sources are fed only while a chain is being started, so without this a running chain would
      // not get the new file.
      dirty = true;
    } else if (cmd == "output") {
      if (w.size() != 2) return fail("usage: output <id>:<outlet> <file>");
      t_object *x;
      int o;
      if (!port(w[0], x, o, true)) return false;
      if (!patch.is_signal_outlet(x, o)) return fail(w[0] + " is not a signal outlet");
      // The probe's address is kept until write_outputs, so the probe has to live as long as the
      // patch does.
      outputs.push_back(Output{x, o, w[1], &patch.probe(x, o)});
      dirty = true;
    } else if (cmd == "dsp") {
      double r, v;
      if (w.size() != 2) return fail("usage: dsp <sample rate> <vector size>");
      if (!number(w[0], r) || !number(w[1], v)) return false;
      // Both values are checked before either is stored, so a refused "dsp" leaves the old
      // settings whole.
      if (r < 1 || r > 1e6 || v < 1 || v > 65536)
        return fail("sample rate or vector size out of range");
      sr = r;
      // A fractional vector size is cut: 64.9 becomes 64.
      vs = static_cast<long>(v);
      set_sample_rate(sr);
      set_block_size(vs);
      dirty = true;
    } else if (cmd == "run" || cmd == "wait") {
      double ms;
      if (w.size() != 1) return fail("usage: " + cmd + " <ms>");
      if (!number(w[0], ms)) return false;
      if (ms < 0 || ms > 3.6e6) return fail("duration out of range (0 .. 3600000 ms)");
      // "wait" only advances the patch: it starts no chain and leaves the read counts of the
      // inputs as they are.
      if (cmd == "wait") {
        patch.advance(ms);
      } else {
        // Runs with no change between them continue the same chain, which still holds its sources,
        // so nothing is fed again.
        if (dirty || !patch.dsp_running()) {
          // A new chain reads its sources from their start: hand each input the
          // part not read yet, so that a file goes on where the last run left it.
          for (auto &in : inputs) {
            Input &f = in.second;
            // Without the clamp the iterator could pass the end: a 1000-sample file after 16
            // vectors of 64 has read = 1024, and is fed an empty rest from 1000.
            size_t from = std::min(f.read, f.samples.size());
            patch.feed(
                in.first.first, in.first.second,
                std::vector<double>(f.samples.begin() + static_cast<long>(from), f.samples.end()));
          }
          if (!patch.dsp_start(sr, vs)) return fail("DSP cannot start");
          // Cleared only after a successful start.
          dirty = false;
        }
        // Rounds the duration up to whole vectors: 10 ms at 44100 Hz is 441 samples, 6.89 vectors
        // of 64, so 7 are run. The 1e-9 stops a rounding error just above a whole number from
        // adding a vector.
        long n = static_cast<long>(std::ceil(ms * sr / 1000.0 / static_cast<double>(vs) - 1e-9));
        for (long k = 0; k < n; ++k) patch.step();
        // Keeps each input's position in step with the chain, for the next time it has to be
        // started again.
        for (auto &in : inputs) in.second.read += static_cast<size_t>(n) * static_cast<size_t>(vs);
      }
    } else if (cmd == "path") {
      if (w.size() != 1) return fail("usage: path <folder>");
      add_plugin_path(w[0]);
    } else if (cmd == "precision") {
      double p;
      if (w.size() != 1) return fail("usage: precision <1..17>");
      if (!number(w[0], p)) return false;
      if (p < 1 || p > 17) return fail("usage: precision <1..17>");
      // The print listeners hold a pointer to this field, so outlets that are already printed
      // follow the change too.
      precision = static_cast<int>(p);
    } else {
      return fail("unknown command \"" + cmd + "\"");
    }
    return true;
  }

  // A list is printed as its atoms, unless its first atom is a symbol: then it is printed
  // "list foo bar", so that it does not read as the message "foo bar".
  static std::string message_text(const Message &m, int digits) {
    // The empty list needs a word of its own, as text() would return an empty string for it.
    if (m.selector == "list" && (m.atoms.empty() || m.atoms[0].a_type == A_SYM))
      return m.atoms.empty() ? "list" : "list " + atoms_text(m.atoms, digits);
    return m.text(digits);
  }

  // "print": every message of the outlet is printed the moment it is sent, so that the
  // output of all printed outlets and the console lines keep the order in which they happen.
  void print_outlet(Capture &cap, const std::string &label) {
    // The listener keeps this address, not the value, so the Runner must stay in place while the
    // patch can still send. The label is copied.
    const int *digits = &precision;
    cap.set_listener([label, digits](const Message &m) {
      std::printf("%s: %s\n", label.c_str(), message_text(m, *digits).c_str());
      // Flushing each line keeps its place among lines on standard error when both go to one pipe
      // or file.
      std::fflush(stdout);
    });
  }
};

// Prints one console line, tagged with its severity and, when it has one, the name of its object.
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

// `text` broken at spaces into lines of at most `width` characters (a longer word stands alone).
std::string wrapped(const std::string &text, size_t width) {
  std::string out, line;
  size_t from = 0;
  while (from < text.size()) {
    size_t to = text.find(' ', from);
    if (to == std::string::npos) to = text.size();
    const std::string word = text.substr(from, to - from);
    from = to + 1;
    // Repeated spaces give empty words, which are dropped, so words in a line are one space apart.
    if (word.empty()) continue;
    // The 1 is the space before the word. An empty line is never flushed, so a word longer than
    // `width` makes no blank line ahead of it.
    if (!line.empty() && line.size() + 1 + word.size() > width) {
      out += line + "\n";
      line.clear();
    }
    line += (line.empty() ? "" : " ") + word;
  }
  return line.empty() ? out : out + line + "\n";
}

}  // namespace

// Returns 0 when the script ran and its outputs were written, 1 when a line or an output failed,
// and 2 for wrong usage or a patch file that cannot be opened. A subcommand returns its own
// status.
int main(int argc, char **argv) {
  if (argc >= 2) {
    // Command names are tried before file names, so a patch file named like a command is not run
    // by that bare name. The command gets only the arguments after its name.
    if (const Command *c = find_command(argv[1])) return c->main(argc - 2, argv + 2);
  }
  const bool help = argc == 2 && (!std::strcmp(argv[1], "-h") || !std::strcmp(argv[1], "--help"));
  if (argc > 2 || help) {
    // Requested help goes to standard output with status 0; the same text after too many arguments
    // goes to standard error with status 2.
    FILE *to = help ? stdout : stderr;
    std::fprintf(to, "usage: zhost [patch file | -]\n");
    for (const Command &c : commands())
      std::fprintf(to, "       zhost %s %s\n", c.name.c_str(), c.usage.c_str());
    std::string text = "zhost runs a text patch (from the file, or standard input).";
    for (const Command &c : commands()) text += " " + c.summary;
    std::fprintf(to, "\n%s", wrapped(text, 76).c_str());
    return help ? 0 : 2;
  }
  std::ifstream file;
  std::istream *in = &std::cin;
  if (argc == 2 && std::strcmp(argv[1], "-") != 0) {
    file.open(argv[1]);
    if (!file) {
      std::fprintf(stderr, "zhost: can't open %s\n", argv[1]);
      return 2;
    }
    in = &file;
  }
  int status = 0;
  {
    // The block ends the Runner's life before the console listener is removed, so lines posted
    // while objects are freed are still printed.
    Runner r;
    console::set_listener(on_console);
    std::string text;
    while (std::getline(*in, text)) {
      ++r.line;
      if (!r.command(text)) {
        // Pushes out what the script printed so far, so that the error appears after it.
        std::fflush(stdout);
        std::fprintf(stderr, "zhost: line %d: %s\n", r.line, r.err.c_str());
        status = 1;
        break;
      }
    }
    // Outputs are written only when every line succeeded; a failed script leaves no sound files.
    if (status == 0 && !r.write_outputs()) {
      std::fprintf(stderr, "zhost: %s\n", r.err.c_str());
      status = 1;
    }
    // Reached after success and failure alike, and before the patch is destroyed.
    r.patch.dsp_stop();
  }
  console::set_listener(nullptr);
  return status;
}
