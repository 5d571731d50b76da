#include "exchange/reports/upload_manager.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/time.h>

#include <mutex>
#include <regex>
#include <string>
#include <vector>

#include "foundation/base/time/clock.h"
#include "trust/crypto/certificate_files.h"
#include "trust/crypto/startup.h"
#include "foundation/files/storage_path.h"
#include "testing/exchange/archives_test_support.h"
#include "foundation/settings/subsection_store.h"
#include "testing/foundation/process_temporary_folder.h"
#include "testing/foundation/test_support.h"
#include "testing/relay/test_relay_peer.h"
#include "testing/foundation/settings_test_support.h"
#include "trust/credentials/client_authentication.h"

using namespace orv::http;

namespace orv::reports {

using namespace orv::credentials;
using namespace orv::crypto;
using namespace orv::base;
using namespace orv::files;
using namespace orv::settings;

namespace {

using archives_internal::RandomBytes;

class RecordingLog : public UploadManagerLog {
 public:
  void LogMessage(const UStringRef<UTF8>& text) override {
    std::lock_guard<std::mutex> hold(lock_);
    lines.push_back(StringOf(text));
  }
  void LogDebugMessage(const UStringRef<UTF8>& text) override {
    std::lock_guard<std::mutex> hold(lock_);
    debug.push_back(StringOf(text));
  }
  bool Has(const std::string& line) const {
    std::lock_guard<std::mutex> hold(lock_);
    return std::find(lines.begin(), lines.end(), line) != lines.end();
  }
  std::vector<std::string> lines;
  std::vector<std::string> debug;

 private:
  mutable std::mutex lock_;
};

void SetAge(const std::string& path, std::int64_t secondsAgo) {
  struct timeval times[2];
  times[0].tv_sec = times[1].tv_sec = time(nullptr) - secondsAgo;
  times[0].tv_usec = times[1].tv_usec = 0;
  ASSERT_EQ(::utimes(path.c_str(), times), 0);
}

bool Exists(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0;
}

// The range query of a recorded request: "first,last,size".
std::string RangeOf(const std::string& record) {
  std::smatch m;
  static const std::regex range("\"range\",\\s*\"([0-9,]+)\"");
  return std::regex_search(record, m, range) ? m[1].str() : "";
}

class UploadManagerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The derived locations are cached: an earlier test's would outlive its folder.
    StoragePath::StoragePathMemManager::Release();
    StoragePath::SetStorageLocation(LocationAt(storage_.Path()));
    global_ = StringOf(StoragePath::GetGlobalLocation().GetDisplayPath());
    ::mkdir((storage_.Path() + "/__ORVData").c_str(), 0755);
    ::mkdir(global_.c_str(), 0755);
    ::mkdir((global_ + "/Upload").c_str(), 0755);
    ::mkdir((global_ + "/Upload/sha256").c_str(), 0755);
    ::mkdir((global_ + "/Upload/sha1").c_str(), 0755);
  }
  void TearDown() override {
    StoragePath::StoragePathMemManager::Release();
    StoragePath::SetStorageLocation(FileLocation(U8(StoragePath::kDefaultStorageRoot)));
  }

  std::string Buffered(const std::string& algorithm, const std::string& name) const {
    return global_ + "/Upload/" + algorithm + "/" + name;
  }
  std::unique_ptr<UploadManager> Manager(const std::string& relay) {
    auto m = std::make_unique<UploadManager>(U8("upload"), log_, true, FileLocation());
    m->SetParentRelay(TextRef(relay));
    m->SetPostTimeout(TimeInterval::Second() * 20);
    return m;
  }
  // Steps until the file has left the buffer; the delays the steps returned.
  std::vector<std::uint32_t> RunUntilGone(UploadManager& m, const std::string& path,
                                          int maxSteps = 200) {
    std::vector<std::uint32_t> delays;
    for (int i = 0; i < maxSteps && Exists(path); ++i)
      delays.push_back(m.DoWork());
    EXPECT_FALSE(Exists(path)) << "still in the buffer after " << maxSteps << " steps";
    return delays;
  }
  std::vector<std::string> Ranges(const TestRelay& relay) const {
    std::vector<std::string> ranges;
    for (int i = 0; i < relay.Requests(); ++i)
      ranges.push_back(RangeOf(relay.Record(i)));
    return ranges;
  }

