/*
 * Checks the request writer against the openssl tool: the fixture has openssl make a request,
 * parses it, and the tests write it back out and compare or expect the failure.
 */
#include "trust/secrets/certificate_request_file.h"

#include <gtest/gtest.h>

#include <string>

#include "testing/trust/crypto_fixtures.h"
#include "trust/signatures/certificate_request.h"

namespace orv::secrets {

using namespace orv::signatures;
using namespace orv::base;
using namespace orv::files;

namespace {

class RequestFile : public ::testing::Test {
 protected:
  void SetUp() override {
    ORV_REQUIRE_TOOL("openssl");
    StartCryptoForTests();
    const std::string key = dir_.MakeKey("client", 2048);
    made_ = dir_.File("made.req");
    Openssl("req -new -config " + ShellQuote(dir_.Config()) + " -key " + ShellQuote(key) +
            " -subj /CN=ComputerID:12345 -out " + ShellQuote(made_));
    const std::string pem = ReadFile(made_);
    // Parsed from the tool's output, so the writer starts from a request object and has to encode
    // it anew.
    request_ = PEMReadX509_REQString(ConstData(pem.data(), pem.data() + pem.size()));
  }

  OpensslFolder dir_;
  std::string made_;
  AutoX509_REQ request_;
};

TEST_F(RequestFile, ReplacesAnExistingFileWithTheRequestInPem) {
  // Longer than the PEM text, so leftover x's would show if the old content were not cut off.
  const std::string file = dir_.Write("client.req", std::string(10000, 'x'));
  WriteX509_REQFile(request_, FileLocation(file.c_str()));
  EXPECT_EQ(ReadFile(file), ReadFile(made_));
  const std::string verified =
      CheckedOutput("openssl req -verify -noout -in " + ShellQuote(file) + " 2>&1");
  EXPECT_NE(verified.find("verify OK"), std::string::npos) << verified;
}

TEST_F(RequestFile, AFileThatDoesNotOpenFails) {
  // The folder "nowhere" is never made, and opening with O_CREAT creates a file but not its
  // parent.
  const std::string file = dir_.File("nowhere/client.req");
  try {
    WriteX509_REQFile(request_, FileLocation(file.c_str()));
    FAIL() << "no exception";
  } catch (const WriteX509_REQFileFailed& e) {
    EXPECT_STREQ(e.what(), "WriteX509_REQFile failed");
  }
}

}  // namespace

}  // namespace orv::secrets
