// Scheduler (clocks, time), DSP chain, patches, deterministic and real-time running.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdarg>
#include <cstring>
#include <list>
#include <thread>

#include "internal.h"

using namespace zhost;
using namespace zhost::detail;

// Turns a patch of connected objects into running sound and timed callbacks. Patch::dsp_start
// sorts the signal objects so that sources come first, builds a Node for each, wires them into a
// Chain and lets the objects add their perform routines; run_vector then pushes one vector through
// it. Clocks live on a shared logical time in milliseconds, which run_clocks_until moves forward,
// running callbacks in due order under the message lock. step and advance move this by hand,
// start_realtime from two threads. Where both locks are needed, the message lock is taken before
// the DSP lock, and the threads are joined with neither held.
extern "C" void *zhost_add_signal_inlet(void *owner);  // core.cpp

namespace {

// Logical time in milliseconds, not wall time. It moves while a clock pass runs, so between passes
// it stands still.
std::atomic<double> g_now{0.0};
// Host-wide rate and vector size as sys_getsr and sys_getblksize report them. A built chain keeps
// its own copies, so changing these leaves it as it is.
std::atomic<double> g_sr{44100.0};
std::atomic<long> g_vs{64};

// Clocks in creation order, with the state of the pass over them. A clock freed during a pass
// leaves `clocks` at once but stays allocated in `graveyard` until the pass ends. `pass` numbers
// the passes, so that a clock can tell whether it already ran in the current one.
struct Scheduler {
  std::recursive_mutex &mu = message_lock();  // a pass holds the host message lock
  std::vector<_clock *> clocks;
  std::vector<_clock *> graveyard;
  long pass = 0;
  int depth = 0;  // > 0 while a pass runs (on the thread holding mu)
};

Scheduler &sched() {
  static Scheduler *s = new Scheduler;
  return *s;
}

// ---- DSP chain ------------------------------------------------------------------------------

struct Entry64 {
  // One dsp_add64 call: the routine with the flags and user pointer to hand back to it for each
  // vector.
  t_perfroutine64 fn;
  long flags;
  void *user;
};

// Samples fed to a signal inlet from outside the patch, played from `pos` on.
struct SignalFeed {
  std::vector<double> data;
  size_t pos = 0;
};

// One signal object in a built chain, with its own buffers. inptr, outptr, sp and the signal
// vectors point into the other members, so those must keep their size once the pointers are taken.
struct Node {
  t_object *obj = nullptr;
  int nin = 0, nout = 0;
  std::vector<int> outlet_index;  // signal outlet j -> outlet position
  std::vector<std::vector<double>> inbuf, outbuf;
  std::vector<double *> inptr, outptr;
  // Connections per signal inlet, then per signal outlet: with nin 2 and nout 1, counts[2] belongs
  // to the outlet.
  std::vector<short> counts;
  std::vector<Entry64> e64;
  bool legacy = false;
  // One word array per dsp_add call: the routine's address in word 0, its arguments after it.
  std::vector<std::vector<t_int>> eleg;
  std::vector<std::vector<float>> fbuf;  // legacy: inlets then outlets
  std::vector<t_signal> sigs;
  std::vector<t_signal *> sp;
  // Sources of each signal inlet: (node index, signal outlet j).
  std::vector<std::vector<std::pair<size_t, int>>> sources;
  std::vector<SignalFeed *> feeds;  // per inlet, may be null
  std::vector<Probe *> probes;      // per signal outlet, may be null
  // The object is gone. The node stays in its place because `sources` refers to nodes by index.
  bool dead = false;
};

// Nodes in running order, at the rate and vector size the chain was built for. The address of
// dspobj is what objects receive as the "dsp64" object.
struct Chain {
  std::vector<std::unique_ptr<Node>> nodes;
  double sr = 44100;
  long vs = 64;
  t_object dspobj{nullptr, nullptr};
};

struct DspState {
  std::recursive_mutex mu;
  std::atomic<int> waiting{0};  // threads in DspGuard waiting for mu
  std::vector<Chain *> chains;  // every built chain (of any patch)
};

// Never destroyed: patches may outlive static destruction.
DspState &dsp_state() {
  static DspState *d = new DspState;
  return *d;
}

// The DSP lock as every thread but a real-time audio loop takes it: counted while it waits, so
// that the audio loop lets it in before its next vector. A loop that is behind its time would
// otherwise take the lock again the moment it let it go, vector after vector, and a delete
// (which waits for the lock holding the message lock) would wait for as long as the overload
// lasts.
class DspGuard {
 public:
  DspGuard() : d_(dsp_state()) {
    d_.waiting.fetch_add(1);
    d_.mu.lock();
    d_.waiting.fetch_sub(1);
  }
  ~DspGuard() { d_.mu.unlock(); }
  DspGuard(const DspGuard &) = delete;
  DspGuard &operator=(const DspGuard &) = delete;

