// zorvandescriptor~: the output ring's storage (zd_ring.h).
#include "zorvandescriptor/src/zd_ring.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <utility>

static_assert(sizeof(t_atom) == 16, "the ring's size counts 16 bytes an atom");
static_assert(alignof(t_atom) <= alignof(double), "the frame times follow the atoms in the block");

// Releases the old block first, so a false return leaves the ring empty and the previous contents
// gone. Zero slots are accepted, even with null capacities.
bool zd_ring::make(int32_t frames, const int32_t *capacities, size_t n) {
  release();
  if (frames < 1 || (n > 0 && !capacities)) return false;
  size_t per_frame = 0;
  // A negative capacity counts as 0 here and again when stored below, so the offsets stay within
  // the frame's total.
  for (size_t k = 0; k < n; ++k) per_frame += static_cast<size_t>(std::max(0, capacities[k]));
  const long long bytes =
      zd_ring_bytes(frames, static_cast<long long>(n), static_cast<long long>(per_frame));
  if (bytes > ZD_RING_MAX_BYTES) return false;
  // Through operator new, as every other block of the object. The atoms come first (no value
  // is read before it is written), then the times, counts, capacities and offsets, zeroed.
  char *b = static_cast<char *>(::operator new(static_cast<size_t>(bytes), std::nothrow));
  if (!b) return false;
  const size_t f = static_cast<size_t>(frames);
  // Parts run from strictest alignment to loosest, so no padding is needed: 2 frames with
  // capacities 3, -1, 2 put 160 bytes of atoms before the times.
  const size_t values = f * per_frame * sizeof(t_atom);
  std::memset(b + values, 0, static_cast<size_t>(bytes) - values);
  atoms = reinterpret_cast<t_atom *>(b);
  times = reinterpret_cast<double *>(b + values);
  counts = reinterpret_cast<int32_t *>(b + values + f * sizeof(double));
  capacity = counts + f * n;
  offset = capacity + n;
  size_t at = 0;
  for (size_t k = 0; k < n; ++k) {
    capacity[k] = std::max(0, capacities[k]);
    // A running sum within one frame: capacities 3, -1, 2 give offsets 0, 3, 3.
    offset[k] = static_cast<int32_t>(at);
    at += static_cast<size_t>(capacity[k]);
  }
  block_ = b;
  nslots_ = n;
  frame_atoms = per_frame;
  size = frames;
  return true;
}

// Can be repeated, since deleting null does nothing; the other pointers only point into block_.
void zd_ring::release() {
  ::operator delete(block_);
  block_ = nullptr;
  times = nullptr;
  atoms = nullptr;
  counts = capacity = offset = nullptr;
  nslots_ = 0;
  frame_atoms = 0;
  size = 0;
}

// Exchanges pointers and sizes without copying frames; block_ must move along with the pointers
// into it.
void zd_ring::swap(zd_ring &o) {
  std::swap(size, o.size);
  std::swap(frame_atoms, o.frame_atoms);
  std::swap(times, o.times);
  std::swap(atoms, o.atoms);
  std::swap(counts, o.counts);
  std::swap(capacity, o.capacity);
  std::swap(offset, o.offset);
  std::swap(nslots_, o.nslots_);
  std::swap(block_, o.block_);
}
