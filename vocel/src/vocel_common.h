// The frame shared by the voice-rule objects: registration and banner, reading of creation
// arguments and lists, the held result and its sending.
#ifndef VOCEL_VOCEL_COMMON_H
#define VOCEL_VOCEL_COMMON_H

#include "host_api.h"

// Capacity of every list and result; also the number the too-long warning prints.
#define VOCEL_MAXLIST 256
#define VOCEL_VERSION "09/2022 (9)"

// class_new of a rule object: no free routine, no menu, creation arguments as the whole message.
t_class *vocel_class_new(const char *name, method mnew, long size);
// class_register in the "box" name space, stores the class, posts the banner.
void vocel_class_register(t_class *c, t_class **slot, const char *name);

// One number argument: an integer or a float gives its value; a symbol beginning with "#" gives
// 0 quietly; anything else gives 0 and posts "<name>: illegal init argument".
double vocel_read_number(t_object *x, const char *name, const t_atom *a);
// Reads min(argc, n) atoms into *params[0] ... *params[n-1] by the number rule; the parameters
// not reached are left as they are. Returns true when there were more atoms than parameters.
bool vocel_read_numbers(t_object *x, const char *name, long argc, const t_atom *argv,
                        double *const *params, long n);

// How a list reports its first element that is not a number.
enum vocel_list_report {
  VOCEL_LIST_TRUNCATED,  // warning "<name>: illegal list element, list truncated"
  VOCEL_LIST_ILLEGAL     // error "<name>: illegal list element"
};

// The list rule: sets *changed; a list longer than VOCEL_MAXLIST is refused with the too-long
// warning and the held list stays; otherwise the numbers are taken up to the first element that
// is not a number, and *count becomes the number taken.
void vocel_read_list(t_object *x, const char *name, long argc, const t_atom *argv, double *list,
                     t_atom_long *count, t_atom_long *changed,
                     vocel_list_report report = VOCEL_LIST_TRUNCATED);
// A single number at an inlet that otherwise takes a list: a list of one element.
void vocel_set_single(double value, double *list, t_atom_long *count, t_atom_long *changed);

// Types every result atom as a float, once at creation.
void vocel_result_init(t_atom *result);
// The smallest of the counts, never outside 0 ... VOCEL_MAXLIST.
t_atom_long vocel_min_count(t_atom_long a, t_atom_long b);
t_atom_long vocel_min_count(t_atom_long a, t_atom_long b, t_atom_long c);
// Sends result atoms 0 ... count-1 as one list; nothing when count is 0.
void vocel_send_result(void *outlet, t_atom *result, t_atom_long count);

#endif
