#include "trust/mime/transfer_decoding.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "foundation/base/bytes/encoders.h"
#include "foundation/base/bytes/hex_encoder.h"
#include "foundation/base/bytes/lines.h"
#include "foundation/base/numbers/ascii.h"
#include "foundation/base/text/text_receivers.h"
#include "testing/foundation/test_support.h"

namespace orv::mime {

using namespace orv::base;

namespace {

void Push(DataReceiver& r, const std::string& bytes, Cut cut) {
  PushCut(r, ConstData(bytes.data(), bytes.size()), cut,
          static_cast<unsigned>(bytes.size()) * 131u + 3, 5);
}

// A body in a transfer encoding, decoded through a LineMaker.
std::string Decode(const std::string& encoding, const std::string& body, Cut cut) {
  std::string out;
  StringReceiver collect(out);
  TransferDecodingDataMaker decoding;
  LineMaker lines(decoding(ConstData(encoding.data(), encoding.size()), collect));
  Push(lines, body, cut);
  return out;
}

struct DecodingCase {
  const char* id;
  std::string encoding;
  std::string body;
  std::string decoded;
};

const std::string b64Line =
    "TWFueSBoYW5kcyBtYWtlIGxpZ2h0IHdvcmsuIE1hbnkgaGFuZHMgbWFrZSBsaWdodCB3b3Jr";

const DecodingCase decodingCases[] = {
    {"base64-lines-ignored", "base64", b64Line.substr(0, 40) + "\r\n" + b64Line.substr(40) + "\r\n",
     "Many hands make light work. Many hands make light work"},
    {"base64-one-line", "base64", b64Line,
     "Many hands make light work. Many hands make light work"},
    {"base64-fill-and-stray-bytes", "base64", "aG*Vs bG8=\n=\n", "hello"},
    {"base64-incomplete-group-dropped", "base64", "aGVsbG8", "hello"},
    {"base64-any-case", "Base64", "aGk=", "hi"},
    {"base64-upper-case-with-blanks", " BASE64\t", "aGk=", "hi"},
    {"qp-code", "quoted-printable", "=41", "A"},
    {"qp-bad-code-literal", "quoted-printable", "=4x", "=4x"},
    {"qp-lower-case-codes", "quoted-printable", "caf=c3=a9", "caf\xc3\xa9"},
    {"qp-trailing-blanks-dropped", "quoted-printable", "a b  \t\r\nc", "a b\r\nc"},
    {"qp-inner-blanks-kept", "quoted-printable", "a  \t b", "a  \t b"},
    {"qp-soft-break-joins", "quoted-printable", "long li=\r\nne=\nend\r\n", "long lineend\r\n"},
    {"qp-soft-break-after-code", "quoted-printable", "=41=\r\n=42", "AB"},
    {"qp-soft-break-with-trailing-blanks", "quoted-printable", "ab= \t\r\ncd", "abcd"},
    {"qp-final-equal-is-soft", "quoted-printable", "abc=", "abc"},
    {"qp-cut-code-before-break-literal", "quoted-printable", "x=4\r\ny", "x=4\r\ny"},
    {"qp-equal-equal", "quoted-printable", "a==41", "a=A"},
    {"qp-code-then-blank-then-digit", "quoted-printable", "=4 1", "=4 1"},
    {"qp-line-breaks-become-crlf", "Quoted-Printable", "a\nb\rc\r\n", "a\r\nb\r\nc\r\n"},
    {"qp-many-trailing-blanks-keep-all-but-80", "quoted-printable",
     "x" + std::string(100, ' ') + "\ny", "x" + std::string(20, ' ') + "\r\ny"},
    {"qp-many-inner-blanks-kept", "quoted-printable", "x" + std::string(100, ' ') + "y",
     "x" + std::string(100, ' ') + "y"},
    {"7bit-crlf", "7bit", "a\nb\r\nc", "a\r\nb\r\nc"},
    {"8bit", "8BIT", "\xff\n", "\xff\r\n"},
    {"unknown-passes-through", "x-uuencode", "=41\n", "=41\r\n"},
    {"empty-name", "", "text", "text"},
};

TEST(TransferDecodingDataMaker, DecodesBodiesHoweverTheBytesArrive) {
  for (const DecodingCase& c : decodingCases) {
    for (Cut cut : allCuts)
      EXPECT_EQ(Decode(c.encoding, c.body, cut), c.decoded) << c.id << " cut " << int(cut);
  }
}

// Line events of the quoted-printable decoder: the breaks keep their ranges, soft ones vanish.
TEST(QuotedPrintableLineMaker, PassesHardBreaksWithTheirRanges) {
  class Log : public LineReceiver {
   public:
    std::string log;
    void Start(std::uint64_t p) override { log += "S" + std::to_string(p); }
    void Receive(ConstData d) override { log += MakeString(d); }
    void ReceiveLineBreak(Range<unsigned long long> r) override {
      log += "|" + std::to_string(r.first) + "-" + std::to_string(r.second);
    }
    void ReceiveEnd(std::uint64_t p) override { log += "E" + std::to_string(p); }
  };
  for (Cut cut : allCuts) {
    Log log;
    QuotedPrintableLineMaker qp;
    LineMaker lines(qp(log));
    Push(lines, "a=\r\nb \r\nc=3D", cut);
    EXPECT_EQ(log.log, "S0ab|6-8c=E12") << int(cut);
  }
}

// Python's base64 and quopri decode the same bodies, and their encoders make bodies of random
// data that must decode back to the data.
TEST(TransferDecodingDataMaker, AgreesWithPythonBase64AndQuopri) {
  ORV_REQUIRE_TOOL("python3");
  const std::vector<std::pair<std::string, std::string>> bodies = {
      {"base64", "SGVsbG8sIHdvcmxkIQ==\r\n"},
      {"base64", "AAEC\r\nAwQF\r\nBgc=\r\n"},
      {"base64", "/+/+\n"},
      {"quoted-printable", "caf=C3=A9 au lait=\r\n, s'il vous pla=EEt\r\n"},
      {"quoted-printable", "=3D=3d=09tab\r\nline two=\r\n"},
      {"quoted-printable", "no codes at all\r\n\r\nand a blank line\r\n"},
  };
  TempFolder dir;
  std::string input;
  for (const auto& [encoding, body] : bodies)
    input += encoding + " " + HexEncode(ConstData(body.data(), body.size())) + "\n";
  WriteFile(dir.File("bodies"), input);
  WriteFile(dir.File("peer.py"), R"(
import base64, quopri, random, sys
for line in open(sys.argv[1]):
    encoding, body = line.split()
    body = bytes.fromhex(body)
    decoded = base64.b64decode(body) if encoding == 'base64' else quopri.decodestring(body)
    print(encoding, body.hex(), decoded.hex())
rng = random.Random(2045)
for i in range(40):
    data = bytes(rng.randrange(256) for _ in range(rng.randrange(300)))
    print('base64', base64.encodebytes(data).replace(b'\n', b'\r\n').hex() or '-', data.hex() or '-')
    text = bytes(b for b in data if b not in b'\r\n')
    encoded = quopri.encodestring(text, quotetabs=rng.random() < 0.5).replace(b'\n', b'\r\n')
    print('quoted-printable', encoded.hex() or '-', text.hex() or '-')
)");
  std::istringstream answers(CheckedOutput("python3 " + ShellQuote(dir.File("peer.py")) + " " +
                                           ShellQuote(dir.File("bodies"))));
  int compared = 0;
  for (std::string encoding, bodyHex, decodedHex; answers >> encoding >> bodyHex >> decodedHex;) {
    auto bytes = [](const std::string& hex) {
      return hex == "-" ? std::string() : HexDecode(ConstData(hex.data(), hex.size()));
    };
    const std::string body = bytes(bodyHex), decoded = bytes(decodedHex);
    for (Cut cut : allCuts)
      EXPECT_EQ(Decode(encoding, body, cut), decoded) << encoding << " " << body << " " << int(cut);
    ++compared;
  }
  EXPECT_EQ(compared, int(bodies.size()) + 80);
}

// ---- Encoded words ------------------------------------------------------------------------

// Writes each run as (charset:bytes), the default character set as "*".
class Runs : public MulticharsetTextReceiver {
 public:
  std::string log;
  bool started = false, ended = false;

