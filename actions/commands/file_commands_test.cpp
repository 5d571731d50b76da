#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <clocale>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "actions/commands/action_shell_command.h"
#include "foundation/base/threads/main_thread.h"
#include "foundation/files/binary8bit.h"
#include "foundation/files/retry.h"
#include "testing/foundation/file_system_faults.h"
#include "testing/actions/action_log_services.h"
#include "testing/actions/command_script_fixture.h"
#include "testing/actions/fake_evaluation_context.h"
#include "testing/actions/script_runner.h"
#include "testing/agent/client_log_fixture.h"
#include "testing/relevance/expression_table.h"

using namespace orv::script;
using namespace orv::evaluation;
using namespace orv::http;

namespace orv::commands {

using namespace orv::downloads;
using namespace orv::base;
using namespace orv::files;

namespace {

using Strings = std::vector<std::string>;

bool Present(const std::string& path) {
  struct stat s;
  return ::lstat(path.c_str(), &s) == 0;
}
bool IsFolder(const std::string& path) {
  struct stat s;
  return ::lstat(path.c_str(), &s) == 0 && S_ISDIR(s.st_mode);
}

class FileCommandsTest : public CommandScriptFixture {};

struct Case {
  const char* name;
  std::function<void(const std::string& site)> prepare;
  std::string script;
  bool completed;
  std::function<Strings(const std::string& site)> echoes;
  std::function<void(const std::string& site)> check;
};

void Nothing(const std::string&) {}

std::string Hex(const std::string& bytes) {
  const uint8_t* p = reinterpret_cast<const uint8_t*>(bytes.data());
  return FakeEvaluationContext::Text(
      MakeHexFromBinary8Bit(UStringRef<Binary8Bit>(p, p + bytes.size())).Ref());
}

TEST_F(FileCommandsTest, ScriptsOnTheSiteFolder) {
  const std::string eacute = "\xC3\xA9";
  const Case cases[] = {
      {"delete without argument", Nothing, "delete\n", true,
       [](const std::string&) {
         return Strings{
             "Command succeeded (No '<no path>' exists to delete, no failure "
             "reported) delete  (action:4701)"};
       },
       Nothing},
      {"delete of a missing file", Nothing, "delete gone.txt\n", true,
       [](const std::string& s) {
         return Strings{"Command succeeded (No '" + s +
                        "/gone.txt' exists to delete, no failure reported) delete gone.txt "
                        "(action:4701)"};
       },
       Nothing},
      {"delete of a folder with content",
       [](const std::string& s) {
         ::mkdir((s + "/tree").c_str(), 0777);
         ::mkdir((s + "/tree/sub").c_str(), 0777);
         WriteFile(s + "/tree/sub/f", "x");
       },
       "delete tree\n", true,
       [](const std::string&) { return Strings{"Command succeeded delete tree (action:4701)"}; },
       [](const std::string& s) { EXPECT_FALSE(Present(s + "/tree")); }},
      {"delete of a quoted name with blanks and braces",
       [&](const std::string& s) { WriteFile(s + "/my " + eacute + " {1}.txt", "x"); },
       "delete \"my " + eacute + " {{1}.txt\"\n", true,
       [&](const std::string&) {
         return Strings{"Command succeeded delete \"my " + eacute + " {1}.txt\" (action:4701)"};
       },
       [&](const std::string& s) { EXPECT_FALSE(Present(s + "/my " + eacute + " {1}.txt")); }},
      {"delete of a link to a folder unlinks only the link",
       [](const std::string& s) {
         ::mkdir((s + "/kept").c_str(), 0777);
         WriteFile(s + "/kept/f", "x");
         ASSERT_EQ(::symlink((s + "/kept").c_str(), (s + "/link").c_str()), 0);
       },
       "delete link\n", true,
       [](const std::string&) { return Strings{"Command succeeded delete link (action:4701)"}; },
       [](const std::string& s) {
         EXPECT_FALSE(Present(s + "/link"));
         EXPECT_EQ(ReadFile(s + "/kept/f"), "x");
       }},
      {"copy with one argument", Nothing, "copy a.txt\n", false,
       [](const std::string& s) {
         return Strings{"Command failed (Missing source '" + s +
                        "/a.txt' or '<no path>') copy a.txt (action:4701)"};
       },
       Nothing},
      {"copy then move, relative and absolute, with substitution",
       [](const std::string& s) { WriteFile(s + "/a.txt", "text"); },
       "copy a.txt \"b {\"" + eacute + "\"}.txt\"\nmove \"b " + eacute + ".txt\" \"" + site +
           "/c.txt\"\n",
       true,
       [&](const std::string& s) {
         return Strings{
             "Command succeeded copy a.txt \"b " + eacute + ".txt\" (action:4701)",
             "Command succeeded move \"b " + eacute + ".txt\" \"" + s + "/c.txt\" (action:4701)"};
       },
       [&](const std::string& s) {
         EXPECT_EQ(ReadFile(s + "/a.txt"), "text");
         EXPECT_FALSE(Present(s + "/b " + eacute + ".txt"));
         EXPECT_EQ(ReadFile(s + "/c.txt"), "text");
       }},
      {"copy over an existing file fails and leaves it",
       [](const std::string& s) {
         WriteFile(s + "/a.txt", "new");
         WriteFile(s + "/b.txt", "old");
       },
       "copy a.txt b.txt\n", false,
       [](const std::string& s) {
         return Strings{"Command failed (Copy of '" + s + "/a.txt' to '" + s +
                        "/b.txt' failed (0 - File error \"FileExistsError\" on \"" + s +
                        "/b.txt\")) copy a.txt b.txt (action:4701)"};
       },
       [](const std::string& s) { EXPECT_EQ(ReadFile(s + "/b.txt"), "old"); }},
      {"copy of a missing source", Nothing, "copy none.txt b.txt\n", false,
       [](const std::string& s) {
         return Strings{"Command failed (Copy of '" + s + "/none.txt' to '" + s +
                        "/b.txt' failed (0 - File error \"FileNotFoundError\" on \"" + s +
                        "/none.txt\")) copy none.txt b.txt (action:4701)"};
       },
       [](const std::string& s) { EXPECT_FALSE(Present(s + "/b.txt")); }},
      {"folder create of nested and existing folders", Nothing,
       "folder create x/y/z\nfolder create x\n", true,
       [](const std::string&) {
         return Strings{"Command succeeded folder create x/y/z (action:4701)",
                        "Command succeeded folder create x (action:4701)"};
       },
       [](const std::string& s) { EXPECT_TRUE(IsFolder(s + "/x/y/z")); }},
      {"folder create without argument", Nothing, "folder create\n", false,
       [](const std::string&) {
         return Strings{
             "Command failed (Missing destination '<no path>') folder create  (action:4701)"};
       },
       Nothing},
      {"folder create where a file stands", [](const std::string& s) { WriteFile(s + "/f", "x"); },
       "folder create f/sub\n", false,
       [](const std::string& s) {
         return Strings{"Command failed (Folder create of '" + s +
                        "/f/sub' failed (0)) folder create f/sub (action:4701)"};
       },
       Nothing},
      {"folder delete of a file, a missing folder, a tree",
       [](const std::string& s) {
         WriteFile(s + "/file", "x");
         ::mkdir((s + "/d").c_str(), 0777);
         WriteFile(s + "/d/f", "x");
       },
       "folder delete missing\nfolder delete d\nfolder delete file\n", false,
       [](const std::string& s) {
         return Strings{"Command succeeded (No '" + s +
                            "/missing' exists to delete, no failure reported) folder delete "
                            "missing (action:4701)",
                        "Command succeeded folder delete d (action:4701)",
                        "Command failed (Destination '" + s +
                            "/file' is not a directory) folder delete file (action:4701)"};
       },
       [](const std::string& s) {
         EXPECT_FALSE(Present(s + "/d"));
         EXPECT_TRUE(Present(s + "/file"));
       }},
      {"binary name copy with an odd source touches nothing",
       [](const std::string& s) { WriteFile(s + "/a", "x"); }, "binary name copy 616 62\n", false,
       [](const std::string&) {
         return Strings{
             "Command failed (Copy source '616' contains odd number of characters. "
             "Hexadecimal parameter must contain even number of characters.) binary "
             "name copy 616 62 (action:4701)"};
       },
       [](const std::string& s) { EXPECT_FALSE(Present(s + "/b")); }},
      {"binary name copy: a bad character is reported before an odd length", Nothing,
       "binary name copy 61 6G6\n", false,
       [](const std::string&) {
         return Strings{
             "Command failed (Copy destination '6G6' contains character not valid "
             "as hexadecimal.) binary name copy 61 6G6 (action:4701)"};
       },
       Nothing},
      {"binary names that are not text",
       [](const std::string& s) { WriteFile(s + "/f\xFF", "raw"); },
       "binary name copy 66ff 67fe\nbinary name move 67fe 68\nbinary name delete 66FF\n"
       "binary name folder create 64ff2f65\nbinary name folder delete 64ff\n"
       "binary name delete\n",
       true,
       [](const std::string& s) {
         return Strings{
             "Command succeeded binary name copy 66ff 67fe (action:4701)",
             "Command succeeded binary name move 67fe 68 (action:4701)",
             "Command succeeded binary name delete 66FF (action:4701)",
             "Command succeeded binary name folder create 64ff2f65 (action:4701)",
             "Command succeeded binary name folder delete 64ff (action:4701)",
             "Command succeeded (No '<no path>' exists to delete, no failure reported) binary "
             "name delete  (action:4701)"};
         (void)s;
       },
       [](const std::string& s) {
         EXPECT_FALSE(Present(s + "/f\xFF"));
         EXPECT_FALSE(Present(s + "/g\xFE"));
         EXPECT_EQ(ReadFile(s + "/h"), "raw");
         EXPECT_FALSE(Present(s + "/d\xFF"));
       }},
      {"binary name delete of a missing file", Nothing, "binary name delete 7a\n", true,
       [](const std::string& s) {
         // A name given as bytes is shown in the display form of a byte location.
         return Strings{"Command succeeded (No '" + Hex(s + "/z") + " (UTF8: " + s +
                        "/z)' exists to delete, no failure reported) binary name delete 7a "
                        "(action:4701)"};
       },
       Nothing},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(std::system(("rm -rf '" + site + "' && mkdir '" + site + "'").c_str()), 0);
    c.prepare(site);
    ScriptRun run = Run(c.script);
    EXPECT_EQ(run.completed, c.completed);
    EXPECT_EQ(EntryTexts(), c.echoes(site));
    c.check(site);
  }
}

TEST_F(FileCommandsTest, AFailedSubstitutionTouchesNoFile) {
  const char* scripts[] = {"delete {1 +} a.txt\n", "binary name delete {1 +}\n",
                           "copy a.txt {\"b\"\n", "folder delete {nonsense word}\n"};
  for (const char* script : scripts) {
    SCOPED_TRACE(script);
    WriteFile(site + "/a.txt", "x");
    context.LogEchoFailure(U8("earlier"), U8(""), *std::make_unique<unsigned>(1).get(),
                           ActionShellParser::CMD_DELETE, ActionShellParser::LOGGING_NORMAL);
    ScriptRun run = Run(script);
    EXPECT_FALSE(run.completed);
    EXPECT_EQ(LastError(), "Invalid Relevance Clause");
    ASSERT_EQ(EntryTexts().size(), 1u);
    EXPECT_NE(EntryTexts()[0].find("Command failed (Relevance substitution failed) "),
              std::string::npos);
    EXPECT_EQ(ReadFile(site + "/a.txt"), "x");
  }
}

TEST_F(FileCommandsTest, MoveOfAnEntryTheOtherFileSystemCannotTakeFails) {
  OtherFileSystemFolder other("move", site);
  if (!other.Usable())
    GTEST_SKIP() << "no second file system at /dev/shm";
  ASSERT_EQ(::mkfifo((other.Path() + "/pipe").c_str(), 0600), 0);
  ScriptRun run = Run("move \"" + other.Path() + "/pipe\" pipe\n");
  EXPECT_FALSE(run.completed);
  EXPECT_EQ(EntryTexts(),
            Strings{"Command failed (Move failed, you can not move across volumes:  Use copy "
                    "and delete) move \"" +
                    other.Path() + "/pipe\" pipe (action:4701)"});
  EXPECT_TRUE(Present(other.Path() + "/pipe"));
}

}  // namespace

namespace {

void NoPause(unsigned) {}

struct RecordingRetryLog : FileRetryLog {
  void LogRetrySuccess(const UStringRef<UTF8>& operation, const FileLocation*, const FileLocation*,
                       uint32_t attempt) const override {
    lines.push_back("success " + FakeEvaluationContext::Text(operation) + " " +
                    std::to_string(attempt));
  }
  void LogRetryFailure(const UStringRef<UTF8>& operation, const FileLocation*, const FileLocation*,
                       uint32_t attempt) const override {
    lines.push_back("failure " + FakeEvaluationContext::Text(operation) + " " +
                    std::to_string(attempt));
  }
  mutable Strings lines;
};

TEST_F(FileCommandsTest, ACopyThatHitsTheFileSizeLimitIsReportedToTheContextsRetryLog) {
  RecordingRetryLog recorder;
  context.retryLog = &recorder;
  FileRetryPauseFunction previous = SetFileRetryPause(NoPause);
  WriteFile(site + "/big", std::string(256 * 1024, 'x'));
  ActionShellCommand exec(context, 9001, 1, 0, nullptr, nullptr, 0);
  exec.SetWorkingFolder(LocationAt(site));
  AutoUString<UTF8> script = MakeUString(U8("copy big copied\n"));
  ASSERT_TRUE(exec.GetCommand(script));
  PortableThread* thread = nullptr;
  bool pause = false;
  uint32_t delay = 0, delta = 0;
  bool given = false;

  bool ok = false;
  {
    // EFBIG, a failure a later attempt may not meet again; the client log stays far below.
    ScopedFileSizeLimit limit(64 * 1024);
    ok = exec.Execute(thread, pause, delay, given, false, script, delta);
  }
  SetFileRetryPause(previous);

  EXPECT_FALSE(ok);
  EXPECT_EQ(recorder.lines, Strings{"failure CopyFile 9"});
  EXPECT_FALSE(Present(site + "/copied"));
  ASSERT_EQ(EntryTexts().size(), 1u);
  EXPECT_EQ(
      EntryTexts()[0].rfind(
          "Command failed (Copy of '" + site + "/big' to '" + site + "/copied' failed (27 - ", 0),
      0u)
      << EntryTexts()[0];
}

}  // namespace

}  // namespace orv::commands
