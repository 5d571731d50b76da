// The inspector vocabulary dump over the real engine and the core inspector types: what a
// set of parsed questions records, byte for byte, and which dump paths are used, refused or
// replaced.
#include "programs/query/vocabulary_dump.h"

#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string>
#include <typeinfo>
#include <vector>

#include "relevance/engine/evaluation_interface.h"
#include "relevance/engine/inspector_context.h"
#include "relevance/engine/inspector_expression.h"
#include "testing/foundation/captured_stream.h"
#include "testing/foundation/test_support.h"

namespace orv::vantel {

using namespace orv::relevance_engine;

namespace {

constexpr const char kVariable[] = "VANTELDumpInspectorsFilePath";

// The two headers and the empty world and keyword sections: the dump of a run without
// questions.
const std::string kTypesHeader =
    "Types & Derived Types {<typename> [(derives from <basetypename>]}\n";
const std::string kTypesTitle = "\nCreation techniques & properties of each type:\n";
const std::string kWorldHeader =
    "\nProperties of World { key phrase, plural keyword, form, <result type>}:\n";
const std::string kKeywordsHeader =
    "\nKeywords { singular, plural, <creates a>, <from a>, form}:\n";

std::string TypeSection(const std::string& name, const std::string& base,
                        const std::string& creations, const std::string& properties) {
  return "\n  Type <" + name + ">" + (base.empty() ? "" : " (derives from " + base + ")") +
         "\n\t  Creation of <" + name + ">: { key phrase, plural keyword, form}\n" + creations +
         "\t  Properties of <" + name + ">: { key phrase, plural keyword, form, <result type>}\n" +
         properties + "\n";
}

std::string Dump(const std::string& types, const std::string& sections, const std::string& world,
                 const std::string& keywords) {
  return kTypesHeader + types + kTypesTitle + sections + kWorldHeader + world + "\n" +
         kKeywordsHeader + keywords + "\n" + "\n";
}

// Parses and coerces one question in e as the question front end does, then lets the
// visitor walk it the way the front end attaches it (through the expression's Accept).
void AskIn(InspectorExpression* e, VANTELExpressionVisitor& visitor, const std::string& question) {
  try {
    Add_Text_To_Inspector_Expression(e, TextRef(question));
    End_Text_Of_Inspector_Expression(e);
    Coerce_Inspector_Expression(e, "string", "string");
    auto* guarded = dynamic_cast<GuardInspectorExpression*>(e);
    ASSERT_NE(guarded, nullptr);
    guarded->Accept(visitor);
  } catch (const std::exception& error) {
    ADD_FAILURE() << question << ": " << typeid(error).name();
  }
}

const InspectorContext* TheContext() {
  static struct Context : InspectorContext {
  } context;
  return &context;
}

void Ask(VANTELExpressionVisitor& visitor, const std::string& question) {
  InspectorExpression* e = Create_New_Inspector_Expression(TheContext());
  AskIn(e, visitor, question);
  Delete_Inspector_Expression(e);
}

class VocabularyDump : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { InstallGuardExpressionEngine(); }
  void SetUp() override { ::setenv(kVariable, path.c_str(), 1); }
  void TearDown() override { ::unsetenv(kVariable); }

  // The dump of a run that asks the questions in order.
  std::string DumpOf(const std::vector<std::string>& questions) {
    {
      VANTELExpressionVisitor visitor;
      EXPECT_TRUE(visitor.SetDumpFile());
      for (const std::string& q : questions)
        Ask(visitor, q);
    }
    return ReadFile(path);
  }

  // The entries of the folder, sorted (so that a leftover temporary file shows).
  std::vector<std::string> Entries() {
    std::vector<std::string> names;
    DIR* d = ::opendir(dir.Path().c_str());
    if (d == nullptr)
      throw std::runtime_error("cannot list " + dir.Path());
    while (const dirent* entry = ::readdir(d)) {
      const std::string name = entry->d_name;
      if (name != "." && name != "..")
        names.push_back(name);
    }
    ::closedir(d);
    std::sort(names.begin(), names.end());
    return names;
  }

