/*
 * Checks the byte buffer's bounds and resizing: HighIndex is the size minus one, so -1 means
 * empty.
 */
#include "transform/byte_container.h"

#include <gtest/gtest.h>

#include "platform/errors.h"

namespace velmora {
namespace {

TEST(TCtnr, NewContainerHoldsZeros) {
  TCtnr c(5);
  EXPECT_EQ(c.HighIndex(), 4);
  for (int i = 0; i <= 4; ++i) EXPECT_EQ(c.GetByte(i), 0);
  EXPECT_EQ(TCtnr(0).HighIndex(), -1);
}

TEST(TCtnr, NegativeIndicesReadZeroAndWriteNothing) {
  TCtnr c(2);
  c.SetByte(0, 9);
  c.SetByte(-1, 7);
  EXPECT_EQ(c.GetByte(-1), 0);
  EXPECT_EQ(c.GetByte(0), 9);
  EXPECT_EQ(c.GetByte(1), 0);
}

// The non-zero fill makes any byte surviving the resize visible.
TEST(TCtnr, SetSizeDropsTheOldBytes) {
  TCtnr c(4);
  for (int i = 0; i < 4; ++i) c.SetByte(i, 0xAA);
  c.SetSize(3);
  EXPECT_EQ(c.HighIndex(), 2);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(c.GetByte(i), 0);
}

// The old bytes are gone before the error is raised, so the index drops from 3 to -1.
TEST(TCtnr, NegativeSizeIsARangeErrorAndLeavesItEmpty) {
  TCtnr c(4);
  try {
    c.SetSize(-1);
    ADD_FAILURE();
  } catch (const ERangeError& e) {
    EXPECT_STREQ(e.what(), "Range check error");
  }
  EXPECT_EQ(c.HighIndex(), -1);
  EXPECT_THROW(TCtnr(-1), ERangeError);
}

}  // namespace
}  // namespace velmora
