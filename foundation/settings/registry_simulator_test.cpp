#include "foundation/settings/registry_simulator.h"

#include <dirent.h>
#include <gtest/gtest.h>
#include <linux/capability.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <sys/time.h>
#include <unistd.h>

#include <fcntl.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <optional>
#include <random>
#include <functional>
#include <string>
#include <vector>

#include "foundation/base/text/text_ops.h"
#include "foundation/settings/file_format.h"
#include "foundation/settings/internal/settings_file_watch.h"
#include "testing/foundation/captured_stream.h"
#include "testing/foundation/file_system_faults.h"
#include "testing/foundation/settings_test_support.h"
#include "testing/foundation/test_support.h"

namespace orv::settings {

using namespace orv::base;

namespace {

const UStringRef<UTF8> kKey = U8("Software\\Velkor\\RazovazevuDedoro\\Settings\\Client\\Name");

std::string Read(const UStringRef<UTF8>& key, const UStringRef<UTF8>& name,
                 bool* inAgentFile = nullptr) {
  AutoUString<UTF8> text;
  if (!GetRegString(0, key, name, text, inAgentFile))
    return "<absent>";
  return StringOf(text);
}

std::vector<std::string> Enumerated() {
  std::vector<std::string> keys;
  int32_t handle = kRegEnumerationStart;
  AutoUString<UTF8> key;
  while (GetRegNextSectionName(handle, key))
    keys.push_back(StringOf(key));
  return keys;
}

void SetModificationSecond(const std::string& path, time_t second) {
  struct timeval times[2] = {{second, 0}, {second, 0}};
  ASSERT_EQ(::utimes(path.c_str(), times), 0);
}

// Moves a file's modification time back by whole seconds, so that a test never depends on
// how fast it runs.
void AgeFile(const std::string& path, int seconds) {
  struct stat status;
  ASSERT_EQ(::stat(path.c_str(), &status), 0);
  SetModificationSecond(path, status.st_mtime - seconds);
}

// Rewrites a role file in place with its modification time two seconds past the old one.
void Replace(const TemporarySettingsRoot& root, const char* file, const std::string& text) {
  struct stat status;
  bool existed = ::stat(root.Path(file).c_str(), &status) == 0;
  root.Write(file, text);
  if (existed)
    SetModificationSecond(root.Path(file), status.st_mtime + 2);
}

void Refresh() {
  SetConfigFileToReparse();
  ReparseConfigFile();
}

// The names in the folder.
std::vector<std::string> ListFolder(const std::string& folder) {
  std::vector<std::string> names;
  if (DIR* d = ::opendir(folder.c_str())) {
    while (const dirent* entry = ::readdir(d))
      names.push_back(entry->d_name);
    ::closedir(d);
  }
  return names;
}

std::string Section(const char* key) {
  return StringOf(SectionNameOfKey(EncodingCast<UStringRef<UTF8>>(key)));
}

}  // namespace

TEST(RegistrySimulator, AgentFileWinsAndDeletedPlainValuesFallBack) {
  TemporarySettingsRoot root;
  root.Write(kRelayConfig, "[K]\nName = relay\n");
  root.Write(kServerConfig, "[K]\nName = server\nOnly = server\n");
  root.Write(kAgentConfig, "[K]\nName = agent\n");
  bool inAgent = false;
  EXPECT_EQ(Read(U8("K"), U8("name"), &inAgent), "agent");
  EXPECT_TRUE(inAgent);
  ASSERT_TRUE(DeleteRegString(0, U8("K"), U8("Name")));
  EXPECT_EQ(Read(U8("K"), U8("Name"), &inAgent), "relay");
  EXPECT_FALSE(inAgent);
  // The server file is not loaded while a relay file is.
  EXPECT_EQ(Read(U8("K"), U8("Only")), "<absent>");
  ::unlink(root.Path(kRelayConfig).c_str());
  Refresh();
  EXPECT_EQ(Read(U8("K"), U8("Name")), "server");
}

TEST(RegistrySimulator, DatedValuesFollowTheRanks) {
  TemporarySettingsRoot root;
  std::string section = Section("S");
  // Deleted in the agent file (date only): the relay's value is not revived.
  root.Write(kAgentConfig, "[S]\neffective date = Mon, 01 Jan 2024 00:00:00 +0000\n");
  root.Write(kRelayConfig, "[S]\nvalue = from relay\n");
  bool inAgent = true;
  EXPECT_EQ(Read(U8("S"), U8("value"), &inAgent), "<absent>");
  EXPECT_TRUE(inAgent);  // left as it was
  EXPECT_EQ(Read(U8("S"), U8("effective date"), &inAgent), "Mon, 01 Jan 2024 00:00:00 +0000");
  EXPECT_TRUE(inAgent);

  // A value only in the web interface's file and a date only in the quorbel file share
  // rank 3: the value is found.
  Replace(root, kAgentConfig, "");
  Replace(root, kRelayConfig, "");
  root.Write(kStelvaneConfig, "[T]\nvalue = web\n");
  root.Write(kQuorbelConfig, "[T]\neffective date = Mon, 01 Jan 2024 00:00:00 +0000\n");
  Refresh();
  EXPECT_EQ(Read(U8("T"), U8("Value"), &inAgent), "web");
  EXPECT_FALSE(inAgent);
  // A date in the relay file (rank 1) hides the plug-in portal's value (rank 4).
  root.Write(kHexportConfig, "[U]\nvalue = portal\n");
  Replace(root, kRelayConfig, "[U]\neffective date = Mon, 01 Jan 2024 00:00:00 +0000\n");
  Refresh();
  EXPECT_EQ(Read(U8("U"), U8("value")), "<absent>");
}

TEST(RegistrySimulator, WritesGoToTheAgentFileWhole) {
  TemporarySettingsRoot root;
  ASSERT_TRUE(SetRegString(0, kKey, U8("value"), U8("a b")));
  ASSERT_TRUE(SetRegString(0, kKey, U8("effective date"), U8("Tue, 15 Dec 2026 14:20:23 +0000")));
  EXPECT_EQ(root.Read(kAgentConfig),
            "\n[Software\\Velkor\\RazovazevuDedoro\\Settings\\Client\\Name]\n"
            "value                          = a%20b\n"
            "effective date                 = Tue,%2015%20Dec%202026%2014:20:23%20+0000\n"
            "\n");
  EXPECT_FALSE(root.Exists(std::string(kAgentConfig) + ".tmp"));
  EXPECT_EQ(Read(kKey, U8("value")), "a b");
}

TEST(RegistrySimulator, ModesAreExplicitWhateverTheMask) {
  TemporarySettingsRoot root;
  mode_t old = ::umask(0);
  bool written = SetRegString(0, kKey, U8("value"), U8("x"));
  ::umask(old);
  ASSERT_TRUE(written);
  EXPECT_EQ(root.Mode(kAgentConfig), 0644u);
  // With maintenance, parsing makes the file readable by everyone.
  ::chmod(root.Path(kAgentConfig).c_str(), 0600);
  AgeFile(root.Path(kAgentConfig), 5);
  Refresh();
  EXPECT_EQ(root.Mode(kAgentConfig), 0644u);
}

TEST(RegistrySimulator, AFileOthersCouldWriteIsNotRead) {
  TemporarySettingsRoot root;
  ASSERT_TRUE(SetRegString(0, kKey, U8("value"), U8("mine")));
  root.Write(kRelayConfig, "[R]\nv = relay\n");
  Refresh();
  ASSERT_EQ(Read(U8("R"), U8("v")), "relay");
  EXPECT_EQ(RefusedSettingsFiles(), std::vector<std::string>{});
  struct Case {
    const char* name;
    const char* file;
    std::function<void(const std::string&)> spoil;
    std::string says;
    // A folder's mode is no part of the file's signature: it is seen at the next start.
    bool restart = false;
  } cases[] = {
      {"a relay file at 0666", kRelayConfig,
       [](const std::string& path) { ::chmod(path.c_str(), 0666); },
       "is writable by others (mode 0666)"},
      {"an agent file at 0666", kAgentConfig,
       [](const std::string& path) { ::chmod(path.c_str(), 0666); },
       "is writable by others (mode 0666)"},
      {"an agent file in a folder others can write", kAgentConfig,
       [](const std::string& path) { ::chmod(path.substr(0, path.rfind('/')).c_str(), 0777); },
       "is writable by others (mode 0777)", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = root.Path(c.file);
    const std::string folder = path.substr(0, path.rfind('/'));
    const std::string before = root.Read(c.file);
    c.spoil(path);
    if (c.restart)
      ResetRegistrySimulator();
    Refresh();
    const bool agent = std::string(c.file) == kAgentConfig;
    EXPECT_EQ(Read(kKey, U8("value")), agent ? "<absent>" : "mine");
    EXPECT_EQ(Read(U8("R"), U8("v")), agent ? "relay" : "<absent>");
    const std::vector<std::string> refused = RefusedSettingsFiles();
    ASSERT_EQ(refused.size(), 1u);
    EXPECT_NE(refused[0].find(c.says), std::string::npos) << refused[0];
    if (agent) {
      // Nothing is written over it, and its mode is left as it is.
      EXPECT_FALSE(SetRegString(0, kKey, U8("value"), U8("other")));
      EXPECT_EQ(root.Read(c.file), before);
    }
    // Mended, it is read again at the next pass.
    ::chmod(folder.c_str(), 0755);
    ::chmod(path.c_str(), 0644);
    Refresh();
    EXPECT_EQ(RefusedSettingsFiles(), std::vector<std::string>{});
    EXPECT_EQ(Read(kKey, U8("value")), "mine");
    EXPECT_EQ(Read(U8("R"), U8("v")), "relay");
  }
}

TEST(RegistrySimulator, AWriteDoesNotTakeOverWhatOthersCouldWrite) {
  TemporarySettingsRoot root;
  ASSERT_TRUE(SetRegString(0, kKey, U8("value"), U8("mine")));
  // Another writer's rewrite at 0666: this process's next write puts its own settings back.
  Replace(root, kAgentConfig, "[Planted]\nv = theirs\n");
  ::chmod(root.Path(kAgentConfig).c_str(), 0666);
  ASSERT_TRUE(SetRegString(0, U8("Other"), U8("value"), U8("x")));
  EXPECT_EQ(root.Read(kAgentConfig).find("theirs"), std::string::npos);
  EXPECT_EQ(root.Mode(kAgentConfig), 0644u);
  Refresh();
  EXPECT_EQ(Read(kKey, U8("value")), "mine");
  EXPECT_EQ(Read(U8("Planted"), U8("v")), "<absent>");
}

TEST(RegistrySimulator, KeysWithAnyBytesRoundTripThroughTheirSections) {
  TemporarySettingsRoot root;
  const UStringRef<UTF8> key = U8("Software\\a.b:c d-e[f]_g%h\xc3\xa9");
  EXPECT_EQ(StringOf(SectionNameOfKey(key)), "Software\\a%2eb%3ac d-e[f]_g%25h%c3%a9");
  ASSERT_TRUE(SetRegString(0, key, U8("value"), U8("1")));
  EXPECT_EQ(Enumerated(), std::vector<std::string>{StringOf(key)});
  EXPECT_EQ(Read(key, U8("value")), "1");
  // A "%" not followed by two hexadecimal digits stays as it is.
  EXPECT_EQ(StringOf(KeyOfSectionName(U8("a%zz%4"))), "a%zz%4");
}

// Section names are Python's quote with the safe set of the key paths, with lower-case
// digits. quote always keeps "." and "~", which the section names escape.
TEST(RegistrySimulator, SectionNamesAgreeWithPythonQuote) {
  ORV_REQUIRE_TOOL("python3");
  TempFolder dir;
  std::mt19937 random(3);
  std::vector<std::string> keys;
  for (int b = 1; b < 256; ++b)
    keys.push_back("K" + std::string(1, char(b)));
  for (int round = 0; round < 200; ++round) {
    std::string key;
    for (int n = 1 + int(random() % 20); n > 0; --n)
      key += char(1 + random() % 255);
    keys.push_back(key);
  }
  std::string hexLines;
  for (const std::string& k : keys) {
    for (unsigned char c : k) {
      char pair[3];
      std::snprintf(pair, sizeof pair, "%02x", c);
      hexLines += pair;
    }
    hexLines += "\n";
  }
  WriteFile(dir.File("keys.hex"), hexLines);
  WriteFile(dir.File("quote.py"),
            "import re, sys, urllib.parse\n"
            "for line in open(sys.argv[1]):\n"
            "    q = urllib.parse.quote(bytes.fromhex(line.strip()), safe=' -[\\\\]_')\n"
            "    q = q.replace('.', '%2E').replace('~', '%7E')\n"
            "    print(re.sub('%[0-9A-F]{2}', lambda m: m.group(0).lower(), q))\n");
  std::string out = CommandOutput("python3 " + ShellQuote(dir.File("quote.py")) + " " +
                                  ShellQuote(dir.File("keys.hex")));
  std::size_t at = 0;
  for (const std::string& k : keys) {
    std::size_t end = out.find('\n', at);
    ASSERT_NE(end, std::string::npos);
    EXPECT_EQ(StringOf(SectionNameOfKey(TextRef(k))), out.substr(at, end - at));
    EXPECT_EQ(StringOf(KeyOfSectionName(SectionNameOfKey(TextRef(k)))), k);
    at = end + 1;
  }
}

TEST(RegistrySimulator, NumbersReadOnlyWhenPlainAndInRange) {
  TemporarySettingsRoot root;
  ASSERT_TRUE(SetRegUint64(0, U8("N"), U8("big"), UINT64_MAX));
  EXPECT_EQ(Read(U8("N"), U8("big")), "18446744073709551615");
  uint64_t big = 0;
  EXPECT_TRUE(GetRegUint64(0, U8("N"), U8("big"), big));
  EXPECT_EQ(big, UINT64_MAX);
  ASSERT_TRUE(SetRegInt64(0, U8("N"), U8("negative"), INT64_MIN));
  int64_t negative = 0;
  EXPECT_TRUE(GetRegInt64(0, U8("N"), U8("negative"), negative));
  EXPECT_EQ(negative, INT64_MIN);
  ASSERT_TRUE(SetRegUint32(0, U8("N"), U8("small"), 42, true));
  uint32_t small = 0;
  EXPECT_TRUE(GetRegUint32(0, U8("N"), U8("small"), small));
  EXPECT_EQ(small, 42u);
  for (const char* text : {"4294967296", "-1", " 5", "5 ", "", "+5", "0x10"}) {
    ASSERT_TRUE(SetRegString(0, U8("N"), U8("t"), EncodingCast<UStringRef<UTF8>>(text)));
    uint32_t n = 7;
    EXPECT_FALSE(GetRegUint32(0, U8("N"), U8("t"), n)) << text;
    EXPECT_EQ(n, 7u);
  }
  EXPECT_FALSE(GetRegUint32(0, U8("N"), U8("missing"), small));
}

TEST(RegistrySimulator, KeysExistOnlyAsWritten) {
  TemporarySettingsRoot root;
  ASSERT_TRUE(SetRegString(0, U8("A\\B\\C"), U8("v"), U8("1")));
  EXPECT_TRUE(RegKeyExists(0, U8("A\\B\\C")));
  EXPECT_TRUE(RegKeyExists(0, U8("a\\b\\c")));
  EXPECT_FALSE(RegKeyExists(0, U8("A\\B")));
  // Erasing the only value leaves the section in memory until the file is reloaded.
  ASSERT_TRUE(DeleteRegString(0, U8("A\\B\\C"), U8("v")));
  EXPECT_TRUE(RegKeyExists(0, U8("A\\B\\C")));
  EXPECT_EQ(root.Read(kAgentConfig), "\n");
  AgeFile(root.Path(kAgentConfig), 5);
  Refresh();
  EXPECT_FALSE(RegKeyExists(0, U8("A\\B\\C")));
}

TEST(RegistrySimulator, DeletingASectionLeavesDeeperKeys) {
  TemporarySettingsRoot root;
  ASSERT_TRUE(SetRegString(0, U8("P"), U8("a"), U8("1")));
  ASSERT_TRUE(SetRegString(0, U8("P"), U8("b"), U8("2")));
  ASSERT_TRUE(SetRegString(0, U8("P\\Deeper"), U8("a"), U8("3")));
  ASSERT_TRUE(SetRegString(0, U8("PX"), U8("a"), U8("4")));
  ASSERT_TRUE(DeleteRegSection(0, U8("p")));
  EXPECT_EQ(Read(U8("P"), U8("a")), "<absent>");
  EXPECT_EQ(Read(U8("P"), U8("b")), "<absent>");
  EXPECT_EQ(Read(U8("P\\Deeper"), U8("a")), "3");
  EXPECT_EQ(Read(U8("PX"), U8("a")), "4");
  // The reload it asked for drops the emptied section.
  EXPECT_FALSE(RegKeyExists(0, U8("P")));
}

// Every section of every enumerated file is visited, the first one of each file included;
// the web interface's file is never enumerated; a key in two files is visited twice.
TEST(RegistrySimulator, EnumerationVisitsEverySection) {
  TemporarySettingsRoot root;
  root.Write(kAgentConfig, "[A1]\nx = 1\n[A2]\nx = 1\n");
  root.Write(kRelayConfig, "[R1]\nx = 1\n[A1]\nx = 2\n");
  root.Write(kServerConfig, "[S1]\nx = 1\n");
  root.Write(kQuorbelConfig, "[Q1]\nx = 1\n");
  root.Write(kHexportConfig, "[H1]\nx = 1\n");
  root.Write(kStelvaneConfig, "[W1]\nx = 1\n");
  EXPECT_EQ(Enumerated(), (std::vector<std::string>{"A1", "A2", "R1", "A1", "Q1", "H1"}));
  // Without a relay file the server file takes its place.
  ::unlink(root.Path(kRelayConfig).c_str());
  Refresh();
  EXPECT_EQ(Enumerated(), (std::vector<std::string>{"A1", "A2", "S1", "Q1", "H1"}));
  EXPECT_EQ(Read(U8("S1"), U8("x")), "1");
  // A relay file that appears later: the server file loaded before stays searched, but the
  // relay file is enumerated instead.
  root.Write(kRelayConfig, "[R1]\ny = 1\n");
  Refresh();
  EXPECT_EQ(Enumerated(), (std::vector<std::string>{"A1", "A2", "R1", "Q1", "H1"}));
  EXPECT_EQ(Read(U8("S1"), U8("x")), "1");
}

TEST(RegistrySimulator, ChangedFilesAreReadAgainOnlyWhenAsked) {
  TemporarySettingsRoot root;
  root.Write(kRelayConfig, "[K]\nv = old\n");
  EXPECT_EQ(Read(U8("K"), U8("v")), "old");
  Instant firstLoad = GetLastConfigParsedTime();
  Replace(root, kRelayConfig, "[K]\nv = new\n");
  EXPECT_EQ(Read(U8("K"), U8("v")), "old");
  EXPECT_TRUE(AnyConfigIsNewer());
  Refresh();
  EXPECT_EQ(Read(U8("K"), U8("v")), "new");
  EXPECT_FALSE(AnyConfigIsNewer());
  EXPECT_NE(GetLastConfigParsedTime(), firstLoad);
  // A file put back with an older modification time is a change too.
  AgeFile(root.Path(kRelayConfig), 3600);
  root.Write(kRelayConfig, "[K]\nv = restored\n");
  AgeFile(root.Path(kRelayConfig), 3600);
  Refresh();
  EXPECT_EQ(Read(U8("K"), U8("v")), "restored");
  // A removed file's values disappear.
  ::unlink(root.Path(kRelayConfig).c_str());
  Refresh();
  EXPECT_EQ(Read(U8("K"), U8("v")), "<absent>");
  EXPECT_FALSE(ConfigFileIsNewer(LocationAt(root.Path(kRelayConfig)), Instant(0)));
  EXPECT_TRUE(ConfigFileIsNewer(LocationAt(root.Path(kRelayConfig)), Instant(1)));
}

TEST(RegistrySimulator, MissingAgentFileIsCopiedFromItsDefault) {
  TemporarySettingsRoot root(false);
  root.Write(std::string(kAgentConfig) + ".default", "[D]\nv = default\n");
  root.Write(kRelayConfig, "[R]\nv = relay\n");
  mode_t old = ::umask(0);
  std::string value = Read(U8("D"), U8("v"));
  ::umask(old);
  EXPECT_EQ(value, "default");
  EXPECT_EQ(root.Mode(kAgentConfig), 0644u);
  EXPECT_EQ(Read(U8("R"), U8("v")), "relay");
}

TEST(RegistrySimulator, WithoutAnAgentFileNothingIsWritten) {
  TemporarySettingsRoot root(false);
  root.Write(kRelayConfig, "[R]\nv = relay\n");
  // The pass ends at the missing agent file.
  EXPECT_EQ(Read(U8("R"), U8("v")), "<absent>");
  EXPECT_FALSE(SetRegString(0, U8("R"), U8("v"), U8("x")));
  EXPECT_FALSE(root.Exists(kAgentConfig));
  // Once the file appears the next refresh reads everything.
  root.Write(kAgentConfig, "");
  Refresh();
  EXPECT_EQ(Read(U8("R"), U8("v")), "relay");
}

TEST(RegistrySimulator, NoChangeModeCopiesNoDefault) {
  TemporarySettingsRoot root(false);
  root.Write(std::string(kAgentConfig) + ".default", "[D]\nv = default\n");
  DoNotChangeConfigFile();
  EXPECT_EQ(Read(U8("D"), U8("v")), "<absent>");
  EXPECT_FALSE(root.Exists(kAgentConfig));
}

// A write whose rewrite failed for another reason than a full disk tells its caller and
// leaves nothing behind: not in this process, not in a later rewrite.
TEST(RegistrySimulator, AWriteThatFailedOtherwiseIsNotWrittenLater) {
  TemporarySettingsRoot root;
  ASSERT_TRUE(SetRegString(0, U8("K"), U8("a"), U8("1")));
  ASSERT_TRUE(root.BlockRewrites(kAgentConfig));
  EXPECT_FALSE(SetRegString(0, U8("K"), U8("b"), U8("2")));
  EXPECT_FALSE(LastWriteKeptForLackOfSpace());  // a failure, not a full disk
  EXPECT_FALSE(DeleteRegString(0, U8("K"), U8("a")));
  EXPECT_FALSE(DeleteRegSection(0, U8("K")));
  EXPECT_EQ(Read(U8("K"), U8("b")), "<absent>");
  EXPECT_EQ(Read(U8("K"), U8("a")), "1");
  ASSERT_TRUE(root.AllowRewrites(kAgentConfig));
  ASSERT_TRUE(SetRegString(0, U8("K"), U8("c"), U8("3")));
  EXPECT_EQ(root.Read(kAgentConfig),
            "\n[K]\n"
            "a                              = 1\n"
            "c                              = 3\n"
            "\n");
}

// Where a rewrite fails and with what: a full disk or a quota, at the write or at the close
// (where file systems with quotas and network file systems report them), keeps the change
// for the next rewrite that succeeds; any other failure drops it. Either way the file stays
// whole, and no temporary file is left beside it.
TEST(RegistrySimulator, OnlyALackOfSpaceKeepsAFailedChange) {
  struct Case {
    const char* name;
    DescriptorFault::Call call;
    int error;
    bool kept;
  };
  const Case cases[] = {
      {"write ENOSPC", DescriptorFault::Call::write, ENOSPC, true},
      {"write EDQUOT", DescriptorFault::Call::write, EDQUOT, true},
      {"close ENOSPC", DescriptorFault::Call::close, ENOSPC, true},
      {"close EDQUOT", DescriptorFault::Call::close, EDQUOT, true},
      {"write EIO", DescriptorFault::Call::write, EIO, false},
      {"close EIO", DescriptorFault::Call::close, EIO, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TemporarySettingsRoot root;
    ASSERT_TRUE(SetRegString(0, U8("K"), U8("a"), U8("1")));
    const std::string before = root.Read(kAgentConfig);
    CapturedStream err(STDERR_FILENO);
    {
      DescriptorFault fault(c.call, c.error, root.Path(kAgentConfig));
      EXPECT_FALSE(SetRegString(0, U8("K"), U8("b"), U8("2")));
      EXPECT_GE(fault.Failed(), 1);
    }
    EXPECT_EQ(LastWriteKeptForLackOfSpace(), c.kept);
    EXPECT_EQ(root.Read(kAgentConfig), before);
    EXPECT_EQ(Read(U8("K"), U8("b")), c.kept ? "2" : "<absent>");
    std::vector<std::string> left;
    for (const std::string& name : ListFolder(root.Path("var/opt/ORVClient")))
      if (name.find(".tmp") != std::string::npos)
        left.push_back(name);
    EXPECT_EQ(left, std::vector<std::string>());

    ASSERT_TRUE(SetRegString(0, U8("K"), U8("c"), U8("3")));
    EXPECT_EQ(root.Read(kAgentConfig),
              "\n[K]\n"
              "a                              = 1\n" +
                  std::string(c.kept ? "b                              = 2\n" : "") +
                  "c                              = 3\n"
                  "\n");
    const std::string told = err.Text();
    const std::string path = root.Path(kAgentConfig);
    EXPECT_EQ(told, c.kept ? "Settings kept in memory: " + path + " cannot be written (" +
                                 std::strerror(c.error) +
                                 "); they are written when space returns\n"
                                 "Settings written again: " +
                                 path + "\n"
                           : std::string());
  }
}

// State the agent keeps for itself outlives a rewrite that failed for any reason: it is read
// from memory and written by the next rewrite that succeeds. A write beside it whose caller
// is told is undone as before.
TEST(RegistrySimulator, StateTheAgentKeepsOutlivesAFailedRewrite) {
  enum Fault { lockTaken, writeFails };
  for (Fault fault : {lockTaken, writeFails}) {
    SCOPED_TRACE(fault == lockTaken ? "the rewrite lock cannot be taken" : "the write fails (EIO)");
    TemporarySettingsRoot root;
    ASSERT_TRUE(SetRegString(0, U8("K"), U8("a"), U8("1")));
    const std::string before = root.Read(kAgentConfig);
    {
      std::optional<DescriptorFault> failing;
      if (fault == lockTaken) {
        ASSERT_TRUE(root.BlockRewrites(kAgentConfig));
      } else {
        failing.emplace(DescriptorFault::Call::write, EIO, root.Path(kAgentConfig));
      }
      {
        KeptSettingsWrites kept;
        EXPECT_FALSE(SetRegString(0, U8("K"), U8("sequence"), U8("2")));
        EXPECT_FALSE(SetRegString(0, U8("K"), U8("sequence"), U8("3")));
        EXPECT_FALSE(LastWriteKeptForLackOfSpace());
      }
      EXPECT_FALSE(SetRegString(0, U8("K"), U8("told"), U8("x")));
      EXPECT_FALSE(WriteUnwrittenSettings());
      EXPECT_EQ(Read(U8("K"), U8("sequence")), "3");
      EXPECT_EQ(Read(U8("K"), U8("told")), "<absent>");
      EXPECT_EQ(root.Read(kAgentConfig), before);
      if (fault == lockTaken) {
        ASSERT_TRUE(root.AllowRewrites(kAgentConfig));
      }
    }
    EXPECT_TRUE(WriteUnwrittenSettings());
    EXPECT_EQ(root.Read(kAgentConfig),
              "\n[K]\n"
              "a                              = 1\n"
              "sequence                       = 3\n"
              "\n");
  }
}

// The same where an administrator made the settings file immutable: its rewrite by rename
// fails with EPERM.
TEST(RegistrySimulator, StateTheAgentKeepsOutlivesAnImmutableSettingsFile) {
  TemporarySettingsRoot root;
  ASSERT_TRUE(SetRegString(0, U8("K"), U8("a"), U8("1")));
  const std::string before = root.Read(kAgentConfig);
  ImmutableFile immutable(root.Path(kAgentConfig));
  ORV_REQUIRE_PEER(immutable.Set(),
                   "an immutable file here (root, a file system with the "
                   "flag): " +
                       immutable.Why());
  {
    KeptSettingsWrites kept;
    EXPECT_FALSE(SetRegString(0, U8("K"), U8("sequence"), U8("2")));
  }
  EXPECT_FALSE(SetRegString(0, U8("K"), U8("told"), U8("x")));
  EXPECT_EQ(Read(U8("K"), U8("sequence")), "2");
  EXPECT_EQ(Read(U8("K"), U8("told")), "<absent>");
  EXPECT_FALSE(WriteUnwrittenSettings());
  immutable.Clear();
  EXPECT_EQ(root.Read(kAgentConfig), before);
  EXPECT_TRUE(WriteUnwrittenSettings());
  EXPECT_EQ(root.Read(kAgentConfig),
            "\n[K]\n"
            "a                              = 1\n"
            "sequence                       = 2\n"
            "\n");
}

TEST(RegistrySimulator, AFullDiskKeepsChangesInMemoryUntilTheyCanBeWritten) {
  TemporarySettingsRoot root;
  PrivateTmpfs disk(root.Path("var/opt/ORVClient"), "64k");
  ORV_REQUIRE_PEER(disk.Mounted(), "a tmpfs of the test's own (root): " + disk.Why());
  root.Write(kAgentConfig, "");
  ResetRegistrySimulator();
  ASSERT_TRUE(SetRegString(0, U8("K"), U8("a"), U8("1")));
  const std::string filler = root.Path("var/opt/ORVClient/filler");
  ASSERT_TRUE(FillFileSystem(filler));

  CapturedStream full(STDERR_FILENO);
  EXPECT_FALSE(SetRegString(0, U8("K"), U8("b"), U8("2")));
  EXPECT_TRUE(LastWriteKeptForLackOfSpace());
  EXPECT_FALSE(ChangeRegValues(0, U8("K"), {{U8("a"), std::nullopt}, {U8("c"), U8("3")}}));
  EXPECT_TRUE(LastWriteKeptForLackOfSpace());
  EXPECT_FALSE(WriteUnwrittenSettings());
  // A value the file cannot hold is refused, not kept.
  EXPECT_FALSE(SetRegString(0, U8("K"), U8("v"), TextRef(std::string("a\0b", 3))));
  EXPECT_FALSE(LastWriteKeptForLackOfSpace());
  // This process reads what it kept; the file has none of it.
  EXPECT_EQ(Read(U8("K"), U8("a")), "<absent>");
  EXPECT_EQ(Read(U8("K"), U8("b")), "2");
  EXPECT_EQ(root.Read(kAgentConfig), "\n[K]\na                              = 1\n\n");

  // Space returns and another process rewrites the file: loading its rewrite keeps the
  // changes that were never written, over what it holds.
  ASSERT_EQ(::unlink(filler.c_str()), 0);
  Replace(root, kAgentConfig, "[K]\na = 7\nb = 8\nx = 9\n");
  Refresh();
  EXPECT_EQ(Read(U8("K"), U8("x")), "9");
  EXPECT_EQ(Read(U8("K"), U8("a")), "<absent>");
  EXPECT_EQ(Read(U8("K"), U8("b")), "2");
  EXPECT_TRUE(WriteUnwrittenSettings());
  EXPECT_EQ(root.Read(kAgentConfig),
            "\n[K]\n"
            "b                              = 2\n"
            "x                              = 9\n"
            "c                              = 3\n"
            "\n");
  EXPECT_TRUE(WriteUnwrittenSettings());  // nothing left to write
  // The full disk is told once however often it refused, and its end once.
  const std::string told = full.Text();
  EXPECT_EQ(told, "Settings kept in memory: " + root.Path(kAgentConfig) +
                      " cannot be written (No space left on device); they are written when space "
                      "returns\nSettings written again: " +
                      root.Path(kAgentConfig) + "\n");

  // Written without a re-examination between: the rewrite loads the other process's file
  // first and keeps the unwritten change over it.
  ASSERT_TRUE(FillFileSystem(filler));
  CapturedStream again(STDERR_FILENO);
  EXPECT_FALSE(SetRegString(0, U8("K"), U8("d"), U8("4")));
  ASSERT_EQ(::unlink(filler.c_str()), 0);
  Replace(root, kAgentConfig, "[K]\nd = 5\ny = 6\n");
  EXPECT_TRUE(WriteUnwrittenSettings());
  again.Text();
  EXPECT_EQ(root.Read(kAgentConfig),
            "\n[K]\n"
            "d                              = 4\n"
            "y                              = 6\n"
            "\n");
}

// A change a full disk kept is written by the first good rewrite after space returns, and
// is no longer kept then: a later reload of another process's rewrite gives that process's
// newer value, not the one this process wrote long before.
TEST(RegistrySimulator, AChangeAFullDiskKeptIsKeptNoLongerOnceWritten) {
  TemporarySettingsRoot root;
  PrivateTmpfs disk(root.Path("var/opt/ORVClient"), "64k");
  ORV_REQUIRE_PEER(disk.Mounted(), "a tmpfs of the test's own (root): " + disk.Why());
  root.Write(kAgentConfig, "");
  ResetRegistrySimulator();
  ASSERT_TRUE(SetRegString(0, U8("K"), U8("a"), U8("1")));
  const std::string filler = root.Path("var/opt/ORVClient/filler");
  ASSERT_TRUE(FillFileSystem(filler));
  CapturedStream errors(STDERR_FILENO);
  EXPECT_FALSE(SetRegString(0, U8("K"), U8("b"), U8("2")));
  ASSERT_TRUE(LastWriteKeptForLackOfSpace());
  ASSERT_EQ(::unlink(filler.c_str()), 0);
  struct Case {
    const char* what;
    std::function<bool()> rewrite;
  } cases[] = {
      {"the kept changes written alone", [] { return WriteUnwrittenSettings(); }},
      {"an unrelated write", [] { return SetRegString(0, U8("K"), U8("c"), U8("3")); }},
  };
  int round = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (round++ > 0) {
      ASSERT_TRUE(FillFileSystem(filler));
      EXPECT_FALSE(SetRegString(0, U8("K"), U8("b"), U8("2")));
      ASSERT_EQ(::unlink(filler.c_str()), 0);
    }
    ASSERT_TRUE(c.rewrite());
    EXPECT_NE(root.Read(kAgentConfig).find("b                              = 2\n"),
              std::string::npos);
    // Another process writes a newer value; the reload gives it.
    Replace(root, kAgentConfig, "[K]\na = 1\nb = 9\n");
    Refresh();
    EXPECT_EQ(Read(U8("K"), U8("b")), "9");
    // And so does this process's next write, which keeps it in the file.
    ASSERT_TRUE(SetRegString(0, U8("K"), U8("d"), U8("4")));
    EXPECT_NE(root.Read(kAgentConfig).find("b                              = 9\n"),
              std::string::npos)
        << root.Read(kAgentConfig);
  }
}

TEST(RegistrySimulator, ABatchRewritesTheFileOnceWithAllItsWrites) {
  TemporarySettingsRoot root;
  ASSERT_TRUE(SetRegString(0, U8("K"), U8("a"), U8("1")));
  ASSERT_TRUE(SetRegString(0, U8("K"), U8("gone"), U8("x")));
  const std::string before = root.Read(kAgentConfig);
  {
    SettingsWriteBatch batch;
    EXPECT_TRUE(SetRegString(0, U8("K"), U8("b"), U8("2")));
    {
      SettingsWriteBatch inner;
      EXPECT_TRUE(DeleteRegString(0, U8("K"), U8("gone")));
    }
    // Read at once in this process; the file waits for the outermost batch's end.
    EXPECT_EQ(Read(U8("K"), U8("b")), "2");
    EXPECT_EQ(Read(U8("K"), U8("gone")), "<absent>");
    EXPECT_EQ(root.Read(kAgentConfig), before);
    // Another process's rewrite, loaded meanwhile, keeps the batch's changes over it.
    Replace(root, kAgentConfig, "[K]\na = 7\ngone = y\n");
    Refresh();
    EXPECT_EQ(Read(U8("K"), U8("a")), "7");
    EXPECT_TRUE(SetRegString(0, U8("K"), U8("c"), U8("3")));
  }
  EXPECT_EQ(root.Read(kAgentConfig),
            "\n[K]\n"
            "a                              = 7\n"
            "b                              = 2\n"
            "c                              = 3\n"
            "\n");
}

TEST(RegistrySimulator, ValuesThatCannotBeStoredAreRefused) {
  TemporarySettingsRoot root;
  std::string withNul("a\0b", 3);
  EXPECT_FALSE(SetRegString(0, U8("K"), U8("v"), TextRef(withNul)));
  EXPECT_FALSE(SetRegString(0, U8("K"), U8("v"), TextRef(std::string(3100, 'x'))));
  EXPECT_FALSE(SetRegString(0, U8("K"), U8("bad=name"), U8("x")));
  EXPECT_FALSE(SetRegString(0, TextRef(std::string(1100, 'k')), U8("v"), U8("x")));
  EXPECT_EQ(Read(U8("K"), U8("v")), "<absent>");
  EXPECT_FALSE(RegKeyExists(0, U8("K")));
  std::string longest(kLineBufferBytes - 1 - kSettingNameFill - 3, 'x');
  EXPECT_TRUE(SetRegString(0, U8("K"), U8("v"), TextRef(longest)));
  ResetRegistrySimulator();
  EXPECT_EQ(Read(U8("K"), U8("v")), longest);
}

TEST(RegistrySimulator, SeveralValuesChangeInOneRewrite) {
  TemporarySettingsRoot root;
  ASSERT_TRUE(ChangeRegValues(0, U8("K"), {{U8("a"), U8("1")}, {U8("b"), U8("2")}}));
  ASSERT_TRUE(ChangeRegValues(0, U8("K"), {{U8("a"), std::nullopt}, {U8("c"), U8("3")}}));
  EXPECT_EQ(root.Read(kAgentConfig),
            "\n[K]\n"
            "b                              = 2\n"
            "c                              = 3\n"
            "\n");
  // One refused change refuses them all.
  EXPECT_FALSE(ChangeRegValues(0, U8("K"), {{U8("b"), U8("9")}, {U8("=bad"), U8("1")}}));
  EXPECT_EQ(Read(U8("K"), U8("b")), "2");
}

TEST(RegistrySimulator, BulkDeletionsWriteOnce) {
  TemporarySettingsRoot root;
  ASSERT_TRUE(SetRegString(0, U8("K"), U8("a"), U8("1")));
  ASSERT_TRUE(SetRegString(0, U8("K"), U8("b"), U8("2")));
  std::string before = root.Read(kAgentConfig);
  {
    RegStringBulkDeleter deleter;
    EXPECT_TRUE(deleter.DeleteRegStringBulk(0, U8("K"), U8("a")));
    EXPECT_TRUE(deleter.DeleteRegStringBulk(0, U8("K"), U8("b")));
    EXPECT_EQ(root.Read(kAgentConfig), before);
    EXPECT_EQ(Read(U8("K"), U8("a")), "<absent>");  // the same thread may read meanwhile
  }
  EXPECT_EQ(root.Read(kAgentConfig), "\n");
}

TEST(RegistrySimulator, AgentFileQueries) {
  TemporarySettingsRoot root;
  root.Write(kRelayConfig, "[K]\nr = relay\n");
  ASSERT_TRUE(SetRegString(0, U8("K"), U8("a"), U8("agent")));
  EXPECT_TRUE(RegKeyClientExists(U8("K"), U8("A")));
  EXPECT_FALSE(RegKeyClientExists(U8("K"), U8("r")));
  AutoUString<UTF8> text;
  EXPECT_TRUE(RegKeyForComponentExists(U8("K"), U8("a"), text));
  EXPECT_EQ(StringOf(text), "agent");
  EXPECT_FALSE(RegKeyForComponentExists(U8("K"), U8("r"), text));
  EXPECT_EQ(text.SizeInUnits(), 0u);
}

// A file that another editor began with a byte-order mark, holding a line longer than the
// writer writes: an unrelated write keeps the first section and the long line.
TEST(RegistrySimulator, AByteOrderMarkAndALongLineSurviveAnUnrelatedWrite) {
  TemporarySettingsRoot root;
  std::string longLine = "long = " + std::string(4000, 'x');
  root.Write(kAgentConfig, "\xEF\xBB\xBF[Client]\nComputerId = 42\n" + longLine + "\n");
  EXPECT_EQ(Read(U8("Client"), U8("ComputerId")), "42");
  EXPECT_EQ(Read(U8("Client"), U8("long")), "<absent>");
  ASSERT_TRUE(SetRegString(0, U8("Other"), U8("x"), U8("1")));
  ResetRegistrySimulator();
  EXPECT_EQ(Read(U8("Client"), U8("ComputerId")), "42");
  EXPECT_EQ(Read(U8("Other"), U8("x")), "1");
  EXPECT_NE(root.Read(kAgentConfig).find("\n" + longLine + "\n"), std::string::npos);
}

// Drops what lets root read a file of any mode, in this process only, so that modes count.
bool DropReadingAnyFile() {
  __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
  __user_cap_data_struct data[2] = {};
  if (::syscall(SYS_capget, &header, data) != 0)
    return false;
  for (int capability : {CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH})
    data[capability / 32].effective &= ~(1u << (capability % 32));
  return ::syscall(SYS_capset, &header, data) == 0;
}

// An agent file that could not be read for its mode is read as soon as the maintenance has
// mended the mode, not at its next change.
TEST(RegistrySimulator, AnAgentFileMadeReadableIsReadAtOnce) {
  TemporarySettingsRoot root;
  root.Write(kAgentConfig, "[K]\nv = 1\n");
  ASSERT_EQ(::chmod(root.Path(kAgentConfig).c_str(), 0200), 0);
  pid_t child = ::fork();
  ASSERT_NE(child, -1);
  if (child == 0) {
    if (!DropReadingAnyFile())
      ::_exit(2);
    if (Read(U8("K"), U8("v")) != "1")
      ::_exit(1);
    if (!SetRegString(0, U8("K"), U8("w"), U8("2")))
      ::_exit(3);
    ::_exit(0);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "1: not read at once; 2: capabilities; 3: not written";
  EXPECT_EQ(root.Mode(kAgentConfig), 0644u);
  std::string file = root.Read(kAgentConfig);
  EXPECT_NE(file.find("v                              = 1"), std::string::npos) << file;
  EXPECT_NE(file.find("w                              = 2"), std::string::npos) << file;
}

// Every way another process changes a settings file is seen at the next re-examination,
// whether the kernel's notices tell which files to look at or every file is looked at.
// Each change is made by a child process; the parent has loaded the file just before.
struct OutsideChange {
  const char* what;
  std::function<void(const TemporarySettingsRoot&)> change;
  const char* expected;  // the value of K:v after it
};

// Rewrites the file in place, keeping its size, its identity and its modification time to
// the nanosecond: only the content and the change time differ.
void RewriteInPlaceKeepingTimes(const std::string& path, const std::string& text) {
  struct stat before;
  ASSERT_EQ(::stat(path.c_str(), &before), 0);
  const int fd = ::open(path.c_str(), O_WRONLY);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::pwrite(fd, text.data(), text.size(), 0), ssize_t(text.size()));
  ::close(fd);
  const timespec times[2] = {before.st_atim, before.st_mtim};
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

// The failures of the running test so far.
int FailedParts() {
  const ::testing::TestResult* result =
      ::testing::UnitTest::GetInstance()->current_test_info()->result();
  int failed = 0;
  for (int i = 0; i < result->total_part_count(); ++i)
    failed += result->GetTestPartResult(i).failed();
  return failed;
}

// Runs the work in a child process; its failures fail the test.
void InChild(const std::function<void()>& work) {
  const int failedBefore = FailedParts();
  const pid_t child = ::fork();
  ASSERT_NE(child, -1);
  if (child == 0) {
    work();
    ::_exit(FailedParts() != failedBefore ? 1 : 0);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  ASSERT_EQ(WEXITSTATUS(status), 0);
}

class OutsideChanges : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override { SettingsFileWatch::UseNotices(GetParam()); }
  void TearDown() override { SettingsFileWatch::UseNotices(true); }
};

TEST_P(OutsideChanges, AreSeenAtTheNextReexamination) {
  const std::vector<OutsideChange> cases = {
      {"rewritten in place within the same tick, size and times kept",
       [](const TemporarySettingsRoot& root) {
         RewriteInPlaceKeepingTimes(root.Path(kRelayConfig), "[K]\nv = two\n");
       },
       "two"},
      {"replaced by a new file moved over it",
       [](const TemporarySettingsRoot& root) {
         root.Write(std::string(kRelayConfig) + ".new", "[K]\nv = replaced\n");
         ASSERT_EQ(::rename(root.Path(std::string(kRelayConfig) + ".new").c_str(),
                            root.Path(kRelayConfig).c_str()),
                   0);
       },
       "replaced"},
      {"removed",
       [](const TemporarySettingsRoot& root) {
         ASSERT_EQ(::unlink(root.Path(kRelayConfig).c_str()), 0);
       },
       "<absent>"},
      {"written through a hard link in another folder",
       [](const TemporarySettingsRoot& root) {
         RewriteInPlaceKeepingTimes(root.Path("var/opt/ORVClient/relay-link"), "[K]\nv = link\n");
       },
       "link"},
      {"its folder moved away and another put in its place",
       [](const TemporarySettingsRoot& root) {
         ASSERT_EQ(::rename(root.Path("var/opt/ORVRelay").c_str(), root.Path("var/old").c_str()),
                   0);
         ASSERT_EQ(::mkdir(root.Path("var/opt/ORVRelay").c_str(), 0755), 0);
         root.Write(kRelayConfig, "[K]\nv = other\n");
       },
       "other"},
      {"its attributes changed so that it is refused",
       [](const TemporarySettingsRoot& root) {
         ASSERT_EQ(::chmod(root.Path(kRelayConfig).c_str(), 0666), 0);
       },
       "<absent>"},
  };
  for (const OutsideChange& c : cases) {
    SCOPED_TRACE(c.what);
    TemporarySettingsRoot root;
    root.Write(kRelayConfig, "[K]\nv = one\n");
    ASSERT_EQ(
        ::link(root.Path(kRelayConfig).c_str(), root.Path("var/opt/ORVClient/relay-link").c_str()),
        0);
    Refresh();
    ASSERT_EQ(Read(U8("K"), U8("v")), "one");
    // Quiet re-examinations first: the change comes once the notices are settled.
    for (int i = 0; i < 3; ++i)
      Refresh();
    InChild([&] { c.change(root); });
    Refresh();
    EXPECT_EQ(Read(U8("K"), U8("v")), c.expected);
  }
}

// A file that comes later, in a folder that did not exist, and the agent's own file changed
// by another process while this one also writes it.
TEST_P(OutsideChanges, NewFoldersAndTheAgentFileAreSeenToo) {
  TemporarySettingsRoot root;
  ASSERT_EQ(::rmdir(root.Path("var/opt/ORVRelay").c_str()), 0);
  Refresh();
  EXPECT_EQ(Read(U8("K"), U8("v")), "<absent>");
  Refresh();
  InChild([&] {
    ASSERT_EQ(::mkdir(root.Path("var/opt/ORVRelay").c_str(), 0755), 0);
    root.Write(kRelayConfig, "[K]\nv = new\n");
  });
  Refresh();
  EXPECT_EQ(Read(U8("K"), U8("v")), "new");

  ASSERT_TRUE(SetRegString(0, U8("A"), U8("mine"), U8("1")));
  Refresh();
  const std::string written = root.Read(kAgentConfig);
  InChild([&] {
    std::string text = written;
    const std::size_t at = text.find("= 1");
    ASSERT_NE(at, std::string::npos);
    text[at + 2] = '2';
    RewriteInPlaceKeepingTimes(root.Path(kAgentConfig), text);
  });
  Refresh();
  EXPECT_EQ(Read(U8("A"), U8("mine")), "2");
}

// A child forked after the watches were made sees changes, and so does its parent after
// it: the child never reads the parent's notices.
TEST_P(OutsideChanges, AForkedChildAndItsParentBothSeeChanges) {
  TemporarySettingsRoot root;
  root.Write(kRelayConfig, "[K]\nv = one\n");
  Refresh();
  ASSERT_EQ(Read(U8("K"), U8("v")), "one");
  InChild([&] {
    Refresh();
    RewriteInPlaceKeepingTimes(root.Path(kRelayConfig), "[K]\nv = two\n");
    Refresh();
    EXPECT_EQ(Read(U8("K"), U8("v")), "two");
  });
  Refresh();
  EXPECT_EQ(Read(U8("K"), U8("v")), "two");
}

// Nothing changed: the count that lets readers keep what they read stays; a write moves it.
TEST_P(OutsideChanges, TheChangeCountMovesOnlyWithAChange) {
  TemporarySettingsRoot root;
  root.Write(kRelayConfig, "[K]\nv = one\n");
  Refresh();
  ASSERT_EQ(Read(U8("K"), U8("v")), "one");
  // A file stamped less than a tick ago is loaded again at each look until the tick has
  // passed (bounded wait).
  uint64_t before = SettingsChangeCount();
  for (int i = 0; i < 500; ++i) {
    ::usleep(10000);
    Refresh();
    if (SettingsChangeCount() == before)
      break;
    before = SettingsChangeCount();
  }
  for (int i = 0; i < 5; ++i)
    Refresh();
  EXPECT_EQ(SettingsChangeCount(), before);
  InChild([&] { RewriteInPlaceKeepingTimes(root.Path(kRelayConfig), "[K]\nv = two\n"); });
  Refresh();
  EXPECT_NE(SettingsChangeCount(), before);
  const uint64_t after = SettingsChangeCount();
  ASSERT_TRUE(SetRegString(0, U8("A"), U8("x"), U8("1")));
  EXPECT_NE(SettingsChangeCount(), after);
}

// Rewrites the file in place with text of its size; true when its signature stayed as it
// was (the write fell within the clock tick that stamped the file, so that its times, size
// and identity are all unchanged).
bool RewriteWithinTheTick(const std::string& path, const std::string& text) {
  struct stat before, after;
  if (::stat(path.c_str(), &before) != 0 || before.st_size != off_t(text.size()))
    return false;
  const int fd = ::open(path.c_str(), O_WRONLY);
  if (fd < 0)
    return false;
  const bool written = ::pwrite(fd, text.data(), text.size(), 0) == ssize_t(text.size());
  ::close(fd);
  return written && ::stat(path.c_str(), &after) == 0 &&
         before.st_mtim.tv_sec == after.st_mtim.tv_sec &&
         before.st_mtim.tv_nsec == after.st_mtim.tv_nsec &&
         before.st_ctim.tv_sec == after.st_ctim.tv_sec &&
         before.st_ctim.tv_nsec == after.st_ctim.tv_nsec && before.st_ino == after.st_ino;
}

// On a file system that stamps files in whole seconds, a file loaded, or written here,
// within the second that stamped it and then rewritten in place within that same second
// keeps its whole signature: it is read again at the next re-examination all the same, since
// it was loaded within a tick of its own times. Each round tries again until a rewrite falls
// within the second of its load (bounded: a busy machine may need a few tries).
TEST_P(OutsideChanges, AFileRewrittenWithinTheTickOfItsLoadIsReadAgain) {
  struct Case {
    const char* what;
    const char* file;
    // Puts "[K]\nv = <text>\n" in the file and has this process load it (or write it).
    std::function<void(const TemporarySettingsRoot&, const std::string&)> load;
  } cases[] = {
      {"a relay file loaded", kRelayConfig,
       [](const TemporarySettingsRoot& root, const std::string& text) {
         root.Write(kRelayConfig, "[K]\nv = " + text + "\n");
         Refresh();
       }},
      {"the agent file written here", kAgentConfig,
       [](const TemporarySettingsRoot&, const std::string& text) {
         ASSERT_TRUE(SetRegString(0, U8("K"), U8("v"), TextRef(text)));
       }},
      {"the agent file of another writer, loaded by a write here that the full disk failed",
       kAgentConfig,
       [](const TemporarySettingsRoot& root, const std::string& text) {
         root.Write(kAgentConfig, "[K]\nv = " + text + "\n");
         const std::string filler = root.Path("var/opt/ORVClient/filler");
         ASSERT_TRUE(FillFileSystem(filler));
         {
           CapturedStream errors(STDERR_FILENO);
           EXPECT_FALSE(SetRegString(0, U8("A"), U8("w"), TextRef(text)));
         }
         ASSERT_EQ(::unlink(filler.c_str()), 0);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TemporarySettingsRoot root;
    PrivateWholeSecondFileSystem coarse(root.Path("var/opt"), root.Path("coarse.img"));
    ORV_REQUIRE_PEER(coarse.Mounted(),
                     "a file system of whole-second times of the test's own (root, a loop "
                     "device, mkfs.ext4): " +
                         coarse.Why());
    for (const char* folder : {"var/opt/ORVClient", "var/opt/ORVRelay"})
      ASSERT_EQ(::mkdir(root.Path(folder).c_str(), 0755), 0);
    root.Write(kAgentConfig, "");
    ResetRegistrySimulator();
    bool within = false;
    for (int attempt = 0; attempt < 50 && !within; ++attempt) {
      const std::string old = "a" + std::to_string(100 + attempt);
      const std::string now = "b" + std::to_string(100 + attempt);
      c.load(root, old);
      ASSERT_EQ(Read(U8("K"), U8("v")), old);
      const std::string text = root.Read(c.file);
      const std::size_t at = text.find(old);
      ASSERT_NE(at, std::string::npos) << text;
      within = RewriteWithinTheTick(root.Path(c.file),
                                    text.substr(0, at) + now + text.substr(at + now.size()));
      Refresh();
      if (within) {
        EXPECT_EQ(Read(U8("K"), U8("v")), now);
      }
    }
    EXPECT_TRUE(within) << "no rewrite fell within the second of its file's load";
  }
}

// A file refused because a folder higher up than its own is writable by a group: once that
// folder is mended the file is read again, though the watches cover only the file and its
// own folder.
TEST_P(OutsideChanges, AFileRefusedForAFolderHigherUpIsReadOnceItIsMended) {
  TemporarySettingsRoot root;
  root.Write(kRelayConfig, "[K]\nv = relay\n");
  ASSERT_TRUE(SetRegString(0, U8("A"), U8("v"), U8("mine")));
  Refresh();
  ASSERT_EQ(Read(U8("K"), U8("v")), "relay");
  const std::string higher = root.Path("var/opt");
  struct stat status;
  ASSERT_EQ(::stat(higher.c_str(), &status), 0);
  if (::chown(higher.c_str(), status.st_uid, 4321) != 0)
    GTEST_SKIP() << "a folder cannot be given to another group here: " << std::strerror(errno);
  ASSERT_EQ(::chmod(higher.c_str(), 0775), 0);
  // A folder's mode is no part of any file's signature: the start sees it.
  ResetRegistrySimulator();
  Refresh();
  EXPECT_EQ(Read(U8("K"), U8("v")), "<absent>");
  EXPECT_EQ(Read(U8("A"), U8("v")), "<absent>");
  ASSERT_EQ(RefusedSettingsFiles().size(), 2u);
  for (int i = 0; i < 3; ++i)
    Refresh();
  InChild([&] { ASSERT_EQ(::chmod(higher.c_str(), 0755), 0); });
  Refresh();
  EXPECT_EQ(RefusedSettingsFiles(), std::vector<std::string>{});
  EXPECT_EQ(Read(U8("K"), U8("v")), "relay");
  EXPECT_EQ(Read(U8("A"), U8("v")), "mine");
}

// A value this process sets moves the change count by itself, with no load of any file: a
// reader that kept what it read before reads again.
TEST_P(OutsideChanges, AValueSetHereMovesTheChangeCount) {
  TemporarySettingsRoot root;
  root.Write(kAgentConfig, "[A]\nx = 1\n");
  // Loaded once its times lie more than a tick behind (bounded wait), so that nothing loads
  // it again by itself.
  const std::string path = root.Path(kAgentConfig);
  for (int i = 0; i < 500; ++i) {
    struct stat status;
    ASSERT_EQ(::stat(path.c_str(), &status), 0);
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    const int64_t age = (int64_t(now.tv_sec) - status.st_ctim.tv_sec) * 1000000000 +
                        (now.tv_nsec - status.st_ctim.tv_nsec);
    if (age > (status.st_ctim.tv_nsec != 0 ? 200000000 : 2200000000))
      break;
    ::usleep(10000);
  }
  ResetRegistrySimulator();
  Refresh();
  ASSERT_EQ(Read(U8("A"), U8("x")), "1");
  const uint64_t loads = SettingsLoadCount();
  const uint64_t before = SettingsChangeCount();
  ASSERT_TRUE(SetRegString(0, U8("A"), U8("x"), U8("2")));
  ASSERT_EQ(SettingsLoadCount(), loads);
  EXPECT_NE(SettingsChangeCount(), before);
  EXPECT_EQ(Read(U8("A"), U8("x")), "2");
}

INSTANTIATE_TEST_SUITE_P(RegistrySimulator, OutsideChanges, ::testing::Values(true, false),
                         [](const ::testing::TestParamInfo<bool>& info) {
                           return info.param ? std::string("WithNotices")
                                             : std::string("LookingAtEveryFile");
                         });

}  // namespace orv::settings
