// copy_values: an exact copy whatever the distance between the two buffers.
#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#include "descriptors/engine/CopyValues.h"

using zorvandescriptor::copy_values;

TEST(CopyValues, ExactAtEveryDistanceModulo4KiB) {
  // Destinations 0 to 96 bytes past the source modulo 4 KiB cover both the
  // block copy and the element-by-element copy of the aliased layouts.
  const int n = 1031;
  std::vector<double> storage(3 * 4096 / sizeof(double) + 2 * n);
  double* from = storage.data();
  for (int i = 0; i < n; ++i) from[i] = 0.5 * i - 7.25;
  const std::uintptr_t base = reinterpret_cast<std::uintptr_t>(from);
  for (int bytes = 0; bytes <= 96; bytes += 8) {
    // The first destination past the end of the source at that distance.
    std::uintptr_t target = base + n * sizeof(double);
    target += (base + bytes - target) & 4095u;
    double* to = reinterpret_cast<double*>(target);
    ASSERT_LE(to + n + 1, storage.data() + storage.size());
    for (int i = 0; i <= n; ++i) to[i] = -1.0;
    copy_values(from, n, to);
    for (int i = 0; i < n; ++i)
      ASSERT_EQ(to[i], from[i]) << "distance " << bytes << ", value " << i;
    EXPECT_EQ(to[n], -1.0) << "distance " << bytes;
  }
}

TEST(CopyValues, NothingForNoValues) {
  double from[2] = {1, 2}, to[2] = {5, 6};
  copy_values(from, 0, to);
  copy_values(from, -3, to);
  EXPECT_EQ(to[0], 5.0);
  EXPECT_EQ(to[1], 6.0);
}