  TempFolder storage_;
  // Where the manager stages what it sends.
  ProcessTemporaryFolder temporary_{storage_.File("tmp")};
  std::string global_;
  RecordingLog log_;
};

TEST_F(UploadManagerTest, WithoutARelayNothingIsPosted) {
  ORV_REQUIRE_TOOL("python3");
  TestRelay relay;
  WriteFile(Buffered("sha256", "abc"), "data");
  auto m = Manager("");
  for (int i = 0; i < 3; ++i)
    EXPECT_EQ(m->DoWork(), 1000u);
  EXPECT_EQ(relay.Requests(), 0);
  EXPECT_TRUE(Exists(Buffered("sha256", "abc")));
}

TEST_F(UploadManagerTest, FirstChunkIsShortThenConfiguredChunksToTheEnd) {
  ORV_REQUIRE_TOOL("python3");
  TestRelay relay;
  const std::string bytes = RandomBytes(300000, 1);
  WriteFile(Buffered("sha256", "f300"), bytes);
  auto m = Manager(relay.Url("http", ""));
  RunUntilGone(*m, Buffered("sha256", "f300"));
  EXPECT_EQ(Ranges(relay),
            (std::vector<std::string>{"0,199,300000", "200,131271,300000", "131272,262343,300000",
                                      "262344,299999,300000"}));
  EXPECT_EQ(ReadFile(relay.RecordFolder() + "/uploads/sha256/f300"), bytes);
  EXPECT_TRUE(log_.Has("Starting upload of file 'f300' of size 300000"));
  EXPECT_EQ(StringOf(m->GetUploadProgress()), "f300: 300000 of 300000 bytes in 0 seconds")
      << "(or a later second on a slow machine)";
}

// A 5 MB upload cut by the relay half way, and again by the agent's restart: each time the
// upload goes on from what the relay holds, never from the start.
TEST_F(UploadManagerTest, FiveMegabytesInterruptedAndResumed) {
  ORV_REQUIRE_TOOL("python3");
  TestRelay relay;
  const std::size_t size = 5 * 1024 * 1024;
  const std::string bytes = RandomBytes(size, 5);
  const std::string path = Buffered("sha256", "five");
  WriteFile(path, bytes);
  const std::string held = relay.RecordFolder() + "/uploads/sha256/five";
  auto heldBytes = [&] { return Exists(held) ? ReadFile(held).size() : 0; };
  {
    auto m = Manager(relay.Url("http", ""));
    m->DoWork();  // the list
    while (heldBytes() < size / 3)
      ASSERT_EQ(m->DoWork(), 0u);
    // The answer to the next chunk is lost on the way back.
    relay.SetPlan(R"({"faults": [{"match": "upload", "kind": "close", "after": 0}]})");
    EXPECT_EQ(m->DoWork(), 1000u);
    EXPECT_TRUE(log_.Has("Error uploading file 'five', restarting in 1 second(s)"));
    // A first chunk again, answered with the length held: the upload goes on from there.
    const int before = relay.Requests();
    EXPECT_EQ(m->DoWork(), 0u);
    EXPECT_EQ(RangeOf(relay.Record(before)), "0,199," + std::to_string(size));
    const std::size_t resumedAt = heldBytes();
    EXPECT_GT(resumedAt, size / 3);
    EXPECT_FALSE(relay.HasRequest(before + 1));
    while (heldBytes() < 2 * size / 3)
      ASSERT_EQ(m->DoWork(), 0u);
    EXPECT_EQ(RangeOf(relay.Record(before + 1)).substr(0, std::to_string(resumedAt).size() + 1),
              std::to_string(resumedAt) + ",");
  }
  // The agent stops and starts again.
  const std::size_t atRestart = heldBytes();
  const int before = relay.Requests();
  auto m = Manager(relay.Url("http", ""));
  RunUntilGone(*m, path, 100);
  EXPECT_EQ(ReadFile(held), bytes);
  const std::vector<std::string> ranges = Ranges(relay);
  ASSERT_GT(ranges.size(), std::size_t(before) + 2);
  EXPECT_EQ(ranges[before], "0,199," + std::to_string(size));
  EXPECT_EQ(ranges[before + 1].substr(0, std::to_string(atRestart).size() + 1),
            std::to_string(atRestart) + ",");
  // What was sent after the restart is the rest and the 200-byte probe, no more.
  std::uint64_t sent = 0;
  for (std::size_t i = before; i < ranges.size(); ++i) {
    std::uint64_t first = std::stoull(ranges[i]);
    std::uint64_t last = std::stoull(ranges[i].substr(ranges[i].find(',') + 1));
    sent += last - first + 1;
  }
  EXPECT_EQ(sent, size - atRestart + 200);
}

