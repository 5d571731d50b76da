#include "trust/secrets/text_obfuscator.h"

#include <string>
#include <vector>

#include "foundation/base/bytes/encoders.h"
#include "foundation/base/text/encoding_cast.h"
#include "foundation/settings/build_variant.h"
#include "foundation/settings/secret_protection.h"
#include "trust/secrets/host_name_history.h"
#include "trust/secrets/key_inputs.h"
#include "trust/secrets/system_derived_key.h"

namespace orv::secrets {

using namespace orv::signatures;
using namespace orv::base;
using namespace orv::settings;

namespace textobfuscator {

namespace {

constexpr size_t kAES1MarkerLength = sizeof(cAES1Marker) - 1;
constexpr size_t kOBFMarkerLength = sizeof(cOBFMarker) - 1;

bool StartsWithMarker(const UStringRef<UTF8>& text, const char* marker, size_t length) {
  return text.SizeInUnits() >= length &&
         std::equal(text.begin(), text.begin() + length, reinterpret_cast<const uint8_t*>(marker));
}

UStringRef<UTF8> AfterMarker(const UStringRef<UTF8>& text, size_t length) {
  if (text.SizeInUnits() < length)
    return UStringRef<UTF8>();
  return UStringRef<UTF8>(text.begin() + length, text.begin() + text.SizeInUnits());
}

AutoUString<UTF8> Marked(const char* marker, const UStringRef<UTF8>& rest) {
  const auto* p = reinterpret_cast<const uint8_t*>(marker);
  AutoUString<UTF8> text =
      MakeUString(UStringRef<UTF8>(p, p + std::char_traits<char>::length(marker)));
  text += rest;
  return text;
}

const ObfuscationMethod kMethods[2] = {
    {&IsAES1Encrypted, &AES1Encrypt, &AES1Decrypt},
    {&IsOBFObfuscated, &OBFObfuscate, &OBFUnobfuscate},
};

}  // namespace

LegacyObfuscationException::LegacyObfuscationException()
    : ExceptionPL("Impossible to obfuscate legacy obfusctaed password") {}

bool IsAES1Encrypted(const UStringRef<UTF8>& text) {
  return StartsWithMarker(text, cAES1Marker, kAES1MarkerLength);
}

AutoUString<UTF8> AES1Encrypt(const UStringRef<UTF8>& text) {
  AutoUString<UTF8> sealed = SystemDerivedKeyEncryptor::The().EncryptUString(text);
  return Marked(cAES1Marker, sealed.Ref());
}

AutoUString<UTF8> AES1Decrypt(const UStringRef<UTF8>& text) {
  try {
    return SystemDerivedKeyEncryptor::The().DecryptUString(AfterMarker(text, kAES1MarkerLength));
  } catch (...) {
    throw ExceptionPL("Unable to decrypt {aes,1} encrypted string");
  }
}

AutoUString<UTF8> AES1Decrypt(const UStringRef<UTF8>& text, const SymmetricKeyAndIV& keyAndIV) {
  return SystemDerivedKeyEncryptor::DecryptUString(AfterMarker(text, kAES1MarkerLength), keyAndIV);
}

bool IsOBFObfuscated(const UStringRef<UTF8>& text) {
  return StartsWithMarker(text, cOBFMarker, kOBFMarkerLength);
}

AutoUString<UTF8> OBFObfuscate(const UStringRef<UTF8>& text) {
  std::string encoded = Base64Encode(EncodingCast<ConstData>(text));
  const auto* p = reinterpret_cast<const uint8_t*>(encoded.data());
  return Marked(cOBFMarker, UStringRef<UTF8>(p, p + encoded.size()));
}

AutoUString<UTF8> OBFUnobfuscate(const UStringRef<UTF8>& text) {
  std::vector<unsigned char> bytes =
      Base64Decode(EncodingCast<ConstData>(AfterMarker(text, kOBFMarkerLength)));
  return MakeUString(UStringRef<UTF8>(bytes.data(), bytes.data() + bytes.size()));
}

ObfuscationStatus GetObfuscationStatus(const UStringRef<UTF8>& text) {
  for (int i = 0; i < 2; ++i)
    if (kMethods[i].test(text))
      return static_cast<ObfuscationStatus>(i + 1);
  return NotObfuscated;
}

bool IsObfuscated(const UStringRef<UTF8>& text) {
  return GetObfuscationStatus(text) != NotObfuscated;
}

AutoUString<UTF8> Obfuscate(const UStringRef<UTF8>& text) {
  switch (GetObfuscationStatus(text)) {
    case OBFObfuscated:
      throw LegacyObfuscationException();
    case AES1Encrypted:
      return MakeUString(text);
    case NotObfuscated:
      break;
  }
  return AES1Encrypt(text);
}

AutoUString<UTF8> Unobfuscate(const UStringRef<UTF8>& text) {
  ObfuscationStatus status = GetObfuscationStatus(text);
  if (status == NotObfuscated)
    return MakeUString(text);
  return kMethods[status - 1].unobfuscate(text);
}

AutoUString<UTF8> LegacyUnobfuscate(const UStringRef<UTF8>& text) {
  if (GetObfuscationStatus(text) == OBFObfuscated)
    return OBFUnobfuscate(text);
  return MakeUString(text);
}

AutoUString<UTF8> CheckAndUpgradeObfuscation(const UStringRef<UTF8>& text) {
  ObfuscationStatus status = GetObfuscationStatus(text);
  if (status < OBFObfuscated)
    return AutoUString<UTF8>();
  AutoUString<UTF8> secret = kMethods[status - 1].unobfuscate(text);
  return kMethods[0].obfuscate(secret.Ref());
}

AutoUString<UTF8> CheckAndReencryptPassword(const UStringRef<UTF8>& text) {
  // The query tools never write settings, so they never re-encrypt.
  if (SettingsWritesDisabled() || !IsAES1Encrypted(text))
    return AutoUString<UTF8>();
  const SystemDerivedKeyEncryptor& current = SystemDerivedKeyEncryptor::The();
  try {
    AES1Decrypt(text, current.KeyAndIV());
    return AutoUString<UTF8>();
  } catch (...) {
    // Not readable with the current key: the earlier keys are tried below.
  }
  for (const IVHistory& entry : GetIVHistory()) {
    SystemDerivedKeyEncryptor earlier(entry.hostName.Ref());
    AutoUString<UTF8> secret;
    try {
      secret = AES1Decrypt(text, earlier.KeyAndIV());
    } catch (...) {
      continue;  // not this earlier key; the next one may open it
    }
    AutoUString<UTF8> sealed =
        SystemDerivedKeyEncryptor::EncryptUString(secret.Ref(), current.KeyAndIV());
    return Marked(cAES1Marker, sealed.Ref());
  }
  return AutoUString<UTF8>();
}

}  // namespace textobfuscator

namespace {

class TextObfuscatorProtection : public SecretTextProtection {
 public:
  AutoUString<UTF8> Obfuscate(const UStringRef<UTF8>& plain) override {
    return textobfuscator::Obfuscate(plain);
  }
  AutoUString<UTF8> Unobfuscate(const UStringRef<UTF8>& stored) override {
    return textobfuscator::Unobfuscate(stored);
  }
  void PurgeIVHistory() override { secrets::PurgeIVHistory(); }
  void FixPermissionOfSaltFiles() override { secrets::FixPermissionOfSaltFiles(); }
  void FixPermissionOfIVHistoryFiles() override { secrets::FixPermissionOfIVHistoryFiles(); }
};

}  // namespace

void InstallSecretTextProtection() {
  static TextObfuscatorProtection protection;
  SecretTextProtection::Install(&protection);
}

}  // namespace orv::secrets
