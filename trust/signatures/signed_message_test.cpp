// The signed-message reader over the example deployment's S/MIME documents (made by
// `openssl smime -sign`) and variants of them: what reaches the content receiver, how many
// signatures and verified signers the set ends with, and the outcome under a policy, the
// same whether the message arrives whole or one byte at a time.

#include "trust/signatures/signed_message.h"

#include <gtest/gtest.h>

#include <openssl/err.h>

#include <string>
#include <vector>

#include "foundation/base/bytes/lines.h"
#include "foundation/base/bytes/message_maker.h"
#include "foundation/files/file_errors.h"
#include "testing/trust/crypto_fixtures.h"
#include "testing/trust/signed_documents.h"
#include "trust/signatures/revocation_store.h"

namespace orv::signatures {

using namespace orv::crypto;
using namespace orv::base;
using namespace orv::files;

namespace {

// Trusts the deployment's root and accepts every chain that reaches it.
class AnyChainPolicy : public PKCS7SignaturePolicy {
 public:
  // Time errors are ignored so that the validity dates of the example certificates do not decide
  // the outcome; the chain must still reach the given root.
  explicit AnyChainPolicy(X509* root) {
    AddTrustedCertificate(root);
    IgnoreTimeErrors();
  }
  // A policy refuses a signer by throwing, as Nobody does further down, so an empty body accepts.
  void CheckAuthorization(const PKCS7SignaturePolicyParameter&) const override {}
};

// What one reading gave: the content, the counts, the outcome.
struct Reading {
  // Stays empty when the reading throws, even if lines had already reached the receiver, because
  // ReadSignedMessage then returns nothing to assign.
  std::string content;
  unsigned signatures = 0;
  unsigned verified = 0;
  std::string outcome;  // "accepted" or the text of the exception

  bool operator==(const Reading&) const = default;
};

// Lets a failed EXPECT_EQ print both readings in a readable form.
std::ostream& operator<<(std::ostream& out, const Reading& r) {
  return out << "{content \"" << r.content << "\", " << r.signatures << " signatures, "
             << r.verified << " verified, " << r.outcome << "}";
}

// Runs the sequence a caller goes through: read and verify, authorize, then ask for the error.
// Failures derived from DebuggableException become the outcome text; other exceptions leave the
// function and fail the test.
Reading Read(const std::string& message, const SignatureAcceptancePolicy& policy,
             bool byteByByte = false, const STACK_OF(X509) * contextual = nullptr) {
  Reading reading;
  SignatureSet set;
  // Added before the reading, because signers are verified when the message ends, and a signer
  // whose certificate the message lacks has to be found by then.
  set.AddContextualCertificates(contextual);
  try {
    reading.content = ReadSignedMessage(message, set, byteByByte);
    reading.signatures = set.SignatureCount();
    reading.verified = set.VerifiedSignerCount();
    set.AuthorizeSigners(policy);
    set.ThrowAuthorizationError();
    reading.outcome = "accepted";
  } catch (const DebuggableException& e) {
    // Counted again, since the exception may have come from the reading itself, before the counts
    // above were taken. A message whose second signature part exceeds the bound ends here with 1
    // signature and 0 verified signers.
    reading.signatures = set.SignatureCount();
    reading.verified = set.VerifiedSignerCount();
    reading.outcome = StringOf(e.uwhat());
  }
  return reading;
}

// Changes the first occurrence only, so replacing "Content-Type:" in a document alters the message
// header and not the headers of its parts. A missing text throws, so that a case cannot pass on an
// unchanged message.
std::string Replace(std::string text, const std::string& from, const std::string& to) {
  std::size_t at = text.find(from);
  if (at == std::string::npos)
    throw std::runtime_error("no \"" + from + "\" in the text");
  return text.replace(at, from.size(), to);
}

std::string ReplaceAll(std::string text, const std::string& from, const std::string& to) {
  // The search resumes after the inserted text. Turning "\n" into "\r\n" needs this: in "a\nb" the
  // match at 1 gives "a\r\nb" and the search goes on at 3; resuming at 1 would find the same line
  // feed forever.
  for (std::size_t at = 0; (at = text.find(from, at)) != std::string::npos; at += to.size())
    text.replace(at, from.size(), to);
  return text;
}

// The last CR LF belongs to the content. The break directly before a delimiter line is not
// delivered, so the signed part holds one more break than a reader of the file might expect.
const char kContent[] = "Example content for the agent.\r\nA second line.\r\n";

class SignedMessage : public ::testing::Test {
 protected:
  void SetUp() override {
    // Comes first, so that a machine without the tool skips the test before the crypto library or
    // the example deployment is touched.
    ORV_REQUIRE_TOOL("openssl");
    StartCryptoForTests();
    root_ = ExampleDeployment::The().Certificate("root");
  }
  // GoogleTest calls TearDown even when SetUp skipped, hence the check. The revocation store is
  // shared through The(), so it is emptied to keep one test's entries from reaching the next.
  void TearDown() override {
    if (!IsSkipped())
      X509RevocationStore::The().Clear();
  }

