/*
 * Checks the table through its public interface, with a recording logger in place of the real one
 * and with files in temporary folders. Lookups and single lines are covered by tables of cases;
 * the file tests then go through creating, reading back, extending and failing to open the
 * content-type file. Log output is compared as well as map contents, since a log line is the only
 * sign of a bad line or a file failure.
 */
#include "net/server/content_types.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <set>

#include "net/server/server_logger.h"
#include "testing/foundation/test_support.h"

namespace orv::server {

namespace {

// Installs itself as the global logger for its scope and puts the previous one back at the end.
// Nested objects must therefore be destroyed in reverse order, which local variables do by
// themselves. The letter before the text records which method was called.
class Lines : public HTTPServerLogger {
 public:
  Lines() : previous_(s_logger) { s_logger = this; }
  ~Lines() override { s_logger = previous_; }
  void Critical(const std::string& t) override { lines.push_back("C " + t); }
  void Debug(const std::string& t) override { lines.push_back("D " + t); }
  void AuditSSL(const std::string& t) override { lines.push_back("A " + t); }
  std::vector<std::string> lines;

 private:
  HTTPServerLogger* previous_;
};

// The "D " comes from Lines::Debug; the rest must match the reader's message exactly.
const std::string kBadLine = "D Error occurred while reading ContentTypeHeaders.txt";

TEST(ReadContentType, BuiltInLookups) {
  Lines log;
  const ReadContentType table("");
  EXPECT_EQ(table.Entries().size(), 447u);
  std::set<std::string> types;
  for (const auto& [ext, type] : table.Entries())
    types.insert(type);
  // One distinct type for each row of the built-in table, so this fails if a type is split over
  // two rows.
  EXPECT_EQ(types.size(), 310u);
  struct Case {
    const char* path;
    const char* type;
  } cases[] = {
      {"/srv/files/archive.tar.gz", "application/x-gzip"},
      {"/srv/files/photo.jpg", "image/pjpeg"},
      {"/srv/files/photo.jpeg", "image/jpeg"},
      {"/srv/files/report.pdf", "application/pdf"},
      {"/srv/files/report.PDF", ""},
      {"/srv/files/README", ""},
      {"/srv/pkg-1.2/README", ""},
      {"/srv/files/name.", ""},
      {"", ""},
      {"a.zip", "multipart/x-zip"},
      {"a.xml", "text/xml"},
      {"a.bin", "application/x-macbinary"},
      {"a.mc$", "application/x-magic-cap-package-1.0"},
      {"a.c++", "text/plain"},
      {"a.json", ""},
      {"a.svg", ""},
      {"a.7z", ""},
  };
  for (const Case& c : cases)
    EXPECT_EQ(table.GetContentType(c.path), c.type) << c.path;
  // The dot in the folder name wins here, which is why the same path finds no type in the cases
  // above.
  EXPECT_EQ(ReadContentType::ExtType("/srv/pkg-1.2/README"), ".2/README");
  EXPECT_EQ(ReadContentType::ExtType("/srv/files/README"), "/srv/files/README");
  EXPECT_TRUE(log.lines.empty());
}

TEST(ApplyContentTypeLine, TableOfLines) {
  struct Case {
    const char* line;
    bool accepted;
    // A key with accepted set to true may be an old entry or a new one; the size check below tells
    // them apart.
    const char* key;  // the entry the line leaves, or nullptr
    const char* type;
  } cases[] = {
      {".html , text/plain", true, ".html", "text/html"},
      {".foo , application/x-foo", true, ".foo", "application/x-foo"},
      {"  .foo \t,  application/x-foo \r", true, ".foo", "application/x-foo"},
      {".foo,,application/x-foo", true, ".foo", "application/x-foo"},
      {".foo , my type", true, ".foo", "my type"},
      {"foo , text/plain", true, "foo", "text/plain"},
      {".foo", false, nullptr, nullptr},
      {".foo , a , b", false, nullptr, nullptr},
      {"", false, nullptr, nullptr},
      {"  \t ", false, nullptr, nullptr},
      {",,,", false, nullptr, nullptr},
      {".html , a , b", true, ".html", "text/html"},
      {".html", true, ".html", "text/html"},
  };
  // No recording logger is needed: an empty path touches no file, and ApplyContentTypeLine does
  // not log.
  const ReadContentType builtIn("");
  for (const Case& c : cases) {
    // A fresh copy for each row, because several rows add ".foo" and would otherwise find it
    // already known.
    ReadContentType::Map map = builtIn.Entries();
    EXPECT_EQ(ApplyContentTypeLine(map, c.line), c.accepted) << c.line;
    if (c.key) {
      ASSERT_EQ(map.count(c.key), 1u) << c.line;
      EXPECT_EQ(map[c.key], c.type) << c.line;
    }
    // Only a new key may grow the map: ".foo" gives 447 + 1 = 448, while ".html" and the rejected
    // lines leave 447.
    EXPECT_EQ(map.size(), builtIn.Entries().size() + (c.key && !builtIn.Entries().count(c.key)))
        << c.line;
  }
}

TEST(ReadContentType, WritesTheBuiltInTableOnceAndReadsItBack) {
  TempFolder dir;
  const std::string path = dir.File("types.txt");
  {
    Lines log;
    ReadContentType first(path);
    EXPECT_TRUE(log.lines.empty());
  }
  const std::string text = ReadFile(path);
  // The file follows the map's byte order, so the digit in ".3dm" puts it ahead of the letters.
  EXPECT_EQ(text.rfind(".3dm , x-world/x-3dmf\n", 0), 0u);
  EXPECT_TRUE(text.ends_with("\n.zsh , text/x-script.zsh\n"));
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 447);
  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_EQ(
      st.st_mode & 0777, 0666u & ~[] {
        // umask can be read only by setting it, so it is set to 0 and restored at once. With a
        // umask of 022 the expected mode is 0644.
        const mode_t m = ::umask(0);
        ::umask(m);
        return m;
      }());

