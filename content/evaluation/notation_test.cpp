#include "content/evaluation/notation.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "trust/registry/site_services.h"
#include "testing/trust/fake_site_services.h"

namespace orv::evaluation {

using namespace orv::registry;
using namespace orv::base;

namespace {

PersistentMessageLocationData Location(std::uint32_t flags, std::uint32_t begin, std::uint32_t end,
                                       std::uint32_t parent) {
  return PersistentMessageLocationData{flags, begin, end, parent};
}

// A notation with every field set to a distinct value.
Notation Filled() {
  Notation n(0x1122334455667788ULL, Location(0x3FFFFF, 100, 900, 3));
  n.SetDateTrue(Instant(1700000000LL * 1000000 + 999999));
  n.SetDateFalse(Instant(1600000000LL * 1000000));
  n.SetDateChanged(Instant(1500000000LL * 1000000 + 1));
  n.SetDateAnalyzed(Instant(1400000000LL * 1000000));
  n.SetReportSequence(4242);
  ActionState& a = n.GetActionState();
  a.actionFlags = 0xABCD;
  a.actionCode = 220;
  a.secondByte = 7;
  a.firstCounter = 1;
  a.secondCounter = 2;
  a.thirdCounter = 3;
  a.fourthCounter = 4;
  a.word = 0xDEADBEEF;
  a.firstMoment = -5;
  a.secondMoment = 6;
  a.thirdMoment = 7;
  a.fourthMoment = 8;
  a.lastWord = 0x0102030405060708ULL;
  return n;
}

TEST(Notation, PackedLayoutByteForByte) {
  NotationBuffer b;
  std::memset(b.bytes, 0xEE, sizeof b.bytes);  // Pack must zero what no field covers
  Filled().Pack(b);
  EXPECT_EQ(b.Get<std::uint32_t>(0), 0x3FFFFFu);
  EXPECT_EQ(b.Get<std::uint32_t>(4), 100u);
  EXPECT_EQ(b.Get<std::uint32_t>(8), 900u);
  EXPECT_EQ(b.Get<std::uint32_t>(12), 3u);
  EXPECT_EQ(b.Get<std::uint64_t>(16), 0x1122334455667788ULL);
  EXPECT_EQ(b.Get<std::uint32_t>(24), 1700000000u);
  EXPECT_EQ(b.Get<std::uint32_t>(28), 1600000000u);
  EXPECT_EQ(b.Get<std::uint32_t>(32), 1500000000u);
  EXPECT_EQ(b.Get<std::uint32_t>(36), 1400000000u);
  EXPECT_EQ(b.Get<std::uint32_t>(40), 4242u);
  EXPECT_EQ(b.Get<std::uint32_t>(44), 0u);
  EXPECT_EQ(b.Get<std::uint16_t>(48), 0xABCD);
  EXPECT_EQ(b.bytes[50], 220);
  EXPECT_EQ(b.bytes[51], 7);
  EXPECT_EQ(b.Get<std::uint16_t>(52), 1);
  EXPECT_EQ(b.Get<std::uint16_t>(54), 2);
  EXPECT_EQ(b.Get<std::uint16_t>(56), 3);
  EXPECT_EQ(b.Get<std::uint16_t>(58), 4);
  EXPECT_EQ(b.Get<std::uint32_t>(60), 0xDEADBEEFu);
  EXPECT_EQ(b.Get<std::int64_t>(64), -5);
  EXPECT_EQ(b.Get<std::int64_t>(72), 6);
  EXPECT_EQ(b.Get<std::int64_t>(80), 7);
  EXPECT_EQ(b.Get<std::int64_t>(88), 8);
  EXPECT_EQ(b.Get<std::uint64_t>(96), 0x0102030405060708ULL);
}

TEST(Notation, RoundTripKeepsAllButSubSeconds) {
  Notation original = Filled();
  NotationBuffer packed;
  original.Pack(packed);
  Notation back;
  back.Unpack(packed);
  NotationBuffer again;
  back.Pack(again);
  EXPECT_EQ(std::memcmp(packed.bytes, again.bytes, sizeof packed.bytes), 0);
  EXPECT_EQ(back.ContentId(), original.ContentId());
  EXPECT_EQ(back.Flags(), original.Flags());
  EXPECT_EQ(back.Location().parentDistance, 3u);
  EXPECT_EQ(back.ReportSequence(), 4242u);
  EXPECT_EQ(std::memcmp(&back.GetActionState(), &original.GetActionState(), sizeof(ActionState)),
            0);
  EXPECT_EQ(back.DateTrue().Microseconds(), 1700000000LL * 1000000);  // .999999 dropped
  EXPECT_EQ(back.DateChanged().Microseconds(), 1500000000LL * 1000000);
}

TEST(Notation, DatesAroundTheEpochAndBeyond2106AreClampedNeverWrapped) {
  const std::int64_t lastSecond = 4294967295LL * 1000000;
  struct {
    std::int64_t microseconds;
    std::uint32_t packed;
    std::int64_t back;
    bool logged;
  } cases[] = {
      {2700000, 2, 2000000, false},
      {-1900000, 0, 0, true},  // before 1970: the earliest stored date, not 2106
      {-1, 0, 0, true},
      {0, 0, 0, false},
      {lastSecond + 999999, 0xFFFFFFFFu, lastSecond, false},
      {lastSecond + 1000000, 0xFFFFFFFFu, lastSecond, true},  // not 1970
      {INT64_MAX, 0xFFFFFFFFu, lastSecond, true},
  };
  FakeSiteServices log;
  SiteServices::Install(&log);
  for (const auto& c : cases) {
    log.lines.clear();
    Notation n(1, Location(0, 0, 1, 0));
    n.SetDateAnalyzed(Instant(c.microseconds));
    NotationBuffer b;
    n.Pack(b);
    EXPECT_EQ(b.DateSeconds(3), c.packed) << c.microseconds;
    Notation back;
    back.Unpack(b);
    EXPECT_EQ(back.DateAnalyzed().Microseconds(), c.back) << c.microseconds;
    EXPECT_EQ(log.lines.size(), c.logged ? 1u : 0u) << c.microseconds;
  }
  SiteServices::Install(nullptr);
}

TEST(Notation, UnpackRefusesAnEmptyOrReversedRange) {
  struct {
    std::uint32_t begin, end;
    bool accepted;
  } cases[] = {{10, 10, false},
               {10, 11, true},
               {11, 10, false},
               {0, 0, false},
               {0xFFFFFFFEu, 0xFFFFFFFFu, true}};
  for (const auto& c : cases) {
    NotationBuffer b;
    b.Set<std::uint32_t>(4, c.begin);
    b.Set<std::uint32_t>(8, c.end);
    b.Set<std::uint64_t>(16, 99);
    Notation n(7, Location(0x10, 1, 2, 0));
    if (c.accepted) {
      EXPECT_NO_THROW(n.Unpack(b));
      EXPECT_EQ(n.ContentId(), 99u);
    } else {
      EXPECT_THROW(n.Unpack(b), InvalidNotation) << c.begin << ".." << c.end;
      EXPECT_EQ(n.ContentId(), 7u);  // unchanged
      EXPECT_EQ(n.Location().rangeEnd, 2u);
    }
  }
  EXPECT_STREQ(InvalidNotation().what(), "InvalidNotation");
}

TEST(Notation, RelevanceAndTrashStampTheirDates) {
  Notation n(1, Location(MessageFlag::userRead, 0, 1, 0));
  n.GetActionState().actionCode = 5;
  std::int64_t before = Instant::Now().Microseconds();
  n.SetRelevant(true);
  std::int64_t after = Instant::Now().Microseconds();
  EXPECT_EQ(n.Flags(), 0x108u);
  EXPECT_GE(n.DateTrue().Microseconds(), before);
  EXPECT_LE(n.DateTrue().Microseconds(), after);
  EXPECT_EQ(n.GetActionState().actionCode, 0);
  n.SetRelevant(false);
  EXPECT_EQ(n.Flags(), 0x100u);
  EXPECT_GE(n.DateFalse().Microseconds(), before);
  n.SetInTrash(true);
  EXPECT_EQ(n.Flags(), 0x102u);
  EXPECT_NE(n.DateFalse().Microseconds(), 0);
  n.SetInTrash(false);
  EXPECT_EQ(n.Flags(), 0x100u);
  EXPECT_EQ(n.DateFalse().Microseconds(), 0);
}

TEST(Notation, EachSetterOwnsItsBit) {
  using Setter = void (Notation::*)(bool);
  struct {
    Setter set;
    MessageFlags bit;
  } setters[] = {
      {&Notation::SetUserRead, 0x1},
      {&Notation::SetAnalysis, 0x4},
      {&Notation::SetLeaf, 0x10},
      {&Notation::SetUserNotify, 0x40},
      {&Notation::SetMultiActionGroup, 0x200},
      {&Notation::SetExpired, 0x400},
      {&Notation::SetFailed, 0x800},
      {&Notation::SetOffer, 0x2000},
      {&Notation::SetActionContent70, 0x4000},
      {&Notation::SetSuppressReporting, 0x8000},
      {&Notation::SetApplicable, 0x10000},
      {&Notation::SetBecameApplicable, 0x20000},
      {&Notation::SetFailedValid, 0x40000},
      {&Notation::SetIncludeApplicability, 0x80000},
  };
  for (const auto& s : setters) {
    Notation n(1, Location(0xA5, 0, 1, 0));
    (n.*s.set)(true);
    EXPECT_EQ(n.Flags(), 0xA5u | s.bit) << std::hex << s.bit;
    (n.*s.set)(false);
    EXPECT_EQ(n.Flags(), 0xA5u & ~s.bit) << std::hex << s.bit;
  }
  Notation n(1, Location(0, 0, 1, 0));
  n.SetBeenTargeted();
  n.SetBeenReceived();
  n.SetBeenAccepted();
  EXPECT_EQ(n.Flags(), 0x1000u | 0x100000u | 0x200000u);
}

TEST(Notation, TransferKeepsIdentityAndPlace) {
  Notation source = Filled();
  NotationBuffer packed;
  source.Pack(packed);
  Notation n(55, Location(0x10, 7, 8, 1));
  n.Transfer(packed);
  EXPECT_EQ(n.ContentId(), 55u);
  EXPECT_EQ(n.Location().rangeBegin, 7u);
  EXPECT_EQ(n.Location().rangeEnd, 8u);
  EXPECT_EQ(n.Location().parentDistance, 1u);
  EXPECT_EQ(n.Flags(), 0x3FFFFFu);
  EXPECT_EQ(n.ReportSequence(), 4242u);
  EXPECT_EQ(n.DateFalse().Microseconds(), 1600000000LL * 1000000);
  EXPECT_EQ(n.GetActionState().word, 0xDEADBEEFu);
  // No range check: a reversed source range is taken over too.
  NotationBuffer reversed = packed;
  reversed.Set<std::uint32_t>(4, 9);
  reversed.Set<std::uint32_t>(8, 1);
  EXPECT_NO_THROW(n.Transfer(reversed));
}

TEST(ActionState, RelevantAndNewAction) {
  struct {
    std::uint16_t flags;
    std::uint8_t code;
    std::uint16_t relevantFlags;
    std::uint8_t relevantCode;
  } cases[] = {{0xFFFF, 3, 0x74FF, 0}, {0x0000, 8, 0x0001, 8}, {0x0900, 220, 0x0001, 0}};
  for (const auto& c : cases) {
    ActionState a;
    a.actionFlags = c.flags;
    a.actionCode = c.code;
    a.secondCounter = 9;
    a.firstCounter = 4;
    a.thirdMoment = a.fourthMoment = a.firstMoment = 11;
    a.SetRelevant();
    EXPECT_EQ(a.actionFlags, c.relevantFlags) << std::hex << c.flags;
    EXPECT_EQ(a.actionCode, c.relevantCode);
    EXPECT_EQ(a.secondCounter, 0);
    EXPECT_EQ(a.firstCounter, 4);
    EXPECT_EQ(a.thirdMoment, 0);
    EXPECT_EQ(a.fourthMoment, 0);
    EXPECT_EQ(a.firstMoment, 11);
  }
  ActionState a;
  a.actionFlags = 0xFFFF;
  a.actionCode = a.secondByte = 1;
  a.firstCounter = a.secondCounter = a.thirdCounter = a.fourthCounter = 1;
  a.word = 1;
  a.firstMoment = a.secondMoment = a.thirdMoment = a.fourthMoment = 1;
  a.lastWord = 1;
  a.SetNewAction();
  EXPECT_EQ(a.actionFlags, 0xF9);
  EXPECT_EQ(a.actionCode + a.secondByte + a.firstCounter + a.secondCounter + a.thirdCounter +
                a.fourthCounter,
            0);
  EXPECT_EQ(a.word, 0u);
  EXPECT_EQ(a.firstMoment + a.secondMoment + a.thirdMoment, 0);
  EXPECT_EQ(a.fourthMoment, 1);
  EXPECT_EQ(a.lastWord, 1u);
  EXPECT_EQ(ActionState().actionFlags, 1);
}

TEST(NotationBuffer5, WidensWithZeroes) {
  NotationBuffer5 old;
  for (unsigned i = 0; i < sizeof old.bytes; ++i)
    old.bytes[i] = static_cast<unsigned char>(i + 1);
  NotationBuffer b = old.ToNotationBuffer();
  for (unsigned i = 0; i < 96; ++i) {
    if (i >= 44 && i < 48)
      EXPECT_EQ(b.bytes[i], 0) << i;
    else
      EXPECT_EQ(b.bytes[i], i + 1) << i;
  }
  EXPECT_EQ(b.Get<std::uint64_t>(96), 0u);
}

TEST(Notation, FreshNotation) {
  std::int64_t before = Instant::Now().Microseconds();
  Notation n;
  EXPECT_GE(n.DateChanged().Microseconds(), before);
  EXPECT_EQ(n.DateTrue().Microseconds(), 0);
  EXPECT_EQ(n.ContentId(), 0u);
  EXPECT_EQ(n.Flags(), 0u);
  EXPECT_EQ(n.GetActionState().actionFlags, 1);
}

}  // namespace

}  // namespace orv::evaluation
