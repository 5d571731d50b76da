/*
 * Tests the banner from outside: an entry is logged, the day file is read back and its banner
 * lines are compared. Facts about the computer are checked against uname, hostname and ip, while
 * settings, addresses and conversion errors are set up by the tests themselves. The log writes the
 * banner ahead of its first entry, so a test must finish its setup before it calls Banner(). The
 * address source and the transcoder are global state, which the fixture puts back after each test.
 */
#include "runtime/control/day_banner.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

#include "runtime/control/client_log.h"
#include "runtime/control/diagnostic_log.h"
#include "runtime/control/options_manager.h"
#include "trust/transcoding/client_transcode.h"
#include "testing/agent/client_log_fixture.h"
#include "testing/foundation/run_alone.h"
#include "testing/trust/transcode_services.h"

using namespace orv::evaluation;

namespace orv::control {

using namespace orv::transcoding;
using namespace orv::base;

namespace {

using Strings = std::vector<std::string>;

class DayBannerTest : public ClientLogFixture {
 protected:
  void SetUp() override {
    ClientLogFixture::SetUp();
    // Clears what an earlier test left in the transcoder, such as its error count, which would
    // otherwise add a line to this banner.
    client_transcode_internal::ResetForTesting();
  }
  void TearDown() override {
    // Null restores BannerIPAddresses; a source left installed would feed its addresses to the
    // next test.
    SetBannerAddressSource(nullptr);
    client_transcode_internal::ResetForTesting();
    ClientLogFixture::TearDown();
  }
  // Logs one entry, which makes the log write its banner first, and returns the banner part of the
  // file. The date in the name is the fixture's clock, not the real day.
  Strings Banner() {
    Log::MakeEntry(U8("entry"));
    return BannerLines(DayFile("20261215"));
  }
  // The banner's line that begins with the prefix, without the indentation; "" when none.
  static std::string LineWith(const Strings& banner, const std::string& prefix) {
    // rfind with position 0 can match only at the start, so this is a "begins with" test. Lines
    // without the three-space indent, namely the date and the separators, are never found here;
    // substr(3) drops the indent.
    for (const std::string& line : banner)
      if (line.rfind("   " + prefix, 0) == 0)
        return line.substr(3);
    return "";
  }
  // Keeps the order of the file, which the tests of numbered address lines rely on.
  static Strings LinesWith(const Strings& banner, const std::string& prefix) {
    Strings out;
    for (const std::string& line : banner)
      if (line.rfind("   " + prefix, 0) == 0)
        out.push_back(line.substr(3));
    return out;
  }
};

std::string Trimmed(std::string text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == ' '))
    text.pop_back();
  return text;
}

// The addresses `ip` shows on interfaces that are up and not loopback interfaces.
Strings AddressesFromIp() {
  // Collected first, because the address listing read below is matched against loopbacks by name
  // only.
  Strings loopbacks;
  std::istringstream links(CheckedOutput("ip -o link show up"));
  for (std::string line; std::getline(links, line);) {
    // "1: lo: <LOOPBACK,UP,LOWER_UP> mtu ..."
    size_t colon = line.find(": ");
    // For "1: lo: <LOOPBACK" colon is 1 and end is 5, so the name is the two characters from
    // position 3, "lo". If no colon is found, colon + 2 wraps round to 1, which is harmless
    // because colon itself is tested before use.
    size_t end = line.find(':', colon + 2);
    if (colon != std::string::npos && end != std::string::npos &&
        line.find("<LOOPBACK") != std::string::npos) {
      std::string name = line.substr(colon + 2, end - colon - 2);
      // Cuts an "@" suffix such as that in "eth0@if7", so that the name can equal the plain one in
      // the address listing. Without an "@", find gives npos and the whole name stays.
      loopbacks.push_back(name.substr(0, name.find('@')));
    }
  }
  Strings addresses;
  std::istringstream lines(CheckedOutput("ip -o addr show up"));
  for (std::string line; std::getline(lines, line);) {
    // "4: eth0    inet 192.0.2.2/24 brd ..."
    std::istringstream fields(line);
    std::string index, name, family, address;
    fields >> index >> name >> family >> address;
    if (std::count(loopbacks.begin(), loopbacks.end(), name) != 0)
      continue;
    if (family != "inet" && family != "inet6")
      continue;
    addresses.push_back(address.substr(0, address.find('/')));
  }
  return addresses;
}

