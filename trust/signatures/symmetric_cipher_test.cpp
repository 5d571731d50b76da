/*
 * Compares the cipher filter with the openssl command line in both directions, then checks cut
 * streams, wrong secrets and short keys. Fixed secrets make the cipher text repeatable, so results
 * can be compared byte for byte; random secrets are tested for length, difference and a round
 * trip.
 */
#include "trust/signatures/symmetric_cipher.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/base/bytes/hex_encoder.h"
#include "foundation/base/bytes/vector_appender.h"
#include "testing/trust/crypto_fixtures.h"

namespace orv::signatures {

using namespace orv::crypto;
using namespace orv::base;

namespace {

std::string String(const std::vector<unsigned char>& v) {
  return std::string(v.begin(), v.end());
}

// Both overloads view the argument's bytes without copying. A temporary passed in lives to the end
// of the full expression, long enough for a nested Decrypt(Of(...)) call.
ConstData Of(const std::string& s) {
  return ConstData(s.data(), s.size());
}

ConstData Of(const std::vector<unsigned char>& v) {
  return ConstData(v.data(), v.size());
}

// The cast keeps the low byte: index 0 gives 0, and index 1 gives 2654435761 >> 11 = 1296111,
// whose low byte is EF.
std::string Plain(std::size_t n) {
  std::string text(n, '\0');
  for (std::size_t i = 0; i < n; ++i)
    text[i] = static_cast<char>((i * 2654435761u) >> 11);
  return text;
}

std::string Hex(const std::vector<unsigned char>& v) {
  return HexEncode(Of(v));
}

// A fixed key and IV (a caller that derives them), so that openssl can be given the same.
SymmetricKeyAndIV FixedSecret(unsigned char seed = 1) {
  // The sizes AES-256-CBC needs, 32 and 16. Sums wrap at 256: with seed 1 the key begins 37, 48,
  // 59 and its last byte is 37 + 341 = 378, stored as 122.
  std::vector<unsigned char> key(32), iv(16);
  for (std::size_t i = 0; i < key.size(); ++i)
    key[i] = static_cast<unsigned char>(seed * 37 + i * 11);
  for (std::size_t i = 0; i < iv.size(); ++i)
    iv[i] = static_cast<unsigned char>(seed * 91 + i * 7);
  return SymmetricKeyAndIV(EVP_aes_256_cbc(), key, iv);
}

class SymmetricCipherTest : public ::testing::Test {
 protected:
  void SetUp() override { StartCryptoForTests(); }

  // Direction is openssl's own flag, -e or -d. Giving the key and IV as hex makes openssl use them
  // directly, with no password or salt, so its output has no header to strip.
  std::string OpensslEnc(const std::string& direction, const std::string& input,
                         const SymmetricKeyAndIV& secret) {
    const std::string in = dir_.File("in");
    WriteFile(in, input);
    const std::string out = dir_.File("out");
    Openssl("enc " + direction + " -aes-256-cbc -K " + Hex(secret.key) + " -iv " + Hex(secret.iv) +
            " -in " + ShellQuote(in) + " -out " + ShellQuote(out));
    return ReadFile(out);
  }

