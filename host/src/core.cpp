// Symbols, atoms, memory, console, classes, objects, message dispatch, inlets and outlets.
#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <iostream>
#include <memory>
#include <thread>
#include <unordered_map>
#include <unordered_set>

#include "internal.h"

using namespace zhost;
using namespace zhost::detail;

namespace {

// ---- symbols --------------------------------------------------------------------------------

struct SymbolTable {
  // Guards map only. Symbols are never removed or freed, so a pointer handed out stays valid after
  // the lock is released.
  std::mutex mu;
  std::unordered_map<std::string, t_symbol *> map;
};

SymbolTable &symbols() {
  static SymbolTable *t = new SymbolTable;  // lives until exit, never destroyed
  return *t;
}

// ---- console --------------------------------------------------------------------------------

struct Console {
  // Guards the three fields below. It is not recursive, so nothing that may post or read the
  // console can be called while it is held.
  std::mutex mu;
  std::deque<ConsoleLine> lines;  // the newest console::kHistory lines
  bool echo = false;
  std::function<void(const ConsoleLine &)> listener;
};

Console &the_console() {
  static Console *c = new Console;
  return *c;
}

// Formats in at most two passes. The first writes to the stack buffer and learns the full length
// n; text of up to 511 characters fits together with its terminator and is returned at once. For n
// = 512 a string of 513 is filled by the second pass, then cut back to 512 to drop the terminator.
// A null format or a formatting failure gives an empty string.
std::string vformat(const char *fmt, va_list ap) {
  if (!fmt) return std::string();
  char small[512];
  va_list ap2;
  // A va_list can be walked only once, so the first pass uses a copy and leaves ap fresh for the
  // second.
  va_copy(ap2, ap);
  int n = std::vsnprintf(small, sizeof small, fmt, ap2);
  va_end(ap2);
  if (n < 0) return std::string();
  if (static_cast<size_t>(n) < sizeof small) return std::string(small, static_cast<size_t>(n));
  std::string s(static_cast<size_t>(n) + 1, '\0');
  std::vsnprintf(&s[0], s.size(), fmt, ap);
  s.resize(static_cast<size_t>(n));
  return s;
}

// ---- classes --------------------------------------------------------------------------------

struct ClassTable {
  std::recursive_mutex mu;
  std::map<std::string, t_class *> box;  // registered in "box"
  // Indexed by the numeric value of ClassKind and filled on demand by internal_class.
  t_class *internal[4] = {nullptr, nullptr, nullptr, nullptr};
};

ClassTable &classes() {
  static ClassTable *t = new ClassTable;
  return *t;
}

// The objects alive now. Any thread may ask, an audio thread too (the SDIF-buffer lookup asks
// at every marker event of fog~), so asking neither locks nor allocates nor waits: the set is
// an immutable sorted table behind an atomic pointer. A change builds a new table under the
// writers' mutex, publishes it and frees the old one only once no reader can still be reading
// it. A reader counts itself in one of two counters around its look at the table; the writer,
// after publishing, sees each counter at 0 once (switching readers to the other counter first,
// so that new readers cannot keep it from 0). A reader that took the old table counted itself
// before that and uncounts itself only when done with it.
class LiveObjects {
 public:
  // Compares addresses only and never dereferences x, so a stale pointer may be asked about. The
  // counter must go up before the table pointer is read: a reader that counts itself after the
  // writer has seen 0 is then certain to load the new table.
  bool contains(const void *x) {
    const uintptr_t key = reinterpret_cast<uintptr_t>(x);
    const unsigned side = side_.load() & 1u;
    readers_[side].fetch_add(1);
    const Table *t = table_.load();
    const bool found = std::binary_search(t->keys.begin(), t->keys.end(), key);
    // The release order keeps the search ahead of the decrement, so a writer that sees 0 knows the
    // reading is over.
    readers_[side].fetch_sub(1, std::memory_order_release);
    return found;
  }

  // Adds or removes one address by building a new sorted table. With keys 10, 20, 30, adding 25
  // finds the place of 30 and yields 10, 20, 25, 30; removing 20 copies 10, steps over 20 and
  // copies 30. The cost grows with the number of live objects, which is the price of readers that
  // never wait.
  void set(const void *x, bool alive) {
    const uintptr_t key = reinterpret_cast<uintptr_t>(x);
    std::lock_guard<std::mutex> lock(write_mu_);
    const Table *old = table_.load(std::memory_order_relaxed);  // replaced only here
    auto at = std::lower_bound(old->keys.begin(), old->keys.end(), key);
    const bool present = at != old->keys.end() && *at == key;
    // Adding a present address or removing an absent one changes nothing, so no table is built and
    // no reader is waited for.
    if (present == alive) return;
    Table *t = new Table;
    t->keys.reserve(old->keys.size() + 1);
    t->keys.insert(t->keys.end(), old->keys.begin(), at);
    if (alive) t->keys.push_back(key);
    t->keys.insert(t->keys.end(), present ? at + 1 : at, old->keys.end());
    table_.store(t);
    // With side 0 the first pass sends new readers to counter 1 and drains counter 0; the second
    // sends them back and drains counter 1. One pass would not do: a reader may have fetched the
    // side number before an earlier switch and counted itself on the other side, still holding the
    // old table.
    for (int pass = 0; pass < 2; ++pass) {
      const unsigned side = side_.load(std::memory_order_relaxed) & 1u;
      side_.store(side ^ 1u);
      while (readers_[side].load() != 0) std::this_thread::yield();
    }
    delete old;
  }

