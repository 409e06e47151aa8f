// Test plug-in "zt_clock~": a signal object that arms its clock from the audio thread.
// Every vector adds one to a counter and, while "arm" is on, calls clock_delay(clock, 0); the
// clock callback (scheduler thread) sends "tick <vectors counted> <scheduler time>".
// "delay <ms>" arms the clock from the message thread, "unset" disarms it.
// "pace 1": a vector arms the clock only when no call is pending, and the callback sends
// "tick <calls so far> <scheduler time>": every armed call shows as the next number.
// "load <ms>": every vector then takes that much wall time (busy), so that a chain can be made
// slower than real time.
#include <chrono>

#include "host_api.h"

extern "C" {

typedef struct _zt_clock {
  t_pxobject ob;
  t_clock *clock;
  t_critical crit;
  long vectors;  // written by the audio thread, read by the scheduler (atomic access)
  long arm;
  long skipped;  // vectors that found the critical region held
  void *out;
  long pace;
  long pending;  // pace mode: armed and not yet called back (atomic access)
  long paced;    // pace mode: calls so far (scheduler thread only)
  double load;   // ms of wall time per vector (atomic access)
} t_zt_clock;

static t_class *zt_clock_class;

static void zt_clock_perform64(t_zt_clock *x, t_object *dsp64, double **ins, long numins,
                               double **outs, long numouts, long n, long flags, void *user) {
  (void)dsp64;
  (void)ins;
  (void)numins;
  (void)outs;
  (void)numouts;
  (void)n;
  (void)flags;
  (void)user;
  double load;
  __atomic_load(&x->load, &load, __ATOMIC_RELAXED);
  if (load > 0) {
    using namespace std::chrono;
    const auto end = steady_clock::now() +
                     duration_cast<steady_clock::duration>(duration<double, std::milli>(load));
    while (steady_clock::now() < end) {
    }
  }
  if (critical_tryenter(x->crit)) {
    __atomic_add_fetch(&x->skipped, 1, __ATOMIC_RELAXED);
    return;
  }
  __atomic_add_fetch(&x->vectors, 1, __ATOMIC_RELEASE);
  critical_exit(x->crit);
  if (__atomic_load_n(&x->pace, __ATOMIC_RELAXED)) {
    if (!__atomic_exchange_n(&x->pending, 1L, __ATOMIC_ACQ_REL)) clock_delay(x->clock, 0);
  } else if (__atomic_load_n(&x->arm, __ATOMIC_RELAXED)) {
    clock_delay(x->clock, 0);
  }
}

static void zt_clock_dsp64(t_zt_clock *x, t_object *dsp64, short *count, double sr, long maxvs,
                           long flags) {
  (void)count;
  (void)sr;
  (void)maxvs;
  (void)flags;
  dsp_add64(dsp64, &x->ob.z_ob, (t_perfroutine64)zt_clock_perform64, 0, nullptr);
}

static void zt_clock_tick(t_zt_clock *x) {
  double t;
  clock_getftime(&t);
  t_atom a[2];
  bool pace = __atomic_load_n(&x->pace, __ATOMIC_RELAXED) != 0;
  atom_setlong(&a[0], pace ? ++x->paced : __atomic_load_n(&x->vectors, __ATOMIC_ACQUIRE));
  atom_setfloat(&a[1], t);
  outlet_anything(x->out, gensym("tick"), 2, a);
  if (pace) __atomic_store_n(&x->pending, 0L, __ATOMIC_RELEASE);
}

static void zt_clock_delay(t_zt_clock *x, double ms) { clock_fdelay(x->clock, ms); }
static void zt_clock_unset(t_zt_clock *x) { clock_unset(x->clock); }
static void zt_clock_arm(t_zt_clock *x, t_atom_long on) {
  __atomic_store_n(&x->arm, on ? 1L : 0L, __ATOMIC_RELAXED);
}
static void zt_clock_pace(t_zt_clock *x, t_atom_long on) {
  __atomic_store_n(&x->pace, on ? 1L : 0L, __ATOMIC_RELAXED);
}

static void zt_clock_load(t_zt_clock *x, double ms) {
  __atomic_store(&x->load, &ms, __ATOMIC_RELAXED);
}

static void *zt_clock_new(t_symbol *s, long argc, t_atom *argv) {
  (void)s;
  (void)argc;
  (void)argv;
  t_zt_clock *x = static_cast<t_zt_clock *>(object_alloc(zt_clock_class));
  if (!x) return nullptr;
  z_dsp_setup(&x->ob, 1);
  critical_new(&x->crit);
  x->clock = clock_new(x, (method)zt_clock_tick);
  x->arm = 1;
  x->out = outlet_new(x, nullptr);
  return x;
}

static void zt_clock_free(t_zt_clock *x) {
  z_dsp_free(&x->ob);
  object_free(x->clock);
  critical_free(x->crit);
}

void zt_clock_setup(void) {
  t_class *c = class_new("zt_clock~", (method)zt_clock_new, (method)zt_clock_free,
                         sizeof(t_zt_clock), nullptr, A_GIMME, 0);
  class_addmethod(c, (method)zt_clock_dsp64, "dsp64", A_CANT, 0);
  class_addmethod(c, (method)zt_clock_delay, "delay", A_FLOAT, 0);
  class_addmethod(c, (method)zt_clock_unset, "unset", 0);
  class_addmethod(c, (method)zt_clock_arm, "arm", A_LONG, 0);
  class_addmethod(c, (method)zt_clock_pace, "pace", A_LONG, 0);
  class_addmethod(c, (method)zt_clock_load, "load", A_FLOAT, 0);
  class_dspinit(c);
  class_register(CLASS_BOX, c);
  zt_clock_class = c;
}

}  // extern "C"
