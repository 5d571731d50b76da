#include "foundation/base/text/encoding_cast.h"

#include <gtest/gtest.h>

namespace orv::base {

namespace {

TEST(EncodingCast, BytesToTextAndBack) {
  ConstData bytes("caf\xc3\xa9");
  UStringRef<UTF8> text = EncodingCast<UStringRef<UTF8>>(bytes);
  EXPECT_EQ(text.SizeInUnits(), 5u);
  EXPECT_EQ(text.begin(), bytes.Start());
  ConstData back = EncodingCast<ConstData>(text);
  EXPECT_EQ(back.Start(), bytes.Start());
  EXPECT_EQ(back.Length(), 5u);

  EXPECT_EQ(EncodingCast<UStringRef<USAscii>>(ConstData()).SizeInUnits(), 0u);
  EXPECT_EQ(EncodingCast<UStringRef<Local8Bit>>(bytes).SizeInUnits(), 5u);
  EXPECT_EQ(EncodingCast<UStringRef<IANANamedTextEncoding>>(bytes).SizeInUnits(), 5u);
}

TEST(EncodingCast, WideUnitsGiveTheirBytes) {
  const uint16_t units[] = {0x41, 0xD83D, 0xDE00};
  UStringRef<UTF16> text(units, units + 3);
  ConstData bytes = EncodingCast<ConstData>(text);
  EXPECT_EQ(bytes.Length(), 6u);
  EXPECT_EQ(static_cast<const void*>(bytes.Start()), static_cast<const void*>(units));

  AutoUString<UTF32> owned;
  const uint32_t cp = 0x1F600;
  owned += UStringRef<UTF32>(&cp, &cp + 1);
  EXPECT_EQ(EncodingCast<ConstData>(owned).Length(), 4u);
  CopiedUString<UTF8> copied(U8("abc"));
  ConstData c = EncodingCast<ConstData>(copied);
  EXPECT_EQ(c.Length(), 3u);
  EXPECT_EQ(c.Start(), copied.begin());
}

TEST(EncodingCast, ReversedViewGivesEmptyBytes) {
  const uint8_t units[] = {1, 2};
  EXPECT_EQ(EncodingCast<ConstData>(UStringRef<UTF8>(units + 2, units)).Length(), 0u);
}

}  // namespace

}  // namespace orv::base
