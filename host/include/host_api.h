// The guide below is laid out by hand (a worked example, tables): the formatter leaves it alone.
// clang-format off
/*
 * host_api.h - the C interface between a plug-in ("external") and the zhost host.
 *
 * Writing a plug-in
 * -----------------
 * A plug-in is a Linux shared object named after the one class it registers (for example
 * "fog~.so", "vocel_autobw.so"); build it with the CMake function zorvan_add_plugin() of
 * host/CMakeLists.txt. The host finds the file on its search path, dlopen()s it and calls its
 * entry point once: `int main(void)` (write `extern "C" int main(void);` before the definition
 * in C++) or `extern "C" void ext_main(void *r)` (r is null). Keep the entry point in a source
 * file of its own so that tests can link the object's code directly.
 *
 * The entry point creates the class and registers it:
 *
 *     c = class_new("thing", (method)thing_new, (method)thing_free, sizeof(t_thing), 0L, A_GIMME, 0);
 *     class_addmethod(c, (method)thing_float, "float", A_FLOAT, 0);
 *     class_addmethod(c, (method)thing_list, "list", A_GIMME, 0);
 *     class_addmethod(c, (method)thing_assist, "assist", A_CANT, 0);
 *     class_dspinit(c);                       (signal classes only)
 *     class_register(CLASS_BOX, c);
 *
 * The record starts with a t_object (control objects) or a t_pxobject (signal objects). The
 * creator receives (t_symbol *s, long argc, t_atom *argv) for A_GIMME and allocates the record
 * with object_alloc(), which returns it zeroed with the header set.
 *
 * Method calling conventions (the host passes integers as t_atom_long and floats as double):
 *   A_NOTHING       m(x)
 *   A_LONG          m(x, t_atom_long n)
 *   A_FLOAT         m(x, double f)
 *   A_SYM           m(x, t_symbol *s)
 *   A_DEF*          as above, 0 / 0.0 / the empty symbol when the argument is missing
 *   A_GIMME         m(x, t_symbol *selector, long argc, t_atom *argv)
 *   A_CANT          host-only calls, with the arguments of that call:
 *                   "dsp64"  m(x, t_object *dsp64, short *count, double sr, long maxvs, long flags)
 *                   "dsp"    m(x, t_signal **sp, short *count)
 *                            (a class that answers both gets "dsp64"; count and sp list the
 *                            signal inlets, then the signal outlets, left to right)
 *                   "assist" m(x, void *box, long kind (ASSIST_INLET/ASSIST_OUTLET), long index, char *text)
 *                            (text holds 512 bytes)
 *                   "dblclick" m(x)
 *   A typed method takes at most 5 integer/symbol and 8 float arguments (a typed creator at most
 *   6 and 8). A missing required argument or an argument of the wrong kind is reported on the
 *   console and the method is not called; extra arguments are ignored. Handlers always receive
 *   a valid atom pointer, also with a count of 0.
 *
 * Dispatch of a message that arrives at an object, in this order:
 *   1. a method registered under the selector (host-only A_CANT methods are never messages);
 *   2. an attribute of that name: the arguments go to its setter (a read-only attribute
 *      reports an error and changes nothing);
 *   3. "int" without an "int" method goes to "float" (converted), "float" without a "float"
 *      method goes to "int" (truncated toward zero);
 *   4. an "anything" method (A_GIMME) receives the message with its own selector;
 *   5. otherwise the console gets the object error `doesn't understand "<selector>"`.
 *
 * Inlets and outlets: inlet 0 is the object itself. Every further inlet (proxy_new, inlet4,
 * floatin, intin) and every outlet (outlet_new and the typed variants) stands left of those made
 * before it, so create them right to left. A proxy writes its id into the stuff location given
 * to proxy_new before the message is dispatched; a message at inlet 0 writes 0 into every
 * proxy location of the object. floatin(x, n) delivers numbers as "ft<n>" (A_FLOAT), intin(x, n)
 * as "in<n>" (A_LONG); inlet4(x, x, "list", "v1") delivers lists (and single numbers, as
 * one-element lists) as "v1"; inlet4(x, x, "float", "ft3") delivers numbers as "ft3".
 * Outlets send synchronously, to the connected inlets in the order the connections were made.
 * A chain of sends nested deeper than 512 deliveries (a feedback loop) posts one console error,
 * and the rest of that chain is dropped, back to the send that started it. A cord cut while an
 * outlet sends (its receiver deleted by an earlier receiver) gets nothing.
 *
 * Threads: messages run in the main thread or the scheduler thread; perform routines in the
 * audio thread. The host delivers one message at a time: scheduler passes (clock callbacks),
 * messages and attribute accesses from outside, creation, deletion and patch edits hold one host
 * message lock, which the audio thread never takes. Outlets send from these threads only.
 * clock_delay() may be called from the audio thread: it neither blocks nor allocates, and a
 * clock has at most one pending call (a new delay replaces the pending one). No clock callback
 * runs after clock_free()/object_free() of the clock has returned.
 *
 * Attributes: attr_offset_new(name, type, flags, getter, setter, offset) with the type symbols
 *   "char"    unsigned 8-bit field            (atom: integer)
 *   "int32"   signed 32-bit field             (atom: integer)
 *   "long"    t_atom_long (64-bit) field      (atom: integer)
 *   "float32" 32-bit float field              (atom: float)
 *   "float64" double field                    (atom: float)
 *   "symbol"  t_symbol * field                (atom: symbol)
 *   "atom"    t_atom field                    (atom: as stored)
 * The standard accessors read and write exactly the field's own width. Array attributes
 * (attr_offset_array_new) store their count as a t_atom_long at offsetcount and up to `size`
 * elements inline at offset. Getter: t_max_err g(x, t_object *attr, long *ac, t_atom **av); the
 * host calls it with *ac = 0 and *av = NULL, the getter fills them through atom_alloc_array(),
 * the host frees the array. Setter: t_max_err s(x, t_object *attr, long ac, t_atom *av).
 * When only one accessor is custom: a null getter gets the standard getter, a null setter makes
 * the attribute read-only. attr_addfilter_clip() clips numbers before they reach the setter.
 * Attributes of a box ("@name v1 v2 ...") are applied by attr_args_process() in the creator.
 *
 * Sample buffers ("buffer~") and the SDIF-buffer stand-in: see host_buffer.h and host_sdif.h.
 * The OS atomics (OSAtomicAdd32 and friends) are in platform/atomics/OSAtomic.h.
 *
 * Plug-in search path: the directories of the environment variable ZHOST_PLUGIN_PATH
 * (colon-separated), then the build tree's plugins/ folder, where zorvan_add_plugin() puts
 * every plug-in.
 */
