// `vantel` driven as a person drives it: the real program over a temporary system root,
// its standard input fed through a pipe (and, in one test, through a pseudo-terminal),
// its answers, messages and exit status compared whole.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstring>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "testing/foundation/client_setting_text.h"
#include "testing/foundation/process_threads.h"
#include "testing/foundation/test_support.h"
#include "testing/inspectors/address_text_questions.h"
#include "testing/inspectors/dmi_fixtures.h"
#include "testing/trust/fips_mode_test_mastheads.h"

namespace orv::vantel {

namespace {

const char kConfig[] = "var/opt/ORVClient/orvclient.config";

struct Outcome {
  int status = -1;
  std::string out;
  std::string err;
};

class Vantel : public ::testing::Test {
 protected:
  void SetUp() override {
    RunCommand("mkdir -p " + ShellQuote(dir.File("root/var/opt/ORVClient")) + " " +
               ShellQuote(dir.File("work")));
  }

  // The question files of QuestionFiles, answered in the work folder.
  void AnswerQuestionFiles();

  std::string Root() { return dir.File("root"); }
  std::string Work(const std::string& name) { return work_ + "/" + name; }

  // Runs vantel in the work folder with its input piped in; environ is added before it.
  // stdoutTo: the shell's redirection of standard output; by default into a file read back.
  // stdinFrom: the shell's redirection of standard input in place of the pipe; descriptor 3
  // is the shell's own memory there, whose every read fails (EIO).
  Outcome Start(const std::vector<std::string>& args, const std::string& input,
                const std::string& environ = "", const std::string& stdoutTo = "",
                const std::string& stdinFrom = "") {
    WriteFile(dir.File("stdin"), input);
    std::string command =
        "cd " + ShellQuote(work_) + " && " +
        (stdinFrom.empty() ? "cat " + ShellQuote(dir.File("stdin")) + " | "
                           : std::string("exec 3< /proc/self/mem && ")) +
        "env -u LC_ALL -u " +
        "ORVClientActionMastheadPath LANG=C.UTF-8 ORVClientSystemRoot=" + ShellQuote(Root()) + " " +
        environ + " " + ShellQuote(VANTEL_PATH);
    for (const std::string& a : args)
      command += " " + ShellQuote(a);
    command += " " + (stdoutTo.empty() ? "> " + ShellQuote(dir.File("stdout")) : stdoutTo) +
               " 2> " + ShellQuote(dir.File("stderr"));
    // The shell stays (its memory with it) while the program runs: the program is not its
    // last command.
    if (!stdinFrom.empty())
      command += " " + stdinFrom + " 3<&-; exit $?";
    WriteFile(dir.File("stdout"), "");
    Outcome run;
    run.status = RunCommand(command);
    run.out = ReadFile(dir.File("stdout"));
    run.err = ReadFile(dir.File("stderr"));
    return run;
  }

  // The environment of each locale the program is run under: C, POSIX, C.UTF-8, and
  // en_US.ISO-8859-1 and en_US.UTF-8 made by localedef (made marks these two).
  struct Locale {
    std::string environment;
    bool made;
  };
  std::vector<Locale> EveryLocale() {
    if (!localesTried_) {
      localesTried_ = true;
      localesMade_ =
          HaveTool("localedef") &&
          RunCommand("localedef -i en_US -f ISO-8859-1 " +
                     ShellQuote(locales_.File("en_US.ISO-8859-1")) + " >/dev/null 2>&1") == 0 &&
          RunCommand("localedef -i en_US -f UTF-8 " + ShellQuote(locales_.File("en_US.UTF-8")) +
                     " >/dev/null 2>&1") == 0;
    }
    const std::string path = "LOCPATH=" + ShellQuote(locales_.Path());
    return {{"LC_ALL=C", false},
            {"LC_ALL=POSIX", false},
            {"LC_ALL=C.UTF-8", false},
            {path + " LC_ALL=en_US.ISO-8859-1", true},
            {path + " LC_ALL=en_US.UTF-8", true}};
  }
  // The questions, written to the question file "q" of the work folder, answered in one run:
  // status 0, only the masthead line on standard error, each question and its answer.
  void ExpectAnswered(const std::vector<std::pair<std::string, std::string>>& asked);
  // The question file "q" of the work folder answered under each locale of EveryLocale:
  // status 0, only the masthead line on standard error, and the answers given.
  void ExpectAnswersUnderEveryLocale(const std::string& answers);
  // For a made locale: skips (or fails under CI) when localedef could not make them. Call it
  // last in a table's loop, since a skip ends the test.
  void RequireMade(const Locale& locale) {
    if (locale.made)
      ORV_REQUIRE_PEER(localesMade_,
                       "the locales en_US.ISO-8859-1 and en_US.UTF-8 made by localedef "
                       "(locales package)");
  }
  // Starts vantel in the work folder with args, environ added before it and the shell's
  // redirections after them, its descriptor onto the pipe's end and SIGPIPE handled as
  // sigpipe says. The child's process, or -1 where the fork failed.
  pid_t StartOnPipe(const std::vector<std::string>& args, const std::string& environ,
                    const std::string& redirections, int end, int onto,
                    void (*sigpipe)(int) = SIG_DFL) {
    std::string command = "cd " + ShellQuote(work_) +
                          " && exec env -u LC_ALL -u ORVClientActionMastheadPath " +
                          "LANG=C.UTF-8 ORVClientSystemRoot=" + ShellQuote(Root()) + " " + environ +
                          " " + ShellQuote(VANTEL_PATH);
    for (const std::string& a : args)
      command += " " + ShellQuote(a);
    command += " " + redirections;
    const pid_t pid = ::fork();
    if (pid == 0) {
      ::signal(SIGPIPE, sigpipe);
      ::dup2(end, onto);
      ::execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
      ::_exit(127);
    }
    return pid;
  }
  // The environment that makes the reads of path fail from byte at on, each read giving at
  // most piece bytes (0: as asked).
  static std::string ReadFaults(const std::string& path, std::size_t at, std::size_t piece = 0) {
    return "LD_PRELOAD=" + ShellQuote(VANTEL_READ_FAULTS) +
           " ASAN_OPTIONS=\"${ASAN_OPTIONS:+$ASAN_OPTIONS:}verify_asan_link_order=0\"" +
           " ORV_READ_FAULT_PATH=" + ShellQuote(path) + " ORV_READ_FAULT_AT=" + std::to_string(at) +
           " ORV_READ_FAULT_PIECE=" + std::to_string(piece);
  }

  TempFolder dir;
  // The folder vantel runs in.
  std::string work_ = dir.File("work");

 private:
  TempFolder locales_;
  bool localesTried_ = false;
  bool localesMade_ = false;
};

const char kNoMasthead[] = "ORVClientActionMastheadPath not set and no masthead found\n";

void Vantel::ExpectAnswered(const std::vector<std::pair<std::string, std::string>>& asked) {
  std::string questions, wanted;
  for (const auto& [question, answer] : asked) {
    questions += "Q: " + question + "\n";
    wanted += "Q: " + question + "\n" + answer + "\n\n";
  }
  WriteFile(Work("q"), questions);
  Outcome run = Start({"q"}, "");
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.err, kNoMasthead);
  EXPECT_EQ(run.out, wanted);
}

void Vantel::ExpectAnswersUnderEveryLocale(const std::string& answers) {
  for (const Locale& locale : EveryLocale()) {
    SCOPED_TRACE(locale.environment);
    RequireMade(locale);
    Outcome run = Start({"q"}, "", locale.environment);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.err, kNoMasthead);
    EXPECT_EQ(run.out, answers);
  }
}

const char kUsage[] =
    "   vantel [-t] [-showtypes] [-o output-file name] [zero or more input-file names]\n"
    "        -t displays execution time in non-interactive mode\n"
    "        -showtypes shows the result type of each query on a line prefixed by \"I:\"\n"
    "        -help prints this message.\n";

// Drops the value of every "T: " line (the time differs from run to run), keeping the tag.
std::string WithoutTimes(const std::string& text) {
  std::string result;
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t end = text.find('\n', at);
    std::string line = text.substr(at, end == std::string::npos ? std::string::npos : end - at);
    bool timed = line.rfind("T: ", 0) == 0 || line.find("Q: T: ") != std::string::npos;
    if (timed) {
      std::size_t tag = line.find("T: ");
      bool digits = line.size() > tag + 3;
      for (std::size_t i = tag + 3; i < line.size(); ++i)
        digits = digits && line[i] >= '0' && line[i] <= '9';
      if (digits)
        line = line.substr(0, tag + 3) + "<us>";
    }
    result += line;
    if (end == std::string::npos)
      break;
    result += "\n";
    at = end + 1;
  }
  return result;
}

}  // namespace

