#include "net/fileserver/server_credentials.h"

#include <gtest/gtest.h>
#include <openssl/x509.h>
#include <sys/stat.h>
#include <unistd.h>

#include <thread>

#include "foundation/base/bytes/binary_serialization.h"
#include "foundation/base/text/text_receivers.h"
#include "trust/crypto/startup.h"
#include "net/http/socket_capabilities.h"
#include "net/server/http_server.h"
#include "net/server/server_tls.h"
#include "testing/foundation/test_support.h"
#include "trust/signatures/key_text.h"

using namespace orv::server;
using namespace orv::http;

namespace orv::fileserver {

using namespace orv::crypto;
using namespace orv::signatures;
using namespace orv::base;
using namespace orv::files;

namespace {

// One 4096-bit identity for the whole suite: generating it is the slow part.
const EncryptionCredentials& Generated() {
  static const EncryptionCredentials c = [] {
    InitializeOpenSSL(false);
    return GenericEncryptionCredentials();
  }();
  return c;
}

std::string CertPem(const EncryptionCredentials& c) {
  return PEMWriteX509String(c.m_certificate);
}
std::string KeyPem(const EncryptionCredentials& c) {
  return WritePrivateKeyString(c.m_privateKey);
}

std::string CommonNames(const X509_NAME* name) {
  std::string out;
  for (int i = 0; i < X509_NAME_entry_count(name); ++i) {
    const X509_NAME_ENTRY* e = X509_NAME_get_entry(name, i);
    const ASN1_STRING* s = X509_NAME_ENTRY_get_data(e);
    out += std::to_string(OBJ_obj2nid(X509_NAME_ENTRY_get_object(e))) + "=" +
           std::string(reinterpret_cast<const char*>(ASN1_STRING_get0_data(s)),
                       static_cast<std::size_t>(ASN1_STRING_length(s))) +
           ";";
  }
  return out;
}

TEST(ServerCredentials, GeneratedIdentity) {
  ORV_REQUIRE_TOOL("openssl", "date", "cut");
  const EncryptionCredentials& c = Generated();
  X509* cert = c.m_certificate;
  EXPECT_EQ(CommonNames(X509_get_subject_name(cert)), "13=Velkor Server;");
  EXPECT_EQ(CommonNames(X509_get_issuer_name(cert)), "13=Velkor Server;");
  EXPECT_EQ(X509_get_version(cert), 0);
  EXPECT_EQ(X509_get_ext_count(cert), 0);
  EXPECT_EQ(EVP_PKEY_get_base_id(c.m_privateKey), EVP_PKEY_RSA);
  TempFolder dir;
  WriteFile(dir.File("c.pem"), CertPem(c));
  const std::string text =
      CheckedOutput("openssl x509 -noout -text -dates -in " + ShellQuote(dir.File("c.pem")));
  for (const char* part : {"Signature Algorithm: sha256WithRSAEncryption", "(4096 bit)",
                           "Exponent: 65537 (0x10001)", "Version: 1 (0x0)"})
    EXPECT_NE(text.find(part), std::string::npos) << part << "\n" << text;
  EXPECT_EQ(text.find("X509v3"), std::string::npos) << text;
  // The two bounds are read from the clock one after the other.
  const std::string end = CheckedOutput("date -u -d \"$(openssl x509 -noout -enddate -in " +
                                        ShellQuote(dir.File("c.pem")) + " | cut -d= -f2)\" +%s");
  const std::string start = CheckedOutput("date -u -d \"$(openssl x509 -noout -startdate -in " +
                                          ShellQuote(dir.File("c.pem")) + " | cut -d= -f2)\" +%s");
  const long span = std::stol(end) - std::stol(start);
  EXPECT_GE(span, 315360000L);
  EXPECT_LE(span, 315360002L);
  EXPECT_EQ(X509_check_private_key(cert, c.m_privateKey), 1);
  EXPECT_EQ(X509_verify(cert, c.m_privateKey), 1);
}

TEST(ServerCredentials, FileIsOwnerOnlyKeyFirstAndReadsBack) {
  const EncryptionCredentials& c = Generated();
  TempFolder dir;
  const std::string path = dir.File("id.pem");
  WriteFile(path, "old contents, loosely kept");
  ASSERT_EQ(::chmod(path.c_str(), 0644), 0);
  WriteEncryptionCredentials(c, FileLocation(path.c_str()));
  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  const std::string text = ReadFile(path);
  EXPECT_EQ(text, KeyPem(c) + CertPem(c));
  EXPECT_EQ(text.rfind("-----BEGIN PRIVATE KEY-----", 0), 0u);

  const EncryptionCredentials back = ReadEncryptionCredentials(FileLocation(path.c_str()));
  EXPECT_EQ(X509_cmp(back.m_certificate, c.m_certificate), 0);
  EXPECT_EQ(KeyPem(back), KeyPem(c));

  // A new file is owner-only as well; a link at the path is not written through.
  const std::string fresh = dir.File("fresh.pem");
  WriteEncryptionCredentials(c, FileLocation(fresh.c_str()));
  ASSERT_EQ(::stat(fresh.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  const std::string link = dir.File("link.pem");
  ASSERT_EQ(::symlink(dir.File("target").c_str(), link.c_str()), 0);
  EXPECT_ANY_THROW(WriteEncryptionCredentials(c, FileLocation(link.c_str())));
  EXPECT_NE(::stat(dir.File("target").c_str(), &st), 0);
}

TEST(ServerCredentials, FilesThatDoNotLoad) {
  const EncryptionCredentials& c = Generated();
  TempFolder dir;
  struct Case {
    std::string text;
    bool keyFails;  // else the certificate fails
  } cases[] = {
      {CertPem(c) + KeyPem(c), false},
      {KeyPem(c), false},
      {CertPem(c), true},
      {"", true},
  };
  for (const Case& k : cases) {
    const std::string path = dir.File("f.pem");
    WriteFile(path, k.text);
    if (k.keyFails)
      EXPECT_THROW(ReadEncryptionCredentials(FileLocation(path.c_str())), ReadPrivateKeyFailed);
    else
      EXPECT_THROW(ReadEncryptionCredentials(FileLocation(path.c_str())), PEMReadX509Failed);
  }
}

TEST(ServerCredentials, SerialisedRecord) {
  EncryptionCredentials c(Generated().m_certificate, Generated().m_privateKey);
  std::string bytes;
  StringReceiver out(bytes);
  out.Start();
  DataSerialize(out, c);
  const std::string cert = CertPem(c), key = KeyPem(c);
  ASSERT_EQ(bytes.size(), 8 + cert.size() + key.size());
  EXPECT_EQ(static_cast<unsigned char>(bytes[0]), cert.size() & 0xff);
  EXPECT_EQ(static_cast<unsigned char>(bytes[1]), (cert.size() >> 8) & 0xff);
  EXPECT_EQ(bytes.substr(4, cert.size()), cert);

  EncryptionCredentials back;
  ConstDataReader in{ConstData(bytes.data(), bytes.data() + bytes.size())};
  DataSerialize(in, back);
  EXPECT_EQ(X509_cmp(back.m_certificate, c.m_certificate), 0);
  EXPECT_EQ(KeyPem(back), KeyPem(c));

  // Empty texts: the certificate fails first and the record keeps what it held.
  const std::string empty(8, '\0');
  ConstDataReader none{ConstData(empty.data(), empty.data() + empty.size())};
  X509* before = back.m_certificate;
  EXPECT_THROW(DataSerialize(none, back), PEMReadX509Failed);
  EXPECT_EQ(static_cast<X509*>(back.m_certificate), before);
}

TEST(ServerCredentials, ServerPresentsTheWrittenIdentity) {
  ORV_REQUIRE_TOOL("openssl", "timeout");
  const EncryptionCredentials& c = Generated();
  SocketHelpers::InitializeSocketSupport();
  TempFolder dir;
  const std::string file = dir.File("id.pem");
  WriteEncryptionCredentials(c, FileLocation(file.c_str()));
  HTTPServerConfiguration config;
  config.SetDefaults();
  config.BindAddressList = "127.0.0.1";
  config.Port = 0;
  config.HttpServerRootPath = dir.Path();
  HTTPPlugInRegistry registry;
  EventMaster stop;
  HTTPServer server(config, registry, stop);
  // The key comes from the same file when no key file exists.
  server.SetSSLContext(MakeSharedSslContext(file, dir.File("no-key"), config.CipherList,
                                            config.RequireTLS12, false));
  const std::uint16_t port = server.ListeningPort();
  std::thread serving([&] { server.Run(); });
  const std::string got = CommandOutput(
      "timeout 30 openssl s_client -showcerts -connect 127.0.0.1:" + std::to_string(port) +
      " < /dev/null 2>&1");
  base::UnixPlatform::SetEvent(stop);
  serving.join();
  EXPECT_NE(got.find("CN = Velkor Server"), std::string::npos) << got;
  EXPECT_NE(got.find(CertPem(c)), std::string::npos) << got;
}

}  // namespace

}  // namespace orv::fileserver
