#include "net/fileserver/request_log.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <cstring>

#include "testing/foundation/test_support.h"

using namespace orv::server;
using namespace orv::http;
using namespace orv::base;

namespace orv::fileserver {

namespace {

// Runs the body with TZ set, restoring it after.
class LocalZone {
 public:
  explicit LocalZone(const char* zone) {
    const char* old = std::getenv("TZ");
    if (old)
      old_ = old, had_ = true;
    setenv("TZ", zone, 1);
    tzset();
  }
  ~LocalZone() {
    if (had_)
      setenv("TZ", old_.c_str(), 1);
    else
      unsetenv("TZ");
    tzset();
  }

 private:
  std::string old_;
  bool had_ = false;
};

IPAddressUnified Address(const char* text) {
  return TextToIPAddress(ConstData(text, text + std::strlen(text)));
}

std::time_t At(int y, int m, int d, int hh, int mm, int ss) {
  std::tm t{};
  t.tm_year = y - 1900, t.tm_mon = m - 1, t.tm_mday = d, t.tm_hour = hh, t.tm_min = mm,
  t.tm_sec = ss;
  t.tm_isdst = -1;
  return std::mktime(&t);
}

class RequestLog : public ::testing::Test {
 protected:
  void SetUp() override {
    config_.SetDefaults();
    config_.RequestLogFolder = folder_.Path();
    ResetRequestLogCleanup();
  }
  HTTPServerConfiguration config_;
  TempFolder folder_;
};

TEST_F(RequestLog, LinesGoToTheLocalDaysFileWithMaskedQueries) {
  LocalZone zone("UTC+3:30");  // west of Greenwich: -0330
  const IPAddressUnified v4 = Address("192.0.2.7"), v6 = Address("2001:db8::1");
  LogHTTPConnectionAt(config_, "GET", "/a?user=bob&Password=x", v4, At(2024, 3, 5, 23, 59, 59));
  LogHTTPConnectionAt(config_, "HEAD", "/b", v6, At(2024, 3, 5, 23, 59, 59));
  LogHTTPConnectionAt(config_, "GET", "/c", v4, At(2024, 3, 6, 0, 0, 0));
  EXPECT_EQ(ReadFile(folder_.File("20240305.log")),
            "2024-03-05 23:59:59 -0330 -- 192.0.2.7 GET /a?user=bob&Password=XXXXX\n"
            "2024-03-05 23:59:59 -0330 -- 2001:db8::1 HEAD /b\n");
  EXPECT_EQ(ReadFile(folder_.File("20240306.log")),
            "2024-03-06 00:00:00 -0330 -- 192.0.2.7 GET /c\n");
}

TEST_F(RequestLog, NoFolderNoLog) {
  const IPAddressUnified v4 = Address("192.0.2.7");
  config_.RequestLogFolder = folder_.File("missing");
  LogHTTPConnectionAt(config_, "GET", "/a", v4, At(2024, 3, 5, 12, 0, 0));
  struct stat st;
  EXPECT_NE(::stat(folder_.File("missing").c_str(), &st), 0);  // never created
  ::mkdir(folder_.File("missing").c_str(), 0755);
  LogHTTPConnectionAt(config_, "GET", "/a", v4, At(2024, 3, 5, 12, 0, 0));
  EXPECT_NE(ReadFile(folder_.File("missing/20240305.log")).find("GET /a"), std::string::npos);
}

TEST_F(RequestLog, OldAndFutureDayFilesAreRemovedOncePerDay) {
  LocalZone zone("UTC0");
  config_.RequestLogDays = 7;
  const char* kept[] = {"20240303.log", "20240304.LOG",  "20240230.log", "2024030a.log",
                        "20240101.txt", "202401010.log", "notes"};
  const char* removed[] = {"20240302.LoG", "20240311.log", "20230101.Log"};
  for (const char* n : kept)
    WriteFile(folder_.File(n), "x");
  for (const char* n : removed)
    WriteFile(folder_.File(n), "x");
  ::mkdir(folder_.File("20200101.log").c_str(), 0755);  // a folder named like a day file
  const IPAddressUnified v4 = Address("192.0.2.7");
  const std::time_t now = At(2024, 3, 10, 12, 0, 0);
  LogHTTPConnectionAt(config_, "GET", "/", v4, now);
  struct stat st;
  for (const char* n : kept)
    EXPECT_EQ(::stat(folder_.File(n).c_str(), &st), 0) << n;
  for (const char* n : removed)
    EXPECT_NE(::stat(folder_.File(n).c_str(), &st), 0) << n;
  EXPECT_EQ(::stat(folder_.File("20200101.log").c_str(), &st), 0);
  // Within a day of that pass nothing is removed; just after a day a new pass runs.
  WriteFile(folder_.File("20240101.log"), "x");
  LogHTTPConnectionAt(config_, "GET", "/", v4, now + 86400);
  EXPECT_EQ(::stat(folder_.File("20240101.log").c_str(), &st), 0);
  LogHTTPConnectionAt(config_, "GET", "/", v4, now + 86401);
  EXPECT_NE(::stat(folder_.File("20240101.log").c_str(), &st), 0);
}

TEST_F(RequestLog, AnUnwritableDayFileRaises) {
  const IPAddressUnified v4 = Address("192.0.2.7");
  ::mkdir(folder_.File("20240305.log").c_str(), 0755);  // the day file cannot be opened
  EXPECT_ANY_THROW(LogHTTPConnectionAt(config_, "GET", "/a", v4, At(2024, 3, 5, 12, 0, 0)));
}

}  // namespace

}  // namespace orv::fileserver
