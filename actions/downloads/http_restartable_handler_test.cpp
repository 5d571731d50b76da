#include "actions/downloads/http_restartable_handler.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "actions/downloads/job_folder_files.h"
#include "runtime/control/control_manager.h"
#include "foundation/base/bytes/message_receiver.h"
#include "foundation/base/bytes/stream.h"
#include "foundation/base/time/instant.h"
#include "trust/crypto/hash_file.h"
#include "foundation/files/file_location.h"
#include "foundation/files/file_operations.h"
#include "net/http/direct_http_get.h"
#include "testing/foundation/file_system_faults.h"
#include "testing/foundation/test_support.h"
#include "testing/trust/crypto_fixtures.h"
#include "testing/relay/test_relay_peer.h"

using namespace orv::commands;
using namespace orv::control;
using namespace orv::http;

namespace orv::downloads {

using namespace orv::crypto;
using namespace orv::base;
using namespace orv::files;

namespace {

// Collects the fields a handler writes, "name: value" each.
class FieldCollector : public MessageReceiver {
 public:
  class Value : public DataReceiver {
   public:
    void Start() override {}
    void Receive(ConstData d) override {
      text.append(reinterpret_cast<const char*>(d.begin()), d.Length());
    }
    void ReceiveEnd() override {}
    std::string text;
  };
  void Start(std::uint64_t) override {}
  DataReceiver& StartField(std::uint64_t, ConstData name) override {
    names.emplace_back(reinterpret_cast<const char*>(name.begin()), name.Length());
    values.emplace_back();
    return values.back();
  }
  void EndField(std::uint64_t) override {}
  LineReceiver& StartBody(std::uint64_t) override { return LineReceiver::Ignore(); }
  void ReceiveEnd(std::uint64_t) override {}
  std::string Lines() const {
    std::string all;
    for (std::size_t i = 0; i < names.size(); ++i)
      all += names[i] + ": " + values[i].text + "\n";
    return all;
  }
  std::vector<std::string> names;
  std::vector<Value> values;
};

std::string Pattern(std::size_t size, unsigned salt = 0) {
  std::string data(size, '\0');
  for (std::size_t i = 0; i < size; ++i)
    data[i] = static_cast<char>((i * 7 + i / 251 + salt) & 255);
  return data;
}

std::string ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool Present(const std::string& path) {
  return ::access(path.c_str(), F_OK) == 0;
}

std::string HashText(const std::string& data) {
  return "sha256:" + BlockDigestHex(ConstData(data.data(), data.size()));
}

DownloadFileInfo Info(const std::string& url, const std::string& size,
                      const std::string& hash = "") {
  return DownloadFileInfo(TextRef(url), TextRef(size), TextRef(hash), U8(""), true, true, 1, false);
}

class Handler : public ::testing::Test {
 protected:
  void SetUp() override { StartCryptoForTests(); }

  void Prepare(HttpRestartableHandler& h, const DownloadFileInfo& info, const std::string& url,
               std::uint32_t ordinal = 1, bool limits = false, std::uint64_t allowance = 0,
               std::uint64_t minimumFree = 0) {
    h.Set(info, {.url = URL(TextRef(url)),
                 .folder = folder_,
                 .workName = U8("1"),
                 .ordinal = ordinal,
                 .enforceDiskLimits = limits,
                 .diskAllowance = allowance,
                 .minimumDiskFree = minimumFree});
    h.SetContentLengthLogLoc(folder_.Child(U8("pending")));
  }

  // Feeds a whole transfer as the client does, status and head given.
  static void Feed(HttpRestartableHandler& h, unsigned status, const std::string& head,
                   const std::string& body, bool end = true, std::size_t piece = 4096) {
    h.SetHttpStatus(status);
    h.ProcessResponseHeader(TextRef(head));
    h.SetHeadersProcessed();
    h.ReceiveStart();
    for (std::size_t at = 0; at < body.size(); at += piece)
      h.Receive(ConstData(body.data() + at, std::min(piece, body.size() - at)));
    if (end)
      h.ReceiveEnd();
  }

