#include "foundation/files/retry.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "foundation/files/file_errors.h"
#include "testing/foundation/file_system_faults.h"
#include "testing/foundation/test_support.h"

namespace orv::files {

using namespace orv::base;

namespace {

FileLocation At(const std::string& path) {
  const uint8_t* p = reinterpret_cast<const uint8_t*>(path.data());
  return FileLocation(UStringRef<UTF8>(p, p + path.size()));
}

std::string Text(const UStringRef<UTF8>& t) {
  return std::string(reinterpret_cast<const char*>(t.begin()), t.SizeInUnits());
}

std::vector<unsigned> gPauses;
void RecordPause(unsigned ms) {
  gPauses.push_back(ms);
}

struct Call {
  std::string kind, operation, first, second;
  uint32_t attempt;
};

class RecordingLog : public FileRetryLog {
 public:
  void LogRetrySuccess(const UStringRef<UTF8>& op, const FileLocation* a, const FileLocation* b,
                       uint32_t n) const override {
    Record("success", op, a, b, n);
  }
  void LogRetryFailure(const UStringRef<UTF8>& op, const FileLocation* a, const FileLocation* b,
                       uint32_t n) const override {
    Record("failure", op, a, b, n);
  }
  mutable std::vector<Call> calls;

 private:
  void Record(const char* kind, const UStringRef<UTF8>& op, const FileLocation* a,
              const FileLocation* b, uint32_t n) const {
    calls.push_back({kind, Text(op), a ? Text(a->GetDisplayPath()) : "",
                     b ? Text(b->GetDisplayPath()) : "<null>", n});
  }
};

// Pauses are recorded, never slept.
class Retry : public ::testing::Test {
 protected:
  void SetUp() override {
    gPauses.clear();
    previous_ = SetFileRetryPause(&RecordPause);
  }
  void TearDown() override { SetFileRetryPause(previous_); }
  FileRetryPauseFunction previous_ = nullptr;
  RecordingLog log_;
  TempFolder dir_;
};

TEST_F(Retry, TransientFailuresThenSuccessLogOneSuccess) {
  FileLocation where = At(dir_.File("x"));
  int runs = 0;
  RetryFileOperation(U8("Op"), &where, nullptr, log_, kFileOperationRetry, [&] {
    if (++runs < 3)
      throw FileIOError(where, EBUSY);
  });
  EXPECT_EQ(runs, 3);
  EXPECT_EQ(gPauses, (std::vector<unsigned>{40, 80}));
  ASSERT_EQ(log_.calls.size(), 1u);
  EXPECT_EQ(log_.calls[0].kind, "success");
  EXPECT_EQ(log_.calls[0].operation, "Op");
  EXPECT_EQ(log_.calls[0].first, dir_.File("x"));
  EXPECT_EQ(log_.calls[0].second, "<null>");
  EXPECT_EQ(log_.calls[0].attempt, 3u);
}

TEST_F(Retry, AlwaysTransientRunsNineTimesAndRaisesTheLastError) {
  FileLocation a = At("/a"), b = At("/b");
  int runs = 0;
  try {
    RetryFileOperation(U8("Op"), &a, &b, log_, kFileOperationRetry,
                       [&] { throw FileLockError(a, 1000 + ++runs); });
    FAIL() << "no error";
  } catch (const FileLockError& e) {
    EXPECT_EQ(e.GetCode(), 1009);
  }
  EXPECT_EQ(runs, 9);
  unsigned total = 0;
  for (unsigned p : gPauses)
    total += p;
  EXPECT_EQ(gPauses.size(), 8u);
  EXPECT_EQ(total, 10200u);
  ASSERT_EQ(log_.calls.size(), 1u);
  EXPECT_EQ(log_.calls[0].kind, "failure");
  EXPECT_EQ(log_.calls[0].second, "/b");
  EXPECT_EQ(log_.calls[0].attempt, 9u);
}

TEST_F(Retry, ModificationTimePolicyPausesSum2032) {
  FileLocation a = At("/a");
  EXPECT_THROW(RetryFileOperation(U8("SetModificationTime"), &a, nullptr, log_, kFileTimeRetry,
                                  [&] { throw FileIOError(a, EIO); }),
               FileIOError);
  unsigned total = 0;
  for (unsigned p : gPauses)
    total += p;
  EXPECT_EQ(total, 2032u);
  ASSERT_EQ(log_.calls.size(), 1u);
  EXPECT_EQ(log_.calls[0].attempt, 8u);
}

TEST_F(Retry, PermanentFailureIsNotRetried) {
  FileLocation a = At("/a");
  int runs = 0;
  EXPECT_THROW(RetryFileOperation(U8("Op"), &a, nullptr, log_, kFileOperationRetry,
                                  [&] {
                                    ++runs;
                                    throw FilePermissionError(a, EACCES);
                                  }),
               FilePermissionError);
  EXPECT_EQ(runs, 1);
  EXPECT_TRUE(gPauses.empty());
  EXPECT_TRUE(log_.calls.empty());
}

TEST_F(Retry, PermanentAfterTransientLogsTheAttemptThatEnded) {
  FileLocation a = At("/a");
  int runs = 0;
  EXPECT_THROW(RetryFileOperation(U8("Op"), &a, nullptr, log_, kFileOperationRetry,
                                  [&] {
                                    if (++runs == 1)
                                      throw FileIOError(a, EBUSY);
                                    throw FileNotFoundError(a, ENOENT);
                                  }),
               FileNotFoundError);
  EXPECT_EQ(runs, 2);
  ASSERT_EQ(log_.calls.size(), 1u);
  EXPECT_EQ(log_.calls[0].kind, "failure");
  EXPECT_EQ(log_.calls[0].attempt, 2u);
}

TEST_F(Retry, ExceptionsOutsideTheFileErrorsPassAtOnce) {
  int runs = 0;
  EXPECT_THROW(RetryFileOperation(U8("Op"), nullptr, nullptr, log_, kFileOperationRetry,
                                  [&] {
                                    ++runs;
                                    throw std::runtime_error("x");
                                  }),
               std::runtime_error);
  EXPECT_EQ(runs, 1);
}

TEST_F(Retry, AFailingSuccessLogDoesNotRunTheOperationAgain) {
  class Throwing : public FileRetryLog {
    void LogRetrySuccess(const UStringRef<UTF8>&, const FileLocation*, const FileLocation*,
                         uint32_t) const override {
      throw std::runtime_error("log");
    }
  } throwing;
  int runs = 0;
  RetryFileOperation(U8("Op"), nullptr, nullptr, throwing, kFileOperationRetry, [&] {
    if (++runs == 1)
      throw FileIOError(EBUSY);
  });
  EXPECT_EQ(runs, 2);
}

TEST(RetryClassification, WhatCanPass) {
  FileLocation a = At("/a");
  struct Case {
    const char* id;
    bool retryable;
    std::function<void()> raise;
  } cases[] = {
      {"busy", true, [&] { throw FileIOError(a, EBUSY); }},
      {"text busy", true, [&] { throw FileIOError(a, ETXTBSY); }},
      {"lock", true, [&] { throw FileLockError(a, EAGAIN); }},
      {"descriptors", true, [&] { throw FileResourceError(a, EMFILE); }},
      {"disk full", true, [&] { throw FileDiskFullError(a, ENOSPC); }},
      {"not empty", true, [&] { throw FileIOError(a, ENOTEMPTY); }},
      {"move busy", true, [&] { throw FileMoveError(a, a, EBUSY); }},
      {"io", true, [&] { throw FileIOError(a, EIO); }},
      {"empty", false, [&] { throw EmptyFileLocationError(); }},
      {"missing", false, [&] { throw FileNotFoundError(a, ENOENT); }},
      {"no folder", false, [&] { throw DirectoryNotFoundError(a, 0); }},
      {"permission", false, [&] { throw FilePermissionError(a, EPERM); }},
      {"exists", false, [&] { throw FileExistsError(a, 0); }},
      {"found", false, [&] { throw FileFoundError(a, 0); }},
      {"folder found", false, [&] { throw DirectoryFoundError(a, 0); }},
      {"eexist", false, [&] { throw FileIOError(a, EEXIST); }},
      {"move denied", false, [&] { throw FileMoveError(a, a, EACCES); }},
      {"move into itself", false, [&] { throw FileMoveError(a, a, EINVAL); }},
      {"read-only fs", false, [&] { throw FileIOError(a, EROFS); }},
      {"no number", false, [&] { throw FileIOError(a, 0); }},
      {"not a file error", false, [&] { throw std::runtime_error("x"); }},
  };
  for (const Case& c : cases) {
    try {
      c.raise();
    } catch (...) {
      EXPECT_EQ(IsRetryableFileFailure(), c.retryable) << c.id;
    }
  }
  EXPECT_FALSE(IsRetryableFileFailure());  // outside a handler
}

TEST_F(Retry, CopyOntoAnExistingFileFailsAtOnce) {
  WriteFile(dir_.File("a"), "a");
  WriteFile(dir_.File("b"), "b");
  EXPECT_THROW(CopyFileWithRetry(At(dir_.File("a")), At(dir_.File("b")), log_), FileExistsError);
  EXPECT_TRUE(gPauses.empty());
  EXPECT_TRUE(log_.calls.empty());
  EXPECT_EQ(ReadFile(dir_.File("b")), "b");
}

TEST_F(Retry, ACopyThatFailsHalfWayIsRetriedWithoutItsPartialTarget) {
  WriteFile(dir_.File("big"), std::string(256 * 1024, 'x'));
  int code = -1;
  {
    ScopedFileSizeLimit limit(64 * 1024);  // EFBIG: a failure that may pass
    try {
      CopyFileWithRetry(At(dir_.File("big")), At(dir_.File("copy")), log_);
    } catch (const FileIOError& e) {
      code = e.GetCode();
    }
  }
  EXPECT_EQ(code, EFBIG);
  ASSERT_EQ(log_.calls.size(), 1u);
  EXPECT_EQ(log_.calls[0].kind, "failure");
  EXPECT_EQ(log_.calls[0].attempt, 9u);
  EXPECT_EQ(gPauses.size(), 8u);
  struct stat status;
  EXPECT_NE(::lstat(dir_.File("copy").c_str(), &status), 0);
}

TEST_F(Retry, AMoveToAnotherFileSystemThatFailsHalfWayLeavesNoPartialTarget) {
  OtherFileSystemFolder other("retry", dir_.Path());
  if (!other.Usable())
    GTEST_SKIP() << "no second file system at /dev/shm";
  WriteFile(other.Path() + "/big", std::string(256 * 1024, 'x'));
  int code = -1;
  {
    ScopedFileSizeLimit limit(64 * 1024);
    try {
      MoveFileWithRetry(At(other.Path() + "/big"), At(dir_.File("moved")), log_);
    } catch (const FileIOError& e) {
      code = e.GetCode();
    }
  }
  EXPECT_EQ(code, EFBIG);
  ASSERT_EQ(log_.calls.size(), 1u);
  EXPECT_EQ(log_.calls[0].attempt, 9u);
  struct stat status;
  EXPECT_NE(::lstat(dir_.File("moved").c_str(), &status), 0);
  EXPECT_EQ(ReadFile(other.Path() + "/big").size(), 256u * 1024);
}

TEST_F(Retry, AMoveNeverRemovesATargetThatWasThere) {
  WriteFile(dir_.File("a"), "a");
  WriteFile(dir_.File("b"), "b");
  EXPECT_THROW(MoveFileWithRetry(At(dir_.File("a")), At(dir_.File("b")), log_), FileFoundError);
  EXPECT_EQ(ReadFile(dir_.File("b")), "b");
  EXPECT_EQ(ReadFile(dir_.File("a")), "a");
  EXPECT_TRUE(log_.calls.empty());
}

TEST_F(Retry, EmptyLocationFailsAtOnceWithoutLog) {
  EXPECT_THROW(DeleteFileWithRetry(FileLocation(), log_), EmptyFileLocationError);
  EXPECT_THROW(MoveFileWithRetry(FileLocation(), At("/x"), log_), EmptyFileLocationError);
  EXPECT_THROW(ForceDeleteRecursiveWithRetry(FileLocation(), log_), EmptyFileLocationError);
  EXPECT_TRUE(gPauses.empty());
  EXPECT_TRUE(log_.calls.empty());
}

TEST_F(Retry, ForceDeleteOfNothingReturnsAtOnce) {
  ForceDeleteRecursiveWithRetry(At(dir_.File("missing")), log_);
  ForceDeleteContents(At(dir_.File("missing")), log_);
  EXPECT_TRUE(gPauses.empty());
  EXPECT_TRUE(log_.calls.empty());
}

TEST_F(Retry, RealOperationsSucceedSilently) {
  ORV_REQUIRE_TOOL("ls");
  CreateDirectoryWithRetry(At(dir_.File("d")), DirectoryCreatingInfo(0700), log_);
  ForceDirectoryExistenceWithRetry(At(dir_.File("d")), log_);
  ForceDirectoryExistenceWithInfoWithRetry(At(dir_.File("e")), DirectoryCreatingInfo(0750), log_);
  CreateFileWithRetry(At(dir_.File("d/f")), FileCreatingInfo(0600), log_);
  CopyFileWithRetry(At(dir_.File("d/f")), At(dir_.File("d/g")), log_);
  ForceCopyFileWithRetry(At(dir_.File("d/f")), At(dir_.File("d/g")), log_);
  MoveFileWithRetry(At(dir_.File("d/g")), At(dir_.File("d/h")), log_);
  ForceMoveFileWithRetry(At(dir_.File("d/h")), At(dir_.File("d/f")), log_);
  DeleteFileWithRetry(At(dir_.File("d/f")), log_);
  ForceNonexistenceWithRetry(At(dir_.File("e")), log_);
  DeleteDirectoryWithRetry(At(dir_.File("d")), log_);
  WriteFile(dir_.File("t"), "");
  ForceDeleteContents(At(dir_.File("missing")), log_);
  EXPECT_EQ(CheckedOutput("ls -A " + ShellQuote(dir_.Path())), "t\n");
  EXPECT_TRUE(log_.calls.empty());
  EXPECT_TRUE(gPauses.empty());
}

}  // namespace

}  // namespace orv::files
