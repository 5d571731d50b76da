/*
 * Checks the archive writer and reader against bytes built by hand, files on disk and a separate
 * Python reader. Header builds an entry's header without using the writer, so a change of format
 * shows as a difference in bytes even if writer and reader still agree with each other. Archive
 * and Unpack lead into the two sides through memory, and a TempFolder holds what is unpacked.
 * Archive stamps its entries with kMarch4, which has to stay the same moment as the date text in
 * Header.
 */
#include "exchange/reports/archive_container.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdint>
#include <random>
#include <string>

#include "foundation/base/bytes/compressed_file_signature.h"
#include "foundation/base/errors/exception_pl.h"
#include "foundation/base/text/text_receivers.h"
#include "foundation/base_services/temporary_files.h"
#include "foundation/files/file_errors.h"
#include "foundation/files/file_location.h"
#include "foundation/files/open_file.h"
#include "testing/exchange/archives_test_support.h"
#include "testing/foundation/test_support.h"

using namespace orv::filelist;
using namespace orv::base;
using namespace orv::base_services;
using namespace orv::files;

namespace orv::reports {

namespace {

using archives_internal::RandomBytes;

// 2009-03-04 07:05:09 GMT.
const Instant kMarch4 = Instant(int64_t{1236150309} * 1000000);

ConstData Bytes(const std::string& s) {
  return ConstData(s.data(), s.size());
}

// Covers just the form with a 4-byte size. The name must be at most 254 bytes, because its length
// plus the NUL goes into one byte, and a folder's name must already end with "/".
std::string Header(const std::string& name, std::uint32_t size) {
  const std::string date = "Wed, 04 Mar 2009 07:05:09 +0000";
  std::string h;
  // One byte outside US-ASCII is enough for the "2" marker, which appears once however many such
  // bytes follow, hence the break.
  for (unsigned char c : name) {
    if (c >= 0x80) {
      h += '2';
      break;
    }
  }
  h += '_';
  h += char(name.size() + 1);
  h += name;
  h += '\0';
  h += char(date.size());
  h += date;
  for (int i = 0; i < 4; ++i)
    h += char((size >> (8 * i)) & 0xFF);
  return h;
}

using Entry = archives_internal::ArchiveEntry;

std::string Archive(const std::vector<Entry>& entries, int32_t format) {
  return archives_internal::ArchiveBytes(entries, format, kMarch4);
}

void Unpack(const std::string& archive, const std::string& folder, std::uint64_t limit = 0) {
  ConstDataReader source(Bytes(archive));
  ReadArchive(source, LocationAt(folder), limit);
}

// A path that cannot be examined gives -1, which matches neither the 2009 time nor a current one,
// so a missing file fails the comparisons below.
std::int64_t MTime(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0)
    return -1;
  return st.st_mtime;
}

bool IsFolder(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// lstat looks at the link itself, so even a link with no target counts as existing. IsFolder uses
// stat and follows links.
bool Exists(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0;
}

TEST(ArchiveWriter, EntryBytesOfAsciiAndUTF8NamesAndTheEndMarker) {
  EXPECT_EQ(Archive({{"a.txt", "hello"}}, ArchiveWriter::Plain),
            Header("a.txt", 5) + "hello" + std::string("_\0", 2));
  const std::string cafe = "caf\xc3\xa9.txt";
  std::string bytes = Archive({{cafe, "x"}}, ArchiveWriter::Plain);
  // The name has 9 bytes, as the accented letter takes two, and the NUL makes 10, which is the
  // 0x0a after the two markers.
  EXPECT_EQ(bytes.substr(0, 3), std::string("2_\x0a"));
  EXPECT_EQ(bytes, Header(cafe, 1) + "x" + std::string("_\0", 2));
  EXPECT_EQ(Archive({{"logs/", ""}}, ArchiveWriter::Plain),
            Header("logs/", 0) + std::string("_\0", 2));
  // The length is passed to the string because the literal holds a NUL, at which it would
  // otherwise stop.
  EXPECT_EQ(Archive({}, ArchiveWriter::Plain), std::string("_\0", 2));
}

// Only headers are written and End is not called, so sizes close to 2^64 can be tried without any
// data. The cases sit on both sides of two borders: the writer's maximum, and the step from 4 to 8
// bytes at 4294967296.
TEST(ArchiveWriter, SizeFieldWidthFollowsTheSize) {
  struct Case {
    std::uint64_t size;
    int32_t maximum;
    bool refused;
    char marker;
    std::size_t width;
  } cases[] = {
      {4294967294ULL, ArchiveWriter::Max32Bit, false, '_', 4},
      {4294967295ULL, ArchiveWriter::Max32Bit, true, 0, 0},
      {4294967295ULL, ArchiveWriter::Max64Bit, false, '_', 4},
      {4294967296ULL, ArchiveWriter::Max64Bit, false, '1', 8},
      {~std::uint64_t{0} - 1, ArchiveWriter::Max64Bit, false, '1', 8},
      {~std::uint64_t{0}, ArchiveWriter::Max64Bit, true, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.size);
    std::string out;
    StringReceiver collect(out);
    ArchiveWriter writer(collect, ArchiveWriter::Plain, c.maximum, ArchiveWriter::LocalNames);
    if (c.refused) {
      EXPECT_THROW(writer.StartFile(U8("big"), kMarch4, c.size), ArchiveWriterFileTooBigError);
      // The size is tested before the header, so a refusal leaves the output empty.
      EXPECT_EQ(out, "");
      continue;
    }
    writer.StartFile(U8("big"), kMarch4, c.size);
    // The parts are the marker, the name length, "big" with its NUL, the date length, 31 bytes of
    // date and the size field: 42 bytes with a 4-byte field and 46 with an 8-byte one.
    ASSERT_EQ(out.size(), 1 + 1 + 4 + 1 + 31 + c.width);
    EXPECT_EQ(out[0], c.marker);
    std::uint64_t field = 0;
    // The size field is the end of the output, so it is read back from the last byte towards the
    // first.
    for (std::size_t i = c.width; i-- > 0;)
      field = field << 8 | static_cast<unsigned char>(out[out.size() - c.width + i]);
    EXPECT_EQ(field, c.size);
  }
}

// The length byte holds at most 255. A file name of 254 bytes and its NUL just fit, as does a
// folder name of 253 with its slash and NUL; one byte more is refused.
TEST(ArchiveWriter, RefusesNamesThatDoNotFitAndWritesNothingOfThem) {
  struct Case {
    std::string name;
    bool folder;
    bool refused;
  } cases[] = {
      {std::string(254, 'n'), false, false},
      {std::string(255, 'n'), false, true},
      {std::string(253, 'd'), true, false},
      {std::string(254, 'd'), true, true},
      {"", false, true},
      {"", true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name.size());
    std::string out;
    StringReceiver collect(out);
    ArchiveWriter writer(collect, ArchiveWriter::Plain, ArchiveWriter::Max32Bit,
                         ArchiveWriter::LocalNames);
    auto add = [&] {
      if (c.folder)
        writer.StartDirectory(TextRef(c.name), kMarch4);
      else
        writer.StartFile(TextRef(c.name), kMarch4, 0);
    };
    if (c.refused) {
      EXPECT_THROW(add(), ArchiveWriterError);
      EXPECT_EQ(out, "");
    } else {
      add();
      // The length is at index 1 because these names are US-ASCII and have no "2" before the size
      // marker. The cast is needed where char is signed, since 255 would read as -1.
      EXPECT_EQ(static_cast<unsigned char>(out[1]), 255);
    }
  }
}

// Entry data that do not match the declared size never make a finished archive.
TEST(ArchiveWriter, DataMustMatchTheDeclaredSize) {
  std::string out;
  StringReceiver collect(out);
  {
    ArchiveWriter writer(collect, ArchiveWriter::Plain, ArchiveWriter::Max32Bit,
                         ArchiveWriter::LocalNames);
    writer.StartFile(U8("short"), kMarch4, 5).Receive(ConstData("abc"));
    // Three of five bytes came, so 2 are still owed. The failed End does not clear that count,
    // which is why the next entry is refused too.
    EXPECT_THROW(writer.End(), ArchiveWriterError);
    EXPECT_THROW(writer.StartDirectory(U8("next"), kMarch4), ArchiveWriterError);
  }
  {
    ArchiveWriter writer(collect, ArchiveWriter::Plain, ArchiveWriter::Max32Bit,
                         ArchiveWriter::LocalNames);
    DataReceiver& data = writer.StartFile(U8("long"), kMarch4, 2);
    // The excess is reported by the Receive that brings it, without waiting for the next entry or
    // End.
    EXPECT_THROW(data.Receive(ConstData("abc")), ArchiveWriterError);
  }
}

TEST(ArchiveWriter, FilesAndFoldersOfTheDiskRoundTripInBothFormats) {
  TempFolder dir;
  ASSERT_EQ(::mkdir(dir.File("src").c_str(), 0755), 0);
  ASSERT_EQ(::mkdir(dir.File("src/sub").c_str(), 0755), 0);
  // More than one copy step of 8192 bytes: 36 full ones and a last one of 5088, so the loops on
  // both sides have to join their pieces properly.
  const std::string big = RandomBytes(300000, 7);
  WriteFile(dir.File("src/big.bin"), big);
  WriteFile(dir.File("src/sub/empty"), "");
  for (int32_t format : {ArchiveWriter::Compressed, ArchiveWriter::Plain}) {
    SCOPED_TRACE(format);
    const std::string archive = dir.File("a" + std::to_string(format));
    {
      // The inner block destroys the writer and the open file before the archive is read back.
      FileWritingPath out(LocationAt(archive), OpenNewFileOrAsNewFile);
      ArchiveWriter writer(out, format, ArchiveWriter::Max32Bit, ArchiveWriter::AllowUTF8Names);
      writer.AddFile(LocationAt(dir.File("src/sub")), U8("sub"), kMarch4);
      writer.AddFile(LocationAt(dir.File("src/big.bin")), U8("sub/big.bin"), kMarch4);
      // The entry's name is independent of the place on disk: this file lies in src/sub but is
      // stored, and later unpacked, at the top.
      writer.AddFile(LocationAt(dir.File("src/sub/empty")), U8("empty"), kMarch4);
      writer.End();
    }
    const std::string bytes = ReadFile(archive);
    // Tests both directions: the compressed archive must begin with the signature and the plain
    // one must not.
    EXPECT_EQ(bytes.substr(0, 8) == MakeString(CompressedFileSignature()),
              format == ArchiveWriter::Compressed);
    const std::string to = dir.File("out" + std::to_string(format));
    ASSERT_EQ(::mkdir(to.c_str(), 0755), 0);
    ReadArchive(LocationAt(archive), LocationAt(to), 0);
    EXPECT_TRUE(IsFolder(to + "/sub"));
    EXPECT_EQ(ReadFile(to + "/sub/big.bin"), big);
    EXPECT_EQ(ReadFile(to + "/empty"), "");
    EXPECT_EQ(MTime(to + "/sub/big.bin"), 1236150309);
  }
}

TEST(ReadArchive, EmptyArchives) {
  TempFolder dir;
  Unpack(Archive({}, ArchiveWriter::Compressed), dir.Path());
  // The -A option lists hidden names as well, so nothing unpacked can be missed.
  EXPECT_EQ(CommandOutput("ls -A " + ShellQuote(dir.Path())), "");
  // The plain empty archive is 2 bytes, fewer than the 8 the reader looks at first.
  EXPECT_THROW(Unpack(Archive({}, ArchiveWriter::Plain), dir.Path()), NoMoreData);
}

TEST(ReadArchive, NamesStayInsideTheDestination) {
  TempFolder dir;
  const std::string to = dir.File("to");
  ASSERT_EQ(::mkdir(to.c_str(), 0755), 0);
  Unpack(Archive({{"../../etc/x", "1"},
                  {"/tmp/x", "2"},
                  {"dir\\sub\\f", "3"},
                  {"./a/./b", "4"},
                  {"same", "old"},
                  {"same", "new"}},
                 ArchiveWriter::Plain),
         to);
  EXPECT_EQ(ReadFile(to + "/etc/x"), "1");
  EXPECT_EQ(ReadFile(to + "/tmp/x"), "2");
  EXPECT_EQ(ReadFile(to + "/dir/sub/f"), "3");
  EXPECT_EQ(ReadFile(to + "/a/b"), "4");
  // Both entries named "same" lead to one file, and the later one wins.
  EXPECT_EQ(ReadFile(to + "/same"), "new");
  EXPECT_FALSE(Exists(dir.File("etc")));
  // A link inside the destination that leads out is not followed.
  ASSERT_EQ(::symlink(dir.Path().c_str(), (to + "/out").c_str()), 0);
  EXPECT_THROW(Unpack(Archive({{"out/escaped", "5"}}, ArchiveWriter::Plain), to),
               SubLocationEscapesBase);
  // The link points to the temporary folder, so following it would have put the file exactly here.
  EXPECT_FALSE(Exists(dir.File("escaped")));
}

TEST(ReadArchive, UnparsableDateLeavesTheCurrentTime) {
  TempFolder dir;
  std::string archive = Archive({{"file", "data"}}, ArchiveWriter::Plain);
  // The sum is 8, the index of the "W" that begins the date, where the 5 covers "file" and its
  // NUL. The "?" goes one further and gives "W?d, 04 Mar". The length stays the same, so the rest
  // of the entry is still read in step.
  const std::size_t date = 1 + 1 + 5 + 1;  // marker, length, "file", NUL, date length
  archive[date + 1] = '?';
  // Cut to whole seconds like the result of MTime, so a file written within the same second still
  // compares as not older.
  const std::int64_t before = std::int64_t(Instant::Now().Microseconds() / 1000000);
  Unpack(archive, dir.Path());
  EXPECT_EQ(ReadFile(dir.File("file")), "data");
  EXPECT_GE(MTime(dir.File("file")), before);
}

// With a name length of 1 and no NUL, the reader takes the slash as the whole name and creates no
// folder. The file after it shows that the date and size of the skipped entry were still consumed.
TEST(ReadArchive, FolderEntryOfSlashAloneCreatesNothing) {
  TempFolder dir;
  // Name length 1 and the one name byte "/" (no NUL), then a file.
  std::string archive = std::string("_\x01/\x1f", 4) + "Wed, 04 Mar 2009 07:05:09 +0000" +
                        std::string(4, '\0') + Header("f", 1) + "z" + std::string("_\0", 2);
  Unpack(archive, dir.Path());
  EXPECT_EQ(CommandOutput("ls -A " + ShellQuote(dir.Path())), "f\n");
}

TEST(ReadArchive, MalformedStreamsFail) {
  const std::string good = Archive({{"a.txt", "hello"}, {"sub/", ""}}, ArchiveWriter::Plain);
  std::string badMarker = good;
  badMarker[0] = 'x';
  // The "2" replaces the size marker, so the reader takes the next byte, the name length 6, for
  // the size marker and rejects it.
  std::string utf8ThenBad = "2" + good.substr(1);
  std::string zeroDate = good;
  // In this entry index 8 is the date length: two bytes, the 5 of "a.txt" and the NUL come before
  // it.
  zeroDate[1 + 1 + 5 + 1] = 0;
  std::string folderWithSize = Header("sub/", 3) + "abc" + std::string("_\0", 2);
  // The cut at 40 bytes falls right after the date text, 9 bytes and then 31, so reading the size
  // field runs out of data. Dropping the last byte leaves a "_" with no length after it. In the
  // last case the limit of 50000 is held against the inflated bytes, of which there are more than
  // 100000.
  struct Case {
    const char* id;
    std::string archive;
    enum { format, noMore, tooBig } expected;
    std::uint64_t limit = 0;
  } cases[] = {
      {"bad marker", badMarker, Case::format},
      {"utf8 marker then a bad one", utf8ThenBad, Case::format},
      {"date length 0", zeroDate, Case::format},
      {"folder with data", folderWithSize, Case::format},
      {"cut in the data", good.substr(0, 40), Case::noMore},
      {"cut before the end marker", good.substr(0, good.size() - 1), Case::noMore},
      {"compressed beyond the limit",
       Archive({{"zeros", std::string(100000, '\0')}}, ArchiveWriter::Compressed), Case::tooBig,
       50000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    // A fresh folder for each case, because a failed read keeps what it had unpacked until then.
    TempFolder dir;
    switch (c.expected) {
      case Case::format:
        EXPECT_THROW(Unpack(c.archive, dir.Path(), c.limit), FormatError);
        break;
      case Case::noMore:
        EXPECT_THROW(Unpack(c.archive, dir.Path(), c.limit), NoMoreData);
        break;
      case Case::tooBig:
        EXPECT_THROW(Unpack(c.archive, dir.Path(), c.limit), UntrustedByteLimitExceeded);
        break;
    }
  }
}

// A reader of the format written in Python (testing/relay/relay_uploads.py) reads what the
// writer wrote, compressed or plain, names, sizes, contents and dates.
TEST(ArchiveWriter, PythonReaderReadsTheArchive) {
  ORV_REQUIRE_TOOL("python3", "sha256sum");
  TempFolder dir;
  const std::string random = RandomBytes(70000, 11);
  const std::vector<Entry> entries = {
      {"Index.txt", "MIME-Version: 1.0\r\n"},
      {"files/", ""},
      {"files/caf\xc3\xa9.bin", random},
      {"files/empty", ""},
  };
  for (int32_t format : {ArchiveWriter::Compressed, ArchiveWriter::Plain}) {
    SCOPED_TRACE(format);
    const std::string archive = dir.File("arch" + std::to_string(format));
    WriteFile(archive, Archive(entries, format));
    const std::string to = dir.File("py" + std::to_string(format));
    const std::string listing = CheckedOutput(
        "python3 " + ShellQuote(std::string(ORV_SOURCE_ROOT) + "/testing/relay/relay_uploads.py") +
        " unpack " + ShellQuote(archive) + " " + ShellQuote(to));
    std::string expected;
    for (const Entry& e : entries) {
      std::string digest = "-";
      // A folder has no content to hash, so a dash takes the place of the digest.
      if (e.name.back() != '/') {
        WriteFile(dir.File("one"), e.data);
        // sha256sum prints 64 hex digits and then the file's name; only the digits are kept.
        digest = CheckedOutput("sha256sum " + ShellQuote(dir.File("one"))).substr(0, 64);
      }
      expected += e.name + " " + std::to_string(e.data.size()) + " " + digest +
                  " Wed, 04 Mar 2009 07:05:09 +0000\n";
    }
    EXPECT_EQ(listing, expected);
    EXPECT_EQ(ReadFile(to + "/files/caf\xc3\xa9.bin"), random);
  }
}

}  // namespace

}  // namespace orv::reports