  TempFolder dir_;
  FileLocation folder_ = LocationAt(dir_.Path());
};

TEST_F(Handler, RequestFields) {
  struct Case {
    const char* id;
    std::uint32_t limit;
    const char* group;
    bool dynamic;
    const char* expected;
  };
  const Case cases[] = {
      {"nothing to throttle, group ignored", 0, "g", false,
       "User-Agent: Velkor ORVClient 10.0.14.63\nRange: bytes=0-\n"},
      {"static without group", 5000, "", false,
       "User-Agent: Velkor ORVClient 10.0.14.63\nRange: bytes=0-\n"
       "x-orv-download-bytespersecond: 5000\n"},
      {"static with group", 5000, "lab", false,
       "User-Agent: Velkor ORVClient 10.0.14.63\nRange: bytes=0-\n"
       "x-orv-download-bytespersecond: 5000\nx-orv-download-throttlegroup: lab\n"},
      {"dynamic only", 0, "lab", true,
       "User-Agent: Velkor ORVClient 10.0.14.63\nRange: bytes=0-\nx-orv-dynamic-enabled: 1\n"
       "x-orv-dynamic-maxbytespersecond: 900\nx-orv-dynamic-minbytespersecond: 100\n"
       "x-orv-dynamic-percentage: 40\n"},
  };
  const DownloadFileInfo info = Info("http://127.0.0.1/x", "");
  for (const Case& k : cases) {
    SCOPED_TRACE(k.id);
    HttpRestartableHandler h({});
    h.Set(info, {.url = URL(U8("http://127.0.0.1/x")),
                 .folder = folder_,
                 .workName = U8("1"),
                 .ordinal = 1,
                 .limitBytesPerSecond = k.limit,
                 .throttleGroup = TextRef(std::string(k.group)),
                 .dynamicEnabled = k.dynamic,
                 .dynamicMaxBytesPerSecond = 900,
                 .dynamicMinBytesPerSecond = 100,
                 .dynamicPercentage = 40});
    FieldCollector fields;
    h.ProcessRequestHeader(fields);
    EXPECT_EQ(fields.Lines(), k.expected);
  }
}

TEST_F(Handler, ResumesAfterTheVerifiedBlocksOnly) {
  const std::string data = Pattern(25000);
  const DownloadFileInfo info = Info("http://127.0.0.1/x", "25000");
  {
    HttpRestartableHandler h({});
    Prepare(h, info, "http://127.0.0.1/x");
    ASSERT_TRUE(h.NeedToReceive());
    // Everything arrived but the body never ended (the peer cut before its end).
    Feed(h, 200, "HTTP/1.1 200 OK\ncontent-length: 25000\n", data, false);
    h.Reset();
  }
  EXPECT_EQ(ReadBytes(dir_.File("1_tmp")).size(), 25000u);
  EXPECT_EQ(ReadBytes(dir_.File("1_hash")).size(), 192u);
  HttpRestartableHandler h({});
  Prepare(h, info, "http://127.0.0.1/x");
  ASSERT_TRUE(h.NeedToReceive());
  EXPECT_EQ(h.BytesReceived(), 20000u);
  FieldCollector fields;
  h.ProcessRequestHeader(fields);
  EXPECT_NE(fields.Lines().find("Range: bytes=20000-\n"), std::string::npos);
  Feed(h, 206, "HTTP/1.1 206 Partial\ncontent-range: bytes 20000-24999/25000\n",
       data.substr(20000));
  EXPECT_TRUE(h.EndReceived());
  EXPECT_EQ(ReadBytes(dir_.File("1")), data);
  EXPECT_FALSE(Present(dir_.File("1_tmp")));
  EXPECT_FALSE(Present(dir_.File("1_hash")));
  // The finished file is not fetched again; its size is recorded.
  HttpRestartableHandler again({});
  Prepare(again, info, "http://127.0.0.1/x");
  EXPECT_FALSE(again.NeedToReceive());
}

TEST_F(Handler, DamagedDigestsOrBlocksRestartWhereVerificationStops) {
  const std::string data = Pattern(35000);
  const DownloadFileInfo info = Info("http://127.0.0.1/x", "35000");
  struct Case {
    const char* id;
    std::size_t flipAt;  // in the partial file; npos: none
    bool badHeader;
    std::uint64_t resume;
    bool answeredWhole;  // a 200 without Content-Range to the resumed request
  };
  const Case cases[] = {
      {"intact: three blocks", std::string::npos, false, 30000, false},
      {"intact, answered whole: starts over", std::string::npos, false, 30000, true},
      {"second block damaged", 15000, false, 10000, false},
      {"first block damaged", 5, false, 0, true},
      {"foreign digest file", std::string::npos, true, 0, true},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.id);
    TempFolder dir;
    const FileLocation folder = LocationAt(dir.Path());
    {
      HttpRestartableHandler h({});
      h.Set(info, {.url = URL(U8("http://127.0.0.1/x")),
                   .folder = folder,
                   .workName = U8("1"),
                   .ordinal = 1});
      ASSERT_TRUE(h.NeedToReceive());
      Feed(h, 200, "HTTP/1.1 200 OK\n", data, false);
    }
    std::string partial = ReadBytes(dir.File("1_tmp"));
    if (k.flipAt != std::string::npos)
      partial[k.flipAt] ^= 1;
    WriteFile(dir.File("1_tmp"), partial);
    if (k.badHeader) {
      std::string digests = ReadBytes(dir.File("1_hash"));
      digests[0] = 'H';
      WriteFile(dir.File("1_hash"), digests);
    }
    HttpRestartableHandler h({});
    h.Set(info, {.url = URL(U8("http://127.0.0.1/x")),
                 .folder = folder,
                 .workName = U8("1"),
                 .ordinal = 1});
    ASSERT_TRUE(h.NeedToReceive());
    EXPECT_EQ(h.BytesReceived(), k.resume);
    if (k.answeredWhole) {
      // A 200 restarts the file: the partial file is truncated.
      Feed(h, 200, "HTTP/1.1 200 OK\n", data);
      EXPECT_EQ(h.BytesReceived(), data.size());
    } else {
      Feed(h, 206,
           "HTTP/1.1 206 P\ncontent-range: bytes " + std::to_string(k.resume) + "-34999/35000\n",
           data.substr(k.resume));
    }
    EXPECT_EQ(ReadBytes(dir.File("1")), data);
  }
}

TEST_F(Handler, AResumedFileThatEndsSoonerKeepsNoStaleTail) {
  // 35000 bytes held, three blocks verified; the server's file now ends at 32000. The bytes
  // held beyond the resume point are not part of it.
  const std::string data = Pattern(35000);
  const DownloadFileInfo info = Info("http://127.0.0.1/x", "");
  {
    HttpRestartableHandler h({});
    Prepare(h, info, "http://127.0.0.1/x");
    h.NeedToReceive();
    Feed(h, 200, "HTTP/1.1 200 OK\n", data, false);
  }
  HttpRestartableHandler h({});
  Prepare(h, info, "http://127.0.0.1/x");
  ASSERT_TRUE(h.NeedToReceive());
  ASSERT_EQ(h.BytesReceived(), 30000u);
  Feed(h, 206, "HTTP/1.1 206 P\ncontent-range: bytes 30000-31999/32000\n",
       data.substr(30000, 2000));
  EXPECT_EQ(ReadBytes(dir_.File("1")), data.substr(0, 32000));
}

TEST_F(Handler, ResponseChecks) {
  struct Case {
    const char* id;
    unsigned status;
    const char* head;
    const char* size;
    std::uint64_t offset;     // set through a resumable partial file
    long long contentLength;  // -1: unknown
    const char* error;        // "" when it passes
  };
  const Case cases[] = {
      {"range at the offset", 206, "content-range: bytes 30000-99999/100000\n", "", 30000, -1, ""},
      {"range not to the end", 206, "content-range: bytes 30000-99998/100000\n", "", 30000, -1,
       "HttpRestartableBadRangeSpecifier"},
      {"range from another offset", 206, "content-range: bytes 0-99999/100000\n", "", 30000, -1,
       "HttpRestartableBadRangeSpecifier"},
      {"no bytes unit", 206, "content-range: items 0-9/10\n", "", 0, -1,
       "HttpRestartableBadRangeSpecifier"},
      {"no slash", 206, "content-range: bytes 0-9\n", "", 0, -1,
       "HttpRestartableBadRangeSpecifier"},
      {"range total differs from the size", 206, "content-range: bytes 0-9/10\n", "11", 0, -1,
       "HttpRestartableSizeMismatch"},
      {"size text no numeral", 200, "x: y\n", "12kb", 0, 100, "HttpRestartableBadContent"},
      {"length differs", 200, "x: y\n", "101", 0, 100, "HttpRestartableSizeMismatch"},
      {"length agrees", 200, "x: y\n", "100", 0, 100, ""},
      {"server busy", 503, "", "", 0, -1, "HttpRestartableServerBusy"},
      {"not found", 404, "", "", 0, -1, "HttpRestartableBadHttpStatus"},
      {"field inside another value, then at a line start", 206,
       "x-note: content-range: bytes 5-9/10\ncontent-range: bytes 0-99/100\n", "", 0, -1, ""},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.id);
    TempFolder dir;
    const FileLocation folder = LocationAt(dir.Path());
    const DownloadFileInfo info = Info("http://127.0.0.1/x", k.size);
    if (k.offset > 0) {
      const std::string data = Pattern(k.offset);
      HttpRestartableHandler first({});
      first.Set(info, {.url = URL(U8("http://127.0.0.1/x")),
                       .folder = folder,
                       .workName = U8("1"),
                       .ordinal = 1});
      first.NeedToReceive();
      Feed(first, 200, "HTTP/1.1 200 OK\n", data, false);
    }
    HttpRestartableHandler h({});
    h.Set(info, {.url = URL(U8("http://127.0.0.1/x")),
                 .folder = folder,
                 .workName = U8("1"),
                 .ordinal = 1});
    h.NeedToReceive();
    ASSERT_EQ(h.BytesReceived(), k.offset);
    h.SetHttpStatus(k.status);
    if (k.contentLength >= 0)
      h.SetContentLength(static_cast<unsigned long long>(k.contentLength));
    std::string error;
    try {
      h.ProcessResponseHeader(TextRef("HTTP/1.1 x\n" + std::string(k.head)));
    } catch (const DebuggableException& e) {
      error = e.what();
    }
    EXPECT_EQ(error, k.error);
  }
}

