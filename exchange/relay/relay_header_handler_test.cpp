#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "runtime/control/control_manager.h"
#include "foundation/files/storage_path.h"
#include "net/http/authentication_handler.h"
#include "net/http/url_transfer.h"
#include "exchange/relay/relay_control_vocabulary.h"
#include "exchange/relay/relay_header_handler.h"
#include "testing/trust/crypto_fixtures.h"
#include "testing/net/loopback_peers.h"

using namespace orv::control;
using namespace orv::http;
using namespace orv::base;
using namespace orv::files;

namespace orv::relay {

namespace {

TEST(DEVuvaziHeaderHandlerTest, WatchedHeadersOnlyAsHeaderNames) {
  const std::string head =
      "HTTP/1.0 200 OK\r\n"
      "x-velkor-directory-server-date: Sun, 06 Nov 1994 08:49:37 GMT\r\n"
      "X-Velkor-Devuvazi-ComputerID:   123  \r\n"
      "x-note: x-velkor-clientregister-status: Success\r\n"
      "x-velkor-devuvazi-status:1\r\n"
      "x-velkor-server:\r\n"
      "Date: Mon, 07 Nov 1994 08:49:37 GMT\r\n"
      "\r\n";
  struct Case {
    const char* name;
    const char* value;  // after the exchange
  } cases[] = {
      {"x-velkor-devuvazi-computerid:", "123"},  // any case, blanks trimmed
      {"x-velkor-clientregister-status:", ""},   // only inside another header's value
      {"x-velkor-devuvazi-status:", "1"},        // no blank after the colon
      {"x-velkor-server:", ""},                  // present, empty
      {"server-date:", ""},                      // the tail of another header's name
      {"x-velkor-localrelay-version:", ""},      // absent
  };
  DEVuvaziHeaderHandler handler;
  for (size_t i = 0; i < std::size(cases); ++i)
    handler.watched[i] = TextRef(std::string(cases[i].name));
  handler.values[9] = U8("left from before");
  handler.ProcessResponseHeader(TextRef(head));
  for (size_t i = 0; i < std::size(cases); ++i)
    EXPECT_EQ(StringOf(handler.values[i]), cases[i].value) << cases[i].name;
  EXPECT_EQ(StringOf(handler.values[9]), "");  // unwatched slot: empty
  EXPECT_EQ(StringOf(handler.date), "Mon, 07 Nov 1994 08:49:37 GMT");
  EXPECT_EQ(handler.httpStatus, 200u);
}

TEST(DEVuvaziHeaderHandlerTest, GetHeaderKeepsAValueItDoesNotFind) {
  CopiedUString<UTF8> value(U8("earlier"));
  DEVuvaziHeaderHandler::GetHeader(U8("x-a:"), value, U8("x-b: 1\r\nx-note: x-a: 2\r\n"));
  EXPECT_EQ(StringOf(value), "earlier");
  DEVuvaziHeaderHandler::GetHeader(U8("x-a:"), value, U8("x-b: 1\r\nX-A:  3 \r\nx-a: 4\r\n"));
  EXPECT_EQ(StringOf(value), "3");
}

std::string Commands(const std::vector<GatherCommand>& list) {
  std::string text;
  for (const GatherCommand& c : list)
    text += (text.empty() ? "" : "|") + StringOf(c.m_siteURL) + " " + std::to_string(c.m_version) +
            (c.m_isMV ? " mv" : "");
  return text;
}

TEST(CommandPollHeaderHandlerTest, CommandAndSiteLinesOfABody) {
  struct Case {
    const char* name;
    std::string body;
    std::string commands;  // the site commands read
    bool multiVersion;
  } cases[] = {
      {"plain site line", "x-orv-command-siteversion: http://s/a 12\r\n", "http://s/a 12", false},
      {"blanks, tabs and any case", "X-ORV-Command-SiteVersion:\t http://s/a \t 12 \t\r\n",
       "http://s/a 12", false},
      {"multi-version lines carry their flag",
       "x-orv-command-hasiteversion: http://s/a 1 7\nx-orv-command-hasiteversion: http://s/b 0 8\n",
       "http://s/a 7 mv|http://s/b 8", true},
      {"version 0 or too large drops its line",
       "x-orv-command-siteversion: http://s/a 0\r\nx-orv-command-siteversion: http://s/b "
       "4294967296\r\nx-orv-command-siteversion: http://s/c 4294967295\r\n",
       "http://s/c 4294967295", false},
      {"a URL ending in digits is not cut", "x-orv-command-siteversion: http://s/a12\r\n", "",
       false},
      {"a flag other than 0 or 1 drops the line", "x-orv-command-hasiteversion: http://s/a 2 7\r\n",
       "", false},
      {"no URL", "x-orv-command-siteversion: 12\r\nx-orv-command-hasiteversion: 1 7\r\n", "",
       false},
      {"inside another line is not a command",
       "x-note: x-orv-command-siteversion: http://s/a 12\r\n", "", false},
      {"site lines first, then the multi-version ones",
       "x-orv-command-hasiteversion: http://s/b 1 8\r\nx-orv-command-siteversion: http://s/a "
       "12\r\n",
       "http://s/a 12|http://s/b 8 mv", true},
      {"a NUL ends a line", std::string("x-orv-command-siteversion: http://s/a 12\0 9\r\n", 45),
       "http://s/a 12", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<GatherCommand> list;
    CommandPollHeaderHandler handler(&list);
    handler.ProcessResponseHeader(TextRef(c.body));
    EXPECT_EQ(Commands(list), c.commands);
    EXPECT_EQ(handler.HasMultiVersion(), c.multiVersion);
  }
  std::vector<GatherCommand> list;
  CommandPollHeaderHandler handler(&list);
  handler.ProcessResponseHeader(
      U8("x-orv-command-register: 5\r\nx-orv-command-forcerefresh:  9 3 \r\n"
         "x-orv-command-resendreport: 4 1 2\r\n"));
  EXPECT_EQ(StringOf(handler.RegisterCommand()), "5");
  EXPECT_EQ(StringOf(handler.ForceRefreshCommand()), "9 3");
  EXPECT_EQ(StringOf(handler.ResendCommand()), "4 1 2");
}

TEST(DEVuvaziHeaderHandlerTest, DateOnlyFromItsOwnHeader) {
  DEVuvaziHeaderHandler handler;
  handler.ProcessResponseHeader(
      U8("HTTP/1.0 200 OK\r\nx-velkor-directory-server-date: Sun, 06 Nov 1994\r\n\r\n"));
  EXPECT_EQ(StringOf(handler.date), "");
}

class RegisterHeaderHandlerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ORV_REQUIRE_TOOL("python3");
    StartCryptoForTests();
    StoragePath::SetStorageLocation(LocationAt(storage_.Path()));
    ControlManager::The().SetConnectedAddress(U8("stale"));
  }
  void TearDown() override {
    ControlManager::The().SetConnectedAddress(U8(""));
    StoragePath::SetStorageLocation(FileLocation(U8(StoragePath::kDefaultStorageRoot)));
  }

