// A job's transfer against sources that misbehave as they do in the field: a relay that
// stalls in the middle of a body, and a peer agent that answers busy.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "actions/downloads/download_configuration.h"
#include "actions/downloads/job_retry_state.h"
#include "actions/downloads/job_thread.h"
#include "trust/crypto/certificate.h"
#include "testing/trust/crypto_fixtures.h"
#include "trust/crypto/startup.h"
#include "trust/crypto/x509_store.h"
#include "testing/actions/download_job_fixture.h"
#include "testing/net/loopback_peers.h"
#include "testing/relay/test_relay_peer.h"

using namespace orv::commands;
using namespace orv::http;

namespace orv::downloads {

using namespace orv::crypto;
using namespace orv::base;
using namespace orv::files;

namespace {

std::uint32_t RetryCount(const FileLocation& folder) {
  JobRetryState state(folder);
  state.ReadRetryData();
  return state.m_retryCount;
}

class JobTransferFaults : public ::testing::Test {
 protected:
  void SetUp() override {
    ORV_REQUIRE_TOOL("python3", "openssl");
    if (!IsOpenSSLInitialized())
      InitializeOpenSSL(false);
    root_.EnableDebugLog();
  }
  // The relay's plan: each (path, content) served, the faults played in order.
  std::string Plan(const std::vector<std::pair<std::string, std::string>>& files,
                   const std::string& faults) {
    std::string plan = R"({"download_files": [)";
    for (std::size_t i = 0; i < files.size(); ++i) {
      const std::string local = root_.Folder().File("served" + std::to_string(served_++));
      WriteFile(local, files[i].second);
      plan += (i ? ", " : "") + std::string(R"({"path": ")") + files[i].first + R"(", "file": ")" +
              local + R"("})";
    }
    return plan + R"(], "faults": [)" + faults + "]}";
  }
  JobThread* Job(const std::string& body, std::uint64_t id = 42) {
    list_ = DownloadList();
    list_.AddOrdinal(U8("http://vendor.invalid/file.bin"),
                     TextRef("size:" + std::to_string(body.size())), U8(""), U8(""), true, false);
    folder_ = root_.JobFolder("S", id);
    root_.MakeFolders("S/" + std::to_string(id));
    return new JobThread(id, list_, folder_, configuration_, JobOptions(), nullptr);
  }
  std::string File(const std::string& name) const { return root_.Read("S/42/" + name); }

  DownloadJobRoot root_;
  std::unique_ptr<TestRelay> relay_;
  DownloadConfiguration configuration_;
  DownloadList list_;
  FileLocation folder_;
  int served_ = 0;
};

// The relay sends 25000 bytes, then holds the body for a minute; the job's inactivity
// time-out is five minutes. A pause or cancel must end the stalled transfer at once, as
// it would between two pieces: a pause keeps the two verified blocks for the resume, a
// cancel removes the job folder.
TEST_F(JobTransferFaults, AStalledTransferIsPausedAndCancelledAtOnce) {
  const std::string body = Content(100000, 'a');
  const std::string stall =
      R"({"match": "download-file", "kind": "body_stall", "after": 25000, "seconds": 60})";
  relay_ = std::make_unique<TestRelay>(Plan({{"/mirror/42/1", body}}, stall));
  configuration_.SetMirrorUrl(URL(TextRef(relay_->Url("http", "/mirror"))), 42);
  ASSERT_EQ(JobThread::GetInactivityTimeout().Microseconds(), 300 * 1000000LL);

  struct Case {
    const char* id;
    bool cancel;
    std::uint64_t job;
  };
  const Case cases[] = {{"pause", false, 42}, {"cancel", true, 43}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.id);
    relay_->SetPlan(Plan({{"/mirror/42/1", body}}, stall));
    JobThread* job = Job(body, k.job);
    ThreadableRef reference(job);
    reference.Run();
    ASSERT_TRUE(PollUntil([&] { return job->GetCurrentFileProgress() >= 25000; }));
    const auto stoppedAt = std::chrono::steady_clock::now();
    if (k.cancel)
      job->Cancel();
    else
      job->Pause();
    ASSERT_TRUE(PollUntil([&] { return reference.GetFinished(); }, 90));
    // Far within the relay's stall, let alone the inactivity time-out.
    EXPECT_LT(std::chrono::steady_clock::now() - stoppedAt, std::chrono::seconds(20));
  }

  EXPECT_EQ(File("lastFailure"), "HttpHandlerPAUSE");
  EXPECT_EQ(RetryCount(root_.JobFolder("S", 42)), 1u);
  EXPECT_FALSE(root_.Has("S/42/1"));
  EXPECT_FALSE(root_.Has("S/43"));
  EXPECT_NE(root_.DebugLog().find("Canceled on progress download (Action 43): HttpHandlerCANCEL"),
            std::string::npos);

  relay_->SetPlan(Plan({{"/mirror/42/1", body}}, ""));
  const int before = relay_->Requests();
  {
    ThreadableRef reference(Job(body));
    reference.Run();
    ASSERT_TRUE(PollUntil([&] { return reference.GetFinished(); }, 60));
  }
  EXPECT_NE(relay_->Head(before).find("\r\nRange: bytes=20000-\r\n"), std::string::npos)
      << relay_->Head(before);
  EXPECT_EQ(File("1"), body);
  EXPECT_EQ(File("0"), "A");
}

