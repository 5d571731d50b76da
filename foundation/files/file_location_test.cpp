/*
 * Exercises paths, names and file errors through GoogleTest cases that are mostly tables of input
 * and expected result. The path and name tests work on text and raw bytes alone and reduce each
 * result to a plain string before comparing. The on-disk tests share a fixture with a temporary
 * folder and compare the status queries with what the system itself reports. The error tests check
 * message text, copying, the mapping from error number to class, and the passage of an exception
 * to another thread. Native-byte cases depend on the process locale, which is set while the
 * globals are initialised.
 */
#include "foundation/files/file_location.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <typeinfo>

#include "foundation/base/errors/caught_exception.h"
#include "foundation/base/text/local8bit.h"
#include "foundation/files/binary8bit.h"
#include "foundation/files/file_errors.h"
#include "testing/foundation/test_support.h"

namespace orv::files {

using namespace orv::base;

namespace {

// Native paths are read in the local 8-bit encoding, so the locale has to be set before a test
// builds one. The cases below expect UTF-8: in a Latin-1 locale the single byte e9 would be valid
// text and the location would not become a byte location.
const std::string kLocale = base::UnixPlatform::SetProcessLocaleFromEnvironment();

// Gives the same string for a text and a byte location of one path, so a test that cares about the
// form has to check IsBinary as well. The view is copied into the string while a temporary
// argument is still alive.
std::string Bytes(const UnixPlatform::FileLocation& l) {
  return StringOf(l.BinaryPathRef());
}
// Tells the two forms apart, since a byte location is shown in hexadecimal.
std::string Shown(const UnixPlatform::FileLocation& l) {
  return StringOf(l.GetDisplayPath().Ref());
}

TEST(FileLocation, Examples) {
  FileLocation logs(U8("/var/opt/ORVClient/__ORVData/__Global/Logs/"));
  EXPECT_EQ(Bytes(logs), "/var/opt/ORVClient/__ORVData/__Global/Logs");
  FileLocation today = logs.Child(U8("20240131.log"));
  EXPECT_EQ(today.Parent().Compare(logs), 0);
  EXPECT_TRUE(today.Name().HasExtension(U8("log"), false));
  // The bytes 2f 74 6d 70 2f 78 ff give the digits below. The byte ff never occurs in valid UTF-8,
  // so no "(UTF8: ...)" part follows them.
  FileLocation odd(TextRef<Binary8Bit>("/tmp/x\xff"));
  EXPECT_EQ(Shown(odd), "2f746d702f78ff");
}

// Byte locations of the same bytes whose names begin at another separator are different
// locations (other names, other parents): none is identical with another, each with its
// copy.
TEST(FileLocation, IdenticalOnlyWithTheSameNameSeparator) {
  // Measures with strlen, so the text must hold no zero byte. The result is a view, which stays
  // valid here because string literals live as long as the program.
  auto bytes = [](const char* text) {
    return UStringRef<Binary8Bit>(reinterpret_cast<const uint8_t*>(text),
                                  reinterpret_cast<const uint8_t*>(text) + std::strlen(text));
  };
  // Built directly and not as a child, so its name separator stays 0, although the bytes are those
  // of the two children below.
  const FileLocation whole(bytes("/a/b/c"));
  // The "/" before "c" is at offset 4 of "/a/b/c".
  const FileLocation inB =
      FileLocation::CreateBinaryLocation(FileLocation(bytes("/a/b")), bytes("c"));
  // The slash inside the name does not count: the separator is the "/" added after "/a", at offset
  // 2.
  const FileLocation inA =
      FileLocation::CreateBinaryLocation(FileLocation(bytes("/a")), bytes("b/c"));
  const FileLocation* all[] = {&whole, &inB, &inA};
  for (const FileLocation* one : all) {
    ASSERT_TRUE(one->IsBinary());
    EXPECT_EQ(StringOf(one->BinaryPathRef()), "/a/b/c");
    EXPECT_TRUE(one->Identical(FileLocation(*one)));
    // Goes through all nine pairs, each location with itself included, so the relation is checked
    // in both directions.
    for (const FileLocation* other : all)
      EXPECT_EQ(one->Identical(*other), one == other)
          << StringOf(one->Name().NameBinaryRef()) << " and "
          << StringOf(other->Name().NameBinaryRef());
  }
  EXPECT_EQ(StringOf(inA.Name().NameBinaryRef()), "b/c");
  EXPECT_EQ(StringOf(inB.Name().NameBinaryRef()), "c");
}

TEST(FileLocation, TextConstructionRemovesOneTrailingSlash) {
  // At most one slash goes, and only from a text longer than one byte: "//" becomes "/", which is
  // then left alone, and "/a//" keeps one of its two.
  struct Case {
    const char* text;
    const char* path;
  } cases[] = {{"/", "/"}, {"//", "/"}, {"/a/", "/a"}, {"/a//", "/a/"}, {"a", "a"}, {"", ""}};
  for (const Case& c : cases) {
    EXPECT_EQ(Bytes(FileLocation(TextRef(c.text))), c.path) << c.text;
    // A named AutoUString selects the constructor that takes the text over. It must apply the same
    // slash rule and leave its argument empty.
    AutoUString<UTF8> owned = MakeUString(TextRef(c.text));
    EXPECT_EQ(Bytes(FileLocation(owned)), c.path) << c.text;
    EXPECT_EQ(owned.SizeInUnits(), 0u);
  }
  // Raw and native bytes keep their slash.
  EXPECT_EQ(Bytes(FileLocation(TextRef<Binary8Bit>("/a/"))), "/a/");
  // A plain literal selects the constructor for native bytes. The result is a text location, yet
  // its trailing slash stays, so the rule depends on the constructor and not on the form held.
  EXPECT_EQ(Bytes(FileLocation("/a/")), "/a/");
  EXPECT_TRUE(FileLocation().IsEmpty());
}

TEST(FileLocation, NativeBytesInvalidAsTextGiveByteLocation) {
  FileLocation text("/tmp/caf\xc3\xa9");
  EXPECT_FALSE(text.IsBinary());
  // In UTF-8, e9 opens a three-byte sequence. Nothing follows it here, so the bytes are not text.
  FileLocation raw("/tmp/caf\xe9");
  EXPECT_TRUE(raw.IsBinary());
  EXPECT_EQ(Shown(raw), "2f746d702f636166e9");
  EXPECT_THROW(raw.PathRef(), UnrepresentableBinaryStringU8);
  // Raw bytes stay a byte location even when they are valid UTF-8. That is why the display shows
  // the hexadecimal first and the text after it, and why PathRef succeeds here but raises for the
  // location above.
  FileLocation validBytes(TextRef<Binary8Bit>("/tmp/caf\xc3\xa9"));
  EXPECT_EQ(Shown(validBytes), "2f746d702f636166c3a9 (UTF8: /tmp/caf\xc3\xa9)");
  EXPECT_EQ(StringOf(validBytes.PathRef().Ref()), "/tmp/caf\xc3\xa9");
}

TEST(FileLocation, ParentAndName) {
  // Cutting "/a//b" at its last "/" leaves "/a/", and building the parent as text then drops that
  // slash, giving "/a". The two rows with a null parent are checked for their errors after the
  // loop.
  struct Case {
    const char* path;
    const char* parent;  // null: the error below
    const char* name;
  } cases[] = {
      {"/a", "/", "a"},     {"a/b", "a", "b"},   {"/a/b/c", "/a/b", "c"},
      {"/a//b", "/a", "b"},  // the UTF-8 constructor removes the further "/"
      {"/", nullptr, ""},   {"a", nullptr, "a"},
  };
  for (const Case& c : cases) {
    FileLocation l(TextRef(c.path));
    EXPECT_EQ(StringOf(l.Name().NameURef()), c.name) << c.path;
    if (c.parent) {
      EXPECT_EQ(Bytes(l.Parent()), c.parent) << c.path;
    }
  }
  EXPECT_THROW(FileLocation(U8("/")).Parent(), RootHasNoParent);
  // Construction already turns "//" into "/", so this is the root and not a path with an empty
  // last component.
  EXPECT_THROW(FileLocation(U8("//")).Parent(), RootHasNoParent);
  // A relative path of one component has no "/" to cut at, which is a different error from asking
  // the root for its parent.
  EXPECT_THROW(FileLocation(U8("a")).Parent(), InvalidFileLocation);
  EXPECT_THROW(FileLocation().Parent(), EmptyFileLocationError);
  EXPECT_THROW(FileLocation().IsRoot(), EmptyFileLocationError);
  // Unlike Parent and IsRoot, Name accepts the empty location and gives the empty name.
  EXPECT_TRUE(FileLocation().Name().IsEmpty());

  // Raw bytes: no slash removal, so the parent of /a//b is /a/, whose name is empty.
  FileLocation raw(TextRef<Binary8Bit>("/a//b"));
  EXPECT_EQ(Bytes(raw.Parent()), "/a/");
  EXPECT_TRUE(raw.Parent().Name().IsEmpty());
  EXPECT_TRUE(raw.Parent().IsBinary());
  EXPECT_EQ(Bytes(FileLocation(TextRef<Binary8Bit>("/x")).Parent()), "/");
  // The parent of a byte location is not always one itself: cutting "/x" leaves the root, which
  // comes back as a text location.
  EXPECT_FALSE(FileLocation(TextRef<Binary8Bit>("/x")).Parent().IsBinary());
  EXPECT_TRUE(FileLocation(TextRef<Binary8Bit>("/")).IsRoot());
}

TEST(FileLocation, Child) {
  FileLocation a(U8("/a"));
  // The root already ends in "/", so no second separator may be added.
  EXPECT_EQ(Bytes(FileLocation(U8("/")).Child(U8("x"))), "/x");
  EXPECT_EQ(Bytes(a.Child(U8("/b/"))), "/a/b");
  EXPECT_EQ(Bytes(a.Child(U8(""))), "/a");
  // A name of slashes only is empty once they are dropped, so the location itself comes back.
  EXPECT_EQ(Bytes(a.Child(U8("///"))), "/a");
  EXPECT_EQ(Bytes(a.Child(U8("b/c"))), "/a/b/c");
  // A text child remembers no separator, so "b/c" counts as two levels and needs two Parent calls.
  // The byte child "p/q" in the next test needs only one.
  EXPECT_EQ(Bytes(a.Child(U8("b/c")).Parent().Parent()), "/a");
  EXPECT_THROW(FileLocation().Child(U8("x")), EmptyFileLocationError);

  // Set only now because it changes the location used above; the children made from here on must
  // carry the encoding.
  NullOr<IANANamedTextEncoding> latin(IANANamedTextEncoding("ISO-8859-1"));
  a.SetNameEncoding(latin);
  ASSERT_FALSE(a.Child(U8("b")).NameEncoding().IsNull());
  EXPECT_EQ(a.Child(U8("b")).NameEncoding()->Name(), "ISO-8859-1");
}

TEST(FileLocation, ByteChildren) {
  FileLocation dir(U8("/tmp/d"));
  // The folder is held as text, but a child named by bytes turns the whole path into bytes. The
  // separator is the "/" at offset 6 of "/tmp/d/".
  FileLocation child(dir, TextRef<Binary8Bit>("\xff\xfe"));
  EXPECT_TRUE(child.IsBinary());
  EXPECT_EQ(Bytes(child), "/tmp/d/\xff\xfe");
  EXPECT_EQ(StringOf(child.Name().NameBinaryRef()), "\xff\xfe");
  EXPECT_THROW(child.Name().NameURef(), UnrepresentableBinaryStringU8);
  EXPECT_EQ(child.Parent().Compare(dir), 0);

  // A UTF-8 child of a byte location is a byte location too.
  FileLocation grandchild = child.Child(U8("/x/"));
  EXPECT_TRUE(grandchild.IsBinary());
  EXPECT_EQ(Bytes(grandchild), "/tmp/d/\xff\xfe/x");
  EXPECT_EQ(StringOf(grandchild.Name().NameURef()), "x");
  EXPECT_EQ(grandchild.Parent().Compare(child), 0);

  // Names with a slash inside: the separator keeps the whole appended name as the name.
  FileLocation deep(dir, TextRef<Binary8Bit>("p/q"));
  // Cutting at the last "/" would give "q". The stored offset is what keeps the name whole and
  // makes the parent the original folder.
  EXPECT_EQ(StringOf(deep.Name().NameBinaryRef()), "p/q");
  EXPECT_EQ(deep.Parent().Compare(dir), 0);

  // The separator is at offset 0 here, the same value a location without a stored separator has,
  // and the parent must still be "/" and not empty.
  FileLocation underRoot(FileLocation(U8("/")), TextRef<Binary8Bit>("\xff"));
  EXPECT_EQ(Bytes(underRoot), "/\xff");
  EXPECT_EQ(Bytes(underRoot.Parent()), "/");
  EXPECT_EQ(Bytes(FileLocation(dir, TextRef<Binary8Bit>("//"))), "/tmp/d");
  EXPECT_THROW(FileLocation(FileLocation(), TextRef<Binary8Bit>("x")), EmptyFileLocationError);
}

TEST(FileLocation, Compare) {
  // The form does not count in the order, only the bytes do.
  EXPECT_EQ(FileLocation(U8("/tmp")).Compare(FileLocation(TextRef<Binary8Bit>("/tmp"))), 0);
  EXPECT_NE(FileLocation(U8("/Tmp")).Compare(FileLocation(U8("/tmp"))), 0);
  EXPECT_LT(FileLocation().Compare(FileLocation(U8("/"))), 0);
  EXPECT_GT(FileLocation(U8("/")).Compare(FileLocation()), 0);
  EXPECT_EQ(FileLocation().Compare(FileLocation()), 0);
  EXPECT_LT(FileLocation(U8("/a")).Compare(FileLocation(U8("/ab"))), 0);
  // Raw bytes keep their trailing slash, so the paths differ by one byte. Built from text, both
  // would be "/a".
  EXPECT_NE(FileLocation(U8("/a")).Compare(FileLocation(TextRef<Binary8Bit>("/a/"))), 0);
  // Unsigned bytes: 0xff sorts after every ASCII byte (plain byte order, as LC_COLLATE=C).
  EXPECT_LT(FileLocation(U8("/z")).Compare(FileLocation(TextRef<Binary8Bit>("/\xff"))), 0);
  // Pins the exact value and not just the sign: the difference of the first bytes that differ, 97
  // - 99 = -2.
  EXPECT_EQ(FileLocation(U8("/a")).Compare(FileLocation(U8("/c"))), 'a' - 'c');
}

TEST(FileLocation, Descendants) {
  FileLocation root(U8("/var/opt"));
  EXPECT_TRUE(EqualOrDescendant(root, root));
  EXPECT_TRUE(EqualOrDescendant(root, FileLocation(U8("/var/opt/a/b"))));
  // A plain prefix test would accept this path. Going up by Parent gives "/var" and then "/", and
  // neither equals "/var/opt".
  EXPECT_FALSE(EqualOrDescendant(root, FileLocation(U8("/var/optx"))));
  EXPECT_FALSE(EqualOrDescendant(root, FileLocation(U8("/var"))));
  // The walk also crosses the two forms: the parent of the byte child has to compare equal to the
  // text root.
  EXPECT_TRUE(EqualOrDescendant(root, FileLocation(root, TextRef<Binary8Bit>("\xff"))));
  EXPECT_FALSE(IsDescendant(root, root));
  EXPECT_TRUE(IsDescendant(root, FileLocation(U8("/var/opt/a"))));
  // The walk reaches "rel", which is not the ancestor and has no "/" left to cut at, so the error
  // comes instead of false.
  EXPECT_THROW(EqualOrDescendant(root, FileLocation(U8("rel"))), InvalidFileLocation);
  EXPECT_THROW(EqualOrDescendant(FileLocation(), root), EmptyFileLocationError);
  EXPECT_THROW(IsDescendant(root, FileLocation()), EmptyFileLocationError);
}

TEST(FileLocation, DateFromName) {
  uint32_t y = 0, m = 0, d = 0;
  GetDateFromNameInFileLocation(FileLocation(U8("/logs/20240131.log")), y, m, d);
  EXPECT_EQ(y, 2024u);
  EXPECT_EQ(m, 1u);
  EXPECT_EQ(d, 31u);
  // No digit check is made: "a" is 97 and "0" is 48, so the letters count as 49, 50, 51 and 52 and
  // the year becomes 54562.
  GetDateFromNameInFileLocation(FileLocation(U8("/logs/abcdefgh")), y, m, d);
  EXPECT_EQ(y, uint32_t(49 * 1000 + 50 * 100 + 51 * 10 + 52));
  // Seven bytes, one too few for YYYYMMDD.
  EXPECT_THROW(GetDateFromNameInFileLocation(FileLocation(U8("/logs/2024013")), y, m, d),
               IllegalFileName);
}

TEST(FileLocation, Wildcards) {
  struct Case {
    const char* text;
    const char* location;
    const char* pattern;
  } cases[] = {{"/tmp/*.log", "/tmp", "*.log"},
               {"*.log", "", "*.log"},
               {"/*.log", "/", "*.log"},
               {"/tmp/a*b/c.txt", "/tmp/a*b/c.txt", ""},
               {"/tmp/?", "/tmp", "?"}};
  for (const Case& c : cases) {
    // Starts with another path, so a call that left the location unset would show up, also in the
    // row that expects it empty.
    FileLocation l(U8("/old"));
    AutoUString<UTF8> pattern = MakeFileLocationWithWildcard(TextRef(c.text), l);
    EXPECT_EQ(Bytes(l), c.location) << c.text;
    EXPECT_EQ(StringOf(pattern.Ref()), c.pattern) << c.text;
  }
  FileLocation l;
  EXPECT_THROW(MakeFileLocationWithWildcard(U8(""), l), EmptyFileLocationError);
}

TEST(FileName, Tests) {
  FileName zip(U8("a.ZIP"));
  EXPECT_FALSE(zip.HasExtension(U8("zip"), false));
  EXPECT_TRUE(zip.HasExtension(U8("zip"), true));
  EXPECT_TRUE(zip.HasExtension(U8(".ZIP"), false));
  EXPECT_FALSE(FileName(U8("azip")).HasExtension(U8("zip"), false));
  // The name equals the extension and has no "." in front of it, so it counts as a name without an
  // extension.
  EXPECT_FALSE(FileName(U8("zip")).HasExtension(U8("zip"), false));
  EXPECT_TRUE(FileName(U8("report")).HasPrefix(U8(""), false));
  EXPECT_FALSE(FileName(U8("rep")).HasPrefix(U8("report"), false));
  EXPECT_TRUE(FileName(U8("Report")).HasPrefix(U8("rep"), true));
  EXPECT_FALSE(FileName(U8("Report")).HasPrefix(U8("rep"), false));
  EXPECT_TRUE(FileName(U8("a.LOG")).HasSuffix(U8(".log"), true));
  EXPECT_EQ(StringOf(FileName(U8("archive.tar.gz")).BaseNameString().Ref()), "archive.tar");
  EXPECT_EQ(StringOf(FileName(U8("README")).BaseNameString().Ref()), "README");
  // The only "." is the first byte, so nothing stands before it.
  EXPECT_EQ(StringOf(FileName(U8(".profile")).BaseNameString().Ref()), "");
  FileLocation loc(U8("/a/b.txt"));
  EXPECT_EQ(Bytes(loc.Sibling(FileName(U8("c.txt")))), "/a/c.txt");
  EXPECT_EQ(FileName(U8("a")).Compare(FileName(U8("b"))), -1);
}

TEST(FileName, Examples) {
  FileName today(U8("20240131.log"));
  EXPECT_TRUE(today.ExtensionType() == AdviceFileTypes::Log());
  EXPECT_EQ(StringOf(today.NameBeforeExtension(U8(".log"), false).NameURef()), "20240131");
  // The four "?" take exactly the bytes "0131".
  EXPECT_TRUE(today.MatchesWildCard(U8("2024????.log")));
}

TEST(FileName, Cuts) {
  // What each cut gives, or the class it raises.
  auto cut = [](const std::function<FileName()>& f) -> std::string {
    // Covers the cut and the reading of its text, so an encoding error is reported the same way.
    // The string is copied out before the temporary name is gone.
    try {
      return StringOf(f().NameURef());
    } catch (const std::exception& e) {
      // The "!" keeps a class name apart from a result of the same spelling. Through the
      // reference, typeid gives the class actually thrown and not std::exception.
      return "!" + ClassNameOf(typeid(e));
    }
  };
  // Each row uses one affix both as a prefix and as an extension, so most rows expect one of the
  // two cuts to fail. ".zip" cut from ".zip" fails both ways with IllegalFileName, because the
  // affix matches but nothing remains.
  struct Case {
    const char* name;
    const char* affix;
    bool ignoreCase;
    const char* afterPrefix;
    const char* beforeExtension;
  } cases[] = {
      {"report", "rep", false, "ort", "!ExtensionDoesNotMatch"},
      {"Report", "rEP", true, "ort", "!ExtensionDoesNotMatch"},
      {"Report", "rep", false, "!PrefixDoesNotMatch", "!ExtensionDoesNotMatch"},
      {"report", "report", false, "!IllegalFileName", "!ExtensionDoesNotMatch"},
      {"re", "report", false, "!PrefixDoesNotMatch", "!ExtensionDoesNotMatch"},
      {"report", "", false, "report", "!ExtensionDoesNotMatch"},
      {"a.zip", "zip", false, "!PrefixDoesNotMatch", "a."},
      {"a.zip", ".zip", false, "!PrefixDoesNotMatch", "a"},
      {"a.ZIP", "zip", true, "!PrefixDoesNotMatch", "a."},
      {"a.ZIP", "zip", false, "!PrefixDoesNotMatch", "!ExtensionDoesNotMatch"},
      {"azip", "zip", false, "!PrefixDoesNotMatch", "!ExtensionDoesNotMatch"},
      {".zip", ".zip", false, "!IllegalFileName", "!IllegalFileName"},
      {"\xc3\xa9t\xc3\xa9.txt", "\xc3\xa9", false, "t\xc3\xa9.txt", "!ExtensionDoesNotMatch"},
  };
  for (const Case& c : cases) {
    FileName name(TextRef(c.name));
    EXPECT_EQ(cut([&] { return name.NameAfterPrefix(TextRef(c.affix), c.ignoreCase); }),
              c.afterPrefix)
        << c.name << " " << c.affix;
    EXPECT_EQ(cut([&] { return name.NameBeforeExtension(TextRef(c.affix), c.ignoreCase); }),
              c.beforeExtension)
        << c.name << " " << c.affix;
  }
  // The run stops at the first byte that is not an ASCII digit, so "12ab34" gives "12". The bytes
  // d9 a1 are not ASCII digits, so that run is empty and raises.
  struct Digits {
    const char* name;
    const char* digits;
  } digits[] = {{"0042_upload", "0042"},  {"7", "7"},
                {"12ab34", "12"},         {"upload", "!IllegalFileName"},
                {"", "!IllegalFileName"}, {"\xd9\xa1", "!IllegalFileName"}};
  for (const Digits& d : digits)
    EXPECT_EQ(cut([&] { return FileName(TextRef(d.name)).PrefixDigits(); }), d.digits) << d.name;
  // A name of raw bytes that are not UTF-8 has no text to cut.
  FileName raw(
      UnixPlatform::FileName(TextRef<Binary8Bit>("\xff"
                                                 "1")));
  // The bytes are ff and "1"; the literal is split because "\xff1" would be read as one escape.
  // Reading the text fails before a digit is looked for, hence the encoding error and not
  // IllegalFileName.
  EXPECT_EQ(cut([&] { return raw.PrefixDigits(); }), "!UnrepresentableBinaryStringU8");
}

TEST(FileName, ExtensionType) {
  // The part from the last "." decides, without regard to case: "a.zqf.gz" is looked up as ".gz".
  // A name without "." is looked up whole, and "htm" lacks the dot that would make it HTML.
  struct Case {
    const char* name;
    VelkorFileType kind;
  } cases[] = {
      {"site.ZQF", AdviceFileTypes::Advice()},      {"archive.tar.htm", AdviceFileTypes::HTML()},
      {"page.Html", AdviceFileTypes::HTML()},       {".log", AdviceFileTypes::Log()},
      {"x.bkg", AdviceFileTypes::BackLog()},        {"README", AdviceFileTypes::Miscellany()},
      {"htm", AdviceFileTypes::Miscellany()},       {"a.zqf.gz", AdviceFileTypes::Miscellany()},
      {"trailing.", AdviceFileTypes::Miscellany()}, {"", AdviceFileTypes::Miscellany()},
  };
  for (const Case& c : cases)
    EXPECT_EQ(FileName(TextRef(c.name)).ExtensionType().Kind(), c.kind.Kind()) << c.name;
}

TEST(FileName, MatchesWildCardOnTextAndRawNames) {
  EXPECT_TRUE(FileName(U8("a.log")).MatchesWildCard(U8("*.log")));
  EXPECT_FALSE(FileName(U8("a.LOG")).MatchesWildCard(U8("*.log")));
  // The last letter takes two bytes in UTF-8, so it needs two "?"; one leaves a byte over and the
  // match fails.
  EXPECT_TRUE(FileName(U8("caf\xc3\xa9")).MatchesWildCard(U8("caf??")));
  EXPECT_FALSE(FileName(U8("caf\xc3\xa9")).MatchesWildCard(U8("caf?")));
  // Raw bytes are matched as bytes, without the text reading that would raise.
  FileName raw(UnixPlatform::FileName(TextRef<Binary8Bit>("x\xff.log")));
  EXPECT_TRUE(raw.MatchesWildCard(U8("x?.log")));
  EXPECT_FALSE(raw.MatchesWildCard(U8("y*")));
  EXPECT_TRUE(FileName().MatchesWildCard(U8("")));
  EXPECT_FALSE(FileName(U8("a")).MatchesWildCard(U8("")));
}

// ---------------------------------------------------------------------------------------
// Status queries on real files.

class FileLocationOnDisk : public ::testing::Test {
 protected:
  // Takes a std::string and not a C string, so a name with a zero byte inside reaches the location
  // whole.
  FileLocation At(const std::string& name) const { return FileLocation(TextRef(dir.File(name))); }
  // GoogleTest builds a new fixture object for each test, so files made by one test are not seen
  // through this member in another.
  TempFolder dir;
};

TEST_F(FileLocationOnDisk, IsFileAndIsDirectory) {
  ORV_REQUIRE_TOOL("stat");
  WriteFile(dir.File("f"), "x");
  ASSERT_EQ(mkdir(dir.File("d").c_str(), 0755), 0);
  // The link targets are relative and are resolved from the folder that holds the link, so the
  // current directory does not matter. "missing" is never created, which leaves the third link
  // without a target.
  ASSERT_EQ(symlink("f", dir.File("lf").c_str()), 0);
  ASSERT_EQ(symlink("d", dir.File("ld").c_str()), 0);
  ASSERT_EQ(symlink("missing", dir.File("dangling").c_str()), 0);
  struct Case {
    const char* name;
    bool file, directory;
  } cases[] = {{"f", true, false},
               {"d", false, true},
               {"lf", true, false},
               {"ld", false, true},
               {"dangling", false, false}};
  for (const Case& c : cases) {
    // For "dangling" both queries must give false and not raise, because the link itself exists.
    EXPECT_EQ(At(c.name).IsFile(), c.file) << c.name;
    EXPECT_EQ(At(c.name).IsDirectory(), c.directory) << c.name;
    // The same answer as coreutils, which follows the link (-L).
    std::string type =
        CommandOutput("stat -L -c %F " + ShellQuote(dir.File(c.name)) + " 2>/dev/null");
    // For the dangling link stat fails and prints nothing on its standard output, so both
    // comparisons are false, as the table expects. The trailing newline is part of what stat
    // prints.
    EXPECT_EQ(type == "regular file\n" || type == "regular empty file\n", c.file) << c.name;
    EXPECT_EQ(type == "directory\n", c.directory) << c.name;
  }
  EXPECT_THROW(At("missing").IsFile(), InvalidStats);
  EXPECT_THROW(At("missing").IsDirectory(), InvalidStats);
  // A name holding a zero byte names no file: the system would read it up to that byte, "f".
  EXPECT_THROW(At(std::string("f\0x", 3)).IsFile(), InvalidFileLocation);
  EXPECT_THROW(At(std::string("f\0x", 3)).LibPath(), InvalidFileLocation);
}

TEST_F(FileLocationOnDisk, NonUtf8NameIsReachable) {
  ORV_REQUIRE_TOOL("od", "tr");
  std::string raw = dir.File("n\xff\xfe");
  WriteFile(raw, "bytes");
  FileLocation l(raw.c_str());  // as the system hands it over
  ASSERT_TRUE(l.IsBinary());
  EXPECT_TRUE(l.IsFile());
  EXPECT_EQ(StringOf(l.Name().NameBinaryRef()), "n\xff\xfe");
  // Reaches the same file the other way, from a text folder and a byte name. It must equal the
  // location read from native bytes.
  FileLocation child(FileLocation(TextRef(dir.Path())), TextRef<Binary8Bit>("n\xff\xfe"));
  EXPECT_EQ(child.Compare(l), 0);
  EXPECT_TRUE(child.IsFile());
  // The display path is the hexadecimal of the bytes, as od renders them.
  std::string hex = CheckedOutput("printf %s " + ShellQuote(raw) + " | od -An -tx1 | tr -d ' \\n'");
  EXPECT_EQ(Shown(l), hex);
  EXPECT_EQ(StringOf(l.LibPath().Ref()), raw);
  // The terminating zero is at the index just past the counted length, so system calls can use the
  // pointer as a C string.
  EXPECT_EQ(l.LibPath().begin()[raw.size()], 0);
}

TEST_F(FileLocationOnDisk, IsReadOnly) {
  WriteFile(dir.File("f"), "x");
  EXPECT_FALSE(At("f").IsReadOnly());
  // A missing path gives the error of its number here, while IsFile and IsDirectory raise
  // InvalidStats for it.
  EXPECT_THROW(At("missing").IsReadOnly(), FileNotFoundError);
  EXPECT_THROW(FileLocation().IsReadOnly(), EmptyFileLocationError);
  // "f" is a regular file, so a path below it fails with ENOTDIR and not ENOENT.
  EXPECT_THROW(At("f").Child(U8("below")).IsReadOnly(), DirectoryNotFoundError);  // ENOTDIR
}

// Root may write anything the permission bits forbid, so the refusal is checked in a child
// that gives up root for good before asking.
TEST_F(FileLocationOnDisk, IsReadOnlyForAnUnprivilegedProcess) {
  if (geteuid() != 0)
    GTEST_SKIP() << "needs root to switch to an unprivileged identity";
  WriteFile(dir.File("ro"), "x");
  WriteFile(dir.File("rw"), "x");
  ASSERT_EQ(chmod(dir.File("ro").c_str(), 0444), 0);
  ASSERT_EQ(chmod(dir.File("rw").c_str(), 0666), 0);
  // The unprivileged child has to pass through this folder. Without search permission the query on
  // "rw" would end in EACCES, which counts as read-only.
  ASSERT_EQ(chmod(dir.Path().c_str(), 0755), 0);
  FileLocation ro = At("ro");
  FileLocation rw = At("rw");
  pid_t pid = fork();
  ASSERT_NE(pid, -1);
  if (pid == 0) {
    // The result travels in the exit status, since a failed expectation in the child would not
    // reach the parent's test run. Bit 1 means "ro" was taken as writable, 2 that "rw" was
    // refused, 4 that a query raised. Together they reach at most 7, so 10 is free for a failed
    // change of identity.
    int code = 0;
    // The group has to change first: after setuid the process is no longer root and may not change
    // its group. Called by root, setuid replaces the real, effective and saved user ids together.
    if (setgid(65534) != 0 || setuid(65534) != 0)
      _exit(10);
    try {
      if (!ro.IsReadOnly())
        code |= 1;
      if (rw.IsReadOnly())
        code |= 2;
    } catch (...) {
      code |= 4;
    }
    // Ends the child without destructors or exit handlers, so the forked copy neither cleans up
    // the parent's fixture nor goes on running tests.
    _exit(code);
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  // WEXITSTATUS has a meaning only after a normal exit, so a child ended by a signal has to stop
  // the test here.
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

// ---------------------------------------------------------------------------------------
// File errors.

TEST(FileErrors, Messages) {
  // An error number of 0 leaves out the part after the path. The other expected texts contain
  // Linux error numbers, such as 2 for ENOENT and 17 for EEXIST.
  FileLocation kmsg(U8("/proc/kmsg"));
  EXPECT_EQ(StringOf(FileIOError(kmsg, 0).uwhat()), "File error \"FileIOError\" on \"/proc/kmsg\"");
  EXPECT_STREQ(FileIOError(kmsg, 0).what(), "File error \"FileIOError\" on \"/proc/kmsg\"");
  EXPECT_EQ(StringOf(FileNotFoundError(kmsg, ENOENT).uwhat()),
            "File error \"FileNotFoundError\" on \"/proc/kmsg\" : \"Error 0x2%: Unknown\"");
  EXPECT_EQ(StringOf(FileMoveError(FileLocation(U8("/a")), FileLocation(U8("/b")), EEXIST).uwhat()),
            "File error \"FileMoveError\" on \"/a\" and \"/b\" : \"Error 0x17%: Unknown\"");
  EXPECT_EQ(StringOf(InvalidStats().uwhat()), "File error \"InvalidStats\"");
  EXPECT_STREQ(EmptyFileLocationError().what(), "File error \"EmptyFileLocationError\"");
  // A location whose display path is empty adds no path part.
  EXPECT_EQ(StringOf(FilePermissionError(FileLocation(), EACCES).uwhat()),
            "File error \"FilePermissionError\" : \"Error 0x13%: Unknown\"");
  EXPECT_EQ(StringOf(FileIOError(FileLocation(TextRef<Binary8Bit>("/x\xff")), 0).uwhat()),
            "File error \"FileIOError\" on \"2f78ff\"");
  EXPECT_EQ(StringOf(CreateUniqueFileLocationFailed(1).uwhat()),
            "File error \"CreateUniqueFileLocationFailed\" : \"Error 0x1%: Unknown\"");
  EXPECT_EQ(StringOf(MakeErrorString(255).Ref()), "Error 0x255%: Unknown");
  EXPECT_EQ(StringOf(MakeErrorString(0).Ref()), "Error 0x0%: Unknown");
  EXPECT_EQ(StringOf(MakeErrorString(28).Ref()), "Error 0x28%: Unknown");
  EXPECT_EQ(StringOf(MakeErrorString(4294967295u).Ref()), "Error 0x4294967295%: Unknown");
  // This class reports its bare name, without the "File error" wording of the others.
  EXPECT_STREQ(FileReadingLoopEndOfFileError().what(), "FileReadingLoopEndOfFileError");
}

TEST(FileErrors, CopiesAreDeepAndAssignmentReplaces) {
  auto* original = new FileNotFoundError(FileLocation(U8("/one")), ENOENT);
  FileNotFoundError copy(*original);
  // Taken as a string of its own before the delete, so the comparison does not read freed memory.
  // The copy must then still give the same text from its own storage.
  std::string before = StringOf(original->uwhat());
  delete original;
  EXPECT_EQ(StringOf(copy.uwhat()), before);
  EXPECT_EQ(copy.GetCode(), ENOENT);

  FileIOError target(FileLocation(U8("/t")), EIO);
  // Assignment replaces the number and both paths but not the class: target is still a
  // FileIOError, so the message names that class with the two paths of the move.
  target = FileMoveError(FileLocation(U8("/a")), FileLocation(U8("/b")), 0);
  EXPECT_EQ(target.GetCode(), 0);
  EXPECT_EQ(StringOf(target.FirstPath()), "/a");
  EXPECT_EQ(StringOf(target.SecondPath()), "/b");
  EXPECT_EQ(StringOf(target.uwhat()), "File error \"FileIOError\" on \"/a\" and \"/b\"");
}

TEST(FileErrors, Translation) {
  FileLocation l(U8("/x"));
  EXPECT_NO_THROW(ThrowFileError(l, 0));
  // Catches by the common base and then names the class actually thrown, so the base itself shows
  // up as "FileIOError". An exception outside that family would escape and fail the test.
  auto kind = [&](FileErrorTable table, int error) -> std::string {
    try {
      ThrowFileErrorOf(table, l, error);
      return "none";
    } catch (const FileIOError& e) {
      EXPECT_EQ(e.GetCode(), error);
      return ClassNameOf(typeid(e));
    }
  };
  using FT = FileErrorTable;
  // The tables differ in a few numbers only. EEXIST and ENOSPC have their own class when writing,
  // EINVAL is a seek error for the writer and the reader, and the short-read number means end of
  // file for the reader alone. The reader turns most other numbers into plain FileIOError.
  struct Case {
    int error;
    const char* shared;
    const char* writing;
    const char* writer;
    const char* reader;
  } cases[] = {
      {0, "none", "none", "none", "none"},
      {EPERM, "FilePermissionError", "FilePermissionError", "FilePermissionError",
       "FilePermissionError"},
      {EACCES, "FilePermissionError", "FilePermissionError", "FilePermissionError",
       "FilePermissionError"},
      {ENOENT, "FileNotFoundError", "FileNotFoundError", "FileNotFoundError", "FileIOError"},
      {EAGAIN, "FileLockError", "FileLockError", "FileLockError", "FileIOError"},
      {EMFILE, "FileResourceError", "FileResourceError", "FileResourceError", "FileIOError"},
      {ENOTDIR, "DirectoryNotFoundError", "DirectoryNotFoundError", "DirectoryNotFoundError",
       "FileIOError"},
      {ENAMETOOLONG, "DirectoryNotFoundError", "DirectoryNotFoundError", "DirectoryNotFoundError",
       "FileIOError"},
      {EEXIST, "FileIOError", "FileExistsError", "FileExistsError", "FileIOError"},
      {ENOSPC, "FileIOError", "FileDiskFullError", "FileDiskFullError", "FileIOError"},
      {EINVAL, "FileIOError", "FileIOError", "FileSeekError", "FileSeekError"},
      {kShortReadErrorNumber, "FileIOError", "FileIOError", "FileIOError", "EndOfFileError"},
      {ELOOP, "FileIOError", "FileIOError", "FileIOError", "FileIOError"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(kind(FT::kShared, c.error), c.shared) << c.error;
    // Reading a path uses the shared column, so the two tables must agree in every row.
    EXPECT_EQ(kind(FT::kReadingPath, c.error), c.shared) << c.error;
    EXPECT_EQ(kind(FT::kWritingPath, c.error), c.writing) << c.error;
    EXPECT_EQ(kind(FT::kWriter, c.error), c.writer) << c.error;
    EXPECT_EQ(kind(FT::kReader, c.error), c.reader) << c.error;
  }
}

TEST(FileErrors, CrossThreadCopyKeepsClassNumberAndPaths) {
  AutoPtr<CaughtException> kept;
  try {
    throw FileMoveError(FileLocation(U8("/from")), FileLocation(U8("/to")), EXDEV);
  } catch (...) {
    // The copy has to be made inside the handler, while the exception is still the current one.
    kept = CopyCurrentException();
  }
  std::string text;
  // Capturing by reference is sound because join comes before the captured variables are read or
  // go out of scope.
  std::thread([&] {
    try {
      // Hands the kept exception over, so it can be thrown only once and is not used again
      // afterwards.
      ConsumeAndThrowACopy(std::move(kept));
    } catch (const FileMoveError& e) {
      text = StringOf(e.uwhat());
      EXPECT_EQ(e.GetCode(), EXDEV);
    } catch (...) {
      // An exception leaving the thread function would end the whole process, so any other class
      // is turned into a text that fails the comparison. If nothing is thrown, the text stays
      // empty and fails it too.
      text = "wrong class";
    }
  }).join();
  EXPECT_EQ(text,
            "File error \"FileMoveError\" on \"/from\" and \"/to\" : \"Error 0x18%: Unknown\"");
}

}  // namespace

}  // namespace orv::files
