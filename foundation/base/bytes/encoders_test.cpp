#include "foundation/base/bytes/encoders.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "foundation/base_services/percent_decoder.h"
#include "foundation/base/bytes/stream.h"
#include "foundation/base/text/text_receivers.h"
#include "testing/foundation/test_support.h"

namespace orv::base {

using namespace orv::base_services;
using namespace orv::files;

namespace {

ConstData Bytes(const std::string& s) {
  return ConstData(s.data(), s.size());
}
std::string Str(const std::vector<unsigned char>& v) {
  return std::string(v.begin(), v.end());
}

std::string RandomBytes(std::size_t n, unsigned seed) {
  std::mt19937 rng(seed);
  std::string s(n, '\0');
  for (char& c : s)
    c = static_cast<char>(rng() & 0xFF);
  return s;
}

std::string FilterInPieces(DataFilter& filter, ConstData data, unsigned seed) {
  std::string out;
  StringReceiver collect(out);
  DataFilterer filterer(collect, filter);
  PushInPieces(filterer, data, seed);
  return out;
}

std::string PercentDecodeInPieces(ConstData data, unsigned seed) {
  std::string out;
  StringReceiver collect(out);
  PercentDecoder decoder;
  PushInPieces(decoder(collect), data, seed);
  return out;
}

TEST(Encoders, Examples) {
  EXPECT_EQ(Base64Encode(ConstData("hi")), "aGk=");
  EXPECT_EQ(Str(Base64Decode(ConstData("aG\r\nk="))), "hi");
  EXPECT_EQ(HexDecode(ConstData("4a4B")), "JK");
  std::string out;
  StringReceiver collect(out);
  PercentDecoder decoder;
  StartReceiveAndEnd(decoder(collect), ConstData("a%20b%zz"));
  EXPECT_EQ(out, "a b%zz");
}

TEST(HexDecode, DecodesPairsOfEitherCase) {
  EXPECT_EQ(HexDecode(ConstData("4a4B")), "\x4a\x4b");
  EXPECT_EQ(HexDecode(ConstData("")), "");
  EXPECT_EQ(HexDecode(ConstData("00fF7f80")), std::string("\x00\xff\x7f\x80", 4));
  std::string all = RandomBytes(3000, 2);
  std::string hex;
  for (unsigned char c : all) {
    hex += "0123456789abcdef"[c >> 4];
    hex += "0123456789ABCDEF"[c & 15];
  }
  EXPECT_EQ(HexDecode(Bytes(hex)), all);
  for (unsigned seed = 1; seed <= 3; ++seed) {
    HexDecoder decoder;
    EXPECT_EQ(FilterInPieces(decoder, Bytes(hex), seed), all);
  }
}

TEST(HexDecode, RejectsOddCountsAndNonDigits) {
  for (const char* bad : {"4a4", "4a 4b", "4g", "0x41", "4a\n", "-1", "4a4b4"}) {
    SCOPED_TRACE(bad);
    EXPECT_THROW(HexDecode(ConstData(bad, std::char_traits<char>::length(bad))), InvalidHexDigit);
  }
  EXPECT_THROW(HexDecode(ConstData("\0\0", 2)), InvalidHexDigit);
  // A lone digit stays pending across pieces; the odd count shows only at the end.
  HexDecoder decoder;
  std::string out;
  StringReceiver collect(out);
  DataFilterer filterer(collect, decoder);
  filterer.Start();
  filterer.Receive(ConstData("4a4"));
  EXPECT_EQ(out, "J");
  EXPECT_FALSE(decoder.Flushed());
  EXPECT_THROW(filterer.ReceiveEnd(), InvalidHexDigit);
  // Rearmed, the same decoder starts afresh.
  decoder();
  EXPECT_TRUE(decoder.Flushed());
  EXPECT_EQ(ApplyFilter(ConstData("41"), decoder), "A");
}

TEST(Base64, Rfc4648Vectors) {
  struct {
    const char* plain;
    const char* encoded;
  } vectors[] = {{"", ""},
                 {"f", "Zg=="},
                 {"fo", "Zm8="},
                 {"foo", "Zm9v"},
                 {"foob", "Zm9vYg=="},
                 {"fooba", "Zm9vYmE="},
                 {"foobar", "Zm9vYmFy"}};
  for (const auto& v : vectors) {
    SCOPED_TRACE(v.plain);
    std::string plain = v.plain, encoded = v.encoded;
    EXPECT_EQ(Base64Encode(Bytes(plain)), encoded);
    EXPECT_EQ(Str(Base64Decode(Bytes(encoded))), plain);
  }
  EXPECT_EQ(Base64Encode(ConstData("\0", 1)), "AA==");
  EXPECT_EQ(Base64Encode(ConstData("\0\0", 2)), "AAA=");
  EXPECT_EQ(Base64Encode(ConstData("\0\0\0", 3)), "AAAA");
  EXPECT_EQ(Base64Encode(ConstData("\xfb\xff\xbf", 3)), "+/+/");
}

TEST(Base64, DecodingSkipsForeignBytesAndDropsLeftoverBits) {
  EXPECT_EQ(Str(Base64Decode(ConstData("Zm9v\r\nYm Fy\t"))), "foobar");
  EXPECT_EQ(Str(Base64Decode(ConstData("Z=m9=v-Y*m\x80"
                                       "Fy"))),
            "foobar");
  EXPECT_EQ(Str(Base64Decode(ConstData("Zm9vY"))), "foo");  // 6 leftover bits dropped
  EXPECT_EQ(Str(Base64Decode(ConstData("Z"))), "");
  EXPECT_EQ(Str(Base64Decode(ConstData("===="))), "");
  EXPECT_TRUE(Base64Decoder::TableIsCorrect());
}

TEST(Base64, AgreesWithTheBase64Command) {
  ORV_REQUIRE_TOOL("base64");
  TempFolder dir;
  std::vector<std::size_t> lengths;
  for (std::size_t n = 0; n <= 20; ++n)
    lengths.push_back(n);
  for (std::size_t n : {57u, 58u, 767u, 768u, 769u, 1024u, 5000u})
    lengths.push_back(n);
  for (std::size_t n : lengths) {
    SCOPED_TRACE(n);
    std::string data = RandomBytes(n, static_cast<unsigned>(n) + 11);
    WriteFile(dir.File("data"), data);
    ASSERT_EQ(RunCommand("base64 -w0 '" + dir.File("data") + "' > '" + dir.File("b64") +
                         "' && base64 '" + dir.File("data") + "' > '" + dir.File("wrapped") + "'"),
              0);
    std::string theirs = ReadFile(dir.File("b64"));
    EXPECT_EQ(Base64Encode(Bytes(data)), theirs);
    Base64Encoder encoder;
    EXPECT_EQ(FilterInPieces(encoder, Bytes(data), static_cast<unsigned>(n)), theirs);
    // Their line-wrapped form decodes to the same bytes, however it is cut.
    std::string wrapped = ReadFile(dir.File("wrapped"));
    EXPECT_EQ(Str(Base64Decode(Bytes(wrapped))), data);
    Base64Decoder decoder;
    EXPECT_EQ(FilterInPieces(decoder, Bytes(wrapped), static_cast<unsigned>(n) + 1), data);
    // Ours decodes with theirs.
    WriteFile(dir.File("ours"), Base64Encode(Bytes(data)));
    ASSERT_EQ(RunCommand("base64 -d '" + dir.File("ours") + "' > '" + dir.File("back") + "'"), 0);
    EXPECT_EQ(ReadFile(dir.File("back")), data);
  }
}

TEST(Base64, LargeInputsThroughTheFilterer) {
  // Output rounds of 1,024 bytes end in the middle of groups.
  std::string data = RandomBytes(100000, 5);
  std::string encoded = Base64Encode(Bytes(data));
  EXPECT_EQ(encoded.size(), (data.size() + 2) / 3 * 4);
  EXPECT_EQ(Str(Base64Decode(Bytes(encoded))), data);
  Base64Encoder encoder;
  std::string out;
  StringReceiver collect(out);
  StartReceiveAndEnd(collect, Bytes(data), encoder);
  EXPECT_EQ(out, encoded);
}

TEST(Base64, FlushNeedsRoomForTheLastGroup) {
  Base64Encoder encoder;
  unsigned char area[8];
  Buffer out(Data(area, sizeof area));
  ConstBuffer in(ConstData("a"));
  encoder(in, out);  // "Y", and 2 bits held
  EXPECT_EQ(out.Position() - area, 1);
  EXPECT_FALSE(encoder.Flushed());
  Buffer small(Data(out.Position(), 2));  // "Q==" needs 3
  EXPECT_THROW(encoder.Flush(small), DataOverflow);
  EXPECT_EQ(small.Position(), out.Position());
  EXPECT_FALSE(encoder.Flushed());
  encoder.Flush(out);
  EXPECT_TRUE(encoder.Flushed());
  EXPECT_EQ(std::string(area, out.Position()), "YQ==");
}

struct PercentCase {
  const char* id;
  std::string in;
  std::string out;
};

TEST(PercentDecoder, DecodesEscapesAndPassesMalformedOnes) {
  PercentCase cases[] = {
      {"upper", "%41", "A"},
      {"lower", "%4a", "J"},
      {"bad-second", "%4G", "%4G"},
      {"bad-first", "%G4", "%G4"},
      {"last-byte", "abc%", "abc%"},
      {"last-two", "abc%4", "abc%4"},
      {"plus", "a+b", "a+b"},
      {"percent-then-escape", "%%41", "%A"},
      {"digit-then-escape", "%4%41", "%4A"},
      {"all-bytes", "%00%ff%7F", std::string("\x00\xff\x7f", 3)},
      {"run-around", "x%20y%2", "x y%2"},
      {"empty", "", ""},
  };
  for (const PercentCase& c : cases) {
    SCOPED_TRACE(c.id);
    for (unsigned seed = 0; seed < 8; ++seed) {
      EXPECT_EQ(PercentDecodeInPieces(Bytes(c.in), seed), c.out);
    }
  }
}

// Records every piece next receives, to see what passes on when.
class PieceRecorder : public DataReceiver {
 public:
  using DataReceiver::Receive;
  void Start() override { pieces.clear(); }
  void Receive(ConstData d) override { pieces.push_back(MakeString(d)); }
  void ReceiveEnd() override { pieces.push_back("<end>"); }
  std::vector<std::string> pieces;
};

TEST(PercentDecoder, EscapeCutBetweenPieces) {
  for (const char* first : {"text%", "text%4"}) {
    SCOPED_TRACE(first);
    PieceRecorder record;
    PercentDecoder decoder;
    decoder(record).Start();
    decoder.Receive(ConstData(first, std::char_traits<char>::length(first)));
    // The literal text is passed on once, without the percent sign.
    EXPECT_EQ(record.pieces, std::vector<std::string>{"text"});
    std::string rest = first[5] == '4' ? "1rest" : "41rest";
    decoder.Receive(Bytes(rest));
    decoder.ReceiveEnd();
    EXPECT_EQ(record.pieces, (std::vector<std::string>{"text", "A", "rest", "<end>"}));
  }
  // The held escape is given up when the next piece does not continue it.
  PieceRecorder record;
  PercentDecoder decoder;
  decoder(record).Start();
  decoder.Receive(ConstData("%"));
  decoder.Receive(ConstData(""));
  decoder.Receive(ConstData("4"));
  decoder.Receive(ConstData("x"));
  decoder.ReceiveEnd();
  std::string joined;
  for (const std::string& p : record.pieces)
    joined += p;
  EXPECT_EQ(joined, "%4x<end>");
}

// The stage and the filter are one decoder: the same output for any input and any cutting.
TEST(PercentDecoder, IsAFlushedURLDecoder) {
  const std::string alphabet = "%%%4aAfFgG09+ x";
  std::mt19937 rng(7);
  for (int i = 0; i < 300; ++i) {
    std::string t;
    std::size_t n = rng() % 20;
    for (std::size_t k = 0; k < n; ++k)
      t += alphabet[rng() % alphabet.size()];
    SCOPED_TRACE(t);
    URLDecoder filter;
    std::string expected;
    StringReceiver collect(expected);
    StartReceiveAndEnd(collect, Bytes(t), filter);
    for (unsigned seed = 0; seed < 3; ++seed)
      EXPECT_EQ(PercentDecodeInPieces(Bytes(t), seed), expected);
  }
}

TEST(PercentDecoder, AgreesWithPythonUnquoteToBytes) {
  ORV_REQUIRE_TOOL("python3");
  TempFolder dir;
  // Random texts rich in percent signs and near-hex bytes, one per line.
  const std::string alphabet = "%%%%4aAfFgG09+ x\xff\x80";
  std::mt19937 rng(42);
  std::vector<std::string> texts;
  std::string lines;
  for (int i = 0; i < 400; ++i) {
    std::string t;
    std::size_t n = rng() % 24;
    for (std::size_t k = 0; k < n; ++k)
      t += alphabet[rng() % alphabet.size()];
    texts.push_back(t);
    lines += t + "\n";
  }
  WriteFile(dir.File("in"), lines);
  ASSERT_EQ(RunCommand("python3 -c \"import sys,urllib.parse; "
                       "lines=open(sys.argv[1],'rb').read().split(b'\\n')[:-1]; "
                       "open(sys.argv[2],'w').write(''.join("
                       "urllib.parse.unquote_to_bytes(l).hex()+'\\n' for l in lines))\" '" +
                       dir.File("in") + "' '" + dir.File("out") + "'"),
            0);
  std::istringstream theirs(ReadFile(dir.File("out")));
  for (const std::string& t : texts) {
    SCOPED_TRACE(t);
    std::string hex;
    ASSERT_TRUE(std::getline(theirs, hex));
    std::string expected = HexDecode(Bytes(hex));
    for (unsigned seed = 0; seed < 3; ++seed)
      EXPECT_EQ(PercentDecodeInPieces(Bytes(t), seed), expected);
  }
}

}  // namespace

}  // namespace orv::base