// A peer that stops answering fails that post within the post's time-out and arms the retry;
// the next chunk goes through.
TEST_F(UploadManagerTest, HungSocketFailsThePostAndArmsTheRetry) {
  ORV_REQUIRE_TOOL("python3");
  TestRelay relay(R"({"faults": [{"match": "upload", "kind": "stall", "seconds": 50}]})");
  WriteFile(Buffered("sha256", "hung"), RandomBytes(5000, 2));
  auto m = Manager(relay.Url("http", ""));
  m->SetPostTimeout(TimeInterval::Second());
  EXPECT_EQ(m->DoWork(), 1000u);  // the list
  Stopwatch watch;
  watch.Start();
  EXPECT_EQ(m->DoWork(), 1000u);
  EXPECT_LT(watch.ElapsedTime(), TimeInterval::Second() * 40);
  EXPECT_EQ(StringOf(m->GetUploadProgress()).substr(0, 45),
            "Error: PostHttp function returned error code ");
  EXPECT_TRUE(log_.Has("Error uploading file 'hung', restarting in 1 second(s)"));
  RunUntilGone(*m, Buffered("sha256", "hung"));
}

// Refused chunks back off 1, 2, 4, 8, 16 and 30 s; a failure at 30 s moves to the next file.
TEST_F(UploadManagerTest, RefusedChunksBackOffThenMoveOn) {
  ORV_REQUIRE_TOOL("python3");
  TestRelay relay(R"({"faults": [{"match": "upload", "kind": "status", "status": 503,
                                 "times": 0}]})");
  WriteFile(Buffered("sha256", "refused"), "x");
  auto m = Manager(relay.Url("http", ""));
  m->DoWork();
  std::vector<std::uint32_t> delays;
  for (int i = 0; i < 7; ++i)
    delays.push_back(m->DoWork());
  EXPECT_EQ(delays, (std::vector<std::uint32_t>{1000, 2000, 4000, 8000, 16000, 30000, 30000}));
  EXPECT_TRUE(log_.Has("Error uploading file 'refused', restarting in 30 second(s)"));
  EXPECT_TRUE(log_.Has("Error uploading file 'refused', moving to next file in 30 second(s)"));
  EXPECT_EQ(StringOf(m->GetUploadProgress()),
            "Error: PostHttp function returned HTTP status code 503");
  EXPECT_TRUE(Exists(Buffered("sha256", "refused")));
}

