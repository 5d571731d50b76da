// The relay-selection log: what reaches the diagnostic log for lines of each kind of item,
// empty lines and lines beyond the sink's buffer.
#include "exchange/relay/host_selector_log.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace orv::http;
using namespace orv::base;

namespace orv::relay {

namespace {

// The sink's lambda holds this, so a Captured must stay where it was built. messages comes before
// sink and thus outlives it.
struct Captured {
  std::vector<std::string> messages;
  EMsgHostSelectorReceiver sink{[this](const UStringRef<UTF8>& s) {
    // Copies the text, since the view is valid only during the call.
    messages.emplace_back(reinterpret_cast<const char*>(s.begin()), s.SizeInUnits());
  }};
};

HostSelectorEntry Entry(const IPAddressUnified& address, std::uint16_t port, std::uint8_t low,
                        std::uint8_t high) {
  HostSelectorEntry e;
  e.address = {address, port};
  e.minimumDistance = low;
  e.maximumDistance = high;
  return e;
}

TEST(HostSelectorLog, LinesOfEachItem) {
  struct Case {
    const char* name;
    std::function<void(const HostSelectorLog&)> write;
    const char* expected;
  };
  const Case cases[] = {
      {"candidate_v4",
       [](const HostSelectorLog& l) {
         l << "Selecting " << Entry(IPAddressUnified(192, 0, 2, 7), 52311, 0, 255);
       },
       "RelaySelectLog: Selecting 192.0.2.7:52311 at 0-255"},
      {"candidate_v6",
       [](const HostSelectorLog& l) {
         IPAddressUnified a(0x2001, 0xdb8, 0, 0, 0, 0, 0, 1);
         // The zone is set to show that it is left out of the text. The port follows the IPv6
         // address without brackets.
         a.SetZoneIndex(ConstData("4"));
         l << Entry(a, 80, 3, 3);
       },
       "RelaySelectLog: 2001:db8::1:80 at 3-3"},
      {"numbers",
       [](const HostSelectorLog& l) {
         // The largest unsigned value would come out as -1 if it went through the signed overload.
         l << "TTL " << std::uint64_t{18446744073709551615ULL} << " " << std::int64_t{-12};
       },
       "RelaySelectLog: TTL 18446744073709551615 -12"},
      {"texts", [](const HostSelectorLog& l) { l << U8("a") << ConstData("b") << "c"; },
       "RelaySelectLog: abc"},
  };
  for (const Case& c : cases) {
    Captured captured;
    {
      // The inner block destroys the log before the check, so the destructor's own ReceiveEnd is
      // also shown to add no message.
      const HostSelectorLog log(captured.sink);
      c.write(log);
      log.ReceiveEnd();
      // An empty line: nothing more.
      log.ReceiveEnd();
    }
    ASSERT_EQ(captured.messages.size(), 1u) << c.name;
    EXPECT_EQ(captured.messages[0], c.expected) << c.name;
  }
}

TEST(HostSelectorLog, LongLineIsCutAtTheBuffer) {
  Captured captured;
  const HostSelectorLog log(captured.sink);
  // Of the 1500 bytes the first 1024 are kept, and "tail" finds no room at all. The line after it
  // must start empty again.
  const std::string longText(1500, 'x');
  log << longText.c_str() << "tail";
  log.ReceiveEnd();
  log << "next";
  log.ReceiveEnd();
  ASSERT_EQ(captured.messages.size(), 2u);
  EXPECT_EQ(captured.messages[0], "RelaySelectLog: " + std::string(1024, 'x'));
  EXPECT_EQ(captured.messages[1], "RelaySelectLog: next");
}

TEST(HostSelectorLog, DestructionEndsTheOpenLine) {
  // The temporary log dies at the end of the statement, and its destructor sends the line.
  Captured captured;
  { HostSelectorLog(captured.sink) << "unfinished"; }
  EXPECT_EQ(captured.messages, std::vector<std::string>{"RelaySelectLog: unfinished"});
  // The default log accepts anything and produces nothing.
  const DebuggingLog quiet;
  quiet << "anything" << std::uint64_t{1};
  quiet.ReceiveEnd();
}

}  // namespace

}  // namespace orv::relay
