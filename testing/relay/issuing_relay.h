#pragma once
// Test support (test code only): a test relay that issues client certificates under a
// client authority of the example deployment, over a TLS certificate that the deployment's
// action-site masthead vouches for, so that exchanges which require a verified relay talk
// to it.
//
//   OpensslFolder ssl;
//   IssuingRelayCredentials credentials(ssl);
//   std::unique_ptr<TestRelay> relay = credentials.Start();
//   relay->Url("https", "/");
//
// The caller requires the tools first (ORV_REQUIRE_TOOL("python3", "openssl")).

#include <memory>
#include <string>
#include <vector>

#include "testing/foundation/test_support.h"
#include "testing/trust/crypto_fixtures.h"
#include "testing/relay/test_relay_peer.h"

struct IssuingRelayCredentials {
  explicit IssuingRelayCredentials(OpensslFolder& ssl) {
    const ExampleDeployment& d = ExampleDeployment::The();
    ssl.Write("ca.ext",
              "basicConstraints=critical,CA:TRUE\nkeyUsage=critical,keyCertSign,cRLSign\n");
    caKey = ssl.MakeKey("clientca");
    ca = ssl.MakeIssuedCertificate("clientca", "/CN=Example Client CA/O=Example Org", caKey,
                                   d.File("owner.pem"), d.File("owner.key"),
                                   "-extfile " + ShellQuote(ssl.File("ca.ext")));
    ssl.Write("server.ext", "subjectAltName=IP:127.0.0.1\nextendedKeyUsage=serverAuth\n");
    relayKey = ssl.MakeKey("relay");
    relayCert = ssl.MakeIssuedCertificate(
        "relay", "/CN=ServerSigningCertificate relay.example.test", relayKey, d.File("owner.pem"),
        d.File("owner.key"), "-extfile " + ShellQuote(ssl.File("server.ext")));
  }

  std::unique_ptr<TestRelay> Start(const std::string& plan = "{}") const {
    return std::make_unique<TestRelay>(plan, relayCert, relayKey, "127.0.0.1",
                                       std::vector<std::string>{"--client-ca", ca, caKey});
  }

  std::string ca, caKey, relayKey, relayCert;
};
