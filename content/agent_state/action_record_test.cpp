// The status and the one-line text form of an action record, field rule by field rule.

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>

#include "content/agent_state/action.h"

using namespace orv::file_inspectors;
using namespace orv::values;
using namespace orv::base;

namespace orv::agent_state {

namespace {

constexpr std::int64_t kSecond = 1000000;

InspectorActionData Plain() {
  InspectorActionData d;
  d.pending = true;
  d.id = 42;
  d.dateTrue = Instant(1700000000 * kSecond);
  return d;
}

struct Case {
  const char* id;
  std::function<void(InspectorActionData&)> change;
  const char* text;
};

TEST(ActionStateText, EachFieldIsWrittenByItsRule) {
  const Case cases[] = {
      {"plain", [](InspectorActionData&) {},
       ":pending=1:id=42:pt=1700000000:constrained=0:fac=0:ac=0:al=0:lal=0:wfd=0:act=0:"
       "s=Not Executed:pr=0:pl=0:"},
      {"code-214",
       [](InspectorActionData& d) {
         d.constrained = true;
         d.constraint = 214;
       },
       ":pending=1:id=42:pt=1700000000:constrained=1:constraint=0:sysconstraint=14:df=1:fac=0:"
       "ac=0:al=0:lal=0:wfd=0:act=0:s=Waiting:pr=0:pl=0:"},
      {"code-200",
       [](InspectorActionData& d) {
         d.constrained = true;
         d.constraint = 200;
       },
       ":pending=1:id=42:pt=1700000000:constrained=1:constraint=200:fac=0:ac=0:al=0:lal=0:"
       "wfd=0:act=0:s=Waiting:pr=0:pl=0:"},
      {"code-201",
       [](InspectorActionData& d) {
         d.constrained = true;
         d.constraint = 201;
       },
       ":pending=1:id=42:pt=1700000000:constrained=1:constraint=0:sysconstraint=1:fac=0:ac=0:"
       "al=0:lal=0:wfd=0:act=0:s=Waiting:pr=0:pl=0:"},
      {"code-without-hold", [](InspectorActionData& d) { d.constraint = 214; },
       ":pending=1:id=42:pt=1700000000:constrained=0:fac=0:ac=0:al=0:lal=0:wfd=0:act=0:"
       "s=Not Executed:pr=0:pl=0:"},
      {"times",
       [](InspectorActionData& d) {
         d.dateTrue = Instant(999999);
         d.dateFalse = Instant(1);
         d.activeStartTime = Instant(5 * kSecond + 999999);
         d.lastActiveTime = Instant(-1);
         d.lastChangeTime = Instant(std::int64_t(0x100000005) * kSecond);
       },
       ":pending=1:id=42:pt=0:ct=0:constrained=0:fac=0:ac=0:al=0:ast=5:lal=0:lat=0:lct=5:"
       "wfd=0:act=0:s=Not Executed:pr=0:pl=0:"},
      {"leader-without-current",
       [](InspectorActionData& d) {
         d.groupLeader = true;
         d.subActionId = 42;
         d.firstActiveCount = 1;
       },
       ":pending=1:id=42:pt=1700000000:constrained=0:fac=1:ac=0:al=0:lal=0:wfd=0:act=0:"
       "s=Executed:pr=0:pl=0:aid=42:"},
      {"leader-with-current",
       [](InspectorActionData& d) {
         d.groupLeader = true;
         d.subActionId = (std::uint64_t(1) << 32) + 7;
         d.subActionOrdinal = 3;
         d.activeLineNumber = 4;
         d.lastActiveLineNumber = 2;
       },
       ":pending=1:id=42:pt=1700000000:constrained=0:fac=0:ac=0:al=4:lal=2:wfd=0:act=0:"
       "s=Not Executed:pr=0:pl=0:aid=7:sao=3:"},
      {"plain-ignores-sub-action",
       [](InspectorActionData& d) {
         d.subActionId = 9;
         d.subActionOrdinal = 2;
       },
       ":pending=1:id=42:pt=1700000000:constrained=0:fac=0:ac=0:al=0:lal=0:wfd=0:act=0:"
       "s=Not Executed:pr=0:pl=0:"},
      {"exit-minus-one",
       [](InspectorActionData& d) {
         d.exitCode = -1;
         d.exitCodeValid = true;
       },
       ":pending=1:id=42:pt=1700000000:constrained=0:fac=0:ac=0:al=0:lal=0:wfd=0:act=0:"
       "s=Not Executed:pr=0:pl=0:ec=-1:"},
      {"exit-not-recorded", [](InspectorActionData& d) { d.exitCode = 3; },
       ":pending=1:id=42:pt=1700000000:constrained=0:fac=0:ac=0:al=0:lal=0:wfd=0:act=0:"
       "s=Not Executed:pr=0:pl=0:"},
      {"running-and-held",
       [](InspectorActionData& d) {
         d.active = true;
         d.constrained = true;
         d.constraint = 220;
         d.waitingForDownloads = true;
         d.pendingRestart = true;
         d.pendingLogin = true;
         d.firstActiveCount = 65535;
         d.activeCount = 2;
         d.id = 18446744073709551615ull;
       },
       ":pending=1:id=18446744073709551615:pt=1700000000:constrained=1:constraint=0:"
       "sysconstraint=20:fac=65535:ac=2:al=0:lal=0:wfd=1:act=1:s=Running:pr=1:pl=1:"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    InspectorActionData d = Plain();
    c.change(d);
    EXPECT_EQ(ActionStateText(d), c.text);
  }
}

struct StatusCase {
  bool active, pending, constrained, groupLeader, failed;
  std::uint16_t runs;
  const char* status;
};

TEST(ActionStatus, FirstMatchingRuleWins) {
  const StatusCase cases[] = {
      {true, true, true, false, false, 0, "Running"},
      {false, true, true, true, true, 3, "Waiting"},
      {false, true, false, false, false, 0, "Not Executed"},
      {false, true, false, false, false, 1, "Failed"},
      {false, true, false, true, true, 1, "Failed"},
      {false, true, false, true, false, 1, "Executed"},
      {false, false, true, false, false, 0, "Not Relevant"},
      {false, false, false, true, true, 1, "Failed"},
      {false, false, true, false, true, 1, "Executed"},
      {false, false, false, true, false, 1, "Executed"},
  };
  for (const StatusCase& c : cases) {
    InspectorActionData d;
    d.active = c.active;
    d.pending = c.pending;
    d.constrained = c.constrained;
    d.groupLeader = c.groupLeader;
    d.groupFailed = c.failed;
    d.firstActiveCount = c.runs;
    const UStringRef<UTF8> status = ActionStatus(d);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(status.begin()), status.SizeInUnits()),
              c.status)
        << c.active << c.pending << c.constrained << c.groupLeader << c.failed << c.runs;
  }
}

}  // namespace

}  // namespace orv::agent_state
