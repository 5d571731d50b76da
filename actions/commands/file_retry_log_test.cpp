#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "actions/commands/file_retry_log_writer.h"
#include "runtime/control/client_log.h"
#include "foundation/base/threads/main_thread.h"
#include "foundation/base_services/client_file_retry_log.h"
#include "foundation/files/file_errors.h"
#include "foundation/files/retry.h"
#include "testing/agent/client_log_fixture.h"

using namespace orv::control;
using namespace orv::base;
using namespace orv::base_services;
using namespace orv::files;

namespace orv::commands {

namespace {

using Strings = std::vector<std::string>;

void NoPause(unsigned) {}

class FileRetryLogTest : public ClientLogFixture {
 protected:
  void SetUp() override {
    ClientLogFixture::SetUp();
    RequireMainThread();
    previousPause_ = SetFileRetryPause(NoPause);
    ConnectFileRetryLogToClientLog();
  }
  void TearDown() override {
    DisconnectFileRetryLogFromClientLog();
    SetFileRetryPause(previousPause_);
    ClientLogFixture::TearDown();
  }
  FileLocation At(const std::string& name) const { return LocationAt(root.Path() + "/" + name); }

 private:
  FileRetryPauseFunction previousPause_ = nullptr;
};

// An operation that fails `failures` times with a lock error (which may pass), then works.
struct Flaky {
  FileLocation where;
  int failures;
  int calls = 0;
  void operator()() {
    if (++calls <= failures)
      throw FileLockError(where, EAGAIN);
  }
};

TEST_F(FileRetryLogTest, RetriedOperationsWriteTheirLinesToTheClientLog) {
  struct Case {
    const char* operation;
    bool twoPaths;
    int failures;  // 9 or more: fails at the last attempt
    std::string expected;
  };
  const std::string a = root.Path() + "/a.txt";
  const std::string b = root.Path() + "/\xC3\xA9t\xC3\xA9 {x}.txt";
  const Case cases[] = {
      {"CopyFile", true, 2,
       "Retry warning, attempt 3 succeeded for CopyFile (" + a + " ," + b + ")"},
      {"DeleteFile", false, 20, "Retry error, attempt 9 failed for DeleteFile (" + a + ")"},
      {"MoveFile", true, 8,
       "Retry warning, attempt 9 succeeded for MoveFile (" + a + " ," + b + ")"},
      {"ForceNonexistence", false, 1,
       "Retry warning, attempt 2 succeeded for ForceNonexistence (" + a + ")"},
      {"CreateFile", false, 0, ""},  // no retry: no line
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.operation);
    client_log_internal::ResetForTesting();
    ::unlink(DayFile("20261215").c_str());
    FileLocation first = At("a.txt");
    FileLocation second = LocationAt(b);
    Flaky operation{first, c.failures};
    std::string name = c.operation;
    const uint8_t* n = reinterpret_cast<const uint8_t*>(name.data());
    auto run = [&] {
      RetryFileOperation(UStringRef<UTF8>(n, n + name.size()), &first,
                         c.twoPaths ? &second : nullptr, ClientFileRetryLog::The(),
                         kFileOperationRetry, operation);
    };
    if (c.failures >= 9)
      EXPECT_THROW(run(), FileLockError);
    else
      EXPECT_NO_THROW(run());
    EXPECT_EQ(EntryTexts(), c.expected.empty() ? Strings{} : Strings{c.expected});
  }
}

TEST_F(FileRetryLogTest, ARealCopyThroughTheRetryingOperationLogsNothingWhenItWorksAtOnce) {
  WriteFile(root.Path() + "/src", "text");
  CopyFileWithRetry(At("src"), At("dst"), ClientFileRetryLog::The());
  EXPECT_EQ(ReadFile(root.Path() + "/dst"), "text");
  EXPECT_EQ(EntryTexts(), Strings{});
}

TEST_F(FileRetryLogTest, SilentWhenDisconnectedAndInTheBaseClass) {
  FileLocation first = At("a");
  DisconnectFileRetryLogFromClientLog();
  ClientFileRetryLog::The().LogRetrySuccess(U8("CopyFile"), &first, &first, 3);
  ClientFileRetryLog::The().LogRetryFailure(U8("DeleteFile"), &first, nullptr, 9);
  ConnectFileRetryLogToClientLog();
  FileRetryLog().LogRetrySuccess(U8("CopyFile"), &first, &first, 3);
  FileRetryLog().LogRetryFailure(U8("DeleteFile"), &first, nullptr, 9);
  EXPECT_EQ(EntryTexts(), Strings{});
}

TEST_F(FileRetryLogTest, ALineFromAnotherThreadIsDroppedNotWritten) {
  FileLocation first = At("a");
  std::thread other(
      [&] { ClientFileRetryLog::The().LogRetryFailure(U8("DeleteFile"), &first, nullptr, 9); });
  other.join();
  EXPECT_EQ(EntryTexts(), Strings{});
  ClientFileRetryLog::The().LogRetryFailure(U8("DeleteFile"), &first, nullptr, 9);
  EXPECT_EQ(EntryTexts(),
            Strings{"Retry error, attempt 9 failed for DeleteFile (" + root.Path() + "/a)"});
}

}  // namespace

}  // namespace orv::commands
