/*
 * Runs ReadMasthead over fixture files, with a recording header receiver and a policy that accepts
 * what the built-in root verifies, and compares the fields, part positions and signer counts that
 * come out. Several tests look at the receivers after an exception, since they are filled before
 * the signers are judged. The last tests leave out the signature layer and feed text straight to
 * MastheadMaker, to reach its nesting limit and its content type check.
 */
#include "trust/masthead/masthead_reading.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "foundation/base/time/parsing_failure.h"
#include "trust/masthead/masthead_maker.h"
#include "foundation/files/open_file.h"
#include "trust/masthead/header_set_maker.h"
#include "trust/masthead/part_locator.h"
#include "trust/masthead/signature_policy.h"
#include "testing/trust/crypto_fixtures.h"
#include "testing/trust/masthead_fixtures.h"
#include "trust/signatures/builtin_certificates.h"
#include "trust/signatures/signed_message.h"

namespace orv::masthead {

using namespace orv::crypto;
using namespace orv::mime;
using namespace orv::signatures;
using namespace orv::base;
using namespace orv::files;

namespace {

// Every field the reader hands over since the last Reset, as "name=value".
class RecordedHeaders : public MastheadHeaderReceiver {
 public:
  // Dropping the fields here is what keeps those of a wrapping entity out of the result; the
  // counter lets a test see how many times that happened.
  void Reset() override {
    fields.clear();
    ++resets;
  }
  DataReceiver& StartField(std::uint64_t, ConstData name) override {
    fields.push_back(std::string(reinterpret_cast<const char*>(name.Start()), name.Length()) + "=");
    // A pointer into the vector is good only until the next push_back. That comes with the next
    // StartField, which sets the target anew, so a value must be complete before another field
    // starts.
    value_.target = &fields.back();
    return value_;
  }

  std::vector<std::string> fields;
  int resets = 0;

 private:
  struct Value : DataReceiver {
    using DataReceiver::Receive;
    void Start() override {}
    // Appends, since a value may come in several pieces and "name=" already stands in the string.
    void Receive(ConstData d) override {
      target->append(reinterpret_cast<const char*>(d.Start()), d.Length());
    }
    void ReceiveEnd() override {}
    std::string* target = nullptr;
  } value_;
};

// Trusts the built-in roots and accepts every chain they verify.
class AnyChainPolicy : public PKCS7SignaturePolicy {
 public:
  // Ignoring time errors keeps the outcome from depending on the day the tests run.
  AnyChainPolicy() {
    AddTrustedCertificate(Velkor4096Certificate().Get());
    IgnoreTimeErrors();
  }
  // Refusals are exceptions, so returning normally accepts the signer.
  void CheckAuthorization(const PKCS7SignaturePolicyParameter&) const override {}
};

class Reading : public ::testing::Test {
 protected:
  void SetUp() override {
    ORV_REQUIRE_TOOL("openssl");
    StartCryptoForTests();
    policy = std::make_unique<AnyChainPolicy>();
  }
  static std::string Path(const std::string& name) { return MastheadFixtures::The().File(name); }
  static std::string Bytes(const std::string& name) { return MastheadFixtures::The().Bytes(name); }

