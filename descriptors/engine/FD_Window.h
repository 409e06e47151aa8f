#ifndef ZORVAN_DESCRIPTORS_ENGINE_FD_WINDOW_H
#define ZORVAN_DESCRIPTORS_ENGINE_FD_WINDOW_H

#include "tensl/tensl.h"

namespace zorvandescriptor {

// Analysis window kinds, selected by name in the settings.
enum windowTypes { blackman = 0, hamming = 1, hanning = 2, hanning2 = 3 };

namespace utils {

// Fills `w` with the N-point analysis window of kind `type` (a column vector
// of N values) and returns its amplitude normalisation 2 / sum(w), or 0 when
// the sum is 0. A one-point window is {1} whatever the kind.
double FD_Window(windowTypes type, int N, tensl::Container::TenslVector<double>& w);

}  // namespace utils
}  // namespace zorvandescriptor

#endif