  // Covers five lines: a new entry ending in CR LF, a repeat of it that is ignored, an empty line,
  // a line with one field, and a last line without an ending. Two entries are added, 447 + 2 =
  // 449, and the empty and one-field lines give the two log messages.
  WriteFile(path, text + ".foo , application/x-foo\r\n.foo , text/plain\n\n.bar\n.baz,x");
  Lines log;
  ReadContentType second(path);
  EXPECT_EQ(ReadFile(path).size(), text.size() + 56);  // never rewritten
  EXPECT_EQ(second.GetContentType("a.foo"), "application/x-foo");
  EXPECT_EQ(second.GetContentType("a.baz"), "x");
  EXPECT_EQ(second.Entries().size(), 449u);
  EXPECT_EQ(log.lines, (std::vector<std::string>{kBadLine, kBadLine}));
}

TEST(ReadContentType, FileFailuresAreLoggedAndLeaveTheBuiltInTable) {
  TempFolder dir;
  const std::string dangling = dir.File("link");
  ASSERT_EQ(::symlink(dir.File("absent").c_str(), dangling.c_str()), 0);
  // The two paths fail in different branches: the link exists for lstat, so opening it for reading
  // fails, while the missing folder makes lstat fail and then the creation. Both end in the same
  // kind of message.
  struct Case {
    std::string path;
  } cases[] = {{dangling}, {dir.File("no-folder/types.txt")}};
  for (const Case& c : cases) {
    Lines log;
    ReadContentType table(c.path);
    EXPECT_EQ(table.Entries().size(), 447u);
    ASSERT_EQ(log.lines.size(), 1u) << c.path;
    EXPECT_EQ(log.lines[0].rfind("D Creation of ContentTypeHeaders.txt failed: ", 0), 0u);
    EXPECT_NE(log.lines[0].find("No such file"), std::string::npos) << log.lines[0];
  }
  struct stat st {};
  EXPECT_NE(::stat(dir.File("absent").c_str(), &st), 0);  // not written through the link

  Lines log;
  WriteFile(dir.File("empty"), "");
  // An empty file is valid and leaves no pending line, so nothing is added or logged.
  EXPECT_EQ(ReadContentType(dir.File("empty")).Entries().size(), 447u);
  EXPECT_TRUE(log.lines.empty());
}

}  // namespace

}  // namespace orv::server