TEST_F(Vantel, EveryExitStatus) {
  WriteFile(Work("q.txt"), "Q: 1+1\n");
  const std::string hash = "Q: sha1 of file \"" + Work("q.txt") + "\"\n";
  WriteFile(Work("hash.txt"), "Q: 1+1\n" + hash + "Q: 2+2\n");
  struct Case {
    const char* name;
    std::vector<std::string> args;
    std::string config;       // the agent's settings file; empty: none
    std::string environment;  // added before the program
    int status;
    std::string err;  // the whole standard error
    std::string out;  // the whole standard output
  } cases[] = {
      {"help", {"-help"}, "", "", 1, kUsage, ""},
      {"help after and before files: no file is read",
       {"nofile", "-help", "q.txt"},
       "",
       "",
       1,
       kUsage,
       ""},
      {"a mode run to its end", {"q.txt"}, "", "", 0, kNoMasthead, "Q: 1+1\nA: 2\n\n"},
      {"an empty storage setting",
       {"q.txt"},
       "\n[Software\\Velkor\\RazovazevuDedoro\\GlobalOptions]\nStoragePath                    = "
       "\"\"\n",
       "",
       255,
       "Error: Can't find data location.\n",
       ""},
      {"an output file that cannot be opened: the answers go to standard output",
       {"-o", "no/such/folder/answers", "q.txt"},
       "",
       "",
       0,
       kNoMasthead,
       "Q: 1+1\nA: 2\n\n"},
      {"an output file in a folder that does not exist, interactively",
       {"-o", "/no/such/folder/answers"},
       "",
       "",
       0,
       kNoMasthead,
       "Q: \n"},
      {"no crypto library: a question that needs none is answered",
       {"q.txt"},
       "",
       "ORV_LIBPATH=/nonexistent-library-folder",
       0,
       kNoMasthead,
       "Q: 1+1\nA: 2\n\n"},
      {"no crypto library: the first question that needs it ends the run",
       {"hash.txt", "q.txt"},
       "",
       "ORV_LIBPATH=/nonexistent-library-folder",
       255,
       std::string(kNoMasthead) + "Missing library: Dynamic library failed to load "
                                  "(/nonexistent-library-folder/libcrypto.so.3): "
                                  "/nonexistent-library-folder/libcrypto.so.3: "
                                  "cannot open shared object file: No such file or directory\n",
       "Q: 1+1\nA: 2\n\n" + hash},
      {"a masthead path that names no file is still used",
       {"q.txt"},
       "",
       "ORVClientActionMastheadPath=/nonexistent/masthead",
       0,
       "ORVClientActionMastheadPath set, using /nonexistent/masthead\n",
       "Q: 1+1\nA: 2\n\n"},
      {"a masthead that cannot be read leaves FIPS mode off",
       {"q.txt"},
       "",
       "MASTHEAD",
       0,
       "Default masthead location, using " + Root() +
           "/etc/opt/ORVClient/actionsite.azqm\n"
           "Unable to open masthead for FIPS mode, defaulting to disabled\n",
       "Q: 1+1\nA: 2\n\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RunCommand("rm -rf " + ShellQuote(Root() + "/etc"));
    if (c.environment == "MASTHEAD") {
      RunCommand("mkdir -p " + ShellQuote(Root() + "/etc/opt/ORVClient"));
      WriteFile(Root() + "/etc/opt/ORVClient/actionsite.azqm", "no signed message\r\n\r\n");
    }
    if (!c.config.empty())
      WriteFile(Root() + "/" + kConfig, c.config);
    else
      RunCommand("rm -f " + ShellQuote(Root() + "/" + kConfig));
    Outcome run = Start(c.args, "", c.environment == "MASTHEAD" ? "" : c.environment);
    EXPECT_EQ(run.status, c.status);
    EXPECT_EQ(run.err, c.err);
    EXPECT_EQ(run.out, c.out);
  }
}

// A FIPS mode that the setting requires is entered at the start, whatever the questions: one
// that cannot be entered (no FIPS provider where the library looks for it) ends the run there
// with the start-up's message, before any answer. A mode the masthead only wishes waits for
// the first question that uses the library, which tells the failure to enter it, and the run
// goes on out of FIPS mode.
TEST_F(Vantel, ARequiredFipsModeThatCannotBeEnteredEndsTheRunAtItsStart) {
  WriteFile(Work("q.txt"), "Q: 1+1\nQ: \"a\" & \"b\"\n");
  WriteFile(Work("hash.txt"), "Q: 1+1\nQ: sha1 of file \"" + Work("q.txt") + "\"\nQ: 2+2\n");
  RunCommand("mkdir -p " + ShellQuote(dir.File("no-modules")));
  WriteFile(dir.File("fips-masthead"), Masthead("x-orv-require-fips-cryptography: 1\r\n"));
  const std::string noProvider = "OPENSSL_MODULES=" + ShellQuote(dir.File("no-modules"));
  const std::string wishedBy =
      "ORVClientActionMastheadPath set, using " + dir.File("fips-masthead") + "\n";
  const std::string failed = " (ORV_FIPS_mode_set_Failed)\n";
  struct Case {
    const char* name;
    const char* file;
    bool required;  // the setting requires the mode; else the masthead wishes it
    int status;
    std::string start;  // what standard error begins with
    bool failureTold;   // a FIPS failure line ends standard error
    bool answered;      // the answers are those of a run out of FIPS mode
  } cases[] = {
      {"required, no question uses the library", "q.txt", true, 255,
       std::string(kNoMasthead) + "Cryptographic module failed to initialize required FIPS mode:",
       true, false},
      {"required, a question uses the library", "hash.txt", true, 255,
       std::string(kNoMasthead) + "Cryptographic module failed to initialize required FIPS mode:",
       true, false},
      {"wished, no question uses the library", "q.txt", false, 0, wishedBy, false, true},
      {"wished, a question uses the library", "hash.txt", false, 0,
       wishedBy + "Cryptographic module failed to enter optional FIPS mode:", true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RunCommand("rm -f " + ShellQuote(Root() + "/" + kConfig));
    const Outcome plain = Start({c.file}, "");
    ASSERT_EQ(plain.status, 0) << plain.err;
    if (c.required)
      WriteFile(Root() + "/" + kConfig,
                ClientSettingText("_ORVClient_Cryptography_FipsMode", "required"));
    const std::string wish =
        c.required ? "" : "ORVClientActionMastheadPath=" + ShellQuote(dir.File("fips-masthead"));
    const Outcome run = Start({c.file}, "", noProvider + " " + wish);
    EXPECT_EQ(run.status, c.status);
    EXPECT_EQ(run.err.compare(0, c.start.size(), c.start), 0) << run.err;
    const bool told = run.err.size() > c.start.size() + failed.size() &&
                      run.err.compare(run.err.size() - failed.size(), failed.size(), failed) == 0;
    EXPECT_EQ(told, c.failureTold) << run.err;
    if (!c.failureTold) {
      EXPECT_EQ(run.err, c.start);
    }
    EXPECT_EQ(run.out, c.answered ? plain.out : "");
  }
}

TEST_F(Vantel, InteractiveLinesThroughAPipe) {
  // The content encoding cannot hold the CJK character: that line gets the error, the
  // next line is evaluated; the last one has no line feed and is never asked.
  WriteFile(Root() + "/" + kConfig,
            ClientSettingText("_ORVClient_ZqfEncoding_IANAName", "windows-1252"));
  Outcome run = Start({"-showtypes"}, "1+1\n\"caf\xc3\xa9\"\n\"\xe6\x97\xa5\"\nfoo bar\n2 * 3");
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.err, kNoMasthead);
  EXPECT_EQ(WithoutTimes(run.out),
            "Q: A: 2\nT: <us>\nI: integer\n\n"
            "Q: A: caf\xc3\xa9\nT: <us>\nI: string\n\n"
            "Q: E: Relevance expressions are restricted to ZQF character set. Invalid character: "
            "\\x65E5\n"
            "Q: E: The operator \"foo bar\" is not defined.\n\n"
            "Q: \n");
}

TEST_F(Vantel, AnUnfinishedLastLineIsNotAnswered) {
  struct Case {
    const char* input;
    const char* out;
  } cases[] = {
      {"1+1\n4+4", "Q: A: 2\nT: <us>\n\nQ: \n"},
      {"4+4", "Q: \n"},
      {"1+1\n4+4\n", "Q: A: 2\nT: <us>\n\nQ: A: 8\nT: <us>\n\nQ: \n"},
      {"1+1\r", "Q: A: 2\nT: <us>\n\nQ: \n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input);
    Outcome run = Start({}, c.input);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(WithoutTimes(run.out), c.out);
  }
}

TEST_F(Vantel, InteractiveEndOfInputAtTheFirstPromptAndOutputToAFile) {
  Outcome empty = Start({}, "");
  EXPECT_EQ(empty.status, 0);
  EXPECT_EQ(empty.out, "Q: \n");

  Outcome toFile = Start({"-o", "answers"}, "1+1\n");
  EXPECT_EQ(toFile.status, 0);
  // The answers go to the file; standard output keeps only the line feed at the end.
  EXPECT_EQ(toFile.out, "\n");
  EXPECT_EQ(WithoutTimes(ReadFile(Work("answers"))), "Q: A: 2\nT: <us>\n\nQ: ");
}

// The program ends without its static objects' destructors: in every mode its answers are
// whole on standard output or in the "-o" file, which replaces a file already there, its
// status is the mode's, and the folder it made for the DMI snapshot below TMPDIR is gone.
TEST_F(Vantel, TheEndLeavesEveryOutputWholeAndNoFolderOfItsOwn) {
  const std::string tmp = dir.File("tmp");
  ASSERT_EQ(RunCommand("mkdir -p " + ShellQuote(tmp)), 0);
  std::string table = dmi_fixture::SampleTable();
  std::string dump = dmi_fixture::EntryPoint3(3, 2, uint32_t(table.size()), 32);
  dump.resize(32, '\0');
  WriteFile(dir.File("dump.bin"), dump + table);
  const std::string environ =
      "TMPDIR=" + ShellQuote(tmp) + " VANTELDmiDumpBinPath=" + ShellQuote(dir.File("dump.bin"));
  const std::string question = "vendor of bios_information of dmi";
  WriteFile(Work("questions"), "Q: " + question + "\nQ: 1 + 2\n");
  const std::string fileAnswers = "Q: " + question + "\nA: Example Firmware\n\nQ: 1 + 2\nA: 3\n\n";
  const std::string typedAnswers = "Q: A: Example Firmware\nT: <us>\n\nQ: A: 3\nT: <us>\n\nQ: ";
  struct Case {
    const char* name;
    std::vector<std::string> args;
    std::string input;
    std::string out;      // standard output, times dropped
    std::string answers;  // the "-o" file, times dropped; none without "-o"
  } cases[] = {
      {"question file", {"questions"}, "", fileAnswers, ""},
      {"question file to -o", {"-o", "answers", "questions"}, "", "", fileAnswers},
      {"interactive", {}, question + "\n1 + 2\n", typedAnswers + "\n", ""},
      {"interactive to -o", {"-o", "answers"}, question + "\n1 + 2\n", "\n", typedAnswers},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // An earlier answer file, longer than any answers here: "-o" replaces it whole.
    const std::string earlier = std::string(4 * fileAnswers.size(), 'x') + "\n";
    WriteFile(Work("answers"), earlier);
    Outcome run = Start(c.args, c.input, environ);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(WithoutTimes(run.out), c.out);
    EXPECT_EQ(WithoutTimes(ReadFile(Work("answers"))), c.answers.empty() ? earlier : c.answers);
    EXPECT_EQ(run.err,
              std::string(kNoMasthead) + "Using DumpBin file '" + dir.File("dump.bin") + "'\n");
    EXPECT_EQ(CommandOutput("ls -A " + ShellQuote(tmp)), "") << "left below TMPDIR";
  }
}

// Question files in a folder of the build folder and in one on tmpfs: file systems differ in
// what they make of a folder opened as a file.
TEST_F(Vantel, QuestionFiles) {
  FileSystemFolders places;
  for (const std::string& folder : places.Paths()) {
    SCOPED_TRACE(folder);
    work_ = folder;
    AnswerQuestionFiles();
  }
  if (!places.TmpfsMissing().empty())
    GTEST_SKIP() << places.TmpfsMissing();
}

void Vantel::AnswerQuestionFiles() {
  WriteFile(Work("first"),
            "Q: 1+1\nx-relevant-when: 2 > 1\nA: an earlier answer\nComment line\n"
            "E: an earlier error\nq: \"last\"");
  WriteFile(Work("-o"), "Q: 3\n");
  WriteFile(Work("-x"), "plain text\nonly\n");
  struct Case {
    const char* name;
    std::vector<std::string> args;
    std::string out;
    std::string err;
    std::string file;  // what "answers" holds afterwards
    int status = 0;
  } cases[] = {
      {"question lines answered, answer lines dropped, other lines copied",
       {"first"},
       "Q: 1+1\nA: 2\n\nQ: 2 > 1\nA: True\n\nComment line\nQ: \"last\"\nA: last\n\n",
       kNoMasthead,
       ""},
      {"-t and -showtypes",
       {"-t", "-showtypes", "first"},
       "Q: 1+1\nA: 2\nT: <us>\nI: integer\n\nQ: 2 > 1\nA: True\nT: <us>\nI: boolean\n\n"
       "Comment line\nQ: \"last\"\nA: last\nT: <us>\nI: string\n\n",
       kNoMasthead,
       ""},
      {"a missing file is reported, the others are read, the status stays; -x is a file",
       {"missing", "-x", "-o"},
       "plain text\nonly\nQ: 3\nA: 3\n\n",
       std::string(kNoMasthead) + "missing: No such file or directory\n",
       ""},
      {"a folder cannot be read as a question file",
       {"-x", "."},
       "plain text\nonly\n",
       std::string(kNoMasthead) + ".: Is a directory\n",
       ""},
      {"-o in a folder that does not exist: the answers go to standard output",
       {"-o", "no/such/folder/answers", "-x", "-o"},
       "plain text\nonly\nQ: 3\nA: 3\n\n",
       kNoMasthead,
       ""},
      {"-o takes the next name; a later one wins",
       {"-o", "ignored", "-o", "answers", "-x"},
       "",
       kNoMasthead,
       "plain text\nonly\n"},
      {"a file that cannot seek (a pipe) is read",
       {"/dev/stdin", "-o"},
       "Q: 1+1\nA: 2\n\nQ: 3\nA: 3\n\n",
       kNoMasthead,
       ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RunCommand("rm -f " + ShellQuote(Work("answers")) + " " + ShellQuote(Work("ignored")));
    // Standard input is read only as the file /dev/stdin.
    Outcome run = Start(c.args, "Q: 1+1\n");
    EXPECT_EQ(run.status, c.status);
    EXPECT_EQ(WithoutTimes(run.out), c.out);
    EXPECT_EQ(run.err, c.err);
    if (!c.file.empty()) {
      EXPECT_EQ(ReadFile(Work("answers")), c.file);
    }
  }
}

// The copy of a question file that cannot seek is a temporary file: under a system root it
// is made below the root, never in the machine's /var/tmp, and removed afterwards.
TEST_F(Vantel, TheCopyOfAPipedQuestionFileIsMadeBelowTheSystemRoot) {
  Outcome run = Start({"/dev/stdin"}, "Q: 1+1\n");
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out, "Q: 1+1\nA: 2\n\n");
  struct stat status;
  ASSERT_EQ(::stat((Root() + "/var/tmp").c_str(), &status), 0)
      << "no temporary folder below the root";
  EXPECT_EQ(CommandOutput("ls -A " + ShellQuote(Root() + "/var/tmp")), "");
}

TEST_F(Vantel, AnswersForTheClientFromTheAgentsFolders) {
  // The agent's storage folder with its data folder, as the agent leaves them.
  RunCommand("mkdir -p " + ShellQuote(Root() + "/var/opt/ORVClient/__ORVData"));
  WriteFile(Work("client"),
            "Q: name of client\n"
            "Q: brand of client\n"
            "Q: build target of client\n"
            "Q: version of client\n"
            "Q: name of data folder of client\n"
            "Q: names of modules\n"
            "Q: version string \"ProductVersion\" of module \"HostApplication\"\n"
            "Q: exists module \"hostapplication\"\n"
            "Q: registration address of client\n"
            "Q: last command time of client\n"
            "Q: authenticating of client\n"
            "Q: character sets of client\n");
  Outcome run = Start({"client"}, "");
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out,
            "Q: name of client\nA: vantel\n\n"
            "Q: brand of client\nA: Velkor\n\n"
            "Q: build target of client\nA: Linux x86_64\n\n"
            "Q: version of client\nA: 10.0.14.63\n\n"
            "Q: name of data folder of client\nA: __ORVData\n\n"
            "Q: names of modules\nA: HostApplication\n\n"
            "Q: version string \"ProductVersion\" of module \"HostApplication\"\n"
            "A: 10.0.14.63\n\n"
            "Q: exists module \"hostapplication\"\nA: False\n\n"
            // The agent alone knows how it registered, when it took commands, how it
            // authenticates and which character sets it uses.
            "Q: registration address of client\nE: No inspector context.\n\n"
            "Q: last command time of client\nE: No inspector context.\n\n"
            "Q: authenticating of client\nE: No inspector context.\n\n"
            "Q: character sets of client\nE: No inspector context.\n\n");
}

TEST_F(Vantel, QuestionFileLinesAreDecodedOnce) {
  // UTF-8 question files under a windows-1252 content encoding: "\xc3\xa9" is one character,
  // and a message's "%" is escaped as a value's.
  WriteFile(Root() + "/" + kConfig,
            ClientSettingText("_ORVClient_ZqfEncoding_IANAName", "windows-1252"));
  WriteFile(Work("q"),
            "Q: length of \"\xc3\xa9\"\nQ: \"\xc3\xa9\"\nQ: \"100%\"\n"
            "Q: \"\xe6\x97\xa5\" = character 63\nQ: 2\n");
  Outcome run = Start({"q"}, "");
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.err, kNoMasthead);
  EXPECT_EQ(run.out,
            "Q: length of \"\xc3\xa9\"\nA: 1\n\nQ: \"\xc3\xa9\"\nA: \xc3\xa9\n\n"
            "Q: \"100%\"\nE: A string constant had an improper %25-sequence.\n\n"
            "E: Relevance expressions are restricted to ZQF character set. Invalid character: "
            "\\x65E5\nQ: 2\nA: 2\n\n");
}