  void Start() override { started = true; }
  DataReceiver& UseDefaultCharacterSet() override {
    run_.name = "*";
    return run_;
  }
  DataReceiver& UseCharacterSet(ConstData name) override {
    run_.name = MakeString(name);
    return run_;
  }
  void ReceiveEnd() override { ended = true; }

 private:
  class Run : public DataReceiver {
   public:
    using DataReceiver::Receive;
    explicit Run(std::string& log) : log_(log) {}
    std::string name;
    void Start() override { log_ += "(" + name + ":"; }
    void Receive(ConstData d) override { log_ += MakeString(d); }
    void ReceiveEnd() override { log_ += ")"; }

   private:
    std::string& log_;
  };
  Run run_{log};
};

std::string DecodeHeader(const std::string& value, Cut cut) {
  Runs runs;
  TextHeaderDecoder decoder;
  try {
    Push(decoder(runs), value, cut);
  } catch (const TextHeaderDecoder::UnknownTransferEncodingTag&) {
    return "!UnknownTransferEncodingTag";
  }
  EXPECT_TRUE(runs.started && runs.ended) << value;
  return runs.log;
}

struct HeaderCase {
  const char* id;
  std::string value;
  std::string runs;
};

const HeaderCase headerCases[] = {
    {"plain", "just text", "(*:just text)"},
    {"empty", "", ""},
    {"two-words-then-plain", "=?ISO-8859-1?Q?caf=E9?= =?UTF-8?B?w6k=?= plain",
     "(ISO-8859-1:caf\xe9)(UTF-8:\xc3\xa9)(*: plain)"},
    {"plain-word-plain", "a =?utf-8?q?x?= b", "(*:a )(utf-8:x)(*: b)"},
    {"q-underscore-and-space-code", "=?us-ascii?q?_=20?=", "(us-ascii:  )"},
    {"blanks-between-words-dropped", "=?a?q?x?= \t =?b?b?eQ==?=", "(a:x)(b:y)"},
    {"word-then-text-directly", "=?a?q?x?=yz", "(a:x)(*:yz)"},
    {"text-then-word-directly", "ab=?a?q?x?=", "(*:ab)(a:x)"},
    {"lone-equal-signs", "a=b==c=", "(*:a=b==c=)"},
    {"resembles-a-word", "=?abc = ?x", "(*:=?abc = ?x)"},
    {"question-marks-inside-word", "=?a?q?x?y??z?=", "(a:x?y??z)"},
    {"blanks-then-equal-then-text", "=?a?q?x?=  =b", "(a:x)(*:  =b)"},
    {"blanks-then-two-equals-then-word", "=?a?q?x?= ==?b?q?y?=", "(a:x)(*: =)(b:y)"},
    {"unterminated-word-runs-to-end", "=?a?q?x_y", "(a:x y)"},
    {"unterminated-with-partial-code", "=?a?q?x=4", "(a:x=4)"},
    {"empty-charset", "=??q?x?=", "(:x)"},
    {"charset-of-80-bytes",
     "=?" + std::string(80, 'c') + "?q?x?=", "(" + std::string(80, 'c') + ":x)"},
    {"charset-of-81-bytes-is-plain",
     "=?" + std::string(81, 'c') + "?q?x?=", "(*:=?" + std::string(81, 'c') + "?q?x?=)"},
    {"encoding-x", "=?a?X?x?=", "!UnknownTransferEncodingTag"},
    {"encoding-qq", "=?a?QQ?x?=", "!UnknownTransferEncodingTag"},
    {"encoding-empty", "=?a??x?=", "!UnknownTransferEncodingTag"},
    {"many-blanks-between-words",
     "=?a?q?x?=" + std::string(90, ' ') + "=?b?q?y?=", "(a:x)(*:" + std::string(6, ' ') + ")(b:y)"},
};

TEST(TextHeaderDecoder, DecodesEncodedWordsHoweverTheBytesArrive) {
  for (const HeaderCase& c : headerCases) {
    for (Cut cut : allCuts)
      EXPECT_EQ(DecodeHeader(c.value, cut), c.runs) << c.id << " cut " << int(cut);
  }
}

TEST(QDecodingDataMaker, DecodesUnderscoresAndCodes) {
  for (Cut cut : allCuts) {
    std::string out;
    StringReceiver collect(out);
    QDecodingDataMaker q;
    Push(q(collect), "a_b=3D=3d=4x_=", cut);
    EXPECT_EQ(out, "a b===4x =") << int(cut);
  }
}

// Python's email.header.decode_header reads the same values: the same bytes in the same
// character sets, once adjacent runs of one character set are joined as Python joins them.
TEST(TextHeaderDecoder, AgreesWithPythonDecodeHeader) {
  ORV_REQUIRE_TOOL("python3");
  const std::vector<std::string> values = {
      "=?iso-8859-1?q?caf=E9?= =?utf-8?b?w6k=?= plain",
      "Re: =?UTF-8?B?w6TDtsO8?= und =?ISO-8859-1?Q?=E4=F6=FC?=",
      "=?utf-8?q?one?= =?utf-8?q?two?=",
      "x =?utf-8?q?a?=  =?utf-8?q?b?= y",
      "=?utf-8?Q?a_b=20c?=",
      "report=?us-ascii?q?_1?=.txt",
      "=?windows-1252?B?k2luc2lkZZQ=?=",
  };
  TempFolder dir;
  std::string input;
  for (const std::string& v : values)
    input += HexEncode(ConstData(v.data(), v.size())) + "\n";
  WriteFile(dir.File("values"), input);
  WriteFile(dir.File("peer.py"), R"(
import sys
from email.header import decode_header
for line in open(sys.argv[1]):
    runs = []
    for text, charset in decode_header(bytes.fromhex(line.strip()).decode('latin-1')):
        if isinstance(text, str):
            text = text.encode('latin-1')
        runs.append((charset or '*') + ':' + text.hex())
    print(' '.join(runs))
)");
  std::istringstream answers(CheckedOutput("python3 " + ShellQuote(dir.File("peer.py")) + " " +
                                           ShellQuote(dir.File("values"))));
  for (const std::string& v : values) {
    std::string line;
    ASSERT_TRUE(std::getline(answers, line)) << v;
    std::string expected;
    std::istringstream runs(line);
    for (std::string run; runs >> run;) {
      const std::size_t colon = run.find(':');
      const std::string hex = run.substr(colon + 1);
      expected +=
          "(" + run.substr(0, colon) + ":" + HexDecode(ConstData(hex.data(), hex.size())) + ")";
    }
    for (Cut cut : allCuts) {
      // Python lowers charset names and joins adjacent runs of one charset.
      std::string ours;
      std::string lastCharset;
      const std::string log = DecodeHeader(v, cut);
      for (std::size_t at = 0; at < log.size();) {
        const std::size_t colon = log.find(':', at);
        const std::size_t close = log.find(')', colon);
        std::string charset = Ascii::LowerCase(ConstData(log.data() + at + 1, colon - at - 1));
        const std::string text = log.substr(colon + 1, close - colon - 1);
        if (!ours.empty() && charset == lastCharset && charset != "*")
          ours.insert(ours.size() - 1, text);
        else
          ours += "(" + charset + ":" + text + ")";
        lastCharset = charset;
        at = close + 1;
      }
      EXPECT_EQ(ours, expected) << v << " cut " << int(cut);
    }
  }
}

}  // namespace

}  // namespace orv::mime