  TempFolder dir_;
};

TEST_F(SymmetricCipherTest, AgreesWithOpensslBothWays) {
  ORV_REQUIRE_TOOL("openssl");
  const SymmetricKeyAndIV secret = FixedSecret();
  // Sizes on both sides of the block edges: 15 bytes give 16, but 16 give 32, because a full block
  // still gets a block of padding; 0 gives 16.
  for (std::size_t n : {0, 1, 15, 16, 17, 31, 32, 1000, 4096, 100003}) {
    SCOPED_TRACE(n);
    const std::string plain = Plain(n);
    const std::vector<unsigned char> sealed = Encrypt(Of(plain), secret);
    EXPECT_EQ(sealed.size(), 16 * (n / 16 + 1));
    EXPECT_EQ(String(sealed), OpensslEnc("-e", plain, secret));
    EXPECT_EQ(OpensslEnc("-d", String(sealed), secret), plain);
    EXPECT_EQ(String(Decrypt(Of(OpensslEnc("-e", plain, secret)), secret)), plain);
  }
}

// Pieces of 1 and up to 13 bytes stay below the 16-byte block, so the cipher has to carry partial
// blocks between calls. Decryption uses another seed, so its cuts differ from those of encryption.
TEST_F(SymmetricCipherTest, AStreamInPiecesEqualsTheWholeRange) {
  const SymmetricKeyAndIV secret = FixedSecret(2);
  const std::string plain = Plain(20011);
  const std::vector<unsigned char> whole = Encrypt(Of(plain), secret);
  SymmetricCipher filter;
  for (std::size_t maxPiece : {std::size_t(1), std::size_t(13), std::size_t(5000)}) {
    std::vector<unsigned char> sealed, opened;
    VectorAppender appender;
    // One filter serves every stream: each Start makes a fresh cipher.
    PushInPieces(
        filter(appender(sealed), secret.cipher, secret.key, secret.iv, SymmetricCipher::encrypt),
        Of(plain), static_cast<unsigned>(maxPiece), maxPiece);
    EXPECT_EQ(sealed, whole) << maxPiece;
    PushInPieces(
        filter(appender(opened), secret.cipher, secret.key, secret.iv, SymmetricCipher::decrypt),
        Of(sealed), static_cast<unsigned>(maxPiece) + 1, maxPiece);
    EXPECT_EQ(String(opened), plain) << maxPiece;
  }
}

TEST_F(SymmetricCipherTest, WrongKeyIVOrCipherTextIsNotTakenForThePlainText) {
  const SymmetricKeyAndIV secret = FixedSecret(3);
  const std::string plain = Plain(100);
  const std::vector<unsigned char> sealed = Encrypt(Of(plain), secret);

  // Another IV changes the first block only.
  SymmetricKeyAndIV otherIV = secret;
  // In CBC the IV is XORed into the first block alone. The 100 bytes fill seven blocks, with the
  // padding in the last, so the padding check still passes and the size stays 100.
  otherIV.iv[0] ^= 0x55;
  const std::string opened = String(Decrypt(Of(sealed), otherIV));
  ASSERT_EQ(opened.size(), plain.size());
  EXPECT_NE(opened.substr(0, 16), plain.substr(0, 16));
  EXPECT_EQ(opened.substr(16), plain.substr(16));

  // Another key: the padding check fails, or the bytes are wrong.
  SymmetricKeyAndIV otherKey = secret;
  otherKey.key[5] ^= 0x01;
  // Wrong bytes can end in valid padding by chance, so both outcomes are accepted: an exception,
  // or text that differs.
  try {
    EXPECT_NE(String(Decrypt(Of(sealed), otherKey)), plain);
  } catch (const FlushBIOFailed&) {
  }

  // Cut or damaged cipher text fails on the padding.
  std::vector<unsigned char> cut(sealed.begin(), sealed.end() - 1);
  // 111 bytes are no multiple of 16, so the last block can't be completed. Empty input fails too,
  // since even empty plain text encrypts to 16 bytes.
  EXPECT_THROW(Decrypt(Of(cut), secret), FlushBIOFailed);
  EXPECT_THROW(Decrypt(ConstData(), secret), FlushBIOFailed);
  std::vector<unsigned char> damaged = sealed;
  // Changing one byte of the last block scrambles that whole block on decryption, padding
  // included. With a fixed key and text the outcome is the same on every run.
  damaged.back() ^= 0xFF;
  EXPECT_THROW(Decrypt(Of(damaged), secret), FlushBIOFailed);
}

TEST_F(SymmetricCipherTest, RandomKeysAndIVsDiffer) {
  const SymmetricKeyAndIV a;
  const SymmetricKeyAndIV b;
  EXPECT_EQ(a.cipher, EVP_aes_256_cbc());
  EXPECT_EQ(a.key.size(), 32u);
  EXPECT_EQ(a.iv.size(), 16u);
  EXPECT_NE(a.key, b.key);
  EXPECT_NE(a.iv, b.iv);
  EXPECT_NE(a.key, std::vector<unsigned char>(32, 0));
  const std::string plain = Plain(64);
  EXPECT_EQ(String(Decrypt(Of(Encrypt(Of(plain), a)), a)), plain);
}

TEST_F(SymmetricCipherTest, ShortKeysAndIVsAreRefusedWhenBound) {
  const SymmetricKeyAndIV secret = FixedSecret();
  std::vector<unsigned char> out;
  VectorAppender appender;
  SymmetricCipher filter;
  // One byte short is enough: 31 for the key, 15 for the IV. No stream is started, so the
  // exception must come from the binding itself.
  const std::vector<unsigned char> shortKey(secret.key.begin(), secret.key.end() - 1);
  const std::vector<unsigned char> shortIV(secret.iv.begin(), secret.iv.end() - 1);
  EXPECT_THROW(
      filter(appender(out), EVP_aes_256_cbc(), shortKey, secret.iv, SymmetricCipher::encrypt),
      SymmetricKeyTooShort);
  EXPECT_THROW(
      filter(appender(out), EVP_aes_256_cbc(), secret.key, shortIV, SymmetricCipher::encrypt),
      SymmetricIVTooShort);
  // The SymmetricKeyAndIV constructor takes the short key as it is; the check happens when Encrypt
  // binds its filter.
  EXPECT_THROW(Encrypt(ConstData("x"), SymmetricKeyAndIV(EVP_aes_256_cbc(), shortKey, secret.iv)),
               SymmetricKeyTooShort);
}

}  // namespace

}  // namespace orv::signatures
