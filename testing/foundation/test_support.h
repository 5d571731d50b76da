#pragma once
// Helpers shared by the unit tests: temporary folders, files, running the
// outside tools that serve as reference peers, and pushing a stream in cuts.
//
//   TEST(Gzip, ReadsWhatWeWrite) {
//     ORV_REQUIRE_TOOL("gzip", "ls");              // first, before anything runs them
//     TempFolder dir;                              // removed with everything in it
//     WriteFile(dir.File("a.txt"), "hello");
//     ASSERT_EQ(RunCommand("gzip -k " + ShellQuote(dir.File("a.txt"))), 0);
//     std::string listing = CommandOutput("ls " + ShellQuote(dir.Path()));
//   }
//
// Test-only code: failures to set up throw std::runtime_error, which
// GoogleTest reports as a failed test.

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "foundation/base/bytes/data.h"
#include "foundation/base/text/ustring.h"

namespace orv::base {
class DataReceiver;
}  // namespace orv::base
namespace orv::files {
class FileLocation;
}  // namespace orv::files

// The bytes of s seen as text of the encoding E, unchecked: TextRef(s) for UTF-8,
// TextRef<Binary8Bit>(s) for raw bytes. A view, valid while s lives unchanged.
template <class E = orv::base::UTF8>
orv::base::UStringRef<E> TextRef(const std::string& s) {
  const auto* p = reinterpret_cast<const uint8_t*>(s.data());
  return orv::base::UStringRef<E>(p, p + s.size());
}

// The code units of a text or a view (UStringRef, AutoUString, CopiedUString) as bytes.
template <class Text>
std::string StringOf(const Text& text) {
  return std::string(reinterpret_cast<const char*>(text.begin()), text.SizeInUnits());
}

// The location (foundation/files/file_location.h, which the test includes) of a path given as UTF-8
// bytes, such as TempFolder::File gives.
template <class Location = orv::files::FileLocation>
Location LocationAt(const std::string& path) {
  return Location(TextRef(path));
}