 private:
  DspState &d_;
};

// The node whose "dsp64" or "dsp" method is running now, null otherwise. It tells dsp_add64 and
// dsp_add where their routines belong.
Node *g_building = nullptr;

// Computes one vector of the whole chain; the caller holds the DSP lock. Since sources precede
// receivers, a node reads what its sources wrote in this same vector.
ZHOST_CALLS_HANDLERS void run_vector(Chain &c) {
  size_t vs = static_cast<size_t>(c.vs);
  for (auto &np : c.nodes) {
    Node &n = *np;
    // Its outlet buffers were zeroed when it was marked dead, so receivers go on adding silence.
    if (n.dead) continue;
    for (int i = 0; i < n.nin; ++i) {
      std::vector<double> &b = n.inbuf[static_cast<size_t>(i)];
      // Feeds and cords are added up below, so the sum has to start from zero.
      std::fill(b.begin(), b.end(), 0.0);
      if (SignalFeed *s = n.feeds[static_cast<size_t>(i)]) {
        for (size_t k = 0; k < vs; ++k) {
          size_t p = s->pos + k;
          // Past the end of the data a feed adds silence: with 100 samples and a vector of 64, the
          // second vector takes samples 64 to 99 and leaves its last 28 places alone.
          if (p < s->data.size()) b[k] += s->data[p];
        }
        s->pos += vs;
      }
      for (const auto &src : n.sources[static_cast<size_t>(i)]) {
        const std::vector<double> &o = c.nodes[src.first]->outbuf[static_cast<size_t>(src.second)];
        for (size_t k = 0; k < vs; ++k) b[k] += o[k];
      }
    }
    // The older routines work on floats, so inputs are narrowed before the calls and outputs
    // widened after them.
    if (n.legacy) {
      for (int i = 0; i < n.nin; ++i)
        for (size_t k = 0; k < vs; ++k)
          n.fbuf[static_cast<size_t>(i)][k] =
              static_cast<float>(n.inbuf[static_cast<size_t>(i)][k]);
      for (auto &w : n.eleg) {
        // The routine gets its own word array, itself in word 0. Its return value is not used, as
        // the loop already moves to the next array.
        t_perfroutine f = reinterpret_cast<t_perfroutine>(w[0]);
        f(w.data());
      }
      for (int j = 0; j < n.nout; ++j)
        for (size_t k = 0; k < vs; ++k)
          n.outbuf[static_cast<size_t>(j)][k] = n.fbuf[static_cast<size_t>(n.nin + j)][k];
    } else {
      for (const Entry64 &e : n.e64)
        e.fn(n.obj, &c.dspobj, n.inptr.data(), n.nin, n.outptr.data(), n.nout, c.vs, e.flags,
             e.user);
    }
    // Probes record after the object's routines have run, so they see the finished output of this
    // vector.
    for (int j = 0; j < n.nout; ++j)
      if (Probe *p = n.probes[static_cast<size_t>(j)])
        p->append(n.outbuf[static_cast<size_t>(j)].data(), c.vs);
  }
}

// Number of leading inlets that take a signal. The class's dsp mark is checked first because z_in
// exists just in objects laid out as t_pxobject.
int signal_inlets(t_object *x) {
  if (!x || !x->o_class || !x->o_class->dsp) return 0;
  long n = reinterpret_cast<t_pxobject *>(x)->z_in;
  return n > 0 ? static_cast<int>(n) : 0;
}

// Steady time with an arbitrary origin: differences between two readings have a meaning, a single
// reading has none.
double wall_ms() {
  using namespace std::chrono;
  return duration<double, std::milli>(steady_clock::now().time_since_epoch()).count();
}

}  // namespace

// ---- scheduler internals ------------------------------------------------------------------

namespace zhost {
namespace detail {

double now() { return g_now.load(); }
void set_now(double t) { g_now.store(t); }
std::recursive_mutex &message_lock() {
  static std::recursive_mutex *m = new std::recursive_mutex;  // never destroyed
  return *m;
}

// Runs what is due up to `target`, earliest first, setting the time to each clock's due time
// before its callback. From time 0 with clocks due at 5 and 3 and a target of 10, callbacks run at
// 3 and then 5, and the time ends at 10. The list is scanned afresh after each callback, so a
// clock armed by one at 3 for 4 ms later runs at 7 in the same pass.
ZHOST_CALLS_HANDLERS void run_clocks_until(double target) {
  Scheduler &s = sched();
  std::lock_guard<std::recursive_mutex> lock(s.mu);
  // The lock is recursive and lets the same thread in again, so this test is what stops a nested
  // pass.
  if (s.depth > 0) return;  // a clock callback asked for time to pass: not re-entrant
  ++s.depth;
  long pass = ++s.pass;
  for (;;) {
    _clock *best = nullptr;
    double bestdue = 0;
    double t = g_now.load();
    for (_clock *c : s.clocks) {
      // Pairs with the release store in clock_fdelay: whoever sees the clock armed also sees the
      // due time stored before it.
      if (c->dead || !c->armed.load(std::memory_order_acquire)) continue;
      double d = c->due.load();
      if (d > target) continue;
      // Without this, a callback that re-arms its own clock with delay 0 would be picked again at
      // the same time and the pass would not end.
      if (c->ran_pass == pass && d <= t) continue;  // re-armed for now: next pass
      // The strict comparison lets clocks due at the same time run in creation order.
      if (!best || d < bestdue) {
        best = c;
        bestdue = d;
      }
    }
    if (!best) break;
    // clock_unset takes no lock, so another thread may have disarmed the clock since the scan; the
    // search then starts over. Disarming before the callback also lets the callback arm the clock
    // again.
    if (!best->armed.exchange(false)) continue;
    // An overdue clock runs at the current time: one due at 3 when the time is 5 does not turn the
    // time back.
    if (bestdue > t) g_now.store(bestdue);
    best->ran_pass = pass;
    if (best->fn) {
      using cb = void *(*)(void *);
      reinterpret_cast<cb>(best->fn)(best->owner);
    }
  }
  // Reaches the target even if no clock was due, and leaves the time alone if it is already later.
  if (g_now.load() < target) g_now.store(target);
  // No callback is running any more, so clocks freed by callbacks can go now.
  for (_clock *c : s.graveyard) delete c;
  s.graveyard.clear();
  --s.depth;
}

// Takes an object out of every chain that holds it. The DSP lock makes this wait for a vector in
// progress, so once it returns no routine in a chain is called for the object.
void remove_from_dsp(t_object *obj) {
  DspGuard lock;
  for (Chain *c : dsp_state().chains)
    for (auto &n : c->nodes)
      if (n->obj == obj && !n->dead) {
        n->dead = true;
        // Receivers still read these buffers and would otherwise repeat the last vector without
        // end.
        for (auto &b : n->outbuf) std::fill(b.begin(), b.end(), 0.0);
      }
}

}  // namespace detail

double now() { return detail::now(); }
// Any finite rate, 0 and below included, so that tests can make objects under a host that
// reports a rate they must refuse; dsp_start itself only runs at a positive rate.
void set_sample_rate(double sr) {
  if (std::isfinite(sr)) g_sr.store(sr);
}
void set_block_size(long vs) {
  if (vs > 0) g_vs.store(vs);
}

}  // namespace zhost

