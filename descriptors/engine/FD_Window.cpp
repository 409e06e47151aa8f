#include "descriptors/engine/FD_Window.h"

#include <vector>

#include "libspek/libspek_window.h"

namespace zorvandescriptor {
namespace utils {

double FD_Window(windowTypes type, int N, tensl::Container::TenslVector<double>& w) {
  if (N < 1) N = 0;
  w.do_resize(N, 0.0);
  w.set_is_column(true);
  if (N == 0) return 0.0;
  double* out = w.data();

  if (N == 1) {
    // The cosine sums divide by N - 1; one point is simply a unit window.
    out[0] = 1.0;
  } else {
    switch (type) {
      case hamming:
        libspek::window(static_cast<spk_WindowType>(3), N, out, 0.0, nullptr, nullptr, nullptr,
                        nullptr);
        break;
      case hanning: {
        // Generated two points longer; its zero end points are dropped.
        std::vector<double> longer(static_cast<size_t>(N) + 2);
        libspek::window(static_cast<spk_WindowType>(2), N + 2, longer.data(), 0.0, nullptr, nullptr,
                        nullptr, nullptr);
        for (int k = 0; k < N; ++k) out[k] = longer[k + 1];
        break;
      }
      case hanning2:
        libspek::window(static_cast<spk_WindowType>(8), N, out, 0.0, nullptr, nullptr, nullptr,
                        nullptr);
        break;
      case blackman:
        libspek::window(static_cast<spk_WindowType>(6), N, out, 0.0, nullptr, nullptr, nullptr,
                        nullptr);
        break;
      default:
        // Not a window kind: no window at all, and no normalisation.
        for (int k = 0; k < N; ++k) out[k] = 0.0;
        break;
    }
  }

  double s = 0.0;
  for (int k = 0; k < N; ++k) s += out[k];
  return s == 0.0 ? 0.0 : 2.0 / s;
}

}  // namespace utils
}  // namespace zorvandescriptor