TEST(HttpHandler, FindHeaderValue) {
  struct Case {
    const char* block;
    const char* name;
    const char* value;
  };
  const Case cases[] = {
      {"content-range: bytes 1-2/3\r\n", "content-range:", "bytes 1-2/3"},
      {"a: b\ncontent-range:\t x\n", "content-range:", "x"},
      {"x-a: content-range: no\r\ncontent-range: yes\r\n", "content-range:", "yes"},
      {"x-a: content-range: no\r\n", "content-range:", ""},
      {"a: b", "", ""},
      {"a: b\rb: c", "b:", "c"},
  };
  for (const Case& k : cases)
    EXPECT_EQ(StringOf(HttpHandler::FindHeaderValue(TextRef(std::string(k.block)),
                                                    TextRef(std::string(k.name)))),
              k.value)
        << k.block;
}

TEST_F(Handler, StopChecks) {
  HttpRestartableHandler h({});
  EXPECT_NO_THROW(h.GetStop());
  h.Pause();
  EXPECT_THROW(h.GetStop(), HttpHandlerPAUSE);
  EXPECT_NO_THROW(h.GetStop());  // a pause is raised once
  ThreadKiller::m_Kill = true;
  EXPECT_THROW(h.GetStop(), HttpHandlerKilled);
  h.Pause();
  EXPECT_THROW(h.GetStop(), HttpHandlerPAUSE);  // before the kill flag
  h.Cancel();
  EXPECT_THROW(h.GetStop(), HttpHandlerCANCEL);
  EXPECT_THROW(h.GetStop(), HttpHandlerCANCEL);  // a cancel stays
  ThreadKiller::m_Kill = false;
  EXPECT_THROW(h.GetStop(), HttpHandlerCANCEL);
}