// ---- C interface: clocks, DSP ---------------------------------------------------------------

extern "C" {

// Makes a clock that calls `fn` with `owner`. A callback may call this too: the scan over the
// clock list is finished while a callback runs, so growing the list does not disturb it.
t_clock *clock_new(void *owner, method fn) {
  _clock *c = new _clock;
  c->ob.o_class = internal_class(ClassKind::Clock);
  c->ob.o_host = nullptr;
  c->owner = owner;
  c->fn = fn;
  track_object(c, true);
  Scheduler &s = sched();
  std::lock_guard<std::recursive_mutex> lock(s.mu);
  s.clocks.push_back(c);
  return c;
}

// Arms the clock for `ms` from the current logical time: at time 100, a delay of 20 makes it due
// at 120. A clock has one due time, so a second call replaces the first. It takes no lock and does
// not wait for a running pass.
void clock_fdelay(t_clock *c, double ms) {
  if (!c) return;
  // Written as a negation so that NaN, like a negative delay, becomes 0.
  if (!(ms >= 0)) ms = 0;
  // The due time must be stored before the clock is armed, or a pass in another thread could run
  // it by an old time.
  c->due.store(g_now.load() + ms);
  c->armed.store(true, std::memory_order_release);
}

void clock_delay(t_clock *c, long ms) { clock_fdelay(c, static_cast<double>(ms)); }

// Does not wait: a callback that a pass in another thread has already picked may still run after
// this returns. zhost_clock_free is the call that waits.
void clock_unset(t_clock *c) {
  if (c) c->armed.store(false);
}

void zhost_clock_free(t_clock *c) {
  if (!c) return;
  Scheduler &s = sched();
  // Waits for a pass running in another thread: no callback runs after this returns.
  std::lock_guard<std::recursive_mutex> lock(s.mu);
  auto it = std::find(s.clocks.begin(), s.clocks.end(), c);
  if (it == s.clocks.end()) return;  // not a clock, or freed before
  c->armed.store(false);
  s.clocks.erase(it);
  track_object(c, false);
  // With the lock held, a depth above 0 means this call comes from inside a callback of this
  // thread's own pass, perhaps of this very clock, so the deletion is left to the end of the pass.
  if (s.depth > 0) {
    c->dead = true;
    s.graveyard.push_back(c);
  } else {
    delete c;
  }
}

void clock_free(t_clock *c) { zhost_clock_free(c); }

// Gives logical time, so inside a callback it is the callback's due time unless the clock was
// overdue.
void clock_getftime(double *time) {
  if (time) *time = g_now.load();
}

float sys_getsr(void) { return static_cast<float>(g_sr.load()); }
int sys_getblksize(void) { return static_cast<int>(g_vs.load()); }

// Makes sure the object has `nsignals` signal inlets. The leftmost inlet exists already, so
// counting starts at 1: asking a fresh object for 3 adds two. Asking for fewer than before removes
// none, but lowers the number that take signals.
void z_dsp_setup(t_pxobject *x, long nsignals) {
  if (!x) return;
  if (nsignals < 0) nsignals = 0;
  long have = x->z_in > 0 ? x->z_in : 1;
  for (long i = have; i < nsignals; ++i) zhost_add_signal_inlet(x);
  x->z_in = nsignals;
}

// Waits for the vector in progress, so an object should call this before it releases memory its
// perform routine uses.
void z_dsp_free(t_pxobject *x) {
  if (x) remove_from_dsp(&x->z_ob);
}

// Adds a routine to the node being built, accepted just while that same object's "dsp64" method
// runs. Several calls add several routines, which run in the order of the calls.
void dsp_add64(t_object *dsp64, t_object *x, t_perfroutine64 f, long flags, void *userparam) {
  (void)dsp64;
  if (!g_building || g_building->obj != x || !f) {
    object_error(x, "dsp_add64 outside of the object's \"dsp64\" call");
    return;
  }
  g_building->e64.push_back(Entry64{f, flags, userparam});
}

// Stores the older form of a routine: with n = 3 the array has four words, the routine and then
// its arguments. Each argument is read as a t_int, so callers must pass values of that width.
void dsp_add(t_perfroutine f, int n, ...) {
  if (!g_building || !f || n < 0) {
    error("dsp_add outside of a \"dsp\" call");
    return;
  }
  std::vector<t_int> w;
  w.push_back(reinterpret_cast<t_int>(f));
  va_list ap;
  va_start(ap, n);
  for (int i = 0; i < n; ++i) w.push_back(va_arg(ap, t_int));
  va_end(ap);
  g_building->eleg.push_back(std::move(w));
}

}  // extern "C"

