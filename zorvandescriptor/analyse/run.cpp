// zhost analyse: loads the analyser plug-in zorvandescriptor~ as the host does (box text with
// creation arguments and @attributes), puts the sound into a buffer~ and sends "analyzebuffer";
// every frame the object sends (time list, then one message per descriptor) becomes one CSV row,
// written as soon as the frame's last descriptor arrives. The command registers itself with
// zhost as "zhost analyse".
#include <signal.h>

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

// The object's plan of a build of the command's settings at `rate` (zd_plan_query.h): accepted
// or refused, and what the first frame needs. It is asked of an object made with every setting
// but the descriptors, which builds nothing, for the selection the command analyses, so that
// settings the sound cannot take cost neither a build nor a reading of its samples. 0 when
// asked; 2, with the object's line out, when it refuses a setting while it is made; 1 when it
// cannot be made.
int plan_at(const Options &o, double rate, Console &con, zd_plan_query &q, long &window,
            long &hop) {
  Options bare = o;
  bare.attrs.clear();
  std::vector<t_atom> selection;
  bool in_selection = false, named = false;
  for (const std::string &a : o.attrs) {
    if (a[0] == '@') {
      in_selection = a == "@descriptors";
      named = named || in_selection;
      if (in_selection) continue;
    }
    if (in_selection) {
      const std::vector<t_atom> v = parse_atoms(box_token(a));
      selection.insert(selection.end(), v.begin(), v.end());
    } else {
      bare.attrs.push_back(a);
    }
  }
  if (!named) selection = parse_atoms(kDefaultDescriptors);
  Patch p;
  con.creating = true;
  t_object *x = p.create(object_box(bare, false));
  con.creating = false;
  if (!x) {
    std::fprintf(stderr, "zhost analyse: can't create \"%s\"\n", object_box(bare, false).c_str());
    return 1;
  }
  if (con.failed) return 2;
  q.rate = rate;
  q.descriptors = selection.data();
  q.num_descriptors = static_cast<long>(selection.size());
  object_method_imp(x, gensym("plan"), &q, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                    nullptr);
  q.descriptors = nullptr;
  auto number = [&p, x](const char *name) {
    const std::vector<t_atom> v = p.get_attr(x, name);
    return v.empty() ? 0L : static_cast<long>(atom_getlong(&v[0]));
  };
  window = number("WindowSize");
  hop = number("HopSize");
  return 0;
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
  // The sound's header first: its rate is the host's rate, so the object is built for it, and
  // the object's plan at that rate, with the frames the header declares, is judged before any
  // sample is read.
  SoundFile f;
  double rate = 44100;
  long long declared = -1;  // frames the header states exactly; -1 where it states none
  if (!o.file.empty()) {
    if (!f.open(o.file)) {
      std::fprintf(stderr, "zhost analyse: %s\n", f.error().c_str());
      return 1;
    }
    rate = f.header().rate;
    if (f.header().count == SoundCount::exact) declared = f.header().frames;
  } else {
    declared = 44100;
  }
  set_sample_rate(rate);
  const std::string sound = o.file.empty() ? "the test sound" : o.file;
  if (o.file.empty())
    std::fprintf(stderr,
                 "zhost analyse: no sound file given: analysing the built-in test sound (1 s, "
                 "440 Hz then 880 Hz)\n");

  // The plan first: a setting the object refuses (its one line is out) is the command line's,
  // status 2.
  zd_plan_query plan;
  long window = 0, hop = 0;
  if (const int status = plan_at(o, rate, con, plan, window, hop)) return status;
  if (!plan.accepted) {
    std::fprintf(stderr, "zhost analyse: %s\n", plan.refusal);
    return 2;
  }
  // The passage as "analyzebuffer" cuts it, of `frames` frames: its first frame's time turns the
  // object's times (from the passage's start) into times in the file.
  auto cut = [&o, rate](long long frames) {
    zd_passage passage;
    passage.offset_ms = static_cast<float>(o.start);
    passage.duration_ms = static_cast<float>(o.duration);
    passage.rate = static_cast<float>(rate);
    passage.frames = static_cast<long>(frames);
    zd_passage_frames(&passage);
    return passage;
  };
  // The passage refused: too short a duration, a start past the end, or too few samples for
  // the first frame; 0 where it holds a frame.
  auto refuse = [&](const zd_passage &passage, long long frames) {
    if (o.duration > 0 && passage.asked == 0 && passage.length > 0) {
      std::fprintf(stderr, "zhost analyse: --duration %g ms is less than one sample at %g Hz\n",
                   o.duration, rate);
      return 2;
    }
    if (passage.length <= 0) {
      std::fprintf(stderr,
                   "zhost analyse: --start %g ms is at or past the end of %s (%lld samples at "
                   "%g Hz)\n",
                   o.start, sound.c_str(), frames, rate);
      return 1;
    }
    if (passage.length < plan.first_frame) {
      const bool whole = passage.start == 0 && passage.length == frames;
      std::fprintf(stderr,
                   "zhost analyse: %s%s holds %ld samples; the first frame needs %ld (whole hops "
                   "of %ld that hold the window of %ld samples, made odd at the analysis rate of "
                   "%g Hz): give a smaller @WindowSize or @HopSize%s\n",
                   whole ? "" : "the passage of ", sound.c_str(), passage.length,
                   static_cast<long>(plan.first_frame), hop, window, plan.analysis_rate,
                   whole ? "" : ", or a longer passage");
      return 1;
    }
    return 0;
  };
  // A passage too short for a frame by the header's count is refused before any sample is
  // read, unless the file is cut (its samples are read to tell which).
  bool read = false;
  if (declared >= 0) {
    const zd_passage by_header = cut(declared);
    if (by_header.length < plan.first_frame && !o.file.empty()) {
      if (!f.read()) {
        std::fprintf(stderr, "zhost analyse: %s\n", f.error().c_str());
        return 1;
      }
      read = true;
    }
    if (const int status = refuse(by_header, declared)) return status;
  }

  // The samples, refused with the reader's reason.
  t_buffer *b = p.make_buffer(kBuffer, 0, 1, rate);
  if (o.file.empty()) {
    std::vector<float> s = test_sound();
    if (b) buffer_set(b, static_cast<long>(s.size()), 1, 44100, s.data());
  } else {
    if (!read && !f.read()) {
      std::fprintf(stderr, "zhost analyse: %s\n", f.error().c_str());
      return 1;
    }
    const long frames = f.frames();
    if (b) buffer_adopt(b, f.release(), frames, f.header().channels, rate);
  }
  if (!b || !b->b_valid) {
    std::fprintf(stderr, "zhost analyse: can't read %s\n", sound.c_str());
    return 1;
  }
  const zd_passage passage = cut(b->b_frames);
  if (const int status = refuse(passage, b->b_frames)) return status;

  // The object itself, made for the sound's rate; what it posts while it is made goes out as the
  // command's own lines.
  const std::string box = object_box(o);
  con.creating = true;
  t_object *x = p.create(box);
  con.creating = false;
  if (!x) {
    std::fprintf(stderr, "zhost analyse: can't create \"%s\"\n", box.c_str());
    return 1;
  }
  if (con.failed) return 2;
  std::vector<Column> cols;
  if (!columns(p, x, cols)) return 2;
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
    // The plan promised a frame; none came.
    std::fprintf(stderr, "zhost analyse: the analysis of %s gave no frame\n", sound.c_str());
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
