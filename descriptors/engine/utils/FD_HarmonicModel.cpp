/*
 * Copies the newest mapping frame into the model's own column layout and, with hold on, fills rows
 * that lost their frequency from the preceding output. request_variations marks the needed
 * columns, init turns the two maps into a copy plan, and each frame call follows it. The held
 * frame is updated inside a const call, so frames must arrive in order and streams must not share
 * an object.
 */
#include "descriptors/engine/utils/FD_HarmonicModel.h"

#include <algorithm>

#include "descriptors/engine/utils/FD_Utilities.h"

namespace zorvandescriptor {
namespace utils {

FD_HarmonicModel::FD_HarmonicModel(bool hold)
    : frequencyColumn_(-1), sourceColumns_{0, 0, 0}, hold_(hold), sameLayout_(true) {}

void FD_HarmonicModel::request_variations(MultiVariationDescriptor<3>& mapping,
                                          MultiVariationDescriptor<3>& own) const {
  request_variations(mapping.map, own.map);
}

void FD_HarmonicModel::request_variations(int* mappingMap, const int* ownMap) const {
  if (wanted(ownMap[0])) mappingMap[0] = 0;
  // Hold needs the frequency to detect lost partials, even if the model does not output it.
  if (hold_ || wanted(ownMap[1])) mappingMap[1] = 0;
  if (wanted(ownMap[2])) mappingMap[2] = 0;
}

void FD_HarmonicModel::init(const int* mappingMap, const int* ownMap) {
  frequencyColumn_ = hold_ ? mappingMap[1] : -1;
  sameLayout_ = true;
  int c = 0;
  for (int v = 0; v < 3; ++v) {
    if (wanted(ownMap[v])) {
      // Wanted sources are packed in variation order: with mapping columns 0, 1, 2 and only
      // amplitude and phase wanted, the plan is 0, 2, -1 and the whole-frame copy is off.
      sourceColumns_[c++] = mappingMap[v];
      if (mappingMap[v] != ownMap[v]) sameLayout_ = false;
    } else if (wanted(mappingMap[v])) {
      sameLayout_ = false;
    }
  }
  for (; c < 3; ++c) sourceColumns_[c] = -1;
}

void FD_HarmonicModel::operator()(const ModelingSpace::FrameReader& mapping,
                                  const ModelingSpace::FrameWriter& writer) const {
  const FrameMatrix& in = newest_frame(mapping);
  FrameMatrix& out = new_frame(writer);
  const int R = in.rows();
  if (sameLayout_) {
    out.resize_for_assign(R, in.cols());
    std::copy(in.data(), in.data() + in.size(), out.data());
  } else {
    const int K = out.cols();
    out.resize_for_assign(R, K);
    for (int c = 0; c < K; ++c) {
      const int source = c < 3 ? sourceColumns_[c] : -1;
      double* o = out.data() + static_cast<long>(c) * R;
      if (source >= 0 && source < in.cols())
        std::copy(in.data() + static_cast<long>(source) * R,
                  in.data() + static_cast<long>(source + 1) * R, o);
      else
        std::fill(o, o + R, 0.0);
    }
  }
  if (!hold_) return;

  // Only rows present in both frames can be held; a partial beyond the current R is dropped.
  const int P = std::min(previousFrame_.rows(), R);
  if (frequencyColumn_ >= 0 && frequencyColumn_ < in.cols() &&
      previousFrame_.cols() == out.cols()) {
    const double* f = in.data() + static_cast<long>(frequencyColumn_) * R;
    for (int i = 0; i < P; ++i) {
      if (f[i] != 0.0) continue;
      for (int c = 0; c < out.cols(); ++c) out(i, c) = previousFrame_(i, c);
    }
  }
  // Saving after the fill lets a held partial persist over several missing frames.
  previousFrame_.resize_for_assign(out.rows(), out.cols());
  std::copy(out.data(), out.data() + out.size(), previousFrame_.data());
}

}  // namespace utils
}  // namespace zorvandescriptor