  RecordedHeaders headers;
  MastheadPartSet parts;
  MastheadPartLocator locator;
  SignatureSet signatures;
  std::unique_ptr<AnyChainPolicy> policy;  // made once the crypto library runs
};

TEST_F(Reading, EverySourceGivesTheSignedContentsFieldsAndParts) {
  std::string bytes = Bytes("action.masthead");
  ReadMasthead(LocationAt(Path("action.masthead")), headers, locator(parts), signatures, *policy);
  // Copies of what the file overload gave, the yardstick for the other three sources.
  const std::vector<std::string> fields = headers.fields;
  const MastheadPartSet located = parts;
  EXPECT_EQ(headers.resets, 2);   // bound, then the signed content starts
  ASSERT_EQ(fields.size(), 40u);  // every header line but Content-Type
  EXPECT_EQ(fields.front(), "x-organization-common-name=Example%20Org%20Common");
  EXPECT_EQ(fields.back(), "x-orv-client-certificate-refresh-before=5 days");
  EXPECT_EQ(signatures.AuthorizedSignerCount(), 1u);
  EXPECT_FALSE(located.operatorList.IsEmpty());

  // New receivers and a new signature set for each source, so that equal results cannot be
  // leftovers of an earlier read.
  auto again = [&](auto read) {
    RecordedHeaders h;
    MastheadPartSet p;
    SignatureSet s;
    read(h, locator(p), s);
    EXPECT_EQ(h.fields, fields);
    EXPECT_EQ(p, located);
    EXPECT_EQ(s.AuthorizedSignerCount(), 1u);
  };
  again([&](RecordedHeaders& h, MessageReceiver& p, SignatureSet& s) {
    ReadMasthead(bytes, h, p, s, *policy);
  });
  again([&](RecordedHeaders& h, MessageReceiver& p, SignatureSet& s) {
    ReadMasthead(TextRef(bytes), h, p, s, *policy);
  });
  again([&](RecordedHeaders& h, MessageReceiver& p, SignatureSet& s) {
    FileReadingPath path(LocationAt(Path("action.masthead")), false);
    FileReader reader(path, 0);
    ReadMasthead(reader, h, p, s, *policy);
  });
}

// The read succeeds and finds a description, so the empty field list is the sole sign that fields
// outside the signed content were left out.
TEST_F(Reading, OnlyTheSignedContentsFieldsAreRead) {
  ReadMasthead(Bytes("outer-headers.masthead"), headers, locator(parts), signatures, *policy);
  EXPECT_TRUE(headers.fields.empty());
  EXPECT_EQ(signatures.AuthorizedSignerCount(), 1u);
  EXPECT_FALSE(parts.description.IsEmpty());
}

TEST_F(Reading, ASignedContentInsideIsUnwrapped) {
  ReadMasthead(Bytes("wrapped.masthead"), headers, locator(parts), signatures, *policy);
  // One reset more than for the plain masthead: at binding, at the wrapping content and at the
  // inner one.
  EXPECT_EQ(headers.resets, 3);  // the wrapping entity's fields were dropped
  ASSERT_EQ(headers.fields.size(), 40u);
  EXPECT_EQ(headers.fields.front(), "x-organization-common-name=Example%20Org%20Common");
  EXPECT_FALSE(parts.operatorList.IsEmpty());
}

// The main check is that no NotAMasthead is thrown; the field shows that the header was read as
// usual.
TEST_F(Reading, TheTypeParameterIgnoresCase) {
  ReadMasthead(Bytes("capital-type.masthead"), headers, locator(parts), signatures, *policy);
  EXPECT_EQ(headers.fields.front(), "organization=Example Org");
}

TEST_F(Reading, AnUntrustedRootIsRefusedAfterTheWholeFileWasRead) {
  EXPECT_THROW(
      ReadMasthead(Bytes("untrusted-root.masthead"), headers, locator(parts), signatures, *policy),
      NoAuthorizedSignature);
  // All 40 fields and the image are there in spite of the exception: filled receivers are no proof
  // that the masthead was accepted.
  EXPECT_EQ(headers.fields.size(), 40u);
  EXPECT_FALSE(parts.image.IsEmpty());
}

TEST_F(Reading, ATamperedPartFailsTheSignature) {
  EXPECT_THROW(
      ReadMasthead(Bytes("tampered.masthead"), headers, locator(parts), signatures, *policy),
      NoAuthorizedSignature);
  // The untrusted root raises the same exception type; the count of 0 shows that here the
  // signature itself did not verify.
  EXPECT_EQ(signatures.VerifiedSignerCount(), 0u);
}

// The readers take the masthead's parts from its bytes, which must then break into the lines
// that were verified: a lone CR, a break to the line stage but none to a PEM reader, is
// refused, as the command line's verification refuses it.
TEST_F(Reading, ALoneCarriageReturnIsRefused) {
  std::string root = ShellQuote(ExampleDeployment::The().File("root.pem"));
  // The control case: the same command and root accept the good masthead, so the failure below
  // comes from the file and not from the setup.
  EXPECT_NO_THROW(Openssl("smime -verify -CAfile " + root + " -in " +
                          ShellQuote(Path("action.masthead")) + " -out /dev/null"));
  EXPECT_THROW(Openssl("smime -verify -CAfile " + root + " -in " +
                       ShellQuote(Path("lone-cr.masthead")) + " -out /dev/null"),
               std::runtime_error);
  EXPECT_THROW(
      ReadMasthead(Bytes("lone-cr.masthead"), headers, locator(parts), signatures, *policy),
      MastheadLineBreakRefused);
  EXPECT_THROW(ReadMasthead(LocationAt(Path("lone-cr.masthead")), headers, locator(parts),
                            signatures, *policy),
               MastheadLineBreakRefused);
  // A CR that ends the file is lone too; CR LF split across chunks is one break.
  std::string bytes = Bytes("action.masthead");
  // No byte follows this CR, so Receive can only note it and ReceiveEnd raises the refusal.
  EXPECT_THROW(ReadMasthead(bytes + "\r", headers, locator(parts), signatures, *policy),
               MastheadLineBreakRefused);
  // The receivers and the set still hold what the refused reads left, and a good read through them
  // succeeds.
  EXPECT_NO_THROW(ReadMasthead(bytes, headers, locator(parts), signatures, *policy));
}

// The first two inputs fail at the outer message, which is not multipart/signed. The third is
// signed and gets as far as the type of its content.
TEST_F(Reading, WhatIsNotAMastheadIsRefused) {
  EXPECT_THROW(ReadMasthead(std::string("Subject: plain\r\n\r\nA plain message.\r\n"), headers,
                            locator(parts), signatures, *policy),
               NotASignedMessage);
  EXPECT_THROW(ReadMasthead(Bytes("action.content"), headers, locator(parts), signatures, *policy),
               NotASignedMessage);
  EXPECT_THROW(
      ReadMasthead(Bytes("not-masthead.masthead"), headers, locator(parts), signatures, *policy),
      NotAMasthead);
}

// RecordedHeaders takes any value, so the real header set maker is bound here: it parses the
// interval, and its exception leaves ReadMasthead unchanged.
TEST_F(Reading, AnIntervalOutsideTheGrammarFailsTheRead) {
  MastheadHeaderSet set;
  GuardReceiverBase guard;
  MastheadHeaderSetMaker maker(guard);
  EXPECT_THROW(ReadMasthead(Bytes("bad-interval.masthead"), maker(set, 2), locator(parts),
                            signatures, *policy),
               ParsingFailure);
}

TEST_F(Reading, AMissingFileFailsWithTheFileError) {
  EXPECT_ANY_THROW(
      ReadMasthead(LocationAt(Path("no-such-file")), headers, locator(parts), signatures, *policy));
  EXPECT_TRUE(headers.fields.empty());
}

// A masthead's signed content wrapped in depth multipart/signed entities.
std::string Wrapped(unsigned depth) {
  std::string entity =
      "Content-Type: multipart/related; type=\"Application/x-Pragle-Site-Masthead\"; "
      "boundary=r\r\nx-pragle-site-name: deep\r\n\r\n--r\r\n\r\npart\r\n--r--";
  // Each level has a boundary of its own, so that an inner delimiter does not end an outer part.
  // Depth 2 gives w2 around w1 around r; depth 0 leaves the bare masthead entity.
  for (unsigned k = 1; k <= depth; ++k) {
    std::string b = "w" + std::to_string(k);
    entity = "Content-Type: multipart/signed; boundary=" + b + "\r\n\r\n--" + b + "\r\n" + entity +
             "\r\n--" + b + "\r\n\r\nsignature\r\n--" + b + "--";
  }
  return entity;
}

// Starts at the masthead stage, without the outer signed message, so depth counts just the levels
// that MastheadMaker has to unwrap. The count is added to parts, which the caller must set to zero
// first.
std::vector<std::string> ReadWrapped(unsigned depth, int& parts) {
  class Parts : public LineReceiver {
   public:
    explicit Parts(int& n) : n_(n) {}
    // Counts how often the body receiver is started; the content itself is dropped.
    void Start(std::uint64_t) override { ++n_; }
    void Receive(ConstData) override {}
    void ReceiveLineBreak(Range<unsigned long long>) override {}
    void ReceiveEnd(std::uint64_t) override {}

   private:
    int& n_;
  } body(parts);
  RecordedHeaders headers;
  MastheadMaker maker;
  MessageMaker content(maker(headers, body));
  LineMaker lines(content);
  std::string text = Wrapped(depth);
  StartReceiveAndEnd(lines, ConstData(text.data(), text.size()));
  return headers.fields;
}

// Tests both sides of the limit: maxUnwrapped levels still give the inner field, one more throws.
TEST(MastheadMaker, UnwrappingIsBounded) {
  int parts = 0;
  EXPECT_EQ(ReadWrapped(MastheadMaker::maxUnwrapped, parts),
            std::vector<std::string>{"x-pragle-site-name=deep"});
  // Each wrapping level has a "signature" part too; a count of 1 shows that those do not reach the
  // body receiver.
  EXPECT_EQ(parts, 1);
  EXPECT_THROW(ReadWrapped(MastheadMaker::maxUnwrapped + 1, parts), MIMENestingTooDeep);
}

TEST(MastheadMaker, OtherContentTypesAreNotMastheads) {
  // The masthead message reader alone, fed a signed content of another type.
  RecordedHeaders headers;
  MastheadMaker maker;
  MessageMaker content(maker(headers, LineReceiver::Ignore()));
  LineMaker lines(content);
  std::string text =
      "Content-Type: multipart/related; type=\"text/html\"; boundary=b\r\n"
      "organization: x\r\n\r\n--b\r\n\r\npart\r\n--b--\r\n";
  EXPECT_THROW(StartReceiveAndEnd(lines, ConstData(text.data(), text.size())), NotAMasthead);
  // Content-Type comes first in the text, yet the field after it was recorded: the type is not
  // judged before the following header line is delivered, so a refused content can leave fields
  // behind.
  EXPECT_EQ(headers.fields, std::vector<std::string>{"organization=x"});
  EXPECT_TRUE(MastheadMaker::MastheadContentType() ==
              ConstData("Application/x-Pragle-Site-Masthead"));
}

}  // namespace

}  // namespace orv::masthead
