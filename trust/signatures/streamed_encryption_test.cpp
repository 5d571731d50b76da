/*
 * Checks encrypted output in two ways: a small DER reader confirms the exact layout of the written
 * bytes, and the openssl command line decrypts the same bytes back to the plain text. The fixture
 * makes one recipient key and certificate and runs text through a new EncryptedFileWriter;
 * ParseEnvelope then fills a Layout for the tests to compare. Streams differ in key and IV, so two
 * outputs of the same text are compared by piece sizes and decrypted text, not byte for byte.
 * Parsing starts at 8 behind the file marker, or at 0 for the bare encryptor.
 */
#include "trust/signatures/streamed_encryption.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/base/text/text_receivers.h"
#include "testing/trust/crypto_fixtures.h"

namespace orv::signatures {

using namespace orv::crypto;
using namespace orv::base;

namespace {

const std::string kEnvelopedOid("\x06\x09\x2A\x86\x48\x86\xF7\x0D\x01\x07\x03", 11);
const std::string kDataOid("\x06\x09\x2A\x86\x48\x86\xF7\x0D\x01\x07\x01", 11);
// Ends just before the IV: these 15 bytes and the 16 of the IV make the 31-byte element the tests
// expect.
const std::string kAes256CbcPrefix("\x30\x1D\x06\x09\x60\x86\x48\x01\x65\x03\x04\x01\x2A\x04\x10",
                                   15);

// Repeatable bytes without a random source, so a failure recurs with the same text: index 0 gives
// 7 >> 3 = 0, index 1 gives 138 >> 3 = 17, index 2 gives 269 >> 3 = 33.
std::string Plain(std::size_t n) {
  std::string text(n, '\0');
  for (std::size_t i = 0; i < n; ++i)
    text[i] = static_cast<char>((i * 131 + 7) >> 3);
  return text;
}

// The encrypted file read back as the layout the writer promises; a mismatch fails the test
// where it is found.
struct Layout {
  std::string recipientInfos;  // the SET, tag and length included
  std::string algorithm;       // the AlgorithmIdentifier
  // Content lengths in file order, headers not counted; pieceHeaders runs parallel to it.
  std::vector<std::size_t> pieces;
  std::vector<std::string> pieceHeaders;  // each piece's tag and length bytes
};

// A forward-only cursor. It keeps a reference to the string, which must outlive it; reading a tag
// or length byte past the end throws std::out_of_range from at().
class Parser {
 public:
  Parser(const std::string& bytes, std::size_t at) : bytes_(bytes), at_(at) {}

  // A mismatch leaves the position unchanged, and the assertion returns from this function alone,
  // so the caller's next steps still run and may report further failures.
  void Expect(const std::string& literal) {
    ASSERT_EQ(bytes_.substr(at_, literal.size()), literal) << "at " << at_;
    at_ += literal.size();
  }
  // A tag, a DER length and the content, returned whole.
  std::string Element(unsigned char tag, std::size_t* contentLength = nullptr) {
    const std::size_t start = at_;
    EXPECT_EQ(static_cast<unsigned char>(bytes_.at(at_)), tag) << "at " << at_;
    ++at_;
    std::size_t n = static_cast<unsigned char>(bytes_.at(at_++));
    // Long form: the low seven bits count the length bytes that follow, highest first. 82 04 00
    // gives digits = 2 and n = 4 * 256 + 0 = 1024. A length byte of 80 would give n = 0, so
    // containers of indefinite length are matched with Expect instead of being read here.
    if (n & 0x80) {
      const std::size_t digits = n & 0x7F;
      n = 0;
      for (std::size_t i = 0; i < digits; ++i)
        n = n << 8 | static_cast<unsigned char>(bytes_.at(at_++));
    }
    if (contentLength)
      *contentLength = n;
    header_ = bytes_.substr(start, at_ - start);
    at_ += n;
    // The substr below would quietly shorten an element that runs past the end, so the overrun is
    // reported first.
    EXPECT_LE(at_, bytes_.size());
    return bytes_.substr(start, at_ - start);
  }
  bool At(unsigned char tag) const {
    return at_ < bytes_.size() && static_cast<unsigned char>(bytes_[at_]) == tag;
  }
  std::size_t Position() const { return at_; }
  const std::string& LastHeader() const { return header_; }

