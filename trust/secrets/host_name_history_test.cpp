#include "trust/secrets/host_name_history.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <utime.h>

#include <string>

#include "foundation/base/errors/exception_pl.h"
#include "foundation/files/file_location.h"
#include "foundation/settings/folder_lock.h"
#include "trust/secrets/key_folder.h"
#include "testing/trust/secrets_test_root.h"

namespace orv::secrets {

using namespace orv::base;
using namespace orv::settings;

namespace {

constexpr char kHistory[] = "var/opt/ORVCommon/ORVHostname.id";

std::string Document(const std::string& hosts) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Hostnames>" + hosts + "\n</Hostnames>";
}

std::string Host(const std::string& name, std::initializer_list<std::string> components) {
  std::string text = "\n\t<Host>\n\t\t<Name>" + name + "</Name>";
  for (const std::string& c : components)
    text += "\n\t\t<Component>" + c + "</Component>";
  return text + "\n\t</Host>";
}

class HostNameHistory : public ::testing::Test {
 protected:
  void WriteHistory(const std::string& text) {
    ::mkdir(root_.Path(root_.Common()).c_str(), 0700);
    root_.Write(kHistory, text);
  }
  time_t Age(const std::string& relative) {
    struct stat status {};
    ::stat(root_.Path(relative).c_str(), &status);
    return status.st_mtime;
  }
  void MakeOld(const std::string& relative) {
    struct utimbuf times {
      1000000000, 1000000000
    };
    ::utime(root_.Path(relative).c_str(), &times);
  }
  void XmllintAccepts(const std::string& relative) {
    EXPECT_EQ(RunCommand("xmllint --noout " + ShellQuote(root_.Path(relative))), 0)
        << root_.Read(relative);
  }

