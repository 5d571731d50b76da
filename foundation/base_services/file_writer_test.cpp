#include "foundation/base_services/file_writer.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

#include "foundation/files/file_errors.h"
#include "foundation/files/retry.h"
#include "testing/foundation/test_support.h"

// The test is linked with -Wl,--wrap=fsync, so the file layer's fsync comes here: it fails
// with EIO the first gFailingFsyncs times and is counted.
extern "C" int __real_fsync(int fd);

namespace orv::base_services {

using namespace orv::base;
using namespace orv::files;
namespace {
int gFailingFsyncs = 0;
int gFsyncCalls = 0;
std::vector<unsigned> gPauses;
void RecordPause(unsigned milliseconds) {
  gPauses.push_back(milliseconds);
}
}  // namespace

}  // namespace orv::base_services

extern "C" int __wrap_fsync(int fd) {
  using namespace orv::base_services;
  ++gFsyncCalls;
  if (gFailingFsyncs > 0) {
    --gFailingFsyncs;
    errno = EIO;
    return -1;
  }
  return __real_fsync(fd);
}

namespace orv::base_services {

namespace {

struct Logged {
  std::string what;
  std::string operation;
  const FileLocation* first;
  const FileLocation* second;
  uint32_t attempt;
};

class RecordingLog : public FileRetryLog {
 public:
  void LogRetrySuccess(const UStringRef<UTF8>& op, const FileLocation* first,
                       const FileLocation* second, uint32_t attempt) const override {
    entries.push_back({"success", Str(op), first, second, attempt});
  }
  void LogRetryFailure(const UStringRef<UTF8>& op, const FileLocation* first,
                       const FileLocation* second, uint32_t attempt) const override {
    entries.push_back({"failure", Str(op), first, second, attempt});
  }
  static std::string Str(const UStringRef<UTF8>& t) {
    return std::string(reinterpret_cast<const char*>(t.begin()), t.SizeInUnits());
  }
  mutable std::vector<Logged> entries;
};

class FileWriting : public testing::Test {
 protected:
  void SetUp() override {
    previous_ = SetFileRetryPause(&RecordPause);
    gPauses.clear();
    gFailingFsyncs = 0;
    gFsyncCalls = 0;
  }
  void TearDown() override { SetFileRetryPause(previous_); }
  FileLocation At(const std::string& name) { return FileLocation(dir_.File(name).c_str()); }

