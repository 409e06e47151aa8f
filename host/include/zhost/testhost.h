// testhost.h - C++ interface for driving plug-ins from tests and host programs (target zhost_test).
//
//   zhost::Patch p;                                   // objects live as long as the patch
//   t_object *r = p.create("mervane @selector foo");  // loads mervane.so when needed
//   zhost::Capture &left = p.capture(r, 0);           // records everything outlet 0 sends
//   p.send(r, 0, "foo 1 2");                          // message text: selector and atoms
//   EXPECT_EQ(left.at(0).text(), "1 2");
//   EXPECT_TRUE(zhost::console::contains("doesn't understand"));
//
// Signal objects:
//   t_object *f = p.create("fog~ snd 2");
//   p.feed(f, 0, samples);             // a source on signal inlet 0 (zeros after its end)
//   zhost::Probe &out = p.probe(f, 0); // collects signal outlet 0
//   p.dsp_start(44100, 64);            // builds the chain ("dsp64"/"dsp" of every object)
//   p.step(10);                        // 10 vectors, each followed by the clocks then due
//   out.samples();                     // 640 samples
//
// Real time: p.start_realtime() runs an audio thread (one vector per vector period) and a
// scheduler thread that runs the clocks; the calling thread stays the main thread and may send
// messages meanwhile; p.stop_realtime() joins both.
#ifndef ZHOST_TESTHOST_H
#define ZHOST_TESTHOST_H

#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "host_api.h"
#include "host_buffer.h"
#include "host_sdif.h"

namespace zhost {

// ---- atoms and messages --------------------------------------------------------------------

t_atom atom_long(t_atom_long v);
t_atom atom_float(double v);
t_atom atom_sym(const std::string &s);

// Parses text into atoms: integers ("12", "-3"), floats ("0.5", "1e3", "-.25"), otherwise
// symbols; "double quotes" make one symbol of text with blanks.
std::vector<t_atom> parse_atoms(const std::string &text);
// One atom as text: integers in decimal, floats with %g (or the given precision), symbols as is.
std::string atom_text(const t_atom &a, int precision = 6);
std::string atoms_text(const std::vector<t_atom> &atoms, int precision = 6);

struct Message {
  std::string selector;  // "int", "float", "bang", "list" or any other selector
  std::vector<t_atom> atoms;
  // "1 2 3" for lists, "5" for int/float, "bang", "foo 1 2" for other selectors.
  std::string text(int precision = 6) const;
};

// Builds the message that box text stands for: a leading number gives "int"/"float"/"list",
// "bang" alone gives "bang", a leading symbol is the selector.
Message parse_message(const std::string &text);

// ---- console --------------------------------------------------------------------------------

enum class Severity { Post, Warning, Error };

struct ConsoleLine {
  Severity severity;
  std::string object;  // class name of the posting object, "" when none
  std::string text;
};

namespace console {
// The console keeps the newest kHistory lines, each text as it was posted (a trailing "\n"
// included).
constexpr size_t kHistory = 10000;
std::vector<ConsoleLine> lines();
void clear();
// True when a line's text contains the given text (and has the given severity, if any).
bool contains(const std::string &text);
bool contains(Severity severity, const std::string &text);
size_t count(Severity severity);
// Echo every line to stderr as it is posted (off by default).
void set_echo(bool on);
// Called for every line as it is posted (the command-line host prints through it).
void set_listener(std::function<void(const ConsoleLine &)> fn);
// A line's text as a printer shows it: without its trailing newlines.
std::string display_text(const std::string &text);
}  // namespace console

// ---- plug-ins --------------------------------------------------------------------------------

// Directories searched for <class>.so: ZHOST_PLUGIN_PATH, directories added here, the build
// tree's plugins/ folder.
void add_plugin_path(const std::string &dir);
std::vector<std::string> plugin_paths();
// Loads <class_name>.so (once) and runs its entry point; false with a reason on failure.
bool load_plugin(const std::string &class_name, std::string *error = nullptr);
bool class_exists(const std::string &class_name);

// Sample rate and vector size that sys_getsr()/sys_getblksize() report (44100 and 64 until
// set here or by Patch::dsp_start). Any finite rate is taken, also 0 or a negative one (a host
// in a bad state, for creation tests); a vector size must be positive.
void set_sample_rate(double sr);
void set_block_size(long vs);
// Scheduler time in ms (what clock_getftime reports).
double now();

// ---- capture of messages --------------------------------------------------------------------

class Capture {
 public:
  std::vector<Message> messages() const;
  Message at(size_t i) const;
  size_t size() const;
  void clear();
  void push(const Message &m);  // used by the host
  // Called with every message as it arrives, in the thread that sends it, after it is
  // stored (the command-line host prints through it, so output keeps the send order).
  void set_listener(std::function<void(const Message &)> fn);
  // Whether arriving messages are stored (the default). A listener that handles each message
  // itself turns storing off, so that a long run keeps no message.
  void set_keep(bool keep);