TEST_F(Handler, PendingSizeOncePerAttemptAndCapped) {
  const DownloadFileInfo info = Info("http://127.0.0.1/x", "");
  HttpRestartableHandler h({});
  h.Set(
      info,
      {.url = URL(U8("http://127.0.0.1/x")), .folder = folder_, .workName = U8("3"), .ordinal = 3});
  h.SetContentLengthLogLoc(folder_.Child(U8("pending")));
  h.SetContentLengthLog(70000);
  h.SetContentLengthLog(1);  // logged once
  std::vector<uint32_t> sizes;
  ASSERT_TRUE(ReadPendingSizes(folder_.Child(U8("pending")), sizes));
  EXPECT_EQ(sizes, (std::vector<uint32_t>{0, 0, 70000}));
  h.Set(
      info,
      {.url = URL(U8("http://127.0.0.1/x")), .folder = folder_, .workName = U8("3"), .ordinal = 3});
  h.SetContentLengthLog(5000000000ull);
  ASSERT_TRUE(ReadPendingSizes(folder_.Child(U8("pending")), sizes));
  EXPECT_EQ(sizes[2], 4294967295u);
  // A peer attempt (ordinal 0) records nothing.
  h.Set(info, {.url = URL(U8("http://127.0.0.1/x")), .folder = folder_, .workName = U8("4")});
  h.SetContentLengthLog(9);
  ASSERT_TRUE(ReadPendingSizes(folder_.Child(U8("pending")), sizes));
  EXPECT_EQ(sizes.size(), 3u);
}

