#ifndef ZORVAN_DESCRIPTORS_ENGINE_LLDMETAINFO_H
#define ZORVAN_DESCRIPTORS_ENGINE_LLDMETAINFO_H

#include <utility>

#include "descriptors/engine/AbstractDescriptor.h"
#include "tensl/tensl.h"

namespace zorvandescriptor {

// The space's frame record of one attached descriptor: a ring of frame
// matrices (dimensions rows by variations columns, column-major), allocated
// once by the space's init and reused for the whole run.
class LLDMetaInfo {
 public:
  typedef tensl::Container::TenslMatrix<double> Frame;
  typedef tensl::Container::TenslVectorDC<Frame*> FrameList;

  // Placement states used while the space orders its graph.
  enum VisitState { Unvisited = 0, Placed = 1, Visiting = 2 };

  explicit LLDMetaInfo(AbstractDescriptor* descriptor);
  ~LLDMetaInfo();
  LLDMetaInfo(const LLDMetaInfo&) = delete;
  LLDMetaInfo& operator=(const LLDMetaInfo&) = delete;

  // Number of slots in the ring.
  int slotCount() const { return slots.size(); }

  // Maps times in seconds to the stored frames of a descriptor whose
  // frames are all kept (Saved storage), by searching its trigger values.
  class FrameCenter {
   public:
    // Frame period and time offset taken from the descriptor's space.
    explicit FrameCenter(const LLDMetaInfo& record);
    FrameCenter(const LLDMetaInfo& record, double timeOffset, double framePeriod);

    // Position of the first stored frame centred at or after t.
    int lower_bound(double t) const;
    // Position of the first stored frame centred after t.
    int upper_bound(double t) const;
    // Positions {first, last} of the frames centred in [t0, t1]; {0, -1} for none.
    std::pair<int, int> frame_range(double t0, double t1) const;
    // Position of the frame centred nearest to t (the earlier one on a tie).
    int closest_frame(double t) const;

    const tensl::Container::TenslVector<int>* triggers;
    double triggerOffset;
    double framePeriod;
    double timeOffset;

   private:
    double centre(long long trigger) const;
    long long firstTriggerAtOrAfter(double t, bool* none) const;
    int search(int from, long long value) const;
  };

  AbstractDescriptor* descriptor;
  int writePos;
  int framesWritten;
  FrameList slots;
  tensl::Container::TenslVector<int> triggers;
  int visitState;
};

}  // namespace zorvandescriptor

#endif