// clang-format on
#ifndef ZHOST_HOST_API_H
#define ZHOST_HOST_API_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* ---- basic types ------------------------------------------------------------------------- */

typedef int64_t t_atom_long;
typedef double t_atom_float;
typedef long t_max_err;
typedef intptr_t t_int;
typedef intptr_t t_ptr_int;
typedef double t_sample;
typedef float t_float;
typedef double t_double;

/* Any function handed to the host. The plain type lets every handler be cast to it without a
 * cast-function-type warning; cast a method back to its real type before calling it. */
typedef void (*method)(void);

enum { MAX_ERR_NONE = 0, MAX_ERR_GENERIC = -1, MAX_ERR_INVALID_PTR = -2, MAX_ERR_OUT_OF_MEM = -5 };

/* Argument kinds of class_new/class_addmethod, and atom type codes. */
enum {
  A_NOTHING = 0,
  A_LONG = 1,
  A_FLOAT = 2,
  A_SYM = 3,
  A_OBJ = 4,
  A_DEFLONG = 5,
  A_DEFFLOAT = 6,
  A_DEFSYM = 7,
  A_GIMME = 8,
  A_CANT = 9
};

struct _class;
typedef struct _class t_class;

/* Header of every object record. o_host belongs to the host. */
typedef struct _object {
  t_class *o_class;
  void *o_host;
} t_object;

/* A symbol: unique per text; s_thing is the object (or value) bound to the name. */
typedef struct _symbol {
  char *s_name;
  t_object *s_thing;
} t_symbol;