TEST_F(Vantel, AQuestionLineThatDoesNotDecodeIsToldOfAndTheFileGoesOn) {
  // A raw byte that is no UTF-8 under a UTF-8 locale, in the middle of three questions and
  // in a line longer than a read; a second file is read all the same.
  WriteFile(Work("q"), "Q: length of \"hello\"\nQ: length of \"h\xe9llo\"\nQ: 1+1\n" +
                           std::string("Q: \"") + std::string(3000, 'x') + "\xe9\"\nQ: 2\n");
  WriteFile(Work("r"), "Q: 3\n");
  Outcome run = Start({"q", "r"}, "");
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.err, kNoMasthead);
  const std::string invalid =
      "E: Relevance expressions are restricted to ZQF character set. Invalid character: "
      "\\xE9\n";
  EXPECT_EQ(run.out, "Q: length of \"hello\"\nA: 5\n\n" + invalid + "Q: 1+1\nA: 2\n\n" + invalid +
                         "Q: 2\nA: 2\n\nQ: 3\nA: 3\n\n");
}

// Answers are converted from UTF-8 to the local encoding, the code set of the locale (UTF-8
// under each but the ISO-8859-1 one; C and POSIX start as C.UTF-8): a value the content
// encoding (ISO-8859-1) cannot hold is answered all the same, in the middle of a listing, as
// the co-process answers it. Question lines are read in the local encoding too, so a Latin-1
// byte is no character under a UTF-8 locale and the character itself under ISO-8859-1, where
// every other answer is the same bytes (each byte of a UTF-8 name is a character there).
TEST_F(Vantel, AnswersAreInTheLocalEncodingUnderEveryLocale) {
  WriteFile(Root() + "/" + kConfig,
            ClientSettingText("_ORVClient_ZqfEncoding_IANAName", "ISO-8859-1"));
  const std::string folder = Work("names");
  RunCommand("mkdir -p " + ShellQuote(folder));
  for (const char* name :
       {"abc.txt", "e\xcc\x81.txt", "\xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e.txt", "zz.txt"})
    WriteFile(folder + "/" + name, "");
  WriteFile(Work("q"), "Q: names of files of folder \"" + folder +
                           "\"\nQ: \"caf\xc3\xa9\" & \"!\"\nQ: \"caf\xe9\"\nQ: 1+1\n"
                           "Q: \"caf\" & character 233\nQ: 2+2\n");
  const std::string invalid =
      "E: Relevance expressions are restricted to ZQF character set. Invalid character: "
      "\\xE9\n";
  const std::string latin1 = "Q: \"caf\xe9\"\nA: caf\xe9\n\n";
  const std::string rest =
      "Q: \"caf\xc3\xa9\" & \"!\"\nA: caf\xc3\xa9!\n\n{e9}"
      "Q: 1+1\nA: 2\n\n"
      // A value whose bytes are no text has no characters to convert: the
      // answers around it stay text.
      "Q: \"caf\" & character 233\nE: Transcoding Failure of result\n\n"
      "Q: 2+2\nA: 4\n\n";
  for (const Locale& c : EveryLocale()) {
    SCOPED_TRACE(c.environment);
    // Last in the table: a skip or failure here ends the test.
    RequireMade(c);
    Outcome run = Start({"q"}, "", c.environment);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.err, kNoMasthead);
    // The folder's order is the file system's; the names are compared as a set.
    std::string out = run.out;
    for (const char* name : {"A: abc.txt\n", "A: e\xcc\x81.txt\n", "A: zz.txt\n",
                             "A: \xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e.txt\n"}) {
      const std::size_t at = out.find(name);
      ASSERT_NE(at, std::string::npos) << name << " in\n" << run.out;
      out.erase(at, std::strlen(name));
    }
    std::string wanted = rest;
    wanted.replace(wanted.find("{e9}"), 4,
                   c.environment.find("ISO-8859-1") != std::string::npos ? latin1 : invalid);
    EXPECT_EQ(out, "Q: names of files of folder \"" + folder + "\"\n\n" + wanted);
  }
}

