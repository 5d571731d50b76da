#pragma once
// Test support of the report tests (test code only): the options manager's fixture with
// what a report's header reads set to known values: computer id 4711, the report character
// set UTF-8, the local time zone UTC, and the crypto library started (the signer stage of a
// writer draws its boundary when it is made).
//
//   class MyTest : public ReportTestFixture {};
//   // "ComputerID: 4711", "ReportEncoding: UTF-8", dates written with "+0000"

#include <stdlib.h>

#include <string>

#include "foundation/base/threads/main_thread.h"
#include "foundation/base/time/instant.h"
#include "trust/transcoding/client_transcode.h"
#include "testing/agent/options_test_support.h"
#include "testing/trust/crypto_fixtures.h"
#include "testing/trust/transcode_services.h"

class ReportTestFixture : public OptionsManagerFixture {
 protected:
  void SetUp() override {
    OptionsManagerFixture::SetUp();
    StartCryptoForTests();
    setenv("TZ", "UTC0", 1);
    orv::base::RefreshTimeZoneInfo();
    orv::control::OptionsManager::The().SetComputerId(4711);
    SetClientSetting("_ORVClient_ReportEncoding_IANAName", "UTF-8");
    orv::base::RequireMainThread();
    // No client log here: the transcoder's lines are dropped.
    static TestTranscodeServices dropped(false);
    SetClientTranscodeServices(&dropped);
    orv::transcoding::ClientTranscode::Configure();
  }
  void TearDown() override {
    unsetenv("TZ");
    orv::base::RefreshTimeZoneInfo();
    OptionsManagerFixture::TearDown();
  }

  // A key and a self-signed certificate for it, made by the openssl command line in dir.
  static void MakeIdentity(OpensslFolder& dir, const std::string& name, const std::string& subject,
                           std::string& key, std::string& certificate) {
    key = dir.MakeKey(name);
    certificate = dir.MakeCertificate(name, subject, key);
  }
};
