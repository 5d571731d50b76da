/*
 * Runs the worker against real folders and plays the requesting program, partly from child
 * processes with their own identity or lock. Exchange holds the folders and the worker, and its
 * Ask sends one request and waits for the answer. Most tests first wait for Watching, because a
 * request written earlier could be cleared as a leftover. The cases cover folder rights, planted
 * links, bad flags, the progress states, leftovers and a writer killed in mid-work.
 */
#include "agent/compliance/compliance_exchange.h"

#include <grp.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>

#include "testing/foundation/kill_during_rounds.h"
#include "testing/foundation/bounded_poll.h"
#include "testing/foundation/test_support.h"

namespace orv::compliance {

using namespace orv::base;

namespace {

// The two folders under a temporary folder others may pass through, and the worker.
struct Exchange {
  // Declared first and so destroyed last, after the worker that uses the folder.
  TempFolder base;
  ComplianceFolders folders;
  ClientAPIThread* thread = nullptr;
  ThreadableRef worker;

  explicit Exchange(std::optional<gid_t> group = std::nullopt) {
    ::chmod(base.Path().c_str(), 0755);
    folders.request = LocationAt(base.File("RequestDir"));
    folders.response = LocationAt(base.File("ResponseDir"));
    folders.requesterGroup = group;
    ::mkdir(base.File("ResponseDir").c_str(), 0755);
  }
  // Waits for the worker to finish, so that it no longer polls folders that are about to go. A
  // null thread means never started, or already seen to finish.
  ~Exchange() {
    if (thread != nullptr) {
      thread->Stop();
      PollUntil([&] { return worker.GetFinished(); });
    }
  }
  void Start() {
    // The raw pointer is kept for the calls of the main thread; worker refers to the same object.
    // A null kill check leaves Stop as the way to end it.
    thread = new ClientAPIThread(folders, 10, nullptr);
    worker = ThreadableRef(thread);
    worker.Run();
  }
  std::string RequestPath() const { return base.File("RequestDir/request.xml"); }
  std::string ResponsePath() const { return base.File("ResponseDir/response.xml"); }
  // The response to one request written by this process, once it is there.
  ClientComplianceResponse Ask(const ClientComplianceRequest& request) {
    ::unlink(ResponsePath().c_str());
    // The old answer was unlinked just above, so a response found by the poll below belongs to
    // this request.
    ClientComplianceRequestIOWrite(folders, request);
    EXPECT_TRUE(
        PollUntil([&] { return PathExists(ResponsePath()) && !PathExists(RequestPath()); }));
    return ClientComplianceResponseIORead(folders);
  }
};

// Runs the work in a child with the identity given (uid and gid; 0 keeps root), returning its
// exit status: 0 when the work returned true.
int AsRequester(uid_t uid, gid_t gid, const std::function<bool()>& work) {
  const pid_t child = ::fork();
  if (child == 0) {
    bool ok = true;
    // The order matters: once setuid has given up root, the process may no longer change its
    // groups.
    if (uid != 0)
      ok = ::setgroups(0, nullptr) == 0 && ::setgid(gid) == 0 && ::setuid(uid) == 0;
    try {
      ok = ok && work();
    } catch (...) {
      ok = false;
    }
    ::_exit(ok ? 0 : 1);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  // A child ended by a signal gives -1, which no caller takes for success or for a plain refusal.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(ComplianceExchange, RequestsFromAnotherProcessByTheRequestersRights) {
  if (::geteuid() != 0)
    GTEST_SKIP() << "requesters of other users and groups are made as root";
  struct Case {
    const char* who;
    uid_t uid;
    gid_t gid;
    std::optional<gid_t> folderGroup;
    bool answered;
  };
  // The group member gets in by the 0770 folder of group 41001. The two others fail when the
  // folder has no group and when it has one they are not in.
  const Case cases[] = {
      {"owner", 0, 0, std::nullopt, true},
      {"group member", 41001, 41001, 41001, true},
      {"other", 41002, 41002, std::nullopt, false},
      {"other beside a group", 41002, 41002, 41001, false},
  };
  for (const Case& c : cases) {
    Exchange x(c.folderGroup);
    x.Start();
    ASSERT_TRUE(PollUntil([&] { return x.thread->Watching(); })) << c.who;
    struct stat info;
    ASSERT_EQ(::lstat(x.base.File("RequestDir").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, c.folderGroup ? 0770u : 0700u) << c.who;
    // For an outsider the write throws, since the folder cannot be entered; AsRequester turns that
    // into exit status 1.
    const int status = AsRequester(c.uid, c.gid, [&] {
      ClientComplianceRequestIOWrite(x.folders, CreateComplianceRequestClose());
      return true;
    });
    EXPECT_EQ(status == 0, c.answered) << c.who;
    if (c.answered) {
      ASSERT_TRUE(PollUntil([&] { return PathExists(x.ResponsePath()); })) << c.who;
      EXPECT_EQ(ClientComplianceResponseIORead(x.folders).type, ClientComplianceType::Close);
      ClientComplianceRequest taken;
      EXPECT_TRUE(x.thread->GetNewRequest(taken)) << c.who;
    } else {
      // Nothing was left in the folder and nothing reached the main thread, so the refusal came
      // from the folder's rights alone.
      EXPECT_FALSE(PathExists(x.RequestPath())) << c.who;
      EXPECT_FALSE(x.thread->HasNewRequest()) << c.who;
    }
  }
}

TEST(ComplianceExchange, PlantedLinksAreRefused) {
  {
    // A link in place of the folder: the worker refuses to start on it.
    Exchange x;
    const std::string target = x.base.File("elsewhere");
    ASSERT_EQ(::mkdir(target.c_str(), 0777), 0);
    // The target is a real folder with mode 0777, so it is the link that gets refused, not what it
    // leads to.
    ASSERT_EQ(::symlink(target.c_str(), x.base.File("RequestDir").c_str()), 0);
    x.Start();
    ASSERT_TRUE(PollUntil([&] { return x.worker.GetFinished(); }));
    // The refusal left Main as an exception, and the thread kept it.
    EXPECT_TRUE(x.worker.GetThreadable()->GetUnhandledException());
    x.thread = nullptr;
  }
  {
    // A link in place of the request: answered with an error and removed, its target kept.
    Exchange x;
    x.Start();
    ASSERT_TRUE(PollUntil([&] { return x.thread->Watching(); }));
    const std::string target = x.base.File("target.xml");
    // The target holds a valid Close request. Had the worker followed the link, HasNewRequest
    // would be true at the end.
    WriteFile(target, RequestDocumentText(CreateComplianceRequestClose()));
    ASSERT_EQ(::symlink(target.c_str(), x.RequestPath().c_str()), 0);
    ASSERT_TRUE(
        PollUntil([&] { return PathExists(x.ResponsePath()) && !PathExists(x.RequestPath()); }));
    const ClientComplianceResponse r = ClientComplianceResponseIORead(x.folders);
    EXPECT_EQ(r.progressState, 2u);
    EXPECT_EQ(r.progressError, kComplianceRequestUnreadable);
    EXPECT_TRUE(PathExists(target));
    EXPECT_FALSE(x.thread->HasNewRequest());
  }
}

TEST(ComplianceExchange, UnreadableFlagsAreAnsweredOnceAndRemoved) {
  Exchange x;
  x.Start();
  ASSERT_TRUE(PollUntil([&] { return x.thread->Watching(); }));
  // Written under the temporary name and then renamed, so the worker cannot meet half a document,
  // which it would leave for a later poll instead of refusing.
  WriteFile(x.base.File("RequestDir/requestTemp.xml"),
            "<ORVClientComplianceRequest><RequestType>Open</RequestType>"
            "<RequestFlags>two</RequestFlags></ORVClientComplianceRequest>");
  ASSERT_EQ(::rename(x.base.File("RequestDir/requestTemp.xml").c_str(), x.RequestPath().c_str()),
            0);
  ASSERT_TRUE(
      PollUntil([&] { return PathExists(x.ResponsePath()) && !PathExists(x.RequestPath()); }));
  EXPECT_EQ(ClientComplianceResponseIORead(x.folders).progressError, kComplianceRequestUnreadable);
}

// Walks one worker through its progress states in order; each step relies on what the one before
// left in the shared fields.
TEST(ComplianceExchange, ProgressFollowsWhatTheMainThreadStored) {
  Exchange x;
  x.Start();
  ASSERT_TRUE(PollUntil([&] { return x.thread->Watching(); }));
  ClientComplianceResponse r = x.Ask(CreateComplianceRequestProgress());
  EXPECT_EQ(r.progressState, 3u);
  EXPECT_EQ(r.progressPercent, 0u);

  r = x.Ask(CreateComplianceRequestOpen(U8("http://a/s"), U8("d.xml"), 0));
  EXPECT_EQ(r.type, ClientComplianceType::Open);
  EXPECT_NE(ReadFile(x.ResponsePath()).find("ResponseType"), std::string::npos);
  // The progress elements belong to Progress responses, so the answer to Open must lack them.
  EXPECT_EQ(ReadFile(x.ResponsePath()).find("ResponseProgressState"), std::string::npos);
  x.thread->SetProgressPercent(30);  // dropped: the request is not taken yet
  ClientComplianceRequest taken;
  // No polling is needed: the worker stores the request before it writes the answer that Ask
  // waited for.
  ASSERT_TRUE(x.thread->GetNewRequest(taken));
  EXPECT_EQ(StringOf(taken.document.Ref()), "d.xml");
  // Still 0: the 30 came while the request was untaken. The 40 below comes after GetNewRequest and
  // is kept.
  EXPECT_EQ(x.Ask(CreateComplianceRequestProgress()).progressPercent, 0u);
  x.thread->SetProgressPercent(40);
  r = x.Ask(CreateComplianceRequestProgress());
  EXPECT_EQ(r.progressState, 3u);
  EXPECT_EQ(r.progressPercent, 40u);

  ClientComplianceResponse done;
  done.progressState = 1;
  done.progressPercent = 100;
  done.Add(U8("D"), U8("true"), U8("boolean"), U8("0.001"), U8(""), U8(""));
  x.thread->SetCompleteResponse(done);
  r = x.Ask(CreateComplianceRequestProgress());
  EXPECT_EQ(r.progressState, 1u);
  ASSERT_EQ(r.GetComplianceCount(), 1u);
  // A complete response is delivered once; the next question finds state 3 and 0 percent again.
  r = x.Ask(CreateComplianceRequestProgress());
  EXPECT_EQ(r.progressState, 3u);
  EXPECT_EQ(r.progressPercent, 0u);

  x.thread->SetError(-13);
  // Asked twice, because an error stays after it was reported, unlike a complete response.
  for (int i = 0; i < 2; ++i) {
    r = x.Ask(CreateComplianceRequestProgress());
    EXPECT_EQ(r.progressState, 2u);
    EXPECT_EQ(r.progressError, -13);
  }
}

TEST(ComplianceExchange, StaleFilesGoUnlessARequesterHoldsTheLock) {
  for (const bool held : {false, true}) {
    Exchange x;
    // The worker is not running yet, so the test makes the folder itself to place a leftover in
    // it.
    PrepareRequestFolder(x.folders);
    ClientComplianceRequestIOWrite(x.folders, CreateComplianceRequestClose());
    int ready[2];
    int release[2];
    ASSERT_EQ(::pipe(ready), 0);
    ASSERT_EQ(::pipe(release), 0);
    pid_t holder = -1;
    if (held) {
      // The holder has to be another process, as fcntl locks do not conflict within one.
      holder = ::fork();
      if (holder == 0) {
        ClientComplianceLock lock(x.folders.LockFile());
        const char c = lock.Lock() ? 'y' : 'n';
        (void)!::write(ready[1], &c, 1);
        char done;
        (void)!::read(release[0], &done, 1);
        ::_exit(0);
      }
      char c = 0;
      // Waits for the child's word that it has the lock; starting the worker sooner would let it
      // win the lock and clear the request.
      ASSERT_EQ(::read(ready[0], &c, 1), 1);
      ASSERT_EQ(c, 'y');
      ClientComplianceLock mine(x.folders.LockFile());
      EXPECT_FALSE(mine.Lock());  // held by the other process
    }
    x.Start();
    if (held) {
      // With the lock held elsewhere the worker skips the clearing, so the leftover Close is
      // answered like a fresh request.
      ASSERT_TRUE(PollUntil([&] { return PathExists(x.ResponsePath()); }));
      EXPECT_EQ(ClientComplianceResponseIORead(x.folders).type, ClientComplianceType::Close);
      (void)!::write(release[1], "x", 1);
      ::waitpid(holder, nullptr, 0);
    } else {
      // Here the request goes without an answer, which tells clearing from handling.
      ASSERT_TRUE(PollUntil([&] { return !PathExists(x.RequestPath()); }));
      EXPECT_FALSE(PathExists(x.ResponsePath()));
      EXPECT_FALSE(x.thread->HasNewRequest());
    }
    for (int fd : {ready[0], ready[1], release[0], release[1]})
      ::close(fd);
  }
}

TEST(ComplianceExchange, AWriterKilledAtAnyMomentLeavesNoHalfRequest) {
  Exchange x;
  PrepareRequestFolder(x.folders);
  ASSERT_NO_FATAL_FAILURE(KillDuringRounds(3, [&](const RoundDone& roundDone) {
    for (std::uint32_t round = 1;; ++round) {
      // The length follows from the round, and the round travels as the flags, so a reader can
      // check one against the other: round 5 gives 205 characters, round 4001 gives 201.
      const std::string document(200 + round % 4000, 'd');
      ClientComplianceRequestIOWrite(
          x.folders, CreateComplianceRequestOpen(U8("http://a/s"), TextRef(document), round));
      if (!roundDone())
        return;
    }
  }));
  ClientComplianceRequest r;
  ASSERT_TRUE(PathExists(x.RequestPath()));
  // No worker runs here, so the file is what the killed writer left. It must parse, and its length
  // must fit its own flags; a mix of two rounds would not.
  ASSERT_TRUE(ReadRequestFile(r, x.folders.RequestFile()));
  EXPECT_EQ(r.type, ClientComplianceType::Open);
  EXPECT_EQ(StringOf(r.document.Ref()).size(), 200 + r.flags % 4000);
}

}  // namespace

}  // namespace orv::compliance
