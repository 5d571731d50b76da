#include "content/evaluation/file_replacing_data_sink.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <dirent.h>

#include <string>
#include <vector>

#include "foundation/files/file_errors.h"
#include "foundation/files/file_location.h"
#include "testing/foundation/test_support.h"

namespace orv::evaluation {

using namespace orv::base;

namespace {

std::vector<std::string> Entries(const std::string& folder) {
  std::vector<std::string> names;
  if (DIR* d = opendir(folder.c_str())) {
    while (dirent* e = readdir(d))
      if (std::string(e->d_name) != "." && std::string(e->d_name) != "..")
        names.push_back(e->d_name);
    closedir(d);
  }
  return names;
}

class FileReplacingDataSinkTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(mkdir(dir.File("tmp").c_str(), 0700), 0);
    WriteFile(target(), "old content");
  }
  std::string target() const { return dir.File("target"); }
  std::string tmp() const { return dir.File("tmp"); }
  TempFolder dir;
};

TEST_F(FileReplacingDataSinkTest, ReplacesTheTargetOnlyAtTheEnd) {
  for (Cut cut : allCuts) {
    FileReplacingDataSink sink;
    DataReceiver& r = sink(LocationAt(target()), LocationAt(tmp()));
    r.Start();
    ASSERT_EQ(Entries(tmp()).size(), 1u);
    EXPECT_EQ(Entries(tmp())[0].rfind("velkor", 0), 0u);
    r.Receive(ConstData("new "));
    EXPECT_EQ(ReadFile(target()), "old content");
    r.ReceiveEnd();
    EXPECT_EQ(ReadFile(target()), "new ");
    EXPECT_TRUE(Entries(tmp()).empty());
    // The same sink, armed again, streams in pieces.
    PushCut(sink(LocationAt(target()), LocationAt(tmp())), ConstData("a longer new content"), cut,
            9);
    EXPECT_EQ(ReadFile(target()), "a longer new content");
    EXPECT_TRUE(Entries(tmp()).empty());
    WriteFile(target(), "old content");
  }
}

TEST_F(FileReplacingDataSinkTest, AnAbandonedStreamLeavesTheTarget) {
  {
    FileReplacingDataSink sink;
    DataReceiver& r = sink(LocationAt(target()), LocationAt(tmp()));
    r.Start();
    r.Receive(ConstData("partial"));
  }  // destroyed while writing
  EXPECT_EQ(ReadFile(target()), "old content");
  EXPECT_TRUE(Entries(tmp()).empty());

  FileReplacingDataSink sink;
  sink(LocationAt(target()), LocationAt(tmp())).Start();
  sink.Receive(ConstData("partial"));
  sink.Reset();
  EXPECT_TRUE(Entries(tmp()).empty());
  sink.Start();
  sink.Receive(ConstData("x"));
  sink(LocationAt(target()), LocationAt(tmp()));  // re-armed: the stream is abandoned
  EXPECT_TRUE(Entries(tmp()).empty());
  EXPECT_EQ(ReadFile(target()), "old content");
}

TEST_F(FileReplacingDataSinkTest, StartFailsWhenNoFileCanBeMade) {
  // A temporary folder that is not there holds no new file, however often asked.
  FileReplacingDataSink sink;
  DataReceiver& r = sink(LocationAt(target()), LocationAt(dir.File("missing")));
  EXPECT_ANY_THROW(r.Start());
  EXPECT_EQ(ReadFile(target()), "old content");
  EXPECT_EQ(Entries(dir.Path()).size(), 2u);
}

TEST_F(FileReplacingDataSinkTest, AFailedMoveKeepsTheTargetAndRemovesTheTemporaryFile) {
  // The target is a folder holding a file: a file cannot replace it.
  std::string folder = dir.File("folder");
  ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
  WriteFile(folder + "/inside", "kept");
  FileReplacingDataSink sink;
  DataReceiver& r = sink(LocationAt(folder), LocationAt(tmp()));
  r.Start();
  r.Receive(ConstData("new"));
  EXPECT_ANY_THROW(r.ReceiveEnd());
  EXPECT_EQ(ReadFile(folder + "/inside"), "kept");
  EXPECT_TRUE(Entries(tmp()).empty());
}

}  // namespace

}  // namespace orv::evaluation