// A read that fails is no end of the file. A question file that cannot be read is told of
// on standard error and the next file is answered; a digest or the lines of such a file are
// its file error, never the answers of an empty file. A message's "%" is escaped as a value's.
TEST_F(Vantel, AFailedReadIsAnErrorAndNoEmptyFile) {
  const std::string error =
      "E: The expression could not be evaluated: File error \"FileIOError\" on "
      "\"/proc/self/mem\" : \"Error 0x5%25: Unknown\"\n\n";
  const char* questions[] = {"sha1",
                             "sha256",
                             "md5",
                             "number of lines",
                             "lines",
                             "line 1",
                             "number of lines containing \"a\"",
                             "key \"a\""};
  std::string file, answers;
  for (const char* question : questions) {
    const std::string text = std::string(question) + " of file \"/proc/self/mem\"";
    file += "Q: " + text + "\n";
    answers += "Q: " + text + "\n" + error;
  }
  WriteFile(Work("q"), file);
  Outcome run = Start({"/proc/self/mem", "q"}, "");
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.err, std::string(kNoMasthead) + "/proc/self/mem: Input/output error\n");
  EXPECT_EQ(run.out, answers);
}

// A question file whose reads fail part way, as a disk that loses a block: every whole line
// read before the failure is answered, the question they left open too, the file is told of
// on standard error, and the next file starts on a line of its own.
TEST_F(Vantel, AQuestionFileCutByAFailedReadHasItsWholeLinesAnswered) {
  // 1,000 questions of 14 bytes each.
  std::string many;
  for (int i = 0; i < 1000; ++i)
    many += "Q: " + std::to_string(1000000000 + i) + "\n";
  const auto answered = [](int n) {
    std::string answers;
    for (int i = 0; i < n; ++i) {
      const std::string number = std::to_string(1000000000 + i);
      answers += "Q: " + number + "\nA: " + number + "\n\n";
    }
    return answers;
  };
  const std::string next = "Q: 1+1\nA: 2\n\n";
  WriteFile(Work("r"), "Q: 1+1\n");
  struct Case {
    const char* name;
    std::string text;
    std::size_t at;     // the byte the reads fail from
    std::size_t piece;  // the most a read gives; 0: as asked
    bool toFile;        // with "-o answers"
    std::string out;
    bool piped = false;  // read as /dev/stdin, a pipe, in place of the file q
  } cases[] = {
      {"reads of 1,001 bytes failing from byte 5,000: the 357 whole lines", many, 5000, 1001, false,
       answered(357) + next},
      {"the same into an answer file", many, 5000, 1001, true, answered(357) + next},
      {"a failure at a line's end", many, 14 * 200, 0, false, answered(200) + next},
      {"a failure after a question's continuation line", "Q: 1 +\n  2\nQ: 3\n", 11, 0, false,
       "Q: 1 + 2\nA: 3\n\n" + next},
      {"a line longer than a read, cut by the failure, is not asked",
       "Q: 1+1\nQ: \"" + std::string(5000, 'x') + "\"\nQ: 2\n", 3000, 0, false, next + next},
      {"every read fails", many, 0, 0, false, next},
      {"a pipe, whose copy keeps the whole lines", many, 5000, 1001, false, answered(357) + next,
       true},
      {"a pipe cut after a line's end", many, 14 * 200, 0, false, answered(200) + next, true},
  };
  for (const Locale& locale : EveryLocale()) {
    SCOPED_TRACE(locale.environment);
    RequireMade(locale);
    for (const Case& c : cases) {
      SCOPED_TRACE(c.name);
      WriteFile(Work("q"), c.text);
      RunCommand("rm -f " + ShellQuote(Work("answers")));
      const std::string file = c.piped ? "/dev/stdin" : "q";
      std::vector<std::string> args = {file, "r"};
      if (c.toFile)
        args.insert(args.begin(), {"-o", "answers"});
      Outcome run =
          Start(args, c.piped ? c.text : "",
                locale.environment + " " + ReadFaults(c.piped ? file : Work("q"), c.at, c.piece));
      EXPECT_EQ(run.status, 0);
      EXPECT_EQ(run.err, std::string(kNoMasthead) + file + ": Input/output error\n");
      EXPECT_EQ(c.toFile ? ReadFile(Work("answers")) : run.out, c.out);
    }
  }
}

