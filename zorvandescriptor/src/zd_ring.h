// zorvandescriptor~: the output ring's storage and its size in bytes.
//
// The ring holds the frames that wait for the sender. It is one block: each frame's time, each
// frame's values (descriptor slot k of a frame at offset[k], with room for capacity[k] atoms),
// each slot's count of valid atoms in each frame, and each slot's capacity and offset. At every
// moment the ring an object holds takes at most ZD_RING_MAX_BYTES: a build sizes it within them
// (it refuses a selection whose ZD_RING_FRAMES frames would not fit) and frees the ring in
// force before it makes the new one, and a ring that grows keeps its waiting frames only where
// both rings fit at once. Nothing in it is allocated or freed while frames flow.
#ifndef ZORVANDESCRIPTOR_ZD_RING_H
#define ZORVANDESCRIPTOR_ZD_RING_H

#include <cstddef>
#include <cstdint>

#include "host_api.h"

// Fewest frames the output ring holds (one of them is always the frame being filled); the build
// makes it larger where a signal vector or a hop completes more frames (ring_frames in
// zorvandescriptor.cpp).
enum { ZD_RING_FRAMES = 10 };

// Bytes the output ring takes at most (64 MB).
const long long ZD_RING_MAX_BYTES = 1LL << 26;

// The bytes of one frame: its time, its atoms and its counts (for values the caller has bounded).
inline long long zd_ring_frame_bytes(long long slots, long long atoms) {
  return 8 + 16 * atoms + 4 * slots;
}

// Bytes of a ring of `frames` frames with `slots` descriptor slots holding `atoms` values a frame
// in all: per frame its time (8 bytes), its values (16 bytes each, a host atom) and a count per
// slot (4 bytes); per slot its capacity and offset (8 bytes). Saturates instead of overflowing.
inline long long zd_ring_bytes(long long frames, long long slots, long long atoms) {
  const long long cap = 1LL << 62;
  if (frames < 0 || slots < 0 || atoms < 0) return cap;
  if (atoms > cap / 32 || slots > cap / 32) return cap;
  const long long frame = zd_ring_frame_bytes(slots, atoms);
  if (frames > 0 && frame > (cap - 8 * slots) / frames) return cap;
  return frames * frame + 8 * slots;
}

// The most frames a ring of `slots` slots and `atoms` values a frame holds within
// ZD_RING_MAX_BYTES (0 when not even one frame fits).
inline long long zd_ring_max_frames(long long slots, long long atoms) {
  if (zd_ring_bytes(1, slots, atoms) > ZD_RING_MAX_BYTES) return 0;
  return (ZD_RING_MAX_BYTES - 8 * slots) / zd_ring_frame_bytes(slots, atoms);
}

// The ring's storage: `size` frames of `slots()` slots, in the one block it owns. Empty (no
// block, size 0) until made, and again once released.
struct zd_ring {
  int32_t size = 0;
  size_t frame_atoms = 0;  // atoms a frame holds, over all its slots
  double *times = nullptr;
  t_atom *atoms = nullptr;
  int32_t *counts = nullptr;    // frame * slots() + k
  int32_t *capacity = nullptr;  // of each slot
  int32_t *offset = nullptr;    // of each slot in a frame's atoms

  zd_ring() = default;
  zd_ring(const zd_ring &) = delete;
  zd_ring &operator=(const zd_ring &) = delete;
  ~zd_ring() { release(); }

  size_t slots() const { return nslots_; }
  t_atom *slot_atoms(int32_t frame, size_t k) {
    return atoms + static_cast<size_t>(frame) * frame_atoms + static_cast<size_t>(offset[k]);
  }
  int32_t &count(int32_t frame, size_t k) {
    return counts[static_cast<size_t>(frame) * nslots_ + k];
  }
  // The bytes of the block (0 when empty).
  long long bytes() const { return block_ ? zd_ring_bytes(size, nslots_, frame_atoms) : 0; }

  // Makes the storage of `frames` frames (at least 1) of `n` slots with the capacities given
  // (negative ones taken as 0), every count and time 0, in one block. The ring must be empty.
  // false, the ring left empty, where the ring would take more than ZD_RING_MAX_BYTES or memory
  // is exhausted.
  bool make(int32_t frames, const int32_t *capacities, size_t n);
  // Frees the block; the ring is empty after.
  void release();
  void swap(zd_ring &o);

 private:
  size_t nslots_ = 0;
  void *block_ = nullptr;
};

#endif
