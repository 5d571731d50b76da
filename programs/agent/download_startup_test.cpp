// What the downloads' start-up installs for the HTTP clients: the check of computers
// revoked through carried lists, which a fetch from a peer agent asks.
#include <gtest/gtest.h>

#include "programs/agent/engine_startup.h"
#include "trust/crypto/x509_store.h"
#include "net/http/threaded_tls.h"
#include "testing/trust/crypto_fixtures.h"
#include "testing/net/peer_certificates.h"
#include "trust/signatures/revocation_store.h"
#include "trust/signatures/verified_chain.h"

using namespace orv::action_engine;
using namespace orv::http;

namespace orv::orvclient {

using namespace orv::crypto;
using namespace orv::signatures;

namespace {

TEST(DownloadStartup, InstallsTheCheckOfComputersRevokedThroughCarriedLists) {
  ORV_REQUIRE_TOOL("openssl");
  StartCryptoForTests();
  const PeerCertificates& p = PeerCertificates::The();
  AutoX509_STORE store = NewX509_STORE();
  for (const char* name : {"root", "registrar", "owner"})
    AddToX509_STORE(store, ExampleDeployment::The().Certificate(name).Get());
  X509_STORE_set_verify_cb(store, IgnoreTimeErrorsWhenVerifying);
  X509RevocationStore::The().Clear();
  StorePeerRevocations();
  AutoX509 indirect = p.Certificate("indirect-peer");
  AutoX509 peer = p.Certificate("peer");
  SetComputerRevocationCheck(nullptr);
  EXPECT_FALSE(IsComputerRevoked(indirect, store));
  InstallDownloadServices();
  EXPECT_TRUE(IsComputerRevoked(indirect, store));
  EXPECT_FALSE(IsComputerRevoked(peer, store));
  SetComputerRevocationCheck(nullptr);
  X509RevocationStore::The().Clear();
}

}  // namespace

}  // namespace orv::orvclient