// ---- patches -------------------------------------------------------------------------------

namespace zhost {

// Stores the message if keeping is on, then calls the listener. The shared pointer keeps the
// listener alive through the call even if set_listener replaces it meanwhile.
void Capture::push(const Message &m) {
  // The listener is shared, not copied: a copy of the function could allocate per message.
  std::shared_ptr<const std::function<void(const Message &)>> listener;
  {
    std::lock_guard<std::mutex> lock(mu_);
    if (keep_) msgs_.push_back(m);
    listener = listener_;
  }
  if (listener) (*listener)(m);  // outside the lock: the listener may read this capture
}

// An empty function removes the listener. The new one is allocated before the lock is taken, which
// keeps push from waiting for that.
void Capture::set_listener(std::function<void(const Message &)> fn) {
  auto shared =
      fn ? std::make_shared<const std::function<void(const Message &)>>(std::move(fn)) : nullptr;
  std::lock_guard<std::mutex> lock(mu_);
  listener_ = std::move(shared);
}

// Turning this off stops further storing; messages already held stay until clear().
void Capture::set_keep(bool keep) {
  std::lock_guard<std::mutex> lock(mu_);
  keep_ = keep;
}

std::vector<Message> Capture::messages() const {
  std::lock_guard<std::mutex> lock(mu_);
  return msgs_;
}

// An index past the end gives an empty Message rather than an error.
Message Capture::at(size_t i) const {
  std::lock_guard<std::mutex> lock(mu_);
  return i < msgs_.size() ? msgs_[i] : Message{};
}

size_t Capture::size() const {
  std::lock_guard<std::mutex> lock(mu_);
  return msgs_.size();
}

void Capture::clear() {
  std::lock_guard<std::mutex> lock(mu_);
  msgs_.clear();
}

std::vector<double> Probe::samples() const {
  std::lock_guard<std::mutex> lock(mu_);
  return samples_;
}

void Probe::clear() {
  std::lock_guard<std::mutex> lock(mu_);
  samples_.clear();
}

// Called by run_vector once per vector under the DSP lock; samples pile up until clear().
void Probe::append(const double *v, long n) {
  std::lock_guard<std::mutex> lock(mu_);
  samples_.insert(samples_.end(), v, v + n);
}

// The patch's state. Captures sit in a list, feeds in a map and probes behind pointers because
// outlets, chain nodes and callers hold their addresses, which must not move when more are added.
struct Patch::Impl {
  std::vector<t_object *> objects;  // creation order
  std::list<Capture> captures;
  std::map<std::pair<t_object *, int>, SignalFeed> feeds;
  std::map<std::pair<t_object *, int>, std::unique_ptr<Probe>> probes;
  std::unique_ptr<Chain> chain;
  std::atomic<bool> rt_running{false};
  std::mutex rt_mu;  // with rt_wake: wakes the audio loop from its wait when real time stops
  std::condition_variable rt_wake;
  std::thread audio, scheduler;
  bool older_dsp = false;
};

}  // namespace zhost

extern "C" void zhost_patch_forget(zhost::Patch *p, t_object *x);

