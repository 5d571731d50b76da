#include "actions/queries/query_message.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "trust/masthead/header_set_maker.h"
#include "trust/masthead/masthead_reading.h"
#include "trust/masthead/signature_policy.h"
#include "trust/mime/relevance_guard.h"
#include "testing/foundation/test_support.h"
#include "testing/trust/crypto_fixtures.h"
#include "testing/trust/masthead_fixtures.h"
#include "trust/signatures/signed_message.h"
#include "trust/signatures/site_certificates.h"

using namespace orv::filelist;

namespace orv::queries {

using namespace orv::crypto;
using namespace orv::masthead;
using namespace orv::mime;
using namespace orv::signatures;
using namespace orv::base;
using namespace orv::files;

namespace {

const char NL[] = "\r\n";

std::string Content(const std::string& head, const std::string& parts,
                    const std::string& type = "multipart/digest; boundary=\"q\"") {
  return head + "content-type: " + type + NL + NL + parts + "--q--" + NL;
}

std::string Part(const std::string& body,
                 const std::string& type = "application/x-velkor-devuvazi-property-reference") {
  return std::string("--q") + NL + "content-type: " + type + NL + NL + body + NL;
}

class QueryMessageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ORV_REQUIRE_TOOL("openssl");
    StartCryptoForTests();
    MastheadHeaderSet headers;
    GuardReceiverBase guard;
    MastheadHeaderSetMaker maker(guard);
    MastheadSignaturePolicy mastheadPolicy;
    ReadMasthead(FileLocation(TextRef(MastheadFixtures::The().File("action.masthead"))),
                 maker(headers, 2), MessageReceiver::Ignore(), keys,
                 mastheadPolicy(headers, MastheadTypeSet(7)));
    policy = std::make_unique<FastQuestionSignaturePolicy>();
    policy->SetKeys(keys);
  }

  // The content signed detached by a certificate of the example deployment.
  std::string Signed(const std::string& content, const std::string& signer = "operator",
                     const std::string& chain = "owner-chain.pem") {
    const ExampleDeployment& d = ExampleDeployment::The();
    WriteFile(dir.File("content"), content);
    return Openssl("smime -sign -binary -md sha256 -in " + ShellQuote(dir.File("content")) +
                   " -signer " + ShellQuote(d.File(signer + ".pem")) + " -inkey " +
                   ShellQuote(d.File(signer + ".key")) + " -certfile " + ShellQuote(d.File(chain)));
  }

  FastQuery Read(const std::string& message, std::uint32_t id = 42) {
    FastQuery q;
    q.id = id;
    ReadQueryMessage(ConstData(message.data(), message.size()), *policy, q);
    return q;
  }

  TempFolder dir;
  SignatureSet keys;
  std::unique_ptr<FastQuestionSignaturePolicy> policy;
};

}  // namespace

TEST_F(QueryMessageTest, TheFieldsAndPartsOfAnOperatorsQueryFillTheRecord) {
  const std::string head = std::string("Query-ID: 42") + NL + "x-applicable-when: true" + NL +
                           "X-Applicable-When: exists file \"/etc\"" + NL +
                           "x-applicable-when: 1 = 1" + NL + "query-issuer-name: first" + NL +
                           "query-issuer-name: second" + NL + "query-issuer-ismo: 1" + NL +
                           "query-context-islc: 0" + NL + "x-other: ignored" + NL;
  const FastQuery q = Read(Signed(Content(head, Part("names of files") + Part("a\r\nb"))));
  EXPECT_EQ(q.applicability, (std::vector<std::string>{"true", "exists file \"/etc\"", "1 = 1"}));
  EXPECT_EQ(q.questions, (std::vector<std::string>{"names of files", "a\r\nb"}));
  EXPECT_EQ(q.issuerName, "second");
  EXPECT_TRUE(q.IsForMasterOperator());
  EXPECT_FALSE(q.IsForLocalClient());
}

TEST_F(QueryMessageTest, MalformedAndWronglySignedMessagesAreRefused) {
  const std::string head = std::string("query-id: 42") + NL;
  const std::string good = Content(head, Part("1"));
  struct Case {
    const char* name;
    std::function<std::string()> message;
    std::function<void(const std::string&)> refused;
  };
  auto format = [this](const std::string& m) { EXPECT_THROW(Read(m), InvalidQuestionFormat); };
  auto id = [this](const std::string& m) { EXPECT_THROW(Read(m), InvalidQuestionID); };
  // Refused by the policy, for the reason given.
  auto refusedFor = [this](const char* reason) {
    return [this, reason](const std::string& m) {
      try {
        Read(m);
        ADD_FAILURE() << "read";
      } catch (const NoAuthorizedSignature& e) {
        EXPECT_NE(std::string(e.what()).find(reason), std::string::npos) << e.what();
      }
    };
  };
  const Case cases[] = {
      {"unsigned", [&] { return good; }, format},
      {"a part of another type", [&] { return Signed(Content(head, Part("1", "text/plain"))); },
       format},
      {"content of another type",
       [&] { return Signed(Content(head, Part("1"), "multipart/mixed; boundary=\"q\"")); }, format},
      {"id with a leading zero",
       [&] { return Signed(Content(std::string("query-id: 042") + NL, Part("1"))); }, id},
      {"no id", [&] { return Signed(Content("", Part("1"))); }, id},
      {"another id", [&] { return Signed(Content(std::string("query-id: 43") + NL, Part("1"))); },
       id},
      {"signed by the owner", [&] { return Signed(good, "owner", "registrar-chain.pem"); },
       refusedFor("FileListSignatureAuthorizationDenied")},
      {"signed by the operator's deputy",
       [&] { return Signed(good, "deputy", "operator-chain.pem"); },
       refusedFor("CertificateNotAuthorizedToPublish")},
      {"changed after signing",
       [&] {
         std::string m = Signed(good);
         const std::size_t at = m.find("query-id: 42");
         m.replace(at, 12, "query-id: 24");
         return m;
       },
       refusedFor("PKCS7SignatureVerifyFailed")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.refused(c.message());
  }
  // The same message signed by the operator reads.
  EXPECT_EQ(Read(Signed(good)).questions, std::vector<std::string>{"1"});
}

TEST_F(QueryMessageTest, WithoutTheMastheadsKeysNothingIsAuthorized) {
  FastQuestionSignaturePolicy bare;
  FastQuery q;
  q.id = 42;
  const std::string m = Signed(Content(std::string("query-id: 42") + NL, Part("1")));
  EXPECT_ANY_THROW(ReadQueryMessage(ConstData(m.data(), m.size()), bare, q));
}

}  // namespace orv::queries
