/*
 * Checks the multipart writer from three sides: the boundaries it accepts or draws, the exact
 * output it produces, and the parts it must refuse. Most body tests go through WriteBody, which
 * sends each part through a LineMaker into the writer and flattens the result to bytes. Two tests
 * send line events by hand, one to see the positions and one to deliver text that holds a line
 * break. Another feeds a written body to MultipartSplitter and expects the same parts back.
 */
#include "trust/mime/multipart_writer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/base/bytes/lines.h"
#include "foundation/base/text/text_receivers.h"
#include "trust/mime/multipart.h"
#include "testing/trust/crypto_fixtures.h"

namespace orv::mime {

using namespace orv::base;

namespace {

const ConstData kCrLf("\r\n");

// Written out again because the writer's own table is local to its source file. The order matters
// too, as BoundaryCharacter is compared by index.
const std::string kAlphabet =
    "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ'()+_,./:=?";

std::string Text(ConstData d) {
  return MakeString(d);
}

// The body of the parts written through a writer behind a CR LF line flattener.
std::string WriteBody(MultipartWriter& writer, const std::vector<std::string>& parts) {
  std::string body;
  StringReceiver collect(body);
  // The writer keeps a pointer to this local flattener, so after the return it must be bound again
  // before it takes more events. Each call of this function does so.
  LineFlattener crlf(kCrLf, collect);
  MultipartReceiver& out = writer(crlf);
  out.Start(0);
  for (const std::string& part : parts) {
    LineMaker lines(out.StartPart(0));
    StartReceiveAndEnd(lines, ConstData(part.data(), part.size()));
    out.EndPart(0);
  }
  out.ReceiveEnd(0);
  return body;
}

// The parts' lines as the multipart reader gives them back, each part's breaks as CR LF.
class PartCollector : public LineReceiver {
 public:
  std::vector<std::string> parts;
  // Each Start opens a new string, so an empty part still counts as one; the other events append
  // to the last string and need a Start before them.
  void Start(std::uint64_t) override { parts.emplace_back(); }
  void Receive(ConstData text) override { parts.back() += Text(text); }
  void ReceiveLineBreak(MultipartRange) override { parts.back() += "\r\n"; }
  void ReceiveEnd(std::uint64_t) override {}
};

class MultipartWriterTest : public ::testing::Test {
 protected:
  // The MultipartWriter constructor already draws random bytes, so crypto must be running before a
  // test body begins.
  void SetUp() override { StartCryptoForTests(); }
};

TEST_F(MultipartWriterTest, NewWritersDrawDifferentRandomBoundaries) {
  MultipartWriter a, b;
  std::string first = Text(a.Boundary()), second = Text(b.Boundary());
  ASSERT_EQ(first.size(), 32u);
  ASSERT_EQ(second.size(), 32u);
  EXPECT_EQ(first.find_first_not_of(kAlphabet), std::string::npos) << first;
  EXPECT_EQ(second.find_first_not_of(kAlphabet), std::string::npos) << second;
  // Equality would need all 32 characters to agree by chance, which is too unlikely to disturb the
  // test.
  EXPECT_NE(first, second);
}

TEST_F(MultipartWriterTest, BoundaryCharactersWrapAfterTheAlphabet) {
  EXPECT_EQ(BoundaryCharacter(0), '0');
  EXPECT_EQ(BoundaryCharacter(72), '?');
  EXPECT_EQ(BoundaryCharacter(73), '0');
  // The largest byte value: 255 - 3 * 73 = 36, the index of 'A' after ten digits and 26 small
  // letters.
  EXPECT_EQ(BoundaryCharacter(255), kAlphabet[255 % 73]);
}

TEST_F(MultipartWriterTest, SetBoundaryTakesOnlyValidBoundaries) {
  struct Case {
    const char* id;
    std::string boundary;
    bool valid;
  };
  // Lengths 70 and 71 sit on both sides of the limit. The special characters include the hyphen
  // and an inner space, which are valid in a given boundary though random ones are not drawn from
  // them.
  const Case cases[] = {
      {"seventy", std::string(70, 'x'), true},
      {"one", "a", true},
      {"all-special-characters", "'()+_,-./:=? inner space", true},
      {"seventy-one", std::string(71, 'x'), false},
      {"empty", "", false},
      {"trailing-space", "abc ", false},
      {"exclamation-mark", "abc!", false},
      {"double-quote", "a\"b", false},
      {"line-feed", "a\nb", false},
      {"high-byte", "a\xc3\xa9", false},
  };
  for (const Case& c : cases) {
    MultipartWriter writer;
    std::string before = Text(writer.Boundary());
    ConstData boundary(c.boundary.data(), c.boundary.size());
    if (c.valid) {
      EXPECT_NO_THROW(writer.SetBoundary(boundary)) << c.id;
      EXPECT_EQ(Text(writer.Boundary()), c.boundary) << c.id;
    } else {
      EXPECT_THROW(writer.SetBoundary(boundary), BadMultipartBoundary) << c.id;
    }
  }
}

TEST_F(MultipartWriterTest, RandomBoundaryAfterAPrefix) {
  MultipartBoundary boundary;
  boundary.ChooseNewBoundary(ConstData("part"), true);
  std::string text = Text(boundary.Boundary());
  ASSERT_EQ(text.size(), 5u + 32u);
  EXPECT_EQ(text.substr(0, 5), "part ");
  // The search starts at index 5 because the space at index 4 is not in the alphabet.
  EXPECT_EQ(text.find_first_not_of(kAlphabet, 5), std::string::npos);

  std::string longest(37, 'p');  // 37 + 1 + 32 = 70
  EXPECT_NO_THROW(boundary.ChooseNewBoundary(ConstData(longest.data(), longest.size()), true));
  std::string tooLong(38, 'p');
  EXPECT_THROW(boundary.ChooseNewBoundary(ConstData(tooLong.data(), tooLong.size()), true),
               BadMultipartBoundary);
  // The prefix fills the whole buffer, so adding the space throws before anything is drawn or
  // validated.
  std::string full(80, 'p');
  EXPECT_THROW(boundary.ChooseNewBoundary(ConstData(full.data(), full.size()), true), DataOverflow);
}

TEST_F(MultipartWriterTest, TwoPartsWithCrLfLineBreaks) {
  MultipartWriter writer;
  writer.SetBoundary(ConstData("b0und"));
  // The lone LF of the first part comes out as CR LF. The second part ends with its own break, so
  // two breaks stand before the closing delimiter.
  EXPECT_EQ(WriteBody(writer, {"first\nline", "second\r\n"}),
            "\r\n--b0und\r\n"
            "first\r\nline"
            "\r\n--b0und\r\n"
            "second\r\n"
            "\r\n--b0und--\r\n");
}

TEST_F(MultipartWriterTest, EventsReachTheOutputAsLineBreaksAndSeparators) {
  // The line events themselves, not the bytes a flattener makes of them.
  class Log : public LineReceiver {
   public:
    std::string log;
    void Start(std::uint64_t p) override { log += "S" + std::to_string(p); }
    void Receive(ConstData t) override { log += "[" + Text(t) + "]"; }
    void ReceiveLineBreak(MultipartRange r) override {
      log += "|" + std::to_string(r.first) + "-" + std::to_string(r.second);
    }
    void ReceiveEnd(std::uint64_t p) override { log += "E" + std::to_string(p); }
  } out;
  MultipartWriter writer;
  writer.SetBoundary(ConstData("B"));
  MultipartReceiver& parts = writer(out);
  parts.Start(3);
  LineReceiver& part = parts.StartPart(7);
  part.Start(0);
  part.Receive(ConstData("x"));
  part.ReceiveLineBreak(MultipartRange{1, 2});
  part.Receive(ConstData("y"));
  part.ReceiveEnd(3);
  parts.EndPart(9);
  parts.ReceiveEnd(11);
  // Both breaks around a delimiter carry the position given to StartPart or ReceiveEnd. The part's
  // own Start(0) and ReceiveEnd(3) leave no trace, nor does EndPart(9), and the held break 1-2
  // comes out just before y.
  EXPECT_EQ(out.log, "S3|7-7[--B]|7-7[x]|1-2[y]|11-11[--B--]|11-11E11");
}

TEST_F(MultipartWriterTest, EmptyBodyAndEmptyPart) {
  MultipartWriter writer;
  writer.SetBoundary(ConstData("b"));
  EXPECT_EQ(WriteBody(writer, {}), "\r\n--b--\r\n");
  MultipartWriter other;
  other.SetBoundary(ConstData("b"));
  // The first break ends the delimiter line and the second belongs to the closing one, with the
  // empty part between them.
  EXPECT_EQ(WriteBody(other, {""}), "\r\n--b\r\n\r\n--b--\r\n");
}

TEST_F(MultipartWriterTest, TheMultipartReaderGetsThePartsBack) {
  const std::vector<std::string> parts = {"plain",
                                          "",
                                          "two\r\nlines\r\n",
                                          "\r\n\r\nblank lines first",
                                          "--almost a delimiter",
                                          "ends with a break\r\n"};
  MultipartWriter writer;
  std::string body = WriteBody(writer, parts);
  PartCollector collected;
  std::string boundary = Text(writer.Boundary());
  MultipartSplitter splitter(collected, TextRef(boundary));
  LineMaker lines(splitter);
  StartReceiveAndEnd(lines, ConstData(body.data(), body.size()));
  EXPECT_EQ(collected.parts, parts);
}

TEST_F(MultipartWriterTest, APartHoldingTheBoundaryRenewsItAndFails) {
  // An ordinary delimiter, a closing one and one with text after it must all be refused, since a
  // reader would cut the part at each.
  for (const char* line : {"--B", "--B--", "--Btrailing text"}) {
    MultipartWriter writer;
    writer.SetBoundary(ConstData("B"));
    std::string part = std::string("text\r\n") + line + "\r\nmore";
    EXPECT_THROW(WriteBody(writer, {part}), PartContainsPartBoundary) << line;
    std::string renewed = Text(writer.Boundary());
    EXPECT_NE(renewed, "B") << line;
    EXPECT_EQ(renewed.size(), 32u) << line;

    // Bound again, the writer writes the same body under the new boundary.
    std::string body = WriteBody(writer, {part});
    EXPECT_EQ(body, "\r\n--" + renewed + "\r\n" + part + "\r\n--" + renewed + "--\r\n");
  }
}

TEST_F(MultipartWriterTest, ALineHoldingALineBreakFails) {
  MultipartWriter writer;
  std::string before = Text(writer.Boundary());
  std::string body;
  StringReceiver collect(body);
  LineFlattener crlf(kCrLf, collect);
  MultipartReceiver& parts = writer(crlf);
  parts.Start(0);
  // A LineMaker would turn the LF into a break event, so the text is passed directly. StartPart
  // and Start set the maker up again after the first throw.
  for (const char* text : {"a\nb", "a\rb"}) {
    LineReceiver& part = parts.StartPart(0);
    part.Start(0);
    EXPECT_THROW(part.Receive(ConstData(text, 3)), LineContainsLineBreak);
  }
  EXPECT_EQ(Text(writer.Boundary()), before);
}

}  // namespace

}  // namespace orv::mime
