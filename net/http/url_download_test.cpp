// URL transfers to files over loopback: the scripted HTTP peer and openssl s_server.
#include <signal.h>
#include <sys/stat.h>

#include <string>

#include "foundation/files/storage_path.h"
#include "net/http/authentication_handler.h"
#include "net/http/header_handler.h"
#include "net/http/url_transfer.h"
#include "foundation/settings/setting_value.h"
#include "testing/trust/crypto_fixtures.h"
#include "testing/net/loopback_peers.h"
#include "testing/foundation/settings_test_support.h"

namespace orv::http {

using namespace orv::base;
using namespace orv::files;
using namespace orv::settings;

namespace {

const bool sigpipeIgnored = [] {
  signal(SIGPIPE, SIG_IGN);
  return true;
}();

const std::string& TlsFixtures() {
  static TempFolder folder;
  static const std::string path = [] {
    MakeTlsFixtures(folder.File("tls"));
    return folder.File("tls");
  }();
  return path;
}

class UrlDownload : public ::testing::Test {
 protected:
  void SetUp() override {
    ORV_REQUIRE_TOOL("python3", "openssl");
    StartCryptoForTests();
    StoragePath::SetStorageLocation(LocationAt(storage_.Path()));
    target_ = out_.File("target");
    Download::SetPortRedirectionTunnel(0, 0);
  }
  void TearDown() override {
    Download::SetPortRedirectionTunnel(0, 0);
    StoragePath::SetStorageLocation(FileLocation(U8(StoragePath::kDefaultStorageRoot)));
  }
  TransportStatus Get(const std::string& url, bool action = false) {
    ReplaceRequestHeaderHandler headers;
    headers.downloadAction = action;
    std::uint64_t bytes = 0;
    return Transport::GetURL(URL(TextRef(url)), LocationAt(target_), bytes, headers, auth_,
                             HttpProgressCallback(), static_cast<bool (*)()>(nullptr));
  }
  std::string Fixture(const std::string& name) const { return TlsFixtures() + "/" + name; }
  // A port nobody listens on.
  static std::string RefusedPort() {
    ScriptedHttpPeer gone(R"({"connections": []})");
    const std::string port = std::to_string(gone.Port());
    gone.Stop();
    return port;
  }

  TemporarySettingsRoot settings_;
  TempFolder storage_, out_, served_;
  std::string target_;
  AuthenticationHandler auth_;
};

TEST_F(UrlDownload, AnAnswerBecomesTheFileAndItsStatus) {
  struct Case {
    const char* id;
    const char* exchange;
    TransportStatusCode code;
    const char* helper;  // "{u}" stands for the URL
    unsigned http;
    const char* file;  // nullptr: not checked
  };
  const Case cases[] = {
      {"ok", R"({"status": 200, "headers": [["Content-Length", "5"]], "body": "hello"})",
       TransportStatusCode::Success, "{u}", 0, "hello"},
      {"chunked", R"({"status": 200, "headers": [["Transfer-Encoding", "chunked"]],
                     "chunked": ["hel", "lo"]})",
       TransportStatusCode::Success, "{u}", 0, "hello"},
      {"not-found", R"({"status": 404, "headers": [["Content-Length", "0"]]})",
       TransportStatusCode::GeneralTransportFailure, "'{u}' http failure code 404", 404, nullptr},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.id);
    ScriptedHttpPeer peer(std::string(R"({"connections": [{"exchanges": [)") + k.exchange + "]}]}");
    const std::string url = peer.Url("/f.bin");
    TransportStatus s = Get(url);
    std::string helper = k.helper;
    helper.replace(helper.find("{u}"), 3, url);
    EXPECT_EQ(s.Code(), k.code);
    EXPECT_EQ(StringOf(s.TransportStatusHelperText()), helper);
    EXPECT_EQ(s.HasHttpStatus(), k.http != 0);
    EXPECT_EQ(StringOf(s.TransformedUrl()), url);
    if (k.file) {
      EXPECT_EQ(ReadFile(target_), k.file);
    }
  }
}

TEST_F(UrlDownload, TransferFailuresAreStatusesNeverExceptions) {
  const std::string refused = "http://127.0.0.1:" + RefusedPort() + "/x";
  TransportStatus s = Get(refused);
  EXPECT_EQ(s.Code(), TransportStatusCode::GeneralTransportFailure);
  EXPECT_EQ(StringOf(s.TransportStatusHelperText()), "SOCKET CONNECT (winsock error 4294967288");

  std::string six;
  for (int i = 0; i < 6; ++i)
    six += std::string(i ? "," : "") +
           R"({"exchanges": [{"status": 302, "headers": [["Location", "/r)" +
           std::to_string(i + 1) + R"("], ["Content-Length", "0"]]}]})";
  ScriptedHttpPeer peer(R"({"connections": [)" + six + "]}");
  s = Get(peer.Url("/r0"));
  EXPECT_EQ(s.Code(), TransportStatusCode::InvalidURL);
  EXPECT_EQ(StringOf(s.TransportStatusHelperText()), "too many redirects");

  ScriptedHttpPeer cut(R"({"connections": [{"exchanges": [{"status": 200,
      "headers": [["Content-Length", "10"]], "body": "half!"}]}]})");
  s = Get(cut.Url("/short"));
  EXPECT_FALSE(s.GetSuccess());
  EXPECT_EQ(Get("ftp://127.0.0.1/x").Code(), TransportStatusCode::InvalidURL);
}

