// The table's number format: printf's "%.<precision>g" in the C locale, fast and exact for the
// floats the analyser sends.
#ifndef ZORVANDESCRIPTOR_ANALYSE_FORMAT_G_H
#define ZORVANDESCRIPTOR_ANALYSE_FORMAT_G_H

#include <cstddef>

namespace zdanalyse {

// Writes v as printf's "%.<precision>g" does in the C locale (at most 32 characters, no
// terminating 0) and returns the length: the table's number format.
size_t format_g(double v, int precision, char *out);

}  // namespace zdanalyse

#endif
