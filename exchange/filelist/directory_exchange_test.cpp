// The gather directory request on the wire: the request head the relay reads and the
// response headers the handler takes from a relay on loopback.
#include <gtest/gtest.h>

#include <string>

#include "foundation/files/file_location.h"
#include "foundation/files/storage_path.h"
#include "net/http/authentication_handler.h"
#include "net/http/url_transfer.h"
#include "exchange/filelist/directory_headers.h"
#include "testing/foundation/test_support.h"
#include "testing/trust/crypto_fixtures.h"
#include "testing/net/loopback_peers.h"

using namespace orv::http;
using namespace orv::base;
using namespace orv::files;

namespace orv::filelist {

namespace {

// Points the process-wide storage location at a temporary folder for each test. TearDown puts the
// default back while storage_ still exists, so a later test cannot be left with the path of a
// deleted folder.
class DirectoryExchange : public ::testing::Test {
 protected:
  void SetUp() override {
    ORV_REQUIRE_TOOL("python3");
    StartCryptoForTests();
    StoragePath::SetStorageLocation(FileLocation(TextRef(storage_.Path())));
  }
  void TearDown() override {
    StoragePath::SetStorageLocation(FileLocation(U8(StoragePath::kDefaultStorageRoot)));
  }
  TempFolder storage_;
};

TEST_F(DirectoryExchange, RequestLinesAndResponseFieldsOnTheWire) {
  // Runs over IPv4 and IPv6 loopback, since the authority of the request is reused in the URLs
  // checked below and an IPv6 host needs brackets there.
  for (const char* host : {"127.0.0.1", "::1"}) {
    SCOPED_TRACE(host);
    // The full-site URL names another host, which must not appear in the merged result, while the
    // difference URL is a bare path. The mixed case of the last field name checks that names are
    // matched without regard to case.
    ScriptedHttpPeer peer(
        R"({"connections": [{"exchanges": [{"status": 200, "headers": [)"
        R"(["Content-Length", "4"], ["x-velkor-directory-server-site-version", "13"],)"
        R"( ["x-orvgather-fullsite-url", "http://elsewhere:9/full/13"],)"
        R"( ["x-orvgather-fullsite-size", "4096"],)"
        R"( ["X-OrvGather-DiffSite-URL", "/diff/12-13"]], "body": "list"}]}]})",
        host);
    DirectoryHeaderHandler handler(U8("ORVClient"));
    // The child site version and last server date are left unset on purpose: the test ends by
    // checking that their lines are absent from the request.
    handler.clientSiteVersion = 12;
    handler.clientSiteManyVersion = U8("12.0.3");
    handler.clientValid = true;
    AuthenticationHandler authentication;
    const std::string target = storage_.File("FileLNew");
    const URL url(TextRef(peer.Url("/cgi-bin/gather?url=http://site/x")));
    TransportStatus status =
        Transport::GetURLDirectory(url, FileLocation(TextRef(target)), handler,
                                   static_cast<bool (*)()>(nullptr), authentication);
    ASSERT_TRUE(status.GetSuccess()) << StringOf(status.TransportStatusCodeAsText());
    EXPECT_EQ(ReadFile(target), "list");

    EXPECT_EQ(handler.serverSiteVersion, 13u);
    EXPECT_EQ(handler.fullArchiveSize, 4096u);
    const std::string base = peer.Url("");
    // Only the path of each response value survives, placed behind the scheme and authority that
    // the request was sent to.
    EXPECT_EQ(StringOf(handler.GetFullsiteUrlString(url).Ref()), base + "/full/13");
    EXPECT_EQ(StringOf(handler.GetDiffsiteUrlString(url).Ref()), base + "/diff/12-13");

    const std::string head = peer.Head(0, 0);
    // Compared as one block, so the order of the lines and their CRLF endings are checked as well
    // as their presence.
    const std::string own =
        "x_velkor_directory: signed\r\nPragma: no-cache\r\nCache-Control: no-cache\r\n"
        "x_velkor_client_site_version: 12\r\nx_velkor_client_site_many_version: 12.0.3\r\n"
        "x_velkor_client_valid: true\r\n";
    const std::size_t agent = head.find("User-Agent: (ORVClient ");
    const std::size_t lines = head.find(own);
    ASSERT_NE(agent, std::string::npos) << head;
    ASSERT_NE(lines, std::string::npos) << head;
    // The handler's lines are appended after those of its base class, which the User-Agent line
    // stands for here.
    EXPECT_LT(agent, lines) << head;
    EXPECT_EQ(head.find("x_velkor_child_site_version"), std::string::npos) << head;
    EXPECT_EQ(head.find("x_velkor_last_server_date"), std::string::npos) << head;
  }
}

}  // namespace

}  // namespace orv::filelist