union word {
  t_atom_long w_long;
  t_atom_float w_float;
  t_symbol *w_sym;
  t_object *w_obj;
};

/* An atom: 16-bit type code and an 8-byte value. */
typedef struct _atom {
  short a_type;
  union word a_w;
} t_atom;

/* Header of a signal object. z_disabled is set by the host while the object is muted. */
enum { Z_NO_INPLACE = 1 };
typedef struct _pxobject {
  t_object z_ob;
  long z_in; /* number of signal inlets (z_dsp_setup) */
  void *z_proxy;
  long z_disabled; /* non-zero: the perform routine should output nothing */
  short z_count;
  short z_misc; /* Z_NO_INPLACE: inputs and outputs never share memory */
} t_pxobject;

typedef struct _outlet t_outlet;
typedef struct _inlet t_inlet;
typedef struct _clock t_clock;
typedef struct _critical *t_critical;

/* Older single-precision DSP chain. */
typedef struct _signal {
  long s_n;       /* vector size */
  t_float *s_vec; /* samples */
  float s_sr;     /* sample rate */
} t_signal;
typedef t_int *(*t_perfroutine)(t_int *args);
typedef void (*t_perfroutine64)(t_object *x, t_object *dsp64, double **ins, long numins,
                                double **outs, long numouts, long sampleframes, long flags,
                                void *userparam);

enum { ASSIST_INLET = 1, ASSIST_OUTLET = 2 };

enum {
  ATTR_FLAGS_NONE = 0,
  ATTR_GET_OPAQUE = 0x1,        /* not readable by anyone */
  ATTR_SET_OPAQUE = 0x2,        /* not writable by anyone */
  ATTR_GET_OPAQUE_USER = 0x100, /* not readable from messages/boxes */
  ATTR_SET_OPAQUE_USER = 0x200  /* not writable from messages/boxes */
};

/* ---- classes and objects ---------------------------------------------------------------- */

/* type: the first argument kind of the creator (an int, so that the kinds after it can be read
 * as variable arguments). */
t_class *class_new(const char *name, method mnew, method mfree, long size, method mmenu, int type,
                   ...);
t_max_err class_addmethod(t_class *c, method m, const char *name, ...);
t_max_err class_register(t_symbol *name_space, t_class *c);
void class_dspinit(t_class *c);
t_symbol *class_nameget(t_class *c);
#define CLASS_BOX gensym("box")

void *object_alloc(t_class *c);
t_max_err object_free(void *x);
void freeobject(t_object *x);
t_symbol *object_classname(void *x);
/* Calls the method named by sym (a t_symbol *) with up to 8 pointer-sized arguments and
 * returns its result. Attribute objects answer "gettype" (the type symbol), "getname" (the
 * attribute's name) and "setmethod" (p1: the symbol "get" or "set", p2: the accessor). */
void *object_method_imp(void *x, void *sym, void *p1, void *p2, void *p3, void *p4, void *p5,
                        void *p6, void *p7, void *p8);
/* The method of x for a selector: getfn posts an error when there is none, zgetfn is quiet. */
method getfn(t_object *x, t_symbol *s);
method zgetfn(t_object *x, t_symbol *s);

/* ---- attributes ---------------------------------------------------------------------------- */

t_object *attr_offset_new(const char *name, t_symbol *type, long flags, method mget, method mset,
                          long offset);
t_object *attr_offset_array_new(const char *name, t_symbol *type, long size, long flags,
                                method mget, method mset, long offsetcount, long offset);
t_max_err class_addattr(t_class *c, t_object *attr);
t_object *class_attr_get(t_class *c, t_symbol *attrname);
/* Set an attribute's property (attrname2: "label", "style", "default", ...) from text. */
t_max_err class_attr_addattr_parse(t_class *c, const char *attrname, const char *attrname2,
                                   t_symbol *type, long flags, const char *parsestr);
/* The same from a format: each character of fmt takes one argument: 's' a t_symbol *,
 * 'l'/'i' a long, 'f'/'d' a double. */
