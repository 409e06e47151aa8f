// zorvandescriptor~: the one table of the object's attributes (type, declared range, the
// ceilings each takes part in) and the check of every ceiling of a build, in closed form, before
// anything is sized.
#ifndef ZORVANDESCRIPTOR_ZD_LIMITS_H
#define ZORVANDESCRIPTOR_ZD_LIMITS_H

#include <cstddef>
#include <string>

#include "zorvandescriptor/src/zorvandescriptor.h"

// The ceilings of a build. Each is a closed form of the settings; see zd_check_build.
enum zd_ceiling : unsigned {
  ZD_CEIL_RATE = 1u << 0,       // the analysis rate is at least 1000 Hz
  ZD_CEIL_WINDOW = 1u << 1,     // the window at the analysis rate is below 2^21 samples
  ZD_CEIL_HOP = 1u << 2,        // 1 sample at the analysis rate <= hop <= window, <= 2^22 samples
  ZD_CEIL_CONVERTER = 1u << 3,  // the rate converter's filter takes at most 2^22 taps
  ZD_CEIL_FFT = 1u << 4,        // the FFT takes 2 to 2^21 points (any padding at most 30)
  ZD_CEIL_CHROMA = 1u << 5,     // the chroma filter bank takes at most 2^24 values
  ZD_CEIL_HARMONICS = 1u << 6,  // 1 to 2^19 harmonics
  ZD_CEIL_MEL = 1u << 7,        // 1 to 2^16 mel bands
  ZD_CEIL_WEIGHTS = 1u << 8,    // explicit mel bands take at most 2^24 perceptual weights
  ZD_CEIL_MFCC = 1u << 9,       // 1 to the mel bands (less one) MFCCs, bands x MFCCs <= 2^24
  ZD_CEIL_RING = 1u << 10,      // the output ring's fewest frames take at most 2^26 bytes
};

// How an attribute is registered with the host.
enum zd_attr_kind {
  ZD_ATTR_SCALAR,  // the host's own accessors at the field's width
  ZD_ATTR_INT32,   // an int32 whose setter saturates (zorvandescriptor_int32_set)
  ZD_ATTR_CUSTOM,  // a scalar with its own getter and/or setter
  ZD_ATTR_ARRAY,   // a list of at most `size` values
};

// One attribute of the object, declared once. `min` and `max` (null: none) are registered with
// the host as the attribute's "min" and "max" properties: what it takes with every other setting
// at its default, each end taken and the value past it refused. The ceilings named by `ceilings`
// bound it further, as functions of the other settings, at every build.
struct zd_attr_decl {
  const char *name;
  const char *type;  // the host's type name
  zd_attr_kind kind;
  size_t offset;  // of the field in t_zorvandescriptor
  long size;      // values of an array attribute
  method get;
  method set;
  const char *label;
  const char *def;  // default value (null: none)
  const char *min;
  const char *max;
  const char *style;  // "onoff", "enum" or null
  unsigned ceilings;  // zd_ceiling flags
};

extern const zd_attr_decl zd_attributes[];
extern const size_t zd_num_attributes;

// The declaration of the attribute `name`; null for none.
const zd_attr_decl *zd_find_attribute(const char *name);

// Checks every ceiling of a build of the record's settings at its rate (`samplerate`, with
// ResampleTo as the build takes it) and selection (the build's descriptor_ids, whose model `d`
// answers the fixed frame sizes). True when they all hold; otherwise false, with `refusal` set to
// one line naming the attribute, the bound it broke with its formula's numbers and, where that
// attribute alone can meet it, the largest (or smallest) value it takes with the other settings
// given. Allocates nothing large and never throws but std::bad_alloc.
bool zd_check_build(const t_zorvandescriptor *x, const zdesc::zdesc &d, std::string &refusal);

#endif