// Standard input that cannot be read is said after the retries, as a question file that
// cannot be read is, and the mode ends as at the end of input, with status 0 as for such a
// file.
TEST_F(Vantel, StandardInputThatCannotBeReadIsSaid) {
  struct Case {
    const char* redirection;
    const char* reason;
  } cases[] = {
      {"<&-", "Bad file descriptor"},
      {"< .", "Is a directory"},
      // The shell's memory at address 0, which no read can give.
      {"<&3", "Input/output error"},
  };
  for (const Locale& locale : EveryLocale()) {
    SCOPED_TRACE(locale.environment);
    RequireMade(locale);
    for (const Case& c : cases) {
      SCOPED_TRACE(c.redirection);
      Outcome run = Start({}, "", locale.environment, "", c.redirection);
      EXPECT_EQ(run.status, 0);
      EXPECT_EQ(run.err, std::string(kNoMasthead) + "standard input: " + c.reason + "\n");
      EXPECT_EQ(run.out, "Q: \n");
    }
  }
  // A standard input that ends is no failure.
  Outcome run = Start({}, "1+1\n");
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.err, kNoMasthead);
}

// The variables of a file whose read fails part way: those read before it, then the file
// error with the system's reason, as every other reader of files gives it.
TEST_F(Vantel, TheVariablesOfAFileCutByAFailedReadEndInItsFileError) {
  std::string text = "[s]\n";
  std::size_t cut = 0;
  for (int i = 0; i < 1000; ++i) {
    if (i == 500)
      cut = text.size() + 3;
    text += "v" + std::to_string(i) + "=" + std::to_string(i) + "\n";
  }
  WriteFile(Work("mid.txt"), text);
  WriteFile(Work("q"), "Q: variables of file \"mid.txt\"\nQ: 1+1\n");
  std::string answers = "Q: variables of file \"mid.txt\"\n";
  for (int i = 0; i < 500; ++i)
    answers += "A: [s].v" + std::to_string(i) + "=" + std::to_string(i) + "\n";
  answers +=
      "E: The expression could not be evaluated: File error \"FileIOError\" on \"mid.txt\" : "
      "\"Error 0x5%25: Unknown\"\n\nQ: 1+1\nA: 2\n\n";
  for (const Locale& locale : EveryLocale()) {
    SCOPED_TRACE(locale.environment);
    RequireMade(locale);
    for (std::size_t piece : {std::size_t(0), std::size_t(1001)}) {
      SCOPED_TRACE(piece);
      Outcome run =
          Start({"q"}, "", locale.environment + " " + ReadFaults(Work("mid.txt"), cut, piece));
      EXPECT_EQ(run.status, 0);
      EXPECT_EQ(run.err, kNoMasthead);
      EXPECT_EQ(run.out, answers);
    }
  }
}

// A line is one line however long: every reader of lines takes it whole, at and past the
// sizes of the pieces it reads in (2,048 bytes for lines, 65,536 for sections and keys,
// 32,768 for content, 65,536 for variables, and 2,046, where a reader of variables in fixed
// pieces would cut), so no line counts as several.
TEST_F(Vantel, LinesAreReadWholeAtAndPastEveryReadersPiece) {
  std::string questions, answers;
  const auto ask = [&](const std::string& question, const std::string& answer) {
    questions += "Q: " + question + "\n";
    answers += "Q: " + question + "\nA: " + answer + "\n\n";
  };
  for (std::size_t n : {2047, 2048, 2049, 5000}) {
    const std::string name = "lines" + std::to_string(n);
    WriteFile(Work(name), std::string(n, 'a') + "\nb\n");
    ask("number of lines of file \"" + name + "\"", "2");
    ask("length of line 1 of file \"" + name + "\"", std::to_string(n));
    ask("line 2 of file \"" + name + "\"", "b");
    ask("number of lines containing \"b\" of file \"" + name + "\"", "1");
  }
  for (std::size_t n : {65535, 65536, 65537, 70002}) {
    const std::string name = "keys" + std::to_string(n);
    // The line "k=v..." of n bytes before its line feed, in a section.
    WriteFile(Work(name), "[s]\nk=" + std::string(n - 2, 'v') + "\nafter=1\n");
    ask("length of key \"k\" of file \"" + name + "\"", std::to_string(n - 2));
    ask("length of key \"k\" of section \"s\" of file \"" + name + "\"", std::to_string(n - 2));
    ask("key \"after\" of file \"" + name + "\"", "1");
  }
  for (std::size_t at : {32762, 32763, 32765, 32768, 40000}) {
    // "needle" at byte at of one long line: at 32,762 it ends at the 32,768-byte boundary,
    // at 32,763 and 32,765 it spans it.
    const std::string name = "content" + std::to_string(at);
    WriteFile(Work(name), std::string(at, 'x') + "needle" + std::string(40000, 'y') + "\n");
    ask("content of file \"" + name + "\" contains \"needle\"", "True");
  }
  for (std::size_t n : {2044, 2046, 2047, 3000, 70002}) {
    // The line "k=v..." of n bytes: its variable ".k=v..." has n + 1 characters.
    const std::string name = "variables" + std::to_string(n);
    WriteFile(Work(name), "k=" + std::string(n - 2, 'v') + "\n");
    ask("length of variable of file \"" + name + "\"", std::to_string(n + 1));
    ask("number of variables of file \"" + name + "\"", "1");
  }
  WriteFile(Work("q"), questions);
  ExpectAnswersUnderEveryLocale(answers);
}

// A file of length 0 whose reads fail is no empty file: as a question file it is told of,
// and its lines are its file error.
TEST_F(Vantel, AnEmptyLookingFileWhoseReadsFailIsItsFileError) {
  WriteFile(Work("empty"), "");
  WriteFile(Work("q"), "Q: number of lines of file \"empty\"\n");
  for (const Locale& locale : EveryLocale()) {
    SCOPED_TRACE(locale.environment);
    RequireMade(locale);
    Outcome run =
        Start({"empty", "q"}, "", locale.environment + " " + ReadFaults(Work("empty"), 0));
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.err, std::string(kNoMasthead) + "empty: Input/output error\n");
    EXPECT_EQ(run.out,
              "Q: number of lines of file \"empty\"\n"
              "E: The expression could not be evaluated: File error \"FileIOError\" on "
              "\"empty\" : \"Error 0x5%25: Unknown\"\n\n");
  }
}

// An IPv4 address cast to "ipv4or6 address" is its mapped IPv6 form; 255.255.255.255, a
// mask the routes give, reads as an address of each type.
TEST_F(Vantel, AddressValuesAsTheQueryToolAnswersThem) {
  ExpectAnswered({
      {"(ipv4 address \"192.0.2.1\") as ipv4or6 address", "A: 0:0:0:0:0:ffff:c000:201"},
      {"ip version of ((ipv4 address \"192.0.2.1\") as ipv4or6 address)", "A: ipv6"},
      {"ipv4 address \"255.255.255.255\"", "A: 255.255.255.255"},
      {"ipv6 address \"255.255.255.255\"", "A: 255.255.255.255"},
      {"ipv4or6 address \"255.255.255.255\"", "A: 255.255.255.255"},
  });
}

