// Counting every heap allocation of a test binary, to show that a code path
// (an audio-thread routine, a frame analysis) allocates nothing.
//
// A binary that links the `zorvan_alloc_counter` object library gets replaced
// global operator new / delete and link-time wrapped malloc, calloc and
// realloc; each of them counts while an AllocationCount is alive. Link it only
// into a binary of its own: the replacement is for the whole process.
#ifndef ZORVAN_TESTSUPPORT_ALLOCATIONCOUNTER_H
#define ZORVAN_TESTSUPPORT_ALLOCATIONCOUNTER_H

namespace zorvan {
namespace testing {

// Starts counting from zero when made, stops when destroyed. Counts
// allocations made by any thread meanwhile. Scopes do not nest.
class AllocationCount {
 public:
  AllocationCount();
  ~AllocationCount();
  AllocationCount(const AllocationCount&) = delete;
  AllocationCount& operator=(const AllocationCount&) = delete;

  long count() const;  // allocations since this scope began
  void reset();        // count from zero again
  // The largest single request (in bytes) since this scope began, refused ones included.
  unsigned long largest() const;
  // The most by which the heap's blocks in use (their usable sizes) exceeded, at any moment
  // since this scope began, what was in use when it began.
  unsigned long peak() const;
};

// While above 0, every single request of more than `bytes` fails as exhausted memory (malloc,
// calloc and realloc return null, operator new throws std::bad_alloc), so that a test can show
// that a path never asks for a huge block without ever getting one. 0 lifts the limit.
void refuseAbove(unsigned long bytes);

// While set, realloc fails (returns null without touching the block), so that
// a test can exercise the handling of a failed growth.
void refuseRealloc(bool refuse);

}  // namespace testing
}  // namespace zorvan

#endif
