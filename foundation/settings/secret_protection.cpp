#include "foundation/settings/secret_protection.h"

#include <atomic>

#include "foundation/base/seams/seams.h"

namespace orv::settings {

using namespace orv::base;

namespace {

std::atomic<SecretTextProtection*> installed{nullptr};

}  // namespace

SecretTextProtection::~SecretTextProtection() = default;

void SecretTextProtection::Install(SecretTextProtection* protection) {
  installed.store(protection, std::memory_order_release);
  seams::MarkInstalled(seams::Seam::SecretTextProtection, protection != nullptr);
}

SecretTextProtection* SecretTextProtection::Installed() {
  return installed.load(std::memory_order_acquire);
}

AutoUString<UTF8> ProtectSecretText(const UStringRef<UTF8>& plain) {
  SecretTextProtection* protection = SecretTextProtection::Installed();
  if (protection == nullptr)
    throw NoSecretTextProtection();
  return protection->Obfuscate(plain);
}

AutoUString<UTF8> UnprotectSecretText(const UStringRef<UTF8>& stored) {
  SecretTextProtection* protection = SecretTextProtection::Installed();
  if (protection == nullptr)
    return MakeUString(stored);
  return protection->Unobfuscate(stored);
}

}  // namespace orv::settings
