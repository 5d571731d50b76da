#pragma once
// The masthead fixtures of testing/trust/make_mastheads.sh: masthead files signed with the
// openssl command line by the example deployment (testing/trust/crypto_fixtures.h), the
// deployment's action and enterprise mastheads and their refused variants (the script's
// header lists them).
//
//   MastheadFixtures::The()    made once per process in a temporary folder removed at exit
//                              (under CTest, once per run by the set-up test
//                              "masthead_fixtures_setup" into the build folder, removed by
//                              its clean-up test); call it after ORV_REQUIRE_TOOL("openssl")
//
//   const MastheadFixtures& m = MastheadFixtures::The();
//   std::string path = m.File("action.masthead");
//
// Test-only code; no GoogleTest here, so that benchmarks and fuzz seeds can use it.

#include <string>

#include "testing/foundation/test_support.h"

class MastheadFixtures {
 public:
  static const MastheadFixtures& The();

  const std::string& Folder() const { return folder_; }
  std::string File(const std::string& name) const { return folder_ + "/" + name; }
  std::string Bytes(const std::string& name) const;

 private:
  MastheadFixtures();
  TempFolder temporary_;
  std::string folder_;
};
