/*
 * These tests put bytes back in front of a 36-byte source and check what the following reads
 * return, when the reader counts as finished, and what happens at the limits of the store and the
 * source. Most go through ReadRange, which asks for an exact number of bytes.
 */
#include "foundation/settings/push_back_reader.h"

#include <gtest/gtest.h>

#include <string>

#include "foundation/base/bytes/stream.h"

namespace orv::settings {

using namespace orv::base;

namespace {

ConstData D(const std::string& s) {
  return ConstData(s.data(), s.size());
}

std::string S(ConstData d) {
  return std::string(reinterpret_cast<const char*>(d.Start()), d.Length());
}

class PushBack : public ::testing::Test {
 protected:
  // The declaration order matters: input views this string and reader borrows input, so each must
  // be built before, and destroyed after, the one that uses it.
  std::string source = "0123456789abcdefghijklmnopqrstuvwxyz";
  ConstDataReader input{D(source)};
  PushBackDataReader reader{input};

  std::string ReadRange(std::size_t n) {
    std::string out(n, '\0');
    reader >> Data(reinterpret_cast<unsigned char*>(out.data()), n);
    return out;
  }
};

TEST_F(PushBack, PushedBytesComeBackFirstOneByOne) {
  const std::string head = ReadRange(8);
  reader.PushBack(D(head));
  std::string got;
  // The first eight reads empty the store; the last two get "8" and "9" from the source.
  for (int i = 0; i < 10; ++i)
    got += ReadRange(1);
  EXPECT_EQ(got, "0123456789");
}

TEST_F(PushBack, ARangeTakesPushedBytesThenTheSource) {
  const std::string head = ReadRange(8);
  reader.PushBack(D(head));
  EXPECT_EQ(ReadRange(16), "0123456789abcdef");
}

TEST_F(PushBack, ABufferTakesPushedBytesThenTheSource) {
  reader.PushBack(ConstData("AB"));
  unsigned char area[5];
  BufferMaster small(Data(area, 1));
  reader >> small;  // fills from the pushed bytes only
  EXPECT_EQ(S(small.Used()), "A");
  // "B" is still pending, so the five bytes are "B" and four from the source. The area is shared
  // with small, whose content had to be checked before this read.
  BufferMaster buffer(Data(area, sizeof area));
  reader >> buffer;
  EXPECT_EQ(S(buffer.Used()), "B0123");
}

TEST_F(PushBack, PushesQueueInOrder) {
  reader.PushBack(ConstData("AB"));
  reader.PushBack(ConstData("CD"));
  EXPECT_EQ(ReadRange(4), "ABCD");
}

TEST_F(PushBack, TheStoreHoldsExactly1024Bytes) {
  const std::string full(1024, 'x');
  reader.PushBack(D(full));
  EXPECT_THROW(reader.PushBack(ConstData("y")), PushBackBufferOverflow);
  EXPECT_EQ(reader.Pending(), 1024u);
  EXPECT_STREQ(PushBackBufferOverflow().what(), "PushBackBufferOverflow");
  EXPECT_EQ(ReadRange(1024), full);
  // The refused "y" left nothing behind, and the source had not moved while the store was being
  // emptied.
  EXPECT_EQ(ReadRange(1), "0");
}

TEST_F(PushBack, PendingBytesKeepItUnfinishedUntilReset) {
  ReadRange(source.size());
  EXPECT_TRUE(reader.Finished());
  reader.PushBack(ConstData("z"));
  EXPECT_TRUE(reader.Unfinished());
  EXPECT_FALSE(reader.Finished());
  reader.Reset();
  EXPECT_EQ(reader.Pending(), 0u);
  EXPECT_EQ(ReadRange(3), "012");  // the source was reset too
}

TEST_F(PushBack, ARangeBeyondTheSourceIsNoMoreData) {
  reader.PushBack(ConstData("AB"));
  // 2 pending bytes and 36 from the source make 38, short of the 100 asked for.
  std::string out(100, '\0');
  EXPECT_THROW(reader >> Data(reinterpret_cast<unsigned char*>(out.data()), out.size()),
               NoMoreData);
}

}  // namespace

}  // namespace orv::settings