  TempFolder dir;
  std::string path = dir.File("vocabulary.txt");
};

struct DumpCase {
  const char* id;
  std::vector<std::string> questions;
  std::string dump;
};

// Each case: the questions of one run and the whole dump they give.
const DumpCase kCases[] = {
    {"no-question", {}, Dump("", "", "", "")},
    // A binary operator, and the implicit conversion of the root to string.
    {"binary-and-conversion",
     {"1 + 2"},
     Dump("\tinteger\n",
          TypeSection("integer", "", "\t\t<integer> + <integer>, , BinaryOperator\n",
                      "\t\t<integer> + <integer>, , BinaryOperator, <integer>\n"
                      "\t\t<integer> as string, , Cast, <string>\n"),
          "", "      as string, , <string>, <integer>, Cast\n")},
    // Asked twice, and asked again among others: each entry once.
    {"same-question-twice",
     {"1 + 2", "1 + 2"},
     Dump("\tinteger\n",
          TypeSection("integer", "", "\t\t<integer> + <integer>, , BinaryOperator\n",
                      "\t\t<integer> + <integer>, , BinaryOperator, <integer>\n"
                      "\t\t<integer> as string, , Cast, <string>\n"),
          "", "      as string, , <string>, <integer>, Cast\n")},
    // Operands of two types; a unary operator; an explicit cast; a world property whose
    // phrase two registrations share (both count as used: the phrase is what was written).
    {"mixed-operands-unary-cast",
     {"- (2 * floating point \"1.5\")", "(3 as floating point) as string"},
     Dump("\tfloating point\n\tinteger\n",
          TypeSection("floating point", "",
                      "\t\t- <floating point>, , UnaryOperator\n"
                      "\t\t<integer> * <floating point>, , BinaryOperator\n"
                      "\t\t<integer> as floating point, , Cast\n"
                      "\t\tfloating point <floating point>, floating points, IndexedGlobal\n"
                      "\t\tfloating point <string>, floating points, NamedGlobal\n",
                      "\t\t- <floating point>, , UnaryOperator, <floating point>\n"
                      "\t\t<floating point> as string, , Cast, <string>\n") +
              TypeSection("integer", "", "",
                          "\t\t<integer> * <floating point>, , BinaryOperator, <floating point>\n"
                          "\t\t<integer> as floating point, , Cast, <floating point>\n"),
          "  floating point <floating point>, floating points, IndexedGlobal, <floating point>\n"
          "  floating point <string>, floating points, NamedGlobal, <floating point>\n",
          "      as floating point, , <floating point>, <integer>, Cast\n"
          "      as string, , <string>, <floating point>, Cast\n"
          "      floating point, floating points, <floating point>, world , IndexedGlobal\n"
          "      floating point, floating points, <floating point>, world , NamedGlobal\n")},
    // World properties (named and plain), a property of a type inherited by a derived
    // value, and types that are only created (binary_substring here, string's "length" of
    // the root): created types get no section; what made them is listed under the type
    // it was applied to.
    {"world-inherited-created-only",
     {"if exists length of first 2 of binary_string \"abcd\" then \"y\" else \"n\""},
     Dump("\tbinary_string\n",
          TypeSection(
              "binary_string", "", "\t\tbinary_string <string>, binary_strings, NamedGlobal\n",
              "\t\tfirst <integer> of <binary_string>, firsts, Numbered, <binary_substring>\n"
              "\t\tlength of <binary_string>, lengths, Plain, <integer>\n"),
          "  binary_string <string>, binary_strings, NamedGlobal, <binary_string>\n",
          "      binary_string, binary_strings, <binary_string>, world , NamedGlobal\n"
          "      first, firsts, <binary_substring>, <binary_string>, Numbered\n"
          "      length, lengths, <integer>, <binary_string>, Plain\n")},
    // A used type with a base type: listed with it, and its section says so.
    {"derived-type",
     {"if exists end of first 2 of binary_string \"abcd\" then \"y\" else \"n\""},
     Dump("\tbinary_string\n\tbinary_substring (derives from\tbinary_string)\n",
          TypeSection(
              "binary_string", "", "\t\tbinary_string <string>, binary_strings, NamedGlobal\n",
              "\t\tfirst <integer> of <binary_string>, firsts, Numbered, <binary_substring>\n") +
              TypeSection("binary_substring", "binary_string",
                          "\t\tfirst <integer> of <binary_string>, firsts, Numbered\n",
                          "\t\tend of <binary_substring>, ends, Plain, <binary position>\n"),
          "  binary_string <string>, binary_strings, NamedGlobal, <binary_string>\n",
          "      binary_string, binary_strings, <binary_string>, world , NamedGlobal\n"
          "      end, ends, <binary position>, <binary_substring>, Plain\n"
          "      first, firsts, <binary_substring>, <binary_string>, Numbered\n")},
};

TEST_F(VocabularyDump, RecordsTheVocabularyTheQuestionsUsed) {
  for (const DumpCase& c : kCases) {
    SCOPED_TRACE(c.id);
    EXPECT_EQ(DumpOf(c.questions), c.dump);
    EXPECT_EQ(Entries(), std::vector<std::string>{"vocabulary.txt"}) << "a temporary file is left";
  }
}

// What a path holds, told apart enough to see that a refused entry was left as it was.
std::string Describe(const std::string& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0)
    return "absent";
  if (S_ISLNK(st.st_mode)) {
    char target[256] = {};
    const ssize_t n = ::readlink(path.c_str(), target, sizeof target - 1);
    return "link to " + std::string(target, n > 0 ? static_cast<std::size_t>(n) : 0);
  }
  if (S_ISDIR(st.st_mode))
    return "folder";
  if (S_ISFIFO(st.st_mode))
    return "pipe";
  if (S_ISSOCK(st.st_mode))
    return "socket";
  return "file " + ReadFile(path);
}

