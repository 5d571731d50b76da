// The console helpers over real descriptors: standard input from a file, standard error
// into one.
#include "programs/agent/console_helpers.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "programs/agent/command_line_verbs.h"
#include "testing/foundation/test_support.h"

namespace orv::orvclient {

using namespace orv::base;

namespace {

// Standard input reads `input`; standard error and output go to files for the life of the
// object.
class Console {
 public:
  explicit Console(const std::string& input) {
    WriteFile(dir_.File("in"), input);
    std::fflush(stdout);
    std::fflush(stderr);
    savedIn_ = ::dup(0);
    savedOut_ = ::dup(1);
    savedErr_ = ::dup(2);
    Redirect(dir_.File("in"), O_RDONLY, 0);
    Redirect(dir_.File("out"), O_WRONLY | O_CREAT | O_TRUNC, 1);
    Redirect(dir_.File("err"), O_WRONLY | O_CREAT | O_TRUNC, 2);
    std::clearerr(stdin);
  }
  ~Console() {
    // Drops what is left in the stream's buffer, so the next reader starts afresh.
    std::fflush(stdin);
    std::fflush(stdout);
    std::fflush(stderr);
    ::dup2(savedIn_, 0);
    ::dup2(savedOut_, 1);
    ::dup2(savedErr_, 2);
    ::close(savedIn_);
    ::close(savedOut_);
    ::close(savedErr_);
    std::clearerr(stdin);
  }
  std::string Err() {
    std::fflush(stderr);
    return ReadFile(dir_.File("err"));
  }
  std::string Out() {
    std::fflush(stdout);
    return ReadFile(dir_.File("out"));
  }

 private:
  static void Redirect(const std::string& path, int flags, int fd) {
    const int opened = ::open(path.c_str(), flags, 0600);
    ::dup2(opened, fd);
    ::close(opened);
  }
  TempFolder dir_;
  int savedIn_ = -1, savedOut_ = -1, savedErr_ = -1;
};

PromptOptions YesNo() {
  PromptOptions options(2);
  options[0].answers = {CopiedUString<UTF8>(U8("yes")), CopiedUString<UTF8>(U8("y"))};
  options[1].answers = {CopiedUString<UTF8>(U8("no")), CopiedUString<UTF8>(U8("n"))};
  return options;
}

TEST(FindOption, TakesTheFirstOptionWithAnAnswerEqualIgnoringCase) {
  const PromptOptions options = YesNo();
  struct Case {
    const char* answer;
    int index;
  } const cases[] = {{"yes", 0}, {"Y", 0}, {"NO", 1}, {"n", 1}, {"", -1}, {"ye", -1}, {"yes ", -1}};
  for (const Case& c : cases)
    EXPECT_EQ(FindOption(options, TextRef(std::string(c.answer))), c.index) << c.answer;
}

TEST(Prompt, ShowsTheChoicesOnceMoreAfterAnInvalidAnswerAndKeepsTheAnswerAsTyped) {
  Console console("maybe\nY\n");
  AutoUString<UTF8> answer;
  EXPECT_EQ(Prompt(U8("Go on"), answer, YesNo(), true, U8("yes")), 0);
  EXPECT_EQ(StringOf(answer), "Y");
  EXPECT_EQ(console.Err(), "Go on[yes/no]: [yes/no]: ");
  EXPECT_EQ(console.Out(), "");
}

TEST(Prompt, AnInvalidAnswerWithoutAskingAgainIsACommandLineError) {
  struct Case {
    const char* input;
  } const cases[] = {{"maybe\n"}, {"\n"}};  // an empty line is no choice, default or not
  for (const Case& c : cases) {
    Console console(c.input);
    try {
      Prompt(U8("Go on"), YesNo(), false, 0);
      ADD_FAILURE() << "no error for " << c.input;
    } catch (const CLIError& e) {
      EXPECT_EQ(StringOf(e.uwhat()), "Invalid prompt response.");
      EXPECT_STREQ(e.what(), "Invalid prompt response.");
      EXPECT_EQ(e.Code(), 6);
    }
  }
}

TEST(Prompt, TheEndOfInputEndsAskingAgain) {
  Console console("maybe");
  EXPECT_THROW(Prompt(U8("Go on"), YesNo(), true, 0), CLIError);
}

TEST(Prompt, WithoutChoicesTheLineIsTheAnswer) {
  std::string first, shown, second;
  {
    Console console("free text\nnext\n");
    first = StringOf(Prompt(U8("Name"), U8("default")));
    shown = console.Err();
  }
  {
    Console console("cut off");
    second = StringOf(Prompt(U8("Name"), U8("")));
  }
  EXPECT_EQ(first, "free text");
  EXPECT_EQ(shown, "Name: ");
  EXPECT_EQ(second, "cut off");
}

TEST(GetPassword, PromptsOnStandardErrorAndEndsTheLineThere) {
  Console console("s3cret\n");
  EXPECT_EQ(StringOf(GetPassword(U8("Enter the password"))), "s3cret");
  EXPECT_EQ(console.Err(), "Enter the password: \n");
  EXPECT_EQ(console.Out(), "");
}

TEST(ConsolePrinting, EachPrinterTakesItsStreamAndLineBreak) {
  Console console("");
  Print(U8("a"));
  PrintLn(U8("b"));
  PrintErr(U8("c"));
  PrintErrLn(U8("d"));
  CommandLineLogCallback("e");
  EXPECT_EQ(console.Out(), "ab\ne\n");
  EXPECT_EQ(console.Err(), "cd\n");
}

TEST(CommandLineParser, HoldsEveryWordTheProgramNameFirst) {
  char program[] = "tool", first[] = "-q", second[] = "file";
  char* words[] = {program, first, second};
  CommandLineParser parser(3, words);
  ASSERT_EQ(parser.GetArgs().size(), 3u);
  EXPECT_EQ(StringOf(parser.GetArgs()[0]), "tool");
  EXPECT_EQ(StringOf(parser.GetArgs()[2]), "file");
  EXPECT_EQ(StringOf(parser.AppName()), "");
  parser.SetAppName(U8("vrq"));
  EXPECT_EQ(StringOf(parser.AppName()), "vrq");
}

TEST(ConsoleHelpers, UsageQuietModeAndHomeFolder) {
  const std::string text = StringOf(usage());
  EXPECT_EQ(text.size(), 331u);
  EXPECT_EQ(text.rfind("Usage: vrq <GET|DELETE> <Resource>", 0), 0u);
  EXPECT_FALSE(GlobalQuietMode());
  SetGlobalQuietMode(true);
  EXPECT_TRUE(GlobalQuietMode());
  SetGlobalQuietMode(false);
  EXPECT_FALSE(StringOf(getUserHomeDirectory()).empty());
  try {
    ThrowCLIError(U8("bad"), 3);
  } catch (const CLIError& e) {
    EXPECT_EQ(StringOf(e.uwhat()), "bad");
    EXPECT_EQ(e.Code(), 3);
  }
}

}  // namespace

}  // namespace orv::orvclient
