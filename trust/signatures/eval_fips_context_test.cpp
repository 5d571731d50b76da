#include "trust/signatures/eval_fips_context.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "trust/crypto/startup.h"
#include "testing/foundation/death_tests.h"
#include "testing/trust/crypto_fixtures.h"

namespace orv::signatures {

using namespace orv::crypto;
using namespace orv::types;

namespace {

// The state is the process's: one test walks through it in order, from the start.
TEST(EvalFipsContext, RecordsWhatItIsToldAndReportsTheLibrarysMode) {
  StartCryptoForTests();
  const InspectorFipsContext& context = EvalFipsContext();

  // Nothing recorded yet (the query tools stay here): the report-encryption fields keep
  // what the caller put in.
  InspectorFipsData before;
  before.encryptReport = true;
  before.encryptReportFailureMessage = "caller's";
  context.GetFipsData(before);
  EXPECT_FALSE(before.encryptReportKnown);
  EXPECT_TRUE(before.encryptReport);
  EXPECT_STREQ(before.encryptReportFailureMessage, "caller's");
  EXPECT_FALSE(before.fipsMode);
  EXPECT_FALSE(before.desiredFipsMode);
  EXPECT_STREQ(before.fipsModeFailureMessage, "");
  EXPECT_STREQ(before.cryptoLibraryVersion, CurrentOpenSSLVersion());
  EXPECT_TRUE(IsInDesiredFipsMode());

  SetEvalFipsContext(true, "Restart required.");
  SetEncryptReportContext(false, true, "Failing to load encryption certificate from masthead.");
  InspectorFipsData after;
  context.GetFipsData(after);
  EXPECT_FALSE(after.fipsMode);
  EXPECT_TRUE(after.desiredFipsMode);
  EXPECT_TRUE(GetDesiredFipsMode());
  EXPECT_FALSE(IsInDesiredFipsMode());
  EXPECT_STREQ(after.fipsModeFailureMessage, "Restart required.");
  EXPECT_TRUE(after.encryptReportKnown);
  EXPECT_FALSE(after.encryptReport);
  EXPECT_TRUE(after.desiredEncryptReport);
  EXPECT_STREQ(after.encryptReportFailureMessage,
               "Failing to load encryption certificate from masthead.");

  // Known stays known; a null message is the empty text.
  SetEncryptReportContext(true, true, nullptr);
  SetEvalFipsContext(false, nullptr);
  InspectorFipsData again;
  context.GetFipsData(again);
  EXPECT_TRUE(again.encryptReportKnown);
  EXPECT_TRUE(again.encryptReport);
  EXPECT_STREQ(again.encryptReportFailureMessage, "");
  EXPECT_STREQ(again.fipsModeFailureMessage, "");
  EXPECT_TRUE(IsInDesiredFipsMode());
}

// Stands for an installed FIPS provider.
class InstalledProvider : public FipsProviderLoader {
 public:
  bool Load() override { return loaded = true; }
  void Unload() override { loaded = false; }
  bool IsLoaded() const override { return loaded; }
  bool loaded = false;
};

// FIPS mode is the library's: the provider loaded with the FIPS properties on. The library
// is started once per process, so this runs in a fresh process of its own (the test
// program run again for this test alone).
TEST(EvalFipsContext, FipsModeIsTheLibrarysOwn) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  ORV_EXPECT_EXIT(
      {
        InstalledProvider provider;
        SetFipsProviderLoader(&provider);
        InitializeOpenSSL(true);
        SetEvalFipsContext(true, "");
        InspectorFipsData data;
        EvalFipsContext().GetFipsData(data);
        bool ok = data.fipsMode && data.desiredFipsMode && IsInDesiredFipsMode();
        SetEvalFipsContext(false, "Restart required.");
        ok = ok && !IsInDesiredFipsMode();
        if (!ok)
          std::fputs("FIPS mode not reported as the library's\n", stderr);
        std::exit(ok ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace

}  // namespace orv::signatures
