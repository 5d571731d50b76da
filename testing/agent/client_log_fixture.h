#pragma once
// Test support of the client log's tests: the site fixture's temporary storage and settings
// roots with the log folder made, the executable location set, the log's clock fixed at a
// moment the test moves by hand, the zone set to GMT, and the client log back at its
// process-start state before and after each test.
//
//   class MyTest : public ClientLogFixture {};
//   TEST_F(MyTest, Writes) {
//     Log::MakeEntry(U8("hello"));
//     EXPECT_EQ(BodyLines(), (std::vector<std::string>{"At 10:00:00 +0000 - ", "   hello"}));
//   }

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include "runtime/control/client_log.h"
#include "runtime/control/diagnostic_log.h"
#include "runtime/control/log_messages.h"
#include "runtime/control/options_manager_services.h"
#include "foundation/base/time/instant.h"
#include "foundation/files/storage_path.h"
#include "foundation/settings/option_cache.h"
#include "foundation/settings/setting_value.h"
#include "testing/foundation/test_support.h"
#include "testing/exchange/site_fixture.h"

namespace client_log_fixture {
inline int64_t gNowSeconds = 0;
inline orv::base::Instant FixedNow() {
  return orv::base::Instant(gNowSeconds * 1000000);
}
}  // namespace client_log_fixture

// Seconds since 1970 of a moment given in GMT.
inline int64_t GmtSeconds(unsigned year, orv::base::Month month, unsigned day, unsigned hour = 10,
                          unsigned minute = 0, unsigned second = 0) {
  orv::base::TimeObject t(
      orv::base::DateRecord{static_cast<uint8_t>(day), month, year},
      orv::base::TimeOfDay{static_cast<uint8_t>(hour), static_cast<uint8_t>(minute),
                           static_cast<uint8_t>(second)},
      orv::base::TimeZone());
  return orv::base::Instant(t).Microseconds() / 1000000;
}

inline constexpr char kSeparatorLine[] = "********************************************";

class ClientLogFixture : public SiteFixture {
 protected:
  void SetUp() override {
    SiteFixture::SetUp();
    previousZone_ = std::getenv("TZ") != nullptr ? std::getenv("TZ") : "";
    hadZone_ = std::getenv("TZ") != nullptr;
    ::setenv("TZ", "GMT", 1);
    ::tzset();
    orv::files::StoragePath::SetExecutableLocation(LocationAt(root.Path() + "/ORVClient"));
    orv::files::StoragePath::CreateGlobalLocation();
    orv::files::StoragePath::CreateLogLocation();
    client_log_fixture::gNowSeconds = GmtSeconds(2026, orv::base::December, 15);
    orv::control::SetLogClock(client_log_fixture::FixedNow);
    orv::settings::OptionCache::The().MarkForReload();
    orv::control::ResetOptionsManagerState();
    orv::control::emsg_internal::ResetState();
    orv::control::client_log_internal::ResetForTesting();
  }
  void TearDown() override {
    orv::control::client_log_internal::ResetForTesting();
    orv::control::SetLogClock(nullptr);
    orv::control::emsg_internal::ResetState();
    orv::control::ResetOptionsManagerState();
    orv::settings::OptionCache::The().MarkForReload();
    if (hadZone_)
      ::setenv("TZ", previousZone_.c_str(), 1);
    else
      ::unsetenv("TZ");
    ::tzset();
    SiteFixture::TearDown();
  }

  static void Advance(int64_t seconds) { client_log_fixture::gNowSeconds += seconds; }
  static void SetSetting(const char* name, uint32_t value) {
    ASSERT_TRUE(orv::settings::SetSettingValueNumeric(TextRef(std::string(name)), value));
    orv::settings::OptionCache::The().MarkForReload();
  }

  static void SetTextSetting(const char* name, const std::string& value) {
    ASSERT_TRUE(orv::settings::SetSettingValueString(TextRef(std::string(name)), TextRef(value)));
    orv::settings::OptionCache::The().MarkForReload();
  }

  std::string LogFolder() const { return root.Path() + "/__ORVData/__Global/Logs"; }
  std::string DayFile(const std::string& yyyymmdd, const char* extension = ".log") const {
    return LogFolder() + "/" + yyyymmdd + extension;
  }
  static std::vector<std::string> Lines(const std::string& bytes) {
    std::vector<std::string> lines;
    size_t start = 0;
    for (size_t end; (end = bytes.find('\n', start)) != std::string::npos; start = end + 1)
      lines.push_back(bytes.substr(start, end - start));
    if (start < bytes.size())
      lines.push_back(bytes.substr(start));
    return lines;
  }
  // The lines after the last banner of the file.
  std::vector<std::string> BodyLines(const std::string& file) const {
    std::vector<std::string> lines = Lines(ReadFile(file));
    size_t last = 0;
    for (size_t i = 0; i < lines.size(); ++i)
      if (lines[i] == kSeparatorLine)
        last = i + 1;
    return std::vector<std::string>(lines.begin() + static_cast<std::ptrdiff_t>(last), lines.end());
  }
  std::vector<std::string> BodyLines() const { return BodyLines(DayFile("20261215")); }
  // The entry texts of the fixed day's file (body lines without their indent); none when
  // the file is not there.
  std::vector<std::string> EntryTexts() const {
    std::vector<std::string> entries;
    struct stat status;
    if (::stat(DayFile("20261215").c_str(), &status) != 0)
      return entries;
    for (const std::string& line : BodyLines())
      if (line.rfind("   ", 0) == 0)
        entries.push_back(line.substr(3));
    return entries;
  }
  // The lines of the file's first banner, separators included.
  std::vector<std::string> BannerLines(const std::string& file) const {
    std::vector<std::string> lines = Lines(ReadFile(file));
    std::vector<std::string> banner;
    bool inside = false;
    for (const std::string& line : lines) {
      if (line == kSeparatorLine) {
        banner.push_back(line);
        if (inside)
          break;
        inside = true;
      } else if (inside) {
        banner.push_back(line);
      }
    }
    return banner;
  }

 private:
  std::string previousZone_;
  bool hadZone_ = false;
};