t_max_err class_attr_addattr_format(t_class *c, const char *attrname, const char *attrname2,
                                    t_symbol *type, long flags, const char *fmt, ...);
t_max_err attr_addfilter_clip(t_object *attr, double min, double max, long usemin, long usemax);
t_symbol *gensym_tr(const char *s);
/* Applies the "@name values..." arguments of a box through the attribute setters. */
void attr_args_process(void *x, short ac, t_atom *av);
/* Index of the first "@name" atom (ac when there is none). */
long attr_args_offset(short ac, t_atom *av);

/* ---- inlets and outlets ------------------------------------------------------------------ */

void *proxy_new(void *owner, long id, long *stuffloc);
long proxy_getinlet(t_object *master);
void *inlet4(void *owner, void *receiver, const char *s1, const char *s2);
void *floatin(void *owner, short n);
void *intin(void *owner, short n);

/* type: NULL (any message), "signal", "float", "int", "bang", "list". */
void *outlet_new(void *x, const char *type);
void *floatout(void *x);
void *intout(void *x);
void *bangout(void *x);
void *listout(void *x);

void *outlet_bang(void *o);
void *outlet_int(void *o, t_atom_long n);
void *outlet_float(void *o, double f);
void *outlet_list(void *o, t_symbol *s, short ac, t_atom *av);
void *outlet_anything(void *o, t_symbol *s, short ac, t_atom *av);

/* ---- atoms and symbols ------------------------------------------------------------------- */

t_symbol *gensym(const char *s); /* thread-safe; the same text gives the same symbol */
t_atom_long atom_getlong(const t_atom *a);
t_atom_float atom_getfloat(const t_atom *a);
t_symbol *atom_getsym(const t_atom *a); /* the empty symbol for a non-symbol */
long atom_gettype(const t_atom *a);
t_max_err atom_setlong(t_atom *a, t_atom_long n);
t_max_err atom_setfloat(t_atom *a, double f);
t_max_err atom_setsym(t_atom *a, t_symbol *s);
/* Makes *av hold at least minsize atoms: allocates when *av is NULL or *ac is too small
 * (*alloc = 1) and sets *ac = minsize. Free with sysmem_freeptr. */
t_max_err atom_alloc_array(long minsize, long *ac, t_atom **av, char *alloc);

/* ---- memory -------------------------------------------------------------------------------- */

void *sysmem_newptr(long size);
void *sysmem_newptrclear(long size);
void *sysmem_resizeptr(void *ptr, long newsize);
void sysmem_freeptr(void *ptr);
void sysmem_copyptr(const void *src, void *dst, long bytes);

/* ---- console ------------------------------------------------------------------------------- */

void post(const char *fmt, ...);
void error(const char *fmt, ...);
void object_post(t_object *x, const char *fmt, ...);
void object_error(t_object *x, const char *fmt, ...);
void object_warn(t_object *x, const char *fmt, ...);

/* ---- scheduler ----------------------------------------------------------------------------- */

t_clock *clock_new(void *owner, method fn); /* fn(owner) runs in the scheduler thread */
void clock_delay(t_clock *c, long ms);
void clock_fdelay(t_clock *c, double ms);
void clock_unset(t_clock *c);
void clock_free(t_clock *c);       /* object_free(c) does the same */
void clock_getftime(double *time); /* scheduler time in ms */

/* ---- critical regions (recursive; NULL names the host's global region) ------------------- */

void critical_new(t_critical *x);
void critical_enter(t_critical x);
t_max_err critical_tryenter(t_critical x); /* 0 when entered; never waits */
void critical_exit(t_critical x);
void critical_free(t_critical x);

/* ---- audio --------------------------------------------------------------------------------- */

void z_dsp_setup(t_pxobject *x, long nsignals);
void z_dsp_free(t_pxobject *x);
float sys_getsr(void);
int sys_getblksize(void);
void dsp_add64(t_object *dsp64, t_object *x, t_perfroutine64 f, long flags, void *userparam);
/* Older chain: f receives w with w[0] = f and w[1..n] = the n arguments, and returns w + n + 1. */
void dsp_add(t_perfroutine f, int n, ...);

#ifdef __cplusplus
}
#endif

#endif