  static std::string Bytes(const char* name) { return ExampleDeployment::The().Bytes(name); }
  // The action document with its signature part's header replaced.
  static std::string WithSignatureHeader(const std::string& header) {
    // The signed part and the encoded signature text stay as they were, so a changed outcome comes
    // from the header alone. The header passed in must end with a line feed; the one added here
    // makes the blank line that closes it.
    SignedMessageParts parts = SplitSignedMessage(Bytes("action.smime"));
    parts.parts.at(1) = header + "\n" + SplitSignaturePart(parts.parts.at(1)).body;
    return parts.Join();
  }
  // The action document with a signature part of that DER.
  static std::string WithSignatureDER(const std::string& der) {
    // The part's header is always a correct one, so the outcome depends on the structure inside.
    // The signed content is left alone.
    SignedMessageParts parts = SplitSignedMessage(Bytes("action.smime"));
    parts.parts.at(1) = MakeSignaturePart(
        "Content-Type: application/pkcs7-signature\nContent-Transfer-Encoding: base64\n", der);
    return parts.Join();
  }

  AutoX509 root_;
};

// An accepted message is also verified by `openssl smime -verify`, unless the peer cannot
// read its shape: it takes exactly two parts and a closing delimiter line.
struct Case {
  std::string name;
  std::string message;
  Reading expected;
  // Set to false for shapes the peer cannot parse. It matters only for accepted messages, as the
  // others are not shown to the peer.
  bool peerReadsIt = true;
};

// Each message is read twice with a fresh set. The second reading is compared with the first
// rather than with the expectation, so a failure there points at a dependence on how the bytes are
// split.
void CheckCases(const std::vector<Case>& cases, const SignatureAcceptancePolicy& policy) {
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Reading whole = Read(c.message, policy);
    EXPECT_EQ(whole, c.expected);
    EXPECT_EQ(Read(c.message, policy, true), whole) << "fed one byte at a time";
    // The comparison goes one way: what is accepted here must be accepted by the peer too, while a
    // refusal here says nothing about the peer.
    if (whole.outcome == "accepted" && c.peerReadsIt) {
      OpensslFolder dir;
      std::string file = dir.Write("message.smime", c.message);
      EXPECT_NO_THROW(Openssl("smime -verify -CAfile " +
                              ShellQuote(ExampleDeployment::The().File("root.pem")) + " -in " +
                              ShellQuote(file) + " -out /dev/null 2>/dev/null"))
          << "the peer refuses it";
    }
  }
}

// The outcome when the signer's digest was computed and does not match the content. A signer that
// could not be checked at all, for want of its certificate or of the digest it uses, gives
// NoVerifiedSignature instead.
const char kDigestFailure[] = "NoAuthorizedSignature (digest failure (PKCS7SignatureVerifyFailed))";

TEST_F(SignedMessage, TheDeploymentsDocumentsHaveTheirOutcomes) {
  const ExampleDeployment& d = ExampleDeployment::The();
  AnyChainPolicy policy(root_);
  // The two counts differ in kind: signatures are PKCS#7 structures, verified counts signers, so
  // one structure with two signers gives 1 and 2. Verifying does not look at trust: the signer
  // under another root still counts as verified and is refused only at authorization. Altered
  // content also reaches the receiver, because the digest is known only at the end of the message.
  std::vector<Case> cases = {
      {"signed by the owner", Bytes("action.smime"), {kContent, 1, 1, "accepted"}},
      {"signed by an operator", Bytes("operator.smime"), {kContent, 1, 1, "accepted"}},
      {"two signers in one structure", Bytes("two-signers.smime"), {kContent, 1, 2, "accepted"}},
      {"tampered",
       Bytes("flipped.smime"),
       {"Example content for the agent.\r\nA sec0nd line.\r\n", 1, 0, kDigestFailure}},
      {"another document's signature",
       Bytes("other-signature.smime"),
       {kContent, 1, 0, kDigestFailure}},
      {"under another root",
       Bytes("untrusted-root.smime"),
       {kContent, 1, 1, "NoAuthorizedSignature (X509VerifyError<19>)"}},
      {"attached", Bytes("attached.smime"), {"", 0, 0, "NotASignedMessage"}},
      {"plain text", Bytes("document.txt"), {"", 0, 0, "NotASignedMessage"}},
      {"without certificates",
       Bytes("action-nocerts.smime"),
       {kContent, 1, 0, "NoVerifiedSignature"}},
  };
  CheckCases(cases, policy);

  // What the peer extracts is what the content receiver got.
  EXPECT_EQ(Openssl("smime -verify -CAfile " + ShellQuote(d.File("root.pem")) + " -in " +
                    ShellQuote(d.File("action.smime")) + " 2>/dev/null"),
            kContent);
}

// CheckCases passes no contextual certificates, so both ways of feeding and the peer's check are
// written out here.
TEST_F(SignedMessage, ContextualCertificatesCompleteASignatureWithoutCertificates) {
  const ExampleDeployment& d = ExampleDeployment::The();
  AnyChainPolicy policy(root_);
  // The signature carries no certificates, so the stack has to supply the signer's own as well as
  // the registrar's for the chain to the root. Without the stack the same document ends in
  // NoVerifiedSignature.
  AutoX509Stack contextual = CreateX509Stack();
  PushX509(contextual, d.Certificate("owner"));
  PushX509(contextual, d.Certificate("registrar"));
  std::string message = Bytes("action-nocerts.smime");
  Reading expected{kContent, 1, 1, "accepted"};
  EXPECT_EQ(Read(message, policy, false, contextual), expected);
  EXPECT_EQ(Read(message, policy, true, contextual), expected);
  OpensslFolder dir;
  // The peer looks for the signer in -certfile and builds the chain from -CAfile, so the
  // registrar's certificate is put beside the root.
  std::string anchors = dir.Write("anchors.pem", d.Bytes("root.pem") + d.Bytes("registrar.pem"));
  EXPECT_NO_THROW(Openssl("smime -verify -CAfile " + ShellQuote(anchors) + " -certfile " +
                          ShellQuote(d.File("owner.pem")) + " -in " +
                          ShellQuote(d.File("action-nocerts.smime")) +
                          " -out /dev/null 2>/dev/null"));
}

TEST_F(SignedMessage, TheMessageHeaderDecides) {
  AnyChainPolicy policy(root_);
  std::string action = Bytes("action.smime");
  const std::string type = "Content-Type: multipart/signed;";
  // The header lies outside the signed bytes, so these edits do not disturb the signature. With
  // "sha1" alone no SHA-256 digest is computed, which leaves the signer unchecked: 1 signature, 0
  // verified, and NoVerifiedSignature rather than a digest failure. An unknown name is passed over
  // and does not end the list, so the "sha-256" after it still counts.
  std::vector<Case> cases = {
      {"field name in capitals",
       Replace(action, "Content-Type:", "CONTENT-TYPE:"),
       {kContent, 1, 1, "accepted"}},
      {"type in other letter case",
       Replace(action, "multipart/signed", "Multipart/SIGNED"),
       {kContent, 1, 1, "accepted"}},
      {"no content type",
       Replace(action, "Content-Type:", "X-Content-Type:"),
       {"", 0, 0, "NotASignedMessage"}},
      {"multipart/mixed",
       Replace(action, "multipart/signed", "multipart/mixed"),
       {"", 0, 0, "NotASignedMessage"}},
      {"micalg names another digest",
       Replace(action, "micalg=\"sha-256\"", "micalg=\"sha1\""),
       {kContent, 1, 0, "NoVerifiedSignature"}},
      {"no micalg",
       Replace(action, "micalg=\"sha-256\"; ", ""),
       {kContent, 1, 0, "NoVerifiedSignature"}},
      {"micalg lists more digests",
       Replace(action, "micalg=\"sha-256\"", "micalg=\"SHA1, sha-256 ,md5\""),
       {kContent, 1, 1, "accepted"}},
      {"an overlong micalg name is unknown",
       Replace(action, "micalg=\"sha-256\"",
               "micalg=\"sha-256-with-a-name-longer-than-any-digest, sha-256\""),
       {kContent, 1, 1, "accepted"}},
  };
  CheckCases(cases, policy);
}

TEST_F(SignedMessage, SignaturePartsAreReadByTheirTypeAndEncoding) {
  const ExampleDeployment& d = ExampleDeployment::The();
  AnyChainPolicy policy(root_);
  const std::string base64 = "Content-Transfer-Encoding: base64\n";
  // A count of 0 signatures means that the part never entered the set, unlike a signature that is
  // present and fails. The first group of cases sends the same base64 text under different
  // headers; when nothing decodes it, the text itself goes to the DER reader and is dropped. The
  // last three keep the header and change the structure.
  std::vector<Case> cases = {
      {"application/pkcs7-signature",
       WithSignatureHeader("Content-Type: application/pkcs7-signature\n" + base64),
       {kContent, 1, 1, "accepted"}},
      {"application/x-pkcs7-signature",
       WithSignatureHeader("Content-Type: application/x-pkcs7-signature; name=smime.p7s\n" +
                           base64),
       {kContent, 1, 1, "accepted"}},
      {"type in capitals",
       WithSignatureHeader("Content-Type: Application/PKCS7-Signature\n" + base64),
       {kContent, 1, 1, "accepted"}},
      // Transfer-encoding names ignore ASCII case (RFC 2045).
      {"Base64",
       WithSignatureHeader("Content-Type: application/pkcs7-signature\n"
                           "Content-Transfer-Encoding: Base64\n"),
       {kContent, 1, 1, "accepted"}},
      {"BASE64 with blanks",
       WithSignatureHeader("Content-Type: application/pkcs7-signature\n"
                           "content-transfer-encoding:   BASE64\n"),
       {kContent, 1, 1, "accepted"}},
      {"no transfer encoding: the base64 text is not DER",
       WithSignatureHeader("Content-Type: application/pkcs7-signature\n"),
       {kContent, 0, 0, "NoVerifiedSignature"}},
      {"7bit",
       WithSignatureHeader("Content-Type: application/pkcs7-signature\n"
                           "Content-Transfer-Encoding: 7bit\n"),
       {kContent, 0, 0, "NoVerifiedSignature"}},
      {"application/pkcs7-mime",
       WithSignatureHeader("Content-Type: application/pkcs7-mime\n" + base64),
       {kContent, 0, 0, "NoVerifiedSignature"}},
      {"no content type", WithSignatureHeader(base64), {kContent, 0, 0, "NoVerifiedSignature"}},
      {"a signature with its content embedded",
       WithSignatureDER(SignaturePartDER(Bytes("attached.smime"))),
       {kContent, 0, 0, "NoVerifiedSignature"}},
      {"enveloped data",
       WithSignatureDER(d.Bytes("enveloped.der")),
       {kContent, 0, 0, "NoVerifiedSignature"}},
      {"bytes that are not DER",
       WithSignatureDER("not a PKCS#7 structure"),
       {kContent, 0, 0, "NoVerifiedSignature"}},
  };
  CheckCases(cases, policy);
}

TEST_F(SignedMessage, EveryLaterPartIsASignaturePart) {
  AnyChainPolicy policy(root_);
  SignedMessageParts parts = SplitSignedMessage(Bytes("action.smime"));
  SignedMessageParts other = SplitSignedMessage(Bytes("operator.smime"));
  SignedMessageParts two = parts;
  // The operator's signature verifies beside the owner's because both documents sign the same
  // content. Two structures with one signer each give 2 and 2, where two signers in one structure
  // give 1 and 2.
  two.parts.push_back(other.parts.at(1));
  SignedMessageParts withText = parts;
  // Inserted between the content and the signature, which shows that a part of another type is
  // passed over without ending the search for signatures.
  withText.parts.insert(withText.parts.begin() + 1,
                        "Content-Type: text/plain\n\nnot a signature\n");
  SignedMessageParts unclosed = parts;
  // The end of the input then closes the last part, and the signature collected from it must still
  // be verified.
  unclosed.closed = false;
  std::vector<Case> cases = {
      {"two signature parts", two.Join(), {kContent, 2, 2, "accepted"}, false},
      {"a text part before the signature", withText.Join(), {kContent, 1, 1, "accepted"}, false},
      {"no closing delimiter", unclosed.Join(), {kContent, 1, 1, "accepted"}, false},
      {"no signature part",
       [&] {
         // Keeps the signed content alone. The message is still multipart/signed, so its content
         // is delivered and the refusal comes from the empty set.
         SignedMessageParts none = parts;
         none.parts.resize(1);
         return none.Join();
       }(),
       {kContent, 0, 0, "NoVerifiedSignature"}},
  };
  CheckCases(cases, policy);
}

// The signed bytes are the first part's lines joined by CR LF, without the break before the
// next delimiter line, whatever breaks the file uses; delimiter lines may carry more text.
TEST_F(SignedMessage, TheSignedBytesAreCanonical) {
  AnyChainPolicy policy(root_);
  SignedMessageParts parts = SplitSignedMessage(Bytes("action.smime"));
  SignedMessageParts lineFeeds = parts;
  // The digest covers lines joined by CR LF, so the signature still verifies although the bytes in
  // the file have changed.
  lineFeeds.parts.at(0) = ReplaceAll(parts.parts.at(0), "\r\n", "\n");
  // Breaks are first reduced to "\n" and then widened, so that mixed input comes out even:
  // "a\r\nb\n" becomes "a\nb\n" and then "a\r\nb\r\n". Widening at once would turn the first break
  // into "\r\r\n".
  std::string crlf = ReplaceAll(ReplaceAll(parts.Join(), "\r\n", "\n"), "\n", "\r\n");
  // Odd delimiter lines: blanks after the boundary, one "-", text after the closing one.
  const std::string delimiter = "--" + parts.boundary;
  // The preamble and the epilogue must not reach the content, and the boundary in the middle of
  // the epilogue line is no delimiter, as one counts only at the start of a line.
  std::string odd = parts.header + "preamble\r\n" + delimiter + "   \r\n" + parts.parts.at(0) +
                    "\r\n" + delimiter + "-\r\n" + parts.parts.at(1) + "\r\n" + delimiter +
                    "-- trailing\r\nepilogue " + delimiter + "\r\n";
  // In the last case the added line is the delimiter without its final character. It must arrive
  // as content, and the digest failure is expected because the signer never signed that line.
  std::vector<Case> cases = {
      {"line feeds alone in the signed part", lineFeeds.Join(), {kContent, 1, 1, "accepted"}},
      {"CR LF everywhere", crlf, {kContent, 1, 1, "accepted"}},
      {"odd delimiter lines", odd, {kContent, 1, 1, "accepted"}},
      {"a line that only begins like a delimiter is content",
       Replace(Bytes("action.smime"), "A second line.",
               "A second line.\r\n" + delimiter.substr(0, delimiter.size() - 1)),
       {"Example content for the agent.\r\nA second line.\r\n" +
            delimiter.substr(0, delimiter.size() - 1) + "\r\n",
        1, 0, kDigestFailure}},
  };
  CheckCases(cases, policy);
}

// Content types of every shape the header may end in; the content still arrives.
TEST_F(SignedMessage, ContentTypeParametersEndAnywhere) {
  AnyChainPolicy policy(root_);
  // The types end in a blank, in a semicolon, or in a parameter name without a value. The boundary
  // must have been kept in each of them.
  for (const char* type :
       {"multipart/signed; boundary=b; ", "multipart/signed; boundary=b;",
        "multipart/signed ;boundary = \"b\" ; micalg", "multipart/signed; boundary=b; x"}) {
    SCOPED_TRACE(type);
    std::string message = std::string("Content-Type: ") + type + "\n\n--b\nsigned\n--b--\n";
    // NoVerifiedSignature, and not NotASignedMessage, shows that the type was recognized; the
    // message simply has no signature part. The content has no line break, since the only one
    // after it belongs to the delimiter.
    Reading expected{"signed", 0, 0, "NoVerifiedSignature"};
    EXPECT_EQ(Read(message, policy), expected);
    EXPECT_EQ(Read(message, policy, true), expected);
  }
}

// The lines it receives, joined by CR LF; bound for good.
class ContentLines : public LineReceiver {
 public:
  std::string text;
  // Does not clear the text, so whoever feeds several messages has to empty it between them, as
  // feed does below.
  void Start(std::uint64_t) override {}
  void Receive(ConstData d) override { text += MakeString(d); }
  // Line breaks arrive as events of their own, whatever bytes the file used, and are written as CR
  // LF to match kContent.
  void ReceiveLineBreak(Range<unsigned long long>) override { text += "\r\n"; }
  void ReceiveEnd(std::uint64_t) override {}
};

TEST_F(SignedMessage, OneMakerReadsMessageAfterMessage) {
  ContentLines lineText;
  std::string& content = lineText.text;
  SignatureSet set;
  const ExampleDeployment& d = ExampleDeployment::The();
  AutoX509Stack contextual = CreateX509Stack();
  PushX509(contextual, d.Certificate("registrar"));
  set.AddContextualCertificates(contextual);
  SignedMessageMaker maker;
  // The maker returns itself once bound, and the parser and line reader keep that chain for the
  // messages that follow.
  MessageMaker parser(maker(lineText, set));
  LineMaker lines(parser);
  // When a message throws, the receivers never hear its end, so the next call also tests that
  // Start alone brings the chain back to order.
  auto feed = [&](const std::string& message) {
    content.clear();
    StartReceiveAndEnd(lines, ConstData(message.data(), message.size()));
  };

  feed(Bytes("two-signers.smime"));
  EXPECT_EQ(set.SignatureCount(), 1u);
  EXPECT_EQ(set.VerifiedSignerCount(), 2u);
  // The next message starts from an empty set; the contextual certificates stay.
  EXPECT_THROW(feed(Bytes("document.txt")), NotASignedMessage);
  // Start had emptied the set before StartBody refused the message, so the two signers of the
  // previous message are gone and cannot be taken for signers of this one.
  EXPECT_EQ(set.SignatureCount(), 0u);
  EXPECT_EQ(set.VerifiedSignerCount(), 0u);
  EXPECT_EQ(content, "");
  EXPECT_EQ(X509Count(set.ContextualCertificates()), 1);
  feed(Bytes("action.smime"));
  EXPECT_EQ(set.SignatureCount(), 1u);
  EXPECT_EQ(set.VerifiedSignerCount(), 1u);
  EXPECT_EQ(content, kContent);

  // Bound again, to another set.
  SignatureSet other;
  // The parser is given the same maker again; what changes is the receiver and the set behind it.
  parser(maker(LineReceiver::Ignore(), other));
  feed(Bytes("operator.smime"));
  EXPECT_EQ(other.VerifiedSignerCount(), 1u);
  EXPECT_EQ(content, "");
  // The count left by the previous message: a set that is no longer bound is neither cleared nor
  // filled.
  EXPECT_EQ(set.VerifiedSignerCount(), 1u);
}

// A signature is decoded whole, so the bytes a message's signature parts may hold together
// are bounded: a signature padded to the bound is read, one byte more refuses the message
// with the bound named, and two parts share the bound. Read whole: a byte at a time takes
// long at these sizes, and the pieces are the fuzz target's.
TEST_F(SignedMessage, TheSignaturePartsOfAMessageShareABound) {
  AnyChainPolicy policy(root_);
  const std::string der = SignaturePartDER(SplitSignedMessage(Bytes("action.smime")).parts.at(1));
  const std::size_t limit = kSignatureBytesLimit;
  const std::string header =
      "Content-Type: application/pkcs7-signature\nContent-Transfer-Encoding: base64\n";
  // The signature followed by padding, `size` decoded bytes in all: the library decodes the
  // first structure and leaves what follows.
  auto padded = [&](std::size_t size) {
    // The subtraction is unsigned, so size must be at least the length of the signature. The
    // smallest size used is half the bound, 2097152 bytes.
    return MakeSignaturePart(header, der + std::string(size - der.size(), '\0'));
  };
  auto message = [&](const std::vector<std::string>& signatureParts) {
    SignedMessageParts parts = SplitSignedMessage(Bytes("action.smime"));
    // Drops the document's own signature part, so that only the given parts count against the
    // bound.
    parts.parts.resize(1);
    for (const std::string& part : signatureParts)
      parts.parts.push_back(part);
    return parts.Join();
  };
  const std::string refused =
      "signature refused: longer than the bound of 4 MiB (4194304 bytes) for a signed "
      "document's signatures";
  struct Bounded {
    std::string name;
    std::string message;
    Reading expected;
  };
  // The bound itself is allowed: 2097152 + 2097152 = 4194304 passes, while 2097152 + 2097153 =
  // 4194305 is refused. The two equal parts hold the same signature and are counted twice, so the
  // set does not merge duplicates.
  const std::vector<Bounded> cases = {
      {"at the bound", message({padded(limit)}), {kContent, 1, 1, "accepted"}},
      {"a byte past the bound", message({padded(limit + 1)}), {"", 0, 0, refused}},
      {"far past the bound", message({padded(4 * limit)}), {"", 0, 0, refused}},
      {"two parts at the bound together",
       message({padded(limit / 2), padded(limit / 2)}),
       {kContent, 2, 2, "accepted"}},
      // The first part was added before the second went past.
      {"two parts a byte past it together",
       message({padded(limit / 2), padded(limit / 2 + 1)}),
       {"", 1, 0, refused}},
  };
  for (const Bounded& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Read(c.message, policy), c.expected);
  }

