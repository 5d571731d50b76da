#include "foundation/files/open_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

#include "foundation/base/text/local8bit.h"
#include "foundation/files/file_errors.h"
#include "testing/foundation/test_support.h"

namespace orv::files {

using namespace orv::base;

namespace {

const std::string kLocale = base::UnixPlatform::SetProcessLocaleFromEnvironment();

UStringRef<UTF8> T(const std::string& s) {
  const uint8_t* p = reinterpret_cast<const uint8_t*>(s.data());
  return UStringRef<UTF8>(p, p + s.size());
}

std::string S(ConstData d) {
  return std::string(reinterpret_cast<const char*>(d.Start()), d.Length());
}

class Collect : public DataReceiver {
 public:
  using DataReceiver::Receive;
  void Start() override { events += "S"; }
  void Receive(ConstData d) override { bytes += S(d); }
  void ReceiveEnd() override { events += "E"; }
  std::string events, bytes;
};

class OpenFile : public ::testing::Test {
 protected:
  FileLocation At(const std::string& name) const { return FileLocation(T(dir.File(name))); }
  std::string Mode(const std::string& name) const {
    return CheckedOutput("stat -c %a " + ShellQuote(dir.File(name)));
  }
  TempFolder dir;
};

TEST_F(OpenFile, Examples) {
  FileLocation report = At("report.txt");
  {
    FileWritingPath out(report, OpenNewFileOrAsNewFile);
    FileWriter writer(out, 0);
    writer << U8("hello ") << ConstData("world");
  }
  FileReadingPath in(report, false);
  unsigned char area[4096];
  std::string got;
  for (FileReadingLoop loop(Data(area, sizeof area), in, 0); !loop.Done(); ++loop)
    got += S(loop.Chunk());
  EXPECT_EQ(got, "hello world");
}

TEST_F(OpenFile, WritingModes) {
  ORV_REQUIRE_TOOL("stat");
  WriteFile(dir.File("old"), "content");
  EXPECT_THROW(FileWritingPath(At("old"), OpenNewFile), FileExistsError);
  EXPECT_EQ(ReadFile(dir.File("old")), "content");
  EXPECT_THROW(FileWritingPath(At("missing"), OpenExistingFile), FileNotFoundError);
  EXPECT_THROW(FileWritingPath(At("missing")), FileNotFoundError);
  EXPECT_THROW(FileWritingPath(At("no/dir"), OpenNewFile), FileNotFoundError);
  {
    FileWritingPath keep(At("old"), OpenExistingFileOrNewFile);
    EXPECT_EQ(keep.Length(), 7u);
  }
  {
    FileWritingPath empty(At("old"), OpenNewFileOrAsNewFile);
    EXPECT_EQ(empty.Length(), 0u);
  }
  EXPECT_EQ(ReadFile(dir.File("old")), "");

  // New files get 0666 less the umask, as coreutils reports them.
  mode_t previous = umask(027);
  { FileWritingPath made(At("new"), OpenNewFile); }
  { FileWritingPath made(At("new2"), OpenExistingFileOrNewFile); }
  { FileWritingPath made(At("new3"), OpenNewFileOrAsNewFile); }
  umask(previous);
  EXPECT_EQ(Mode("new"), "640\n");
  EXPECT_EQ(Mode("new2"), "640\n");
  EXPECT_EQ(Mode("new3"), "640\n");
}

TEST_F(OpenFile, CreatingModesNeverFollowALink) {
  WriteFile(dir.File("target"), "precious");
  ASSERT_EQ(symlink("target", dir.File("link").c_str()), 0);
  ASSERT_EQ(symlink("elsewhere", dir.File("dangling").c_str()), 0);
  EXPECT_THROW(FileWritingPath(At("link"), OpenNewFile), FileExistsError);
  EXPECT_THROW(FileWritingPath(At("dangling"), OpenNewFile), FileExistsError);
  for (FileWritingMode mode : {OpenExistingFileOrNewFile, OpenNewFileOrAsNewFile}) {
    EXPECT_THROW(FileWritingPath(At("link"), mode), FileIOError) << mode;
    EXPECT_THROW(FileWritingPath(At("dangling"), mode), FileIOError) << mode;
  }
  EXPECT_EQ(ReadFile(dir.File("target")), "precious");
  EXPECT_EQ(access(dir.File("elsewhere").c_str(), F_OK), -1);
  // Opening an existing file for reading or writing follows the link.
  FileWritingPath existing(At("link"), OpenExistingFile);
  EXPECT_EQ(existing.Length(), 8u);
  FileReadingPath reading(At("link"), false);
  EXPECT_EQ(reading.Length(), 8u);
}

TEST_F(OpenFile, DescriptorsAreCloseOnExec) {
  WriteFile(dir.File("f"), "x");
  FileReadingPath in(At("f"), false);
  FileWritingPath out(At("g"), OpenNewFile);
  EXPECT_TRUE(fcntl(in.Descriptor(), F_GETFD) & FD_CLOEXEC);
  EXPECT_TRUE(fcntl(out.Descriptor(), F_GETFD) & FD_CLOEXEC);
  // A started program sees neither descriptor.
  std::string command = "test -e /proc/self/fd/" + std::to_string(in.Descriptor()) +
                        " || test -e /proc/self/fd/" + std::to_string(out.Descriptor());
  EXPECT_NE(RunCommand(command), 0);
}

TEST_F(OpenFile, ReadingPath) {
  EXPECT_THROW(FileReadingPath(At("missing"), false), FileNotFoundError);
  EXPECT_THROW(FileReadingPath(At("missing").Child(U8("x")), false), FileNotFoundError);
  WriteFile(dir.File("file"), "x");
  EXPECT_THROW(FileReadingPath(At("file").Child(U8("x")), false), DirectoryNotFoundError);
  try {
    FileReadingPath kmsg(FileLocation(U8("/proc/kmsg")), false);
    FAIL() << "opened /proc/kmsg";
  } catch (const FileIOError& e) {
    EXPECT_EQ(typeid(e), typeid(FileIOError));
    EXPECT_EQ(std::string(e.what()), "File error \"FileIOError\" on \"/proc/kmsg\"");
  }
  FileReadingPath closed;
  EXPECT_THROW(closed.Length(), FileNotOpenError);
  FileReadingPath path(At("file"), false);
  EXPECT_TRUE(path.IsOpen());
  path.Close();
  EXPECT_FALSE(path.IsOpen());
  EXPECT_THROW(path.Length(), FileNotOpenError);
  path.Close();  // twice is harmless
}

// A path opened again at an identical location keeps its copy of the location (a pool of
// open files reopens its members again and again, and allocates nothing for it); any other
// location is stored, so that the path and its errors name what it opened last.
TEST_F(OpenFile, ReopeningKeepsAnIdenticalLocationAndStoresAnyOther) {
  // Names long enough that the paths' text is not kept inside the location itself.
  const std::string file = "file-" + std::string(64, 'f'), other = "other-" + std::string(64, 'o');
  WriteFile(dir.File(file), "x");
  WriteFile(dir.File(other), "y");
  auto bytesOf = [&](const std::string& name) {
    const std::string path = dir.File(name);
    const auto* p = reinterpret_cast<const uint8_t*>(path.data());
    return FileLocation(UStringRef<Binary8Bit>(p, p + path.size()));
  };
  FileLocation encoded = At(file);
  encoded.SetNameEncoding(NullOr<IANANamedTextEncoding>(IANANamedTextEncoding("ISO-8859-1")));
  const struct {
    const char* name;
    FileLocation first, again;
    bool kept;
  } cases[] = {{"the same text", At(file), At(file), true},
               {"another file", At(file), At(other), false},
               {"the same bytes", bytesOf(file), bytesOf(file), true},
               {"other bytes", bytesOf(file), bytesOf(other), false},
               {"the same path as bytes", At(file), bytesOf(file), false},
               {"the same text with a name encoding", At(file), encoded, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FileReadingPath reading(c.first, false);
    FileWritingPath writing(c.first, OpenExistingFile);
    const uint8_t* readingText = reading.Location().BinaryPathRef().begin();
    const uint8_t* writingText = writing.Location().BinaryPathRef().begin();
    reading.OpenExisting(c.again, false);
    writing.OpenExisting(c.again);
    EXPECT_EQ(reading.Location().BinaryPathRef().begin() == readingText, c.kept);
    EXPECT_EQ(writing.Location().BinaryPathRef().begin() == writingText, c.kept);
    for (const FileLocation* stored : {&reading.Location(), &writing.Location()}) {
      EXPECT_EQ(stored->Compare(c.again), 0);
      EXPECT_EQ(stored->IsBinary(), c.again.IsBinary());
      EXPECT_EQ(stored->NameEncoding().IsNull(), c.again.NameEncoding().IsNull());
    }
  }
  // The last location opened is the one a failure names.
  FileReadingPath path(At(file), false);
  try {
    path.OpenExisting(At("missing"), false);
    FAIL() << "opened a missing file";
  } catch (const FileNotFoundError& e) {
    EXPECT_NE(std::string(e.what()).find(dir.File("missing")), std::string::npos) << e.what();
  }
  EXPECT_EQ(path.Location().Compare(At("missing")), 0);
}

// Storing a location closes the descriptor that is open, whatever it reads, and opens
// nothing: the path is closed and names the new location, and no descriptor is left behind.
TEST_F(OpenFile, StoringALocationClosesWhatIsOpen) {
  WriteFile(dir.File("open"), "x");
  WriteFile(dir.File("stored"), "y");
  auto descriptors = [] {
    int n = 0;
    if (DIR* d = ::opendir("/proc/self/fd")) {
      while (const dirent* entry = ::readdir(d))
        n += entry->d_name[0] != '.';
      ::closedir(d);
    }
    return n;
  };
  const int before = descriptors();
  FileReadingPath path(At("open"), false);
  ASSERT_TRUE(path.IsOpen());
  ASSERT_EQ(descriptors(), before + 1);
  path.StoreLocation(At("stored"));
  EXPECT_FALSE(path.IsOpen());
  EXPECT_EQ(descriptors(), before);
  EXPECT_EQ(path.Location().Compare(At("stored")), 0);
  EXPECT_THROW(path.Length(), FileNotOpenError);
  // Stored while closed, it stays closed; opened, it reads the stored file.
  path.StoreLocation(At("open"));
  EXPECT_FALSE(path.IsOpen());
  EXPECT_EQ(descriptors(), before);
  path.OpenExisting(At("stored"), false);
  EXPECT_EQ(path.Length(), 1u);
}

TEST_F(OpenFile, LengthAgreesWithStat) {
  ORV_REQUIRE_TOOL("stat");
  WriteFile(dir.File("sized"), std::string(12345, 'z'));
  FileReadingPath path(At("sized"), false);
  EXPECT_EQ(std::to_string(path.Length()) + "\n",
            CheckedOutput("stat -c %s " + ShellQuote(dir.File("sized"))));
  // Length leaves the descriptor's own offset where it was.
  ASSERT_EQ(lseek(path.Descriptor(), 7, SEEK_SET), 7);
  path.Length();
  EXPECT_EQ(lseek(path.Descriptor(), 0, SEEK_CUR), 7);
}

TEST_F(OpenFile, LengthOfPipeIsAnError) {
  ASSERT_EQ(mkfifo(dir.File("fifo").c_str(), 0600), 0);
  int writer = open(dir.File("fifo").c_str(), O_RDWR | O_CLOEXEC);  // keeps the open from blocking
  ASSERT_NE(writer, -1);
  FileReadingPath path(At("fifo"), false);
  try {
    path.Length();
    FAIL();
  } catch (const FileIOError& e) {
    EXPECT_EQ(typeid(e), typeid(FileIOError));
    EXPECT_EQ(e.GetCode(), ESPIPE);
  }
  close(writer);
}

TEST_F(OpenFile, SetLength) {
  ORV_REQUIRE_TOOL("stat");
  WriteFile(dir.File("f"), "abcd");
  FileWritingPath path(At("f"));
  path.SetLength(10);
  EXPECT_EQ(ReadFile(dir.File("f")), std::string("abcd\0\0\0\0\0\0", 10));
  path.SetLength(10);
  EXPECT_EQ(ReadFile(dir.File("f")).size(), 10u);
  path.SetLength(2);
  EXPECT_EQ(ReadFile(dir.File("f")), "ab");
  path.SetLength(0);
  EXPECT_EQ(CheckedOutput("stat -c %s " + ShellQuote(dir.File("f"))), "0\n");
}

TEST_F(OpenFile, Reader) {
  WriteFile(dir.File("f"), "0123456789abc");
  FileReadingPath path(At("f"), false);
  FileReader atEnd(path, 13);
  EXPECT_TRUE(atEnd.Finished());
  FileReader reader(path, 8);
  EXPECT_TRUE(reader.Unfinished());
  unsigned char eight[8];
  try {
    reader >> Data(eight, 8);
    FAIL();
  } catch (const EndOfFileError& e) {
    EXPECT_EQ(e.GetCode(), kShortReadErrorNumber);
  }
  EXPECT_EQ(reader.Position(), 13u);
  EXPECT_EQ(S(ConstData(eight, 5)), "89abc");
  reader >> Data();  // nothing asked, nothing read
  reader.Reset();
  EXPECT_EQ(reader.Position(), 0u);
  reader >> Data(eight, 8);
  EXPECT_EQ(S(ConstData(eight, 8)), "01234567");

  // A file that grows after the start is read to its old length.
  FileReader early(path, 0);
  WriteFile(dir.File("f"), "0123456789abcdef");
  unsigned char area[32];
  Buffer out(Data(area, sizeof area));
  early >> out;
  EXPECT_EQ(out.Position() - area, 16);  // the read gives what is there...
  EXPECT_TRUE(early.Finished());         // ...but the reader ends at the old length
}

TEST_F(OpenFile, ReaderOverAStream) {
  ORV_REQUIRE_TOOL("cat");
  // Proc files cannot seek to their end (EINVAL): streams of unknown length, read until
  // they end.
  FileReadingPath proc(FileLocation(U8("/proc/version")), false);
  EXPECT_EQ(proc.Length(), ~uint64_t{0});
  EXPECT_TRUE(proc.IsStream());
  EXPECT_EQ(proc.Length(), ~uint64_t{0});
  std::string expected = CheckedOutput("cat /proc/version");
  ASSERT_FALSE(expected.empty());

  unsigned char area[16];
  std::string got;
  // Read to its end, the loop ends where the stream does.
  for (FileReadingLoop loop(Data(area, sizeof area), proc, 0); !loop.Done(); ++loop)
    got += S(loop.Chunk());
  EXPECT_EQ(got, expected);
  // With an end past the stream's, the loop runs out as over any file.
  got.clear();
  FileReadingLoop ranged(Data(area, sizeof area), proc, 0, expected.size() + 1);
  try {
    for (; !ranged.Done(); ++ranged)
      got += S(ranged.Chunk());
    FAIL() << "a range past the end raises";
  } catch (const FileReadingLoopEndOfFileError&) {
  }
  EXPECT_EQ(got, expected);

  FileReader reader(proc, expected.size() - 1);
  EXPECT_TRUE(reader.Unfinished());
  FileReader atEnd(proc, expected.size());
  EXPECT_FALSE(atEnd.Unfinished());
  EXPECT_FALSE(atEnd.Unfinished());  // stays ended

  FileReader within(proc, 0);
  Collect c;
  ReadFileRange(within, Range<uint64_t>{3, 9}, c);
  EXPECT_EQ(c.bytes, expected.substr(3, 6));
}

// Every byte, read with plain read calls until one gives nothing.
std::string ReadToEnd(const std::string& path) {
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd == -1)
    return "(cannot open)";
  std::string bytes;
  char area[4096];
  for (ssize_t n; (n = read(fd, area, sizeof area)) > 0;)
    bytes.append(area, size_t(n));
  close(fd);
  return bytes;
}

// A folder opens, but has no length and is read by no loop, whatever its file system says
// to a seek to its end (tmpfs refuses it, ext4 answers one, sysfs folders are opened as
// streams).
TEST_F(OpenFile, AFolderIsNotReadOnAnyFileSystem) {
  FileSystemFolders places;
  std::vector<std::string> folders = places.Paths();
  folders.push_back("/sys/class");
  folders.push_back("/proc/self");
  for (const std::string& folder : folders) {
    SCOPED_TRACE(folder);
    FileReadingPath path(FileLocation(T(folder)), false);
    for (int call = 0; call < 2; ++call) {  // the first call leaves nothing that hides it
      try {
        path.Length();
        ADD_FAILURE() << "a length of a folder";
      } catch (const FileIOError& e) {
        EXPECT_EQ(typeid(e), typeid(FileIOError));
        EXPECT_EQ(e.GetCode(), EISDIR);
      }
    }
    unsigned char area[64];
    EXPECT_THROW(FileReadingLoop(Data(area, sizeof area), path, 0), FileIOError);
  }
  if (!places.TmpfsMissing().empty())
    GTEST_SKIP() << places.TmpfsMissing();
}

// Files whose length the system cannot tell are read to their end; files that tell it keep
// it. Each row: the path, whether it is read as a stream, and the bytes it must give (the
// oracle, a plain read to the end, when null).
TEST_F(OpenFile, LengthsTheSystemCannotTell) {
  std::string content;
  for (int i = 0; i < 70000; ++i)
    content += char('a' + i % 26);
  WriteFile(dir.File("f"), content);
  WriteFile(dir.File("empty"), "");
  struct Case {
    std::string path;
    bool stream;
    const char* bytes;
  } cases[] = {
      {"/proc/version", true, nullptr},       // its end cannot be sought
      {"/proc/self/cmdline", true, nullptr},  // reports length 0, gives bytes
      {"/proc/self/environ", true, nullptr},
      {"/proc/sys/kernel/ostype", true, nullptr},
      {"/proc/sys/net/ipv4/ip_forward", true, nullptr},
      {"/sys/class/net/lo/address", true, nullptr},  // reports a placeholder size
      {"/sys/kernel/mm/transparent_hugepage/enabled", true, nullptr},
      {dir.File("f"), false, nullptr},
      {dir.File("empty"), false, ""},
      {"/dev/null", false, ""},
      {"/dev/zero", false, ""},  // a device of told length 0 stays empty, not endless
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    if (access(c.path.c_str(), R_OK) != 0) {
      ASSERT_EQ(c.path.rfind("/sys/", 0), 0u) << "every other row exists on every machine";
      continue;
    }
    const std::string expected = c.bytes != nullptr ? c.bytes : ReadToEnd(c.path);
    if (c.stream) {
      ASSERT_FALSE(expected.empty());
    }
    FileReadingPath path(FileLocation(T(c.path)), false);
    EXPECT_EQ(path.Length() == ~uint64_t{0}, c.stream);
    EXPECT_EQ(path.IsStream(), c.stream);
    if (!c.stream) {
      EXPECT_EQ(path.Length(), expected.size());
    }

    unsigned char area[64];
    std::string got;
    for (FileReadingLoop loop(Data(area, sizeof area), path, 0); !loop.Done(); ++loop)
      got += S(loop.Chunk());
    EXPECT_EQ(got, expected);
    FileReader past(path, expected.size());
    EXPECT_FALSE(past.Unfinished());
  }
}

TEST_F(OpenFile, Writers) {
  FileWritingPath path(At("w"), OpenNewFile);
  FileWriter first(path, 0);
  FileWriter second(path, 6);
  second << ConstData("world");
  first << ConstData("hello ");
  EXPECT_EQ(ReadFile(dir.File("w")), "hello world");
  FileWriter append(path, FileWriter::WritePositionEndOfFile);
  append << U8("!");
  EXPECT_EQ(append.Position(), 12u);
  FileWriter far(path, 14);
  far << ConstData("x");
  EXPECT_EQ(ReadFile(dir.File("w")), std::string("hello world!\0\0x", 15));
  // An empty write makes no call, so it succeeds even on a closed path.
  path.Close();
  FileWriter none(path, 0);
  EXPECT_NO_THROW(none << ConstData());
  EXPECT_THROW(none << ConstData("x"), FileIOError);
}

TEST_F(OpenFile, WritingToAReadOnlyFileSystemIsRefused) {
  // A read-only bind mount in a private mount namespace stops even root; without one the
  // refusal cannot be produced as root.
  if (geteuid() != 0)
    GTEST_SKIP() << "needs root to make a read-only mount";
  ORV_REQUIRE_TOOL("unshare", "mount");
  if (RunCommand("unshare -m true 2>/dev/null") != 0)
    GTEST_SKIP() << "no private mount namespace to make a read-only mount in";
  ASSERT_EQ(mkdir(dir.File("ro").c_str(), 0755), 0);
  WriteFile(dir.File("ro/f"), "x");
  std::string ro = ShellQuote(dir.File("ro"));
  // mount(8) keeps its table of the mounts' own options in the test's folder, not the
  // machine's /run/mount.
  std::string mounts =
      "LIBMOUNT_UTAB=" + ShellQuote(dir.File("utab")) + " && export LIBMOUNT_UTAB && ";
  pid_t pid = fork();
  ASSERT_NE(pid, -1);
  if (pid == 0) {
    if (unshare(CLONE_NEWNS) != 0 || system((mounts + "mount --make-rprivate / && mount --bind " +
                                             ro + " " + ro + " && mount -o remount,ro,bind " + ro)
                                                .c_str()) != 0)
      _exit(10);
    int code = 0;
    try {
      FileWritingPath(At("ro/new"), OpenNewFile);
      code |= 1;
    } catch (const FileIOError& e) {
      if (e.GetCode() != EROFS)
        code |= 2;
    }
    try {
      FileWritingPath(At("ro/f"), OpenExistingFile);
      code |= 4;
    } catch (const FileIOError& e) {
      if (e.GetCode() != EROFS)
        code |= 8;
    }
    if (!At("ro/f").IsReadOnly())
      code |= 16;
    _exit(code);
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  if (WEXITSTATUS(status) == 10)
    GTEST_SKIP() << "could not make a read-only bind mount";
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST_F(OpenFile, ReadingLoop) {
  std::string content;
  for (int i = 0; i < 1000; ++i)
    content += char('a' + i % 26);
  WriteFile(dir.File("f"), content);
  WriteFile(dir.File("empty"), "");
  FileReadingPath path(At("f"), false);
  unsigned char area[64];
  Data buffer(area, sizeof area);

  std::string got;
  size_t chunks = 0;
  for (FileReadingLoop loop(buffer, path, Range<uint64_t>{100, 300}); !loop.Done(); ++loop) {
    got += S(loop.Chunk());
    ++chunks;
  }
  EXPECT_EQ(got, content.substr(100, 200));
  EXPECT_EQ(chunks, 4u);

  FileReadingPath empty(At("empty"), false);
  FileReadingLoop none(buffer, empty, 0, 0);
  EXPECT_TRUE(none.Done());
  FileReadingLoop whole(buffer, empty, 0);
  EXPECT_TRUE(whole.Done());
  EXPECT_THROW(FileReadingLoop(buffer, path, 1001), FileReadingLoopEndOfFileError);

  got.clear();
  FileReadingLoop pastEnd(buffer, path, 960, 1100);
  try {
    for (; !pastEnd.Done(); ++pastEnd)
      got += S(pastEnd.Chunk());
    FAIL();
  } catch (const FileReadingLoopEndOfFileError&) {
  }
  EXPECT_EQ(got, content.substr(960));
  FileReadingLoop idle(buffer);
  EXPECT_TRUE(idle.Done());
}

// A loop that reads ahead hands out the chunks of a loop over a buffer of its chunk size:
// the same bytes in the same cuts, the range's end kept, and a file that shrinks under it
// still met, at the ++ after the bytes it read before.
TEST_F(OpenFile, ReadingLoopReadsAheadInChunks) {
  std::string content;
  for (int i = 0; i < 5000; ++i)
    content += char('a' + i % 23);
  WriteFile(dir.File("f"), content);
  FileReadingPath path(At("f"), false);
  unsigned char area[256], small[64];
  const struct {
    std::uint64_t begin, end;
  } ranges[] = {{0, 5000}, {100, 300}, {7, 4999}, {64, 128}, {4990, 5000}};
  for (const auto& r : ranges) {
    std::vector<std::string> ahead, plain;
    FileReadingLoop loop(Data(area, sizeof area), sizeof small);
    for (loop.Start(path, r.begin, r.end); !loop.Done(); ++loop)
      ahead.push_back(S(loop.Chunk()));
    for (FileReadingLoop plainLoop(Data(small, sizeof small), path, r.begin, r.end);
         !plainLoop.Done(); ++plainLoop)
      plain.push_back(S(plainLoop.Chunk()));
    EXPECT_EQ(ahead, plain) << r.begin << ".." << r.end;
  }

  // Started again after one chunk (a file abandoned halfway), the loop holds nothing of the
  // bytes it read ahead before.
  FileReadingLoop again(Data(area, sizeof area), sizeof small);
  again.Start(path, 0);
  again.Start(path, 1000, 1100);
  std::string got;
  for (; !again.Done(); ++again)
    got += S(again.Chunk());
  EXPECT_EQ(got, content.substr(1000, 100));

  // Shrunk to 100 bytes after the start read 256: the bytes read go out, then the end.
  FileReadingLoop shrinking(Data(area, sizeof area), sizeof small);
  shrinking.Start(path, 0);
  ASSERT_EQ(truncate(dir.File("f").c_str(), 100), 0);
  got.clear();
  try {
    for (; !shrinking.Done(); ++shrinking)
      got += S(shrinking.Chunk());
    FAIL() << "the shrunk file read to its old end";
  } catch (const FileReadingLoopEndOfFileError&) {
  }
  EXPECT_EQ(got, content.substr(0, sizeof area));
}

TEST_F(OpenFile, ReadFileRange) {
  std::string content(5000, 'q');
  content[2100] = '!';
  WriteFile(dir.File("f"), content);
  FileReadingPath path(At("f"), false);
  FileReader reader(path, 0);
  Collect a;
  ReadFileRange(reader, Range<uint64_t>{2000, 4100}, a);
  EXPECT_EQ(a.events, "SE");
  EXPECT_EQ(a.bytes, content.substr(2000, 2100));
  Collect b;
  ReadFileRange(reader, Range<uint64_t>{4900, 9000}, b);
  EXPECT_EQ(b.bytes, content.substr(4900));
  Collect c;
  ReadFileRange(reader, Range<uint64_t>{6000, 7000}, c);
  EXPECT_EQ(c.events, "SE");
  EXPECT_EQ(c.bytes, "");
}

TEST_F(OpenFile, RetryWrappers) {
  int fd =
      UnixPlatform::RETRY_open3(dir.File("r").c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  ASSERT_NE(fd, -1);
  struct flock lock = {};
  lock.l_type = F_WRLCK;
  lock.l_whence = SEEK_SET;
  EXPECT_EQ(UnixPlatform::RETRY_fcntl(fd, F_OFD_SETLK, &lock), 0);
  EXPECT_EQ(UnixPlatform::RETRY_close(fd), 0);
  EXPECT_EQ(UnixPlatform::RETRY_close(fd), -1);
  EXPECT_EQ(errno, EBADF);
}

}  // namespace

}  // namespace orv::files