  SecretsTestRoot root_;
};

TEST_F(HostNameHistory, AddingCreatesFolderAndFileThatXmllintReads) {
  ORV_REQUIRE_TOOL("xmllint");
  EXPECT_TRUE(GetIVHistory().empty());
  EXPECT_FALSE(root_.Exists(root_.Common()));  // reading makes nothing
  AddIVToFile(U8("a&b<c"), U8("Client"));
  EXPECT_EQ(root_.Read(kHistory), Document(Host("a&amp;b&lt;c", {"Client"})));
  EXPECT_EQ(root_.Mode(kHistory), 0600u);
  XmllintAccepts(kHistory);
  std::vector<IVHistory> history = GetIVHistory();
  ASSERT_EQ(history.size(), 1u);
  EXPECT_EQ(StringOf(history[0].hostName), "a&b<c");
  EXPECT_FALSE(root_.Exists(std::string(kHistory) + ".tmp"));
}

TEST_F(HostNameHistory, AddingTheSamePairAgainDoesNotWrite) {
  AddIVToFile(U8("a"), U8("Client"));
  MakeOld(kHistory);
  AddIVToFile(U8("a"), U8("Client"));
  EXPECT_EQ(Age(kHistory), 1000000000);
}

TEST_F(HostNameHistory, ASecondComponentIsAppendedToItsHost) {
  WriteHistory(Document(Host("a", {"Relay"}) + Host("b", {"Relay"})));
  AddIVToFile(U8("a"), U8("Client"));
  EXPECT_EQ(root_.Read(kHistory), Document(Host("a", {"Relay", "Client"}) + Host("b", {"Relay"})));
}

TEST_F(HostNameHistory, PurgeKeepsTheCurrentHostAndOtherComponents) {
  ORV_REQUIRE_TOOL("xmllint");
  WriteHistory(
      Document(Host("a", {"Client"}) + Host("b", {"Client"}) + Host("c", {"Client", "Relay"})));
  root_.SetHostName("b");
  PurgeIVHistory();
  EXPECT_EQ(root_.Read(kHistory), Document(Host("b", {"Client"}) + Host("c", {"Relay"})));
  XmllintAccepts(kHistory);
}

TEST_F(HostNameHistory, APurgeThatRemovesNothingDoesNotWrite) {
  WriteHistory(Document(Host("b", {"Client"}) + Host("c", {"Relay"})));
  MakeOld(kHistory);
  root_.SetHostName("b");
  PurgeIVHistory();
  EXPECT_EQ(Age(kHistory), 1000000000);
}

TEST_F(HostNameHistory, ComponentsGoUnderTheNameBeforeThem) {
  WriteHistory(
      "<Hostnames><Host><Component>early</Component><Name>x</Name><Component>C1</Component>"
      "<Name>y</Name><Component>C2</Component><Other>z</Other><Component>C1</Component></Host>"
      "<Junk><Name>q</Name></Junk></Hostnames>");
  std::vector<IVHistory> history = GetIVHistory();
  ASSERT_EQ(history.size(), 3u);
  EXPECT_EQ(StringOf(history[0].hostName), "");
  EXPECT_EQ(StringOf(history[1].hostName), "x");
  EXPECT_EQ(StringOf(history[2].hostName), "y");
  ASSERT_EQ(history[2].components.size(), 2u);
  EXPECT_EQ(StringOf(history[2].components[1]), "C1");
}

TEST_F(HostNameHistory, AnotherRootReadsEmptyAndIsReplaced) {
  WriteHistory("<Other><Host><Name>x</Name><Component>Client</Component></Host></Other>");
  EXPECT_TRUE(GetIVHistory().empty());
  AddIVToFile(U8("a"), U8("Client"));
  EXPECT_EQ(root_.Read(kHistory), Document(Host("a", {"Client"})));
}

TEST_F(HostNameHistory, ADocumentThatDoesNotParseFails) {
  WriteHistory("not xml at all");
  EXPECT_THROW(GetIVHistory(), FormatError);
  EXPECT_THROW(AddIVToFile(U8("a"), U8("Client")), FormatError);
  EXPECT_EQ(root_.Read(kHistory), "not xml at all");
}

// A rewrite cut short (here by the file-size limit) leaves the previous history in place
// and tells the caller.
TEST_F(HostNameHistory, AFailedRewriteRestoresTheFileAndIsReported) {
  AddIVToFile(U8("a"), U8("Client"));
  const std::string before = root_.Read(kHistory);
  struct rlimit saved {};
  ::getrlimit(RLIMIT_FSIZE, &saved);
  void (*previous)(int) = ::signal(SIGXFSZ, SIG_IGN);
  struct rlimit small = saved;
  small.rlim_cur = before.size() + 10;
  ::setrlimit(RLIMIT_FSIZE, &small);
  bool failed = false;
  const std::string longName(200, 'h');
  try {
    AddIVToFile(TextRef(longName), U8("Client"));
  } catch (const std::exception&) {
    failed = true;
  }
  ::setrlimit(RLIMIT_FSIZE, &saved);
  ::signal(SIGXFSZ, previous);
  EXPECT_TRUE(failed);
  EXPECT_EQ(root_.Read(kHistory), before);
  EXPECT_FALSE(root_.Exists(std::string(kHistory) + ".tmp"));
}

TEST_F(HostNameHistory, ALockNotObtainedInTimeFailsTheOperation) {
  AddIVToFile(U8("a"), U8("Client"));
  FileWriteLock held(LockingDataLocation(CommonKeyFolder::Child(U8(cIVHistoryLockName))),
                     TimeInterval::Second());
  ASSERT_TRUE(held.IsLocked());
  static int64_t now = 0;
  now = 0;
  auto clock = folder_lock_internal::SetLockWaitClock([] {
    now += 11LL * 1000000;
    return Instant(now);
  });
  auto pause = folder_lock_internal::SetLockWaitPause([](unsigned) {});
  EXPECT_THROW(AddIVToFile(U8("b"), U8("Client")), CommonKeyFolderBusy);
  EXPECT_THROW(GetIVHistory(), CommonKeyFolderBusy);
  EXPECT_THROW(PurgeIVHistory(), CommonKeyFolderBusy);
  folder_lock_internal::SetLockWaitClock(clock);
  folder_lock_internal::SetLockWaitPause(pause);
  held.Unlock();
  EXPECT_EQ(GetIVHistory().size(), 1u);
}

TEST_F(HostNameHistory, PermissionRepairSetsTheFileAndLockModes) {
  AddIVToFile(U8("a"), U8("Client"));
  ::chmod(root_.Path(kHistory).c_str(), 0644);
  ::chmod(root_.Path(root_.Common(".HostIDAccess.write")).c_str(), 0666);
  FixPermissionOfIVHistoryFiles();
  EXPECT_EQ(root_.Mode(kHistory), 0600u);
  EXPECT_EQ(root_.Mode(root_.Common(".HostIDAccess.write")), 0600u);
  EXPECT_EQ(root_.Mode(root_.Common(".HostIDAccess.read")), 0600u);
}

TEST(IVHistoryList, RemovingDropsEmptiedEntriesOnly) {
  std::vector<IVHistory> list;
  EXPECT_TRUE(IVHistory::AddIVToList(U8("a"), U8("Client"), list));
  EXPECT_FALSE(IVHistory::AddIVToList(U8("a"), U8("Client"), list));
  EXPECT_TRUE(IVHistory::AddIVToList(U8("b"), U8("Client"), list));
  EXPECT_TRUE(IVHistory::AddIVToList(U8("b"), U8("Relay"), list));
  EXPECT_TRUE(IVHistory::RemoveNonMatchingFromList(U8("a"), U8("Client"), list));
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[1].components.size(), 1u);
  EXPECT_FALSE(IVHistory::RemoveNonMatchingFromList(U8("a"), U8("Client"), list));
}

}  // namespace

}  // namespace orv::secrets