  // Each message of one maker has the whole bound.
  SignatureSet set;
  SignedMessageMaker maker;
  MessageMaker parser(maker(LineReceiver::Ignore(), set));
  LineMaker lines(parser);
  const std::string atBound = message({padded(limit)});
  // The maker is bound once, outside the loop, so the count has to restart with the message and
  // not with a new binding. If it carried over, the second round would begin at 4194304 and fail
  // at its first byte.
  for (int round = 0; round < 2; ++round) {
    StartReceiveAndEnd(lines, ConstData(atBound.data(), atBound.size()));
    EXPECT_EQ(set.VerifiedSignerCount(), 1u) << "message " << round;
  }
}

TEST_F(SignedMessage, NotASignedMessageIsANoVerifiedSignature) {
  try {
    SignatureSet set;
    ReadSignedMessage(Bytes("document.txt"), set);
    FAIL() << "no exception";
  } catch (const NoVerifiedSignature& e) {
    // The handler names the base class, as a caller's would, and the cast then shows that the
    // precise type is still there to be told apart.
    EXPECT_NE(dynamic_cast<const NotASignedMessage*>(&e), nullptr);
    EXPECT_STREQ(e.what(), "NotASignedMessage");
  }
}

TEST_F(SignedMessage, AnUnboundMakerSaysSo) {
  SignedMessageMaker maker;
  MessageMaker parser(maker);
  LineMaker lines(parser);
  // Once bound, the maker would answer this text/plain message with NotASignedMessage. The other
  // exception shows that the missing set is reported before the type is judged.
  EXPECT_THROW(StartReceiveAndEnd(lines, ConstData("Content-Type: text/plain\n\n")),
               SignedMessageMakerNotBound);
}