TEST_F(DayBannerTest, SystemFactsMatchTheSystemTools) {
  ORV_REQUIRE_TOOL("uname", "hostname", "ip");
  Strings banner = Banner();
  // Stops the test before banner[1] and banner[2] could be read past the end.
  ASSERT_GE(banner.size(), 3u);
  EXPECT_EQ(banner.front(), kSeparatorLine);
  EXPECT_EQ(banner.back(), kSeparatorLine);
  EXPECT_EQ(banner[1], "Current Date: December 15, 2026");

  std::istringstream uname(CheckedOutput("uname -s -r -m"));
  std::string sysname, release, machine;
  uname >> sysname >> release >> machine;
  // Version and build target are literals here, so a new kBannerClientVersion or a build for
  // another processor needs a new expectation.
  EXPECT_EQ(banner[2], "   Client version 10.0.14.63 built for Linux x86_64 running on sysname:" +
                           sysname + " release:" + release + " arch:" + machine);
  EXPECT_EQ(LineWith(banner, "Host name: "), "Host name: " + Trimmed(CheckedOutput("hostname")));
  EXPECT_EQ(LineWith(banner, "Process ID: "), "Process ID: " + std::to_string(::getpid()));

  Strings expected = AddressesFromIp();
  Strings shown;
  Strings lines = LinesWith(banner, "IP Address ");
  for (size_t i = 0; i < lines.size(); ++i) {
    // Checks that the numbers run 0, 1, 2 without gaps before the addresses are taken out for the
    // comparison.
    std::string prefix = "IP Address " + std::to_string(i) + ": ";
    ASSERT_EQ(lines[i].rfind(prefix, 0), 0u) << lines[i];
    shown.push_back(lines[i].substr(prefix.size()));
  }
  // The two tools enumerate in different orders (by family, by interface).
  std::sort(expected.begin(), expected.end());
  // Sorting both lists removes the order but keeps duplicates, so an address shown twice must also
  // be listed twice by ip.
  std::sort(shown.begin(), shown.end());
  EXPECT_EQ(shown, expected);

  EXPECT_EQ(LineWith(banner, "Executable Location: "),
            "Executable Location: " + root.Path() + "/ORVClient");
  EXPECT_EQ(LineWith(banner, "File Log Location: "), "File Log Location: " + LogFolder());
}

TEST_F(DayBannerTest, FixedLinesOfAnUnregisteredAgentWithoutCharacterSets) {
  Strings banner = Banner();
  // Both lines are left out when their setting is zero, and LineWith reports a missing line as "".
  EXPECT_EQ(LineWith(banner, "Computer ID"), "");
  EXPECT_EQ(LineWith(banner, "EMSG"), "");
  EXPECT_EQ(LineWith(banner, "Agent internal"), "Agent internal character set: UTF-8");
  EXPECT_EQ(LineWith(banner, "ICU report"),
            "ICU report character set: (not configured) - Transcoding Disabled");
  EXPECT_EQ(LineWith(banner, "ICU transcoding errors"), "");
}

TEST_F(DayBannerTest, BalanceLineShowsTheCpuSettings) {
  struct Case {
    const char* useCpu;
    const char* entitlement;
    const char* workIdle;
    const char* sleepIdle;
    const char* expected;
  };
  // The second case keeps an entitlement of 25 to show that the value is hidden once CPU use is
  // off.
  const Case cases[] = {
      {"1", "25", "20", "1000",
       "Current Balance Settings: Use CPU: True Entitlement: 25 "
       "WorkIdle: 20 SleepIdle: 1000"},
      {"0", "25", "10", "480",
       "Current Balance Settings: Use CPU: False WorkIdle: 10 "
       "SleepIdle: 480"},
  };
  for (const Case& c : cases) {
    SetTextSetting("_ORVClient_Resource_UseCpuTime", c.useCpu);
    SetTextSetting("_ORVClient_Resource_Entitlement", c.entitlement);
    SetTextSetting("_ORVClient_Resource_WorkIdle", c.workIdle);
    SetTextSetting("_ORVClient_Resource_SleepIdle", c.sleepIdle);
    // The new texts must be taken over before the next banner reads the settings.
    OptionsManager::The().RefreshRealtimeControls();
    // Makes the log start afresh, so that the next entry writes a banner again. With the day file
    // removed as well, the file holds only this case's banner and not the previous one's.
    client_log_internal::ResetForTesting();
    ::unlink(DayFile("20261215").c_str());
    EXPECT_EQ(LineWith(Banner(), "Current Balance Settings: "), c.expected);
  }
}

