// Status records and string vectors of processes: fixture process folders under a
// temporary root, and this test's own children.
#include "inspectors/system/process_status.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "inspectors/system/process_strings.h"
#include "testing/foundation/test_support.h"

namespace orv::system {

namespace {

using Strings = std::vector<std::string>;

const std::string kStat =
    "4242 (a b) c) S 17 4242 4242 0 -1 4194560 1 0 0 0 0 0 0 0 20 0 1 0 100 1000 10 "
    "18446744073709551615 1 1 0 0 0 0 0 0 0 0 0 0 17 0 0 0 0 0 0 5000 5100 6000 7000 7010 7010 "
    "7020 0\n";
const std::string kStatus = "Name:\ta b) c\nUid:\t1000\t0\t0\t0\nGid:\t1\t1\t1\t1\n";

// A fixture process folder root/<pid> holding the three texts.
void WriteProcess(const TempFolder& root, const std::string& pid, const std::string& stat,
                  const std::string& status, const std::string& cmdline) {
  std::string folder = root.File(pid);
  mkdir(folder.c_str(), 0755);
  WriteFile(folder + "/stat", stat);
  WriteFile(folder + "/status", status);
  WriteFile(folder + "/cmdline", cmdline);
}

TEST(ProcessStatus, RecordOfTheTexts) {
  psinfo record;
  ASSERT_TRUE(ParsePsinfo(kStat, kStatus, std::string("prog\0-x\0two words\0", 18), record));
  EXPECT_EQ(record.pr_ppid, 17);
  EXPECT_EQ(record.pr_uid, 1000u);
  EXPECT_EQ(record.pr_euid, 0u);
  EXPECT_STREQ(record.pr_fname, "a b) c");
  EXPECT_STREQ(record.pr_psargs, "prog -x two words");
  EXPECT_EQ(record.pr_argc, 3);
  EXPECT_EQ(record.pr_argv, 7000u);
  EXPECT_EQ(record.pr_envp, 7010u);
  EXPECT_EQ(record.pr_zoneid, 0);
}

TEST(ProcessStatus, AbbreviatedLineIsCutAt80Bytes) {
  psinfo record;
  std::string cmdline = "prog" + std::string(1, '\0') + std::string(100, 'a') + '\0';
  ASSERT_TRUE(ParsePsinfo(kStat, kStatus, cmdline, record));
  EXPECT_EQ(std::string(record.pr_psargs, sizeof record.pr_psargs), "prog " + std::string(75, 'a'));
  // Without an argument vector the line is the short name.
  ASSERT_TRUE(ParsePsinfo(kStat, kStatus, "", record));
  EXPECT_STREQ(record.pr_psargs, "a b) c");
  EXPECT_EQ(record.pr_argc, 0);
}

TEST(ProcessStatus, MalformedTextsLeaveTheRecord) {
  const struct {
    const char* stat;
    const char* status;
  } cases[] = {
      {"", kStatus.c_str()},
      {"4242 (name S 17", kStatus.c_str()},
      {"4242 (name)", kStatus.c_str()},
      {"4242 (name) S x", kStatus.c_str()},
      {kStat.c_str(), ""},
      {kStat.c_str(), "Uid:\tnone\n"},
  };
  for (const auto& c : cases) {
    psinfo record;
    record.pr_ppid = 99;
    EXPECT_FALSE(ParsePsinfo(c.stat, c.status, "", record)) << c.stat << " / " << c.status;
    EXPECT_EQ(record.pr_ppid, 99);
  }
}

TEST(ProcessStatus, StatusesOfTheReader) {
  TempFolder root;
  WriteProcess(root, "4242", kStat, kStatus, std::string("prog\0a\0", 7));
  WriteProcess(root, "4343", "4343 (cut", kStatus, "");
  WriteProcess(root, "4444", kStat, kStatus, "");
  chmod(root.File("4444/stat").c_str(), 0);
  psinfo record;
  EXPECT_EQ(ProcPsinfoReader::read(4242, record, root.Path()), ProcPsinfoReader::Ok);
  EXPECT_EQ(record.pr_argc, 2);
  EXPECT_EQ(ProcPsinfoReader::read(4343, record, root.Path()), ProcPsinfoReader::ShortRead);
  EXPECT_EQ(ProcPsinfoReader::read(4545, record, root.Path()), ProcPsinfoReader::NotFound);
  EXPECT_EQ(ProcPsinfoReader::read(-1, record, root.Path()), ProcPsinfoReader::NotFound);
  // A superuser reads every file whatever its mode.
  if (geteuid() != 0) {
    EXPECT_EQ(ProcPsinfoReader::read(4444, record, root.Path()), ProcPsinfoReader::AccessDenied);
  }
  EXPECT_EQ(ProcPsinfoReader::read(4242, record, root.Path()), ProcPsinfoReader::Ok);
  EXPECT_STREQ(record.pr_psargs, "prog a");
}

TEST(ProcessStatus, OwnRecordMatchesTheSystem) {
  psinfo record;
  ASSERT_EQ(ProcPsinfoReader::read(getpid(), record), ProcPsinfoReader::Ok);
  EXPECT_EQ(record.pr_ppid, getppid());
  EXPECT_EQ(record.pr_uid, getuid());
  EXPECT_EQ(record.pr_euid, geteuid());
  EXPECT_NE(record.pr_argv, 0u);
}

TEST(CommandLineParser, WordsAfterTheProgramName) {
  const struct {
    std::string line;
    Strings words;
  } cases[] = {
      {std::string("prog  a b\0\0\0", 12), {"a", "b"}},
      {"   prog a", {"a"}},
      {"prog", {}},
      {"prog ", {}},
      {"", {}},
      {std::string("prog a\0b c", 10), {"a"}},
      {std::string("pr\0og a", 7), {}},
      {"prog a\tb  c ", {"a\tb", "c"}},
  };
  for (const auto& c : cases) {
    SpaceDelimitedCmdLineParser parser;
    parser.init(c.line);
    Strings words;
    while (parser.next())
      words.push_back(parser.Word());
    EXPECT_EQ(words, c.words) << c.line;
  }
}

TEST(StringVectors, SplitUnderTheLimits) {
  using V = ProcessStringVecReader::Vector;
  ProcessStringVecReader all(1, V::kArguments);
  EXPECT_EQ(all.Split("a\0bc\0\0d", 7), (Strings{"a", "bc", "", "d"}));
  EXPECT_EQ(all.Split("", 0), Strings{});
  ProcessStringVecReader three(1, V::kArguments, 3);
  EXPECT_EQ(three.Split("a\0b\0c\0d\0e\0", 10), (Strings{"a", "b", "c"}));
  // The byte limit counts the strings, not their terminators.
  ProcessStringVecReader small(1, V::kEnvironment, -1, 4);
  EXPECT_EQ(small.Split("ab\0cd\0", 6), (Strings{"ab", "cd"}));
  EXPECT_THROW(small.Split("ab\0cde\0", 7), ProcessStringVecReader::Truncated);
  // Beyond the string count nothing is counted.
  ProcessStringVecReader one(1, V::kEnvironment, 1, 4);
  EXPECT_EQ(one.Split("abcd\0efgh\0", 10), Strings{"abcd"});
}

// A shell child waiting on a pipe, whose argument strings, the program name among them,
// hold exactly the byte limit, is read whole; one byte more is too large.
TEST(StringVectors, ArgumentsOfAChildUpToTheLimit) {
  for (std::size_t extra : {0, 1}) {
    std::vector<std::string> argv = {"/bin/sh", "-c", "read x", "n"};
    std::size_t used = 0;
    for (const std::string& a : argv)
      used += a.size();
    std::size_t rest = kMaxProcessStringBytes + extra - used;
    argv.push_back(std::string(rest / 2, 'a'));
    argv.push_back(std::string(rest - rest / 2, 'b'));
    std::vector<char*> args;
    for (std::string& a : argv)
      args.push_back(a.data());
    args.push_back(nullptr);
    int input[2];
    ASSERT_EQ(pipe(input), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, input[0], 0);
    posix_spawn_file_actions_addclose(&actions, input[1]);
    pid_t pid = -1;
    char* noEnvironment[] = {nullptr};
    ASSERT_EQ(posix_spawn(&pid, "/bin/sh", &actions, nullptr, args.data(), noEnvironment), 0);
    posix_spawn_file_actions_destroy(&actions);
    close(input[0]);
    // Until the new image is in place (bounded): its vector is then the one given.
    std::string path = "/proc/" + std::to_string(pid) + "/cmdline";
    for (int i = 0; i < 1000 && ReadFile(path).size() < kMaxProcessStringBytes; ++i)
      usleep(10000);
    if (extra == 0) {
      Strings got = ReadProcessArguments(pid);
      EXPECT_EQ(got, Strings(argv.begin() + 1, argv.end()));
    } else {
      EXPECT_THROW(ReadProcessArguments(pid), ProcessStringVecReader::Truncated);
    }
    close(input[1]);
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
  }
}

// A process without an argument vector (a kernel thread: the children of process 2) has
// no arguments and no error.
TEST(StringVectors, KernelThreadsHaveNoArguments) {
  psinfo record;
  if (ProcPsinfoReader::read(2, record) != ProcPsinfoReader::Ok || record.pr_argc != 0)
    GTEST_SKIP() << "no kernel thread visible here";
  EXPECT_EQ(ReadProcessArguments(2), Strings{});
}

}  // namespace

}  // namespace orv::system