TEST_F(SignedMessage, ThePKCS7ReaderTakesDetachedSignedDataInAnyPieces) {
  std::string detached = SignaturePartDER(SplitSignedMessage(Bytes("action.smime")).parts.at(1));
  std::string attached = SignaturePartDER(Bytes("attached.smime"));
  PKCS7SignatureSet set;
  PKCS7SignatureMaker maker;
  DataReceiver& reader = maker(set);
  // The structure comes one byte at a time and is decoded only at ReceiveEnd, so the pieces must
  // be gathered until then.
  reader.Start();
  for (char c : detached)
    reader.Receive(ConstData(&c, 1));
  reader.ReceiveEnd();
  EXPECT_EQ(set.SignatureCount(), 1u);
  // The empty string covers a Start followed by an end with no bytes between them. The count stays
  // at 1 throughout: a new structure replaces the buffer but leaves signatures already in the set.
  for (const std::string& refused : {attached, ExampleDeployment::The().Bytes("enveloped.der"),
                                     std::string("garbage"), std::string()}) {
    StartReceiveAndEnd(reader, ConstData(refused.data(), refused.size()));
    EXPECT_EQ(set.SignatureCount(), 1u);
    // Nothing is left on the crypto library's error queue for a later failure's text.
    EXPECT_EQ(ERR_peek_error(), 0ul);
  }
}