// A fresh folder made with mkdtemp under $TMPDIR (or /tmp); the destructor
// removes it and everything below it without following symbolic links.
class TempFolder {
 public:
  TempFolder();
  // The same in base, a folder that exists.
  explicit TempFolder(const std::string& base);
  ~TempFolder();
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  const std::string& Path() const { return path_; }
  std::string File(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

// Fresh folders on file systems that answer some calls differently (a seek to a folder's
// end, for one), for a test that must hold on each: one in the build folder (the test
// program's own folder) and one on tmpfs (/dev/shm), each removed with everything in it
// at the end. Without a tmpfs this process may write in, the tmpfs folder is left out and
// TmpfsMissing() says why: the test runs in the others, then skips with that reason.
//
//   FileSystemFolders places;
//   for (const std::string& folder : places.Paths()) {
//     SCOPED_TRACE(folder);
//     ...
//   }
//   if (!places.TmpfsMissing().empty())
//     GTEST_SKIP() << places.TmpfsMissing();
class FileSystemFolders {
 public:
  FileSystemFolders();
  FileSystemFolders(const FileSystemFolders&) = delete;
  FileSystemFolders& operator=(const FileSystemFolders&) = delete;

  const std::vector<std::string>& Paths() const { return paths_; }
  const std::string& TmpfsMissing() const { return tmpfsMissing_; }

 private:
  std::vector<std::unique_ptr<TempFolder>> folders_;
  std::vector<std::string> paths_;
  std::string tmpfsMissing_;
};

// The command's exit status through /bin/sh, or -1 if it did not exit normally.
int RunCommand(const std::string& command);

// What the command wrote to its standard output; throws if it cannot start.
std::string CommandOutput(const std::string& command);

// What the command wrote to its standard output, once it has exited with status 0; throws,
// naming the command and its status, otherwise. For peers whose answer is compared: a
// peer that fails must not pass as a peer that said nothing.
std::string CheckedOutput(const std::string& command);

// Whether a program of that name is on PATH.
bool HaveTool(const std::string& name);

// The path of the program of that name: the one on PATH, else the one in the folders where
// Debian installs the administrator's programs (/usr/sbin, /sbin), which a plain user's PATH
// leaves out; "" when there is none. For a peer such as dmidecode that any user may run:
//
//   const std::string dmidecode = ToolPath("dmidecode");
//   ORV_REQUIRE_PEER(!dmidecode.empty(), "the program dmidecode");
//   CheckedOutput(ShellQuote(dmidecode) + " --from-dump " + ShellQuote(dump));
std::string ToolPath(const std::string& name);

// ---------------------------------------------------------------------------------------
// Peers: the outside tools (python3, iconv, gzip, gpg, sqlite3, ps...) and the things they
// make (a locale built by localedef, a zone file) that a test compares with or runs.
//
// A test that needs a peer says so first, with one of the two macros below, in the test
// body or in its fixture's SetUp (where both stop the test body from running):
//
//   ORV_REQUIRE_TOOL("iconv");                       // each named program must be on PATH
//   ORV_REQUIRE_PEER(MakeLatin1Locale(), "an ISO-8859-1 locale made by localedef");
//
// When the peer is missing, outside CI the test is skipped and the skip names the peer;
// under CI=true, where build-aux/install-deps has installed every peer, it is a failure
// naming the peer, so a CI run never passes without having compared anything. A peer
// that is there but fails when run is a failure everywhere (see CheckedOutput).
//
// The macros return from the enclosing function, so they stand in a function returning
// void: a TEST body, SetUp, or a helper whose caller then checks IsSkipped() and
// HasFatalFailure().

// Whether this is a CI run: the environment variable CI is exactly "true".
bool UnderCI();

// What a test does about a peer: run on, skip, or fail.
enum class PeerDecision { kRun, kSkip, kFail };
PeerDecision DecidePeer(bool available, bool underCI);

// The first of the programs that is not on PATH, or "" when every one is.
std::string FirstMissingTool(std::initializer_list<std::string> names);

// The message of a skip or failure for a missing peer; names the peer.
std::string MissingPeerMessage(const std::string& peer, PeerDecision decision);

#define ORV_REQUIRE_PEER(available, peer)                                             \
  do {                                                                                \
    const ::PeerDecision orv_peer_decision_ = ::DecidePeer((available), ::UnderCI()); \
    if (orv_peer_decision_ == ::PeerDecision::kSkip)                                  \
      GTEST_SKIP() << ::MissingPeerMessage((peer), orv_peer_decision_);               \
    if (orv_peer_decision_ == ::PeerDecision::kFail)                                  \
      FAIL() << ::MissingPeerMessage((peer), orv_peer_decision_);                     \
  } while (0)

#define ORV_REQUIRE_TOOL(...)                                                        \
  do {                                                                               \
    const std::string orv_missing_tool_ = ::FirstMissingTool({__VA_ARGS__});         \
    ORV_REQUIRE_PEER(orv_missing_tool_.empty(), "the program " + orv_missing_tool_); \
  } while (0)

// Whether this process runs in the machine's own process-id and user namespaces, those the
// kernel started with, rather than in a container's: some of the kernel's services (the
// process-events connector) answer only there.
bool InTheMachinesNamespaces();

// Text quoted for /bin/sh.
std::string ShellQuote(const std::string& text);

void WriteFile(const std::string& path, const std::string& bytes);
std::string ReadFile(const std::string& path);

// A copy of the program (mode 0755) in dir, which every user may then enter, for a test
// that starts the program as another user: the build folder may lie below a folder only
// its owner may enter (a home folder of mode 0700). The program must not load the build's
// shared libraries (ORV_RUN_AS_ANOTHER_USER in its CMake list). Returns the copy's path.
std::string CopyForAnotherUser(const TempFolder& dir, const std::string& program);

// Start, then the data in pieces of random length from 0 to maxPiece (empty
// pieces included, so every test of a stage also checks that the cut does not
// matter), then ReceiveEnd.
void PushInPieces(orv::base::DataReceiver& receiver, orv::base::ConstData data, unsigned seed,
                  std::size_t maxPiece = 5);

// The three ways a stage's input reaches it in the tests that show the cut does not matter:
// whole, one byte per Receive, and in random pieces (PushInPieces with seed and maxPiece).
enum class Cut { whole, byteByByte, random };
inline constexpr Cut allCuts[] = {Cut::whole, Cut::byteByByte, Cut::random};
void PushCut(orv::base::DataReceiver& receiver, orv::base::ConstData data, Cut cut, unsigned seed,
             std::size_t maxPiece = 5);

// An anonymous private mapping of size bytes for tests of lengths beyond 32 bits: it reads
// as zeros and takes memory only for the pages written. A mapping made without access
// stands for a text of that length that no byte of may be touched; any touch faults.
class MappedBytes {
 public:
  MappedBytes(std::uint64_t size, bool accessible);
  ~MappedBytes();
  MappedBytes(const MappedBytes&) = delete;
  MappedBytes& operator=(const MappedBytes&) = delete;

  unsigned char* Start() const { return start_; }
  std::uint64_t Size() const { return size_; }
  // The whole mapping, or its last n bytes, seen as text of the encoding E.
  template <class E = orv::base::UTF8>
  orv::base::UStringRef<E> Text() const {
    return orv::base::UStringRef<E>(start_, start_ + size_);
  }
  template <class E = orv::base::UTF8>
  orv::base::UStringRef<E> Last(std::uint64_t n) const {
    return orv::base::UStringRef<E>(start_ + size_ - n, start_ + size_);
  }

 private:
  unsigned char* start_;
  std::uint64_t size_;
};
