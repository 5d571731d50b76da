#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "agent/control/control_manager.h"
#include "files/storage_path.h"
#include "net/http/authentication_handler.h"
#include "net/http/url_transfer.h"
#include "net/relay/relay_control_vocabulary.h"
#include "net/relay/relay_header_handler.h"
#include "testing/crypto/crypto_fixtures.h"
#include "testing/net/loopback_peers.h"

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
      {"x-velkor-devuvazi-computerid:", "123"},   // any case, blanks trimmed
      {"x-velkor-clientregister-status:", ""},    // only inside another header's value
      {"x-velkor-devuvazi-status:", "1"},         // no blank after the colon
      {"x-velkor-server:", ""},                   // present, empty
      {"server-date:", ""},                       // the tail of another header's name
      {"x-velkor-localrelay-version:", ""},       // absent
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
    chosen_.clear();
    RegisterHeaderHandler::SetPeerInterfaceChooser(
        [this](UStringRef<UTF8> address) { chosen_.push_back(StringOf(address)); });
  }
  void TearDown() override {
    RegisterHeaderHandler::SetPeerInterfaceChooser(nullptr);
    ControlManager::The().SetConnectedAddress(U8(""));
    StoragePath::SetStorageLocation(FileLocation(U8(StoragePath::kDefaultStorageRoot)));
  }

  TempFolder storage_;
  std::vector<std::string> chosen_;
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
    EXPECT_TRUE(chosen_.empty());
    handler.ApplyConnectedAddress();
    EXPECT_EQ(StringOf(ControlManager::The().ConnectedAddress()), c.address);
    EXPECT_EQ(chosen_, std::vector<std::string>{c.address});
    chosen_.clear();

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
    handler.ApplyConnectedAddress();
    EXPECT_EQ(StringOf(ControlManager::The().ConnectedAddress()), "") << c.what;
  }
  EXPECT_EQ(chosen_, (std::vector<std::string>{"", ""}));
}

// A request that never reached a socket leaves the connected address alone.
TEST_F(RegisterHeaderHandlerTest, NoConnectionLeavesAddress) {
  RegisterHeaderHandler handler;
  handler.ApplyConnectedAddress();
  EXPECT_EQ(StringOf(ControlManager::The().ConnectedAddress()), "stale");
  EXPECT_TRUE(chosen_.empty());
}

}  // namespace