namespace zhost {

Patch::Patch() : impl_(new Impl) {}

// Threads stop first, then the chain goes, then the objects from newest to oldest, so no routine
// runs on an object being freed.
Patch::~Patch() {
  stop_realtime();
  dsp_stop();
  while (!impl_->objects.empty()) {
    // The last object is looked up afresh each time because freeing one may shorten the list by
    // itself.
    t_object *x = impl_->objects.back();
    object_free(x);  // forgets itself
    // If the object is still listed after its free, it is dropped here so that the loop ends.
    if (!impl_->objects.empty() && impl_->objects.back() == x) impl_->objects.pop_back();
  }
}

// Makes an object from box text: the first word names the class and must be a symbol, so a box
// starting with a number fails. The remaining atoms become the arguments. Returns null after
// reporting an error.
t_object *Patch::create(const std::string &box) {
  MessageGuard lock(message_lock());
  std::vector<t_atom> atoms = parse_atoms(box);
  if (atoms.empty() || atoms[0].a_type != A_SYM) {
    error("zhost: cannot create an object from \"%s\"", box.c_str());
    return nullptr;
  }
  std::string name = atoms[0].a_w.w_sym->s_name;
  t_class *c = detail::find_class(name);
  if (!c) {
    std::string why;
    if (!load_plugin(name, &why)) {
      error("zhost: no class \"%s\" (%s)", name.c_str(), why.c_str());
      return nullptr;
    }
    c = detail::find_class(name);
    // Looked up again because a plugin can load without registering a class of this name.
    if (!c) {
      error("zhost: no class \"%s\"", name.c_str());
      return nullptr;
    }
  }
  t_object *x = detail::instantiate(c, atoms[0].a_w.w_sym, static_cast<long>(atoms.size() - 1),
                                    atoms.data() + 1);
  if (!x) {
    error("zhost: could not create \"%s\"", box.c_str());
    return nullptr;
  }
  // Records the owner, the patch whose lists must drop the object when it is freed.
  if (ObjectInfo *oi = detail::info(x)) oi->patch = this;
  impl_->objects.push_back(x);
  return x;
}

// Frees an object of this patch. The pointer is just compared with the list, so one that belongs
// elsewhere or was freed before is ignored without being read.
void Patch::destroy(t_object *obj) {
  if (!obj) return;
  MessageGuard lock(message_lock());
  auto &v = impl_->objects;
  if (std::find(v.begin(), v.end(), obj) == v.end()) return;
  object_free(obj);
}

// Drops a freed object from the list and removes its feeds. Captures and probes remain, so
// references handed out for them stay valid.
void forget_object(Patch::Impl *impl, t_object *x) {
  auto &v = impl->objects;
  v.erase(std::remove(v.begin(), v.end(), x), v.end());
  DspGuard lock;
  for (auto it = impl->feeds.begin(); it != impl->feeds.end();)
    it = it->first.first == x ? impl->feeds.erase(it) : std::next(it);
}

// The leftmost inlet is not in the list, hence the 1 added; an object without a record has 0.
int Patch::num_inlets(t_object *obj) const {
  MessageGuard lock(message_lock());
  ObjectInfo *oi = detail::info(obj);
  return oi ? 1 + static_cast<int>(oi->inlets.size()) : 0;
}

int Patch::num_outlets(t_object *obj) const {
  MessageGuard lock(message_lock());
  ObjectInfo *oi = detail::info(obj);
  return oi ? static_cast<int>(oi->outlets.size()) : 0;
}

bool Patch::is_signal_outlet(t_object *obj, int outlet) const {
  MessageGuard lock(message_lock());
  ObjectInfo *oi = detail::info(obj);
  if (!oi || outlet < 0 || outlet >= static_cast<int>(oi->outlets.size())) return false;
  return oi->outlets[static_cast<size_t>(outlet)]->signal;
}

// Adds a cord, recorded at both ends. Repeating a connection adds a second cord, and a signal then
// arrives twice as strong. A chain already built does not change: a new signal cord is heard after
// the next dsp_start.
bool Patch::connect(t_object *from, int outlet, t_object *to, int inlet) {
  MessageGuard lock(message_lock());
  ObjectInfo *fi = detail::info(from), *ti = detail::info(to);
  if (!fi || !ti) return false;
  if (outlet < 0 || outlet >= static_cast<int>(fi->outlets.size())) {
    error("zhost: %s has no outlet %d", from->o_class->name.c_str(), outlet);
    return false;
  }
  if (inlet < 0 || inlet >= num_inlets(to)) {
    error("zhost: %s has no inlet %d", to->o_class->name.c_str(), inlet);
    return false;
  }
  _outlet *o = fi->outlets[static_cast<size_t>(outlet)];
  // Signal inlets are the leftmost ones: with two of them, inlets 0 and 1 accept a signal and
  // inlet 2 is refused. Message outlets may go to any inlet.
  if (o->signal && inlet >= signal_inlets(to)) {
    error("zhost: inlet %d of %s takes no signal", inlet, to->o_class->name.c_str());
    return false;
  }
  o->targets.push_back(OutletTarget{to, inlet, nullptr, detail::new_cord()});
  ti->incoming.push_back(o);
  return true;
}

// Each call makes a new Capture. For an outlet that does not exist the error is reported and the
// returned Capture simply receives nothing.
Capture &Patch::capture(t_object *from, int outlet) {
  MessageGuard lock(message_lock());
  impl_->captures.emplace_back();
  Capture &c = impl_->captures.back();
  ObjectInfo *fi = detail::info(from);
  if (fi && outlet >= 0 && outlet < static_cast<int>(fi->outlets.size()))
    fi->outlets[static_cast<size_t>(outlet)]->targets.push_back(
        OutletTarget{nullptr, 0, &c, detail::new_cord()});
  else
    error("zhost: no outlet %d to capture", outlet);
  return c;
}

void Patch::send(t_object *to, int inlet, const std::string &text) {
  send(to, inlet, parse_message(text));
}

void Patch::send(t_object *to, int inlet, const std::string &selector,
                 const std::vector<t_atom> &atoms) {
  // The handler gets a writable copy, so whatever it does to the atoms leaves the caller's vector
  // as it was.
  std::vector<t_atom> copy = atoms;
  MessageGuard lock(message_lock());
  detail::deliver(to, inlet, gensym(selector.c_str()), static_cast<long>(copy.size()), copy.data());
}

void Patch::send(t_object *to, int inlet, const Message &m) {
  send(to, inlet, m.selector, m.atoms);
}

bool Patch::has_attr(t_object *obj, const std::string &name) const {
  return detail::find_attr(obj, name) != nullptr;
}

std::vector<t_atom> Patch::get_attr(t_object *obj, const std::string &name) {
  std::vector<t_atom> out;
  MessageGuard lock(message_lock());
  Attr *a = detail::find_attr(obj, name);
  if (!a) {
    error("zhost: no attribute \"%s\"", name.c_str());
    return out;
  }
  detail::attr_get(obj, a, out);
  return out;
}

// Refuses an unknown or read-only attribute with MAX_ERR_GENERIC; otherwise the result is that of
// attr_set.
t_max_err Patch::set_attr(t_object *obj, const std::string &name,
                          const std::vector<t_atom> &atoms) {
  Attr *a = detail::find_attr(obj, name);
  if (!a || a->read_only) return MAX_ERR_GENERIC;
  MessageGuard lock(message_lock());
  return detail::attr_set(obj, a, static_cast<long>(atoms.size()), atoms.data());
}

t_max_err Patch::set_attr(t_object *obj, const std::string &name, const std::string &text) {
  return set_attr(obj, name, parse_atoms(text));
}

std::vector<t_atom> Patch::attr_property(t_object *obj, const std::string &attr,
                                         const std::string &property) const {
  Attr *a = detail::find_attr(obj, attr);
  if (!a) return {};
  auto it = a->props.find(property);
  return it == a->props.end() ? std::vector<t_atom>{} : it->second;
}

std::string Patch::attr_type(t_object *obj, const std::string &attr) const {
  Attr *a = detail::find_attr(obj, attr);
  return a && a->type ? a->type->s_name : "";
}

std::vector<std::string> Patch::attr_names(t_object *obj) const {
  std::vector<std::string> out;
  if (!obj || !obj->o_class) return out;
  for (const Attr *a : obj->o_class->attrs) out.push_back(a->name);
  return out;
}

// -1 for an unknown attribute, 1 for a single value, the array's size otherwise.
long Patch::attr_size(t_object *obj, const std::string &attr) const {
  Attr *a = detail::find_attr(obj, attr);
  if (!a) return -1;
  return a->array ? a->size : 1;
}

bool Patch::attr_read_only(t_object *obj, const std::string &attr) const {
  Attr *a = detail::find_attr(obj, attr);
  // Attributes with an opaque setting flag count as read-only here too.
  return a && (a->read_only || (a->flags & (ATTR_SET_OPAQUE | ATTR_SET_OPAQUE_USER)));
}

ZHOST_CALLS_HANDLERS std::string Patch::assist(t_object *obj, long kind, long index) {
  MessageGuard lock(message_lock());
  if (!obj || !obj->o_class) return "";
  const MethodEntry *m = detail::find_method(obj->o_class, "assist");
  if (!m) return "";
  char text[512];
  // A handler that writes nothing then gives an empty text.
  text[0] = '\0';
  using afn = void *(*)(void *, void *, long, long, char *);
  reinterpret_cast<afn>(m->fn)(obj, nullptr, kind, index, text);
  text[sizeof text - 1] = '\0';
  return text;
}

ZHOST_CALLS_HANDLERS bool Patch::dblclick(t_object *obj) {
  MessageGuard lock(message_lock());
  if (!obj || !obj->o_class) return false;
  const MethodEntry *m = detail::find_method(obj->o_class, "dblclick");
  if (!m || !m->fn) return false;
  using dfn = void *(*)(void *);
  reinterpret_cast<dfn>(m->fn)(obj);
  return true;
}

// Takes effect at the next dsp_start. It matters for classes having both methods; a class with one
// of them uses that one either way.
void Patch::use_older_dsp(bool on) { impl_->older_dsp = on; }

// Sets the samples for an inlet and starts them from the beginning. If the chain was built with a
// feed on this inlet, the new samples play from its next vector; a first feed is picked up by the
// next dsp_start.
void Patch::feed(t_object *obj, int inlet, std::vector<double> samples) {
  DspGuard lock;
  SignalFeed &s = impl_->feeds[{obj, inlet}];
  s.data = std::move(samples);
  s.pos = 0;
}

// `outlet` counts all outlets, not just signal ones. Asking again returns the same Probe; a new
// one starts recording after the next dsp_start.
Probe &Patch::probe(t_object *obj, int outlet) {
  DspGuard lock;
  auto &p = impl_->probes[{obj, outlet}];
  if (!p) p.reset(new Probe);
  return *p;
}

// Between two vectors: the signal routines read z_disabled plainly, and the DSP lock orders
// this store before the next vector that reads it (in real time the audio loop lets a waiter
// in before its next vector).
void Patch::set_disabled(t_object *obj, bool disabled) {
  if (!obj || !obj->o_class || !obj->o_class->dsp) return;
  DspGuard lock;
  reinterpret_cast<t_pxobject *>(obj)->z_disabled = disabled ? 1 : 0;
}

// Builds the chain anew and puts it in use. Once the arguments are accepted the previous chain is
// gone, so a failure over a signal loop leaves the patch with no DSP.
ZHOST_CALLS_HANDLERS bool Patch::dsp_start(double sr, long vs) {
  // The negated test also refuses NaN.
  if (!(sr > 0) || vs <= 0) {
    error("zhost: bad sample rate or vector size");
    return false;
  }
  // The scheduler thread needs the message lock to finish its pass, so joining it with that lock
  // held would hang.
  dsp_stop();  // joins the real-time threads: not under the message lock
  MessageGuard lock(message_lock());
  // Set before the objects' methods run, so that sys_getsr and sys_getblksize agree with the
  // values those methods are passed.
  set_sample_rate(sr);
  set_block_size(vs);
  std::unique_ptr<Chain> chain(new Chain);
  chain->sr = sr;
  chain->vs = vs;

  // Signal objects in creation order, then ordered so that every source comes first.
  std::vector<t_object *> sigobjs;
  for (t_object *x : impl_->objects)
    if (x->o_class->dsp &&
        (detail::find_method(x->o_class, "dsp64") || detail::find_method(x->o_class, "dsp")))
      sigobjs.push_back(x);
  std::map<t_object *, size_t> idx;
  for (size_t i = 0; i < sigobjs.size(); ++i) idx[sigobjs[i]] = i;
  std::vector<std::vector<size_t>> succ(sigobjs.size());
  std::vector<int> indeg(sigobjs.size(), 0);
  for (size_t i = 0; i < sigobjs.size(); ++i) {
    ObjectInfo *oi = detail::info(sigobjs[i]);
    for (_outlet *o : oi->outlets) {
      if (!o->signal) continue;
      for (const OutletTarget &t : o->targets) {
        // Targets outside the signal objects, such as captures with their null object, are not
        // found and do not affect the order.
        auto it = idx.find(t.obj);
        if (it == idx.end()) continue;
        succ[i].push_back(it->second);
        // Two cords between the same objects count twice here and are taken off twice below, so
        // they balance.
        ++indeg[it->second];
      }
    }
  }
  std::vector<size_t> order;
  std::vector<bool> done(sigobjs.size(), false);
  // Each round takes the first object in creation order whose sources are all placed. With cords 0
  // to 2 and 2 to 1, the rounds pick 0, then 2, then 1.
  while (order.size() < sigobjs.size()) {
    bool found = false;
    for (size_t i = 0; i < sigobjs.size(); ++i)
      if (!done[i] && indeg[i] == 0) {
        done[i] = true;
        order.push_back(i);
        for (size_t s : succ[i]) --indeg[s];
        found = true;
        break;
      }
    // Every object left waits for another one left, or for itself if it feeds its own inlet, so no
    // order exists.
    if (!found) {
      error("zhost: the signal connections form a loop; DSP not started");
      return false;
    }
  }

  // Position in the chain by object; unlike `idx`, it follows the sorted order.
  std::map<t_object *, size_t> nodeof;
  for (size_t k : order) {
    t_object *x = sigobjs[k];
    ObjectInfo *oi = detail::info(x);
    std::unique_ptr<Node> n(new Node);
    n->obj = x;
    n->nin = signal_inlets(x);
    // Maps signal outlets to positions: if outlet 0 carries messages and outlet 1 a signal,
    // outlet_index is {1} and j = 0 means position 1.
    for (size_t j = 0; j < oi->outlets.size(); ++j)
      if (oi->outlets[j]->signal) n->outlet_index.push_back(static_cast<int>(j));
    n->nout = static_cast<int>(n->outlet_index.size());
    n->inbuf.assign(static_cast<size_t>(n->nin), std::vector<double>(static_cast<size_t>(vs), 0.0));
    n->outbuf.assign(static_cast<size_t>(n->nout),
                     std::vector<double>(static_cast<size_t>(vs), 0.0));
    // The buffers have their final size by now, so these pointers stay good for the life of the
    // node.
    for (auto &b : n->inbuf) n->inptr.push_back(b.data());
    for (auto &b : n->outbuf) n->outptr.push_back(b.data());
    n->sources.resize(static_cast<size_t>(n->nin));
    n->feeds.assign(static_cast<size_t>(n->nin), nullptr);
    n->probes.assign(static_cast<size_t>(n->nout), nullptr);
    n->counts.assign(static_cast<size_t>(n->nin + n->nout), 0);
    for (int i = 0; i < n->nin; ++i) {
      auto f = impl_->feeds.find({x, i});
      if (f != impl_->feeds.end()) {
        // Each start plays the feed from its beginning, and the feed counts as a connection of its
        // inlet.
        f->second.pos = 0;
        n->feeds[static_cast<size_t>(i)] = &f->second;
        ++n->counts[static_cast<size_t>(i)];
      }
    }
    for (int j = 0; j < n->nout; ++j) {
      _outlet *o = oi->outlets[static_cast<size_t>(n->outlet_index[static_cast<size_t>(j)])];
      // All targets count, captures included, and a probe adds one more, so an outlet that is
      // merely observed still looks connected to its object.
      n->counts[static_cast<size_t>(n->nin + j)] = static_cast<short>(o->targets.size());
      // Probes are stored under the outlet's position, so j has to be translated first.
      auto p = impl_->probes.find({x, n->outlet_index[static_cast<size_t>(j)]});
      if (p != impl_->probes.end()) {
        n->probes[static_cast<size_t>(j)] = p->second.get();
        ++n->counts[static_cast<size_t>(n->nin + j)];
      }
    }
    nodeof[x] = chain->nodes.size();
    chain->nodes.push_back(std::move(n));
  }
  // Wire the signal cords (sources precede their receivers).
  for (auto &np : chain->nodes) {
    ObjectInfo *oi = detail::info(np->obj);
    for (int j = 0; j < np->nout; ++j) {
      _outlet *o = oi->outlets[static_cast<size_t>(np->outlet_index[static_cast<size_t>(j)])];
      for (const OutletTarget &t : o->targets) {
        auto it = nodeof.find(t.obj);
        if (it == nodeof.end()) continue;
        Node &r = *chain->nodes[it->second];
        // An inlet beyond the signal inlets has no source list to add to.
        if (t.inlet < r.nin) {
          r.sources[static_cast<size_t>(t.inlet)].push_back({nodeof[np->obj], j});
          ++r.counts[static_cast<size_t>(t.inlet)];
        }
      }
    }
  }
  // Let every object add its perform routines.
  for (auto &np : chain->nodes) {
    // This loop comes after the wiring because the objects read their connection counts here, and
    // those are complete just once every cord is counted.
    Node &n = *np;
    t_class *c = n.obj->o_class;
    g_building = &n;
    // The older method is preferred when asked for and present; otherwise "dsp64" is tried first
    // and "dsp" is the fallback.
    const MethodEntry *older = impl_->older_dsp ? detail::find_method(c, "dsp") : nullptr;
    if (const MethodEntry *m = older ? nullptr : detail::find_method(c, "dsp64")) {
      using dfn = void *(*)(t_object *, t_object *, short *, double, long, long);
      reinterpret_cast<dfn>(m->fn)(n.obj, &chain->dspobj, n.counts.data(), sr, vs, 0);
    } else if (const MethodEntry *m2 = detail::find_method(c, "dsp")) {
      n.legacy = true;
      n.fbuf.assign(static_cast<size_t>(n.nin + n.nout),
                    std::vector<float>(static_cast<size_t>(vs), 0.0f));
      // Sized in full before the loop takes addresses, since growing it later would leave the
      // pointers in `sp` dangling.
      n.sigs.resize(static_cast<size_t>(n.nin + n.nout));
      for (size_t i = 0; i < n.sigs.size(); ++i) {
        n.sigs[i].s_n = vs;
        n.sigs[i].s_vec = n.fbuf[i].data();
        n.sigs[i].s_sr = static_cast<float>(sr);
        n.sp.push_back(&n.sigs[i]);
      }
      using dfn = void *(*)(t_object *, t_signal **, short *);
      reinterpret_cast<dfn>(m2->fn)(n.obj, n.sp.data(), n.counts.data());
    }
    g_building = nullptr;
  }
  // Taken just to publish the finished chain, so chains of other patches can keep playing during
  // the build.
  DspGuard dsplock;
  impl_->chain = std::move(chain);
  dsp_state().chains.push_back(impl_->chain.get());
  return true;
}

// Real time is stopped before the DSP lock is taken, as the audio thread needs that lock to finish
// its loop. Without a chain nothing matches in the list, so calling this twice does no harm.
void Patch::dsp_stop() {
  stop_realtime();
  DspGuard lock;
  dsp_state().chains.erase(
      std::remove(dsp_state().chains.begin(), dsp_state().chains.end(), impl_->chain.get()),
      dsp_state().chains.end());
  impl_->chain.reset();
}

bool Patch::dsp_running() const { return impl_->chain != nullptr; }

// Runs `n` vectors by hand, each followed by the clocks due by its end: 64 samples at 44100 Hz
// move the time by about 1.45 ms. Stops early if there is no chain.
void Patch::step(int n) {
  for (int i = 0; i < n; ++i) {
    double period = 0;
    {
      DspGuard lock;
      if (!impl_->chain) return;
      run_vector(*impl_->chain);
      period = 1000.0 * static_cast<double>(impl_->chain->vs) / impl_->chain->sr;
    }
    // Called after the DSP lock is released: a pass takes the message lock, and taking it while
    // holding the DSP lock would reverse the order used when objects are deleted.
    detail::run_clocks_until(detail::now() + period);
  }
}

// Moves the clocks without computing any sound. Negative times and NaN are ignored.
void Patch::advance(double ms) {
  if (!(ms >= 0)) return;
  detail::run_clocks_until(detail::now() + ms);
}

// Starts the clock and audio threads; does nothing without a chain or when already running. Both
// threads use `impl` directly, so they must be joined before it is destroyed.
void Patch::start_realtime() {
  if (!impl_->chain || impl_->rt_running.load()) return;
  impl_->rt_running.store(true);
  // Logical time continues from where it stands: with a base of 100, the target is 350 after 250
  // ms of wall time. Working from the start rather than adding up sleeps keeps errors from
  // accumulating.
  double base = detail::now();
  double t0 = wall_ms();
  Impl *impl = impl_.get();
  impl_->scheduler = std::thread([impl, base, t0] {
    while (impl->rt_running.load()) {
      detail::run_clocks_until(base + (wall_ms() - t0));
      std::this_thread::sleep_for(std::chrono::microseconds(500));
    }
  });
  impl_->audio = std::thread([impl] {
    using namespace std::chrono;
    DspState &d = dsp_state();
    // Start times are derived from the previous planned start, not from the moment of waking, so
    // small delays in waking do not add up.
    auto next = steady_clock::now();
    while (impl->rt_running.load()) {
      double period;
      {
        // Locked directly rather than through DspGuard, since `waiting` is there to count the
        // threads this loop must let in.
        std::lock_guard<std::recursive_mutex> lock(d.mu);
        if (!impl->chain) break;
        run_vector(*impl->chain);
        // In seconds here, while step works in milliseconds.
        period = static_cast<double>(impl->chain->vs) / impl->chain->sr;
      }
      // Threads waiting for the DSP lock take it before the next vector.
      while (d.waiting.load() > 0 && impl->rt_running.load()) std::this_thread::yield();
      // A vector that ends past its time is not made up for: the next one starts now, and the
      // chain does not rush through the vectors missed when the load falls again.
      next += duration_cast<steady_clock::duration>(duration<double>(period));
      const auto now = steady_clock::now();
      if (next < now) next = now;
      std::unique_lock<std::mutex> wait(impl->rt_mu);
      // Sleeps until the next vector is due or real time stops. The flag is tested before sleeping
      // as well, so a stop made just before is not missed.
      impl->rt_wake.wait_until(wait, next, [impl] { return !impl->rt_running.load(); });
    }
  });
}

// Stops and joins both threads. The caller must hold neither the message lock nor the DSP lock,
// since the threads may need them to reach the end of their loops.
void Patch::stop_realtime() {
  {
    // Under the audio loop's wait mutex: the loop either sees the flag before it waits or is
    // woken from its wait, however long a vector period is.
    std::lock_guard<std::mutex> lock(impl_->rt_mu);
    // The exchange lets a single caller go on to join; others return at once, as does a call when
    // nothing runs.
    if (!impl_->rt_running.exchange(false)) return;
  }
  impl_->rt_wake.notify_all();
  if (impl_->audio.joinable()) impl_->audio.join();
  if (impl_->scheduler.joinable()) impl_->scheduler.join();
}

}  // namespace zhost

// C entry through which a freed object leaves its patch; `p` must be a live patch, as it is used
// without a test.
extern "C" void zhost_patch_forget(zhost::Patch *p, t_object *x) {
  zhost::forget_object(p->impl(), x);
}
