// Stored secret texts as they come from a settings file (trust/secrets/text_obfuscator.h,
// trust/secrets/system_derived_key.h), opened under a fixed system-derived key.
//
// Checks, for the input as a stored text:
// - the stored form decrypts to a text or fails with the cipher's padding error or one of
//   the three plain-text errors, nothing else; a text that came out encrypts to a stored
//   form that decrypts back to it;
// - the legacy form decodes without raising; a text that carries no marker at its start is
//   plain and comes back unchanged.
#include <cstddef>
#include <cstdint>
#include <exception>
#include <string>

#include "trust/crypto/bio.h"
#include "trust/crypto/startup.h"
#include "fuzz/fuzz_support.h"
#include "trust/secrets/system_derived_key.h"
#include "trust/secrets/text_obfuscator.h"

using namespace orv::crypto;
using namespace orv::secrets;
using namespace orv::base;

namespace {

const SystemDerivedKeyEncryptor& Keys() {
  static const SystemDerivedKeyEncryptor keys = [] {
    InitializeOpenSSL(false);
    return SystemDerivedKeyEncryptor(U8("salt"), U8("key base"), U8("vector base"));
  }();
  return keys;
}

std::string S(const UStringRef<UTF8>& t) {
  return std::string(reinterpret_cast<const char*>(t.begin()), t.SizeInUnits());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const UStringRef<UTF8> text(data, data + size);
  const SystemDerivedKeyEncryptor& keys = Keys();
  try {
    AutoUString<UTF8> plain = keys.DecryptUString(text);
    AutoUString<UTF8> again = keys.DecryptUString(keys.EncryptUString(plain.Ref()).Ref());
    fuzz::CheckEqual(S(plain.Ref()), S(again.Ref()), "a secret encrypted back");
  } catch (const FlushBIOFailed&) {
  } catch (const NoPrefixInDecryptedString&) {
  } catch (const DecryptedStringHasNoSaltAndPrefix&) {
  } catch (const PlainTextPrefixDoesNotMatch&) {
  } catch (const std::exception& e) {
    fuzz::Fail("decryption raised", fuzz::Outcome(e), "");
  }
  if (textobfuscator::GetObfuscationStatus(text) == textobfuscator::OBFObfuscated)
    textobfuscator::OBFUnobfuscate(text);
  if (textobfuscator::GetObfuscationStatus(text) == textobfuscator::NotObfuscated)
    fuzz::CheckEqual(S(textobfuscator::Unobfuscate(text).Ref()), S(text), "a plain text");
  return 0;
}
