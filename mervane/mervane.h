// mervane: routes every incoming message to a matching or a rejecting outlet, by comparing the
// item at one position of the message with a stored atom.
#ifndef MERVANE_MERVANE_H
#define MERVANE_MERVANE_H

#include <stdint.h>

#include "host_api.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct _mervane {
  t_object ob;
  int32_t position;  // item to compare, from 1; 0 names no item
  int32_t mode;      // 1 "Unchanged"; anything else "Truncated"
  t_atom selector;   // the item to match; type code 0 matches nothing
  void *out_match;   // left outlet
  void *out_reject;  // right outlet
} t_mervane;

extern t_class *mervane_class;

void *mervane_new(t_symbol *s, long argc, t_atom *argv);
void mervane_free(t_mervane *x);
void mervane_anything(t_mervane *x, t_symbol *s, long argc, t_atom *argv);
void mervane_list(t_mervane *x, t_symbol *s, long argc, t_atom *argv);
void mervane_float(t_mervane *x, double f);
void mervane_int(t_mervane *x, t_atom_long n);
void mervane_assist(t_mervane *x, void *box, long kind, long index, char *text);

// Accessors of the two integer attributes: they read and write exactly their own 32-bit field.
t_max_err mervane_int32_get(t_mervane *x, t_object *attr, long *ac, t_atom **av);
t_max_err mervane_int32_set(t_mervane *x, t_object *attr, long ac, t_atom *av);

// True when an item equals the selector: same type code and the same value word, bit for bit.
int mervane_equals(const t_atom *item, const t_atom *selector);

#ifdef __cplusplus
}
#endif

#endif
