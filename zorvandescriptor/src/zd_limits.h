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
  ZD_CEIL_RATE = 1u << 0,        // the analysis rate is at least 1000 Hz
  ZD_CEIL_WINDOW = 1u << 1,      // the window at the analysis rate is below 2^21 samples
  ZD_CEIL_HOP = 1u << 2,         // 1 sample at the analysis rate <= hop <= window, <= 2^22 samples
  ZD_CEIL_CONVERTER = 1u << 3,   // the rate converter's filter takes at most 2^22 taps
  ZD_CEIL_FFT = 1u << 4,         // the FFT takes 2 to 2^21 points (any padding at most 30)
  ZD_CEIL_CHROMA = 1u << 5,      // the chroma filter bank takes at most 2^24 values
  ZD_CEIL_HARMONICS = 1u << 6,   // 1 to 2^19 harmonics
  ZD_CEIL_MEL = 1u << 7,         // 1 to 2^16 mel bands
  ZD_CEIL_WEIGHTS = 1u << 8,     // explicit mel bands take at most 2^24 perceptual weights
  ZD_CEIL_MFCC = 1u << 9,        // 1 to the mel bands (less one) MFCCs, bands x MFCCs <= 2^24
  ZD_CEIL_RING = 1u << 10,       // the output ring's fewest frames take at most 2^26 bytes
  ZD_CEIL_F0 = 1u << 11,         // F0Min <= F0Max <= F0MaxFreq <= half the analysis rate
  ZD_CEIL_STOP = 1u << 12,       // each deviation stop band at most its bands (or harmonics)
  ZD_CEIL_ORDER = 1u << 13,      // every band's low limit at most its high one, ChromaRange's
                                 // low below its high
  ZD_CEIL_HISTOGRAM = 1u << 14,  // the F0 histogram takes at most 2^25 cells
};

// How an attribute is registered with the host.
enum zd_attr_kind {
  ZD_ATTR_SCALAR,  // the host's getter; a number goes through zorvandescriptor_number_set
  ZD_ATTR_CUSTOM,  // a scalar with its own getter and/or setter
  ZD_ATTR_ARRAY,   // a list of at most `size` values
};

// The values a numeric attribute holds: lo .. hi, each end taken unless open.
struct zd_range {
  bool has;
  double lo, hi;
  bool lo_open, hi_open;
};

// One attribute of the object, declared once. Its range is registered with the host as the
// attribute's "min" and "max" properties and, as text, its "range" property: every value a
// setter is given is checked against it, each end taken and the value past it refused. The
// ceilings named by `ceilings` bound it further, as functions of the other settings, at every
// build.
struct zd_attr_decl {
  const char *name;
  const char *type;  // the host's type name
  zd_attr_kind kind;
  size_t offset;  // of the field in t_zorvandescriptor
  long size;      // values of an array attribute
  method get;
  method set;
  const char *label;
  const char *def;    // default value (null: none)
  zd_range range;     // of each value (has: false for none)
  const char *style;  // "onoff", "enum" or null
  unsigned ceilings;  // zd_ceiling flags
};

extern const zd_attr_decl zd_attributes[];
extern const size_t zd_num_attributes;

// The declaration of the attribute `name`; null for none.
const zd_attr_decl *zd_find_attribute(const char *name);

// The range as --help and the refusals state it: "1 .. 30", "more than 0 .. 3.40282347e+38",
// "more than 0 and less than 1"; "" for none.
std::string zd_range_text(const zd_range &r);
// Whether `value` lies in the attribute's range; when not, `refusal` is set to one line naming
// the attribute, the value and the range it takes.
bool zd_check_value(const zd_attr_decl &a, double value, std::string &refusal);

// Sets the facade `d` (made for input rate `sr`) to the record's settings and selection as a
// build at that rate takes them: the analysis rate (zd_analysis_rate), the chroma range clamped
// below its half, the requests. The record is not changed. False, with `refusal` set to one line,
// for a descriptor the catalogue lacks (the line lists the names) or one named twice.
bool zd_configure(const t_zorvandescriptor *x, zdesc::zdesc &d, float sr, std::string &refusal);
// The refusal of a descriptor name the catalogue lacks: one line that lists the names.
std::string zd_unknown_descriptor(const char *name);
// ChromaRange's low (end 0) or high (end 1) limit as the user gave it, or its default.
float zd_chroma_source(const t_zorvandescriptor *x, int end);

// Checks every ceiling of a build of the record's settings at input rate `rate` and the
// selection of `d` (configured by zd_configure for that rate) against the plan of that build.
// True when they all hold; otherwise false, with `refusal` set to one line naming the attribute,
// the bound it broke with its formula's numbers and, where one attribute can meet it, the value
// of it that meets that bound with the other settings given. Allocates nothing large and never
// throws but std::bad_alloc.
bool zd_check_build(const t_zorvandescriptor *x, float rate, const zdesc::zdesc &d,
                    std::string &refusal);

#endif