TEST_F(UrlDownload, TheTunnelFetchesHttpOnItsSourcePortAsHttpsOnItsDestination) {
  WriteFile(served_.File("file.txt"), "through the tunnel\n");
  TlsServerPeer tls(served_.Path(), Fixture("server.pem"), Fixture("server.key"));
  const std::string source = RefusedPort();
  Download::SetPortRedirectionTunnel(static_cast<std::uint32_t>(std::stoul(source)), tls.Port());
  TransportStatus s = Get("http://127.0.0.1:" + source + "/file.txt");
  EXPECT_EQ(s.Code(), TransportStatusCode::Success) << StringOf(s.GetText());
  EXPECT_EQ(StringOf(s.TransformedUrl()),
            "https://127.0.0.1:" + std::to_string(tls.Port()) + "/file.txt");
  EXPECT_EQ(ReadFile(target_), "through the tunnel\n");
}

TEST_F(UrlDownload, AnActionsUrlTrustsTheTransfersOwnBundle) {
  WriteFile(served_.File("file.txt"), "action file\n");
  struct Case {
    const char* id;
    bool trustedFolder;
    bool untrustedSetting;
    bool success;
  };
  const Case cases[] = {
      {"nothing-trusted", false, false, false},
      {"trusted-folder", true, false, true},
      {"untrusted-allowed", false, true, true},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.id);
    const std::string folder = storage_.File("TrustedDownloadCerts");
    RunCommand("rm -rf " + ShellQuote(folder));
    if (k.trustedFolder) {
      ASSERT_EQ(::mkdir(folder.c_str(), 0755), 0);
      WriteFile(folder + "/deployment.crt", ReadFile(Fixture("ca.pem")));
    }
    ASSERT_TRUE(SetSettingValueBoolean(U8(cDownloadAllowUntrustedSites), k.untrustedSetting));
    TlsServerPeer tls(served_.Path(), Fixture("server.pem"), Fixture("server.key"));
    const std::string url = "https://localhost:" + std::to_string(tls.Port()) + "/file.txt";
    TransportStatus action = Get(url, true);
    EXPECT_EQ(action.GetSuccess(), k.success) << StringOf(action.GetText());
    if (k.success) {
      EXPECT_EQ(ReadFile(target_), "action file\n");
    }
  }
}

TEST_F(UrlDownload, APostSendsTheFileAndKeepsTheAnswer) {
  ScriptedHttpPeer peer(R"({"connections": [{"exchanges": [
      {"status": 200, "headers": [["Content-Length", "8"]], "body": "received"}]}]})");
  const std::string upload = out_.File("report.txt");
  WriteFile(upload, "report body");
  ReplaceRequestHeaderHandler headers;
  std::uint64_t bytes = 0;
  const std::string url = peer.Url("/post");
  Download download(URLPath(TextRef(url)), LocationAt(upload));
  TransportStatus s = download.DoDownload(LocationAt(target_), bytes, false, headers, auth_,
                                          HttpProgressCallback(), static_cast<bool (*)()>(nullptr));
  EXPECT_EQ(s.Code(), TransportStatusCode::Success) << StringOf(s.GetText());
  EXPECT_EQ(peer.Body(0, 0), "report body");
  EXPECT_EQ(peer.Head(0, 0).rfind("POST /post HTTP/1.0\r\n", 0), 0u) << peer.Head(0, 0);
  EXPECT_EQ(ReadFile(target_), "received");
}

// The answer to a post the agent drops is bounded: the transfer fails with a status that
// names the bound, the handler knows it, and the file holds no more than the bound.
TEST_F(UrlDownload, AnAnswerPastItsBoundFailsTheTransferAndNamesTheBound) {
  ScriptedHttpPeer peer(R"({"connections": [{"exchanges": [
      {"status": 200, "headers": [["Content-Length", "1000000000000"]], "body_size": 200000}]}]})");
  const std::string upload = out_.File("report.txt");
  WriteFile(upload, "report body");
  ReplaceRequestHeaderHandler headers;
  headers.maxBodyBytes = 4096;
  std::uint64_t bytes = 0;
  Download download(URLPath(TextRef(peer.Url("/post"))), LocationAt(upload));
  TransportStatus s = download.DoDownload(LocationAt(target_), bytes, false, headers, auth_,
                                          HttpProgressCallback(), static_cast<bool (*)()>(nullptr));
  EXPECT_FALSE(s.GetSuccess());
  EXPECT_EQ(s.Code(), TransportStatusCode::GeneralTransportFailure);
  EXPECT_EQ(StringOf(s.TransportStatusHelperText()),
            "answer longer than 4096 bytes; the rest was not read");
  EXPECT_TRUE(headers.answerTooLong);
  EXPECT_LE(ReadFile(target_).size(), 4096u);
}

}  // namespace

}  // namespace orv::http
