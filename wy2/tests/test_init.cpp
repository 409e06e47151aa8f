// Library initialisation and release.
#include <gtest/gtest.h>

#include "wy2/Wy2.h"

using namespace Wy2;

TEST(LibraryInit, InitDeInitCycle) {
  Wy2DeInit();  // start from the uninitialised state whatever ran before
  EXPECT_EQ(Wy2DeInit(), 0);
  EXPECT_EQ(wyInitialised, 0);

  EXPECT_EQ(Wy2InitCond(), 1);
  EXPECT_EQ(wyInitialised, 1);
  float* table = s_sinus.table;
  ASSERT_NE(table, nullptr);
  EXPECT_EQ(Wy2InitCond(), 1);
  EXPECT_EQ(s_sinus.table, table);  // built once
  EXPECT_EQ(n2f[6].length, 7);
  EXPECT_EQ(n2f[0].length, 6);
  EXPECT_EQ(n2f[8].length, 0);

  const int ident = StaticIdent::newIdent();
  EXPECT_EQ(Wy2DeInit(), 1);
  EXPECT_EQ(wyInitialised, 0);
  EXPECT_EQ(s_sinus.table, nullptr);
  EXPECT_EQ(n2f[6].length, 7);  // lengths stay measured
  EXPECT_EQ(Wy2InitCond(), 1);
  EXPECT_NE(s_sinus.table, nullptr);
  EXPECT_EQ(StaticIdent::newIdent(), ident + 1);  // the counter is never reset
}