 private:
  struct Table {
    std::vector<uintptr_t> keys;  // ascending
  };
  std::mutex write_mu_;
  // Starts with an empty table, so contains never meets a null pointer.
  std::atomic<const Table *> table_{new Table};
  std::atomic<unsigned> side_{0};
  std::atomic<long> readers_[2] = {};
};

LiveObjects &live_objects() {
  static LiveObjects *l = new LiveObjects;
  return *l;
}

// Nesting of message deliveries in this thread. When a chain of sends gets deeper than
// kMaxDepth (a feedback loop), one error is posted and every delivery of the chain is dropped
// until the thread is back out of its outermost send or delivery.
thread_local int t_depth = 0;   // nested dispatches
// Counts sends as well as dispatches, because a chain may begin with an outlet send made outside
// any dispatch. t_unwinding may be cleared only when this is back at 0.
thread_local int t_frames = 0;  // nested dispatches and outlet sends
thread_local bool t_unwinding = false;
const int kMaxDepth = 512;

// Marks one level of dispatch or sending for its scope. Leaving the outermost level ends the
// dropping of messages, so the next independent send works again.
struct Frame {
  Frame() { ++t_frames; }
  ~Frame() {
    if (--t_frames == 0) t_unwinding = false;
  }
};

// Identifies connections by number. Ids start at 1 and are not reused, so a copied target whose
// cord was cut can't be mistaken for a later connection. The set has no lock of its own;
// object_free cuts cords while holding the message lock.
struct Cords {
  uint64_t next = 1;
  std::unordered_set<uint64_t> live;
};

Cords &cords() {
  static Cords *c = new Cords;
  return *c;
}

bool is_number(const t_atom &a) { return a.a_type == A_LONG || a.a_type == A_FLOAT; }

}  // namespace

// ---- internal helpers ----------------------------------------------------------------------

