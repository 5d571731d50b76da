// Reading and verifying a signed site file list of 10,000 entries, as the agent does for
// every gathered list: the document parsed into items, merged, the signature verified and
// the signer authorised against the action masthead's signers. Beside it, the same
// document verified by `openssl smime -verify` (one process per run, so its time includes
// the program's start; the list's own entries are not parsed there).

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "trust/crypto/startup.h"
#include "foundation/files/file_location.h"
#include "exchange/filelist/multipart_reader.h"
#include "exchange/filelist/signature_policy.h"
#include "exchange/filelist/site_file_list.h"
#include "trust/masthead/header_set_maker.h"
#include "trust/masthead/masthead_reading.h"
#include "trust/masthead/signature_policy.h"
#include "trust/mime/relevance_guard.h"
#include "testing/trust/signed_documents.h"

using namespace orv::filelist;
using namespace orv::crypto;
using namespace orv::masthead;
using namespace orv::mime;
using namespace orv::signatures;
using namespace orv::base;
using namespace orv::files;

namespace {

// Sets both the length of the generated list and the "entries" counter reported beside the timing,
// so the two cannot drift apart.
constexpr int kEntries = 10000;

// The constructor works in a fixed order, as each step needs files from the one before: folder,
// deployment, mastheads, unsigned content, signed list. It aborts when the folder or one of its
// own shell commands fails.
struct Fixture {
  std::string dir;
  std::string list;
  std::string masthead;

  Fixture() {
    InitializeOpenSSL(false);
    const char* tmp = getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/file_list_bench_XXXXXX";
    // mkdtemp overwrites the X's in place, so it needs a writable buffer; the range copied from
    // the string has no terminator, hence the push_back.
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    if (mkdtemp(name.data()) == nullptr)
      abort();
    dir = name.data();
    RunDeploymentScript(dir + "/deployment", false);
    std::string command = "sh '" ORV_SOURCE_ROOT "/testing/trust/make_mastheads.sh' '" + dir +
                          "/deployment' '" + dir + "/mastheads' >'" + dir + "/mastheads.log' 2>&1";
    if (system(command.c_str()) != 0)
      abort();
    masthead = dir + "/mastheads/action.masthead";

    std::string content =
        "Content-Type: multipart/x-directory2; boundary=\"entry\"\r\nVersion: 12\r\n"
        "Source-Versions: 12\r\n\r\n";
    // Entry 0 is file0.txt with size 1000 and entry 9999 is file9999.txt with size 10999; names,
    // URLs and sizes differ while the hashes repeat.
    for (int i = 0; i < kEntries; ++i) {
      const std::string n = "file" + std::to_string(i) + ".txt";
      content +=
          "--entry\r\n\r\nURL: http://relay.example.test:52311/Uploads/" + n + "\r\nName: " + n +
          "\r\nType: FILE\r\nModified: Sun, 06 Nov 1994 08:49:37 GMT\r\nSize: " +
          std::to_string(1000 + i) +
          "\r\nHashInfo: sha256,ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"
          "\r\nSHA1: a9993e364706816aba3e25717850c26c9cd0d89d\r\nCreation-Versions: 12\r\n";
    }
    content += "--entry--\r\n";
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file before openssl reads it.
    std::ofstream(dir + "/content", std::ios::binary) << content;
    list = dir + "/FileList";
    const std::string d = dir + "/deployment/";
    // -certfile places the chain certificates in the signature, so a verifier can build a path
    // from the signer while holding only the root.
    command = "openssl smime -sign -md sha256 -in '" + dir + "/content' -signer '" + d +
              "owner.pem' -inkey '" + d + "owner.key' -certfile '" + d +
              "registrar-chain.pem' -out '" + list + "'";
    if (system(command.c_str()) != 0)
      abort();
  }
  ~Fixture() { (void)!system(("rm -rf '" + dir + "'").c_str()); }
};

// Built on the first call and shared by both benchmarks; each calls it ahead of its timed loop,
// which keeps the setup out of the results.
const Fixture& TheFixture() {
  static const Fixture fixture;
  return fixture;
}

FileLocation At(const std::string& path) {
  const auto* p = reinterpret_cast<const std::uint8_t*>(path.data());
  return FileLocation(UStringRef<UTF8>(p, p + path.size()));
}

void BM_ReadAndVerifySignedFileList(benchmark::State& state) {
  const Fixture& f = TheFixture();
  MastheadHeaderSet headers;
  GuardReceiverBase guard;
  MastheadHeaderSetMaker maker(guard);
  SignatureSet keys;
  MastheadSignaturePolicy mastheadPolicy;
  // The masthead is read once, untimed; the keys passed here go to the policy of every iteration
  // below.
  ReadMasthead(At(f.masthead), maker(headers, 2), MessageReceiver::Ignore(), keys,
               mastheadPolicy(headers, MastheadTypeSet(MastheadTypeAction)));
  for (auto _ : state) {
    // Policy, list and maker are rebuilt in each pass, so no pass starts with the entries of an
    // earlier one.
    FileListSignaturePolicy policy(true, 0, false, false, UStringRef<UTF8>());
    policy.SetKeys(keys);
    STDFileList list(ClientFilesOnly, nullptr);
    STDFileListMaker listMaker;
    ReadFileList(At(f.list), listMaker(0, list), policy, nullptr, nullptr);
    benchmark::DoNotOptimize(&list);
  }
  state.counters["entries"] = kEntries;
}
BENCHMARK(BM_ReadAndVerifySignedFileList)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_OpensslSmimeVerify(benchmark::State& state) {
  const Fixture& f = TheFixture();
  const std::string command = "openssl smime -verify -purpose any -in '" + f.list + "' -CAfile '" +
                              f.dir + "/deployment/root.pem' -out /dev/null 2>/dev/null";
  // One untimed run checks the exit status, because the loop below ignores it; after SkipWithError
  // the loop runs no iterations.
  if (system(command.c_str()) != 0)
    state.SkipWithError("openssl smime -verify refused the list");
  for (auto _ : state) {
    benchmark::DoNotOptimize(system(command.c_str()));
  }
}
// Wall time matters here: the work happens in a child process, whose CPU time the benchmark's own
// CPU clock does not count.
BENCHMARK(BM_OpensslSmimeVerify)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
