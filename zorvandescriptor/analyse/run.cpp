// zhost analyse: loads the analyser plug-in zorvandescriptor~ as the host does (box text with
// creation arguments and @attributes), puts the sound into a buffer~ and sends "analyzebuffer";
// every frame the object sends (time list, then one message per descriptor) becomes one CSV row,
// written as soon as the frame's last descriptor arrives. The command registers itself with
// zhost as "zhost analyse".
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "zhost/command.h"
#include "zhost/sound_file.h"
#include "zhost/testhost.h"
#include "zorvandescriptor/analyse/analyse.h"
#include "zorvandescriptor/analyse/options.h"
#include "zorvandescriptor/analyse/output_file.h"
#include "zorvandescriptor/analyse/rows.h"
#include "zorvandescriptor/passage.h"
#include "zorvandescriptor/src/zd_plan_query.h"

namespace zdanalyse {

namespace {

using namespace zhost;

const char *const kBuffer = "zhost-analyse-sound";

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

// What the console told while the command ran: whether an error was posted (any error fails the
// run). While the object is made, its errors are the command's lines.
struct Console {
  bool failed = false;
  bool creating = false;
};

// The object's plan of a build at `rate` (zd_plan_query.h): accepted or refused, and what the
// first frame needs.
zd_plan_query plan_at(t_object *x, double rate) {
  zd_plan_query q;
  q.rate = rate;
  object_method_imp(x, gensym("plan"), &q, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                    nullptr);
  return q;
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
    // The sound's header first, then its samples, each refused with the reader's reason.
    SoundFile f;
    if (!f.open(o.file) || !f.read()) {
      std::fprintf(stderr, "zhost analyse: %s\n", f.error().c_str());
      return 1;
    }
    b = p.make_buffer(kBuffer, 0, 1, f.header().rate);
    const long frames = f.frames();
    if (b) buffer_adopt(b, f.release(), frames, f.header().channels, f.header().rate);
  }
  if (!b || !b->b_valid) {
    std::fprintf(stderr, "zhost analyse: can't read %s\n",
                 o.file.empty() ? "the test sound" : o.file.c_str());
    return 1;
  }
  const double rate = b->b_sr;
  set_sample_rate(rate);
  const std::string sound = o.file.empty() ? "the test sound" : o.file;
  if (o.file.empty())
    std::fprintf(stderr,
                 "zhost analyse: no sound file given: analysing the built-in test sound (1 s, "
                 "440 Hz then 880 Hz)\n");

  // What the object posts while it is made goes out as the command's own lines: a setting it
  // refuses is named in its words.
  const std::string box = object_box(o);
  con.creating = true;
  t_object *x = p.create(box);
  con.creating = false;
  if (!x) {
    std::fprintf(stderr, "zhost analyse: can't create \"%s\"\n", box.c_str());
    return 1;
  }
  auto number = [&p, x](const char *name) {
    const std::vector<t_atom> v = p.get_attr(x, name);
    return v.empty() ? 0L : static_cast<long>(atom_getlong(&v[0]));
  };
  const long window = number("WindowSize"), hop = number("HopSize");
  // A setting the object refused while it was made (its one line is out) is the command
  // line's: status 2.
  if (con.failed) return 2;
  const zd_plan_query plan = plan_at(x, rate);
  if (!plan.accepted) {
    std::fprintf(stderr, "zhost analyse: %s\n", plan.refusal);
    return 2;
  }

  std::vector<Column> cols;
  if (!columns(p, x, cols)) return 2;

  // The passage as "analyzebuffer" cuts it: its first frame's time turns the object's times
  // (from the passage's start) into times in the file.
  zd_passage passage;
  passage.offset_ms = static_cast<float>(o.start);
  passage.duration_ms = static_cast<float>(o.duration);
  passage.rate = static_cast<float>(rate);
  passage.frames = b->b_frames;
  zd_passage_frames(&passage);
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
    const bool whole = passage.start == 0 && passage.length == b->b_frames;
    std::fprintf(stderr,
                 "zhost analyse: %s%s holds %ld samples; the first frame needs %ld (whole hops "
                 "of %ld that hold the window of %ld samples, made odd at the analysis rate of "
                 "%g Hz): give a smaller @WindowSize or @HopSize%s\n",
                 whole ? "" : "the passage of ", sound.c_str(), passage.length,
                 static_cast<long>(plan.first_frame), hop, window, plan.analysis_rate,
                 whole ? "" : ", or a longer passage");
    return 1;
  }
  return out.commit() ? 0 : 1;
}

}  // namespace

int analyse_main(int argc, char **argv) {
  // The object's and the host's errors and warnings go to standard error, as they are posted,
  // the object's errors while it is made (a setting it refuses) as the command's own lines.
  Console con;
  console::set_listener([&con](const ConsoleLine &l) {
    if (l.severity == Severity::Post) return;
    if (l.severity == Severity::Error) con.failed = true;
    const char *tag = l.severity == Severity::Warning ? "warning" : "error";
    std::string text = console::display_text(l.text);
    while (!text.empty() && text.back() == '\n') text.pop_back();
    if (con.creating && l.severity == Severity::Error && l.object == kClass)
      std::fprintf(stderr, "zhost analyse: %s\n", text.c_str());
    else if (l.object.empty())
      std::fprintf(stderr, "[%s] %s\n", tag, text.c_str());
    else
      std::fprintf(stderr, "[%s] %s: %s\n", tag, l.object.c_str(), text.c_str());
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

const bool registered = zhost::register_command(
    {"analyse", analyse_main, "[options] [sound file] [window [hop]] [@attribute values ...]",
     "zhost analyse analyses a sound file with zorvandescriptor~ into one CSV row per frame (zhost "
     "analyse --help)."});

}  // namespace zdanalyse
