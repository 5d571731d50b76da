// Signs an action message as the deployment's signers sign actions (SignedActionBytes), for
// the agent's action tests written in Python.
//
//   action_world_test_signer CERT KEY CHAIN IN OUT    (CHAIN: more certificates, PEM)
//
// Exit status 0 when OUT was written.
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

#include "testing/actions/signed_action_file.h"
#include "testing/trust/crypto_fixtures.h"

int main(int argc, char** argv) {
  if (argc != 6) {
    std::fprintf(stderr, "usage: %s CERT KEY CHAIN IN OUT\n", argv[0]);
    return 2;
  }
  StartCryptoForTests();
  std::ifstream in(argv[4], std::ios::binary);
  const std::string message((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const std::string bytes = SignedActionBytes(message, argv[1], argv[2], argv[3]);
  if (bytes.empty() || ::testing::Test::HasFailure())
    return 1;
  std::ofstream(argv[5], std::ios::binary) << bytes;
  return 0;
}
