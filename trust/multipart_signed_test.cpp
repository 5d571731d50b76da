/*
 * Drives the splitter with messages held in memory and compares what the receivers noted down.
 * Split builds a new chain of LineMaker, MessageMaker and splitter for a run; Recorder logs the
 * order of calls and keeps a PartText for each part, whose markers show starts, line breaks and
 * ends. One test runs the boundary maker alone to check its offsets, and one takes its message
 * from the deployment fixture.
 */
#include "trust/multipart_signed.h"

#include <gtest/gtest.h>

#include <openssl/obj_mac.h>

#include <memory>
#include <string>
#include <vector>

#include "base/bytes/lines.h"
#include "base/bytes/message_maker.h"
#include "testing/crypto/crypto_fixtures.h"

namespace {

// A part's text, with "|" for each line break it receives.
class PartText : public LineReceiver {
 public:
  std::string text;
  void Start(std::uint64_t) override { text += "<"; }
  void Receive(ConstData d) override { text += MakeString(d); }
  void ReceiveLineBreak(Range<unsigned long long>) override { text += "|"; }
  void ReceiveEnd(std::uint64_t) override { text += ">"; }
};

class Recorder : public MultipartSignedReceiver {
 public:
  std::vector<std::string> events;
  // Each part has its own allocation, so the address handed to the splitter stays valid when the
  // vector grows.
  std::vector<std::unique_ptr<PartText>> parts;
  HashAlgorithmSet micalg;

  void Start() override { events.push_back("start"); }
  LineReceiver& StartSignedPart(HashAlgorithmSet algorithms) override {
    micalg = algorithms;
    events.push_back("signed");
    parts.push_back(std::make_unique<PartText>());
    return *parts.back();
  }
  LineReceiver& StartSignaturePart() override {
    events.push_back("signature");
    parts.push_back(std::make_unique<PartText>());
    return *parts.back();
  }
  void ReceiveEnd() override { events.push_back("end"); }

