// Filesystem objects, files and folders end to end: expressions through the real engine
// over a temporary tree of regular files, folders, links (to files, to folders, dangling,
// in a loop), a fifo, a socket, a file without read permission and names with non-ASCII
// and invalid UTF-8 bytes. Each answer is either the rule itself or, where the machine
// decides, what Python's os module says of the same path.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <clocale>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "testing/base/test_support.h"
#include "testing/relevance/expression_table.h"

namespace {

using expression_table::Evaluate;
using expression_table::kNone;

std::string Hex(const std::string& bytes) {
  static const char digits[] = "0123456789abcdef";
  std::string out;
  for (unsigned char c : bytes) {
    out += digits[c >> 4];
    out += digits[c & 15];
  }
  return out;
}

std::string ReplaceAll(std::string text, const std::string& from, const std::string& to) {
  for (std::size_t at = text.find(from); at != std::string::npos;
       at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
  return text;
}

// The tree every row reads; made once for the suite.
class Tree {
 public:
  Tree() {
    WriteFile(dir_.File("plain.txt"), "hello\n");
    MakeFolder(dir_.File("sub"));
    MakeFolder(dir_.File("sub/deep"));
    WriteFile(dir_.File("sub/deep/inner.txt"), "x");
    WriteFile(dir_.File("exec.sh"), "#!/bin/sh\n");
    Check(chmod(dir_.File("exec.sh").c_str(), 0755));
    WriteFile(dir_.File("noread.txt"), "secret");
    Check(chmod(dir_.File("noread.txt").c_str(), 0));
    Check(symlink("plain.txt", dir_.File("link-file").c_str()));
    Check(symlink("sub", dir_.File("link-folder").c_str()));
    Check(symlink("link-file", dir_.File("link-link").c_str()));
    Check(symlink("nowhere", dir_.File("dangling").c_str()));
    Check(symlink("loop2", dir_.File("loop1").c_str()));
    Check(symlink("loop1", dir_.File("loop2").c_str()));
    Check(mkfifo(dir_.File("fifo").c_str(), 0600));
    Check(symlink("fifo", dir_.File("link-fifo").c_str()));
    MakeSocket(dir_.File("socket"));
    WriteFile(dir_.File("caf\xc3\xa9.txt"), "nfc");
    WriteFile(dir_.File("cafe\xcc\x81.txt"), "nfd");
    WriteFile(dir_.File("bad\xff"), "raw");
    MakeFolder(dir_.File("list"));
    for (const char* name : {"b", "a", "C", ".log", "a.log", "a.LOG", "a.log.1", "a.txt",
                             "ab.txt", "star*", "caf\xc3\xa9", "odd\xff"})
      WriteFile(dir_.File("list/") + name, name);
    MakeFolder(dir_.File("list/sub"));
    MakeFolder(dir_.File("list/sub.log"));
    Check(symlink("a", dir_.File("list/to-a").c_str()));
    Check(symlink("sub", dir_.File("list/to-sub").c_str()));
    Check(symlink("nowhere", dir_.File("list/dangling.log").c_str()));
    Check(mkfifo(dir_.File("list/fifo.log").c_str(), 0600));
    MakeFolder(dir_.File("empty"));
    MakeFolder(dir_.File("raw\xfe"));
    WriteFile(dir_.File("raw\xfe/child"), "c");
  }
  const std::string& Path() const { return dir_.Path(); }

 private:
  static void Check(int result) {
    if (result != 0)
      throw std::runtime_error("making the tree failed");
  }
  static void MakeFolder(const std::string& path) { Check(mkdir(path.c_str(), 0755)); }
  static void MakeSocket(const std::string& path) {
    int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (fd < 0 || path.size() >= sizeof address.sun_path)
      throw std::runtime_error("no socket");
    path.copy(address.sun_path, path.size());
    int bound = bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    close(fd);
    Check(bound);
  }
  TempFolder dir_;
};

// A row: {T} stands for the tree's path, {TX} for its bytes in hexadecimal. When reference
// is given it is a Python expression over os, sys and T (the tree's path as bytes); its
// printed value replaces {=} in the answer.
struct Row {
  const char* id;
  const char* expression;
  const char* answer;
  const char* reference;
};

void PrintTo(const Row& row, std::ostream* os) {
  *os << row.id << " [" << row.expression << "]";
}

const char* const kNotUTF8 = "error: Unrepresentable binary data in binary_string. Not UTF-8.";

const Row kRows[] = {
    // Naming.
    {"name-1", "name of file \"{T}/plain.txt\"", "string: plain.txt", nullptr},
    {"name-2", "pathname of file \"{T}/plain.txt/\"", "string: {T}/plain.txt", nullptr},
    {"name-3", "location of file \"{T}/plain.txt\"", "string: {=}",
     "os.fsdecode(os.path.dirname(T + b'/plain.txt'))"},
    {"name-4", "file \"{T}/plain.txt\" as string", "string: {T}/plain.txt", nullptr},
    {"name-5", "pathname of folder \"/\"", "string: /", nullptr},
    {"name-6", "name of folder \"/\"", "string: ", nullptr},
    {"name-7", "parent folder of folder \"/\"", kNone, nullptr},
    {"name-8", "location of folder \"/\"", kNone, nullptr},
    {"name-9", "pathname of parent folder of folder \"{T}\"", "string: {=}",
     "os.fsdecode(os.path.dirname(T))"},
    {"name-10", "names of parent folders of files \"{T}/sub/deep/inner.txt\"", "plural string: deep",
     nullptr},
    {"name-11", "location of folder \"{T}/sub/\"", "string: {T}", nullptr},
    {"name-12", "binary name of file \"{T}/plain.txt\" = binary_string \"706c61696e2e747874\"",
     "boolean: True", nullptr},
    {"name-13", "binary pathname of folder \"{T}\" = binary_string \"{TX}\"", "boolean: True",
     nullptr},
    {"name-14", "binary location of file \"{T}/plain.txt\" = binary_string \"{TX}\"",
     "boolean: True", nullptr},
    {"name-15", "parent folder of folder \".\"",
     "error: File error \"InvalidFileLocation\" on \".\"", nullptr},
    // Links: named as the link, kind of the target.
    {"link-1", "name of file \"{T}/link-file\"", "string: link-file", nullptr},
    {"link-2", "pathname of file \"{T}/link-link\"", "string: {T}/link-link", nullptr},
    {"link-3", "name of folder \"{T}/link-folder\"", "string: link-folder", nullptr},
    {"link-4", "pathname of file \"inner.txt\" of folder \"deep\" of folder \"{T}/link-folder\"",
     "string: {T}/link-folder/deep/inner.txt", nullptr},
    // Names in a folder.
    {"child-1", "pathname of file \"deep/inner.txt\" of folder \"{T}/sub\"",
     "string: {T}/sub/deep/inner.txt", nullptr},
    {"child-2", "pathname of folder \"/\" of folder \"{T}/sub\"", "string: {T}/sub", nullptr},
    {"child-3", "pathname of file \"/plain.txt/\" of folder \"{T}\"", "string: {T}/plain.txt",
     nullptr},
    {"child-4", "file \"\" of folder \"{T}\"", kNone, nullptr},
    {"child-5", "pathname of folder \"sub/..\" of folder \"{T}\"", "string: {T}/sub/..", nullptr},
    {"child-6", "name of file \"plain.txt\" of folder \"{T}/\"", "string: plain.txt", nullptr},
    {"child-7", "exists application \"exec.sh\" of folder \"{T}\"", "boolean: True", nullptr},
    {"child-8", "exists application \"noread.txt\" of folder \"{T}\"", "boolean: True", nullptr},
    {"child-9", "exists application \"sub\" of folder \"{T}\"", "boolean: False", nullptr},
    // Empty names and NUL bytes name nothing.
    {"empty-1", "file \"\"", kNone, nullptr},
    {"empty-2", "folder \"\"", kNone, nullptr},
    {"empty-3", "file \"\" of encoding \"UTF-8\"", kNone, nullptr},
    {"empty-4", "folder (binary_string \"\")", kNone, nullptr},
    {"empty-5", "file (binary_string \"\") of folder \"{T}\"", kNone, nullptr},
    {"nul-1", "exists file \"{T}/plain.txt%00.bak\"", "boolean: False", nullptr},
    {"nul-2", "exists file (binary_string \"{TX}2f706c61696e2e747874002e62616b\")",
     "boolean: False", nullptr},
    {"nul-3", "exists file \"plain.txt%00x\" of folder \"{T}\"", "boolean: False", nullptr},
    {"nul-4", "exists folder \"{T}%00\" of encoding \"UTF-8\"", "boolean: False", nullptr},
    // Encodings keep the path as spelled.
    {"enc-1", "pathname of file \"{T}/plain.txt/\" of encoding \"ISO-8859-1\"",
     "string: {T}/plain.txt", nullptr},
    {"enc-2", "pathname of folder \"{T}/sub\" of encoding \"ISO-8859-1\"", "string: {T}/sub",
     nullptr},
    {"enc-3", "exists folder \"{T}/plain.txt\" of encoding \"UTF-8\"", "boolean: False", nullptr},
    {"enc-4",
     "exists file (binary_string \"{TX}2f706c61696e2e747874\") of encoding \"ISO-8859-1\"",
     "boolean: True", nullptr},
    // Names that are not ASCII, and names that are not text.
    {"utf8-1", "name of file \"{T}/caf\xc3\xa9.txt\"", "string: {=}",
     "os.fsdecode(os.path.basename(T + b'/caf\\xc3\\xa9.txt'))"},
    {"utf8-2", "length of name of file \"{T}/cafe\xcc\x81.txt\"", "integer: {=}",
     "len('cafe\\u0301.txt')"},
    {"utf8-3",
     "exists file (name of file \"{T}/cafe\xcc\x81.txt\") of folder \"{T}\"",
     "boolean: True", nullptr},
    {"utf8-5", "binary name of file \"{T}/cafe\xcc\x81.txt\" = binary_string \"63616665cc812e747874\"",
     "boolean: True", nullptr},
    {"raw-1", "exists file (binary_string \"{TX}2f626164ff\")", "boolean: {=}",
     "os.path.isfile(T + b'/bad\\xff')"},
    {"raw-2", "name of file (binary_string \"{TX}2f626164ff\")", kNotUTF8, nullptr},
    {"raw-3", "pathname of file (binary_string \"626164ff\") of folder \"{T}\"", kNotUTF8,
     nullptr},
    {"raw-4", "binary name of file (binary_string \"626164ff\") of folder \"{T}\" = "
     "binary_string \"626164ff\"", "boolean: True", nullptr},
    {"raw-5", "location of file (binary_string \"626164ff\") of folder \"{T}\"", "string: {T}",
     nullptr},
    {"raw-7", "binary pathname of file \"child\" of folder (binary_string \"{TX}2f726177fe\") = "
     "binary_string \"{TX}2f726177fe2f6368696c64\"", "boolean: True", nullptr},
    {"raw-8", "name of file \"child\" of folder (binary_string \"{TX}2f726177fe\")",
     "string: child", nullptr},
    {"raw-9", "binary location of file \"child\" of folder (binary_string \"{TX}2f726177fe\") = "
     "binary_string \"{TX}2f726177fe\"", "boolean: True", nullptr},
    {"raw-10", "exists file (binary name of file (binary_string \"{TX}2f626164ff\")) of folder "
     "\"{T}\"", "boolean: True", nullptr},
    // A name with an inner "/" given as bytes is a path: its name and parent are the last
    // component's.
    {"raw-11", "name of file (binary_string \"646565702f696e6e65722e747874\") of folder "
     "\"{T}/sub\"", "string: inner.txt", nullptr},
    {"raw-12", "location of file (binary_string \"646565702f696e6e65722e747874\") of folder "
     "\"{T}/sub\"", "string: {T}/sub/deep", nullptr},
    // Folder listings, one level deep, in byte order of the names. The references list the
    // entries with os.listdir and keep what os.path.isfile or isdir (links followed) says.
    {"list-1", "names of files of folder \"{T}/sub\"", "plural string:", nullptr},
    {"list-2", "names of folders of folder \"{T}/sub\"", "plural string: deep", nullptr},
    {"list-3", "number of files of folder \"{T}/list\"", "integer: {=}",
     "sum(os.path.isfile(T + b'/list/' + n) for n in os.listdir(T + b'/list'))"},
    {"list-4", "names of string named files of folder \"{T}/list\"", "plural string: {=}",
     "' | '.join(n.decode() for n in sorted(os.listdir(T + b'/list')) if os.path.isfile(T + b'/list/' + n) and n != b'odd\\xff')"},
    {"list-5", "names of folders of folder \"{T}/list\"", "plural string: {=}",
     "' | '.join(n.decode() for n in sorted(os.listdir(T + b'/list')) if os.path.isdir(T + b'/list/' + n))"},
    {"list-6", "names of find files \"*.log\" of folder \"{T}/list\"", "plural string: .log | a.log",
     nullptr},
    {"list-7", "names of find files \"?.txt\" of folder \"{T}/list\"", "plural string: a.txt",
     nullptr},
    {"list-8", "number of find files \"*\" of folder \"{T}/list\" = number of files of folder "
     "\"{T}/list\"", "boolean: True", nullptr},
    {"list-9", "number of find files \"\" of folder \"{T}/list\" = number of files of folder "
     "\"{T}/list\"", "boolean: True", nullptr},
    {"list-10", "names of find files \"star*\" of folder \"{T}/list\"", "plural string: star*",
     nullptr},
    {"list-11", "names of find folders \"*.log\" of folder \"{T}/list\"", "plural string: sub.log",
     nullptr},
    {"list-12", "names of find files \"caf?\" of folder \"{T}/list\"", "plural string:", nullptr},
    {"list-13", "names of find files \"caf??\" of folder \"{T}/list\"", "plural string: caf\xc3\xa9",
     nullptr},
    {"list-14", "number of binary named files of folder \"{T}/list\"", "integer: {=}",
     "sum(os.path.isfile(T + b'/list/' + n) for n in os.listdir(T + b'/list'))"},
    {"list-15", "number of string named files of folder \"{T}/list\"", "integer: {=}",
     "sum(os.path.isfile(T + b'/list/' + n) for n in os.listdir(T + b'/list')) - 1"},
    {"list-16", "exists binary named file whose (binary name of it = binary_string \"6f6464ff\") "
     "of folder \"{T}/list\"", "boolean: True", nullptr},
    {"list-17", "exists string named file whose (binary name of it = binary_string \"6f6464ff\") "
     "of folder \"{T}/list\"", "boolean: False", nullptr},
    {"list-18", "names of files of folder \"{T}/list\"", kNotUTF8, nullptr},
    {"list-19", "pathnames of files of folder \"{T}/empty\"", "plural string:", nullptr},
    {"list-20", "names of files of folder (binary_string \"{TX}2f726177fe\")", "plural string: child",
     nullptr},
    {"list-21", "names of string named files of folder (binary_string \"{TX}2f726177fe\")",
     "plural string: child", nullptr},
    {"list-22", "pathnames of files of folder \"{T}/link-folder\"", "plural string:", nullptr},
    {"list-23", "pathnames of folders of folder \"{T}/link-folder\"",
     "plural string: {T}/link-folder/deep", nullptr},
    {"list-24", "names of find files \"a.log%00\" of folder \"{T}/list\"", "plural string:",
     nullptr},
    {"list-25", "names of files whose (name of it starts with \"to\") of folder \"{T}/list\"",
     "plural string: to-a", nullptr},
    {"list-26", "exists file \"x\" of folders of folder \"{T}/list\"", "boolean: False", nullptr},
};

// Each entry of the tree as "file", "folder" and "application", against os.path.isfile and
// os.path.isdir (both follow links; a dangling link or a loop is neither).
const char* const kEntries[] = {
    "plain.txt", "sub",        "exec.sh",  "noread.txt", "link-file", "link-folder",
    "link-link", "dangling",   "loop1",    "fifo",       "link-fifo", "socket",
    "missing",   "plain.txt/", "sub/deep", "sub/deep/inner.txt/x",
};

std::vector<Row> KindRows() {
  static std::vector<std::unique_ptr<std::string>> texts;
  auto keep = [](std::string s) {
    texts.push_back(std::make_unique<std::string>(std::move(s)));
    return texts.back()->c_str();
  };
  std::vector<Row> rows;
  int n = 0;
  for (const char* entry : kEntries) {
    std::string e = entry;
    // One trailing "/" is dropped from the path, so the reference drops it too.
    std::string p = (e.size() > 1 && e.back() == '/') ? e.substr(0, e.size() - 1) : e;
    const char* isfile = keep("os.path.isfile(T + b'/" + p + "')");
    const char* isdir = keep("os.path.isdir(T + b'/" + p + "')");
    rows.push_back({keep("kind-" + std::to_string(++n)),
                    keep("exists file \"{T}/" + e + "\""), "boolean: {=}", isfile});
    rows.push_back({keep("kind-" + std::to_string(++n)),
                    keep("exists folder \"{T}/" + e + "\""), "boolean: {=}", isdir});
    rows.push_back({keep("kind-" + std::to_string(++n)),
                    keep("exists application \"{T}/" + e + "\""), "boolean: {=}", isfile});
    rows.push_back({keep("kind-" + std::to_string(++n)),
                    keep("exists file \"" + e + "\" of folder \"{T}\""), "boolean: {=}", isfile});
    rows.push_back({keep("kind-" + std::to_string(++n)),
                    keep("exists folder (binary_string \"{TX}" + Hex("/" + e) + "\")"),
                    "boolean: {=}", isdir});
  }
  return rows;
}

std::vector<Row> AllRows() {
  std::vector<Row> rows(std::begin(kRows), std::end(kRows));
  for (const Row& row : KindRows())
    rows.push_back(row);
  return rows;
}

// Names are read and written in a UTF-8 locale, as on the machines the agent serves.
class Utf8Locale : public ::testing::Environment {
 public:
  void SetUp() override {
    if (std::setlocale(LC_ALL, "C.UTF-8") == nullptr)
      throw std::runtime_error("no C.UTF-8 locale");
  }
};
const ::testing::Environment* const utf8Locale =
    ::testing::AddGlobalTestEnvironment(new Utf8Locale);

class ObjectsExpressions : public ::testing::TestWithParam<Row> {
 protected:
  static void SetUpTestSuite() { tree_ = new Tree(); }
  static void TearDownTestSuite() {
    delete tree_;
    tree_ = nullptr;
  }

  void SetUp() override { ORV_REQUIRE_TOOL("python3"); }

  static std::string Fill(const std::string& text) {
    return ReplaceAll(ReplaceAll(text, "{TX}", Hex(tree_->Path())), "{T}", tree_->Path());
  }

  static std::string Expected(const Row& row) {
    std::string answer = Fill(row.answer);
    if (row.reference == nullptr)
      return answer;
    // Both tests of a row ask the same question: Python is asked once.
    static std::map<std::string, std::string> known;
    auto found = known.find(row.id);
    if (found != known.end())
      return ReplaceAll(answer, "{=}", found->second);
    std::string program = "import os, sys; T = os.fsencode(sys.argv[1]); print(" +
                          std::string(row.reference) + ")";
    std::string value = CheckedOutput("python3 -c " + ShellQuote(program) + " " +
                                      ShellQuote(tree_->Path()));
    while (!value.empty() && value.back() == '\n')
      value.pop_back();
    known[row.id] = value;
    return ReplaceAll(answer, "{=}", value);
  }

  static Tree* tree_;
};

Tree* ObjectsExpressions::tree_ = nullptr;

TEST_P(ObjectsExpressions, InOnePiece) {
  const Row& row = GetParam();
  EXPECT_EQ(Evaluate(Fill(row.expression), {}), Expected(row));
}

TEST_P(ObjectsExpressions, OneByteAtATime) {
  const Row& row = GetParam();
  std::string text = Fill(row.expression);
  std::vector<std::size_t> cuts;
  for (std::size_t i = 1; i < text.size(); ++i)
    cuts.push_back(i);
  EXPECT_EQ(Evaluate(text, cuts), Expected(row));
}

std::string RowName(const ::testing::TestParamInfo<Row>& info) {
  std::string id = info.param.id;
  for (char& c : id)
    if (c == '-')
      c = '_';
  return id;
}

INSTANTIATE_TEST_SUITE_P(Rows, ObjectsExpressions, ::testing::ValuesIn(AllRows()), RowName);

}  // namespace
