/*
 * Runs short streams through a BufferFiller and looks at what the buffer holds afterwards. The
 * tests cover cutting at the buffer's size, reuse by binding again, filtering, and the errors of
 * an unbound filler.
 */
#include "foundation/base/bytes/buffer_filler.h"

#include <gtest/gtest.h>

#include "foundation/base/numbers/ascii.h"

namespace orv::base {

namespace {

TEST(BufferFiller, CopiesWhatFitsAndDropsTheRest) {
  BufferOfSize<8> field;
  BufferFiller filler(field);
  filler.Start();
  filler.Receive(ConstData("quoted-"));
  // Seven of the eight bytes are taken, so only the "p" of this range fits.
  filler.Receive(ConstData("printable"));
  filler.ReceiveEnd();
  EXPECT_EQ(field.Used(), ConstData("quoted-p"));
}

TEST(BufferFiller, StartEmptiesTheBuffer) {
  BufferOfSize<16> field;
  field << ConstData("old");
  BufferFiller filler;
  StartReceiveAndEnd(filler(field), ConstData("new"));
  EXPECT_EQ(field.Used(), ConstData("new"));
  // Without any input to store, the buffer still ends up empty because Start cleared it.
  StartReceiveAndEnd(filler(field), ConstData(""));
  EXPECT_EQ(field.Used(), ConstData(""));
}

TEST(BufferFiller, FiltersIntoTheBuffer) {
  BufferOfSize<256> id;
  BufferFiller filler;
  StartReceiveAndEnd(filler(id, Ascii::LowerCase()), ConstData("<Part1.ABC@Example>"));
  EXPECT_EQ(id.Used(), ConstData("<part1.abc@example>"));
}

TEST(BufferFiller, UnboundFillerThrows) {
  BufferOfSize<4> field;
  // Binding through the constructor lasts for one stream only.
  BufferFiller filler(field);
  StartReceiveAndEnd(filler, ConstData("ab"));
  // ReceiveEnd unbound it.
  EXPECT_THROW(filler.Receive(ConstData("x")), BufferFillerNotBound);
  EXPECT_THROW(filler.Start(), BufferFillerNotBound);
  BufferFiller never;
  EXPECT_THROW(never.Receive(ConstData("x")), BufferFillerNotBound);
  EXPECT_EQ(field.Used(), ConstData("ab"));
}

}  // namespace

}  // namespace orv::base
