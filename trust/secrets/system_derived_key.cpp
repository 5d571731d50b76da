#include "trust/secrets/system_derived_key.h"

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "foundation/base/bytes/encoders.h"
#include "foundation/base/text/encoding_cast.h"
#include "foundation/base/threads/checked_locks.h"
#include "trust/crypto/digest_table.h"
#include "trust/crypto/random.h"
#include "trust/secrets/key_inputs.h"

namespace orv::secrets {

using namespace orv::crypto;
using namespace orv::signatures;
using namespace orv::base;

namespace {

constexpr size_t kMarkerLength = 4;
constexpr size_t kSaltedPrefixLength = 16;
constexpr size_t kRandomSaltBytes = 9;
constexpr size_t kKeyLength = 32;
constexpr size_t kIVLength = 16;

std::vector<unsigned char> FirstBytesOfSHA512(const UStringRef<UTF8>& text, size_t count) {
  OpenSSLHashValue digest = HashData(EncodingCast<ConstData>(text), SHA512());
  ConstData bytes = digest.Digest();
  return std::vector<unsigned char>(bytes.begin(), bytes.begin() + count);
}

AutoUString<UTF8> TextOf(const std::string& bytes) {
  const auto* p = reinterpret_cast<const uint8_t*>(bytes.data());
  return MakeUString(UStringRef<UTF8>(p, p + bytes.size()));
}

// Overwrites bytes that held a secret; the volatile writes are not optimised away.
void Wipe(void* bytes, size_t count) {
  volatile unsigned char* p = static_cast<volatile unsigned char*>(bytes);
  for (size_t i = 0; i < count; ++i)
    p[i] = 0;
}

CheckedMutex theLock;
std::unique_ptr<SystemDerivedKeyEncryptor> theInstance ORV_GUARDED_BY(theLock);

}  // namespace

SystemDerivedKeyEncryptor::SystemDerivedKeyEncryptor() {
  DeriveFromComputer();
}

SystemDerivedKeyEncryptor::SystemDerivedKeyEncryptor(const UStringRef<UTF8>& ivBase)
    : ivOverride_(MakeUString(ivBase)) {
  DeriveFromComputer();
}

SystemDerivedKeyEncryptor::SystemDerivedKeyEncryptor(const UStringRef<UTF8>& salt,
                                                     const UStringRef<UTF8>& keyBase,
                                                     const UStringRef<UTF8>& ivBase) {
  CreateSystemDerivedKey(salt, keyBase, ivBase);
}

SystemDerivedKeyEncryptor::~SystemDerivedKeyEncryptor() = default;

void SystemDerivedKeyEncryptor::DeriveFromComputer() {
  // Called from the constructors, so these are this class's own inputs; the order matters:
  // the vector base, read last, records the host name.
  AutoUString<UTF8> salt = SystemDerivedKeyEncryptor::GetSalt();
  AutoUString<UTF8> keyBase = SystemDerivedKeyEncryptor::GetKeyBase();
  AutoUString<UTF8> ivBase = SystemDerivedKeyEncryptor::GetIVBase();
  CreateSystemDerivedKey(salt.Ref(), keyBase.Ref(), ivBase.Ref());
}

void SystemDerivedKeyEncryptor::CreateSystemDerivedKey(const UStringRef<UTF8>& salt,
                                                       const UStringRef<UTF8>& keyBase,
                                                       const UStringRef<UTF8>& ivBase) {
  AutoUString<UTF8> keyText = MakeUString(keyBase);
  keyText += salt;
  if (ivOverride_.SizeInUnits() == 0)
    ivOverride_ = MakeUString(ivBase);
  ivOverride_ += salt;
  keyAndIV_ = SymmetricKeyAndIV(EVP_aes_256_cbc(), FirstBytesOfSHA512(keyText.Ref(), kKeyLength),
                                FirstBytesOfSHA512(ivOverride_.Ref(), kIVLength));
}

AutoUString<UTF8> SystemDerivedKeyEncryptor::GetSalt() {
  return UnixPlatform::GetSystemDerivedSalt();
}

AutoUString<UTF8> SystemDerivedKeyEncryptor::GetKeyBase() {
  return UnixPlatform::GetSystemDerivedKeyBase();
}

AutoUString<UTF8> SystemDerivedKeyEncryptor::GetIVBase() {
  return UnixPlatform::GetSystemDerivedIVBase();
}

AutoUString<UTF8> SystemDerivedKeyEncryptor::EncryptUString(const UStringRef<UTF8>& text) const {
  return EncryptUString(text, keyAndIV_);
}

AutoUString<UTF8> SystemDerivedKeyEncryptor::DecryptUString(const UStringRef<UTF8>& text) const {
  return DecryptUString(text, keyAndIV_);
}

AutoUString<UTF8> SystemDerivedKeyEncryptor::EncryptUString(const UStringRef<UTF8>& text,
                                                            const SymmetricKeyAndIV& keyAndIV) {
  std::string plain(cSystemDerivedPlainTextMarker, kMarkerLength);
  std::vector<unsigned char> random = SecureRandomBytes(kRandomSaltBytes);
  plain += Base64Encode(ConstData(random.data(), random.size()));
  ConstData secret = EncodingCast<ConstData>(text);
  plain.append(reinterpret_cast<const char*>(secret.begin()), secret.Length());
  std::vector<unsigned char> sealed =
      Encrypt(ConstData(plain.data(), plain.data() + plain.size()), keyAndIV);
  // The plain text holds the secret: leave no copy of it behind.
  Wipe(plain.data(), plain.size());
  return TextOf(Base64Encode(ConstData(sealed.data(), sealed.size())));
}

AutoUString<UTF8> SystemDerivedKeyEncryptor::DecryptUString(const UStringRef<UTF8>& text,
                                                            const SymmetricKeyAndIV& keyAndIV) {
  std::vector<unsigned char> sealed = Base64Decode(EncodingCast<ConstData>(text));
  std::vector<unsigned char> bytes = Decrypt(ConstData(sealed.data(), sealed.size()), keyAndIV);
  struct Cleanse {
    std::vector<unsigned char>& bytes;
    ~Cleanse() {
      if (!bytes.empty())
        Wipe(bytes.data(), bytes.size());
    }
  } cleanse{bytes};
  if (bytes.size() < kMarkerLength)
    throw NoPrefixInDecryptedString();
  if (bytes.size() < kSaltedPrefixLength)
    throw DecryptedStringHasNoSaltAndPrefix();
  if (!std::equal(bytes.begin(), bytes.begin() + kMarkerLength, cSystemDerivedPlainTextMarker))
    throw PlainTextPrefixDoesNotMatch();
  return MakeUString(
      UStringRef<UTF8>(bytes.data() + kSaltedPrefixLength, bytes.data() + bytes.size()));
}

SystemDerivedKeyEncryptor& SystemDerivedKeyEncryptor::The() {
  CheckedHold hold(theLock);
  if (!theInstance)
    theInstance = std::make_unique<SystemDerivedKeyEncryptor>();
  return *theInstance;
}

namespace system_derived_key_internal {

void ForgetTheInstance() {
  CheckedHold hold(theLock);
  theInstance.reset();
}

}  // namespace system_derived_key_internal

}  // namespace orv::secrets
