// Encrypted site files as they arrive from outside: any bytes decrypted with AES-256-CBC
// under a fixed key and IV (trust/signatures/symmetric_cipher.h).
//
// Checks, for the input:
// - as cipher text: Decrypt of the whole and the filter fed the pieces of a cut plan give
//   the same plain text or both fail on the padding (FlushBIOFailed, nothing else); a plain
//   text that came out encrypts back to exactly the input;
// - as plain text: it encrypts to 16 * (n / 16 + 1) bytes, the same whole and in pieces, and
//   decrypts back to itself.

#include <cstddef>
#include <cstdint>
#include <exception>
#include <string>
#include <vector>

#include "trust/crypto/startup.h"
#include "foundation/base/bytes/vector_appender.h"
#include "fuzz/fuzz_support.h"
#include "trust/signatures/symmetric_cipher.h"

using namespace orv::crypto;
using namespace orv::signatures;
using namespace orv::base;

namespace {

const SymmetricKeyAndIV& Secret() {
  static const SymmetricKeyAndIV secret = [] {
    InitializeOpenSSL(false);
    std::vector<unsigned char> key(32), iv(16);
    for (std::size_t i = 0; i < key.size(); ++i)
      key[i] = static_cast<unsigned char>(i * 29 + 3);
    for (std::size_t i = 0; i < iv.size(); ++i)
      iv[i] = static_cast<unsigned char>(i * 17 + 9);
    return SymmetricKeyAndIV(EVP_aes_256_cbc(), key, iv);
  }();
  return secret;
}

std::string String(const std::vector<unsigned char>& v) {
  return std::string(v.begin(), v.end());
}

ConstData Of(const std::vector<unsigned char>& v) {
  return ConstData(v.data(), v.size());
}

// The plain or cipher text, or the padding failure.
struct Result {
  bool failed = false;
  std::string bytes;
  std::string Text() const { return failed ? "!FlushBIOFailed" : bytes; }
};

template <class F>
Result Outcome(F&& f) {
  try {
    return Result{false, String(f())};
  } catch (const FlushBIOFailed&) {
    return Result{true, {}};
  } catch (const std::exception& e) {
    fuzz::Fail("an unexpected failure", fuzz::Outcome(e), "");
  }
}

void CheckSame(const Result& a, const Result& b, const char* what) {
  if (a.failed != b.failed || a.bytes != b.bytes)
    fuzz::Fail(what, a.Text(), b.Text());
}

Result InPieces(const std::uint8_t* data, std::size_t size, std::uint64_t salt,
                SymmetricCipher::EncryptOrDecrypt direction) {
  return Outcome([&] {
    std::vector<unsigned char> out;
    VectorAppender appender;
    SymmetricCipher filter;
    const SymmetricKeyAndIV& s = Secret();
    DataReceiver& stage = filter(appender(out), s.cipher, s.key, s.iv, direction);
    stage.Start();
    fuzz::ForEachPiece(data, size, fuzz::CutsFor(data, size, salt),
                       [&](const std::uint8_t* from, const std::uint8_t* to) {
                         stage.Receive(ConstData(from, std::size_t(to - from)));
                       });
    stage.ReceiveEnd();
    return out;
  });
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const SymmetricKeyAndIV& secret = Secret();
  const ConstData input(data, size);
  const std::string bytes(data, data + size);

  const Result opened = Outcome([&] { return Decrypt(input, secret); });
  CheckSame(InPieces(data, size, 1, SymmetricCipher::decrypt), opened, "decryption in pieces");
  if (!opened.failed) {
    const std::vector<unsigned char> plain(opened.bytes.begin(), opened.bytes.end());
    fuzz::CheckEqual(String(Encrypt(Of(plain), secret)), bytes, "encrypting the plain text again");
  }

  const Result sealed = Outcome([&] { return Encrypt(input, secret); });
  fuzz::Check(!sealed.failed && sealed.bytes.size() == 16 * (size / 16 + 1), "cipher text length",
              sealed.Text());
  CheckSame(InPieces(data, size, 2, SymmetricCipher::encrypt), sealed, "encryption in pieces");
  const std::vector<unsigned char> cipherText(sealed.bytes.begin(), sealed.bytes.end());
  CheckSame(Outcome([&] { return Decrypt(Of(cipherText), secret); }), Result{false, bytes},
            "decrypting the cipher text");
  return 0;
}
