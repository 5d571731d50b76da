#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <vector>

#include "actions/commands/action_shell_command.h"
#include "exchange/reports/archive_container.h"
#include "testing/exchange/archives_test_support.h"
#include "testing/actions/command_script_fixture.h"
#include "testing/relevance/expression_table.h"

using namespace orv::reports;
using namespace orv::evaluation;
using namespace orv::http;

namespace orv::commands {

using namespace orv::downloads;
using namespace orv::base;

namespace {

using Strings = std::vector<std::string>;

bool Present(const std::string& path) {
  struct stat s;
  return ::lstat(path.c_str(), &s) == 0;
}

// An archive of the agent's own format, as the archive writer makes it.
std::string Archive(const std::vector<archives_internal::ArchiveEntry>& entries, int32_t format) {
  return archives_internal::ArchiveBytes(entries, format, Instant(int64_t{1236150309} * 1000000));
}

struct RecordingMarks : ActionDownloadMarks {
  bool MarkUtility(const UStringRef<UTF8>& name) override {
    std::string n = FakeEvaluationContext::Text(name);
    asked.push_back(n);
    for (const std::string& d : downloads)
      if (d == n) {
        marked.push_back(n);
        return true;
      }
    return false;
  }
  Strings downloads;
  Strings asked;
  Strings marked;
};

class FileContentCommandsTest : public CommandScriptFixture {
 protected:
  void SetUp() override {
    CommandScriptFixture::SetUp();
    downloads = site + "/__Download";
    ::mkdir(downloads.c_str(), 0777);
  }
  ScriptRun Run(const std::string& script, uint64_t limit = 1 << 20,
                const ExecutorStep& after = nullptr) {
    return CommandScriptFixture::Run(
        script,
        [&](ActionShellCommand& exec) {
          exec.SetDownloadMarks(&marks);
          exec.SetExtractSizeLimit(limit);
        },
        after);
  }
  std::string Appended() const {
    return Present(site + "/__appendfile") ? ReadFile(site + "/__appendfile") : "<none>";
  }

