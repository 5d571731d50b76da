#pragma once
// The fixture of tests that fetch from the test relay with the agent's own HTTP client
// (Transport::GetURL): a settings root and a storage folder of their own, and each answer's
// body in a file of its own folder. A relay that goes mid-answer must not end the test
// process: SIGPIPE is ignored.

#include <gtest/gtest.h>
#include <signal.h>

#include <cstdint>
#include <string>

#include "foundation/files/storage_path.h"
#include "net/http/authentication_handler.h"
#include "net/http/header_handler.h"
#include "net/http/url_transfer.h"
#include "testing/foundation/test_support.h"
#include "testing/trust/crypto_fixtures.h"
#include "testing/foundation/settings_test_support.h"

class RelayFetchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    signal(SIGPIPE, SIG_IGN);
    ORV_REQUIRE_TOOL("python3", "openssl");
    StartCryptoForTests();
    orv::files::StoragePath::SetStorageLocation(LocationAt(storage_.Path()));
  }
  void TearDown() override {
    orv::files::StoragePath::SetStorageLocation(
        orv::files::FileLocation(orv::base::U8(orv::files::StoragePath::kDefaultStorageRoot)));
  }
  // Fetches the URL into the body file (Body()), the handler adding and reading headers.
  orv::http::TransportStatus Get(const std::string& url, orv::http::HeaderHandler& handler) {
    std::uint64_t bytes = 0;
    return orv::http::Transport::GetURL(
        orv::files::URL(TextRef(url)), LocationAt(out_.File("body")), bytes, handler, auth_,
        orv::http::HttpProgressCallback(), static_cast<bool (*)()>(nullptr));
  }
  std::string Body() const { return ReadFile(out_.File("body")); }

  TemporarySettingsRoot settings_;
  TempFolder storage_, out_;
  orv::http::AuthenticationHandler auth_;
};
