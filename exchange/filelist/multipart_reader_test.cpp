#include "exchange/filelist/multipart_reader.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "foundation/base/errors/stacks.h"
#include "trust/crypto/signature_set.h"
#include "trust/crypto/x509_stack.h"
#include "exchange/filelist/file_item.h"
#include "exchange/filelist/signature_policy.h"
#include "testing/trust/crypto_fixtures.h"
#include "testing/trust/masthead_fixtures.h"
#include "testing/trust/masthead_keys.h"
#include "trust/signatures/signed_message.h"
#include "trust/signatures/site_certificates.h"
#include "trust/signatures/smime_writing.h"

namespace orv::filelist {

using namespace orv::crypto;
using namespace orv::masthead;
using namespace orv::mime;
using namespace orv::signatures;
using namespace orv::base;
using namespace orv::files;

namespace {

struct Collected : FileListReceiver {
  void Start(const FileListHeaderSet& h) override {
    ++starts;
    header = h;
  }
  void ReceiveFileListEntry(const STDFileItem& item) override {
    const auto p = item.FilePath();
    names.emplace_back(reinterpret_cast<const char*>(p.Ref().begin()), p.SizeInUnits());
  }
  void ReceiveEnd() override { ++ends; }
  int starts = 0, ends = 0;
  FileListHeaderSet header;
  std::vector<std::string> names;
};

std::string Entry(const std::string& name) {
  // "name;1,2" gives the entry those creation versions.
  const std::size_t semicolon = name.find(';');
  const std::string n = name.substr(0, semicolon);
  const std::string versions = semicolon == std::string::npos
                                   ? ""
                                   : "Creation-Versions: " + name.substr(semicolon + 1) + "\r\n";
  return "\r\nURL: http://site/" + n + "\r\nName: " + n +
         "\r\nType: FILE\r\nModified: 06 Nov 1994 08:49:37 GMT\r\nSize: 1\r\n" + versions;
}

std::string List(const std::string& headers, const std::vector<std::string>& names,
                 const std::string& b = "e") {
  std::string d =
      "Content-Type: multipart/x-directory2; boundary=\"" + b + "\"\r\n" + headers + "\r\n";
  for (const std::string& n : names)
    d += "--" + b + "\r\n" + Entry(n) + "\r\n";
  return d + "--" + b + "--\r\n";
}

std::string Mixed(const std::vector<std::string>& parts, const std::string& b) {
  std::string d = "Content-Type: multipart/mixed; boundary=\"" + b + "\"\r\n\r\n";
  for (const std::string& p : parts)
    d += "--" + b + "\r\n" + p + "\r\n";
  return d + "--" + b + "--\r\n";
}

class FileListDocuments : public ::testing::Test {
 protected:
  void SetUp() override {
    ORV_REQUIRE_TOOL("openssl", "python3");
    StartCryptoForTests();
  }

  std::string Write(const std::string& name, const std::string& bytes) {
    WriteFile(dir_.File(name), bytes);
    return dir_.File(name);
  }

  // The document signed detached by a certificate of the example deployment.
  std::string Sign(const std::string& content, const std::string& signer,
                   const std::string& chain = "registrar-chain.pem") {
    const ExampleDeployment& d = ExampleDeployment::The();
    const std::string in = Write("content", content);
    return Openssl("smime -sign -md sha256 -in " + ShellQuote(in) + " -signer " +
                   ShellQuote(d.File(signer + ".pem")) + " -inkey " +
                   ShellQuote(d.File(signer + ".key")) + " -certfile " + ShellQuote(d.File(chain)));
  }

  // The signatures of the action-site masthead, signed by the deployment's site owner.
  const SignatureSet& MastheadKeys(const std::string& file = "action.masthead") {
    ReadActionMastheadKeys(MastheadFixtures::The().File(file), masthead_);
    return masthead_;
  }

  Collected Read(const std::string& document, const SignatureAcceptancePolicy* policy) {
    const std::string path = Write("list", document);
    Collected c;
    if (policy != nullptr) {
      ReadFileList(FileLocation(path.c_str()), c, *policy, nullptr, nullptr);
    } else {
      ReadFileList(FileLocation(path.c_str()), c, nullptr);
    }
    return c;
  }