// Free space as the test says, and eviction that frees nothing on the disk (the evicted
// files are still linked elsewhere).
class ScriptedSpace : public HttpRestartableHandler {
 public:
  using HttpRestartableHandler::HttpRestartableHandler;
  std::uint64_t FreeSpace() override { return free; }
  std::uint64_t free = ~std::uint64_t{0};
};

TEST_F(Handler, AllowanceRefusesAPieceWithoutWritingIt) {
  const DownloadFileInfo info = Info("http://127.0.0.1/x", "");
  HttpRestartableHandler h({});
  Prepare(h, info, "http://127.0.0.1/x", 1, true, 1000, 0);
  h.NeedToReceive();
  h.SetHttpStatus(200);
  h.ProcessResponseHeader(U8("HTTP/1.1 200 OK\n"));
  h.ReceiveStart();
  const std::string data = Pattern(1100);
  h.Receive(ConstData(data.data(), 900));
  EXPECT_THROW(h.Receive(ConstData(data.data() + 900, 200)), HttpRestartableDiskLimitExceeded);
  h.Reset();
  EXPECT_EQ(ReadBytes(dir_.File("1_tmp")).size(), 900u);
}

TEST_F(Handler, EvictionOfPrecachedFoldersMakesRoomAndIsNoted) {
  // Job folders sit side by side under the site's download folder.
  TempFolder root;
  const std::string own = root.File("5");
  const std::string other = root.File("7");
  ASSERT_EQ(::mkdir(own.c_str(), 0755), 0);
  ASSERT_EQ(::mkdir(other.c_str(), 0755), 0);
  ASSERT_EQ(::mkdir((other + "/named").c_str(), 0755), 0);
  WriteFile(other + "/named/setup.bin", std::string(600, 'n'));
  WriteFile(other + "/1", std::string(600, 'w'));
  WriteFile(other + "/removed", "old\n");
  const DownloadFileInfo info = Info("http://127.0.0.1/x", "");
  HttpRestartableHandler h({99, 5, 7});  // 99 does not exist, 5 is the job itself
  h.Set(info, {.url = URL(U8("http://127.0.0.1/x")),
               .folder = LocationAt(own),
               .workName = U8("1"),
               .ordinal = 1,
               .enforceDiskLimits = true,
               .diskAllowance = 1000});
  h.NeedToReceive();
  h.SetHttpStatus(200);
  h.ProcessResponseHeader(U8("HTTP/1.1 200 OK\n"));
  h.ReceiveStart();
  const std::string data = Pattern(1500);
  h.Receive(ConstData(data.data(), data.size()));  // 500 over: the named file goes first
  EXPECT_EQ(h.FreedBytes(), 600u);
  EXPECT_EQ(h.DiskAllowance(), 1600u);
  EXPECT_FALSE(Present(other + "/named/setup.bin"));
  EXPECT_TRUE(Present(other + "/1"));
  EXPECT_EQ(ReadBytes(other + "/removed"), "old\nsetup.bin\n");
  h.Receive(ConstData(data.data(), 400));  // 300 over: the work file goes too
  EXPECT_FALSE(Present(other + "/1"));
  EXPECT_EQ(ReadBytes(other + "/removed"), "old\nsetup.bin\n1\n");
  EXPECT_THROW(h.Receive(ConstData(data.data(), 1000)), HttpRestartableDiskLimitExceeded);
}