  std::string downloads;
  RecordingMarks marks;
};

// ---- appendfile and the writing encoding --------------------------------------------------

struct AppendCase {
  const char* name;
  std::string script;
  bool completed;
  Strings echoes;
  std::string file;  // __appendfile afterwards
};

TEST_F(FileContentCommandsTest, AppendfileWritesTheScratchFileInTheChosenEncoding) {
  const std::string e = "\xC3\xA9";  // é
  const std::string set = "Command succeeded (Encoding specified for writing file: ";
  const AppendCase cases[] = {
      {"two lines, substituted, in the local encoding",
       "appendfile one\nappendfile two {1 + 1} {{x}\n",
       true,
       {"Command succeeded (file created) appendfile one (action:4701)",
        "Command succeeded appendfile one (action:4701)",
        "Command succeeded appendfile two 2 {x} (action:4701)"},
       "one\ntwo 2 {x}\n"},
      {"UTF-8 text in UTF-8 named without its mark",
       "action uses file encoding utf-8 NoBOM\nappendfile " + e + " {\"" + e + "\"}\n",
       true,
       {set + "utf-8 (without BOM) - ) action uses file encoding utf-8 NoBOM (action:4701)",
        "Command succeeded (file created) appendfile " + e + " {\"" + e + "\"} (action:4701)",
        "Command succeeded appendfile " + e + " " + e + " (action:4701)"},
       e + " " + e + "\n"},
      {"an empty line",
       "appendfile\n",
       true,
       {"Command succeeded (file created) appendfile  (action:4701)",
        "Command succeeded appendfile  (action:4701)"},
       "\n"},
      {"UTF-8 named: a mark at the start only",
       "action uses file encoding UTF-8\nappendfile a\nappendfile b\n",
       true,
       {set + "UTF-8 (with BOM) - ) action uses file encoding UTF-8 (action:4701)",
        "Command succeeded (file created) appendfile a (action:4701)",
        "Command succeeded appendfile a (action:4701)",
        "Command succeeded appendfile b (action:4701)"},
       "\xEF\xBB\xBF"
       "a\nb\n"},
      {"utf8 NoBOM",
       "action uses file encoding utf8 nobom\nappendfile a\n",
       true,
       {set + "utf8 (without BOM) - ) action uses file encoding utf8 nobom (action:4701)",
        "Command succeeded (file created) appendfile a (action:4701)",
        "Command succeeded appendfile a (action:4701)"},
       "a\n"},
      {"utf-16 with its mark once",
       "action uses file encoding utf-16\nappendfile a\nappendfile b\n",
       true,
       {set + "utf-16 (with BOM) - ) action uses file encoding utf-16 (action:4701)",
        "Command succeeded (file created) appendfile a (action:4701)",
        "Command succeeded appendfile a (action:4701)",
        "Command succeeded appendfile b (action:4701)"},
       std::string("\xFF\xFE"
                   "a\0\n\0b\0\n\0",
                   10)},
      {"utf-16 NoBOM",
       "action uses file encoding utf-16 NoBOM\nappendfile a\n",
       true,
       {set + "utf-16 (without BOM) - ) action uses file encoding utf-16 NoBOM (action:4701)",
        "Command succeeded (file created) appendfile a (action:4701)",
        "Command succeeded appendfile a (action:4701)"},
       std::string("a\0\n\0", 4)},
      {"utf-32 NoBOM",
       "action uses file encoding UTF-32 NoBOM\nappendfile a\n",
       true,
       {set + "UTF-32 (without BOM) - ) action uses file encoding UTF-32 NoBOM (action:4701)",
        "Command succeeded (file created) appendfile a (action:4701)",
        "Command succeeded appendfile a (action:4701)"},
       std::string("a\0\0\0\n\0\0\0", 8)},
      {"ISO-8859-1 ignores the mark option",
       "action uses file encoding ISO-8859-1 NoBOM\nappendfile caf" + e + "\n",
       true,
       {set + "ISO-8859-1 (BOM option ignored) - ) action uses file encoding ISO-8859-1 NoBOM "
              "(action:4701)",
        "Command succeeded (file created) appendfile caf" + e + " (action:4701)",
        "Command succeeded appendfile caf" + e + " (action:4701)"},
       "caf\xE9\n"},
      {"a text the encoding cannot hold",
       "action uses file encoding US-ASCII\nappendfile caf" + e + "\n",
       false,
       {set + "US-ASCII - ) action uses file encoding US-ASCII (action:4701)",
        "Command failed (Transcoding error to US-ASCII while writing file) appendfile caf" + e +
            " (action:4701)"},
       "<none>"},
      {"local again after a named one",
       "action uses file encoding UTF-8\naction uses file encoding LOCAL\nappendfile a\n",
       true,
       {set + "UTF-8 (with BOM) - ) action uses file encoding UTF-8 (action:4701)",
        "Command succeeded (Local encoding specified for writing file: UTF-8 - ) action uses "
        "file encoding LOCAL (action:4701)",
        "Command succeeded (file created) appendfile a (action:4701)",
        "Command succeeded appendfile a (action:4701)"},
       "a\n"},
      {"no such character set",
       "action uses file encoding no-such-set\n",
       false,
       {"Command failed (Invalid encoding name specified: no-such-set) action uses file "
        "encoding no-such-set (action:4701)"},
       "<none>"},
      {"a Unicode name with another option",
       "action uses file encoding utf-8 BOM\n",
       false,
       {"Command failed (Invalid BOM option specified for encoding: utf-8) action uses file "
        "encoding utf-8 BOM (action:4701)"},
       "<none>"},
      {"no name",
       "action uses file encoding\n",
       false,
       {"Command failed (No encoding name specified.) action uses file encoding  (action:4701)"},
       "<none>"},
      {"a line that cannot be substituted",
       "appendfile {1 +}\n",
       false,
       {"Command failed (Relevance substitution failed) appendfile {1 +} (action:4701)"},
       "<none>"},
  };
  for (const AppendCase& c : cases) {
    SCOPED_TRACE(c.name);
    ::unlink((site + "/__appendfile").c_str());
    ScriptRun run = Run(c.script);
    EXPECT_EQ(run.completed, c.completed);
    EXPECT_EQ(EntryTexts(), c.echoes);
    EXPECT_EQ(Appended(), c.file);
  }
}

TEST_F(FileContentCommandsTest, TheFirstAppendfileOfAnActionReplacesAnEarlierOne) {
  WriteFile(site + "/__appendfile", "from the last action\n");
  ASSERT_TRUE(Run("appendfile first\n").completed);
  EXPECT_EQ(Appended(), "first\n");
  // Removed behind the action's back: the next line starts the file again.
  ::unlink((site + "/__appendfile").c_str());
  ScriptRun run = Run("appendfile a\ndelete __appendfile\nappendfile b\n");
  EXPECT_TRUE(run.completed);
  EXPECT_EQ(Appended(), "b\n");
  EXPECT_EQ(EntryTexts()[3], "Command succeeded (file created) appendfile b (action:4701)");
}

TEST_F(FileContentCommandsTest, AppendfileNeverWritesThroughALinkPlantedAtItsFile) {
  const std::string victim = root.Path() + "/victim";
  WriteFile(victim, "kept\n");
  // A link left there before the action is removed, not followed.
  ASSERT_EQ(::symlink(victim.c_str(), (site + "/__appendfile").c_str()), 0);
  ASSERT_TRUE(Run("appendfile first\n").completed);
  EXPECT_EQ(Appended(), "first\n");
  EXPECT_EQ(ReadFile(victim), "kept\n");
  // One planted while the action runs makes the line fail.
  ScriptRun run = Run("appendfile a\n", 1 << 20, [&](ActionShellCommand& exec) {
    ::unlink((site + "/__appendfile").c_str());
    ASSERT_EQ(::symlink(victim.c_str(), (site + "/__appendfile").c_str()), 0);
    AutoUString<UTF8> script = MakeUString(ScriptText("appendfile c\n"));
    ASSERT_TRUE(exec.GetCommand(script));
    PortableThread* thread = nullptr;
    bool pause = false, given = false;
    uint32_t delay = 0, delta = 0;
    EXPECT_FALSE(exec.Execute(thread, pause, delay, given, false, script, delta));
  });
  EXPECT_TRUE(run.completed);
  EXPECT_EQ(EntryTexts().back(),
            "Command failed (Failed writing to file) appendfile c (action:4701)");
  EXPECT_EQ(ReadFile(victim), "kept\n");
}

// ---- extract --------------------------------------------------------------------------------

struct ExtractCase {
  const char* name;
  std::function<void(const std::string& root, const std::string& site)> prepare;
  std::string script;
  uint64_t limit;
  bool completed;
  std::function<Strings(const std::string& site)> echoes;
  std::function<void(const std::string& root, const std::string& site)> check;
};

void Nothing(const std::string&, const std::string&) {}

TEST_F(FileContentCommandsTest, ExtractUnpacksADownloadedArchiveInsideItsDestination) {
  const std::string failed = "Command failed (Unable to extract archive file.) ";
  const ExtractCase cases[] = {
      {"into the download folder",
       [](const std::string&, const std::string& s) {
         WriteFile(s + "/__Download/pack", Archive({{"a.txt", "A"}, {"sub/", ""}, {"sub/b", "B"}},
                                                   ArchiveWriter::Compressed));
       },
       "extract pack\n", 1 << 20, true,
       [](const std::string&) { return Strings{"Command succeeded extract pack (action:4701)"}; },
       [](const std::string&, const std::string& s) {
         EXPECT_EQ(ReadFile(s + "/__Download/a.txt"), "A");
         EXPECT_EQ(ReadFile(s + "/__Download/sub/b"), "B");
       }},
      {"into a new folder below the site, named by relevance",
       [](const std::string&, const std::string& s) {
         WriteFile(s + "/__Download/pack", Archive({{"a.txt", "A"}}, ArchiveWriter::Plain));
       },
       "extract pack \"out/{\"deep\"}\"\n", 1 << 20, true,
       [](const std::string&) {
         return Strings{"Command succeeded extract pack \"out/deep\" (action:4701)"};
       },
       [](const std::string&, const std::string& s) {
         EXPECT_EQ(ReadFile(s + "/out/deep/a.txt"), "A");
       }},
      {"names that climb stay inside the destination",
       [](const std::string&, const std::string& s) {
         WriteFile(s + "/__Download/pack",
                   Archive({{"../../escape.txt", "1"}, {"/abs.txt", "2"}, {"x/../../up.txt", "3"}},
                           ArchiveWriter::Plain));
       },
       "extract pack out\n", 1 << 20, true,
       [](const std::string&) {
         return Strings{"Command succeeded extract pack out (action:4701)"};
       },
       [](const std::string& r, const std::string& s) {
         EXPECT_EQ(ReadFile(s + "/out/escape.txt"), "1");
         EXPECT_EQ(ReadFile(s + "/out/abs.txt"), "2");
         EXPECT_EQ(ReadFile(s + "/out/up.txt"), "3");
         EXPECT_FALSE(Present(s + "/escape.txt"));
         EXPECT_FALSE(Present(r + "/escape.txt"));
         EXPECT_FALSE(Present("/abs.txt"));
         EXPECT_FALSE(Present(s + "/up.txt"));
       }},
      {"a link in the destination that leads out is not followed",
       [](const std::string& r, const std::string& s) {
         ::mkdir((r + "/elsewhere").c_str(), 0777);
         ::mkdir((s + "/out").c_str(), 0777);
         ASSERT_EQ(::symlink((r + "/elsewhere").c_str(), (s + "/out/link").c_str()), 0);
         WriteFile(s + "/__Download/pack", Archive({{"link/planted", "x"}}, ArchiveWriter::Plain));
       },
       "extract pack out\n", 1 << 20, false,
       [=](const std::string&) { return Strings{failed + "extract pack out (action:4701)"}; },
       [](const std::string& r, const std::string&) {
         EXPECT_FALSE(Present(r + "/elsewhere/planted"));
       }},
      {"a link as the member's own name is not written through",
       [](const std::string& r, const std::string& s) {
         WriteFile(r + "/victim", "kept");
         ::mkdir((s + "/out").c_str(), 0777);
         ASSERT_EQ(::symlink((r + "/victim").c_str(), (s + "/out/f").c_str()), 0);
         WriteFile(s + "/__Download/pack", Archive({{"f", "overwritten"}}, ArchiveWriter::Plain));
       },
       "extract pack out\n", 1 << 20, false,
       [=](const std::string&) { return Strings{failed + "extract pack out (action:4701)"}; },
       [](const std::string& r, const std::string&) {
         EXPECT_EQ(ReadFile(r + "/victim"), "kept");
       }},
      {"a compressed member beyond the size limit",
       [](const std::string&, const std::string& s) {
         WriteFile(s + "/__Download/bomb",
                   Archive({{"zeros", std::string(1 << 20, '\0')}}, ArchiveWriter::Compressed));
       },
       "extract bomb out\n", 64 * 1024, false,
       [=](const std::string&) { return Strings{failed + "extract bomb out (action:4701)"}; },
       Nothing},
      {"a plain member beyond the size limit",
       [](const std::string&, const std::string& s) {
         WriteFile(s + "/__Download/big",
                   Archive({{"big", std::string(128 * 1024, 'b')}}, ArchiveWriter::Plain));
       },
       "extract big out\n", 64 * 1024, false,
       [=](const std::string&) { return Strings{failed + "extract big out (action:4701)"}; },
       [](const std::string&, const std::string& s) { EXPECT_FALSE(Present(s + "/out/big")); }},
      {"a file that is no archive",
       [](const std::string&, const std::string& s) { WriteFile(s + "/__Download/junk", "junk"); },
       "extract junk\n", 1 << 20, false,
       [=](const std::string&) { return Strings{failed + "extract junk (action:4701)"}; }, Nothing},
      {"an archive that is not in the download folder",
       [](const std::string&, const std::string& s) {
         WriteFile(s + "/pack", Archive({{"a", "A"}}, ArchiveWriter::Plain));
       },
       "extract ../pack\n", 1 << 20, false,
       [](const std::string&) {
         return Strings{
             "Command failed (Unable to extract file.  Named file not found in "
             "__Download folder) extract ../pack (action:4701)"};
       },
       [](const std::string&, const std::string& s) {
         EXPECT_FALSE(Present(s + "/__Download/a"));
       }},
      {"no archive named", Nothing, "extract\n", 1 << 20, false,
       [](const std::string&) {
         return Strings{"Command failed (Missing source '<no path>') extract  (action:4701)"};
       },
       Nothing},
      {"a destination that is a file",
       [](const std::string&, const std::string& s) {
         WriteFile(s + "/__Download/pack", Archive({{"a", "A"}}, ArchiveWriter::Plain));
         WriteFile(s + "/taken", "x");
       },
       "extract pack taken\n", 1 << 20, false,
       [](const std::string& s) {
         return Strings{"Command failed (Destination Directory invalid '" + s +
                        "/taken') extract pack taken (action:4701)"};
       },
       Nothing},
  };
  for (const ExtractCase& c : cases) {
    SCOPED_TRACE(c.name);
    CommandOutput("rm -rf '" + site + "/out' '" + root.Path() + "/elsewhere' '" + downloads + "'");
    ::mkdir(downloads.c_str(), 0777);
    c.prepare(root.Path(), site);
    ScriptRun run = Run(c.script, c.limit);
    EXPECT_EQ(run.completed, c.completed);
    EXPECT_EQ(EntryTexts(), c.echoes(site));
    EXPECT_EQ(context.actionErrors, Strings{});
    context.actionErrors.clear();
    c.check(root.Path(), site);
  }
}

TEST_F(FileContentCommandsTest, ExtractWritesTheReadersErrorOnlyToTheDiagnosticLog) {
  WriteFile(downloads + "/junk", "junk");
  ASSERT_FALSE(Run("extract junk\n").completed);
  ASSERT_EQ(context.debugMessages.size(), 2u);  // the executor's own first
  EXPECT_EQ(context.debugMessages[1].rfind("ExtractCommand caught ", 0), 0u)
      << context.debugMessages[1];
  EXPECT_EQ(FakeEvaluationContext::Text(context.GetLastErrorMessage()),
            "Unable to extract archive file.");
}

// ---- utility --------------------------------------------------------------------------------

TEST_F(FileContentCommandsTest, UtilityMarksADownloadNamedBelowTheDownloadFolder) {
  marks.downloads = {"tool.bin", "{1}"};
  struct Case {
    std::string script;
    bool completed;
    Strings marked;
  };
  const Case cases[] = {
      {"utility __Download/tool.bin\n", true, {"tool.bin"}},
      {"utility __download\\tool.bin\n", true, {"tool.bin"}},
      {"utility \"__Download/{1}\"\n", true, {"{1}"}},  // taken as written
      {"utility __Download/other\n", false, {}},
      {"utility tool.bin\n", false, {}},
      {"utility __Downloads/tool.bin\n", false, {}},
      {"utility\n", false, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.script);
    marks.marked.clear();
    ScriptRun run = Run(c.script);
    EXPECT_EQ(run.completed, c.completed);
    EXPECT_EQ(marks.marked, c.marked);
    const std::string line = c.script.substr(8, c.script.size() - 9);
    EXPECT_EQ(EntryTexts(),
              c.completed
                  ? Strings{}
                  : Strings{"Command failed (Unable to mark download as utility.) utility " + line +
                            " (action:4701)"});
  }
}

}  // namespace

}  // namespace orv::commands