namespace zhost {
namespace detail {

// Registers or withdraws an address; a null pointer is ignored, so it never enters the table.
void track_object(const void *x, bool alive) {
  if (x) live_objects().set(x, alive);
}

bool is_live_object(const void *x) { return x && live_objects().contains(x); }

// Reads o_host through x, so x must point to a valid t_object or be null. The result is null for
// inlets, which carry no record; callers have to test it.
ObjectInfo *info(void *x) {
  return x ? static_cast<ObjectInfo *>(static_cast<t_object *>(x)->o_host) : nullptr;
}

// Stores the line, echoes it if asked and then tells the listener. The object's class name is
// copied into the line, so the line stays readable after the object is freed.
void console_post(Severity sev, t_object *obj, const std::string &text) {
  ConsoleLine line;
  line.severity = sev;
  if (obj && obj->o_class) line.object = obj->o_class->name;
  line.text = text;  // verbatim: a trailing newline is the object's own
  std::function<void(const ConsoleLine &)> listener;
  {
    Console &c = the_console();
    std::lock_guard<std::mutex> lock(c.mu);
    c.lines.push_back(line);
    while (c.lines.size() > console::kHistory) c.lines.pop_front();
    if (c.echo) {
      const char *tag = sev == Severity::Post      ? ""
                        : sev == Severity::Warning ? "warning: "
                                                   : "error: ";
      // The echo adds its own newline, so trailing ones are stripped here; the stored line keeps
      // them.
      std::string shown = console::display_text(line.text);
      std::fprintf(stderr, "%s%s%s%s\n", tag, line.object.c_str(), line.object.empty() ? "" : ": ",
                   shown.c_str());
    }
    // The listener is copied under the lock and called after it is released. A listener can
    // therefore read the console or post again without deadlocking on the mutex.
    listener = c.listener;
  }
  if (listener) listener(line);
}

uint64_t new_cord() {
  Cords &c = cords();
  uint64_t id = c.next++;
  c.live.insert(id);
  return id;
}

void cut_cord(uint64_t id) { cords().live.erase(id); }

bool cord_live(uint64_t id) { return cords().live.count(id) != 0; }

// Returns the one shared class of an internal kind, creating it at the first request. It is never
// freed, since inlets and other internal objects point to it through o_class.
t_class *internal_class(ClassKind k) {
  ClassTable &t = classes();
  std::lock_guard<std::recursive_mutex> lock(t.mu);
  int i = static_cast<int>(k);
  if (!t.internal[i]) {
    t_class *c = new t_class;
    c->kind = k;
    c->name = k == ClassKind::Inlet ? "inlet" : k == ClassKind::Clock ? "clock" : "attribute";
    // Takes the symbol mutex while the class mutex is held. Code that needs both has to keep this
    // order, class table first.
    c->sym = gensym(c->name.c_str());
    t.internal[i] = c;
  }
  return t.internal[i];
}

t_class *find_class(const std::string &name) {
  // Runs before the table is locked and searched, so that the lookup below comes after it.
  ensure_builtins();
  ClassTable &t = classes();
  std::lock_guard<std::recursive_mutex> lock(t.mu);
  auto it = t.box.find(name);
  return it == t.box.end() ? nullptr : it->second;
}

const MethodEntry *find_method(t_class *c, const std::string &name) {
  if (!c) return nullptr;
  auto it = c->methods.find(name);
  return it == c->methods.end() ? nullptr : &it->second;
}

namespace {

// Converts atoms to the registers of a typed method call. False (after posting) on bad input.
bool marshal(t_object *obj, const char *what, const std::vector<int> &kinds, long argc,
             const t_atom *argv, intptr_t *ints, int nints, double *dbls, int ndbls) {
  // Integers and pointers share one row of slots and floating-point values fill another, because
  // calling conventions commonly pass them in separate registers. For the kinds A_LONG, A_FLOAT,
  // A_SYM and the atoms 3, 7.5, foo, ints becomes 3, foo and dbls becomes 7.5. Atoms beyond the
  // declared kinds are ignored.
  int ii = 0, di = 0;
  long ai = 0;
  for (int k : kinds) {
    const t_atom *a = ai < argc ? &argv[ai] : nullptr;
    ++ai;
    switch (k) {
      case A_LONG:
      case A_DEFLONG:
      case A_FLOAT:
      case A_DEFFLOAT: {
        bool isfloat = (k == A_FLOAT || k == A_DEFFLOAT);
        // Only the required kinds fail on a missing atom; A_DEFLONG and A_DEFFLOAT fall through
        // with a null and become 0 below.
        if (!a && (k == A_LONG || k == A_FLOAT)) {
          object_error(obj, "missing argument for message \"%s\"", what);
          return false;
        }
        // An atom that is present must be a number even for an optional kind: the default replaces
        // a missing value, not one of the wrong type.
        if (a && !is_number(*a)) {
          object_error(obj, "bad argument for message \"%s\"", what);
          return false;
        }
        if (isfloat) {
          // class_addmethod refuses methods with too many arguments beforehand, but class_new
          // doesn't count, so for constructors this bound is what keeps the arrays from
          // overrunning.
          if (di >= ndbls) return false;
          dbls[di++] = a ? atom_getfloat(a) : 0.0;
        } else {
          if (ii >= nints) return false;
          ints[ii++] = a ? static_cast<intptr_t>(atom_getlong(a)) : 0;
        }
        break;
      }
      case A_SYM:
      case A_DEFSYM:
        if (!a && k == A_SYM) {
          object_error(obj, "missing argument for message \"%s\"", what);
          return false;
        }
        if (a && a->a_type != A_SYM) {
          object_error(obj, "bad argument for message \"%s\"", what);
          return false;
        }
        if (ii >= nints) return false;
        // A handler receives the empty symbol rather than null, for a missing optional argument as
        // well as for an atom with a null symbol.
        ints[ii++] = reinterpret_cast<intptr_t>(a && a->a_w.w_sym ? a->a_w.w_sym : gensym(""));
        break;
      case A_OBJ:
        if (!a || a->a_type != A_OBJ) {
          object_error(obj, "bad argument for message \"%s\"", what);
          return false;
        }
        if (ii >= nints) return false;
        ints[ii++] = reinterpret_cast<intptr_t>(a->a_w.w_obj);
        break;
      default: return false;
    }
  }
  return true;
}

// Calls a handler in one of two shapes. An A_GIMME handler gets the selector and the raw atoms; a
// typed one gets its arguments unpacked by marshal and never sees the selector. The typed call
// passes all five integer slots and all eight doubles, and the handler picks up those it declared;
// the rest are 0.
ZHOST_CALLS_HANDLERS void call_method(t_object *obj, const MethodEntry &m, t_symbol *sel, long argc,
                                      t_atom *argv) {
  if (m.kinds.size() == 1 && m.kinds[0] == A_GIMME) {
    using gimme = void *(*)(void *, t_symbol *, long, t_atom *);
    reinterpret_cast<gimme>(m.fn)(obj, sel, argc, argv);
    return;
  }
  intptr_t ints[5] = {0, 0, 0, 0, 0};
  double d[8] = {0, 0, 0, 0, 0, 0, 0, 0};
  if (!marshal(obj, sel->s_name, m.kinds, argc, argv, ints, 5, d, 8)) return;
  reinterpret_cast<call_fn>(m.fn)(obj, ints[0], ints[1], ints[2], ints[3], ints[4], d[0], d[1],
                                  d[2], d[3], d[4], d[5], d[6], d[7]);
}

}  // namespace

// Finds the handler for a message in a fixed order: the method of that name, an attribute of that
// name, "float" for an int or "int" for a float, then "anything", and finally an error. Changing
// the order changes behaviour: "anything" placed earlier would swallow attribute settings and
// number conversions.
void dispatch(t_object *obj, t_symbol *sel, long argc, t_atom *argv) {
  if (!obj || !obj->o_class || !sel) return;
  t_atom none;
  atom_setlong(&none, 0);
  if (argc < 0 || !argv) argc = 0;
  if (argc == 0) argv = &none;  // handlers always get a valid pointer
  t_class *c = obj->o_class;
  // Tested before the Frame is made, so messages arriving during unwinding cost nothing and post
  // no further errors.
  if (t_unwinding) return;
  Frame frame;
  // Depths 0 to 511 run, which allows 512 nested dispatches; the next one is dropped.
  if (t_depth >= kMaxDepth) {
    // Set before the error is posted, so messages that a console listener sends in response are
    // dropped too instead of prolonging the chain.
    t_unwinding = true;
    object_error(obj, "stack overflow: message \"%s\" dropped, and the rest of its chain",
                 sel->s_name);
    return;
  }
  ++t_depth;
  // Lowers the depth on each of the many returns below, and also if a handler throws.
  struct Guard {
    ~Guard() { --t_depth; }
  } guard;

  const MethodEntry *m = find_method(c, sel->s_name);
  // An A_CANT method can't be reached by a message, because its arguments have no atom form. The
  // search goes on as if the name were not there.
  if (m && !(m->kinds.size() == 1 && m->kinds[0] == A_CANT)) {
    call_method(obj, *m, sel, argc, argv);
    return;
  }
  // A message named after an attribute sets it to the arguments: with an attribute "size", the
  // message "size 5" passes one atom, 5, to attr_set.
  if (Attr *a = find_attr(c, sel->s_name)) {
    if (a->read_only || (a->flags & (ATTR_SET_OPAQUE | ATTR_SET_OPAQUE_USER)))
      object_error(obj, "attribute \"%s\" is read-only", sel->s_name);
    else
      attr_set(obj, a, argc, argv);
    return;
  }
  // gensym returns the same pointer for the same text, so selectors can be compared by address
  // after one lookup.
  static t_symbol *s_int = gensym("int"), *s_float = gensym("float");
  if (sel == s_int && argc >= 1) {
    // A class with "float" but no "int" receives int 3 as float 3.0, under the selector "float".
    if (const MethodEntry *f = find_method(c, "float")) {
      t_atom at;
      atom_setfloat(&at, atom_getfloat(&argv[0]));
      call_method(obj, *f, s_float, 1, &at);
      return;
    }
  }
  if (sel == s_float && argc >= 1) {
    // The reverse case drops the fraction: 2.7 arrives as int 2, and -2.7 as -2.
    if (const MethodEntry *f = find_method(c, "int")) {
      t_atom at;
      atom_setlong(&at, atom_getlong(&argv[0]));
      call_method(obj, *f, s_int, 1, &at);
      return;
    }
  }
  const MethodEntry *any = find_method(c, "anything");
  if (any && !(any->kinds.size() == 1 && any->kinds[0] == A_CANT)) {
    call_method(obj, *any, sel, argc, argv);
    return;
  }
  object_error(obj, "doesn't understand \"%s\"", sel->s_name);
}

// Routes a message by inlet number. Inlet 0 is the object itself and inlet n is inlets[n - 1],
// which decides from its kind whether the message passes unchanged, is converted or is refused.
void deliver(t_object *obj, int inlet, t_symbol *sel, long argc, t_atom *argv) {
  ObjectInfo *oi = info(obj);
  if (!oi || !sel) return;
  if (argc < 0 || !argv) argc = 0;
  if (inlet == 0) {
    // Resets the shared inlet number before the handler runs. Otherwise proxy_getinlet would still
    // report the proxy that delivered the previous message.
    for (_inlet *in : oi->inlets)
      if (in->kind == InletKind::Proxy && in->stuffloc) *in->stuffloc = 0;
    dispatch(obj, sel, argc, argv);
    return;
  }
  // The upper bound is inclusive because inlet 0 is not in the list: with two entries, inlets 1
  // and 2 are valid and 3 is an error.
  if (inlet < 0 || inlet > static_cast<int>(oi->inlets.size())) {
    object_error(obj, "no inlet %d", inlet);
    return;
  }
  _inlet *in = oi->inlets[static_cast<size_t>(inlet - 1)];
  static t_symbol *s_int = gensym("int"), *s_float = gensym("float"), *s_list = gensym("list");
  bool number = (sel == s_int || sel == s_float) && argc >= 1 && is_number(argv[0]);
  switch (in->kind) {
    case InletKind::Proxy:
      // Written before dispatch, so the handler can ask proxy_getinlet where the message came in.
      if (in->stuffloc) *in->stuffloc = in->id;
      dispatch(in->receiver, sel, argc, argv);
      return;
    case InletKind::Signal: dispatch(in->receiver, sel, argc, argv); return;
    case InletKind::Float:
    case InletKind::Int:
      if (!number) {
        object_error(obj, "inlet %d: expected a number but got \"%s\"", inlet, sel->s_name);
        return;
      } else {
        t_atom at;
        if (in->kind == InletKind::Float)
          atom_setfloat(&at, atom_getfloat(&argv[0]));
        else
          atom_setlong(&at, atom_getlong(&argv[0]));
        // The number arrives under the inlet's own selector. Int 3 into an inlet made with
        // floatin(x, 1) reaches the object as "ft1" with 3.0.
        dispatch(in->receiver, in->s2, 1, &at);
      }
      return;
    case InletKind::Convert:
      // A single number counts as a list of one item, so an inlet that expects "list" accepts 5 as
      // well as 5 6 7.
      if (in->s1 == s_list && (sel == s_list || number)) {
        dispatch(in->receiver, in->s2, argc, argv);
      } else if (in->s1 == s_float && number) {
        t_atom at;
        // Normalises the atom, so that int 4 reaches a handler expecting "float" as 4.0; only the
        // first atom is passed on.
        atom_setfloat(&at, atom_getfloat(&argv[0]));
        dispatch(in->receiver, in->s2, 1, &at);
      } else if (sel == in->s1) {
        dispatch(in->receiver, in->s2, argc, argv);
      } else {
        object_error(obj, "inlet %d: expected \"%s\" but got \"%s\"", inlet, in->s1->s_name,
                     sel->s_name);
      }
      return;
  }
}

// Runs the class's constructor in the same two shapes as call_method, with six integer slots
// instead of five because no object pointer is passed. Null comes back if there is no constructor,
// if the arguments don't match or if the constructor itself returns null.
ZHOST_CALLS_HANDLERS t_object *instantiate(t_class *c, t_symbol *s, long argc, t_atom *argv) {
  if (!c || !c->mnew) return nullptr;
  void *r = nullptr;
  if (c->newkinds.size() == 1 && c->newkinds[0] == A_GIMME) {
    using gimme_new = void *(*)(t_symbol *, long, t_atom *);
    r = reinterpret_cast<gimme_new>(c->mnew)(s, argc, argv);
  } else {
    intptr_t ints[6] = {0, 0, 0, 0, 0, 0};
    double d[8] = {0, 0, 0, 0, 0, 0, 0, 0};
    // There is no object yet to name in an error, so the class name stands where a message name
    // would.
    if (!marshal(nullptr, c->name.c_str(), c->newkinds, argc, argv, ints, 6, d, 8)) return nullptr;
    r = reinterpret_cast<new_fn>(c->mnew)(ints[0], ints[1], ints[2], ints[3], ints[4], ints[5],
                                          d[0], d[1], d[2], d[3], d[4], d[5], d[6], d[7]);
  }
  return static_cast<t_object *>(r);
}

}  // namespace detail

// ---- console access of the test interface -------------------------------------------------

namespace console {

// Returns a copy, so callers can search it without holding the lock while other threads keep
// posting.
std::vector<ConsoleLine> lines() {
  Console &c = the_console();
  std::lock_guard<std::mutex> lock(c.mu);
  return std::vector<ConsoleLine>(c.lines.begin(), c.lines.end());
}

void clear() {
  Console &c = the_console();
  std::lock_guard<std::mutex> lock(c.mu);
  c.lines.clear();
}

// Removes newlines at the end only, however many there are: "a\nb\n\n" becomes "a\nb", and text of
// newlines alone becomes empty.
std::string display_text(const std::string &text) {
  size_t n = text.size();
  while (n > 0 && text[n - 1] == '\n') --n;
  return text.substr(0, n);
}

// Looks for a substring in a snapshot of the kept history. Lines already pushed out by newer ones
// are not found.
bool contains(const std::string &text) {
  for (const ConsoleLine &l : lines())
    if (l.text.find(text) != std::string::npos) return true;
  return false;
}

bool contains(Severity severity, const std::string &text) {
  for (const ConsoleLine &l : lines())
    if (l.severity == severity && l.text.find(text) != std::string::npos) return true;
  return false;
}

size_t count(Severity severity) {
  size_t n = 0;
  for (const ConsoleLine &l : lines())
    if (l.severity == severity) ++n;
  return n;
}

void set_echo(bool on) {
  Console &c = the_console();
  std::lock_guard<std::mutex> lock(c.mu);
  c.echo = on;
}

// An empty function switches listening off. A post under way in another thread may still call the
// previous listener after this returns, since console_post works on its own copy.
void set_listener(std::function<void(const ConsoleLine &)> fn) {
  Console &c = the_console();
  std::lock_guard<std::mutex> lock(c.mu);
  c.listener = std::move(fn);
}

}  // namespace console
}  // namespace zhost

