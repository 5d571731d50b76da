/*
 * Gives tests what they need from the machine: scratch folders that go away again, large mappings,
 * shell commands and their output, the choice to run, skip or fail when a tool is missing, and
 * data fed to a receiver in pieces. Folder clean-up turns on the process id noted at start-up: the
 * test process removes its folders as their objects end, while those of its children are gathered
 * under one folder swept when it exits. The tool checks go through the shell, so names are quoted
 * before they reach it. Most helpers throw std::runtime_error when the system refuses.
 */
#include "testing/foundation/test_support.h"

#include <ftw.h>
#include <linux/magic.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <random>
#include <stdexcept>
#include <vector>

#include "foundation/base/bytes/stream.h"

using namespace orv::base;

namespace {

std::string TemporaryBase() {
  const char* base = std::getenv("TMPDIR");
  return base && *base ? base : "/tmp";
}

// The process that loaded the tests (a fork's child shares the value, not the pid).
const pid_t gTestProcess = ::getpid();

// The folder of the folders made by children of the test process <owner>: a death test's
// child (forked, or started again with --gtest_internal_run_death_test) ends without its
// destructors, so its folders go with the test process's end instead.
std::string ChildFolders(pid_t owner) {
  return TemporaryBase() + "/orvtest.children-" + std::to_string(owner);
}

// The test process whose child this is, or 0 in the test process itself.
pid_t OwnerOfThisChild() {
  // A forked child inherits the noted id but has its own getpid(), so the two differ only there.
  if (gTestProcess != 0 && ::getpid() != gTestProcess)  // 0: a folder made before start-up
    return gTestProcess;
  // A child started again notes its own pid at start-up, so the comparison above cannot tell it;
  // its command line can, and the test process is then its parent. The words in cmdline are
  // separated by NUL bytes, which a search in a std::string passes over.
  static const bool restarted = [] {
    std::ifstream in("/proc/self/cmdline", std::ios::binary);
    const std::string words((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return words.find("--gtest_internal_run_death_test") != std::string::npos;
  }();
  return restarted ? ::getppid() : 0;
}

void RemoveTree(const std::string& path) {
  // First every folder opened to its owner (a test may have taken the rights away), then
  // everything removed; a file that cannot go does not stop the walk.
  nftw(
      path.c_str(),
      [](const char* entry, const struct stat* st, int type, struct FTW*) {
        // FTW_DNR is a folder that could not be read. The old mode bits are kept and the owner's
        // added: 0050 becomes 0750.
        if (type == FTW_D || type == FTW_DNR)
          ::chmod(entry, (st->st_mode & 07777) | S_IRWXU);
        return 0;
      },
      16, FTW_PHYS);
  // FTW_DEPTH gives a folder's contents before the folder, since remove() refuses one that is not
  // empty. FTW_PHYS keeps the walk from following symbolic links out of the tree.
  nftw(
      path.c_str(),
      [](const char* entry, const struct stat*, int, struct FTW*) {
        ::remove(entry);
        return 0;
      },
      16, FTW_DEPTH | FTW_PHYS);
}

std::string FreshFolderIn(const std::string& base) {
  std::string pattern = base + "/orvtest.XXXXXX";
  // mkdtemp writes the chosen name over the X's, so it needs a writable, NUL-ended copy.
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  if (!mkdtemp(name.data()))
    throw std::runtime_error("mkdtemp failed for " + pattern);
  return name.data();
}

// Removes, when the test process ends, what its children left.
struct ChildFolderSweep {
  ~ChildFolderSweep() {
    // A forked child that calls exit() runs this destructor too; without the check it would remove
    // folders its siblings still use.
    if (::getpid() == gTestProcess)
      RemoveTree(ChildFolders(gTestProcess));
  }
} gChildFolderSweep;

}  // namespace

TempFolder::TempFolder() {
  std::string base = TemporaryBase();
  if (const pid_t owner = OwnerOfThisChild()) {
    // The result of mkdir is not looked at: an earlier child may have made the folder already, and
    // if it is missing for another reason mkdtemp throws next.
    base = ChildFolders(owner);
    ::mkdir(base.c_str(), 0700);
  }
  path_ = FreshFolderIn(base);
}

TempFolder::TempFolder(const std::string& base) : path_(FreshFolderIn(base)) {}

TempFolder::~TempFolder() {
  RemoveTree(path_);
}

FileSystemFolders::FileSystemFolders() {
  std::vector<char> program(4096);
  const ssize_t n = ::readlink("/proc/self/exe", program.data(), program.size() - 1);
  if (n <= 0)
    throw std::runtime_error("the test program's own path is unknown");
  // readlink does not end the text with a NUL, so its length comes from n. A program at
  // /build/bin/tests gets its folder in /build/bin, on the file system of the build.
  const std::string own(program.data(), std::size_t(n));
  folders_.push_back(std::make_unique<TempFolder>(own.substr(0, own.rfind('/'))));
  struct statfs shm;
  // The type is checked because /dev/shm may be a plain folder of another file system. When it is
  // unusable only the first folder is given, and tmpfsMissing_ holds the reason.
  if (::statfs("/dev/shm", &shm) != 0 || shm.f_type != TMPFS_MAGIC) {
    tmpfsMissing_ = "no tmpfs at /dev/shm";
  } else if (::access("/dev/shm", W_OK) != 0) {
    tmpfsMissing_ =
        std::string("the tmpfs at /dev/shm cannot be written in: ") + std::strerror(errno);
  } else {
    folders_.push_back(std::make_unique<TempFolder>("/dev/shm"));
  }
  for (const auto& folder : folders_)
    paths_.push_back(folder->Path());
}

MappedBytes::MappedBytes(std::uint64_t size, bool accessible) : size_(size) {
  // MAP_NORESERVE sets no swap aside and pages take memory only once touched, so size may be far
  // beyond the data used. With PROT_NONE any access faults. A size of 0 makes mmap fail, and so
  // throws.
  void* p = mmap(nullptr, size, accessible ? PROT_READ | PROT_WRITE : PROT_NONE,
                 MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  if (p == MAP_FAILED)
    throw std::runtime_error("mmap of " + std::to_string(size) + " bytes failed");
  start_ = static_cast<unsigned char*>(p);
}

MappedBytes::~MappedBytes() {
  munmap(start_, size_);
}

int RunCommand(const std::string& command) {
  int status = std::system(command.c_str());
  // The exit code is unpacked from the wait status: exit 3 gives 3. A shell that could not be
  // started or was ended by a signal gives -1; a command the shell cannot find gives 127.
  return status != -1 && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

namespace {

// What the command wrote to its standard output, and its wait status from pclose.
std::string OutputAndStatus(const std::string& command, int& status) {
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe)
    throw std::runtime_error("cannot run " + command);
  std::string out;
  char buffer[4096];
  std::size_t n;
  // Read to the end before pclose, as a command still writing to a closed pipe would get SIGPIPE.
  // Bytes are added by count, so NULs in the output survive.
  while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0)
    out.append(buffer, n);
  status = pclose(pipe);
  return out;
}

}  // namespace

std::string CommandOutput(const std::string& command) {
  int status = 0;
  return OutputAndStatus(command, status);
}

std::string CheckedOutput(const std::string& command) {
  int status = 0;
  std::string out = OutputAndStatus(command, status);
  // For a pipeline the shell reports the last command's status, so a failure earlier in it does
  // not throw here.
  if (status == -1 || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    std::string how = status != -1 && WIFEXITED(status)
                          ? "exited with status " + std::to_string(WEXITSTATUS(status))
                          : "did not exit normally";
    throw std::runtime_error("the peer command " + how + ": " + command);
  }
  return out;
}

bool HaveTool(const std::string& name) {
  return RunCommand("command -v " + ShellQuote(name) + " >/dev/null 2>&1") == 0;
}

std::string ToolPath(const std::string& name) {
  if (name.empty())
    return std::string();
  std::string found = CommandOutput("command -v " + ShellQuote(name) + " 2>/dev/null || true");
  found = found.substr(0, found.find('\n'));
  // A name with a slash is a path already, so the shell's answer stands, even when empty. Other
  // names are looked for in the sbin folders too, which an ordinary user's PATH often lacks.
  if (!found.empty() || name.find('/') != std::string::npos)
    return found;
  for (const char* folder : {"/usr/sbin/", "/sbin/"}) {
    const std::string path = folder + name;
    if (::access(path.c_str(), X_OK) == 0)
      return path;
  }
  return std::string();
}

bool InTheMachinesNamespaces() {
  // The kernel's first namespaces have fixed inode numbers (PROC_PID_INIT_INO and
  // PROC_USER_INIT_INO); a container's are numbered as they are made.
  struct stat pid, user;
  // stat follows the link to the namespace itself; lstat would give the inode of the link.
  return ::stat("/proc/self/ns/pid", &pid) == 0 && ::stat("/proc/self/ns/user", &user) == 0 &&
         pid.st_ino == 0xEFFFFFFCu && user.st_ino == 0xEFFFFFFDu;
}

bool UnderCI() {
  const char* ci = std::getenv("CI");
  return ci != nullptr && std::string(ci) == "true";
}

PeerDecision DecidePeer(bool available, bool underCI) {
  if (available)
    return PeerDecision::kRun;
  return underCI ? PeerDecision::kFail : PeerDecision::kSkip;
}

std::string FirstMissingTool(std::initializer_list<std::string> names) {
  for (const std::string& name : names)
    if (!HaveTool(name))
      return name.empty() ? std::string("(no name)") : name;
  return std::string();
}

std::string MissingPeerMessage(const std::string& peer, PeerDecision decision) {
  std::string message = "missing peer: " + peer;
  if (decision == PeerDecision::kFail)
    message += " (under CI=true every peer must be there: add it to build-aux/install-deps)";
  else
    message += "; skipped (under CI=true this fails)";
  return message;
}

std::string ShellQuote(const std::string& text) {
  std::string quoted = "'";
  for (char c : text) {
    // A single quote cannot stand inside single quotes: close them, add an escaped quote, open
    // them again. it's becomes 'it'\''s', and an empty text becomes '', still one word.
    if (c == '\'')
      quoted += "'\\''";
    else
      quoted += c;
  }
  return quoted + "'";
}

void WriteFile(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out)
    throw std::runtime_error("cannot write " + path);
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in)
    throw std::runtime_error("cannot read " + path);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string CopyForAnotherUser(const TempFolder& dir, const std::string& program) {
  struct stat folder {};
  // A TempFolder is made by mkdtemp with mode 0700, which shuts other users out; 0755 added lets
  // them enter and read.
  if (::stat(dir.Path().c_str(), &folder) != 0 ||
      ::chmod(dir.Path().c_str(), (folder.st_mode & 07777) | 0755) != 0)
    throw std::runtime_error("cannot open " + dir.Path() + " to other users");
  // Without a slash rfind gives npos, and npos + 1 wraps to 0: the whole text is the name.
  const std::string name = program.substr(program.rfind('/') + 1);
  const std::string copy = dir.File(name);
  WriteFile(copy, ReadFile(program));
  if (::chmod(copy.c_str(), 0755) != 0)
    throw std::runtime_error("cannot make " + copy + " runnable");
  return copy;
}

void PushCut(DataReceiver& receiver, ConstData data, Cut cut, unsigned seed, std::size_t maxPiece) {
  switch (cut) {
    case Cut::whole:
      StartReceiveAndEnd(receiver, data);
      break;
    case Cut::byteByByte:
      // Empty data still gets Start and ReceiveEnd, with no Receive between them.
      receiver.Start();
      for (const unsigned char* p = data.Start(); p < data.Start() + data.Length(); ++p)
        receiver.Receive(ConstData(p, p + 1));
      receiver.ReceiveEnd();
      break;
    case Cut::random:
      PushInPieces(receiver, data, seed, maxPiece);
      break;
  }
}

void PushInPieces(DataReceiver& receiver, ConstData data, unsigned seed, std::size_t maxPiece) {
  std::mt19937 rng(seed);
  receiver.Start();
  const unsigned char* p = data.Start();
  const unsigned char* end = p + data.Length();
  while (p < end) {
    // Pieces are 0 to maxPiece bytes long, empty ones included, and the last is cut to what is
    // left: with maxPiece 4 and 3 bytes left, a drawn 4 becomes 3. maxPiece must be at least 1 for
    // p to advance. The same seed gives the same cuts, so a failure can be repeated.
    std::size_t n = std::min<std::size_t>(rng() % (maxPiece + 1), end - p);
    receiver.Receive(ConstData(p, p + n));
    p += n;
  }
  receiver.ReceiveEnd();
}