// A zoned time of day of 100 hours of offset or more has a text: its first four hour digits,
// cut at 14 characters.
TEST_F(Vantel, AZonedTimeOfDayOf100HoursOrMoreHasItsTextCut) {
  ExpectAnswered({
      {"exists (zoned time_of_day \"10:10-9976\")", "A: True"},
      {"(zoned time_of_day \"10:10-9976\") as string", "A: 10:10:00 -1001"},
      {"zoned time_of_day \"10:10+9976\"", "A: 10:10:00 +1001"},
      {"zoned time_of_day \"10:10-9959\"", "A: 10:10:00 -9959"},
  });
}

// Texts that are no value, under every locale: a zone index directly after a closing "::"
// is no address in any text form, and a character reference with an "x" after the "#" is
// not decoded, where the "H;" form is.
TEST_F(Vantel, TextsThatAreNoAddressAndReferencesLeftAsTheyAreUnderEveryLocale) {
  std::string questions, wanted;
  auto ask = [&](const std::string& question, const std::string& answer) {
    questions += "Q: " + question + "\n";
    wanted += "Q: " + question + "\n" + answer + "\n\n";
  };
  for (const address_text_questions::Question& q :
       address_text_questions::ZoneAfterAClosingMarker())
    ask(q.text, q.exists ? "A: False" : "E: Singular expression refers to nonexistent object.");
  // An answer's "%" is escaped: the written text is the one refused above.
  ask("(ipv6 address \"fe80::0%25x\") as compressed string with zone index", "A: fe80::%25x");
  ask("(html \"&#x41;\") as decoded string", "A: &#x41;");
  ask("(html \"caf&#xe9;\") as decoded string", "A: caf&#xe9;");
  ask("(html \"&#41h;\") as decoded string", "A: &#41h;");
  ask("(html \"&#41H;&#65;\") as decoded string", "A: AA");
  WriteFile(Work("q"), questions);
  ExpectAnswersUnderEveryLocale(wanted);
}

// A run whose answers cannot be written: its arguments, input and redirection of standard
// output, and what it names as the place its answers could not be written to, and why.
struct UnwrittenAnswers {
  std::vector<std::string> args;
  std::string input;
  std::string stdoutTo;
  std::string err;
};

const std::string kNoSpace = ": No space left on device\n";

// The run ends with status 1, saying so on standard error.
void ExpectUnwritten(const Outcome& run, const UnwrittenAnswers& c) {
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err,
            std::string(kNoMasthead) + "vantel: the answers could not be written to " + c.err);
}

// Answers that cannot be written are not lost in silence: the run says so on standard error
// and ends with status 1, in each mode and for each way the output fails.
TEST_F(Vantel, AnswersThatCannotBeWrittenEndTheRunWithStatusOne) {
  WriteFile(Work("q"), "Q: 1+1\nQ: 2+2\n");
  const UnwrittenAnswers cases[] = {
      {{"q"}, "", "> /dev/full", "standard output" + kNoSpace},
      {{"-o", "/dev/full", "q"}, "", "", "/dev/full" + kNoSpace},
      {{}, "1+1\n", "> /dev/full", "standard output" + kNoSpace},
      {{"-o", "/dev/full"}, "1+1\n", "", "/dev/full" + kNoSpace},
      {{"q"}, "", ">&-", "standard output: Bad file descriptor\n"},
      {{}, "1+1\n", ">&-", "standard output: Bad file descriptor\n"},
  };
  for (const UnwrittenAnswers& c : cases) {
    SCOPED_TRACE(c.stdoutTo + " " + c.input);
    ExpectUnwritten(Start(c.args, c.input, "", c.stdoutTo), c);
  }
  // A file written to its end is a success.
  Outcome run = Start({"-o", Work("answers"), "q"}, "");
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.err, kNoMasthead);
  EXPECT_EQ(ReadFile(Work("answers")), "Q: 1+1\nA: 2\n\nQ: 2+2\nA: 4\n\n");
}

// Once the answers cannot be written, the rest of a question file is not asked: the
// vocabulary the run used (VANTELDumpInspectorsFilePath) holds nothing of the questions
// after the failure. The question open when it came is still ended.
TEST_F(Vantel, AnswersThatCannotBeWrittenLeaveTheRestOfTheFileUnasked) {
  WriteFile(Work("q"), "Q: 1+1\nQ: 2+2\nQ: number of lines of file \"q\"\nQ: 3+3\n");
  const std::string dump = Work("dump");
  struct Case {
    std::vector<std::string> args;
    std::string stdoutTo;
  } cases[] = {
      {{"q"}, "> /dev/full"},
      {{"-o", "/dev/full", "q"}, ""},
  };
  for (const Locale& locale : EveryLocale()) {
    SCOPED_TRACE(locale.environment);
    RequireMade(locale);
    for (const Case& c : cases) {
      SCOPED_TRACE(c.stdoutTo);
      RunCommand("rm -f " + ShellQuote(dump));
      Outcome run = Start(c.args, "",
                          locale.environment + " VANTELDumpInspectorsFilePath=" + ShellQuote(dump),
                          c.stdoutTo);
      EXPECT_EQ(run.status, 1);
      const std::string used = ReadFile(dump);
      EXPECT_NE(used.find("<integer> + <integer>"), std::string::npos) << used;
      EXPECT_EQ(used.find("file <string>"), std::string::npos) << used;
    }
  }
}

// Runs until something ends it: every combination of six 60-byte strings' bytes, none
// taken.
std::string EndlessQuestion() {
  const std::string bytes = "bytes of binary_string \"" + std::string(60, 'a') + "\"";
  std::string tuple = bytes;
  for (int i = 1; i < 6; ++i)
    tuple += ", " + bytes;
  return "number of (" + tuple + ") whose (false)";
}

// What runs a program for at most 60 seconds: a run that outlasts it ends with status 124.
const char kBounded[] = " timeout -k 5 60";

// Once the answers cannot be written, the question open at that moment ends too: an endless
// one does not keep the run going, in either mode.
TEST_F(Vantel, AnswersThatCannotBeWrittenEndTheQuestionOpenThen) {
  ORV_REQUIRE_TOOL("timeout");
  const std::string endless = EndlessQuestion();
  WriteFile(Work("first"), "Q: " + endless + "\nQ: 1+1\n");
  WriteFile(Work("second"), "Q: 1+1\nQ: " + endless + "\n");
  const UnwrittenAnswers cases[] = {
      {{"first"}, "", "> /dev/full", "standard output" + kNoSpace},
      {{"-o", "/dev/full", "first"}, "", "", "/dev/full" + kNoSpace},
      {{"second"}, "", "> /dev/full", "standard output" + kNoSpace},
      {{"-t", "-showtypes", "first", "second"}, "", "> /dev/full", "standard output" + kNoSpace},
      {{}, endless + "\n1+1\n", "> /dev/full", "standard output" + kNoSpace},
      {{"-o", "/dev/full"}, endless + "\n", "", "/dev/full" + kNoSpace},
  };
  for (const Locale& locale : EveryLocale()) {
    SCOPED_TRACE(locale.environment);
    RequireMade(locale);
    for (const UnwrittenAnswers& c : cases) {
      SCOPED_TRACE(c.args.empty() ? c.stdoutTo : c.args.back() + " " + c.stdoutTo);
      ExpectUnwritten(Start(c.args, c.input, locale.environment + kBounded, c.stdoutTo), c);
    }
  }
}

