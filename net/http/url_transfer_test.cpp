#include "net/http/url_transfer.h"

#include <sys/stat.h>

#include <string>

#include "foundation/files/storage_path.h"
#include "foundation/settings/setting_value.h"
#include "testing/foundation/test_support.h"
#include "testing/foundation/settings_test_support.h"

namespace orv::http {

using namespace orv::base;
using namespace orv::files;
using namespace orv::settings;

namespace {

std::string Text(const URL& url) {
  return StringOf(url.Text());
}

TEST(TunnelRewrite, OnlyHttpOnTheSourcePortBecomesHttpsOnTheDestination) {
  struct Case {
    const char* id;
    const char* url;
    const char* fetched;
  };
  const Case cases[] = {
      {"source-port", "http://relay.example.test:8080/a/b?c=1",
       "https://relay.example.test:8443/a/b?c=1"},
      {"scheme-case", "HTTP://relay:8080/x", "https://relay:8443/x"},
      {"address", "http://127.0.0.1:8080/", "https://127.0.0.1:8443/"},
      {"ipv6", "http://[::1]:8080/p", "https://[::1]:8443/p"},
      {"no-port", "http://relay/x", "http://relay/x"},
      {"other-port", "http://relay:8081/x", "http://relay:8081/x"},
      {"https-on-source", "https://relay:8080/x", "https://relay:8080/x"},
      {"port-prefix", "http://relay:80800/x", "http://relay:80800/x"},
      {"no-number", "http://relay:80a/x", "http://relay:80a/x"},
      {"ftp", "ftp://relay:8080/x", "ftp://relay:8080/x"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.id);
    EXPECT_EQ(Text(TransformURLForTunnel(URL(TextRef(k.url)), 8080, 8443)), k.fetched);
  }
}

TEST(TunnelRewrite, TheTransferUsesTheTunnelOnlyWhileBothPortsAreSet) {
  const std::string text = "http://relay:8080/x";
  URL url;
  Download::SetPortRedirectionTunnel(8080, 8443);
  EXPECT_TRUE(Download::TunnelOn());
  Download::TransformURL(URLPath(TextRef(text)), url);
  EXPECT_EQ(Text(url), "https://relay:8443/x");

  for (auto ports : {std::pair<unsigned, unsigned>{0, 8443}, {8080, 0}, {0, 0}}) {
    Download::SetPortRedirectionTunnel(8080, 8443);
    Download::SetPortRedirectionTunnel(ports.first, ports.second);
    EXPECT_FALSE(Download::TunnelOn());
    EXPECT_EQ(Download::TunnelSource(), 0u);
    EXPECT_EQ(Download::TunnelDestination(), 0u);
    Download::TransformURL(URLPath(TextRef(text)), url);
    EXPECT_EQ(Text(url), text);
  }
}

TEST(TransferResultText, NamesTheCodeAndWritesItUnsigned) {
  struct Case {
    int code;
    const char* text;
  };
  const Case cases[] = {
      {-1, "SOCKET START (winsock error 4294967295"},
      {-8, "SOCKET CONNECT (winsock error 4294967288"},
      {-14, "SSL Unsupported (winsock error 4294967282"},
      {-15, "Unknown (winsock error 4294967281"},
      {-19, "Unknown (winsock error 4294967277"},
      {-20, "BAD URL (winsock error 4294967276"},
      {-24, "THREAD EXCEPTION (winsock error 4294967272"},
      {-29, "CHUNKED TRANSFER USED (winsock error 4294967267"},
      {-30, "Unknown (winsock error 4294967266"},
      {-100, "CANCEL (winsock error 4294967196"},
      {-101, "ERROR (winsock error 4294967195"},
      {0, "Unknown (winsock error 0"},
      {7, "Unknown (winsock error 7"},
  };
  for (const Case& k : cases)
    EXPECT_EQ(StringOf(MakeWinsockError(k.code)), k.text) << k.code;
}

TEST(TransferStatus, EachResultCodeBecomesItsOutcome) {
  using Code = TransportStatusCode;
  struct Case {
    int result;
    unsigned http;
    Code code;
    const char* helper;
    unsigned httpStatus;  // 0: none
  };
  const char* url = "http://relay.example.test:52311/file";
  const Case cases[] = {
      {0, 200, Code::Success, "http://relay.example.test:52311/file", 0},
      {0, 404, Code::GeneralTransportFailure,
       "'http://relay.example.test:52311/file' http failure code 404", 404},
      {0, 302, Code::GeneralTransportFailure,
       "'http://relay.example.test:52311/file' http failure code 302", 302},
      {-100, 0, Code::UserCanceled, "", 0},
      {-2, 0, Code::InvalidURL, "http://relay.example.test:52311/file", 0},
      {-20, 0, Code::InvalidURL, "missing url", 0},
      {-22, 0, Code::InvalidURL, "too many redirects", 0},
      {-14, 0, Code::SSLProtocolNotSupported, "", 0},
      {-27, 0, Code::SocketHung, "", 0},
      {-28, 0, Code::GeneralTransportFailure, "socket timeout error", 0},
      {-8, 0, Code::GeneralTransportFailure, "SOCKET CONNECT (winsock error 4294967288", 0},
      {-1, 0, Code::GeneralTransportFailure, "SOCKET START (winsock error 4294967295", 0},
      {-13, 0, Code::GeneralTransportFailure, "SSL3 (winsock error 4294967283", 0},
      {-21, 0, Code::GeneralTransportFailure, "PROXY CONNECT (winsock error 4294967275", 0},
      {-101, 0, Code::GeneralTransportFailure, "ERROR (winsock error 4294967195", 0},
      {-15, 0, Code::UnknownError, "Unknown (winsock error 4294967281", 0},
      {-24, 0, Code::UnknownError, "THREAD EXCEPTION (winsock error 4294967272", 0},
      {-29, 0, Code::UnknownError, "CHUNKED TRANSFER USED (winsock error 4294967267", 0},
      {-30, 0, Code::UnknownError, "Unknown (winsock error 4294967266", 0},
      {3, 0, Code::UnknownError, "Unknown (winsock error 3", 0},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.result);
    TransportStatus s = MakeTransferStatus(k.result, k.http, URL(TextRef(url)));
    EXPECT_EQ(s.Code(), k.code);
    EXPECT_EQ(StringOf(s.TransportStatusHelperText()), k.helper);
    EXPECT_EQ(s.HasHttpStatus(), k.httpStatus != 0);
    if (k.httpStatus) {
      EXPECT_EQ(s.HttpStatus(), k.httpStatus);
    }
  }
}

// A storage folder and settings of the test's own.
class CertificateBundle : public ::testing::Test {
 protected:
  void SetUp() override {
    StoragePath::SetStorageLocation(LocationAt(storage_.Path()));
    bundle_ = storage_.File("bundle.tmp");
    WriteFile(bundle_, "");
  }
  void TearDown() override {
    StoragePath::SetStorageLocation(FileLocation(U8(StoragePath::kDefaultStorageRoot)));
  }
  std::string Storage(const std::string& name) const { return storage_.File(name); }
  void MakeFolder(const std::string& path) const { ASSERT_EQ(::mkdir(path.c_str(), 0755), 0); }
  void WriteDefault(const std::string& support, const std::string& bytes) const {
    ::mkdir(Storage("__ORVData").c_str(), 0755);
    ::mkdir(Storage("__ORVData/" + support).c_str(), 0755);
    WriteFile(Storage("__ORVData/" + support + "/ca-bundle.crt"), bytes);
  }
  std::string Result() { return StringOf(Download::GetCaCertPath(LocationAt(bundle_)).PathRef()); }