TEST_F(DayBannerTest, RegisteredAgentAndDiagnosticLogAreShown) {
  std::string emsg = root.Path() + "/emsg.log";
  SetTextSetting("_ORVClient_EMsg_Detail", "10");
  SetTextSetting("_ORVClient_EMsg_File", emsg);
  // Comes after both settings, so that the detail level and the file are known when the diagnostic
  // log is configured.
  EMsg::SetLogDetail();
  OptionsManager::The().SetComputerId(4711);
  Strings banner = Banner();
  EXPECT_EQ(LineWith(banner, "Computer ID: "), "Computer ID: 4711");
  EXPECT_EQ(LinesWith(banner, "EMSG "),
            (Strings{"EMSG Logging file: " + emsg, "EMSG Logging Detail Level set to: 10"}));

  // The diagnostic log gets every banner line but the date and the internal set, and the
  // entry itself.
  std::string diagnostic = ReadFile(emsg);
  // Looks for fragments, because the diagnostic log may put text of its own around each line.
  for (const char* part : {kSeparatorLine, "Client version 10.0.14.63", "Host name: ",
                           "Computer ID: 4711", "ICU report character set: ", "entry"})
    EXPECT_NE(diagnostic.find(part), std::string::npos) << part;
  EXPECT_EQ(diagnostic.find("Current Date"), std::string::npos);
  EXPECT_EQ(diagnostic.find("Agent internal character set"), std::string::npos);
}

TEST_F(DayBannerTest, LocaleLineShowsEachVariableQuotedAndEmptyWhenUnset) {
  // Environment variables belong to the whole process, so the body that changes them is handed to
  // RunAlone instead of being run directly.
  RunAlone([&] {
    ::unsetenv("LC_ALL");
    ::unsetenv("LC_CTYPE");
    ::unsetenv("LC_MESSAGES");
    ::setenv("LANG", "C", 1);
    ORV_CHILD_REQUIRE(LineWith(Banner(), "Locale:") ==
                      "Locale: LC_ALL=\"\" LC_CTYPE=\"\" LC_MESSAGES=\"\" LANG=\"C\"");
    return std::string();
  });
}

TEST_F(DayBannerTest, AddressLinesCountFromZeroInListOrder) {
  // A lambda without captures converts to the plain function pointer that BannerAddressSource
  // requires.
  SetBannerAddressSource([] { return Strings{"192.0.2.7", "2001:db8::7"}; });
  EXPECT_EQ(LinesWith(Banner(), "IP Address "),
            (Strings{"IP Address 0: 192.0.2.7", "IP Address 1: 2001:db8::7"}));
}

TEST_F(DayBannerTest, AnEntryMadeWhileTheBannerIsWrittenFollowsTheEntry) {
  // The source runs inside DayBanner, so this MakeEntry call arrives while the banner is half
  // written and the outer entry is still waiting.
  SetBannerAddressSource([] {
    Log::MakeEntry(U8("made by a lookup of the banner"));
    return Strings{"192.0.2.7"};
  });
  Strings banner = Banner();
  EXPECT_EQ(banner.back(), kSeparatorLine);
  EXPECT_EQ(LinesWith(banner, "IP Address "), (Strings{"IP Address 0: 192.0.2.7"}));
  // The nested entry is neither lost nor mixed into the banner: it follows the entry that caused
  // the banner, under the same time heading.
  EXPECT_EQ(BodyLines(),
            (Strings{"At 10:00:00 +0000 - ", "   entry", "   made by a lookup of the banner"}));
}

TEST_F(DayBannerTest, ConversionErrorsAreShownOnceAndCountedAfresh) {
  TestTranscodeServices transcoding;
  ClientTranscode transcode;
  // The middle byte makes the conversion fail, so the loop below produces exactly five errors.
  const uint8_t bad[] = {'a', 0xFF, 'b'};
  for (int i = 0; i < 5; ++i) {
    AutoUString<UTF8> out;
    transcode.LocalToUTF8(UStringRef<Local8Bit>(bad, bad + sizeof bad), out);
  }
  EXPECT_EQ(transcoding.uiLines.size(), 5u);
  // The errors were made through a different ClientTranscode object than the banner's own, which
  // shows that the count is shared.
  EXPECT_EQ(LineWith(Banner(), "ICU transcoding errors logged: "),
            "ICU transcoding errors logged: 5");
  Advance(24 * 3600);  // the next day's file has a banner of its own
  Log::MakeEntry(U8("next day"));
  // The first banner reset the count to zero, and a zero count gets no line.
  EXPECT_EQ(LineWith(BannerLines(DayFile("20261216")), "ICU transcoding errors"), "");
}

}  // namespace

}  // namespace orv::control
