// Streaming samples through the built space, the end of the stream, and the
// report of each new frame.
#include <algorithm>

#include "descriptors/zdesc/zdesc_impl.h"

namespace zdesc {

int zdesc::Impl::output(DataCallback data, FrameCallback frameStart, FrameCallback frameEnd,
                        void* user) {
  const int slotCount = outputSlots.size();
  if (slotCount == 0) return 0;
  if (!space) return 0;
  const OutputSlot* slots = outputSlots.data();
  // A new frame is detected by the first slot's descriptor alone; the stream
  // feeds at most one hop between two calls, which completes at most one
  // frame, so the newest frame is the only new one. A descriptor's preloaded
  // frames (the spectral variations' first, zero, frame) stand for analysis
  // frames still to come: a frame counts once the frame loop has analysed it,
  // so no frame is reported before its window has filled.
  const int count = static_cast<int>(
      std::min<long long>(slots[0].metaInfo->framesWritten, space->framesAnalysed));
  if (count == lastReportedCount) return 0;
  const double t = static_cast<double>(count - 1) * framePeriod + firstFrameTime;
  if (frameStart) frameStart(t, user);
  if (data) {
    for (int s = 0; s < slotCount; ++s) {
      const OutputSlot& slot = slots[s];
      const zorvandescriptor::LLDMetaInfo& record = *slot.metaInfo;
      // Before its first frame a descriptor reports its first slot,
      // which holds zeros.
      const int pos = record.writePos > 0 ? record.writePos - 1 : 0;
      const zorvandescriptor::LLDMetaInfo::Frame& frame = *record.slots[pos];
      const double* values = frame.data();
      if (values) values += static_cast<std::ptrdiff_t>(slot.column) * frame.ld();
      data(slot.descriptorIndex, slot.variation, frame.rows(), values, user);
    }
  }
  if (frameEnd) frameEnd(t, user);
  lastReportedCount = count;
  return 1;
}

void zdesc::Impl::clear_data() noexcept {
  outputSlots.clear();
  // Descriptors go before the space, last created first; the space never
  // deletes them.
  for (std::size_t i = descriptorObjects.size(); i-- > 0;) delete descriptorObjects[i];
  descriptorObjects.clear();
  if (fftList) {
    spk_free_fft_list(fftList);
    fftList = nullptr;
  }
  space.reset();
}

namespace {

// Feeds the staged samples to the frame loop one hop (at the analysis rate)
// at a time and reports after each hop but the last: a hop of samples
// completes at most one frame, so every frame is reported with its own time
// and values. The caller reports after the last hop.
int feed_staged(zdesc::Impl& s, zdesc::DataCallback data, zdesc::FrameCallback frameStart,
                zdesc::FrameCallback frameEnd, void* user) {
  internal::UnlockedMS& space = *s.space;
  int reported = 0;
  while (space.feed_pending(space.hopSize)) reported += s.output(data, frameStart, frameEnd, user);
  return reported;
}

// The end of the stream: drains the converter's tail, finalizes, reports the
// last frame and releases the build. The frame that the last tail step
// completes is reported after finalize.
int end_of_stream(zdesc::Impl& s, zdesc::DataCallback data, zdesc::FrameCallback frameStart,
                  zdesc::FrameCallback frameEnd, void* user) {
  internal::UnlockedMS& space = *s.space;
  if (space.resampling) space.start_flush();
  int reported = feed_staged(s, data, frameStart, frameEnd, user);
  space.finalize();
  reported += s.output(data, frameStart, frameEnd, user);
  s.clear_data();
  return reported;
}

// One step of the end of the stream: starts the drain of the converter's tail at the first
// step, feeds it one hop at a time until a frame is reported (1) or the tail is used up, when it
// finalizes, reports the last frame and releases the build (`ended`). The steps of one end, in
// turn, make the same calls as end_of_stream.
int end_stream_step(zdesc::Impl& s, zdesc::DataCallback data, zdesc::FrameCallback frameStart,
                    zdesc::FrameCallback frameEnd, void* user, bool& ended) {
  ended = false;
  if (!s.space) return -1;
  internal::UnlockedMS& space = *s.space;
  if (!s.ending) {
    if (space.resampling) space.start_flush();
    s.ending = true;
  }
  while (space.feed_pending(space.hopSize))
    if (s.output(data, frameStart, frameEnd, user)) return 1;
  space.finalize();
  const int reported = s.output(data, frameStart, frameEnd, user);
  s.clear_data();
  s.ending = false;
  ended = true;
  return reported;
}

// The samples of one push: the caller's own in double precision.
const double* push_samples(zdesc::Impl&, const double* block, int) { return block; }

// Single precision goes through the facade's conversion buffer, whose storage
// only grows.
const double* push_samples(zdesc::Impl& s, const float* block, int m) {
  if (s.conversionBuffer.size() != m) s.conversionBuffer.resize(m);
  double* converted = s.conversionBuffer.data();
  for (int k = 0; k < m; ++k) converted[k] = static_cast<double>(block[k]);
  return converted;
}

// Pushes whole hops of input, then one shorter block, each fed to the frame
// loop in steps of at most one analysis hop with a report after each step.
template <class Sample>
int stream(zdesc::Impl& s, int n, const Sample* block, zdesc::DataCallback data,
           zdesc::FrameCallback frameStart, zdesc::FrameCallback frameEnd, void* user) {
  if (!s.space) return -1;
  if (!block) return end_of_stream(s, data, frameStart, frameEnd, user);
  const int step = s.pushBlockSize;
  int reported = 0;
  while (n > 0) {
    const int m = std::min(n, step);
    s.space->stage(push_samples(s, block, m), m);
    reported += feed_staged(s, data, frameStart, frameEnd, user);
    reported += s.output(data, frameStart, frameEnd, user);
    block += m;
    n -= m;
  }
  return reported;
}

}  // namespace

int zdesc::compute(int n, const double* block, DataCallback data, FrameCallback frameStart,
                   FrameCallback frameEnd, void* user) {
  return stream(*m_impl, n, block, data, frameStart, frameEnd, user);
}

int zdesc::end_step(DataCallback data, FrameCallback frameStart, FrameCallback frameEnd, void* user,
                    bool* ended) {
  bool done = false;
  const int r = end_stream_step(*m_impl, data, frameStart, frameEnd, user, done);
  if (ended) *ended = done || r < 0;
  return r;
}

int zdesc::compute(int n, const float* block, DataCallback data, FrameCallback frameStart,
                   FrameCallback frameEnd, void* user) {
  return stream(*m_impl, n, block, data, frameStart, frameEnd, user);
}

}  // namespace zdesc