// A peer agent speaks TLS and proves itself by a certificate of the deployment's
// authority. One that answers busy keeps its place in the peer list and the attempt does
// not count as a retry, so it cannot fail the job at the retry limit either; the next job
// takes the file from it.
TEST_F(JobTransferFaults, ABusyPeerIsNoRetryAndKeepsItsPlace) {
  const std::string body = Content(30000, 'b');
  const std::string& tls = TestRelayTlsFixtures();
  const std::string busy =
      R"({"match": "download-file", "kind": "status", "status": 503, "times": 1})";
  const std::vector<std::pair<std::string, std::string>> files = {{"/peer/file", body},
                                                                  {"/mirror/42/1", body}};
  // The peer proves itself as a peer agent does: with its client certificate.
  relay_ = std::make_unique<TestRelay>(Plan(files, busy), tls + "/client.pem", tls + "/client.key");
  configuration_.SetMirrorUrl(URL(TextRef(relay_->Url("http", "/mirror"))), 42);
  configuration_.m_clientCredentials.trustedStore = NewX509_STORE();
  AutoX509 authority = ReadCertificateFile(tls + "/ca.pem");
  AddToX509_STORE(configuration_.m_clientCredentials.trustedStore, authority.Get());
  JobThread::SetMaxRetries(2);

  struct Case {
    const char* id;
    std::uint64_t job;
    std::uint32_t retriesBefore;
  };
  const Case cases[] = {{"first-attempt", 42, 0}, {"at-the-retry-limit", 44, 2}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.id);
    relay_->SetPlan(Plan(files, busy));
    OnePeer peer(relay_->Url("https", "/peer/file"));
    configuration_.m_peerConfiguration = &peer;
    const std::string job = "S/" + std::to_string(k.job) + "/";
    const int first = relay_->Requests();
    {
      ThreadableRef reference(Job(body, k.job));
      JobRetryState state(folder_);
      state.m_retryCount = k.retriesBefore;
      state.WriteRetryData();
      reference.Run();
      ASSERT_TRUE(PollUntil([&] { return reference.GetFinished(); }, 60));
    }
    EXPECT_NE(relay_->Record(first).find(R"("tls": true)"), std::string::npos)
        << relay_->Record(first);
    EXPECT_EQ(relay_->Head(first).rfind("GET /peer/file HTTP/1.0\r\n", 0), 0u)
        << relay_->Head(first);
    EXPECT_EQ(root_.Read(job + "lastFailure"), "HttpRestartableServerBusy");
    EXPECT_EQ(RetryCount(folder_), k.retriesBefore);
    EXPECT_FALSE(peer.removed_);
    EXPECT_FALSE(root_.Has(job + "1"));
    EXPECT_FALSE(root_.Has(job + "failed"));
    EXPECT_NE(root_.DebugLog().find("Retrying (action " + std::to_string(k.job) +
                                    "): HttpRestartableServerBusy"),
              std::string::npos)
        << root_.DebugLog();

    {
      ThreadableRef reference(Job(body, k.job));
      reference.Run();
      ASSERT_TRUE(PollUntil([&] { return reference.GetFinished(); }, 60));
    }
    EXPECT_EQ(relay_->Requests(), first + 2);
    EXPECT_EQ(relay_->Head(first + 1).rfind("GET /peer/file HTTP/1.0\r\n", 0), 0u)
        << relay_->Head(first + 1);
    EXPECT_EQ(root_.Read(job + "1"), body);
    EXPECT_EQ(root_.Read(job + "0"), "A");
    EXPECT_FALSE(root_.Has(job + "retry"));
  }
}

}  // namespace

}  // namespace orv::downloads
