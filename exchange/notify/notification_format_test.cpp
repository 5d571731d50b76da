#include "exchange/notify/notification_format.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

using namespace orv::control;
using namespace orv::base;

namespace orv::notify {

namespace {

using Bytes = std::vector<std::uint8_t>;

void Put32(Bytes& b, std::uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8)
    b.push_back(static_cast<std::uint8_t>(v >> shift));
}
void Put(Bytes& b, const std::string& s) {
  b.insert(b.end(), s.begin(), s.end());
}

Bytes Short(std::uint32_t messageId, std::uint32_t id, std::uint32_t argument) {
  Bytes b;
  Put(b, "ORV10");
  Put32(b, messageId);
  Put32(b, id);
  Put32(b, argument);
  Put(b, "DONE");
  return b;
}

Bytes Long(std::uint32_t messageId, std::uint32_t id, std::uint32_t a1, std::uint32_t a2) {
  Bytes b;
  Put(b, "ORV11");
  Put32(b, messageId);
  Put32(b, id);
  Put32(b, a1);
  Put32(b, a2);
  Put(b, "DONE");
  return b;
}

Bytes Variable(const std::string& tag, std::uint32_t messageId, std::uint32_t id,
               const std::string& text, std::size_t payload, std::uint32_t declaredText,
               std::uint32_t declaredPayload) {
  Bytes b;
  Put(b, tag);
  Put32(b, messageId);
  Put32(b, id);
  Put32(b, declaredText);
  Put32(b, declaredPayload);
  Put(b, text);
  for (std::size_t i = 0; i < payload; ++i)
    b.push_back(static_cast<std::uint8_t>(i));
  Put(b, "DONE");
  return b;
}

Bytes Variable(const std::string& tag, std::uint32_t messageId, std::uint32_t id,
               const std::string& text, std::size_t payload) {
  return Variable(tag, messageId, id, text, payload, static_cast<std::uint32_t>(text.size()),
                  static_cast<std::uint32_t>(payload));
}

std::optional<ControlCommand> Decode(const Bytes& b, DuplicateWindow& seen) {
  return DecodeNotification(ConstData(b.data(), b.size()), "10.1.2.3", seen);
}

std::string Text(const ControlCommand& c) {
  auto r = c.source.Ref();
  return std::string(reinterpret_cast<const char*>(r.begin()), r.SizeInUnits());
}

TEST(NotificationFormat, FramingIsCheckedByLengthAndTrailer) {
  Bytes good = Short(1, 7, 0);
  Bytes shortByOne(good.begin(), good.end() - 1);
  Bytes longByOne = good;
  longByOne.insert(longByOne.end() - 4, 0);
  Bytes badTrailer = good;
  badTrailer.back() = 'F';
  Bytes badTag = good;
  badTag[4] = '9';
  // Lengths that only add up after wrapping around 32 bits.
  Bytes wrapped = Variable("ORV13", 5, 8, "ab", 3, 2 + 0x80000000u, 3 + 0x80000000u);
  Bytes textTooLong = Variable("ORV13", 6, 8, "ab", 3, 3, 3);
  struct Case {
    const char* name;
    Bytes bytes;
    bool accepted;
  } cases[] = {
      {"21-byte short kind", good, true},
      {"20 bytes", shortByOne, false},
      {"22 bytes", longByOne, false},
      {"trailer differs", badTrailer, false},
      {"unknown tag", badTag, false},
      {"25-byte long kind", Long(2, 4, 1, 2), true},
      {"variable kind", Variable("ORV13", 3, 8, "site", 10), true},
      {"wrapped lengths", wrapped, false},
      {"text length off by one", textTooLong, false},
      {"empty", Bytes{}, false},
      {"trailer alone", Bytes{'D', 'O', 'N', 'E'}, false},
      {"wake-on-LAN list is not a command here", Bytes(146, 0), false},
  };
  for (const Case& c : cases) {
    DuplicateWindow seen;
    EXPECT_EQ(Decode(c.bytes, seen).has_value(), c.accepted) << c.name;
  }
}

TEST(NotificationFormat, FieldsOfEachKind) {
  DuplicateWindow seen;
  auto a = Decode(Short(0x01020304, 7, 0xA0B0C0D0), seen);
  ASSERT_TRUE(a);
  EXPECT_EQ(a->command, ClientCommandID::Register);
  EXPECT_EQ(a->argument1, 0xA0B0C0D0u);
  EXPECT_EQ(a->sequence, 0x01020304u);
  EXPECT_EQ(Text(*a), "UDP");

  auto b = Decode(Long(9, 23, 42, 5), seen);
  ASSERT_TRUE(b);
  EXPECT_EQ(static_cast<std::uint32_t>(b->command), 23u);
  EXPECT_EQ(b->argument1, 42u);
  EXPECT_EQ(b->argument2, 5u);

  auto c = Decode(Variable("ORV13", 10, 26, "10.0.0.8", 400), seen);
  ASSERT_TRUE(c);
  EXPECT_EQ(Text(*c), "10.0.0.8");
  EXPECT_EQ(c->argument1, 8u);
  EXPECT_EQ(c->argument2, 384u);
  EXPECT_EQ(c->payloadSize, 384u);
  EXPECT_EQ(c->payload[383], static_cast<std::uint8_t>(383));
}

TEST(NotificationFormat, DuplicateWindowHoldsFiveIds) {
  DuplicateWindow seen;
  EXPECT_TRUE(Decode(Short(1, 7, 0), seen));
  EXPECT_FALSE(Decode(Short(1, 7, 0), seen)) << "a repeat is dropped";
  for (std::uint32_t id = 2; id <= 6; ++id)
    EXPECT_TRUE(Decode(Short(id, 7, 0), seen));
  EXPECT_TRUE(Decode(Short(1, 7, 0), seen)) << "the first id left the window";
  // A dropped out-of-range command still takes its place in the window.
  EXPECT_FALSE(Decode(Short(50, 30, 0), seen));
  EXPECT_FALSE(Decode(Long(50, 7, 0, 0), seen));
  EXPECT_TRUE(Decode(Short(51, 29, 0), seen));
}

TEST(NotificationFormat, PeerMessages) {
  DuplicateWindow seen;
  auto a = Decode(Variable("ORVXK", 77, 29, "4096", 3), seen);
  auto b = Decode(Variable("ORVXK", 77, 29, "4096", 3), seen);
  ASSERT_TRUE(a);
  ASSERT_TRUE(b) << "peer messages are not deduplicated";
  EXPECT_EQ(a->argument1, 4096u);
  EXPECT_EQ(a->argument2, 3u);
  EXPECT_EQ(Text(*a), "10.1.2.3");
  for (const char* status : {"", "12a", "4294967296", "-1"})
    EXPECT_FALSE(Decode(Variable("ORVXK", 1, 29, status, 0), seen)) << status;
  EXPECT_TRUE(Decode(Variable("ORVXK", 1, 29, "4294967295", 0), seen));
}

std::vector<Bytes> FeedAll(StreamFramer& f, const std::vector<Bytes>& reads) {
  std::vector<Bytes> out;
  for (const Bytes& r : reads)
    for (auto& m : f.Feed(ConstData(r.data(), r.size())))
      out.push_back(m);
  return out;
}

TEST(NotificationFormat, StreamIsCutAtEachTrailer) {
  Bytes one = Short(1, 7, 0);
  Bytes two = Variable("ORV13", 2, 8, "x", 5);
  Bytes both = one;
  both.insert(both.end(), two.begin(), two.end());
  {
    StreamFramer f;
    auto got = FeedAll(f, {both});
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0], one);
    EXPECT_EQ(got[1], two);
  }
  {
    // Split in the middle of the trailer, in reads shorter than the buffer.
    StreamFramer f;
    Bytes head(both.begin(), both.begin() + 19);
    Bytes tail(both.begin() + 19, both.end());
    auto got = FeedAll(f, {head, tail});
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0], one);
    EXPECT_EQ(got[1], two);
  }
  {
    // More than a message's worth without a trailer is dropped; the stream resumes after it.
    StreamFramer f;
    Bytes junk(600, 'x');
    auto got = FeedAll(f, {junk, one});
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0], one);
  }
}

}  // namespace

}  // namespace orv::notify