// Takes over the fixture's set-up and helpers and only gives the file tests a suite name of their
// own.
class ReadingActionFiles : public SignedMessage {};

TEST_F(ReadingActionFiles, TheFileIsVerifiedAndAuthorizedUnderThePolicy) {
  const ExampleDeployment& d = ExampleDeployment::The();
  AnyChainPolicy policy(root_);
  // Each call has a new set, so no signer carries over from one file to the next. The number after
  // "accepted" counts authorized signers: one is enough to pass, but all that qualify are kept,
  // hence 2 for the file with two signers.
  auto outcome = [&](const std::string& path, const STACK_OF(X509)* contextual = nullptr) {
    SignatureSet set;
    try {
      ReadActionFile(FileLocation(path.c_str()), policy, set, contextual);
      return "accepted " + std::to_string(set.AuthorizedSignerCount());
    } catch (const DebuggableException& e) {
      return StringOf(e.uwhat());
    }
  };
  EXPECT_EQ(outcome(d.File("action.smime")), "accepted 1");
  EXPECT_EQ(outcome(d.File("two-signers.smime")), "accepted 2");
  EXPECT_EQ(outcome(d.File("untrusted-root.smime")), "NoAuthorizedSignature (X509VerifyError<19>)");
  EXPECT_EQ(outcome(d.File("flipped.smime")), kDigestFailure);
  EXPECT_EQ(outcome(d.File("document.txt")), "NotASignedMessage");

  OpensslFolder dir;
  std::string unusable =
      dir.Write("unusable.smime", WithSignatureDER(SignaturePartDER(Bytes("attached.smime"))));
  // This outcome and the next are alike for different reasons: here the attached structure was
  // dropped and the set is empty, while the next file has a signature whose signer's certificate
  // is nowhere to be found.
  EXPECT_EQ(outcome(unusable), "NoVerifiedSignature");
  EXPECT_EQ(outcome(d.File("action-nocerts.smime")), "NoVerifiedSignature");
  AutoX509Stack contextual = CreateX509Stack();
  PushX509(contextual, d.Certificate("owner"));
  PushX509(contextual, d.Certificate("registrar"));
  EXPECT_EQ(outcome(d.File("action-nocerts.smime"), contextual), "accepted 1");

  // The failure to open the file comes through as it is, so a caller can tell a missing file from
  // a refused signature.
  SignatureSet set;
  EXPECT_THROW(
      ReadActionFile(FileLocation(dir.File("missing.smime").c_str()), policy, set, nullptr),
      FileNotFoundError);
}