 private:
  const std::string& bytes_;
  std::size_t at_;
  std::string header_;
};

void ParseEnvelope(const std::string& bytes, std::size_t at, Layout& layout) {
  Parser p(bytes, at);
  p.Expect(std::string("\x30\x80", 2));
  p.Expect(kEnvelopedOid);
  // The length is passed explicitly because the literal holds a zero byte, where a plain C string
  // would end.
  p.Expect(std::string("\xA0\x80\x30\x80\x02\x01\x00", 7));
  layout.recipientInfos = p.Element(0x31);
  p.Expect(std::string("\x30\x80", 2));
  p.Expect(kDataOid);
  layout.algorithm = p.Element(0x30);
  p.Expect(std::string("\xA0\x80", 2));
  // The zero bytes that close the container stop this loop, as does any other tag.
  while (p.At(0x04)) {
    std::size_t n = 0;
    p.Element(0x04, &n);
    layout.pieces.push_back(n);
    layout.pieceHeaders.push_back(p.LastHeader());
  }
  // Two zero bytes close each container opened with length 80. Five were opened above (30, A0, 30,
  // 30, A0), which makes ten.
  p.Expect(std::string(10, '\0'));
  EXPECT_EQ(p.Position(), bytes.size()) << "bytes after the end";
}

class StreamedEncryption : public ::testing::Test {
 protected:
  void SetUp() override {
    ORV_REQUIRE_TOOL("openssl", "tail");
    StartCryptoForTests();
    key_ = dir_.MakeKey("recipient");
    cert_ = dir_.MakeCertificate("recipient", "/CN=Report Recipient/O=Example", key_);
    recipient_ = ReadCertificateFile(cert_);
  }

  // What the writer makes of the plain text, fed in pieces of up to maxPiece bytes (0: at
  // once).
  std::string Write(const std::string& plain, std::size_t maxPiece = 0, unsigned seed = 1) {
    std::string out;
    StringReceiver sink(out);
    EncryptedFileWriter writer;
    writer(sink, recipient_, EVP_aes_256_cbc());
    ConstData data(plain.data(), plain.size());
    if (maxPiece)
      PushInPieces(writer, data, seed, maxPiece);
    else
      StartReceiveAndEnd(writer, data);
    return out;
  }

  // openssl's decryption of an encrypted file from its ninth byte on.
  std::string OpensslDecrypt(const std::string& file, const std::string& key,
                             const std::string& cert) {
    const std::string plain = dir_.File("decrypted");
    // tail drops the eight bytes in front, since openssl expects the envelope to begin at its
    // first input byte.
    CheckedOutput("tail -c +9 " + ShellQuote(file) + " | openssl cms -decrypt -inform DER -recip " +
                  ShellQuote(cert) + " -inkey " + ShellQuote(key) + " -out " + ShellQuote(plain) +
                  " 2>/dev/null");
    return ReadFile(plain);
  }

