#include "descriptors/engine/LLDMetaInfo.h"

#include <algorithm>
#include <cmath>

#include "descriptors/engine/ModelingSpace.h"

namespace zorvandescriptor {

LLDMetaInfo::LLDMetaInfo(AbstractDescriptor* d)
    : descriptor(d), writePos(0), framesWritten(0), slots(), triggers(), visitState(Unvisited) {}

LLDMetaInfo::~LLDMetaInfo() {
  for (int s = 0; s < slots.size(); ++s) delete slots.data()[s];
}

namespace {

// k: the trigger offset that turns a trigger value into a frame index.
double triggerOffsetOf(const LLDMetaInfo& record) {
  AbstractDescriptor* d = record.descriptor;
  return static_cast<double>(d->preloadedFrames - d->offset()) - 0.5 * (d->span() - 1) -
         d->parentOffset + 1;
}

// Trigger values searched for lie well inside this range; clamping keeps the
// conversion of far-away (or infinite) times defined.
const double kTriggerLimit = 4.0e15;

}  // namespace

LLDMetaInfo::FrameCenter::FrameCenter(const LLDMetaInfo& record)
    : triggers(&record.triggers),
      triggerOffset(triggerOffsetOf(record)),
      framePeriod(0),
      timeOffset(0) {
  const ModelingSpace* space = record.descriptor->space;
  framePeriod = space->hopSize / space->sampleRate;
  timeOffset = 0.5 * space->windowSize / space->sampleRate;
}

LLDMetaInfo::FrameCenter::FrameCenter(const LLDMetaInfo& record, double timeOffset_,
                                      double framePeriod_)
    : triggers(&record.triggers),
      triggerOffset(triggerOffsetOf(record)),
      framePeriod(framePeriod_),
      timeOffset(timeOffset_) {}

double LLDMetaInfo::FrameCenter::centre(long long trigger) const {
  return (static_cast<double>(trigger) + triggerOffset) * framePeriod + timeOffset;
}

// Smallest trigger value whose centre is at or after t. `none` is set when
// no value can qualify (t is not a number).
long long LLDMetaInfo::FrameCenter::firstTriggerAtOrAfter(double t, bool* none) const {
  double v = std::ceil((t - timeOffset) / framePeriod - triggerOffset);
  *none = false;
  if (std::isnan(v)) {
    *none = true;
    return 0;
  }
  v = std::max(-kTriggerLimit, std::min(kTriggerLimit, v));
  long long j = static_cast<long long>(v);
  if (centre(j - 1) >= t) return j - 1;
  return j;
}

// Position of the first trigger not below `value`, searching from `from` on.
int LLDMetaInfo::FrameCenter::search(int from, long long value) const {
  const int* begin = triggers->data();
  const int n = triggers->size();
  if (n == 0 || begin == nullptr) return 0;
  const int* p =
      std::lower_bound(begin + from, begin + n, value, [](int a, long long b) { return a < b; });
  return static_cast<int>(p - begin);
}

int LLDMetaInfo::FrameCenter::lower_bound(double t) const {
  bool none;
  long long j = firstTriggerAtOrAfter(t, &none);
  if (none) return triggers->size();
  return search(0, j);
}

int LLDMetaInfo::FrameCenter::upper_bound(double t) const {
  bool none;
  long long j = firstTriggerAtOrAfter(t, &none);
  if (none) return triggers->size();
  if (centre(j) == t) j += 1;
  return search(0, j);
}

std::pair<int, int> LLDMetaInfo::FrameCenter::frame_range(double t0, double t1) const {
  const int n = triggers->size();
  int first = lower_bound(t0);
  if (first >= n || centre(triggers->data()[first]) > t1) return std::make_pair(0, -1);
  bool none;
  long long j = firstTriggerAtOrAfter(t1, &none);
  int after = n;
  if (!none) {
    if (centre(j) == t1) j += 1;
    after = search(first, j);
  }
  return std::make_pair(first, after - 1);
}

int LLDMetaInfo::FrameCenter::closest_frame(double t) const {
  const int n = triggers->size();
  int p = lower_bound(t);
  if (n == 0 || p == 0) return 0;
  if (p >= n) return n - 1;
  double before = t - centre(triggers->data()[p - 1]);
  double after = centre(triggers->data()[p]) - t;
  return before <= after ? p - 1 : p;
}

}  // namespace zorvandescriptor