TEST_F(VocabularyDump, RefusesEveryPathButARegularFileOrANewNameAndLeavesItAlone) {
  WriteFile(dir.File("target.txt"), "kept");
  ASSERT_EQ(::mkdir(dir.File("folder").c_str(), 0755), 0);
  ASSERT_EQ(::symlink("target.txt", dir.File("file-link").c_str()), 0);
  ASSERT_EQ(::symlink("folder", dir.File("folder-link").c_str()), 0);
  ASSERT_EQ(::symlink("nowhere", dir.File("dangling-link").c_str()), 0);
  ASSERT_EQ(::mkfifo(dir.File("pipe").c_str(), 0644), 0);
  const int sock = ::socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_GE(sock, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::string socketPath = dir.File("socket");
  ASSERT_LT(socketPath.size(), sizeof address.sun_path);
  std::memcpy(address.sun_path, socketPath.c_str(), socketPath.size());
  ASSERT_EQ(::bind(sock, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);

  const char* const kRefused[] = {"folder",      "folder/",          "file-link",
                                  "folder-link", "dangling-link",    "pipe",
                                  "socket",      "missing/dump.txt", "target.txt/dump.txt"};
  for (const char* name : kRefused) {
    SCOPED_TRACE(name);
    const std::string refused = dir.File(name);
    const std::string before = Describe(refused);
    ::setenv(kVariable, refused.c_str(), 1);
    {
      VANTELExpressionVisitor visitor;
      try {
        visitor.SetDumpFile();
        ADD_FAILURE() << "accepted";
      } catch (const InvalidInspectorsDumpFile& e) {
        EXPECT_EQ(e.Message(), "Invalid inspectors dump file path: '" + refused + "'");
        EXPECT_STREQ(e.what(), e.Message().c_str());
      }
      Ask(visitor, "1 + 2");
    }
    EXPECT_EQ(Describe(refused), before);
    EXPECT_EQ(Describe(dir.File("target.txt")), "file kept");
    EXPECT_EQ(Entries(), (std::vector<std::string>{"dangling-link", "file-link", "folder",
                                                   "folder-link", "pipe", "socket", "target.txt"}));
  }
  ::close(sock);
}

TEST_F(VocabularyDump, ReplacesARegularFileWhole) {
  WriteFile(path, std::string(4096, 'x'));
  ASSERT_EQ(::chmod(path.c_str(), 0600), 0);
  EXPECT_EQ(DumpOf({}), Dump("", "", "", ""));
  EXPECT_EQ(Entries(), std::vector<std::string>{"vocabulary.txt"});
  // The mode a file made anew gets.
  const mode_t mask = ::umask(0);
  ::umask(mask);
  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0666 & ~mask);
}

TEST_F(VocabularyDump, WithoutTheVariableNothingIsRecordedOrTouched) {
  for (const char* value : {static_cast<const char*>(nullptr), ""}) {
    if (value == nullptr)
      ::unsetenv(kVariable);
    else
      ::setenv(kVariable, value, 1);
    {
      VANTELExpressionVisitor visitor;
      EXPECT_FALSE(visitor.SetDumpFile());
      Ask(visitor, "1 + 2");
    }
    EXPECT_EQ(Entries(), std::vector<std::string>{});
  }
}

// The entry at the path changed kind during the run: it is left, and the dump goes to
// standard output instead of being lost.
TEST_F(VocabularyDump, AFolderThatAppearedAtThePathIsLeftAndTheDumpGoesToStandardOutput) {
  CapturedStream out(STDOUT_FILENO);
  {
    VANTELExpressionVisitor visitor;
    ASSERT_TRUE(visitor.SetDumpFile());
    ASSERT_EQ(::mkdir(path.c_str(), 0755), 0);
  }
  EXPECT_EQ(out.Text(), Dump("", "", "", ""));
  EXPECT_EQ(Describe(path), "folder");
  EXPECT_EQ(Entries(), std::vector<std::string>{"vocabulary.txt"});
}

// No file can be made beside the path (here: the temporary name would be longer than a
// name may be, which binds every user): the dump goes to standard output.
TEST_F(VocabularyDump, WhenNoFileCanBeMadeTheDumpGoesToStandardOutput) {
  const std::string longName = dir.File(std::string(250, 'n'));
  ::setenv(kVariable, longName.c_str(), 1);
  CapturedStream captured(STDOUT_FILENO);
  {
    VANTELExpressionVisitor visitor;
    ASSERT_TRUE(visitor.SetDumpFile());
    Ask(visitor, "1 + 2");
  }
  const std::string out = captured.Text();
  EXPECT_EQ(out.substr(0, kTypesHeader.size() + 9), kTypesHeader + "\tinteger\n");
  EXPECT_EQ(Entries(), std::vector<std::string>{});
}

// The front end keeps one expression and resets it for each question, so a later
// question's nodes take the addresses of an earlier one's: each must still be recorded.
TEST_F(VocabularyDump, QuestionsAskedThroughOneReusedExpressionAreEachRecorded) {
  {
    VANTELExpressionVisitor visitor;
    ASSERT_TRUE(visitor.SetDumpFile());
    InspectorExpression* e = Create_New_Inspector_Expression(TheContext());
    AskIn(e, visitor, "1 + 2");
    Reset_Inspector_Expression(e);
    AskIn(e, visitor, "3 * 4");
    Delete_Inspector_Expression(e);
  }
  EXPECT_EQ(ReadFile(path),
            Dump("\tinteger\n",
                 TypeSection("integer", "",
                             "\t\t<integer> * <integer>, , BinaryOperator\n"
                             "\t\t<integer> + <integer>, , BinaryOperator\n",
                             "\t\t<integer> * <integer>, , BinaryOperator, <integer>\n"
                             "\t\t<integer> + <integer>, , BinaryOperator, <integer>\n"
                             "\t\t<integer> as string, , Cast, <string>\n"),
                 "", "      as string, , <string>, <integer>, Cast\n"));
}

}  // namespace

}  // namespace orv::vantel
