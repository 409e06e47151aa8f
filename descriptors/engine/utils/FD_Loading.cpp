/*
 * Carries a raw frame towards the spectrum: FD_PreprocessedLoading windows it, FD_ForwardFFT
 * transforms the windowed frame and FD_FFTReduction keeps the low bins, while FD_Loading gives
 * mean-free samples apart from that chain. The row count of each output frame decides how much is
 * produced. FD_ForwardFFTInit has to put plans for the transform size in the space's list before
 * FD_ForwardFFT uses it.
 */
#include "descriptors/engine/utils/FD_Loading.h"

#include <algorithm>

#include "descriptors/engine/CopyValues.h"
#include "descriptors/engine/utils/FD_Utilities.h"
#include "tensl/tensl_error.h"

namespace zorvandescriptor {
namespace utils {

void FD_PreprocessedLoading(const ModelingSpace& space, const double* window, bool removeMean,
                            const ModelingSpace::FrameWriter& writer) {
  FrameMatrix& out = new_frame(writer);
  double* o = out.data();
  const int rows = out.rows();
  const int n = std::min(rows, space.windowSize);
  const double* x = space.frame.get();
  if (removeMean && n > 0) {
    double sum = 0;
    for (int i = 0; i < n; ++i) sum += x[i];
    const double m = sum / n;
    // EPS goes in after the mean is taken off, so a constant frame comes out as about EPS times
    // the window.
    for (int i = 0; i < n; ++i) o[i] = ((x[i] - m) + EPS) * window[i];
  } else {
    for (int i = 0; i < n; ++i) o[i] = x[i] * window[i];
  }
  for (int i = n; i < rows; ++i) o[i] = 0;
}

void FD_Loading(const ModelingSpace& space, const ModelingSpace::FrameWriter& writer) {
  FrameMatrix& out = new_frame(writer);
  double* o = out.data();
  const int rows = out.rows();
  const int n = std::min(rows, space.windowSize);
  if (n <= 0) return;
  const double* x = space.frame.get();
  double sum = 0;
  for (int i = 0; i < n; ++i) {
    o[i] = x[i];
    sum += x[i];
  }
  const double m = sum / n;
  // The mean is known only after the whole frame is summed, hence a second pass: 1, 2, 6 becomes
  // -2, -1, 3.
  for (int i = 0; i < n; ++i) o[i] -= m;
  for (int i = n; i < rows; ++i) o[i] = 0;
}

int FD_ForwardFFTSize(int windowLength, int padding) {
  const int largest = 1 << 30;
  // A length of 1000 gives 1024, and padding 1 makes it 2048; a length of 1024 stays 1024. The
  // bound also keeps the doubling from overflowing int.
  int s = 1;
  while (windowLength > s && s < largest) s *= 2;
  for (int k = 0; k < padding && s < largest; ++k) s *= 2;
  return s;
}

void FD_ForwardFFTInit(fft_list_s* plans, int n) {
  if (plans) spk_extend_fft_list_d(plans, n);
}

void FD_ForwardFFT(const ModelingSpace::FrameReader& windowed,
                   const ModelingSpace::FrameWriter& writer) {
  FrameMatrix& out = new_frame(writer);
  const FrameMatrix& in = newest_frame(windowed);
  const int N = out.rows();
  const int nIn = in.rows();
  double* o = out.data();
  // A shared buffer already holds the samples, so it takes the path below, which writes just the
  // zeros before transforming in place.
  if (N > 1 && o != in.data()) {
    // The window's values and the padding's zeros go straight into the
    // transform's split buffers, without a padded copy in the output.
    if (libspek::realfft_padded(in.data(), std::min(nIn, N), o, N, writer.space->fftList) == 0)
      tensl::TenslError("realfft_vec:: Error in realfft");
    return;
  }
  if (o != in.data()) {
    const int m = std::min(nIn, N);
    std::copy(in.data(), in.data() + m, o);
  }
  for (int i = std::max(nIn, 0); i < N; ++i) o[i] = 0;
  // The transform of one value is the value itself.
  if (N <= 1) return;
  if (libspek::realfft(o, o, N, 1, writer.space->fftList) == 0)
    tensl::TenslError("realfft_vec:: Error in realfft");
}

void FD_FFTReduction(const ModelingSpace::FrameReader& fft,
                     const ModelingSpace::FrameWriter& writer) {
  FrameMatrix& out = new_frame(writer);
  const FrameMatrix& in = newest_frame(fft);
  const int M = out.rows();
  const int m = std::min(M, in.rows());
  double* o = out.data();
  copy_values(in.data(), m, o);
  // A transform shorter than the reduction (sizes 1 and 2) supplies no more bins.
  for (int i = std::max(m, 0); i < M; ++i) o[i] = 0;
  // Left in place, the Nyquist value would be read as the imaginary part of bin 0 and enter its
  // magnitude.
  if (M > 1) o[1] = 0;
}

}  // namespace utils
}  // namespace zorvandescriptor
