// Host-side records behind the opaque types of host_api.h.
#ifndef ZHOST_INTERNAL_H
#define ZHOST_INTERNAL_H

#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "host_api.h"
#include "zhost/testhost.h"

namespace zhost {
class Capture;
class Probe;
class Patch;
}  // namespace zhost

struct MethodEntry {
  method fn = nullptr;
  std::vector<int> kinds;  // argument kinds, A_NOTHING terminator removed
};

struct Attr;

// Kinds of host-internal classes; user classes are Kind::User.
enum class ClassKind { User, Inlet, Clock, Attr };

struct _class {
  std::string name;
  t_symbol *sym = nullptr;
  method mnew = nullptr;
  method mfree = nullptr;
  long size = 0;
  std::vector<int> newkinds;
  std::map<std::string, MethodEntry> methods;
  std::vector<Attr *> attrs;     // registration order; owned by the class
  std::vector<Attr *> replaced;  // attributes registered again under the same name
  bool dsp = false;
  bool registered = false;
  ClassKind kind = ClassKind::User;
};

enum class InletKind { Proxy, Convert, Float, Int, Signal };

struct _inlet {
  t_object ob;
  t_object *owner = nullptr;
  t_object *receiver = nullptr;
  InletKind kind = InletKind::Proxy;
  long id = 0;
  long *stuffloc = nullptr;
  t_symbol *s1 = nullptr;
  t_symbol *s2 = nullptr;
};

struct OutletTarget {
  t_object *obj = nullptr;  // receiving object, or null for a capture
  int inlet = 0;
  zhost::Capture *capture = nullptr;
  uint64_t cord = 0;  // the cord's id, live until it is cut (see cord_live)
};

struct _outlet {
  t_object *owner = nullptr;
  std::string type;  // "" any, "signal", "float", ...
  bool signal = false;
  std::vector<OutletTarget> targets;
};

// Per-object bookkeeping (t_object::o_host).
struct ObjectInfo {
  std::vector<_inlet *> inlets;     // inlets[0] is inlet 1
  std::vector<_outlet *> outlets;   // outlets[0] is the leftmost
  std::vector<_outlet *> incoming;  // outlets of other objects connected to this one
  zhost::Patch *patch = nullptr;
};

struct Attr {
  t_object ob;
  std::string name;
  t_symbol *type = nullptr;
  long flags = 0;
  method get = nullptr;
  method set = nullptr;
  bool custom_get = false;
  bool custom_set = false;
  bool read_only = false;
  long offset = 0;
  long offsetcount = 0;
  long size = 0;  // maximum count of an array attribute
  bool array = false;
  std::map<std::string, std::vector<t_atom>> props;
  bool clip = false;
  double cmin = 0, cmax = 0;
  long usemin = 0, usemax = 0;
};

struct _clock {
  t_object ob;
  void *owner = nullptr;
  method fn = nullptr;
  std::atomic<bool> armed{false};
  std::atomic<double> due{0.0};
  bool dead = false;
  long ran_pass = -1;
};

struct _critical {
  std::recursive_mutex m;
};

namespace zhost {
namespace detail {

ObjectInfo *info(void *x);
// Every object the host made (objects, inlets, clocks, attributes) until it is freed: lets the
// host tell a live object from a stale or foreign pointer found, for example, in a symbol's
// s_thing. is_live_object takes no lock, allocates nothing and never waits, so that an audio
// thread may call it; track_object (any other thread) may wait for such readers.
void track_object(const void *x, bool alive);
bool is_live_object(const void *x);
t_class *find_class(const std::string &name);  // "box" name space; loads builtins
t_class *internal_class(ClassKind k);
void ensure_builtins();

// Cords: every connection gets an id that stays live until the cord is cut, so that a send
// can tell whether a receiver it copied is still connected. Under the message lock.
uint64_t new_cord();
void cut_cord(uint64_t id);
bool cord_live(uint64_t id);

// Message delivery into inlet `inlet` of `obj`.
void deliver(t_object *obj, int inlet, t_symbol *sel, long argc, t_atom *argv);
// Dispatch to the object itself (after inlet conversion).
void dispatch(t_object *obj, t_symbol *sel, long argc, t_atom *argv);
// Creates an object of a class from atoms; null on failure (posted).
t_object *instantiate(t_class *c, t_symbol *s, long argc, t_atom *argv);
Attr *find_attr(t_object *obj, const std::string &name);
Attr *find_attr(t_class *c, const std::string &name);
t_max_err attr_get(t_object *obj, Attr *a, std::vector<t_atom> &out);
t_max_err attr_set(t_object *obj, Attr *a, long argc, const t_atom *argv);
const MethodEntry *find_method(t_class *c, const std::string &name);

void console_post(zhost::Severity sev, t_object *obj, const std::string &text);

// Scheduler and DSP.
double now();
void set_now(double t);
// Runs the clocks due up to `target` ms in time order, moving the scheduler time along.
void run_clocks_until(double target);
void remove_from_dsp(t_object *obj);

// The host message lock. Scheduler passes, messages sent from outside (Patch::send), attribute
// accessors, creation, deletion, cords and DSP set-up hold it, so that an object gets one message
// at a time and the patch never changes under a delivery. Recursive: handlers send on. The audio
// thread never takes it.
std::recursive_mutex &message_lock();
using MessageGuard = std::lock_guard<std::recursive_mutex>;

// Handlers are registered as `method` and called through the type the host expects for that
// call, which never names the plug-in's own record type: the check that a function is called
// through its exact type does not apply to these calls.
#if defined(__clang__)
#define ZHOST_CALLS_HANDLERS __attribute__((no_sanitize("function")))
#else
#define ZHOST_CALLS_HANDLERS
#endif

// Plug-in symbols we call with a fixed set of argument registers (SysV x86-64: integer and
// floating arguments are assigned to their own register files in order).
using call_fn = void *(*)(void *, intptr_t, intptr_t, intptr_t, intptr_t, intptr_t, double, double,
                          double, double, double, double, double, double);
using new_fn = void *(*)(intptr_t, intptr_t, intptr_t, intptr_t, intptr_t, intptr_t, double, double,
                         double, double, double, double, double, double);

}  // namespace detail
}  // namespace zhost

#endif