// Once the reader of the answers has gone, the question open then ends too, though nothing
// is written while it runs: an endless one does not keep the run going. What follows is a
// write to a pipe without a reader: the program ends by SIGPIPE, or, where it was started
// with SIGPIPE ignored, says that the answers could not be written, with status 1.
TEST_F(Vantel, AReaderGoneEndsTheQuestionOpenThen) {
  const std::string endless = EndlessQuestion();
  WriteFile(Work("endless"), "Q: " + endless + "\nQ: 1+1\n");
  WriteFile(Work("first"), "Q: 1+1\n");
  struct Case {
    std::vector<std::string> args;
    bool pipeIgnored;
    std::string err;  // after the masthead line, when SIGPIPE is ignored
  } cases[] = {
      {{"endless"}, false, ""},
      {{"-t", "-showtypes", "endless"}, false, ""},
      {{"first", "endless"}, false, ""},
      {{"-o", "/dev/stdout", "endless"}, false, ""},
      {{"endless"}, true, "vantel: the answers could not be written to standard output: "},
      {{"first", "endless"}, true, "vantel: the answers could not be written to standard output: "},
      {{"-o", "/dev/stdout", "endless"},
       true,
       "vantel: the answers could not be written to /dev/stdout: "},
  };
  for (const Locale& locale : EveryLocale()) {
    SCOPED_TRACE(locale.environment);
    RequireMade(locale);
    for (const Case& c : cases) {
      SCOPED_TRACE(c.args.back() + (c.pipeIgnored ? " SIGPIPE ignored" : "") +
                   (c.args.size() > 1 ? " " + c.args.front() : ""));
      int ends[2];
      ASSERT_EQ(::pipe2(ends, O_CLOEXEC), 0);
      const pid_t pid = StartOnPipe(c.args, locale.environment,
                                    "< /dev/null 2> " + ShellQuote(dir.File("stderr")), ends[1], 1,
                                    c.pipeIgnored ? SIG_IGN : SIG_DFL);
      ASSERT_GE(pid, 0);
      ::close(ends[1]);
      const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
      int status = -1;
      auto ended = [&] { return ::waitpid(pid, &status, WNOHANG) == pid; };
      // The reader leaves once the endless question's line has come: it is being asked.
      std::string seen;
      const std::string asked = "Q: " + endless + "\n";
      while (seen.find(asked) == std::string::npos && std::chrono::steady_clock::now() < deadline) {
        pollfd one{ends[0], POLLIN, 100};
        if (::poll(&one, 1, 100) <= 0)
          continue;
        char buffer[4096];
        const ssize_t got = ::read(ends[0], buffer, sizeof buffer);
        if (got <= 0)
          break;
        seen.append(buffer, std::size_t(got));
      }
      EXPECT_NE(seen.find(asked), std::string::npos) << seen;
      ::close(ends[0]);
      while (!ended() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
      if (status == -1) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, &status, 0);
        ADD_FAILURE() << "vantel did not end once its reader had gone";
        continue;
      }
      const std::string err = ReadFile(dir.File("stderr"));
      if (c.pipeIgnored) {
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << status;
        EXPECT_EQ(err, kNoMasthead + c.err + std::strerror(EPIPE) + "\n");
      } else {
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGPIPE) << status;
        EXPECT_EQ(err, kNoMasthead);
      }
    }
  }
}

// The processor time the process has used, in clock ticks; -1 once it cannot be read.
long ProcessorTicksOf(pid_t pid) {
  const std::string stat = ReadFile("/proc/" + std::to_string(pid) + "/stat");
  const std::size_t name = stat.rfind(')');
  if (name == std::string::npos)
    return -1;
  std::istringstream fields(stat.substr(name + 2));
  std::string field;
  long user = -1, system = -1;
  for (int i = 3; i <= 15 && fields >> field; ++i) {
    if (i == 14)
      user = std::stol(field);
    if (i == 15)
      system = std::stol(field);
  }
  return user < 0 || system < 0 ? -1 : user + system;
}

// Whether the process holds a descriptor of the file.
bool HoldsOpen(pid_t pid, const std::string& file) {
  const std::string fds = "/proc/" + std::to_string(pid) + "/fd";
  for (const std::string& fd : FolderEntries(fds)) {
    char target[4096];
    const ssize_t n = ::readlink((fds + "/" + fd).c_str(), target, sizeof target);
    if (n > 0 && std::string(target, std::size_t(n)) == file)
      return true;
  }
  return false;
}

// While a question file's question runs, the program runs on its one thread, whatever its
// answers go to: the checks the evaluation makes look at the answers' reader themselves.
// The threads are counted from the moment the file is open (a question is asked once the
// next line is read, the file still open) until the program has used a tenth of a second
// more of the processor.
TEST_F(Vantel, AQuestionFileIsAnsweredOnTheProgramsOneThread) {
  WriteFile(Work("endless"), "Q: " + EndlessQuestion() + "\nQ: 1+1\n");
  const std::string questions = Work("endless");
  struct Case {
    const char* output;
    std::vector<std::string> args;
    std::string redirections;
    bool pipe;
  } cases[] = {
      {"a pipe", {"endless"}, "", true},
      {"/dev/null", {"endless"}, "> /dev/null", false},
      {"an -o file", {"-o", Work("answers"), "endless"}, "> /dev/null", false},
  };
  const long tenth = std::max(1L, ::sysconf(_SC_CLK_TCK) / 10);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.output);
    int ends[2];
    ASSERT_EQ(::pipe2(ends, O_CLOEXEC), 0);
    const pid_t pid = StartOnPipe(
        c.args, "", "< /dev/null 2> " + ShellQuote(dir.File("stderr")) + " " + c.redirections,
        ends[1], 1);
    ASSERT_GE(pid, 0);
    ::close(ends[1]);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    auto before = [&] { return std::chrono::steady_clock::now() < deadline; };
    while (!HoldsOpen(pid, questions) && ::waitpid(pid, nullptr, WNOHANG) == 0 && before())
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    const long asked = ProcessorTicksOf(pid);
    std::size_t most = 0;
    int samples = 0;
    for (long used = asked; asked >= 0 && used >= 0 && used - asked < tenth && before();
         used = ProcessorTicksOf(pid)) {
      most = std::max(most, ThreadsOf(pid));
      ++samples;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_TRUE(HoldsOpen(pid, questions)) << "the question ended before the count";
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
    ::close(ends[0]);
    EXPECT_GT(samples, 0);
    EXPECT_EQ(most, 1u) << samples << " samples";
    EXPECT_EQ(ReadFile(dir.File("stderr")), kNoMasthead);
  }
}

// A standard descriptor the program was started without is never taken by a pipe or file
// of its own. The co-process with its input or output closed fails its channel at once, as
// with an input at its end (its own stop pipe would otherwise have become its input); the
// other modes meet the closed descriptor as before, and an answer file stays the answers'
// alone. Nor is the held number opened again by a name that leads to it (/dev/stdout,
// /proc/self/fd/1): the name fails as a closed number's does.
TEST_F(Vantel, AClosedStandardDescriptorIsNeverTakenByTheProgram) {
  ORV_REQUIRE_TOOL("timeout");
  WriteFile(Work("q"), "Q: 1+1\n");
  struct Case {
    std::vector<std::string> args;
    std::string input;
    std::string stdoutTo;
    std::string stdinFrom;
    int status;
    std::vector<std::string> said;  // in standard error, after the masthead line
    std::string out;
    std::string answers;  // of the file "answers" when not empty
  } cases[] = {
      {{"-qc"},
       "",
       "",
       "<&-",
       255,
       {"ReadSyscallFailed", "(Bad file descriptor)"},
       "<initSuccess/>",
       ""},
      {{"-qc"}, "", "", "< /dev/null", 255, {"NoMoreData"}, "<initSuccess/>", ""},
      {{"-qc"},
       "",
       ">&-",
       "< /dev/null",
       255,
       {"WriteSyscallFailed", "(Bad file descriptor)"},
       "",
       ""},
      {{"-qc"}, "", ">&-", "<&-", 255, {"WriteSyscallFailed", "(Bad file descriptor)"}, "", ""},
      {{"-qc"}, "", "", "<&- 2>&-", 255, {}, "<initSuccess/>", ""},
      {{}, "", "", "<&-", 0, {"standard input: Bad file descriptor\n"}, "Q: \n", ""},
      {{"q"}, "", "", "<&-", 0, {}, "Q: 1+1\nA: 2\n\n", ""},
      {{"q"}, "", ">&-", "", 1, {"standard output: Bad file descriptor\n"}, "", ""},
      {{"-o", "answers"}, "1+1\n", ">&-", "", 0, {}, "", "Q: A: 2\nT: <us>\n\nQ: "},
      {{"-o", "answers", "q"}, "", ">&-", "<&-", 0, {}, "", "Q: 1+1\nA: 2\n\n"},
      // A closed number's names open nothing: an output file that cannot be opened leaves
      // the answers on standard output, and an input file that cannot be opened is said.
      {{"-o", "/dev/stdout", "q"},
       "",
       ">&-",
       "",
       1,
       {"standard output: Bad file descriptor\n"},
       "",
       ""},
      {{"-o", "/proc/self/fd/1", "q"},
       "",
       ">&-",
       "",
       1,
       {"standard output: Bad file descriptor\n"},
       "",
       ""},
      {{"-o", "/dev/stdout"},
       "1+1\n",
       ">&-",
       "",
       1,
       {"standard output: Bad file descriptor\n"},
       "",
       ""},
      {{"-o", "/dev/stderr", "q"}, "", "", "< /dev/null 2>&-", 0, {}, "Q: 1+1\nA: 2\n\n", ""},
      {{"/dev/stdin", "q"},
       "",
       "",
       "<&-",
       0,
       {"\n/dev/stdin: No such device or address\n"},
       "Q: 1+1\nA: 2\n\n",
       ""},
      {{"/proc/self/fd/0"},
       "",
       "",
       "<&-",
       0,
       {"\n/proc/self/fd/0: No such device or address\n"},
       "",
       ""},
  };
  for (const Locale& locale : EveryLocale()) {
    SCOPED_TRACE(locale.environment);
    RequireMade(locale);
    for (const Case& c : cases) {
      SCOPED_TRACE((c.args.empty() ? std::string() : c.args.front()) + " " + c.stdoutTo + " " +
                   c.stdinFrom);
      RunCommand("rm -f " + ShellQuote(Work("answers")));
      Outcome run = Start(c.args, c.input, locale.environment + kBounded, c.stdoutTo, c.stdinFrom);
      EXPECT_EQ(run.status, c.status) << run.err;
      EXPECT_EQ(run.out, c.out);
      if (c.stdinFrom.find("2>&-") != std::string::npos) {
        EXPECT_EQ(run.err, "");
      } else {
        ASSERT_EQ(run.err.rfind(kNoMasthead, 0), 0u) << run.err;
        for (const std::string& word : c.said) {
          EXPECT_NE(run.err.find(word), std::string::npos) << run.err;
        }
        if (c.said.empty()) {
          EXPECT_EQ(run.err, kNoMasthead);
        }
      }
      if (!c.answers.empty()) {
        EXPECT_EQ(WithoutTimes(ReadFile(Work("answers"))), c.answers);
      }
    }
  }
}

