#pragma once
// Test code only: a temporary settings root for the local-secrets tests, with the host name
// that the vector base reads set by the test, the process-wide system-derived key forgotten
// before and after, and the crypto library started.
//
//   SecretsTestRoot root;
//   root.SetHostName("host-a");
//   std::string history = root.Read(root.Common("ORVHostname.id"));

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "testing/trust/crypto_fixtures.h"
#include "testing/foundation/settings_test_support.h"
#include "trust/secrets/key_inputs.h"
#include "trust/secrets/system_derived_key.h"

class SecretsTestRoot : public TemporarySettingsRoot {
 public:
  SecretsTestRoot() {
    StartCryptoForTests();
    orv::secrets::system_derived_key_internal::ForgetTheInstance();
    HostName() = "host-a";
    orv::secrets::key_inputs_internal::SetComputerNameSource(&CurrentHostName);
  }
  ~SecretsTestRoot() {
    orv::secrets::system_derived_key_internal::ForgetTheInstance();
    orv::secrets::key_inputs_internal::SetComputerNameSource(nullptr);
  }

  void SetHostName(const std::string& name) { HostName() = name; }
  // The path of the common key folder's file below the root ("" for the folder).
  std::string Common(const std::string& name = "") const {
    return name.empty() ? "var/opt/ORVCommon" : "var/opt/ORVCommon/" + name;
  }

 private:
  static std::string& HostName() {
    static std::string name;
    return name;
  }
  static orv::base::AutoUString<orv::base::UTF8> CurrentHostName() {
    const std::string& name = HostName();
    const auto* p = reinterpret_cast<const uint8_t*>(name.data());
    return MakeUString(orv::base::UStringRef<orv::base::UTF8>(p, p + name.size()));
  }
};

// The agent keeps the host's key inputs in a common folder of mode 0500 and, running as
// root, still writes in it; for any other user those writes fail, so tests that make them
// skip.
#define ORV_REQUIRE_ROOT_TO_WRITE_THE_COMMON_FOLDER() \
  if (::geteuid() != 0)                               \
  GTEST_SKIP() << "writing in the common key folder (mode 0500) needs root"
