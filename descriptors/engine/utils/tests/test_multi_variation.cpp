// Variation maps: marking, completion into columns, and the unary functor's
// input column list.
#include <vector>

#include <gtest/gtest.h>

#include "descriptors/engine/utils/MultiVariationDescriptor.h"

using zorvandescriptor::utils::FD_UnaryFunctorBase;
using zorvandescriptor::utils::MultiVariationDescriptor;
using zorvandescriptor::utils::MultiVariationDescriptorBase;

// In a map -1 means not wanted and 0 means wanted. Completion replaces the zeros by column numbers
// in index order and returns how many it found: {0, -1, 0, 0, -1} becomes {0, -1, 1, 2, -1} with 3
// columns. The count has to be kept from the first call, because completing the map again returns
// 1.
TEST(VariationMap, CompleteMapNumbersTheWantedEntries) {
  struct Case {
    std::vector<int> before;
    int columns;
    std::vector<int> after;
  };
  const Case cases[] = {
      {{-1, -1, -1, -1, -1}, 0, {-1, -1, -1, -1, -1}},
      {{0, -1, 0, 0, -1}, 3, {0, -1, 1, 2, -1}},
      {{-1, 0, -1}, 1, {-1, 0, -1}},
      {{0, 0, 0, 0, 0, 0}, 6, {0, 1, 2, 3, 4, 5}},
      {{}, 0, {}},
      // A completed map: only the entry holding 0 is counted; nothing changes.
      {{0, -1, 1, 2, -1}, 1, {0, -1, 1, 2, -1}},
  };
  for (const Case& c : cases) {
    std::vector<int> map = c.before;
    EXPECT_EQ(MultiVariationDescriptorBase::complete_map(map.data(), static_cast<int>(map.size())),
              c.columns);
    EXPECT_EQ(map, c.after);
  }
}

TEST(VariationMap, MarksFromUserAndConsumerShareOneColumn) {
  MultiVariationDescriptor<6> d;
  for (int& e : d.map) e = 1234;  // whatever the storage held
  MultiVariationDescriptorBase::fill_map(d.map, 6, -1);
  for (int e : d.map) EXPECT_EQ(e, -1);
  d.map[4] = 0;  // user request
  d.map[1] = 0;  // consumer
  d.map[4] = 0;  // consumer again
  // Marking an entry twice leaves it at 0, so the three marks give two columns, numbered by index
  // and not by the order of the requests.
  EXPECT_EQ(MultiVariationDescriptorBase::complete_map(d.map, 6), 2);
  EXPECT_EQ(d.map[1], 0);
  EXPECT_EQ(d.map[4], 1);
  EXPECT_EQ(d.map[0], -1);
}

TEST(UnaryFunctorBase, InputColumnsFollowTheWantedVariations) {
  FD_UnaryFunctorBase f;
  // Without row and map tables the single input column is 0.
  f.init(0, 1, nullptr, nullptr);
  ASSERT_EQ(f.inputColumns.size(), 1);
  EXPECT_EQ(f.inputColumns[0], 0);

  // The map selects which entries of rows are used: variations 0 and 2 are wanted, so the list
  // takes rows[0] = 0 and rows[2] = 3, packed without a gap.
  const int rows[] = {0, 2, 3};
  const int map[] = {0, -1, 2};
  f.init(0, 2, rows, map);
  ASSERT_EQ(f.inputColumns.size(), 2);
  EXPECT_EQ(f.inputColumns[0], 0);
  EXPECT_EQ(f.inputColumns[1], 3);

  const int rows2[] = {3, 4, 5};
  const int map2[] = {-1, 0, 1};
  f.init(0, 2, rows2, map2);  // same length: rewritten in place
  ASSERT_EQ(f.inputColumns.size(), 2);
  EXPECT_EQ(f.inputColumns[0], 4);
  EXPECT_EQ(f.inputColumns[1], 5);

  // With a column count of 0 the list is emptied, although the map still marks two variations.
  f.init(0, 0, rows2, map2);
  EXPECT_EQ(f.inputColumns.size(), 0);
}