  std::string Parts() const {
    std::string all;
    for (const auto& part : parts)
      all += part->text;
    return all;
  }
};

// Feeds the message whole, or one byte at a time.
void Split(const std::string& message, Recorder& recorder, bool byteByByte) {
  MultipartSignedSplitter splitter;
  MessageMaker maker(splitter(recorder));
  LineMaker lines(maker);
  if (!byteByByte) {
    StartReceiveAndEnd(lines, ConstData(message.data(), message.size()));
    return;
  }
  // One-byte pieces split boundary lines and CRLF pairs across calls, so state has to carry over
  // from one Receive to the next.
  lines.Start();
  for (char c : message)
    lines.Receive(ConstData(&c, 1));
  lines.ReceiveEnd();
}

// The body lines probe the boundary rules. "--XyZ   " has blanks after the boundary, "--Xy" is too
// short to be one, "--XyZ-" has a single dash and so opens a part instead of ending the message,
// and "--XyZ-- trailing" is final despite its text. The empty line leaves one break at the end of
// the signed part, because only the second break belongs to the boundary.
const char kMessage[] =
    "Content-Type: Multipart/Signed; protocol=\"application/pkcs7-signature\";\r\n"
    "  micalg=\"sha-256, SHA1\"; boundary=\"XyZ\"\r\n"
    "\r\n"
    "--XyZ   \r\n"
    "one\r\n"
    "--Xy\r\n"
    "two\r\n"
    "\r\n"
    "--XyZ-\r\n"
    "sig\r\n"
    "--XyZ\r\n"
    "third\r\n"
    "--XyZ-- trailing\r\n"
    "epilogue\r\n";

TEST(MultipartSignedSplitter, SplitsAtBoundaryLines) {
  for (bool byteByByte : {false, true}) {
    SCOPED_TRACE(byteByByte);
    Recorder recorder;
    Split(kMessage, recorder, byteByByte);
    EXPECT_EQ(recorder.events,
              (std::vector<std::string>{"start", "signed", "signature", "signature", "end"}));
    EXPECT_EQ(recorder.micalg, HashAlgorithmSet(NID_sha256, NID_sha1));
    ASSERT_EQ(recorder.parts.size(), 3u);
    // The break before a boundary line belongs to the boundary; "--Xy" is content.
    EXPECT_EQ(recorder.parts[0]->text, "<one|--Xy|two|>");
    EXPECT_EQ(recorder.parts[1]->text, "<sig>");
    EXPECT_EQ(recorder.parts[2]->text, "<third>");
  }
}

// Uses bare line feeds, a preamble and no micalg. Nothing follows the last part, not even a line
// break, so MultipartMaker::ReceiveEnd is what closes it.
TEST(MultipartSignedSplitter, AMessageWithoutFinalBoundaryEndsWithTheStream) {
  Recorder recorder;
  Split("content-type: multipart/signed; boundary=b\n\npreamble\n--b\nsigned\n--b\nsig", recorder,
        false);
  ASSERT_EQ(recorder.parts.size(), 2u);
  EXPECT_EQ(recorder.parts[0]->text, "<signed>");
  EXPECT_EQ(recorder.parts[1]->text, "<sig>");
  EXPECT_TRUE(recorder.micalg.Empty());
}

// The values end after a semicolon, with and without a blank, or after a name that has no equals
// sign. Parse has to stop at the end each time and still deliver the boundary b.
TEST(MultipartSignedSplitter, ParametersEndAnywhere) {
  for (const char* type : {"multipart/signed; boundary=b; ", "multipart/signed; boundary=b;",
                           "multipart/signed ;boundary = \"b\" ; micalg", "multipart/signed; boundary=b; x"}) {
    SCOPED_TRACE(type);
    Recorder recorder;
    Split(std::string("Content-Type: ") + type + "\n\n--b\nsigned\n--b--\n", recorder, false);
    ASSERT_EQ(recorder.parts.size(), 1u);
    EXPECT_EQ(recorder.parts[0]->text, "<signed>");
  }
}

// Covers a type that is not multipart, a missing Content-Type, and multipart with another subtype.
// StartBody throws before the recorder's Start, hence the empty event list.
TEST(MultipartSignedSplitter, OtherMessagesAreRefusedBeforeAnythingIsDelivered) {
  for (const char* message : {"Content-Type: text/plain\n\n--b\nx\n", "Subject: none\n\nbody\n",
                              "Content-Type: multipart/mixed; boundary=b\n\n--b\nx\n"}) {
    SCOPED_TRACE(message);
    Recorder recorder;
    EXPECT_THROW(Split(message, recorder, false), NotASignedMessage);
    EXPECT_TRUE(recorder.events.empty());
  }
  // The loop above already requires the throw for this message; here only the text of what() is
  // compared.
  try {
    Recorder recorder;
    Split("Subject: none\n\nbody\n", recorder, false);
  } catch (const NotASignedMessage& e) {
    EXPECT_STREQ(e.what(), "NotASignedMessage");
  }
}

TEST(MultipartSignedSplitter, TheSignatureIgnorerKeepsTheSignedPart) {
  PartText signedPart;
  MultipartSignedSignatureIgnorer ignorer;
  MultipartSignedSplitter splitter;
  MessageMaker maker(splitter(ignorer(signedPart)));
  LineMaker lines(maker);
  StartReceiveAndEnd(lines, ConstData(kMessage, sizeof kMessage - 1));
  EXPECT_EQ(signedPart.text, "<one|--Xy|two|>");
}

TEST(MultipartBoundaryMaker, ReportsBoundaryRangesWithTheBreakBefore) {
  struct Ranges : MultipartBoundaryReceiver {
    std::vector<std::string> seen;
    void Receive(ConstData d) override { seen.push_back("text " + MakeString(d)); }
    void ReceiveLineBreak(MultipartRange r) override {
      seen.push_back("break " + std::to_string(r.first));
    }
    void ReceiveBoundary(MultipartRange r) override {
      seen.push_back("boundary " + std::to_string(r.first) + "-" + std::to_string(r.second));
    }
    void ReceiveFinalBoundary(MultipartRange r) override {
      seen.push_back("final " + std::to_string(r.first) + "-" + std::to_string(r.second));
    }
  } ranges;
  MultipartBoundaryMaker boundaries;
  LineMaker lines(boundaries(ConstData("b"), ranges));
  // Offsets: "--b\n" 0-4, "x\n" 4-6, "--b--\n" 6-12, "y" 12.
  StartReceiveAndEnd(lines, ConstData("--b\nx\n--b--\ny"));
  // The break at offset 5 appears as the start of the final range 5-12 and not as a break event.
  // The first boundary has no break before it, so its range starts at 0.
  EXPECT_EQ(ranges.seen, (std::vector<std::string>{"boundary 0-4", "text x", "final 5-12", "text y"}));
}

TEST(MultipartSignedSplitter, TheDeploymentsSignedPartArrivesTheSameInAnyPieces) {
  ORV_REQUIRE_TOOL("openssl");
  std::string message = ExampleDeployment::The().Bytes("action.smime");
  Recorder whole, bytes;
  Split(message, whole, false);
  Split(message, bytes, true);
  EXPECT_EQ(whole.events, (std::vector<std::string>{"start", "signed", "signature", "end"}));
  EXPECT_EQ(whole.micalg, HashAlgorithmSet(NID_sha256));
  EXPECT_EQ(whole.parts[0]->text, "<Example content for the agent.|A second line.|>");
  // The signature's text is not spelled out here; it only has to be equal in both runs.
  EXPECT_EQ(bytes.Parts(), whole.Parts());
  EXPECT_EQ(bytes.events, whole.events);
}

}  // namespace