  TemporarySettingsRoot settings_;
  TempFolder storage_;
  std::string bundle_;
};

TEST_F(CertificateBundle, TheDefaultBundlePrefersTheTestSupportFolder) {
  EXPECT_EQ(StringOf(Download::GetDefaultCaCertPath().PathRef()),
            Storage("__ORVData/ORV Support/ca-bundle.crt"));
  WriteDefault("ORV Support", "D");
  WriteDefault("ORV Support Test", "T");
  EXPECT_EQ(StringOf(Download::GetDefaultCaCertPath().PathRef()),
            Storage("__ORVData/ORV Support Test/ca-bundle.crt"));
}

TEST_F(CertificateBundle, NothingFoundLeavesTheDefaultAndAnEmptyBundle) {
  WriteDefault("ORV Support", "DEFAULT");
  EXPECT_EQ(Result(), Storage("__ORVData/ORV Support/ca-bundle.crt"));
  EXPECT_EQ(ReadFile(bundle_), "");
}

TEST_F(CertificateBundle, OnlyCrtAndPemFilesOfExactCaseAreTakenThenTheDefault) {
  WriteDefault("ORV Support", "DEFAULT");
  MakeFolder(Storage("TrustedDownloadCerts"));
  WriteFile(Storage("TrustedDownloadCerts/a.crt"), "A");
  WriteFile(Storage("TrustedDownloadCerts/b.PEM"), "B");
  WriteFile(Storage("TrustedDownloadCerts/c.CRT"), "C");
  WriteFile(Storage("TrustedDownloadCerts/d.pem"), "D");
  WriteFile(Storage("TrustedDownloadCerts/e.txt"), "E");
  MakeFolder(Storage("TrustedDownloadCerts/f.crt"));
  EXPECT_EQ(Result(), bundle_);
  EXPECT_EQ(ReadFile(bundle_), "A\nD\nDEFAULT");
}

TEST_F(CertificateBundle, FoldersAndFileOfTheSettingsFollowInOrder) {
  WriteDefault("ORV Support", "DEFAULT");
  MakeFolder(Storage("TrustedDownloadCerts"));
  WriteFile(Storage("TrustedDownloadCerts/1.crt"), "ONE");
  MakeFolder(Storage("extra"));
  WriteFile(Storage("extra/2.pem"), "TWO");
  WriteFile(Storage("three.der"), "THREE");
  ASSERT_TRUE(
      SetSettingValueFileLocation(U8(cDownloadCustomCaCertDir), LocationAt(Storage("extra"))));
  ASSERT_TRUE(
      SetSettingValueFileLocation(U8(cDownloadCaCertPath), LocationAt(Storage("three.der"))));
  EXPECT_EQ(Result(), bundle_);
  EXPECT_EQ(ReadFile(bundle_), "ONE\nTWO\nTHREE\nDEFAULT");
}

TEST_F(CertificateBundle, MissingPlacesOnlyLeaveTheirCertificatesOut) {
  WriteDefault("ORV Support", "DEFAULT");
  WriteFile(Storage("one.pem"), "ONE");
  ASSERT_TRUE(
      SetSettingValueFileLocation(U8(cDownloadCustomCaCertDir), LocationAt(Storage("nowhere"))));
  ASSERT_TRUE(SetSettingValueFileLocation(U8(cDownloadCaCertPath), LocationAt(Storage("one.pem"))));
  EXPECT_EQ(Result(), bundle_);
  EXPECT_EQ(ReadFile(bundle_), "ONE\nDEFAULT");
  // The file setting names a folder: nothing of it.
  WriteFile(bundle_, "");
  ASSERT_TRUE(SetSettingValueFileLocation(U8(cDownloadCaCertPath), LocationAt(storage_.Path())));
  EXPECT_EQ(Result(), Storage("__ORVData/ORV Support/ca-bundle.crt"));
  EXPECT_EQ(ReadFile(bundle_), "");
}

TEST_F(CertificateBundle, IgnoringTheDefaultKeepsTheBundleEvenWhenEmpty) {
  WriteDefault("ORV Support", "DEFAULT");
  ASSERT_TRUE(SetSettingValueBoolean(U8(cDownloadIgnoreDefaultCaCerts), true));
  EXPECT_EQ(Result(), bundle_);
  EXPECT_EQ(ReadFile(bundle_), "");
  WriteFile(Storage("one.pem"), "ONE");
  ASSERT_TRUE(SetSettingValueFileLocation(U8(cDownloadCaCertPath), LocationAt(Storage("one.pem"))));
  EXPECT_EQ(Result(), bundle_);
  EXPECT_EQ(ReadFile(bundle_), "ONE\n");
}

TEST_F(CertificateBundle, AMissingBundleFileGivesTheDefault) {
  WriteFile(Storage("one.pem"), "ONE");
  ASSERT_TRUE(SetSettingValueFileLocation(U8(cDownloadCaCertPath), LocationAt(Storage("one.pem"))));
  EXPECT_EQ(StringOf(Download::GetCaCertPath(LocationAt(Storage("absent"))).PathRef()),
            Storage("__ORVData/ORV Support/ca-bundle.crt"));
}

TEST_F(CertificateBundle, TheUntrustedSitesSettingIsOffUnlessSet) {
  EXPECT_FALSE(Download::AllowUntrustedSites());
  ASSERT_TRUE(SetSettingValueBoolean(U8(cDownloadAllowUntrustedSites), true));
  EXPECT_TRUE(Download::AllowUntrustedSites());
}

}  // namespace

}  // namespace orv::http