  TempFolder dir_;
  FileRetryPauseFunction previous_ = nullptr;
};

TEST_F(FileWriting, SinkWritesAtTheOffsetAndFlushesAtEnd) {
  WriteFile(dir_.File("f"), "0123456789");
  FileWritingPath out(At("f"), OpenExistingFile);
  FileDataSink sink;
  PushInPieces(sink(out, 4), ConstData("abcdefgh"), 3);
  EXPECT_EQ(ReadFile(dir_.File("f")), "0123abcdefgh");
  EXPECT_EQ(gFsyncCalls, 1);

  // Bound and run again, on another file.
  FileWritingPath other(At("g"), OpenNewFile);
  StartReceiveAndEnd(sink(other, 0), ConstData("xyz"));
  EXPECT_EQ(ReadFile(dir_.File("g")), "xyz");
  EXPECT_EQ(gFsyncCalls, 2);
}

TEST_F(FileWriting, LeaveUnflushedNeverFlushes) {
  FileWritingPath out(At("f"), OpenNewFileOrAsNewFile);
  FileDataSink sink(FileDataSink::LeaveUnflushed);
  DataBufferer<512> bufferer;
  std::string big(3000, 'q');
  PushInPieces(bufferer(sink(out, 0)), ConstData(big.data(), big.data() + big.size()), 5, 700);
  EXPECT_EQ(ReadFile(dir_.File("f")), big);
  EXPECT_EQ(gFsyncCalls, 0);
}

TEST_F(FileWriting, FlushFailureAtEndReachesTheProducer) {
  FileWritingPath out(At("f"), OpenNewFile);
  FileDataSink sink;
  gFailingFsyncs = 1;
  EXPECT_THROW(StartReceiveAndEnd(sink(out, 0), ConstData("x")), FileIOError);
  EXPECT_EQ(ReadFile(dir_.File("f")), "x");
}

TEST_F(FileWriting, UnboundSinkRefusesToStart) {
  FileDataSink sink;
  EXPECT_THROW(sink.Start(), NotBoundFileDataSink);
}

TEST_F(FileWriting, ReceiverForwardsToTheCallersWriter) {
  WriteFile(dir_.File("f"), "head:");
  FileWritingPath out(At("f"));
  FileWriter writer(out, FileWriter::WritePositionEndOfFile);
  FileDataReceiver receiver(writer);
  PushInPieces(receiver, ConstData("body"), 1);
  writer << U8("+tail");  // the writer goes on where the stream left it
  EXPECT_EQ(ReadFile(dir_.File("f")), "head:body+tail");
  EXPECT_EQ(writer.Position(), 14u);
  EXPECT_EQ(gFsyncCalls, 0);
}

TEST_F(FileWriting, WriterIsADataWriter) {
  FileWritingPath out(At("f"), OpenNewFileOrAsNewFile);
  FileWriter writer(out, 0);
  DataWriter& sink = writer;
  sink << ConstData("ab") << ConstData("cd");
  EXPECT_EQ(ReadFile(dir_.File("f")), "abcd");
}

TEST_F(FileWriting, OpenModes) {
  WriteFile(dir_.File("f"), "keep");
  EXPECT_THROW(FileWritingPath(At("f"), OpenNewFile), FileIOError);
  EXPECT_EQ(ReadFile(dir_.File("f")), "keep");
  { FileWritingPath p(At("f"), OpenExistingFileOrNewFile); }
  EXPECT_EQ(ReadFile(dir_.File("f")), "keep");
  { FileWritingPath p(At("f"), OpenNewFileOrAsNewFile); }
  EXPECT_EQ(ReadFile(dir_.File("f")), "");
  EXPECT_THROW(FileWritingPath(At("missing"), OpenExistingFile), FileNotFoundError);
}

TEST_F(FileWriting, FlushRetriesTwiceThenSucceeds) {
  FileWritingPath out(At("f"), OpenNewFile);
  RecordingLog log;
  FileLocation where = At("f");
  gFailingFsyncs = 2;
  out.FlushOnBrokenFilesystemsWithRetry(where, log);
  EXPECT_EQ(gFsyncCalls, 3);
  EXPECT_EQ(gPauses, (std::vector<unsigned>{16, 32}));
  ASSERT_EQ(log.entries.size(), 1u);
  EXPECT_EQ(log.entries[0].what, "success");
  EXPECT_EQ(log.entries[0].operation, "FlushOnBrokenFilesystems");
  EXPECT_EQ(log.entries[0].first, &where);
  EXPECT_EQ(log.entries[0].second, nullptr);
  EXPECT_EQ(log.entries[0].attempt, 3u);
}

TEST_F(FileWriting, FlushGivesUpAfterEightAttempts) {
  FileWritingPath out(At("f"), OpenNewFile);
  RecordingLog log;
  FileLocation where = At("f");
  gFailingFsyncs = 100;
  EXPECT_THROW(out.FlushOnBrokenFilesystemsWithRetry(where, log), FileIOError);
  EXPECT_EQ(gFsyncCalls, 8);
  EXPECT_EQ(gPauses, (std::vector<unsigned>{16, 32, 64, 128, 256, 512, 1024}));
  ASSERT_EQ(log.entries.size(), 1u);
  EXPECT_EQ(log.entries[0].what, "failure");
  EXPECT_EQ(log.entries[0].attempt, 8u);
}

TEST_F(FileWriting, FlushAtFirstAttemptLogsNothing) {
  FileWritingPath out(At("f"), OpenNewFile);
  RecordingLog log;
  FileLocation where = At("f");
  out.FlushOnBrokenFilesystemsWithRetry(where, log);
  EXPECT_EQ(gFsyncCalls, 1);
  EXPECT_TRUE(gPauses.empty());
  EXPECT_TRUE(log.entries.empty());
}

}  // namespace

}  // namespace orv::base_services
