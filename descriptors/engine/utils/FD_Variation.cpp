/*
 * Measures how much a spectrum changed between the two newest input frames, as one minus their
 * normalised correlation. After the input's map is marked and completed, init resolves the columns
 * to compare; each call then has start fetch the frames and open the output, and
 * compute_variations fill it. The harmonic form shares those steps but keeps a copy of the last
 * frame with enough partials, so that a gap is bridged instead of compared.
 */
#include "descriptors/engine/utils/FD_Variation.h"

#include <algorithm>
#include <cmath>

#include "descriptors/engine/utils/FD_Utilities.h"

namespace zorvandescriptor {
namespace utils {

namespace {
// A position missing from the shorter "log-amp" column counts as ln(EPS).
const double LOG_EPSILON = std::log(EPS);
const double LOG_EPSILON_2 = LOG_EPSILON * LOG_EPSILON;
}  // namespace

FD_Variation::FD_Variation() { recentFrames.reserve(2); }

void FD_Variation::request_variations(MultiVariationDescriptor<5>& input,
                                      const MultiVariationDescriptor<3>& own) {
  request_amplitude_scales(input.map, own.map);
}

void FD_Variation::init(const int* inputMap, const int* ownMap) {
  wantedCount = amplitude_scale_columns(inputMap, ownMap, amplitudeColumns);
  // "log-ampl" is the last variation, so the last column when wanted.
  logIndex = wanted(ownMap[2]) ? wantedCount - 1 : -1;
}

void FD_Variation::compute_variations(const tensl::Container::TenslMatrix<double>& previous,
                                      const tensl::Container::TenslMatrix<double>& current,
                                      tensl::Container::TenslMatrix<double>& output) const {
  // Both limits matter: amplitudeColumns has three entries, and just the first wantedCount of them
  // were set by init.
  const int columns = std::min(std::min(output.cols(), 3), wantedCount);
  for (int k = 0; k < columns; ++k) {
    const int c = amplitudeColumns[k];
    const bool inPrevious = c >= 0 && c < previous.cols();
    const bool inCurrent = c >= 0 && c < current.cols();
    const int nx = inPrevious ? previous.rows() : 0;
    const int ny = inCurrent ? current.rows() : 0;
    const double* x =
        nx > 0 ? previous.data() + static_cast<std::ptrdiff_t>(c) * previous.ld() : nullptr;
    const double* y =
        ny > 0 ? current.data() + static_cast<std::ptrdiff_t>(c) * current.ld() : nullptr;
    // s is the shorter column and l the longer, so a single tail loop suffices. Swapping them does
    // not alter the result, since the measure is symmetric. A missing column counts as length 0.
    const double* s = nx <= ny ? x : y;
    const double* l = nx <= ny ? y : x;
    const int n = std::min(nx, ny);
    const int m = std::max(nx, ny);
    double Sss = 0, Ssl = 0, Sll = 0;
    for (int i = 0; i < n; ++i) {
      Sss += s[i] * s[i];
      Ssl += s[i] * l[i];
      Sll += l[i] * l[i];
    }
    // In the linear and power scales a missing value is 0 and adds to Sll alone: {1} against {1,
    // 1} gives 1 - 1 / sqrt(2), about 0.29. In the log scale zero would mean amplitude 1, so the
    // tail uses LOG_EPSILON in all three sums.
    if (m > n) {
      const bool log = k == logIndex;
      for (int i = n; i < m; ++i) {
        Sll += l[i] * l[i];
        if (log) Ssl += l[i] * LOG_EPSILON;
      }
      if (log) Sss += (m - n) * LOG_EPSILON_2;
    }
    // If either column has no energy the result is 0, even when the other has some. Identical
    // columns give about 0, opposite ones about 2.
    const double value = (Sss == 0 || Sll == 0) ? 0.0 : 1 - Ssl / (std::sqrt(Sss * Sll) + EPS);
    output(0, k) = value;
  }
  // Rows beyond the first, and columns beyond the wanted variations, hold nothing.
  for (int k = 0; k < output.cols(); ++k)
    for (int i = k < columns ? 1 : 0; i < output.rows(); ++i) output(i, k) = 0;
}

FrameMatrix* FD_Variation::start(const ModelingSpace::FrameReader& input,
                                 const ModelingSpace::FrameWriter& writer) {
  input.space->last_frames(input.space->lookup(input.inputType), 2, recentFrames);
  // The output frame is opened even when there is nothing to compare yet, so each call produces
  // one frame.
  FrameMatrix& out = new_frame(writer);
  if (recentFrames.size() >= 2) return &out;
  std::fill(out.data(), out.data() + out.size(), 0.0);
  return nullptr;
}

void FD_Variation::operator()(const ModelingSpace::FrameReader& input,
                              const ModelingSpace::FrameWriter& writer) {
  FrameMatrix* out = start(input, writer);
  if (out) compute_variations(*recentFrames.data()[0], *recentFrames.data()[1], *out);
}

void FD_HarmonicVariation::init_last(int rows, int columns) {
  // The product is formed in long long so that the capacity test does not see a wrapped int.
  const long long n = static_cast<long long>(std::max(rows, 0)) * std::max(columns, 0);
  if (n > lastFrame.capacity()) lastFrame.reserve(static_cast<int>(n));
}

// With partial counts 5, 1, 1, 6 in successive frames, the second call stores the frame of 5 and
// writes 0, the third writes 0, and the fourth compares the stored 5 with the 6.
void FD_HarmonicVariation::operator()(const ModelingSpace::FrameReader& input,
                                      const ModelingSpace::FrameWriter& writer) {
  FrameMatrix* frame = start(input, writer);
  if (!frame) return;
  FrameMatrix& out = *frame;
  const FrameMatrix& previous = *recentFrames.data()[0];
  const FrameMatrix& current = *recentFrames.data()[1];
  if (current.rows() < 2) {
    if (previous.rows() >= 2) {
      if (lastFrame.rows() != previous.rows() || lastFrame.cols() != previous.cols())
        lastFrame.resize_for_assign(previous.rows(), previous.cols());
      // The values are copied because recentFrames holds just pointers, and a frame slot can be
      // overwritten during a long gap.
      std::copy(previous.data(), previous.data() + previous.size(), lastFrame.data());
      hasLastFrame = true;
    }
    std::fill(out.data(), out.data() + out.size(), 0.0);
    return;
  }
  // Without a stored frame, as when the input began with sparse frames, the comparison falls
  // through to the sparse previous one.
  if (previous.rows() < 2 && hasLastFrame) {
    compute_variations(lastFrame, current, out);
    return;
  }
  compute_variations(previous, current, out);
}

}  // namespace utils
}  // namespace zorvandescriptor