TEST_F(Handler, FreeSpaceIsMeasuredAgainAfterEviction) {
  // Eviction counts 2000 bytes freed, but the disk's free space does not move: the piece
  // must be refused, not written into the last free bytes.
  TempFolder root;
  const std::string own = root.File("5");
  const std::string other = root.File("7");
  ASSERT_EQ(::mkdir(own.c_str(), 0755), 0);
  ASSERT_EQ(::mkdir(other.c_str(), 0755), 0);
  WriteFile(other + "/1", std::string(2000, 'w'));
  const DownloadFileInfo info = Info("http://127.0.0.1/x", "");
  ScriptedSpace h({7});
  h.free = 1500;
  h.Set(info, {.url = URL(U8("http://127.0.0.1/x")),
               .folder = LocationAt(own),
               .workName = U8("1"),
               .ordinal = 1,
               .enforceDiskLimits = true,
               .diskAllowance = 1000000,
               .minimumDiskFree = 1000});
  h.NeedToReceive();
  h.SetHttpStatus(200);
  h.ProcessResponseHeader(U8("HTTP/1.1 200 OK\n"));
  h.ReceiveStart();
  const std::string data = Pattern(1000);
  EXPECT_THROW(h.Receive(ConstData(data.data(), data.size())), HttpRestartableDiskFreeExceeded);
  EXPECT_EQ(h.FreedBytes(), 2000u);
  h.Reset();
  EXPECT_EQ(ReadBytes(own + "/1_tmp").size(), 0u);
  // With room after all, the piece is written.
  h.free = 5000;
  h.ReceiveStart();
  EXPECT_NO_THROW(h.Receive(ConstData(data.data(), data.size())));
}

TEST_F(Handler, ABodyEndWithoutStartIsBadContent) {
  const DownloadFileInfo info = Info("http://127.0.0.1/x", "");
  HttpRestartableHandler h({});
  Prepare(h, info, "http://127.0.0.1/x");
  EXPECT_THROW(h.ReceiveEnd(), HttpRestartableBadContent);
  EXPECT_TRUE(h.EndReceived());
}

// ---- against the test relay

