// Signed content: verifying and authorizing a signed document, against the command line,
// and revocation questions against a large list.
//
//   BM_VerifyAndAuthorize1MB        a 1 MiB document signed detached by the example site
//                                   owner (a chain of three certificates), read as the
//                                   readers read it (split, digested, signature decoded),
//                                   verified and authorized under the action-site check (ms)
//   BM_OpensslCmsVerify1MB          `openssl cms -verify` of the same file as a whole process
//   BM_RevocationQuestionNotRevoked a question about a certificate whose serial the store's
//                                   list of 10,000 revoked serials lacks (µs)
//   BM_RevocationQuestionRevoked    the same for a serial the list holds
//
// Goals: BM_VerifyAndAuthorize1MB takes less time than BM_OpensslCmsVerify1MB; a revocation
// question takes a few microseconds whatever the length of the list.
//
// The example deployment (testing/trust/make_deployment.sh bench) is made once under
// $TMPDIR (or /tmp) and removed at exit.

#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "trust/crypto/bio.h"
#include "trust/crypto/crl.h"
#include "trust/crypto/startup.h"
#include "testing/trust/signed_documents.h"
#include "trust/signatures/masthead_policies.h"
#include "trust/signatures/revocation_store.h"
#include "trust/signatures/signature_policy.h"

using namespace orv::crypto;
using namespace orv::signatures;
using namespace orv::base;

namespace {

std::string Slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

AutoX509 Certificate(const std::string& path) {
  std::string pem = Slurp(path);
  AutoBIO in = NewBIO(ConstData(pem.data(), pem.size()));
  return PEMReadX509(in);
}

class Refused : public DebuggableException {};

class ActionPolicy : public PKCS7SignaturePolicy {
 public:
  explicit ActionPolicy(X509* root) {
    AddTrustedCertificate(root);
    IgnoreTimeErrors();
    fields_.organization = ConstData("Example Org");
    fields_.gatherURL = ConstData("http://relay.example.test:52311/");
  }
  void CheckAuthorization(const PKCS7SignaturePolicyParameter& p) const override {
    if (!ActionMastheadSignaturePolicy()(fields_).IsCertificateChainAuthorized(p.chain))
      throw Refused();
  }

 private:
  MastheadHeaderFields fields_;
};

struct Fixture {
  std::string dir;
  std::string folder;
  std::string big;
  AutoX509 root, registrar, owner;

  Fixture() {
    InitializeOpenSSL(false);
    const char* tmp = getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/signed_bench_XXXXXX";
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    if (mkdtemp(name.data()) == nullptr)
      abort();
    dir = name.data();
    folder = dir + "/deployment";
    RunDeploymentScript(folder, true);
    big = Slurp(folder + "/big.smime");
    root = Certificate(folder + "/root.pem");
    registrar = Certificate(folder + "/registrar.pem");
    owner = Certificate(folder + "/owner.pem");
  }
  ~Fixture() { (void)!system(("rm -rf '" + dir + "'").c_str()); }
};

const Fixture& TheFixture() {
  static const Fixture fixture;
  return fixture;
}

void BM_VerifyAndAuthorize1MB(benchmark::State& state) {
  const Fixture& f = TheFixture();
  ActionPolicy policy(f.root);
  for (auto _ : state) {
    SignatureSet set;
    VerifyAndAuthorize(f.big, set, policy);
    benchmark::DoNotOptimize(set.AuthorizedSignerCount());
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(f.big.size()));
}
BENCHMARK(BM_VerifyAndAuthorize1MB)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_OpensslCmsVerify1MB(benchmark::State& state) {
  const Fixture& f = TheFixture();
  const std::string command = "openssl cms -verify -in '" + f.folder + "/big.smime' -CAfile '" +
                              f.folder + "/root.pem' -out /dev/null 2>/dev/null";
  for (auto _ : state) {
    if (system(command.c_str()) != 0)
      state.SkipWithError("openssl cms -verify failed");
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(f.big.size()));
}
BENCHMARK(BM_OpensslCmsVerify1MB)->Unit(benchmark::kMillisecond)->UseRealTime();

// A store holding the list of 10,000 revoked serials, and a copy of the owner's certificate
// with the serial number asked about.
struct Revocations {
  X509RevocationStore store;
  AutoX509 notRevoked, revoked;

  Revocations() {
    const Fixture& f = TheFixture();
    std::string der = Slurp(f.folder + "/bench.crl.der");
    AutoX509_CRL list = CreateX509_CRL();
    ConstBuffer in(ConstData(der.data(), der.size()));
    ReadX509_CRL(in, list);
    AutoX509Stack issuers = CreateX509Stack();
    PushX509(issuers, f.registrar);
    store.Add(list, issuers);
    notRevoked = DuplicateX509(f.owner);
    revoked = DuplicateX509(f.owner);
    AutoASN1Integer serial = NewASN1Integer(65536 + 5000);
    SetSerialNumber(revoked, serial);
    if (store.Count() != 1 || store.IsRevoked(notRevoked, f.registrar) ||
        !store.IsRevoked(revoked, f.registrar))
      abort();
  }
};

const Revocations& TheRevocations() {
  static const Revocations revocations;
  return revocations;
}

void BM_RevocationQuestionNotRevoked(benchmark::State& state) {
  const Revocations& r = TheRevocations();
  X509* issuer = TheFixture().registrar;
  for (auto _ : state)
    benchmark::DoNotOptimize(r.store.IsRevoked(r.notRevoked, issuer));
}
BENCHMARK(BM_RevocationQuestionNotRevoked)->Unit(benchmark::kMicrosecond);

void BM_RevocationQuestionRevoked(benchmark::State& state) {
  const Revocations& r = TheRevocations();
  X509* issuer = TheFixture().registrar;
  for (auto _ : state)
    benchmark::DoNotOptimize(r.store.IsRevoked(r.revoked, issuer));
}
BENCHMARK(BM_RevocationQuestionRevoked)->Unit(benchmark::kMicrosecond);

}  // namespace
