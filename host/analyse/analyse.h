// zhost analyse: a sound file through the analyser plug-in zorvandescriptor~, one CSV row per
// frame.
#ifndef ZHOST_ANALYSE_H
#define ZHOST_ANALYSE_H

#include <cstddef>

namespace zhost {

// The arguments after "analyse"; returns the process exit status (0 success, 1 failure of the
// analysis or of a file, 2 bad command line).
int analyse_main(int argc, char **argv);

// Writes v as printf's "%.<precision>g" does in the C locale (at most 32 characters, no
// terminating 0) and returns the length: the table's number format.
size_t format_g(double v, int precision, char *out);

}  // namespace zhost

#endif