// ---- the C interface ------------------------------------------------------------------------

extern "C" {

// Interns a string: equal text gives the same pointer for the life of the process, which is what
// allows selectors to be compared by address. Null is treated as the empty string.
t_symbol *gensym(const char *s) {
  if (!s) s = "";
  SymbolTable &t = symbols();
  std::lock_guard<std::mutex> lock(t.mu);
  auto it = t.map.find(s);
  if (it != t.map.end()) return it->second;
  t_symbol *sym = new t_symbol;
  size_t n = std::strlen(s);
  // The symbol owns a copy of the text, terminator included, so the caller's buffer may be
  // temporary.
  sym->s_name = new char[n + 1];
  std::memcpy(sym->s_name, s, n + 1);
  sym->s_thing = nullptr;
  t.map.emplace(std::string(s), sym);
  return sym;
}

t_symbol *gensym_tr(const char *s) { return gensym(s); }

// Reads an atom as an integer without failing: fractions are cut toward zero, values out of range
// are clamped, and anything that isn't a number gives 0.
t_atom_long atom_getlong(const t_atom *a) {
  if (!a) return 0;
  if (a->a_type == A_LONG) return a->a_w.w_long;
  if (a->a_type == A_FLOAT) {
    double f = a->a_w.w_float;
    // Only NaN differs from itself; it becomes 0.
    if (!(f == f)) return 0;
    // The constant is 2 to the power 63, one more than the largest 64-bit integer. Casting a
    // double at or above it is undefined in C++, so the limits are returned before the cast.
    if (f >= 9.2233720368547758e18) return INT64_MAX;
    if (f <= -9.2233720368547758e18) return INT64_MIN;
    return static_cast<t_atom_long>(f);
  }
  return 0;
}

// Integers beyond 2 to the power 53 may be rounded, since a double can't hold each of them
// exactly.
t_atom_float atom_getfloat(const t_atom *a) {
  if (!a) return 0;
  if (a->a_type == A_FLOAT) return a->a_w.w_float;
  if (a->a_type == A_LONG) return static_cast<double>(a->a_w.w_long);
  return 0;
}

// Never returns null, so callers can use s_name without a test.
t_symbol *atom_getsym(const t_atom *a) {
  if (a && a->a_type == A_SYM && a->a_w.w_sym) return a->a_w.w_sym;
  return gensym("");
}

long atom_gettype(const t_atom *a) {
  return a ? static_cast<long>(a->a_type) : static_cast<long>(A_NOTHING);
}

t_max_err atom_setlong(t_atom *a, t_atom_long n) {
  if (!a) return MAX_ERR_INVALID_PTR;
  a->a_type = A_LONG;
  a->a_w.w_long = n;
  return MAX_ERR_NONE;
}

t_max_err atom_setfloat(t_atom *a, double f) {
  if (!a) return MAX_ERR_INVALID_PTR;
  a->a_type = A_FLOAT;
  a->a_w.w_float = f;
  return MAX_ERR_NONE;
}

t_max_err atom_setsym(t_atom *a, t_symbol *s) {
  if (!a) return MAX_ERR_INVALID_PTR;
  a->a_type = A_SYM;
  a->a_w.w_sym = s ? s : gensym("");
  return MAX_ERR_NONE;
}

// Makes sure *av has room for minsize atoms. An array of 4 is kept for a request of 3, with *ac
// becoming 3 and *alloc 0. A request of 10 gets a new zeroed array, with *alloc 1 telling the
// caller to free it. The caller's smaller array is not released here, so its owner needs another
// pointer to it.
t_max_err atom_alloc_array(long minsize, long *ac, t_atom **av, char *alloc) {
  if (!ac || !av) return MAX_ERR_INVALID_PTR;
  if (alloc) *alloc = 0;
  if (minsize < 0) minsize = 0;
  if (!*av || *ac < minsize) {
    if (*av && alloc) { /* caller's array too small: give a new one */
    }
    t_atom *p = static_cast<t_atom *>(
        sysmem_newptrclear(static_cast<long>(sizeof(t_atom)) * (minsize > 0 ? minsize : 1)));
    // On this failure *av and *ac are still as the caller left them, and *alloc is 0.
    if (!p) return MAX_ERR_OUT_OF_MEM;
    *av = p;
    if (alloc) *alloc = 1;
  }
  *ac = minsize;
  return MAX_ERR_NONE;
}

// A size of 0 still allocates one byte, so null means failure and not an empty block.
void *sysmem_newptr(long size) {
  return size < 0 ? nullptr : std::malloc(static_cast<size_t>(size > 0 ? size : 1));
}
void *sysmem_newptrclear(long size) {
  return size < 0 ? nullptr : std::calloc(1, static_cast<size_t>(size > 0 ? size : 1));
}
// When this returns null the old block is still allocated and still the caller's, so the result
// should not overwrite the only pointer to it before it has been tested. A null ptr allocates a
// new block.
void *sysmem_resizeptr(void *ptr, long newsize) {
  if (newsize < 0) return nullptr;
  return std::realloc(ptr, static_cast<size_t>(newsize > 0 ? newsize : 1));
}
void sysmem_freeptr(void *ptr) { std::free(ptr); }
// The source comes first, unlike in memcpy, and the two ranges may overlap.
void sysmem_copyptr(const void *src, void *dst, long bytes) {
  if (src && dst && bytes > 0) std::memmove(dst, src, static_cast<size_t>(bytes));
}

void post(const char *fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  std::string s = vformat(fmt, ap);
  va_end(ap);
  console_post(Severity::Post, nullptr, s);
}

void error(const char *fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  std::string s = vformat(fmt, ap);
  va_end(ap);
  console_post(Severity::Error, nullptr, s);
}

void object_post(t_object *x, const char *fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  std::string s = vformat(fmt, ap);
  va_end(ap);
  console_post(Severity::Post, x, s);
}

void object_error(t_object *x, const char *fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  std::string s = vformat(fmt, ap);
  va_end(ap);
  console_post(Severity::Error, x, s);
}

void object_warn(t_object *x, const char *fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  std::string s = vformat(fmt, ap);
  va_end(ap);
  console_post(Severity::Warning, x, s);
}

// ---- classes ------------------------------------------------------------------------------

static std::vector<int> read_kinds(va_list ap, int first) {
  std::vector<int> kinds;
  int k = first;
  // The list has to end with A_NOTHING, because a variadic function can't tell how many arguments
  // it was given. If first is already A_NOTHING nothing more is read, and at most 16 kinds are
  // kept.
  while (k != A_NOTHING && kinds.size() < 16) {
    kinds.push_back(k);
    k = va_arg(ap, int);
  }
  return kinds;
}

t_class *class_new(const char *name, method mnew, method mfree, long size, method mmenu, int type,
                   ...) {
  (void)mmenu;
  // Each instance begins with a t_object, so a smaller size could not hold the header that
  // object_alloc fills in.
  if (!name || size < static_cast<long>(sizeof(t_object))) {
    error("class_new: bad class \"%s\"", name ? name : "");
    return nullptr;
  }
  t_class *c = new t_class;
  c->name = name;
  c->sym = gensym(name);
  c->mnew = mnew;
  c->mfree = mfree;
  c->size = size;
  va_list ap;
  va_start(ap, type);
  c->newkinds = read_kinds(ap, type);
  va_end(ap);
  return c;
}

// Adds a method or replaces the one of the same name. The kinds are checked here, at setup, so
// that call_method can rely on its fixed arrays being large enough.
t_max_err class_addmethod(t_class *c, method m, const char *name, ...) {
  if (!c || !m || !name) return MAX_ERR_INVALID_PTR;
  va_list ap;
  va_start(ap, name);
  int first = va_arg(ap, int);
  MethodEntry e;
  e.fn = m;
  e.kinds = read_kinds(ap, first);
  va_end(ap);
  // Symbols and objects are counted with the integers because marshal puts their pointers in the
  // same slots.
  int ints = 0, dbls = 0;
  for (int k : e.kinds) {
    if (k == A_FLOAT || k == A_DEFFLOAT)
      ++dbls;
    else if (k == A_LONG || k == A_DEFLONG || k == A_SYM || k == A_DEFSYM || k == A_OBJ)
      ++ints;
    else if ((k == A_GIMME || k == A_CANT) && e.kinds.size() == 1) {
    } else {
      error("class_addmethod: %s: unsupported arguments of \"%s\"", c->name.c_str(), name);
      return MAX_ERR_GENERIC;
    }
  }
  if (ints > 5 || dbls > 8) {
    error("class_addmethod: %s: too many arguments for \"%s\"", c->name.c_str(), name);
    return MAX_ERR_GENERIC;
  }
  c->methods[name] = e;
  return MAX_ERR_NONE;
}

t_max_err class_register(t_symbol *name_space, t_class *c) {
  if (!c || !name_space) return MAX_ERR_INVALID_PTR;
  if (std::strcmp(name_space->s_name, "box") != 0) return MAX_ERR_GENERIC;
  ClassTable &t = classes();
  std::lock_guard<std::recursive_mutex> lock(t.mu);
  // The replaced class is not deleted, so objects already made from it keep a valid o_class.
  t.box[c->name] = c;  // a later registration of the same name replaces the class
  c->registered = true;
  return MAX_ERR_NONE;
}

void class_dspinit(t_class *c) {
  if (c) c->dsp = true;
}

t_symbol *class_nameget(t_class *c) { return c ? c->sym : nullptr; }

// ---- objects ------------------------------------------------------------------------------

void *object_alloc(t_class *c) {
  if (!c || c->kind != ClassKind::User || c->size < static_cast<long>(sizeof(t_object)))
    return nullptr;
  // The memory is zeroed, so a constructor finds its own fields at 0 or null before it sets them.
  t_object *x = static_cast<t_object *>(std::calloc(1, static_cast<size_t>(c->size)));
  if (!x) return nullptr;
  x->o_class = c;
  x->o_host = new ObjectInfo;
  // Registered only once the header is complete, since from here on other threads may find the
  // object alive.
  track_object(x, true);
  return x;
}

t_symbol *object_classname(void *x) {
  // Only a live object has a class: a pointer bound to a name may be stale or no object.
  t_object *o = static_cast<t_object *>(x);
  // The liveness test has to come first: reading o_class through a stale pointer would touch freed
  // memory.
  return (is_live_object(o) && o->o_class) ? o->o_class->sym : gensym("");
}

// Takes the inlet out of its owner's list before deleting it. This lets a destructor free its own
// proxies, and it is also what makes the loop over the remaining inlets in object_free come to an
// end.
static void free_inlet(_inlet *in) {
  if (!in) return;
  ObjectInfo *oi = info(in->owner);
  if (oi) {
    for (size_t i = 0; i < oi->inlets.size(); ++i)
      if (oi->inlets[i] == in) {
        oi->inlets.erase(oi->inlets.begin() + static_cast<long>(i));
        break;
      }
  }
  track_object(in, false);
  delete in;
}

void zhost_patch_forget(zhost::Patch *p, t_object *x);  // runtime.cpp
void zhost_clock_free(t_clock *c);                      // runtime.cpp

// Frees any kind of object. A user object leaves signal processing, runs its destructor, loses its
// cords, outlets and inlets, and only then gives up its memory. The destructor thus still finds
// its inlets and outlets in place.
ZHOST_CALLS_HANDLERS t_max_err object_free(void *xv) {
  t_object *x = static_cast<t_object *>(xv);
  // No scheduler pass and no other sender is inside the object or its cords meanwhile.
  MessageGuard lock(message_lock());
  // Checked under the lock, so that of two threads freeing the same object the second finds it
  // gone.
  if (!is_live_object(x) || !x->o_class) return MAX_ERR_INVALID_PTR;  // also a second free
  t_class *c = x->o_class;
  switch (c->kind) {
    case ClassKind::Inlet: free_inlet(reinterpret_cast<_inlet *>(x)); return MAX_ERR_NONE;
    case ClassKind::Clock: zhost_clock_free(reinterpret_cast<t_clock *>(x)); return MAX_ERR_NONE;
    case ClassKind::Attr: return MAX_ERR_GENERIC;  // attributes belong to their class
    case ClassKind::User: break;
  }
  ObjectInfo *oi = info(x);
  // Comes before the destructor, which may release memory that the object's signal code uses.
  remove_from_dsp(x);
  if (c->mfree) {
    using free_fn = void (*)(void *);
    reinterpret_cast<free_fn>(c->mfree)(x);
  }
  // Also waits for the vector running now: a perform routine that found this object through
  // a name the destructor has unbound (a buffer~) is done with it before the record goes.
  remove_from_dsp(x);
  if (oi) {
    // Cut the cords that end here and those that start here.
    for (_outlet *o : oi->incoming) {
      auto &ts = o->targets;
      // Walks backwards so that erasing an entry doesn't shift those still to be visited. The same
      // outlet may be listed more than once in incoming; a later visit then finds nothing left to
      // cut.
      for (size_t i = ts.size(); i-- > 0;)
        if (ts[i].obj == x) {
          cut_cord(ts[i].cord);
          ts.erase(ts.begin() + static_cast<long>(i));
        }
    }
    for (_outlet *o : oi->outlets) {
      for (const OutletTarget &t : o->targets) {
        cut_cord(t.cord);
        ObjectInfo *ti = info(t.obj);
        if (!ti) continue;
        // The receivers must forget this outlet before it is deleted, or freeing one of them later
        // would follow a dangling pointer. A cord from the object to itself is already gone
        // through the loop above.
        auto &inc = ti->incoming;
        for (size_t i = inc.size(); i-- > 0;)
          if (inc[i] == o) inc.erase(inc.begin() + static_cast<long>(i));
      }
      delete o;
    }
    while (!oi->inlets.empty()) free_inlet(oi->inlets.back());
    if (oi->patch) zhost_patch_forget(oi->patch, x);
    delete oi;
  }
  x->o_host = nullptr;
  x->o_class = nullptr;
  // Has to precede the free. Afterwards another thread could be given the same address for a new
  // object, and this call would then strike that object off the live table.
  track_object(x, false);
  std::free(x);
  return MAX_ERR_NONE;
}

void freeobject(t_object *x) { object_free(x); }

// Passes all eight pointers whatever the method declares; the method reads as many as it has
// parameters.
ZHOST_CALLS_HANDLERS static void *call_pointer_method(method fn, void *x, void *p1, void *p2,
                                                      void *p3, void *p4, void *p5, void *p6,
                                                      void *p7, void *p8) {
  using pfn = void *(*)(void *, void *, void *, void *, void *, void *, void *, void *, void *);
  return reinterpret_cast<pfn>(fn)(x, p1, p2, p3, p4, p5, p6, p7, p8);
}

// Calls a method directly with untyped pointers, skipping the atom conversion and the declared
// kinds. This is how A_CANT methods are reached, which dispatch refuses. Attribute objects have no
// method table to search here and answer their few names themselves.
void *object_method_imp(void *xv, void *symv, void *p1, void *p2, void *p3, void *p4, void *p5,
                        void *p6, void *p7, void *p8) {
  t_object *x = static_cast<t_object *>(xv);
  t_symbol *sym = static_cast<t_symbol *>(symv);
  if (!x || !x->o_class || !sym) return nullptr;
  if (x->o_class->kind == ClassKind::Attr) {
    Attr *a = reinterpret_cast<Attr *>(x);
    if (std::strcmp(sym->s_name, "gettype") == 0) return a->type;
    if (std::strcmp(sym->s_name, "getname") == 0) return gensym(a->name.c_str());
    if (std::strcmp(sym->s_name, "setmethod") == 0) {
      t_symbol *which = static_cast<t_symbol *>(p1);
      method m = reinterpret_cast<method>(p2);
      if (!which) return nullptr;
      // A null function clears the custom flag along with the pointer, so the two stay in step.
      if (std::strcmp(which->s_name, "get") == 0) {
        a->get = m;
        a->custom_get = m != nullptr;
      } else if (std::strcmp(which->s_name, "set") == 0) {
        a->set = m;
        a->custom_set = m != nullptr;
        // Lifts the read-only mark, one of the two grounds on which dispatch refuses to set an
        // attribute; the opaque flags still apply.
        a->read_only = false;
      }
      return nullptr;
    }
    return nullptr;
  }
  const MethodEntry *m = find_method(x->o_class, sym->s_name);
  if (!m) return nullptr;
  return call_pointer_method(m->fn, x, p1, p2, p3, p4, p5, p6, p7, p8);
}

// Differs from zgetfn only in posting an error when the object and the name are given but no
// method is found.
method getfn(t_object *x, t_symbol *s) {
  method m = zgetfn(x, s);
  if (!m && x && s) object_error(x, "no method for message \"%s\"", s->s_name);
  return m;
}

method zgetfn(t_object *x, t_symbol *s) {
  if (!x || !x->o_class || !s) return nullptr;
  const MethodEntry *m = find_method(x->o_class, s->s_name);
  return m ? m->fn : nullptr;
}

// ---- inlets -------------------------------------------------------------------------------

static _inlet *add_inlet(void *owner, void *receiver, InletKind kind) {
  ObjectInfo *oi = info(owner);
  if (!oi) return nullptr;
  _inlet *in = new _inlet;
  in->ob.o_class = internal_class(ClassKind::Inlet);
  // Stays null so that info() returns null for an inlet and deliver ignores it as a target.
  in->ob.o_host = nullptr;
  in->owner = static_cast<t_object *>(owner);
  in->receiver = static_cast<t_object *>(receiver ? receiver : owner);
  in->kind = kind;
  track_object(in, true);
  // A new inlet stands left of the inlets made before it (right of inlet 0).
  oi->inlets.insert(oi->inlets.begin(), in);
  return in;
}

// Deliver writes the id through stuffloc at each message to this inlet, so that location has to
// live as long as the proxy does.
void *proxy_new(void *owner, long id, long *stuffloc) {
  _inlet *in = add_inlet(owner, owner, InletKind::Proxy);
  if (!in) return nullptr;
  in->id = id;
  in->stuffloc = stuffloc;
  return in;
}

long proxy_getinlet(t_object *master) {
  // The id written by the proxy that delivered the current message; read from the first
  // proxy's stuff location (all proxies of an object normally share one).
  ObjectInfo *oi = info(master);
  if (!oi) return 0;
  for (_inlet *in : oi->inlets)
    if (in->kind == InletKind::Proxy && in->stuffloc) return *in->stuffloc;
  return 0;
}

void *inlet4(void *owner, void *receiver, const char *s1, const char *s2) {
  _inlet *in = add_inlet(owner, receiver, InletKind::Convert);
  if (!in) return nullptr;
  in->s1 = gensym(s1 ? s1 : "");
  // Without a second name the message keeps its first one, so the inlet only filters.
  in->s2 = gensym(s2 ? s2 : (s1 ? s1 : ""));
  return in;
}

void *floatin(void *owner, short n) {
  _inlet *in = add_inlet(owner, owner, InletKind::Float);
  if (!in) return nullptr;
  in->id = n;
  // Since new inlets go to the front, an object creates its rightmost inlet first: intin(x, 2)
  // followed by floatin(x, 1) makes inlet 1 send "ft1" and inlet 2 send "in2".
  in->s2 = gensym(("ft" + std::to_string(n)).c_str());
  return in;
}

void *intin(void *owner, short n) {
  _inlet *in = add_inlet(owner, owner, InletKind::Int);
  if (!in) return nullptr;
  in->id = n;
  in->s2 = gensym(("in" + std::to_string(n)).c_str());
  return in;
}

void *zhost_add_signal_inlet(void *owner) { return add_inlet(owner, owner, InletKind::Signal); }

// ---- outlets ------------------------------------------------------------------------------

void *outlet_new(void *x, const char *type) {
  ObjectInfo *oi = info(x);
  if (!oi) return nullptr;
  _outlet *o = new _outlet;
  o->owner = static_cast<t_object *>(x);
  o->type = type ? type : "";
  // The type text is compared once here, so later code can test a flag.
  o->signal = o->type == "signal";
  // A new outlet stands left of the outlets made before it.
  oi->outlets.insert(oi->outlets.begin(), o);
  return o;
}

void *floatout(void *x) { return outlet_new(x, "float"); }
void *intout(void *x) { return outlet_new(x, "int"); }
void *bangout(void *x) { return outlet_new(x, "bang"); }
void *listout(void *x) { return outlet_new(x, "list"); }

// Sends one message along each cord of an outlet, in stored order. The list of targets is copied
// first, and each cord is checked again just before use.
static void outlet_send(void *ov, t_symbol *sel, long argc, t_atom *argv) {
  _outlet *o = static_cast<_outlet *>(ov);
  if (!o || !sel || t_unwinding) return;
  // Counts the send as a level of its own. If code outside any dispatch sends twice and the first
  // send ends in a feedback loop, the flag is cleared when that send returns and the second goes
  // out normally.
  Frame frame;
  t_atom none;
  if (argc < 0 || !argv) argc = 0;
  if (argc == 0) argv = &none;  // never offset a null pointer
  // A copy: a receiver may change the connections of this outlet, delete this object or
  // delete a later receiver; a cord cut meanwhile is skipped. An outlet has few cords, so the
  // copy lives on the stack unless it has many.
  constexpr size_t kFew = 8;
  OutletTarget few[kFew];
  std::vector<OutletTarget> many;
  const OutletTarget *targets = few;
  // Fixed before the first delivery, so a cord added by a receiver gets its first message with the
  // next send.
  const size_t count = o->targets.size();
  if (count <= kFew) {
    std::copy(o->targets.begin(), o->targets.end(), few);
  } else {
    many = o->targets;
    targets = many.data();
  }
  for (size_t i = 0; i < count; ++i) {
    const OutletTarget &t = targets[i];
    // An earlier target in this loop may have set off the overflow; the remaining ones are then
    // dropped with the chain.
    if (t_unwinding) return;
    // Must come before t.obj is used: object_free cuts the cords of a deleted receiver, so a live
    // cord means the copied pointer still holds.
    if (!cord_live(t.cord)) continue;
    if (t.capture) {
      // The outermost capture of this thread fills one message whose storage it keeps, so
      // that a long run of messages into a capture allocates nothing per message; a capture
      // fed while a listener of another one runs takes a message of its own.
      thread_local Message reused;
      thread_local bool reused_busy = false;
      Message own;
      const bool outer = !reused_busy;
      Message &m = outer ? reused : own;
      // assign keeps the capacity already there, which is what saves the allocation when the
      // message is reused.
      m.selector.assign(sel->s_name);
      m.atoms.assign(argv, argv + argc);
      // Holds the flag for the duration of push and clears it even if push throws. A nested
      // capture passes false, so it can't release the message that the outer one is still using.
      struct Busy {
        bool on;
        explicit Busy(bool b) : on(b) {
          if (on) reused_busy = true;
        }
        ~Busy() {
          if (on) reused_busy = false;
        }
      } busy(outer);
      t.capture->push(m);
    } else if (t.obj) {
      // Made anew for each target, so a receiver that alters its atoms doesn't change what the
      // next one gets.
      std::vector<t_atom> copy(argv, argv + argc);  // receivers may write into atoms
      deliver(t.obj, t.inlet, sel, argc, copy.data());
    }
  }
}

void *outlet_bang(void *o) {
  outlet_send(o, gensym("bang"), 0, nullptr);
  return nullptr;
}

// The atom may live on the stack because the send is finished when outlet_send returns.
void *outlet_int(void *o, t_atom_long n) {
  t_atom a;
  atom_setlong(&a, n);
  outlet_send(o, gensym("int"), 1, &a);
  return nullptr;
}

void *outlet_float(void *o, double f) {
  t_atom a;
  atom_setfloat(&a, f);
  outlet_send(o, gensym("float"), 1, &a);
  return nullptr;
}

// The symbol is ignored and the selector is "list" whatever the caller passes; outlet_anything is
// the call that honours it.
void *outlet_list(void *o, t_symbol *s, short ac, t_atom *av) {
  (void)s;
  outlet_send(o, gensym("list"), ac, av);
  return nullptr;
}

void *outlet_anything(void *o, t_symbol *s, short ac, t_atom *av) {
  outlet_send(o, s ? s : gensym("list"), ac, av);
  return nullptr;
}

// ---- critical regions ---------------------------------------------------------------------

static _critical *global_critical() {
  // One region for the whole process, made at first use and never freed; the functions below fall
  // back to it when given null.
  static _critical *g = new _critical;
  return g;
}

void critical_new(t_critical *x) {
  if (x) *x = new _critical;
}

void critical_enter(t_critical x) { (x ? x : global_critical())->m.lock(); }

// Doesn't wait. Only MAX_ERR_NONE means the region was entered, and only then is a matching
// critical_exit due.
t_max_err critical_tryenter(t_critical x) {
  return (x ? x : global_critical())->m.try_lock() ? MAX_ERR_NONE : MAX_ERR_GENERIC;
}

// Must be called by the thread that entered, with the same argument, null included.
void critical_exit(t_critical x) { (x ? x : global_critical())->m.unlock(); }

// Null deletes nothing, so the global region can't be freed this way. No thread may still be
// inside the region.
void critical_free(t_critical x) { delete x; }

}  // extern "C"