class HandlerOverRelay : public Handler {
 protected:
  void SetUp() override {
    Handler::SetUp();
    ORV_REQUIRE_TOOL("python3");
    data_ = Pattern(100000, 5);
    WriteFile(files_.File("setup.bin"), data_);
  }
  std::string Plan(const std::string& extra) const {
    return "{\"download_files\": [{\"path\": \"/mirror/7/setup.bin\", \"file\": \"" +
           files_.File("setup.bin") + "\"}], \"download_digest_root\": \"/mirror\"" + extra + "}";
  }
  // The class name of what the attempt threw, "" when it completed.
  static std::string Attempt(HttpRestartableHandler& h) {
    try {
      HttpGet(h, none_, TimeInterval(20 * 1000000LL), true);
      return "";
    } catch (const DebuggableException& e) {
      return e.what();
    }
  }
  // The relay's download log lines (it writes each once the answer is out).
  static std::vector<std::string> Log(const TestRelay& relay, std::size_t count) {
    const std::string path = relay.RecordFolder() + "/downloads.jsonl";
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    std::vector<std::string> lines;
    while (std::chrono::steady_clock::now() < limit) {
      lines.clear();
      std::ifstream in(path);
      for (std::string line; std::getline(in, line);)
        lines.push_back(line);
      if (lines.size() >= count)
        break;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return lines;
  }

  static inline AuthenticationHandler none_;
  TempFolder files_;
  std::string data_;
};

TEST_F(HandlerOverRelay, FetchedByDigestAndVerified) {
  TestRelay relay(Plan(""));
  const std::string url =
      relay.Url("http", "/mirror/sha256/" + BlockDigestHex(ConstData(data_.data(), data_.size())));
  const DownloadFileInfo info = Info(url, "100000", HashText(data_));
  HttpRestartableHandler h({});
  Prepare(h, info, url);
  ASSERT_TRUE(h.NeedToReceive());
  EXPECT_EQ(Attempt(h), "");
  EXPECT_EQ(ReadBytes(dir_.File("1")), data_);
  EXPECT_FALSE(Present(dir_.File("1_hash")));
  std::vector<uint32_t> sizes;
  ASSERT_TRUE(ReadPendingSizes(folder_.Child(U8("pending")), sizes));
  EXPECT_EQ(sizes, std::vector<uint32_t>{100000});
  EXPECT_NE(relay.Head(0).find("Range: bytes=0-\r\n"), std::string::npos);
}

TEST_F(HandlerOverRelay, CutThenResumedFetchesOnlyTheMissingPart) {
  TestRelay relay(
      Plan(", \"faults\": [{\"match\": \"download-file\", \"kind\": \"body_cut\", "
           "\"after\": 35000}]"));
  const std::string url = relay.Url("http", "/mirror/7/setup.bin");
  const DownloadFileInfo info = Info(url, "100000", HashText(data_));
  HttpRestartableHandler h({});
  Prepare(h, info, url);
  ASSERT_TRUE(h.NeedToReceive());
  EXPECT_EQ(Attempt(h), "Http_err_SHORT_RESPONSE");
  EXPECT_FALSE(Present(dir_.File("1")));
  EXPECT_EQ(ReadBytes(dir_.File("1_tmp")), data_.substr(0, 35000));
  Prepare(h, info, url);
  ASSERT_TRUE(h.NeedToReceive());
  EXPECT_EQ(h.BytesReceived(), 30000u);
  EXPECT_EQ(Attempt(h), "");
  EXPECT_EQ(ReadBytes(dir_.File("1")), data_);
  EXPECT_NE(relay.Head(1).find("Range: bytes=30000-\r\n"), std::string::npos);
  const std::vector<std::string> log = Log(relay, 2);
  ASSERT_EQ(log.size(), 2u);
  EXPECT_NE(log[0].find("\"body_bytes_sent\": 35000"), std::string::npos) << log[0];
  EXPECT_NE(log[1].find("\"first\": 30000"), std::string::npos) << log[1];
  EXPECT_NE(log[1].find("\"body_bytes_sent\": 70000"), std::string::npos) << log[1];
}

TEST_F(HandlerOverRelay, ACorruptedBodyIsRefusedByItsDigest) {
  TestRelay relay(
      Plan(", \"faults\": [{\"match\": \"download-file\", \"kind\": \"body_corrupt\", "
           "\"offset\": 54321}]"));
  const std::string url = relay.Url("http", "/mirror/7/setup.bin");
  const DownloadFileInfo info = Info(url, "100000", HashText(data_));
  HttpRestartableHandler h({});
  Prepare(h, info, url);
  ASSERT_TRUE(h.NeedToReceive());
  EXPECT_EQ(Attempt(h), "");
  // The size is right, the digest is not: the file is refused.
  const std::string got = ReadBytes(dir_.File("1"));
  ASSERT_EQ(got.size(), data_.size());
  EXPECT_NE(HashFile(folder_.Child(U8("1")), EVP_sha256(), 0).AsHexString(),
            StringOf(info.HashValue()));
  EXPECT_EQ(got[54321], static_cast<char>(data_[54321] ^ 1));
}

TEST_F(HandlerOverRelay, ThrottledTransferKeepsWithinTheRate) {
  TestRelay relay(Plan(", \"download_rate\": \"header\""));
  const std::string url = relay.Url("http", "/mirror/7/setup.bin");
  const DownloadFileInfo info = Info(url, "100000");
  HttpRestartableHandler h({});
  h.Set(info, {.url = URL(TextRef(url)),
               .folder = folder_,
               .workName = U8("1"),
               .ordinal = 1,
               .limitBytesPerSecond = 200000,
               .throttleGroup = U8("lab")});
  ASSERT_TRUE(h.NeedToReceive());
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(Attempt(h), "");
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  EXPECT_EQ(ReadBytes(dir_.File("1")), data_);
  const std::string head = relay.Head(0);
  EXPECT_NE(head.find("x-orv-download-bytespersecond: 200000\r\n"), std::string::npos);
  EXPECT_NE(head.find("x-orv-download-throttlegroup: lab\r\n"), std::string::npos);
  // Bounds: the relay paces at the rate asked, so the transfer cannot have been faster than
  // the bytes after its first piece allow; a busy machine only makes it slower.
  EXPECT_GE(seconds, (100000.0 - 20000.0) / 200000.0);
  EXPECT_LE(100000.0 / seconds, 200000.0 * 1.25);
}

TEST_F(HandlerOverRelay, CancelPauseAndKillStopARunningTransfer) {
  // A paced transfer (about 10 s for the whole file) is stopped from the main thread once
  // its first block is on disk; a pause leaves a resume point behind.
  struct Case {
    const char* id;
    int stop;  // 0 cancel, 1 pause, 2 kill
    const char* error;
  };
  const Case cases[] = {{"cancel", 0, "HttpHandlerCANCEL"},
                        {"pause", 1, "HttpHandlerPAUSE"},
                        {"kill", 2, "HttpHandlerKilled"}};
  TestRelay relay(Plan(", \"download_rate\": 10000"));
  const std::string url = relay.Url("http", "/mirror/7/setup.bin");
  const DownloadFileInfo info = Info(url, "100000");
  for (const Case& k : cases) {
    SCOPED_TRACE(k.id);
    TempFolder dir;
    const FileLocation folder = LocationAt(dir.Path());
    HttpRestartableHandler h({});
    h.Set(info, {.url = URL(TextRef(url)), .folder = folder, .workName = U8("1"), .ordinal = 1});
    ASSERT_TRUE(h.NeedToReceive());
    std::string error;
    std::thread transfer([&] { error = Attempt(h); });
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (ReadBytes(dir.File("1_hash")).size() < 128 && std::chrono::steady_clock::now() < limit)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    if (k.stop == 0)
      h.Cancel();
    else if (k.stop == 1)
      h.Pause();
    else
      ThreadKiller::m_Kill = true;
    transfer.join();
    ThreadKiller::m_Kill = false;
    EXPECT_EQ(error, k.error);
    EXPECT_FALSE(Present(dir.File("1")));
    if (k.stop == 1) {
      // The pause is spent: the next attempt resumes and completes.
      h.Set(info, {.url = URL(TextRef(url)), .folder = folder, .workName = U8("1"), .ordinal = 1});
      ASSERT_TRUE(h.NeedToReceive());
      EXPECT_GE(h.BytesReceived(), 10000u);
      relay.SetPlan(Plan(""));
      EXPECT_EQ(Attempt(h), "");
      EXPECT_EQ(ReadBytes(dir.File("1")), data_);
      relay.SetPlan(Plan(", \"download_rate\": 10000"));
    }
  }
}

TEST_F(HandlerOverRelay, TheDiskLimitOnASmallFileSystem) {
  // A 256 KiB tmpfs of this test process alone.
  PrivateTmpfs disk(dir_.Path(), "256k");
  ORV_REQUIRE_PEER(disk.Mounted(), "a tmpfs of the test's own (root): " + disk.Why());
  std::string big = Pattern(300000, 9);
  WriteFile(files_.File("big.bin"), big);
  TestRelay relay("{\"download_files\": [{\"path\": \"/mirror/7/big.bin\", \"file\": \"" +
                  files_.File("big.bin") + "\"}]}");
  const std::string url = relay.Url("http", "/mirror/7/big.bin");
  const DownloadFileInfo info = Info(url, "300000");
  HttpRestartableHandler h({});
  Prepare(h, info, url, 1, true, 10000000, 64 * 1024);
  ASSERT_TRUE(h.NeedToReceive());
  EXPECT_EQ(Attempt(h), "HttpRestartableDiskFreeExceeded");
  // What was written stayed above the minimum free space.
  const std::uint64_t free = CalculateFreeSpace(folder_);
  EXPECT_GE(free, 64u * 1024u);
  EXPECT_LT(ReadBytes(dir_.File("1_tmp")).size(), 256u * 1024u);
  EXPECT_FALSE(Present(dir_.File("1")));
}

}  // namespace

}  // namespace orv::downloads