  TempFolder storage_;
};

// The request as the relay reads it, over each address family; the address is applied on
// this (the calling) thread only after the request.
TEST_F(RegisterHeaderHandlerTest, AddressHeaderAndExtraHeadersOnTheWire) {
  struct Case {
    const char* host;
    const char* address;
  } cases[] = {{"127.0.0.1", "127.0.0.1"}, {"::1", "::1"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.host);
    ControlManager::The().SetConnectedAddress(U8("stale"));
    ScriptedHttpPeer peer(
        R"({"connections": [{"exchanges": [{"status": 200, "headers": [["Content-Length", "0"],)"
        R"( ["x-velkor-devuvazi-computerid", "77"]]}]}]})",
        c.host);
    RegisterHeaderHandler handler;
    handler.watched[0] = MakeUString(cCOMPUTERID_RESPONSE_HEADER);
    handler.extraRequestHeaders = U8("x-one: 1\r\nx-two: a b\r\n");
    AuthenticationHandler authentication;
    std::uint64_t bytes = 0;
    TransportStatus status =
        Transport::GetURL(URL(TextRef(peer.Url("/reg"))), FileLocation(), bytes, handler,
                          authentication, HttpProgressCallback(), static_cast<bool (*)()>(nullptr));
    ASSERT_TRUE(status.GetSuccess()) << StringOf(status.GetText());
    EXPECT_EQ(StringOf(handler.values[0]), "77");
    // Nothing of the main thread's state is touched before the caller applies it.
    EXPECT_EQ(StringOf(ControlManager::The().ConnectedAddress()), "stale");
    EXPECT_TRUE(handler.ApplyConnectedAddress());
    EXPECT_EQ(StringOf(ControlManager::The().ConnectedAddress()), c.address);
    EXPECT_EQ(StringOf(handler.connectedAddress), c.address);

    std::string head = peer.Head(0, 0);
    std::string user = "User-Agent: (Velkor ORVClient ";
    size_t agent = head.find(user);
    size_t extra = head.find("\r\nx-one: 1\r\nx-two: a b\r\nx-orv-persistent-address: " +
                             std::string(c.address) + "\r\n\r\n");
    ASSERT_NE(agent, std::string::npos) << head;
    ASSERT_NE(extra, std::string::npos) << head;
    EXPECT_LT(agent, extra) << head;
  }
}

// A socket without an address: no header, and an empty connected address.
TEST_F(RegisterHeaderHandlerTest, NoAddressNoHeader) {
  struct Case {
    const char* what;
    int socket;
  } cases[] = {{"not a descriptor", -1}, {"not a socket", STDIN_FILENO}};
  for (const Case& c : cases) {
    RegisterHeaderHandler handler;
    CopiedUString<UTF8> request = U8("GET / HTTP/1.0\r\n");
    handler.AddSocketAddress(request, c.socket);
    EXPECT_EQ(StringOf(request), "GET / HTTP/1.0\r\n") << c.what;
    ControlManager::The().SetConnectedAddress(U8("10.0.0.9"));
    EXPECT_TRUE(handler.ApplyConnectedAddress()) << c.what;
    EXPECT_EQ(StringOf(ControlManager::The().ConnectedAddress()), "") << c.what;
  }
}

// A request that never reached a socket leaves the connected address alone.
TEST_F(RegisterHeaderHandlerTest, NoConnectionLeavesAddress) {
  RegisterHeaderHandler handler;
  EXPECT_FALSE(handler.ApplyConnectedAddress());
  EXPECT_EQ(StringOf(ControlManager::The().ConnectedAddress()), "stale");
}

}  // namespace

}  // namespace orv::relay