// The system call the process pid is waiting in, or -1 when it runs or cannot be seen.
long WaitingIn(pid_t pid) {
  const std::string text = ReadFile("/proc/" + std::to_string(pid) + "/syscall");
  if (text.empty() || text[0] < '0' || text[0] > '9')
    return -1;
  return std::stol(text);
}

bool WaitsForInput(pid_t pid) {
  const long call = WaitingIn(pid);
#ifdef SYS_poll
  if (call == SYS_poll)
    return true;
#endif
  return call == SYS_ppoll || call == SYS_read;
}

// A standard input that does not block and has nothing yet is waited for, in the middle of
// a line too: the writer's pieces come only once the program waits for them, and the pipe
// ends after the last.
TEST_F(Vantel, AStandardInputThatDoesNotBlockIsWaitedFor) {
  struct Case {
    std::vector<std::string> pieces;
    std::string out;
  } cases[] = {
      {{"1+1\n"}, "Q: A: 2\nT: <us>\n\nQ: \n"},
      {{"1+", "1\n", "2+2\n"}, "Q: A: 2\nT: <us>\n\nQ: A: 4\nT: <us>\n\nQ: \n"},
      {{}, "Q: \n"},
  };
  for (const Locale& locale : EveryLocale()) {
    SCOPED_TRACE(locale.environment);
    RequireMade(locale);
    for (const Case& c : cases) {
      SCOPED_TRACE(c.pieces.empty() ? "" : c.pieces.front());
      int ends[2];
      ASSERT_EQ(::pipe2(ends, O_CLOEXEC), 0);
      ASSERT_EQ(::fcntl(ends[0], F_SETFL, O_NONBLOCK), 0);
      const pid_t pid = StartOnPipe(
          {}, locale.environment,
          "> " + ShellQuote(dir.File("stdout")) + " 2> " + ShellQuote(dir.File("stderr")), ends[0],
          0);
      ASSERT_GE(pid, 0);
      ::close(ends[0]);
      const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
      int status = -1;
      auto ended = [&] { return ::waitpid(pid, &status, WNOHANG) == pid; };
      // Until the program has taken what was written and waits for more (or has ended).
      auto waitForReader = [&] {
        for (;;) {
          int unread = 0;
          ::ioctl(ends[1], FIONREAD, &unread);
          if ((unread == 0 && WaitsForInput(pid)) || ended() ||
              std::chrono::steady_clock::now() > deadline)
            return;
          std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
      };
      for (const std::string& piece : c.pieces) {
        waitForReader();
        if (status != -1)
          break;
        ASSERT_EQ(::write(ends[1], piece.data(), piece.size()), ssize_t(piece.size()));
      }
      if (status == -1)
        waitForReader();
      ::close(ends[1]);
      while (status == -1 && !ended() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
      if (status == -1) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, &status, 0);
        ADD_FAILURE() << "vantel did not end";
      }
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
      EXPECT_EQ(ReadFile(dir.File("stderr")), kNoMasthead);
      EXPECT_EQ(WithoutTimes(ReadFile(dir.File("stdout"))), c.out);
    }
  }
}

// Lines that are neither questions nor answers are copied as they came; questions keep the
// front end's form ("Q: " and the text, its continuation lines joined by one space).
TEST_F(Vantel, OtherLinesOfAQuestionFileAreCopiedUnchanged) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"note: kept\n", "note: kept\n"},
      {"  indented: x\n", "  indented: x\n"},
      {"Subject:  two spaces\n", "Subject:  two spaces\n"},
      {"Subject:\ttab \n", "Subject:\ttab \n"},
      {"note: a\n  indented: x\n\tand a tab\n", "note: a\n  indented: x\n\tand a tab\n"},
      {"no colon here\n", "no colon here\n"},
      {"Q:  1+1\nnote:  after\n", "Q: 1+1\nA: 2\n\nnote:  after\n"},
      {"Q: 1 +\n\t 2\nother:  x\n", "Q: 1 + 2\nA: 3\n\nother:  x\n"},
      {"A: 2\n  dropped with it\nkept: y\n", "kept: y\n"},
      {"note: kept\n\nQ: 2\n", "note: kept\n\nQ: 2\nA: 2\n\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.in);
    WriteFile(Work("q"), c.in);
    Outcome run = Start({"q"}, "");
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, c.out);
  }
}

TEST_F(Vantel, NeverChangesTheSettingsFiles) {
  // The agent's reading of its settings makes the file readable by all and creates a
  // missing file from its ".default" copy; the query tool does neither.
  const std::string config = Root() + "/" + kConfig;
  const std::string text = ClientSettingText("Colour", "blue");
  WriteFile(config, text);
  ASSERT_EQ(::chmod(config.c_str(), 0600), 0);
  ASSERT_EQ(RunCommand("touch -d '2020-01-02 03:04:05' " + ShellQuote(config)), 0);
  struct stat before;
  ASSERT_EQ(::stat(config.c_str(), &before), 0);

  Outcome run = Start({}, "1+1\n");
  EXPECT_EQ(run.status, 0);
  struct stat after;
  ASSERT_EQ(::stat(config.c_str(), &after), 0);
  EXPECT_EQ(ReadFile(config), text);
  EXPECT_EQ(after.st_mode & 07777, 0600u);
  EXPECT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec);
  EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
  EXPECT_EQ(after.st_ctim.tv_sec, before.st_ctim.tv_sec);
  EXPECT_EQ(after.st_ctim.tv_nsec, before.st_ctim.tv_nsec);

  ASSERT_EQ(std::rename(config.c_str(), (config + ".default").c_str()), 0);
  run = Start({}, "1+1\n");
  EXPECT_EQ(run.status, 0);
  struct stat none;
  EXPECT_NE(::stat(config.c_str(), &none), 0) << "the main settings file was created";
}

TEST_F(Vantel, CtrlCEndsTheQuestionAndAtThePromptTheProgram) {
  ORV_REQUIRE_TOOL("python3");
  std::string command = "env -u LC_ALL LANG=C.UTF-8 ORVClientSystemRoot=" + ShellQuote(Root()) +
                        " python3 " + ShellQuote(VANTEL_PTY_SCRIPT) + " " +
                        ShellQuote(VANTEL_PATH) + " interrupt > " + ShellQuote(dir.File("pty")) +
                        " 2>&1";
  int status = RunCommand(command);
  EXPECT_EQ(status, 0) << ReadFile(dir.File("pty"));
}

TEST_F(Vantel, ThroughAPseudoTerminal) {
  ORV_REQUIRE_TOOL("python3");
  std::string command = "env -u LC_ALL LANG=C.UTF-8 ORVClientSystemRoot=" + ShellQuote(Root()) +
                        " python3 " + ShellQuote(VANTEL_PTY_SCRIPT) + " " +
                        ShellQuote(VANTEL_PATH) + " > " + ShellQuote(dir.File("pty")) + " 2>&1";
  int status = RunCommand(command);
  EXPECT_EQ(status, 0) << ReadFile(dir.File("pty"));
}

}  // namespace orv::vantel
