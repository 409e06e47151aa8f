// Library initialisation when the sine table cannot be allocated. This binary
// replaces the array allocation functions so that the table's allocation can
// be made to fail on request.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <vector>

#include "wy2/Wy2.h"

namespace {
std::atomic<bool> failTable{false};
}

void* operator new[](std::size_t n) {
  if (failTable.load() && n == 65536 * sizeof(float)) throw std::bad_alloc();
  if (void* p = std::malloc(n ? n : 1)) return p;
  throw std::bad_alloc();
}
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }

using namespace Wy2;

TEST(LibraryInitOutOfMemory, FailedTableLeavesTheLibraryUninitialised) {
  Wy2DeInit();
  failTable = true;
  EXPECT_EQ(Wy2InitCond(), 1);  // the entry point's call never throws
  failTable = false;
  EXPECT_EQ(wyInitialised, 0);
  EXPECT_EQ(s_sinus.table, nullptr);
  PartialSet l, r;
  r.time = 1.0;
  std::vector<float> out(8, 7.f);
  EXPECT_EQ(Wy2AddSynt(l, r, out.data(), 8, 0, 1000.f, false, nullptr), -1);

  // A later call finds the library uninitialised and builds it.
  EXPECT_EQ(Wy2InitCond(), 1);
  EXPECT_EQ(wyInitialised, 1);
  ASSERT_NE(s_sinus.table, nullptr);
  EXPECT_EQ(s_sinus.table[16384], 1.f);
  EXPECT_EQ(Wy2DeInit(), 1);
}