TEST_F(ReadingActionFiles, ASignerOutsideThePolicyIsRefused) {
  // The root is trusted, yet the policy's own check turns every signer away. It throws a plain
  // std::runtime_error, which must be turned into NoAuthorizedSignature and not escape from
  // ReadActionFile.
  class Nobody : public PKCS7SignaturePolicy {
   public:
    explicit Nobody(X509* root) { AddTrustedCertificate(root); }
    void CheckAuthorization(const PKCS7SignaturePolicyParameter&) const override {
      throw std::runtime_error("nobody");
    }
  } nobody(root_);
  SignatureSet set;
  try {
    ReadActionFile(FileLocation(ExampleDeployment::The().File("action.smime").c_str()), nobody, set,
                   nullptr);
    FAIL() << "accepted";
  } catch (const NoAuthorizedSignature& e) {
    // The two refusals are unrelated types, so a handler for NoVerifiedSignature does not catch a
    // signer that verified but lacks authorization.
    EXPECT_EQ(dynamic_cast<const NoVerifiedSignature*>(&e), nullptr);
    // The set stays readable after the exception and tells how far the signer came: verified, but
    // not authorized.
    EXPECT_EQ(set.VerifiedSignerCount(), 1u);
    EXPECT_EQ(set.AuthorizedSignerCount(), 0u);
  }
}

}  // namespace

}  // namespace orv::signatures
