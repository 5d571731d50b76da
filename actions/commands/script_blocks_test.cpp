#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "testing/actions/command_script_fixture.h"
#include "testing/actions/no_x_session.h"
#include "testing/foundation/file_system_faults.h"
#include "testing/relevance/expression_table.h"

using namespace orv::script;
using namespace orv::evaluation;
using namespace orv::http;

namespace orv::commands {

using namespace orv::downloads;
using namespace orv::base;

namespace {

const NoXSession noXSession;

using Strings = std::vector<std::string>;

std::string Echo(const std::string& head, const std::string& text) {
  return head + " " + text + " (action:4701)";
}

class ScriptBlocksTest : public CommandScriptFixture {
 protected:
  std::string CreateFile() const { return site + "/__createfile"; }
  bool HasCreateFile() const {
    struct stat s;
    return ::lstat(CreateFile().c_str(), &s) == 0;
  }
};

TEST_F(ScriptBlocksTest, HereDocumentsEndAtTheDelimiterWhereItStands) {
  struct Case {
    const char* name;
    std::string script;
    bool completed;
    const char* content;  // null: no file
    int failedLine;
  } cases[] = {
      {"two lines", "createfile until END\na\nb\nEND\n", true, "a\nb\n", 0},
      {"the example's third line ends it", "createfile until END\na\nbEND\n", true, "a\nb", 0},
      {"the delimiter ends a word that holds it", "createfile until END\na\nb\nbEND\n", true,
       "a\nb\nb", 0},
      {"the delimiter inside a word", "createfile until END\nBACKENDING\nEND\nrun\n", false, "BACK",
       3},
      {"case counts", "createfile until END\nend\nEnd\nEND\n", true, "end\nEnd\n", 0},
      {"the delimiter ends its line there", "createfile until END\na\nlast line END\nrun\n", false,
       "a\nlast line ", 4},
      {"the rest of the delimiter's line is dropped",
       "createfile until END\nsay END now\nfolder create made\n", true, "say ", 0},
      {"a substituted line ended by the delimiter", "createfile until END\nsum {1+1} END\n", true,
       "sum 2 ", 0},
      {"blanks before the delimiter stay", "createfile until END\na\n  END\n", true, "a\n  ", 0},
      {"blanks and line breaks", "createfile until EOF\r\n  indented\t\r\n\r\nx\rEOF\n", true,
       "  indented\t\n\nx\n", 0},
      {"empty body", "createfile until END\nEND\n", true, "", 0},
      {"substitution and literal braces",
       "createfile until END\n{1+1} and {{x}\n{\"caf\xC3\xA9\"}\nEND\n", true,
       "2 and {x}\ncaf\xC3\xA9\n", 0},
      {"the lines after the body run, counted right",
       "createfile until END\na\nEND\nfolder create made\ncreatefile until X\nb\nX\nrun\n", false,
       "b\n", 8},
      {"no delimiter argument", "createfile until\na\n", false, nullptr, 1},
      {"no delimiter line", "createfile until END\na\nBACKend\nEnding\n", false, nullptr, 1},
      {"a failed substitution keeps the lines before it",
       "createfile until END\nkept\n{1 +}\nlost\nEND\n", false, "kept\n", 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(std::system(("rm -rf '" + site + "' && mkdir '" + site + "'").c_str()), 0);
    ScriptRun run = Run(c.script);
    EXPECT_EQ(run.completed, c.completed);
    EXPECT_EQ(run.failedLine, c.failedLine);
    if (c.content == nullptr) {
      EXPECT_FALSE(HasCreateFile());
    } else {
      EXPECT_EQ(ReadFile(CreateFile()), c.content);
    }
  }
}

TEST_F(ScriptBlocksTest, HereDocumentEchoes) {
  struct {
    std::string script;
    Strings echoes;
  } cases[] = {
      // Success shows the substituted text of the last line: what stood before the delimiter.
      {"createfile until END\na\nEND\n", {"Command succeeded createfile until  (action:4701)"}},
      {"createfile until END\na\nsum {1+1} END and more\n",
       {"Command succeeded createfile until sum 2  (action:4701)"}},
      {"createfile until \"END\"\nlast \"END\"\n",
       {"Command succeeded createfile until last  (action:4701)"}},
      {"createfile until\n",
       {"Command failed (Missing delimiter in command) createfile until  (action:4701)"}},
      {"createfile until END\nxEnd\n",
       {"Command failed (Missing delimiter in script) createfile until END (action:4701)"}},
      {"createfile until END\n{1 +}\nEND\n",
       {"Command failed (Substitution failed while writing file) createfile until END "
        "(action:4701)"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.script);
    Run(c.script);
    EXPECT_EQ(EntryTexts(), c.echoes);
  }
}

TEST_F(ScriptBlocksTest, HereDocumentReplacesWhatStoodThere) {
  ::mkdir(CreateFile().c_str(), 0777);
  WriteFile(CreateFile() + "/inner", "x");
  EXPECT_TRUE(Run("createfile until END\nnew\nEND\n").completed);
  EXPECT_EQ(ReadFile(CreateFile()), "new\n");
  // A link there is replaced, never written through.
  const std::string elsewhere = site + "/elsewhere";
  WriteFile(elsewhere, "untouched");
  ASSERT_EQ(::unlink(CreateFile().c_str()), 0);
  ASSERT_EQ(::symlink(elsewhere.c_str(), CreateFile().c_str()), 0);
  EXPECT_TRUE(Run("createfile until END\nnew\nEND\n").completed);
  EXPECT_EQ(ReadFile(elsewhere), "untouched");
  EXPECT_EQ(ReadFile(CreateFile()), "new\n");
}

TEST_F(ScriptBlocksTest, HereDocumentInTheFileEncoding) {
  const std::string body = "createfile until END\na\n\xE2\x82\xAC\nEND\n";
  struct {
    const char* name;
    const char* encoding;
    bool specified;
    bool noBom;
    std::string bytes;
  } cases[] = {
      {"local UTF-8", "UTF-8", false, false, "a\n\xE2\x82\xAC\n"},
      {"UTF-8 named", "utf8", true, false,
       "\xEF\xBB\xBF"
       "a\n\xE2\x82\xAC\n"},
      {"UTF-8 named without mark", "UTF-8", true, true, "a\n\xE2\x82\xAC\n"},
      {"UTF-16: one mark, first line only", "UTF-16", true, false,
       std::string("\xFF\xFE"
                   "a\0\n\0\xAC\x20\n\0",
                   10)},
      {"UTF-16 without mark", "utf16", true, true, std::string("a\0\n\0\xAC\x20\n\0", 8)},
      {"UTF-32: one mark", "utf32", true, false,
       std::string("\xFF\xFE\0\0"
                   "a\0\0\0\n\0\0\0\xAC\x20\0\0\n\0\0\0",
                   20)},
      {"UTF-32 without mark", "UTF-32", true, true,
       std::string("a\0\0\0\n\0\0\0\xAC\x20\0\0\n\0\0\0", 16)},
      {"ISO-8859-1 writes ? for what it lacks", "ISO-8859-1", true, false, "a\n?\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptRun run = Run(body, [&](ActionShellCommand& exec) {
      exec.SetFileEncoding(IANANamedTextEncoding(c.encoding), c.specified, c.noBom);
    });
    EXPECT_TRUE(run.completed);
    EXPECT_EQ(ReadFile(CreateFile()), c.bytes);
  }
}

TEST_F(ScriptBlocksTest, HereDocumentWriteFailuresKeepTheLinesWritten) {
  {
    // The second line cannot be written (the client log cannot either: the failure is read
    // from the context).
    ScopedFileSizeLimit limit(4);
    EXPECT_FALSE(Run("createfile until END\nabc\ndefg\nEND\n").completed);
  }
  EXPECT_EQ(LastError(), "Unable to create file");
  EXPECT_EQ(ReadFile(CreateFile()), "abc\n");
  // No folder to create the file in.
  ASSERT_EQ(std::system(("rm -rf '" + site + "'").c_str()), 0);
  EXPECT_FALSE(Run("createfile until END\na\nEND\n").completed);
  EXPECT_EQ(EntryTexts(),
            Strings{"Command failed (Unable to create file) createfile until END (action:4701)"});
  ::mkdir(site.c_str(), 0777);
}

TEST_F(ScriptBlocksTest, OverrideBlockFailures) {
  struct {
    const char* name;
    std::string script;
    Strings echoes;
    int failedLine;
  } cases[] = {
      {"no command word",
       "override\nwait /bin/true\n",
       {"Command failed (Missing 'override' end delimiter in definition.) override  (action:4701)"},
       1},
      {"not run or wait",
       "override delete\nwait /bin/true\n",
       {"Command failed (Overrides not available for this command.) override delete (action:4701)"},
       1},
      {"a keyword this system refuses",
       "override wait\nhidden=true\nwait /bin/true\n",
       {"Command succeeded override wait (action:4701)",
        "Command failed (Override keyword is unknown for this command.) override hidden=true "
        "(action:4701)"},
       2},
      {"an empty line",
       "override wait\ncompletion=job\n\nwait /bin/true\n",
       {"Command succeeded override wait (action:4701)",
        "Command succeeded override completion=job (action:4701)",
        "Command failed (Override keyword is unknown for this command.) override  (action:4701)"},
       3},
      {"a time-out that is no number",
       "override wait\ntimeout_seconds=abc\nwait /bin/true\n",
       {"Command succeeded override wait (action:4701)",
        "Command failed (Override value is invalid for this keyword.) override "
        "timeout_seconds=abc (action:4701)"},
       2},
      {"an unknown value",
       "override wait\ncompletion=sometimes\nwait /bin/true\n",
       {"Command succeeded override wait (action:4701)",
        "Command failed (Override value is unknown for this keyword.) override "
        "completion=sometimes (action:4701)"},
       2},
      {"a keyword line that cannot be substituted",
       "override wait\ncompletion={1 +}\nwait x\n",
       {"Command succeeded override wait (action:4701)",
        "Command failed (Relevance substitution failed) override completion={1 +} (action:4701)"},
       2},
      {"no command line",
       "override wait\ncompletion=job\nrun /bin/true\n",
       {"Command succeeded override wait (action:4701)",
        "Command succeeded override completion=job (action:4701)",
        "Command failed (Override keyword is unknown for this command.) override run /bin/true "
        "(action:4701)"},
       3},
      {"the lines run out",
       "override wait\ncompletion=job\n",
       {"Command succeeded override wait (action:4701)",
        "Command succeeded override completion=job (action:4701)",
        "Command failed (Missing 'override' end delimiter in action.) override wait (action:4701)"},
       2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptRun run = Run(c.script);
    EXPECT_FALSE(run.completed);
    EXPECT_EQ(EntryTexts(), c.echoes);
    EXPECT_EQ(run.failedLine, c.failedLine);
  }
}

TEST_F(ScriptBlocksTest, OverrideSetsTheNextProgramAndIsCountedRight) {
  struct {
    const char* name;
    std::string block;
    uint32_t timeout;
    bool terminate;
  } cases[] = {
      {"completion with blanks and case", "completion = Job\n", 0, false},
      {"an empty time-out is none", "timeout_seconds=\n", 0, false},
      {"time-out and disposition", "timeout_seconds=30\ndisposition=terminate\n", 30, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    uint32_t timeout = 99;
    bool terminate = !c.terminate;
    ScriptRun run = Run("override wait\n" + c.block + "wait /bin/true\nwait /nonexistent/x\n",
                        nullptr, [&](ActionShellCommand& exec) {
                          timeout = exec.CurrentTimeout();
                          terminate = exec.CurrentTerminate();
                        });
    EXPECT_FALSE(run.completed);
    // The override line, its keyword lines, the command line, then the failing line.
    int lines = 1 + int(std::count(c.block.begin(), c.block.end(), '\n')) + 2;
    EXPECT_EQ(run.failedLine, lines);
    EXPECT_EQ(timeout, c.timeout);
    EXPECT_EQ(terminate, c.terminate);
    Strings echoes = EntryTexts();
    ASSERT_GE(echoes.size(), 3u);
    EXPECT_EQ(echoes[echoes.size() - 3], Echo("Command succeeded (Exit Code=0) wait", "/bin/true"));
  }
}

TEST_F(ScriptBlocksTest, PasswordLinesNeverReachTheLog) {
  const std::string masked = "password=\"********\"";
  struct {
    const char* name;
    std::string line;
  } cases[] = {
      {"a good password line", "password=hunter2"},
      {"a quoted password", "  Password = \"hunter2 x\""},
      {"one that cannot be substituted", "password={hunter2"},
      {"one with a bad value", "password=\"hunter2"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Run("override wait\nrunas=localuser\nuser=orv-no-such-user\n" + c.line + "\nwait /bin/true\n");
    bool sawMask = false;
    for (const std::string& line : EntryTexts()) {
      EXPECT_EQ(line.find("hunter2"), std::string::npos) << line;
      sawMask = sawMask || line.find(masked) != std::string::npos;
    }
    EXPECT_TRUE(sawMask);
    EXPECT_EQ(LastError().find("hunter2"), std::string::npos);
  }
}

}  // namespace

}  // namespace orv::commands