  OpensslFolder dir_;
  std::string key_;
  std::string cert_;
  AutoX509 recipient_;
};

TEST_F(StreamedEncryption, OpensslDecryptsWhatTheWriterWrites) {
  // Padding makes the cipher text 16 * (plain / 16 + 1) bytes, cut into pieces of 1024 with the
  // rest last. 1008 bytes give 1024, one full piece; 1024 give 1040, a full piece and one of 16.
  // The smaller sizes step through the length forms: 112 fits one byte (70), 208 needs two (81
  // D0), 512 needs three (82 02 00).
  const struct {
    std::size_t plain;
    std::vector<std::size_t> pieces;
    std::string lastHeader;
  } cases[] = {
      {0, {16}, std::string("\x04\x10", 2)},
      {1, {16}, std::string("\x04\x10", 2)},
      {16, {32}, std::string("\x04\x20", 2)},
      {96, {112}, std::string("\x04\x70", 2)},
      {192, {208}, std::string("\x04\x81\xD0", 3)},
      {496, {512}, std::string("\x04\x82\x02\x00", 4)},
      {1008, {1024}, std::string("\x04\x82\x04\x00", 4)},
      {1009, {1024}, std::string("\x04\x82\x04\x00", 4)},
      {1023, {1024}, std::string("\x04\x82\x04\x00", 4)},
      {1024, {1024, 16}, std::string("\x04\x10", 2)},
      {1216, {1024, 208}, std::string("\x04\x81\xD0", 3)},
      {3 * 1024 - 16, {1024, 1024, 1024}, std::string("\x04\x82\x04\x00", 4)},
      {16 * 1024 - 16, std::vector<std::size_t>(16, 1024), std::string("\x04\x82\x04\x00", 4)},
      {16 * 1024, {std::vector<std::size_t>(16, 1024)}, std::string("\x04\x10", 2)},
      {70000, std::vector<std::size_t>(68, 1024), std::string("\x04\x82\x04\x00", 4)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.plain);
    const std::string plain = Plain(c.plain);
    const std::string out = Write(plain);
    ASSERT_EQ(out.substr(0, 8), std::string("##SE001\0", 8));
    Layout layout;
    ParseEnvelope(out, 8, layout);
    std::vector<std::size_t> expected = c.pieces;
    // 70000 bytes become 16 * 4376 = 70016; 68 full pieces take 69632, which leaves a last piece
    // of 384.
    if (c.plain == 70000)
      expected.push_back(16 * (70000 / 16 + 1) - 68 * 1024);
    if (c.plain == 16 * 1024)
      expected.push_back(16);
    EXPECT_EQ(layout.pieces, expected);
    if (c.plain != 70000) {
      ASSERT_FALSE(layout.pieceHeaders.empty());
      EXPECT_EQ(layout.pieceHeaders.back(), c.lastHeader);
    }
    // Every piece but the last is full. Writing i + 1 < size() keeps an empty list from wrapping
    // around, as size() - 1 would.
    for (std::size_t i = 0; i + 1 < layout.pieceHeaders.size(); ++i)
      EXPECT_EQ(layout.pieceHeaders[i], std::string("\x04\x82\x04\x00", 4));
    EXPECT_EQ(layout.algorithm.substr(0, kAes256CbcPrefix.size()), kAes256CbcPrefix);
    EXPECT_EQ(layout.algorithm.size(), kAes256CbcPrefix.size() + 16);
    EXPECT_EQ(OpensslDecrypt(dir_.Write("report", out), key_, cert_), plain);
  }
}

// How the input is cut must not show in the output: 20000 bytes become 20016, so 19 pieces of 1024
// and one of 560, whether they arrive whole, singly or in chunks of up to 1500.
TEST_F(StreamedEncryption, AStreamInPiecesEqualsTheWholeStream) {
  const std::string plain = Plain(20000);
  for (std::size_t maxPiece : {std::size_t(1), std::size_t(7), std::size_t(1500)}) {
    SCOPED_TRACE(maxPiece);
    const std::string whole = Write(plain);
    const std::string cut = Write(plain, maxPiece, static_cast<unsigned>(maxPiece));
    Layout a, b;
    ParseEnvelope(whole, 8, a);
    ParseEnvelope(cut, 8, b);
    EXPECT_EQ(a.pieces, b.pieces);
    EXPECT_EQ(a.recipientInfos.size(), b.recipientInfos.size());
    EXPECT_EQ(OpensslDecrypt(dir_.Write("cut", cut), key_, cert_), plain);
  }
}

// One binding of the writer serves both streams; just the sink is pointed at another string in
// between. With the same text and recipient, any difference has to come from what is drawn per
// stream.
TEST_F(StreamedEncryption, EveryStreamHasItsOwnKeyAndIV) {
  std::string first, second;
  StringReceiver sink;
  EncryptedFileWriter writer;
  writer(sink, recipient_, EVP_aes_256_cbc());
  const std::string plain = Plain(100);
  sink.Bind(first);
  StartReceiveAndEnd(writer, ConstData(plain.data(), plain.size()));
  sink.Bind(second);
  StartReceiveAndEnd(writer, ConstData(plain.data(), plain.size()));
  Layout a, b;
  ParseEnvelope(first, 8, a);
  ParseEnvelope(second, 8, b);
  EXPECT_NE(a.algorithm, b.algorithm);            // the IVs
  EXPECT_NE(a.recipientInfos, b.recipientInfos);  // the encrypted content keys
  EXPECT_EQ(OpensslDecrypt(dir_.Write("first", first), key_, cert_), plain);
  EXPECT_EQ(OpensslDecrypt(dir_.Write("second", second), key_, cert_), plain);
}

TEST_F(StreamedEncryption, TheEncryptorAloneWritesNoMarkerAndKeepsTheRecipientOrder) {
  // Equal-length recipient infos whose issuers sort A before B: DER sorting of the SET
  // would put A first.
  const std::string keyB = dir_.MakeKey("b");
  // Names that differ in one letter and equal serials keep the two infos the same length, so
  // sorting would be decided by the letter.
  const std::string certB = dir_.MakeCertificate("b", "/CN=Recipient B", keyB, "-set_serial 1");
  const std::string keyA = dir_.MakeKey("a");
  const std::string certA = dir_.MakeCertificate("a", "/CN=Recipient A", keyA, "-set_serial 1");
  AutoX509 b = ReadCertificateFile(certB);
  AutoX509 a = ReadCertificateFile(certA);
  AutoX509Stack recipients = CreateX509Stack();
  // B goes in first, against the sorted order, so that a sorted SET would fail the position check
  // below.
  PushX509(recipients, b);
  PushX509(recipients, a);

  std::string out;
  StringReceiver sink(out);
  PKCS7Encryptor encryptor;
  const std::string plain = Plain(5000);
  StartReceiveAndEnd(encryptor(sink, recipients, EVP_aes_256_cbc()),
                     ConstData(plain.data(), plain.size()));
  ASSERT_EQ(out.substr(0, 2), std::string("\x30\x80", 2));
  Layout layout;
  ParseEnvelope(out, 0, layout);
  const std::size_t atB = layout.recipientInfos.find("Recipient B");
  const std::size_t atA = layout.recipientInfos.find("Recipient A");
  ASSERT_NE(atB, std::string::npos);
  ASSERT_NE(atA, std::string::npos);
  EXPECT_LT(atB, atA);

  // OpensslDecrypt skips eight bytes, so filler stands where the marker would be. Each recipient
  // must be able to decrypt with its own key.
  const std::string file = dir_.Write("two", std::string(8, 'x') + out);
  EXPECT_EQ(OpensslDecrypt(file, keyA, certA), plain);
  EXPECT_EQ(OpensslDecrypt(file, keyB, certB), plain);
}

TEST_F(StreamedEncryption, TheOutputIsStartedAndEndedOnce) {
  // Logs the calls in order and folds a run of non-empty Receives into one R, so the log doesn't
  // depend on how the output is cut. A second end would read SREE, and data after the end SRER.
  class Counting : public DataReceiver {
   public:
    using DataReceiver::Receive;
    void Start() override { events += "S"; }
    void Receive(ConstData d) override {
      if (!d.IsEmpty() && (events.empty() || events.back() != 'R'))
        events += "R";
    }
    void ReceiveEnd() override { events += "E"; }
    std::string events;
  } counting;
  EncryptedFileWriter writer;
  const std::string plain = Plain(3000);
  PushInPieces(writer(counting, recipient_, EVP_aes_256_cbc()),
               ConstData(plain.data(), plain.size()), 3, 100);
  EXPECT_EQ(counting.events, "SRE");
}

}  // namespace

}  // namespace orv::signatures
