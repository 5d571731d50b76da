#include "net/http/chunked_body.h"

#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <vector>

#include "foundation/base/numbers/numeral.h"
#include "foundation/base/text/text_receivers.h"
#include "testing/foundation/test_support.h"

namespace orv::http {

using namespace orv::base;

namespace {

struct Decoded {
  std::string data;
  bool finished = false;
  std::string after;  // input left over behind the body
};

// Decodes input given in pieces cut at the offsets.
Decoded Decode(const std::string& input, const std::vector<std::size_t>& cuts = {}) {
  Decoded d;
  ChunkedBodyDecoder decoder;
  std::vector<std::size_t> ends = cuts;
  ends.push_back(input.size());
  std::size_t from = 0;
  for (std::size_t to : ends) {
    ConstBuffer in(ConstData(input.data() + from, to - from));
    while (!in.IsEmpty() && !decoder.Finished())
      d.data += MakeString(decoder.Next(in));
    if (decoder.Finished()) {
      d.finished = true;
      d.after = MakeString(in.Rest()) + input.substr(to);
      break;
    }
    from = to;
  }
  return d;
}

TEST(ChunkedBody, DecodeTable) {
  struct Case {
    const char* id;
    std::string input;
    std::string data;
    bool finished;
    std::string after;
  } const cases[] = {
      {"two-chunks", "4\r\nWiki\r\n5\r\npedia\r\n0\r\n\r\nNEXT", "Wikipedia", true, "NEXT"},
      {"upper-hex", "A\r\n0123456789\r\n0\r\n\r\n", "0123456789", true, ""},
      {"lower-hex-long", "0000a\r\n0123456789\r\n0\r\n\r\n", "0123456789", true, ""},
      {"bare-lf", "3\nabc\n0\n\n", "abc", true, ""},
      {"blank-after-size", "3 \t\r\nabc\r\n0\r\n\r\n", "abc", true, ""},
      {"extension-dropped", "3;name=value\r\nabc\r\n0;last\r\n\r\n", "abc", true, ""},
      {"trailers-dropped", "3\r\nabc\r\n0\r\nX-Sum: 1\r\nY: 2\r\n\r\nN", "abc", true, "N"},
      {"leading-blank-lines", "\r\n\r\n3\r\nabc\r\n0\r\n\r\n", "abc", true, ""},
      {"data-holds-breaks", "4\r\n\r\n\r\n\r\n0\r\n\r\n", "\r\n\r\n", true, ""},
      {"empty-body", "0\r\n\r\n", "", true, ""},
      {"cut-in-data", "5\r\nab", "ab", false, ""},
      {"cut-before-final-break", "3\r\nabc\r\n0\r\n", "abc", false, ""},
  };
  for (const Case& c : cases) {
    Decoded d = Decode(c.input);
    EXPECT_EQ(d.data, c.data) << c.id;
    EXPECT_EQ(d.finished, c.finished) << c.id;
    EXPECT_EQ(d.after, c.after) << c.id;
  }
}

TEST(ChunkedBody, CutsAnywhereGiveTheSameBody) {
  const std::string input = "4\r\nWiki\r\n5;x=1\r\npedia\r\n0\r\nT: 1\r\n\r\nNEXT";
  for (std::size_t i = 0; i <= input.size(); ++i) {
    for (std::size_t j = i; j <= input.size(); ++j) {
      Decoded d = Decode(input, {i, j});
      ASSERT_EQ(d.data, "Wikipedia") << i << "," << j;
      ASSERT_TRUE(d.finished) << i << "," << j;
      ASSERT_EQ(d.after, "NEXT") << i << "," << j;
    }
  }
}

TEST(ChunkedBody, MalformedBodiesFail) {
  EXPECT_NO_THROW(Decode(std::string(1022, '0') + "1\r\nx\r\n0\r\n\r\n"));
  EXPECT_THROW(Decode(std::string(1023, '0') + "1\r\nx\r\n0\r\n\r\n"), ChunkSizeLineTooLong);
  EXPECT_THROW(Decode("1;" + std::string(5000, 'e') + "\r\nx\r\n"), ChunkSizeLineTooLong);
  EXPECT_THROW(Decode("g\r\nx\r\n"), NotANumeral);
  EXPECT_THROW(Decode(";ext\r\nx\r\n"), NotANumeral);
  EXPECT_THROW(Decode("-1\r\nx\r\n"), NotANumeral);
  EXPECT_THROW(Decode("100000000\r\n"), NumeralTooLarge);
  EXPECT_THROW(Decode("3\r\nabcd\r\n"), ChunkedBodyMalformed);
  EXPECT_THROW(Decode("3\r\nabc\r\r\n"), ChunkedBodyMalformed);
  EXPECT_THROW(Decode("0\r\n" + std::string(70000, 't')), ChunkedBodyMalformed);
}

// A read step that hands out scripted blocks, then reports the peer's close.
class ScriptedReader : public BlockReader {
 public:
  explicit ScriptedReader(std::deque<std::string> blocks) : blocks_(std::move(blocks)) {}
  std::size_t ReadBlock(unsigned char* buffer, std::size_t size) override {
    ++reads;
    if (blocks_.empty())
      return 0;
    std::string b = blocks_.front();
    blocks_.pop_front();
    EXPECT_LE(b.size(), size);
    std::copy(b.begin(), b.end(), buffer);
    return b.size();
  }
  int reads = 0;

 private:
  std::deque<std::string> blocks_;
};

TEST(ChunkedBody, ReadChunkedDataReadsOnUntilTheEnd) {
  const std::string first = "HEAD4\r\nWi";  // the head's last block, body from offset 4
  ScriptedReader reader({"ki\r\n5\r\npe", "dia\r\n0\r", "\n\r\nNEXT"});
  std::string body;
  StringReceiver sink(body);
  unsigned char buffer[64];
  const unsigned char* position = reinterpret_cast<const unsigned char*>(first.data()) + 4;
  std::size_t unconsumed = first.size() - 4;
  EXPECT_TRUE(ReadChunkedData(reader, sink, buffer, sizeof buffer, position, unconsumed));
  EXPECT_EQ(body, "Wikipedia");
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(position), unconsumed), "NEXT");
  EXPECT_EQ(reader.reads, 3);
}

TEST(ChunkedBody, ReadChunkedDataReportsAPeerThatCloses) {
  ScriptedReader reader({"4\r\nWiki\r\n5\r\npe"});
  std::string body;
  StringReceiver sink(body);
  unsigned char buffer[64];
  const unsigned char* position = buffer;
  std::size_t unconsumed = 0;
  EXPECT_FALSE(ReadChunkedData(reader, sink, buffer, sizeof buffer, position, unconsumed));
  EXPECT_EQ(body, "Wikipe");
  EXPECT_EQ(unconsumed, 0u);
}

}  // namespace

}  // namespace orv::http
