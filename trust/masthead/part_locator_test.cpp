/*
 * Checks the byte ranges that MastheadPartLocator reports for the parts of a masthead body. Most
 * tests build a MIME body with the string helpers, run it through the whole chain of receivers in
 * Locate, and cut the reported ranges back out of the same string, so a range that is off by one
 * byte shows up as wrong text. The last tests need no body: they bind the locator directly and
 * look at its reset, its limits or its constants.
 */
#include "trust/masthead/part_locator.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "foundation/base/bytes/lines.h"
#include "foundation/base/bytes/message_maker.h"
#include "foundation/base/errors/required_value_would_overflow.h"
#include "trust/mime/multipart.h"
#include "testing/foundation/test_support.h"

namespace orv::masthead {

using namespace orv::mime;
using namespace orv::base;

namespace {

const char kBoundary[] = "b-1";

// Locates the parts of a masthead body (the lines after the masthead's header), split at
// kBoundary, as the masthead reader hands them over.
MastheadPartSet Locate(const std::string& body) {
  MastheadPartSet parts;
  MastheadPartLocator locator;
  // The chain is built from its end back to its source: lines go to the splitter, the splitter's
  // parts to partParser, and the parsed messages to the locator, which writes the ranges into
  // parts.
  MessageMaker partParser(locator(parts));
  MultipartSplitter splitter(partParser, U8(kBoundary));
  LineMaker lines(splitter);
  // The body goes in from its first byte, so the reported positions are offsets into the string
  // the test holds, which Bytes relies on.
  StartReceiveAndEnd(lines, ConstData(body.data(), body.size()));
  return parts;
}

// Each header field must bring its own CRLF; the CRLF added after the header is the empty line
// that ends it, so an empty header gives a part without fields. The CRLF after the body belongs to
// the next delimiter and is not counted in the part's range.
std::string Part(const std::string& header, const std::string& body) {
  return "--" + std::string(kBoundary) + "\r\n" + header + "\r\n" + body + "\r\n";
}

std::string Closing() {
  return "--" + std::string(kBoundary) + "--\r\n";
}

// The end is exclusive, so a range of {0, 0}, a part that was not found, reads as an empty string.
std::string Bytes(const std::string& text, const MastheadPartRange& range) {
  return text.substr(range.start, range.end - range.start);
}

TEST(MastheadPartLocator, FindsAllFourPartsWithExactRanges) {
  std::string body =
      "preamble\r\n" + Part("Content-Type: text/plain\r\n", "About the site.\r\nLine 2") +
      Part("Content-Type: text/plain\r\nContent-ID: Operator-List\r\n",
           "version=2\r\n:seq=1:cn=a:type=b:dbname=c:actions=Enable:") +
      Part("Content-Type: text/plain\r\nContent-ID: Encryption-Certificate\r\n",
           "-----BEGIN CERTIFICATE-----") +
      Part("Content-Type: image/x-bmp\r\nContent-Transfer-Encoding: base64\r\n", "Qk1G") +
      Closing() + "epilogue\r\n";
  MastheadPartSet parts = Locate(body);
  // The line break inside the text is kept, while the one before the next delimiter is left out of
  // the range.
  EXPECT_EQ(Bytes(body, parts.description), "About the site.\r\nLine 2");
  EXPECT_EQ(Bytes(body, parts.operatorList),
            "version=2\r\n:seq=1:cn=a:type=b:dbname=c:actions=Enable:");
  EXPECT_EQ(Bytes(body, parts.encryptionCertificate), "-----BEGIN CERTIFICATE-----");
  EXPECT_EQ(Bytes(body, parts.image), "Qk1G");  // as stored, not decoded
  // The operator list begins right after its part's header.
  std::string header = "Content-ID: Operator-List\r\n\r\n";
  EXPECT_EQ(parts.operatorList.start, body.find(header) + header.size());
}

TEST(MastheadPartLocator, ContentIdsIgnoreCaseAndTheLastOneCounts) {
  std::string body =
      Part("Content-Type: text/plain\r\nContent-ID: OPERATOR-LIST\r\n", "ops") +
      Part("Content-Type: text/plain\r\nContent-ID: Operator-List\r\nContent-ID: other\r\n",
           "not ops") +
      Part("content-id: encryption-certificate\r\n", "cert") + Closing();
  MastheadPartSet parts = Locate(body);
  EXPECT_EQ(Bytes(body, parts.operatorList), "ops");
  // The second Content-ID, "other", replaces Operator-List, so this text/plain part counts as the
  // description and leaves the range of "ops" alone.
  EXPECT_EQ(Bytes(body, parts.description), "not ops");
  // Without a Content-Type field a part is text/plain.
  EXPECT_EQ(Bytes(body, parts.encryptionCertificate), "cert");
}

TEST(MastheadPartLocator, LastPartOfEachKindWinsAndOtherTypesAreSkipped) {
  // The part with no header fields is text/plain by default and so replaces "first"; the
  // octet-stream part between them changes no range.
  std::string body = Part("Content-Type: text/plain\r\n", "first") +
                     Part("Content-Type: application/octet-stream\r\n", "binary") +
                     Part("", "second") + Part("Content-Type: image/x-bmp\r\n", "one") +
                     Part("Content-Type: image/x-bmp\r\n", "two") + Closing();
  MastheadPartSet parts = Locate(body);
  EXPECT_EQ(Bytes(body, parts.description), "second");
  EXPECT_EQ(Bytes(body, parts.image), "two");
  EXPECT_TRUE(parts.operatorList.IsEmpty());
  EXPECT_EQ(parts.encryptionCertificate, (MastheadPartRange{0, 0}));
}

TEST(MastheadPartLocator, EntersASignedPartAndLocatesItsContent) {
  // The inner multipart has its own boundary. Its signature part fits none of the located kinds,
  // and "after" shows that the locator goes on with the outer parts once the signed part has
  // ended.
  std::string inner =
      "--s-2\r\nContent-Type: text/plain\r\nContent-ID: Operator-List\r\n\r\n"
      "signed ops\r\n--s-2\r\nContent-Type: application/pkcs7-signature\r\n\r\n"
      "AAAA\r\n--s-2--\r\n";
  std::string body =
      Part("Content-Type: multipart/signed; boundary=\"s-2\"; micalg=sha-256\r\n", inner) +
      Part("Content-Type: text/plain\r\n", "after") + Closing();
  MastheadPartSet parts = Locate(body);
  // The range found inside the signed part still counts from the start of the whole body, not from
  // the inner entity.
  EXPECT_EQ(Bytes(body, parts.operatorList), "signed ops");
  EXPECT_EQ(Bytes(body, parts.description), "after");
}

// A part entity nested in depth multipart/signed entities, innermost the operator list.
std::string Nested(unsigned depth) {
  std::string entity = "Content-Type: text/plain\r\nContent-ID: Operator-List\r\n\r\nops";
  // Each round wraps the entity once more, so s1 is the innermost boundary and the highest number
  // the outermost: depth 2 gives an s2 entity that holds an s1 entity that holds "ops". Depth 0
  // leaves a plain operator list part.
  for (unsigned k = 1; k <= depth; ++k) {
    std::string b = "s" + std::to_string(k);
    entity = "Content-Type: multipart/signed; boundary=\"" + b + "\"\r\n\r\n--" + b + "\r\n" +
             entity + "\r\n--" + b + "--";
  }
  return "--" + std::string(kBoundary) + "\r\n" + entity + "\r\n" + Closing();
}

TEST(MastheadPartLocator, SignedNestingIsBounded) {
  // The deepest nesting allowed must still be located in full; a single level more makes the whole
  // read throw.
  std::string deepest = Nested(MastheadPartLocator::maxEnteredSignedParts);
  MastheadPartSet parts = Locate(deepest);
  EXPECT_EQ(Bytes(deepest, parts.operatorList), "ops");
  EXPECT_THROW(Locate(Nested(MastheadPartLocator::maxEnteredSignedParts + 1)), MIMENestingTooDeep);
}

TEST(MastheadPartLocator, BindingStartsFromZeros) {
  MastheadPartSet parts;
  // A stale range from earlier use. If binding did not clear it, a body without an image would
  // seem to have one at 5 to 9.
  parts.image = {5, 9};
  MastheadPartLocator locator;
  locator(parts);
  EXPECT_EQ(parts, MastheadPartSet());
}

TEST(MastheadPartLocator, PositionsBeyond32BitsOverflow) {
  MastheadPartSet parts;
  MastheadPartLocator locator;
  MessageReceiver& receiver = locator(parts);
  // 2^32 is the first position that 32 bits cannot hold; the largest that fits is 4294967295.
  const std::uint64_t far = std::uint64_t{1} << 32;
  // Here the body's start, 2^32 - 5, still fits and only its end is too large, so the end needs a
  // check of its own.
  receiver.Start(far - 10);
  receiver.StartBody(far - 5);
  EXPECT_THROW(receiver.ReceiveEnd(far), RequiredValueWouldOverflow);
  // The same receiver is started again after the exception, this time with both ends of the body
  // out of range.
  receiver.Start(far);
  receiver.StartBody(far + 1);
  EXPECT_THROW(receiver.ReceiveEnd(far + 2), RequiredValueWouldOverflow);
  // Neither failed part may leave a half-written range behind.
  EXPECT_EQ(parts, MastheadPartSet());
}

TEST(MastheadPartLocator, ContentIDTexts) {
  EXPECT_TRUE(MastheadPartLocator::OperatorListContentID() == ConstData("Operator-List"));
  EXPECT_TRUE(MastheadPartLocator::EncryptionCertificateContentID() ==
              ConstData("Encryption-Certificate"));
}

}  // namespace

}  // namespace orv::masthead
