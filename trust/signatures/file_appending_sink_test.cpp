/*
 * Checks on real files that a finished stream stays appended and an unfinished one disappears. The
 * unfinished append is ended in three ways, by destruction, by binding another file and by
 * starting the next stream, and the file is read back after each.
 */
#include "trust/signatures/file_appending_sink.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "foundation/files/file_errors.h"
#include "foundation/files/file_location.h"
#include "testing/foundation/test_support.h"

namespace orv::signatures {

using namespace orv::base;
using namespace orv::files;

namespace {

TEST(FileAppendingDataSink, AppendsEachStreamToTheFile) {
  TempFolder dir;
  const std::string path = dir.File("copy.log");
  WriteFile(path, "first\n");
  FileAppendingDataSink sink;
  sink(LocationAt(path));
  PushInPieces(sink, ConstData("second\n"), 1);
  EXPECT_EQ(ReadFile(path), "first\nsecond\n");
  // The binding outlasts a stream, so none is needed here; this Start takes the new length, 13
  // bytes, where the first took 6.
  StartReceiveAndEnd(sink, ConstData("third\n"));
  EXPECT_EQ(ReadFile(path), "first\nsecond\nthird\n");
}

TEST(FileAppendingDataSink, AnUnfinishedAppendIsTakenBack) {
  TempFolder dir;
  const std::string existing = dir.File("existing.log");
  WriteFile(existing, "kept\n");
  const std::string fresh = dir.File("fresh.log");
  {
    FileAppendingDataSink sink;
    sink(LocationAt(existing));
    sink.Start();
    sink.Receive(ConstData("never ended\n"));
    // The bytes are already in the file, 17 in all, so leaving the scope has to cut it back to 5.
    EXPECT_EQ(ReadFile(existing), "kept\nnever ended\n");
  }
  EXPECT_EQ(ReadFile(existing), "kept\n");
  {
    auto sink = std::make_unique<FileAppendingDataSink>();
    (*sink)(LocationAt(fresh));
    sink->Start();
    sink->Receive(ConstData("never ended\n"));
    // Binding another file ends the unfinished append first.
    (*sink)(LocationAt(existing));
  }
  // Start made this file at length 0, so cutting it back leaves it in place and empty.
  EXPECT_EQ(ReadFile(fresh), "");
  EXPECT_EQ(ReadFile(existing), "kept\n");

  // A stream abandoned by its producer is taken back by the next one.
  FileAppendingDataSink sink;
  sink(LocationAt(existing));
  sink.Start();
  sink.Receive(ConstData("abandoned\n"));
  StartReceiveAndEnd(sink, ConstData("next\n"));
  EXPECT_EQ(ReadFile(existing), "kept\nnext\n");
}

TEST(FileAppendingDataSink, AFileThatCannotBeOpenedRaisesAtStart) {
  TempFolder dir;
  FileAppendingDataSink sink;
  // Binding only remembers the location, so the missing folder is not noticed until Start opens
  // the file.
  sink(LocationAt(dir.File("no/such/folder.log")));
  EXPECT_THROW(sink.Start(), FileIOError);
}

}  // namespace

}  // namespace orv::signatures