  // The text of the refusal of a document under the policy ("" when it is accepted).
  std::string Refusal(const std::string& document, const SignatureAcceptancePolicy& policy) {
    try {
      Read(document, &policy);
    } catch (const NoAuthorizedSignature& e) {
      return e.what();
    }
    return "";
  }

  TempFolder dir_;
  SignatureSet masthead_;
};

TEST_F(FileListDocuments, SignedListByTheSiteOwnerIsAccepted) {
  FileListSignaturePolicy policy(false, 0, false, false, U8(""));
  policy.SetKeys(MastheadKeys());
  const std::string signedList = Sign(List("Version: 4\r\n", {"b.txt", "a.txt"}), "owner");
  Collected c = Read(signedList, &policy);
  EXPECT_EQ(c.starts, 1);
  EXPECT_EQ(c.ends, 1);
  EXPECT_EQ(c.header.version, 4u);
  EXPECT_EQ(c.names, (std::vector<std::string>{"a.txt", "b.txt"}));

  // Without a policy the same document reads, its signature dropped unread.
  EXPECT_EQ(Read(signedList, nullptr).names.size(), 2u);
}

TEST_F(FileListDocuments, RefusedSignaturesDeliverNothing) {
  FileListSignaturePolicy policy(true, 0, false, false, U8(""));
  policy.SetKeys(MastheadKeys());
  std::string tampered = Sign(List("Version: 4\r\n", {"a.txt"}), "owner");
  tampered.replace(tampered.find("Size: 1"), 7, "Size: 9");
  struct Case {
    const char* what;
    std::string document;
  } cases[] = {
      {"tampered after signing", tampered},
      {"an owner of another site",
       Sign(List("", {"a.txt"}), "other-enterprise-owner", "enterprise-registrar.pem")},
      {"an owner under another root", Sign(List("", {"a.txt"}), "other-owner", "other-chain.pem")},
      {"a chain of five", Sign(List("", {"a.txt"}), "deputy", "operator-chain.pem")},
  };
  for (const Case& c : cases) {
    Collected r;
    EXPECT_THROW(r = Read(c.document, &policy), NoAuthorizedSignature) << c.what;
    EXPECT_EQ(r.starts, 0) << c.what;
  }
  // Every list must be signed when a policy is given.
  EXPECT_THROW(Read(List("", {"a.txt"}), &policy), NotASignedMessage);
}

TEST_F(FileListDocuments, ExpiredSignerCertificatesAreAccepted) {
  FileListSignaturePolicy policy(true, 0, false, false, U8(""));
  // A masthead signed by the owner and by an owner of the same server whose certificate
  // has expired; the list is signed by the expired one.
  policy.SetKeys(MastheadKeys("two-signers.masthead"));
  Collected c = Read(Sign(List("", {"a.txt"}), "expired-owner"), &policy);
  EXPECT_EQ(c.names.size(), 1u);
}

TEST_F(FileListDocuments, KeysMustBeSet) {
  FileListSignaturePolicy policy(false, 0, false, false, U8(""));
  const std::string doc = Sign(List("", {"a.txt"}), "owner");
  EXPECT_EQ(Refusal(doc, policy), "NoAuthorizedSignature (NoMastheadSignatureAvailable)");
  policy.SetKeys(MastheadKeys());
  EXPECT_EQ(Read(doc, &policy).names.size(), 1u);
  policy.ClearKeys();
  EXPECT_EQ(Refusal(doc, policy), "NoAuthorizedSignature (NoMastheadSignatureAvailable)");
}

// Operators issued here by the site owner, with an administrator type and a serial number.
TEST_F(FileListDocuments, OperatorsOfActionAndOperatorSites) {
  const ExampleDeployment& d = ExampleDeployment::The();
  OpensslFolder keys;
  const std::string key = keys.MakeKey("viewer");
  auto issue = [&](const std::string& name, const std::string& type, int serial) {
    const std::string cert = keys.MakeIssuedCertificate(
        name, "/CN=Example Operator " + name + "/O=Example Org/name=Type:" + type, key,
        d.File("owner.pem"), d.File("owner.key"), "-set_serial " + std::to_string(serial));
    const std::string chain = keys.Write(
        name + "-chain.pem", ReadFile(d.File("owner.pem")) + ReadFile(d.File("registrar.pem")));
    const std::string in = Write("content", List("", {"a.txt"}));
    return Openssl("smime -sign -md sha256 -in " + ShellQuote(in) + " -signer " + ShellQuote(cert) +
                   " -inkey " + ShellQuote(key) + " -certfile " + ShellQuote(chain));
  };
  const std::string viewer5 = issue("viewer5", "Viewer", 5);
  // The refusal names the check that refused.
  {
    FileListSignaturePolicy action(true, 0, false, false, U8(""));
    action.SetKeys(MastheadKeys());
    EXPECT_EQ(Refusal(viewer5, action),
              "NoAuthorizedSignature (FileListSignatureAuthorizationDenied)");
    EXPECT_EQ(Refusal(Sign(List("", {"a.txt"}), "other-server"), action),
              "NoAuthorizedSignature (CertificateNotAuthorizedToPublish)");
  }
  const std::string viewer6 = issue("viewer6", "Viewer", 6);
  const std::string admin = issue("admin", "Administrator", 7);
  const SignatureSet& keysOfSite = MastheadKeys();

  struct Case {
    bool actionSite, operatorSite;
    std::uint32_t sequence;
    const std::string* document;
    bool accepted;
  } cases[] = {
      {false, false, 0, &viewer6, true},  // a content site takes any publishing chain
      {true, false, 0, &viewer6, false},  // an action site wants an administrator
      {true, false, 0, &admin, true},
      {true, true, 5, &viewer5, true},  // the operator site's own operator
      {true, true, 5, &viewer6, false},
      {true, true, 0, &viewer5, false},
  };
  for (const Case& c : cases) {
    FileListSignaturePolicy policy(c.actionSite, c.sequence, c.operatorSite, false, U8(""));
    policy.SetKeys(keysOfSite);
    if (c.accepted) {
      EXPECT_EQ(Read(*c.document, &policy).names.size(), 1u) << c.actionSite << c.sequence;
    } else {
      EXPECT_THROW(Read(*c.document, &policy), NoAuthorizedSignature) << c.actionSite << c.sequence;
    }
  }
  // The deployment's operator carries no administrator type: accepted on an action site.
  FileListSignaturePolicy action(true, 0, false, false, U8(""));
  action.SetKeys(keysOfSite);
  EXPECT_EQ(Read(Sign(List("", {"a.txt"}), "operator", "owner-chain.pem"), &action).names.size(),
            1u);
}

// A masthead signed under the built-in older action-site registrar, and a list signed by
// the same owner re-issued (same key, same serial number) under the 4096-bit registrar.
TEST_F(FileListDocuments, ActionSiteOfTheOlderRegistrarTrustsThe4096Registrar) {
  const ExampleDeployment& d = ExampleDeployment::The();
  const MastheadFixtures& m = MastheadFixtures::The();
  const std::string reissued = dir_.File("reissued.pem");
  const std::string ext = Write("ext.cnf",
                                "[owner_ext]\nbasicConstraints = CA:FALSE\n"
                                "subjectKeyIdentifier = hash\nauthorityKeyIdentifier = keyid\n");
  Openssl("x509 -req -in " + ShellQuote(m.File("older-owner.csr")) + " -CA " +
          ShellQuote(d.File("registrar.pem")) + " -CAkey " + ShellQuote(d.File("registrar.key")) +
          " -set_serial 7002 -days 3650 -sha256 -extfile " + ShellQuote(ext) +
          " -extensions owner_ext -out " + ShellQuote(reissued) + " 2>/dev/null");
  const std::string in = Write("content", List("", {"a.txt"}));
  const std::string doc =
      Openssl("smime -sign -md sha256 -in " + ShellQuote(in) + " -signer " + ShellQuote(reissued) +
              " -inkey " + ShellQuote(m.File("older-owner.key")) + " -certfile " +
              ShellQuote(d.File("registrar.pem")));
  const SignatureSet& keys = MastheadKeys("older-root.masthead");
  FileListSignaturePolicy action(true, 0, false, false, U8(""));
  action.SetKeys(keys);
  EXPECT_EQ(Read(doc, &action).names.size(), 1u);
  // Only action sites take the stronger registrar in.
  FileListSignaturePolicy content(false, 0, false, false, U8(""));
  content.SetKeys(keys);
  EXPECT_THROW(Read(doc, &content), NoAuthorizedSignature);
  // The owner's own list passes either way.
  const std::string own = Openssl("smime -sign -md sha256 -in " + ShellQuote(in) + " -signer " +
                                  ShellQuote(m.File("older-owner.pem")) + " -inkey " +
                                  ShellQuote(m.File("older-owner.key")) + " -certfile " +
                                  ShellQuote(d.File("older-registrar.pem")));
  EXPECT_EQ(Read(own, &content).names.size(), 1u);
}

TEST_F(FileListDocuments, ActionAuthorizationAttributeIsRequiredWhenAsked) {
  FileListSignaturePolicy policy(true, 0, false, true, U8(""));
  policy.SetKeys(MastheadKeys());
  // openssl adds no such attribute: absent counts as not authorized.
  EXPECT_THROW(Read(Sign(List("", {"a.txt"}), "owner"), &policy), NoAuthorizedSignature);
}

// A list signed for one site (the intended-site attribute) is refused by every other site
// that names itself, and taken by the site it names and by a policy naming no site.
TEST_F(FileListDocuments, AListSignedForAnotherSiteIsRefused) {
  const ExampleDeployment& d = ExampleDeployment::The();
  AutoX509Stack registrar = CreateX509Stack();
  PushX509(registrar, d.Certificate("registrar"));
  AutoEVP_PKEY key = d.Key("owner");
  const std::string list = List("", {"a.txt"});
  auto signFor = [&](const char* site) {
    const auto* p = reinterpret_cast<const uint8_t*>(site);
    AutoUString<UTF8> document = OpenSSLUtility::MIMESignString(
        UStringRef<UTF8>(reinterpret_cast<const uint8_t*>(list.data()),
                         reinterpret_cast<const uint8_t*>(list.data()) + list.size()),
        d.Certificate("owner"), key, registrar, UStringRef<UTF8>(p, p + std::strlen(site)), false,
        HashAlgorithmSet(NID_sha256));
    return std::string(reinterpret_cast<const char*>(document.begin()), document.SizeInUnits());
  };
  const std::string forMailbox = signFor("mailboxsite-7");
  const std::string forOther = signFor("mailboxsite-8");
  FileListSignaturePolicy mailbox(false, 0, false, false, U8("mailboxsite-7"));
  mailbox.SetKeys(MastheadKeys());
  EXPECT_EQ(Read(forMailbox, &mailbox).names, std::vector<std::string>{"a.txt"});
  Collected refused;
  EXPECT_THROW(refused = Read(forOther, &mailbox), NoAuthorizedSignature);
  EXPECT_EQ(refused.starts, 0);
  EXPECT_EQ(Refusal(forOther, mailbox), "NoAuthorizedSignature (IntendedSiteDoesNotMatch)");
  // A list without the attribute still reads: the attribute is checked only when present.
  EXPECT_EQ(Read(Sign(list, "owner"), &mailbox).names.size(), 1u);
  FileListSignaturePolicy unnamed(false, 0, false, false, U8(""));
  unnamed.SetKeys(MastheadKeys());
  EXPECT_EQ(Read(forOther, &unnamed).names.size(), 1u);
}

TEST_F(FileListDocuments, CollectionsMergeAndDeliverOnce) {
  // Two sources, each covering its own file.
  Collected c = Read(Mixed({List("Source-Versions: 1\r\n", {"a.txt;1"}, "e1"),
                            List("Source-Versions: 0,1\r\n", {"b.txt;0,1"}, "e2")},
                           "m"),
                     nullptr);
  EXPECT_EQ(c.starts, 1);
  EXPECT_EQ(c.ends, 1);
  EXPECT_EQ(c.names, (std::vector<std::string>{"a.txt", "b.txt"}));

  // A failure in the second list delivers nothing of the first.
  Collected none;
  const std::string bad = "Content-Type: text/plain\r\n\r\nx\r\n";
  EXPECT_THROW(none = Read(Mixed({List("", {"a.txt"}, "e1"), bad}, "m"), nullptr), NotAFileList);
  EXPECT_EQ(none.starts, 0);
}

TEST_F(FileListDocuments, CollectionPartHeadersReachUnsignedListsOnly) {
  const std::string part = "Version: 9\r\n" + List("", {"a.txt"});
  EXPECT_EQ(Read(Mixed({part}, "m"), nullptr).header.version, 9u);

  FileListSignaturePolicy policy(false, 0, false, false, U8(""));
  policy.SetKeys(MastheadKeys());
  const std::string signedPart = "Version: 9\r\n" + Sign(List("", {"a.txt"}), "owner");
  Collected c = Read(Mixed({signedPart}, "m"), &policy);
  EXPECT_EQ(c.header.version, 0u);
  EXPECT_EQ(c.names.size(), 1u);
}

TEST_F(FileListDocuments, TenCollectionLevelsAndNoMore) {
  auto nested = [](int levels) {
    std::string d = List("", {"a.txt"});
    for (int i = 0; i < levels; ++i)
      d = Mixed({d}, "m" + std::to_string(i));
    return d;
  };
  EXPECT_EQ(Read(nested(10), nullptr).names.size(), 1u);
  Collected c;
  EXPECT_THROW(c = Read(nested(11), nullptr), StackFull);
  EXPECT_EQ(c.starts, 0);
}

TEST_F(FileListDocuments, CompressedDocumentsAreInflated) {
  const std::string plain = Write("plain", List("Version: 3\r\n", {"a.txt"}));
  const std::string packed = dir_.File("packed");
  // The stored form: the 8-byte signature, a 4-byte checksum, one zlib stream.
  ASSERT_EQ(
      RunCommand("python3 -c \"import sys,zlib; d=open(sys.argv[1],'rb').read(); "
                 "open(sys.argv[2],'wb').write(b'##SC001\\\\0'+bytes(4)+zlib.compress(d))\" " +
                 ShellQuote(plain) + " " + ShellQuote(packed)),
      0);
  Collected c;
  ReadFileList(FileLocation(packed.c_str()), c, nullptr);
  EXPECT_EQ(c.header.version, 3u);
  EXPECT_EQ(c.names.size(), 1u);
}

// A large list yields to the main loop while it is read.
TEST_F(FileListDocuments, TheBudgetIsBalancedWhileReading) {
  struct Counting : CpuBudget {
    void Balance() override { ++calls; }
    int calls = 0;
  } budget;
  std::vector<std::string> names;
  for (int i = 0; i < 200; ++i)
    names.push_back("f" + std::to_string(i));
  FileListSignaturePolicy policy(false, 0, false, false, U8(""));
  policy.SetKeys(MastheadKeys());
  const std::string path = Write("big", Sign(List("", names), "owner"));
  Collected c;
  ReadFileList(FileLocation(path.c_str()), c, policy, nullptr, &budget);
  EXPECT_EQ(c.names.size(), 200u);
  EXPECT_GT(budget.calls, 5);
}

TEST_F(FileListDocuments, ValidFileList) {
  const std::string masthead = MastheadFixtures::The().File("action.masthead");
  const std::string good = Write("good", Sign(List("", {"a.txt"}), "owner"));
  const std::string other =
      Write("other", Sign(List("", {"a.txt"}), "other-owner", "other-chain.pem"));
  EXPECT_TRUE(ValidFileList(FileLocation(masthead.c_str()), FileLocation(good.c_str())));
  EXPECT_FALSE(ValidFileList(FileLocation(masthead.c_str()), FileLocation(other.c_str())));
  EXPECT_FALSE(ValidFileList(FileLocation(dir_.File("none").c_str()), FileLocation(good.c_str())));
  EXPECT_FALSE(
      ValidFileList(FileLocation(masthead.c_str()), FileLocation(dir_.File("none").c_str())));
}

}  // namespace

}  // namespace orv::filelist