TEST_F(UploadManagerTest, RelayAnswersSteerTheNextRange) {
  ORV_REQUIRE_TOOL("python3");
  struct Case {
    const char* id;
    const char* plan;
    std::string secondRange;  // empty: the chunk failed
    std::string progress;
  } cases[] = {
      {"position and limit", R"({"upload_result": "Success=5000,0,2048"})", "5000,7047,300000", ""},
      {"limit below 1024", R"({"upload_result": "Success=200,0,100"})", "200,1223,300000", ""},
      {"no first comma", R"({"upload_result": "Success=100"})", "",
       "Error: invalid result header in server response (first comma not found)"},
      {"no second comma", R"({"upload_result": "success=100,5"})", "",
       "Error: invalid result header in server response (second comma not found)"},
      {"no header, short text", R"({"upload_result": "", "upload_body": "  busy, later \n"})", "",
       "busy, later"},
      {"no header", R"({"upload_result": ""})", "",
       "Error: invalid or missing result header in server response"},
      {"more than the file", R"({"upload_result": "Success=400000,0,0"})", "",
       "Error: invalid or missing result header in server response"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    TestRelay relay(c.plan);
    WriteFile(Buffered("sha256", "steer"), RandomBytes(300000, 3));
    auto m = Manager(relay.Url("http", ""));
    m->DoWork();
    const std::uint32_t first = m->DoWork();
    if (c.secondRange.empty()) {
      EXPECT_EQ(first, 1000u);
      EXPECT_EQ(StringOf(m->GetUploadProgress()), c.progress);
      continue;
    }
    EXPECT_EQ(first, 0u);
    EXPECT_EQ(m->DoWork(), 0u);
    EXPECT_EQ(RangeOf(relay.Record(1)), c.secondRange);
  }
}

// Only 200 confirms a chunk: another 2xx with a valid result header is a failed chunk, and
// the file starts over.
TEST_F(UploadManagerTest, OnlyStatus200ConfirmsAChunk) {
  ORV_REQUIRE_TOOL("python3");
  for (const int status : {201, 204, 206, 299}) {
    SCOPED_TRACE(status);
    TestRelay relay(R"({"upload_status": )" + std::to_string(status) + "}");
    WriteFile(Buffered("sha256", "other2xx"), RandomBytes(3000, 4));
    auto m = Manager(relay.Url("http", ""));
    m->DoWork();
    EXPECT_EQ(m->DoWork(), 1000u);
    EXPECT_EQ(StringOf(m->GetUploadProgress()),
              "Error: PostHttp function returned HTTP status code " + std::to_string(status));
    EXPECT_EQ(m->DoWork(), 2000u);
    EXPECT_EQ(RangeOf(relay.Record(1)), "0,199,3000");  // started over, not at 200
    EXPECT_TRUE(Exists(Buffered("sha256", "other2xx")));
  }
  TestRelay relay(R"({"upload_status": 200})");
  auto m = Manager(relay.Url("http", ""));
  m->DoWork();
  EXPECT_EQ(m->DoWork(), 0u);
  EXPECT_EQ(RangeOf(relay.Record(0)), "0,199,3000");
  RunUntilGone(*m, Buffered("sha256", "other2xx"));
}

TEST(UploadResult, NumbersAndCommas) {
  struct Case {
    const char* value;
    UploadResult result;
    std::uint64_t held, rate, limit;
  } cases[] = {
      {"Success=5000,0,2048", UploadResult::Success, 5000, 0, 2048},
      {"SUCCESS=1,2,3;more", UploadResult::Success, 1, 2, 3},
      {"Success=,,", UploadResult::Success, 0, 0, 0},
      {"Success=18446744073709551615,1,2", UploadResult::Success, ~std::uint64_t{0}, 1, 2},
      // A number that does not fit in 64 bits never wraps around to a small one.
      {"Success=18446744073709551616,1,2", UploadResult::NoFirstComma, 7, 7, 7},
      {"Success=100", UploadResult::NoFirstComma, 7, 7, 7},
      {"Success=100,5", UploadResult::NoSecondComma, 7, 7, 7},
      {"Failure=1,2,3", UploadResult::NotSuccess, 7, 7, 7},
      {"", UploadResult::NotSuccess, 7, 7, 7},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    std::uint64_t held = 7, rate = 7, limit = 7;
    EXPECT_EQ(ParseUploadResult(c.value, held, rate, limit), c.result);
    EXPECT_EQ(held, c.held);
    EXPECT_EQ(rate, c.rate);
    EXPECT_EQ(limit, c.limit);
  }
}

TEST_F(UploadManagerTest, ThrottleDelaysTheNextChunk) {
  ORV_REQUIRE_TOOL("python3");
  TestRelay relay;
  WriteFile(Buffered("sha256", "slow"), RandomBytes(10000, 4));
  auto m = Manager(relay.Url("http", ""));
  m->SetChunkSize(2048);
  m->SetThrottleKBPS(1);
  m->DoWork();
  Stopwatch watch;
  watch.Start();
  m->DoWork();                              // 200 bytes
  const std::uint32_t delay = m->DoWork();  // 2048 more: 2248 bytes at 1024 per second
  const std::int64_t taken = watch.ElapsedTime().Microseconds() / 1000;
  EXPECT_LE(delay, 2195u);
  EXPECT_GE(std::int64_t(delay), 2195 - taken);
}

TEST_F(UploadManagerTest, HeldBackFilesAreNeverSentAndOldOnesGo) {
  ORV_REQUIRE_TOOL("python3");
  TestRelay relay;
  WriteFile(Buffered("sha256", "_old"), "o");
  SetAge(Buffered("sha256", "_old"), 73 * 3600);
  WriteFile(Buffered("sha256", "_young"), "y");
  SetAge(Buffered("sha256", "_young"), 71 * 3600);
  WriteFile(Buffered("sha1", "second"), "2");
  SetAge(Buffered("sha1", "second"), 100);
  WriteFile(Buffered("sha256", "first"), "1");
  SetAge(Buffered("sha256", "first"), 200);
  ASSERT_EQ(::symlink("/etc/hostname", Buffered("sha256", "link").c_str()), 0);
  auto m = Manager(relay.Url("http", ""));
  RunUntilGone(*m, Buffered("sha1", "second"));
  EXPECT_FALSE(Exists(Buffered("sha256", "first")));
  EXPECT_FALSE(Exists(Buffered("sha256", "_old")));
  EXPECT_TRUE(Exists(Buffered("sha256", "_young")));
  ASSERT_EQ(relay.Requests(), 2);
  EXPECT_NE(relay.Head(0).find("?sha256=first&range="), std::string::npos);
  EXPECT_NE(relay.Head(1).find("?sha1=second&range="), std::string::npos);
}

TEST_F(UploadManagerTest, MissingFileIsSkippedWithALogLine) {
  ORV_REQUIRE_TOOL("python3");
  TestRelay relay;
  WriteFile(Buffered("sha256", "gone"), "g");
  auto m = Manager(relay.Url("http", ""));
  m->DoWork();
  ASSERT_EQ(::unlink(Buffered("sha256", "gone").c_str()), 0);
  EXPECT_EQ(m->DoWork(), 1000u);
  EXPECT_TRUE(log_.Has("Error uploading file 'gone' at position 0"));
  EXPECT_EQ(relay.Requests(), 0);
}

// Upload URLs stay on the relay's host unless the setting is a URL of its own, and the
// client credentials go only to the relay.
TEST_F(UploadManagerTest, UploadsGoToTheRelayUnlessASettingNamesAnotherHost) {
  struct Case {
    const char* setting;
    std::string url;
    bool credentials;
  } cases[] = {
      {"/cgi-bin/up", "http://127.0.0.1:4/cgi-bin/up?sha256=n&range=0,9,10", true},
      {"cgi-bin/up", "http://127.0.0.1:4/cgi-bin/up?sha256=n&range=0,9,10", true},
      {"@elsewhere.test/x", "http://127.0.0.1:4/@elsewhere.test/x?sha256=n&range=0,9,10", true},
      {"HTTPS://up.test/post", "HTTPS://up.test/post?sha256=n&range=0,9,10", false},
      {"http://127.0.0.1:4/other", "http://127.0.0.1:4/other?sha256=n&range=0,9,10", true},
      {"http://127.0.0.1:5/other", "http://127.0.0.1:5/other?sha256=n&range=0,9,10", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.setting);
    UploadManager m(U8("upload"), log_, true, FileLocation());
    m.SetParentRelay(U8("http://127.0.0.1:4"));
    m.SetParentURL(EncodingCast<UStringRef<UTF8>>(c.setting));
    ClientAuthenticationCredentials credentials;
    credentials.useTls = true;
    credentials.requireVerifiedRelay = true;
    m.SetClientAuthenticationCredentials(credentials);
    const std::string url = StringOf(m.GetParentURL(U8("sha256"), U8("n"), 0, 9, 10));
    EXPECT_EQ(url, c.url);
    EXPECT_EQ(m.AuthenticationFor(TextRef(url)).credentials.useTls, c.credentials);
    EXPECT_EQ(m.AuthenticationFor(TextRef(url)).credentials.requireVerifiedRelay, c.credentials);
  }
}

// The client certificate goes to the relay the agent chose and to no host it is sent on to.
TEST_F(UploadManagerTest, ClientCertificateStaysWithTheRelayOnARedirect) {
  ORV_REQUIRE_TOOL("python3", "openssl");
  InitializeOpenSSL(false);
  const std::string fixtures = TestRelayTlsFixtures();
  const std::vector<std::string> clientCa = {"--client-ca", fixtures + "/ca.pem",
                                             fixtures + "/ca.key"};
  TestRelay other("{}", fixtures + "/server.pem", fixtures + "/server.key", "127.0.0.1", clientCa);
  const std::string target =
      other.Url("https", "/cgi-bin/vkenterprise/postfile.exe?sha256=moved&range=0,199,500");
  TestRelay relay(R"({"upload_redirect": ")" + target + R"("})", fixtures + "/server.pem",
                  fixtures + "/server.key", "127.0.0.1", clientCa);
  TempFolder keys;
  const std::string key = keys.File("agent.key");
  ASSERT_EQ(RunCommand("openssl req -new -newkey rsa:2048 -nodes -subj /CN=ComputerID:1234"
                       " -keyout " +
                       ShellQuote(key) + " -out " + ShellQuote(keys.File("req")) +
                       " 2>/dev/null && openssl x509 -req -in " + ShellQuote(keys.File("req")) +
                       " -CA " + ShellQuote(fixtures + "/ca.pem") + " -CAkey " +
                       ShellQuote(fixtures + "/ca.key") + " -set_serial 77 -days 2 -out " +
                       ShellQuote(keys.File("agent.pem")) + " 2>/dev/null"),
            0);
  ClientAuthenticationCredentials credentials;
  credentials.useTls = true;
  credentials.verifyRelay = true;
  credentials.certificate = ReadX509File(LocationAt(keys.File("agent.pem")));
  credentials.privateKey = ClientAuthentication::ReadClientPrivateKey(LocationAt(key));
  credentials.caCertificate = ReadX509File(LocationAt(fixtures + "/ca.pem"));

  WriteFile(Buffered("sha256", "moved"), RandomBytes(500, 6));
  auto m = Manager(relay.Url("https", ""));
  m->SetClientAuthenticationCredentials(credentials);
  m->DoWork();
  m->DoWork();
  const std::string issued = ReadFile(keys.File("agent.pem"));
  const std::size_t line = issued.find('\n') + 1;
  const std::string firstLine = issued.substr(line, issued.find('\n', line) - line);
  EXPECT_NE(relay.Record(0).find(firstLine), std::string::npos) << relay.Record(0);
  EXPECT_EQ(other.Record(0).find(firstLine), std::string::npos) << other.Record(0);
  EXPECT_NE(other.Record(0).find("\"client_certificate\": null"), std::string::npos);
}

// The settings reach a paused manager; an unpaused one keeps what it has.
TEST_F(UploadManagerTest, SettingsReachOnlyAPausedManager) {
  TemporarySettingsRoot settings;
  ASSERT_TRUE(
      ORVClientSettingStore().SetString(U8("_ORVClient_UploadManager_ParentURL"), U8("/up")));
  ASSERT_TRUE(
      ORVClientSettingStore().SetString(U8("_ORVClient_UploadManager_CleanupHours"), U8("1")));
  UploadManager m(U8("upload"), log_, true, FileLocation());
  m.SetParentRelay(U8("http://127.0.0.1:4"));
  EXPECT_EQ(m.GetCleanupInterval(), TimeInterval::Hour() * 72);
  ApplyUploadManagerSettings(m);
  EXPECT_EQ(StringOf(m.GetParentURL(U8("sha1"), U8("n"), 0, 0, 1)),
            "http://127.0.0.1:4/up?sha1=n&range=0,0,1");
  EXPECT_EQ(m.GetCleanupInterval(), TimeInterval::Hour());
  ASSERT_TRUE(m.Resume(30));
  ASSERT_TRUE(
      ORVClientSettingStore().SetString(U8("_ORVClient_UploadManager_CleanupHours"), U8("5")));
  ApplyUploadManagerSettings(m);
  EXPECT_EQ(m.GetCleanupInterval(), TimeInterval::Hour());
}

}  // namespace

}  // namespace orv::reports