 private:
  mutable std::mutex mu_;
  std::vector<Message> msgs_;
  std::shared_ptr<const std::function<void(const Message &)>> listener_;
  bool keep_ = true;
};

class Probe {
 public:
  std::vector<double> samples() const;
  void clear();
  void append(const double *v, long n);  // used by the host
 private:
  mutable std::mutex mu_;
  std::vector<double> samples_;
};

// ---- patches --------------------------------------------------------------------------------

class Patch {
 public:
  Patch();
  ~Patch();
  Patch(const Patch &) = delete;
  Patch &operator=(const Patch &) = delete;

  // Creates an object from box text ("class arg arg @attr value ..."); loads its plug-in
  // when the class is not known yet. nullptr (and a console error) when it cannot be made.
  t_object *create(const std::string &box);
  void destroy(t_object *obj);

  // Connects outlet `outlet` of `from` to inlet `inlet` of `to` (messages or signals).
  bool connect(t_object *from, int outlet, t_object *to, int inlet);
  Capture &capture(t_object *from, int outlet);

  // Sends a message into an inlet (0 = the object itself).
  void send(t_object *to, int inlet, const std::string &text);
  void send(t_object *to, int inlet, const std::string &selector, const std::vector<t_atom> &atoms);
  void send(t_object *to, int inlet, const Message &m);

  // Attributes through their accessors; set_attr returns the setter's error code
  // (MAX_ERR_GENERIC for an unknown or read-only attribute).
  bool has_attr(t_object *obj, const std::string &name) const;
  std::vector<t_atom> get_attr(t_object *obj, const std::string &name);
  t_max_err set_attr(t_object *obj, const std::string &name, const std::vector<t_atom> &atoms);
  t_max_err set_attr(t_object *obj, const std::string &name, const std::string &text);
  // A property of an attribute ("label", "style", "default", ...); empty when not set.
  std::vector<t_atom> attr_property(t_object *obj, const std::string &attr,
                                    const std::string &property) const;
  std::string attr_type(t_object *obj, const std::string &attr) const;
  // The object's attributes in the order its class registered them, and the most values an
  // attribute holds (1 for a single-value attribute; -1 for an unknown one).
  std::vector<std::string> attr_names(t_object *obj) const;
  long attr_size(t_object *obj, const std::string &attr) const;
  bool attr_read_only(t_object *obj, const std::string &attr) const;

  // Inlet/outlet counts and the help text of the "assist" method ("" when none).
  int num_inlets(t_object *obj) const;
  int num_outlets(t_object *obj) const;
  bool is_signal_outlet(t_object *obj, int outlet) const;
  std::string assist(t_object *obj, long kind, long index);
  // What the host does when the user double-clicks the box: calls the object's "dblclick"
  // method (false when it has none).
  bool dblclick(t_object *obj);

  // Signal input and output; declare before dsp_start (they count as connections there).
  // feed() again replaces the source from its start, also between steps of a running chain,
  // so a test can hand in one vector before each step. A probe keeps every vector it saw.
  void feed(t_object *obj, int inlet, std::vector<double> samples);
  Probe &probe(t_object *obj, int outlet);
  void set_disabled(t_object *obj, bool disabled);

  // Builds the DSP chain (sets the host rate and vector size). false when there is a
  // signal cycle; the console tells.
  bool dsp_start(double sr, long vs);
  // Objects that answer both "dsp64" and the older "dsp" get "dsp64" (the default) or, after
  // use_older_dsp(true), "dsp" at the next dsp_start, so that both routes can be tested.
  void use_older_dsp(bool on);
  void dsp_stop();
  bool dsp_running() const;
  // Deterministic stepping: one vector of every chain object, then the clocks due by the end
  // of that vector; repeated n times.
  void step(int n = 1);
  // Advances scheduler time by ms without audio, running clocks as they fall due.
  void advance(double ms);

  // Real-time mode (needs dsp_start first).
  void start_realtime();
  void stop_realtime();

  // Sample buffers and SDIF-buffers made from code (the objects belong to the patch).
  t_buffer *make_buffer(const std::string &name, long frames, long channels, double sr);
  t_buffer *load_buffer(const std::string &name, const std::string &path);
  t_sdif_buffer *make_sdif_buffer(const std::string &name);

  struct Impl;
  Impl *impl() const { return impl_.get(); }  // host-internal
 private:
  std::unique_ptr<Impl> impl_;
};

// Fills a buffer's samples from code (the buffer is invalid while it changes).
void buffer_set(t_buffer *b, long frames, long channels, double sr, const float *interleaved);
// Hands the buffer samples from std::malloc (frames x channels, interleaved, as SoundFile::release
// gives them), which it then owns and frees.
void buffer_adopt(t_buffer *b, float *samples, long frames, long channels, double sr);
// Adds a frame to an SDIF-buffer in place (for a buffer no reader uses yet); values are row by
// row.
struct SdifMatrix {
  std::string type;  // four characters, e.g. "1PSO"
  long rows = 0, columns = 0;
  bool float64 = false;
  std::vector<double> values;
};
t_sdif_frame *sdif_add_frame(t_sdif_buffer *b, double time, const std::vector<SdifMatrix> &ms,
                             int stream = 0);
// Reads the text format of host_sdif.h; false and a reason on error (nothing changes then).
bool sdif_read_text(t_sdif_buffer *b, const std::string &path, std::string *error);

}  // namespace zhost

#endif
