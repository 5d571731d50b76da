/*
 * Exercises the socket class, its builder, its helpers and its error classes against real kernel
 * sockets on loopback. Listener supplies the peer: it binds to a port the kernel picks, and its
 * Node gives the address that a test passes to ConnectSocket or DoSendTo. Results are checked
 * twice where it matters, once through the object and once by asking the kernel about the
 * descriptor. The two cross-thread tests let a second thread block in a read or a connect, use
 * ThreadState to see that it sleeps, and then shut the socket down from the test's thread. Tests
 * that need IPv6 or a dual stack skip themselves on hosts without it.
 */
#include "net/http/socket_unified.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "foundation/base/errors/debuggable_exception.h"
#include "net/http/socket_capabilities.h"
#include "net/http/socket_error.h"
#include "net/http/socket_helpers.h"
#include "net/http/socket_reader_writer.h"
#include "testing/foundation/test_support.h"
#include "testing/net/loopback_peers.h"

namespace orv::http {

using namespace orv::base;

namespace {

// A listening socket on a loopback address and a free port.
class Listener {
 public:
  explicit Listener(int family = AF_INET, int type = SOCK_STREAM) : family_(family) {
    fd_ = ::socket(family, type | SOCK_CLOEXEC, 0);
    if (fd_ == -1)
      throw std::runtime_error("socket");
    // Zeroed storage leaves the port at 0, which makes bind choose a free one.
    sockaddr_storage a{};
    socklen_t size;
    if (family == AF_INET) {
      auto* in = reinterpret_cast<sockaddr_in*>(&a);
      in->sin_family = AF_INET;
      in->sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      size = sizeof(sockaddr_in);
    } else {
      auto* in6 = reinterpret_cast<sockaddr_in6*>(&a);
      in6->sin6_family = AF_INET6;
      in6->sin6_addr = in6addr_loopback;
      size = sizeof(sockaddr_in6);
    }
    if (::bind(fd_, reinterpret_cast<sockaddr*>(&a), size) != 0)
      throw std::runtime_error("bind");
    // Datagram sockets are bound but not put into listening, which they do not support.
    if (type == SOCK_STREAM && ::listen(fd_, 8) != 0)
      throw std::runtime_error("listen");
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &size);
    // getsockname has replaced the 0 with the chosen port; it is kept in host byte order.
    port_ = ntohs(family == AF_INET ? reinterpret_cast<sockaddr_in*>(&a)->sin_port
                                    : reinterpret_cast<sockaddr_in6*>(&a)->sin6_port);
  }
  ~Listener() { ::close(fd_); }
  std::uint16_t Port() const { return port_; }
  int Fd() const { return fd_; }
  // Accepts one connection, waiting at most 30 seconds.
  int Accept() const {
    struct pollfd p {
      fd_, POLLIN, 0
    };
    if (::poll(&p, 1, 30000) != 1)
      throw std::runtime_error("no connection came");
    // The caller owns the returned descriptor and has to close it.
    return ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
  }
  SocketIPAddressNode Node(bool combined = false) const {
    IPAddressUnified a = family_ == AF_INET ? IPAddressUnified(127, 0, 0, 1)
                                            : IPAddressUnified(0, 0, 0, 0, 0, 0, 0, 1);
    return SocketIPAddressNode(a, port_, combined);
  }

 private:
  int family_;
  int fd_ = -1;
  std::uint16_t port_ = 0;
};

// A port on 127.0.0.1 where nothing listens (bound, then closed).
std::uint16_t DeadPort() {
  // The port is read before l is destroyed at the return, and that destruction closes the socket.
  Listener l;
  return l.Port();
}

// Asks the kernel, not the socket object, so a test can compare the descriptor's real family with
// what Family() reports.
int SocketFamily(int fd) {
  sockaddr_storage a{};
  socklen_t size = sizeof a;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &size);
  return a.ss_family;
}

// The scheduler state letter of a thread of this process ('S' while blocked in a call).
char ThreadState(pid_t tid) {
  std::ifstream in("/proc/self/task/" + std::to_string(tid) + "/stat");
  std::string line;
  std::getline(in, line);
  // The command name stands in parentheses and may itself hold spaces or ')', so the last ')'
  // counts. In "12 (a) b) S 1" it is at index 8 and the state letter at index 10.
  const auto close = line.rfind(')');
  // A thread that has gone leaves the line empty, which gives '?' and so does not pass for a
  // sleeping one.
  return close == std::string::npos || close + 2 >= line.size() ? '?' : line[close + 2];
}

TEST(SocketError, RaisesTheClassOfTheErrorNumber) {
  // The specific classes are caught ahead of SocketError, so "error" means that none of them
  // matched. A call that returns without throwing gives "nothing", which no case expects.
  auto kindOf = [](int error) -> std::string {
    try {
      ThrowSocketError(error);
    } catch (const SocketBusyError&) {
      return "busy";
    } catch (const SocketAddrInUse&) {
      return "in use";
    } catch (const SocketFileLimit&) {
      return "file limit";
    } catch (const SocketError& e) {
      EXPECT_EQ(e.ErrorNumber(), error);
      // rfind with start position 0 can match at the beginning alone, so this checks the prefix.
      EXPECT_EQ(std::string(e.what()).rfind("Socket Error: ", 0), 0u) << e.what();
      return "error";
    }
    return "nothing";
  };
  // Error number 0 is in the table because ThrowSocketError must throw for it as well, as a plain
  // SocketError.
  struct Case {
    int error;
    const char* kind;
  } const cases[] = {{EINPROGRESS, "busy"},  {EINTR, "busy"},         {EADDRINUSE, "in use"},
                     {EMFILE, "file limit"}, {ECONNREFUSED, "error"}, {0, "error"}};
  for (const Case& c : cases)
    EXPECT_EQ(kindOf(c.error), c.kind) << c.error;
  EXPECT_STREQ(SocketBusyError().what(), "SocketBusyError");

  // The argument is a system call's return value: 0 and 5 count as success, while -1 raises the
  // class that errno selects. That is why errno is set directly before the last call.
  EXPECT_NO_THROW(ThrowLastSocketError(0));
  EXPECT_NO_THROW(ThrowLastSocketError(5));
  errno = EADDRINUSE;
  EXPECT_THROW(ThrowLastSocketError(-1), SocketAddrInUse);
}

TEST(SocketHelpers, LocalNames) {
  struct Case {
    const char* host;
    bool local;
  } const cases[] = {{"localhost", true}, {"LOCALHOST", true},  {"127.0.0.1", true},
                     {"::1", true},       {"127.0.0.2", false}, {"::2", false},
                     {"", false},         {"localhost.", false}};
  for (const Case& c : cases)
    EXPECT_EQ(SocketHelpers::IsLocalAddress(TextRef(c.host)), c.local) << c.host;

  // The zeroed array and the byte held back keep the name terminated even if gethostname cuts it
  // short.
  char machine[512] = {};
  ASSERT_EQ(::gethostname(machine, sizeof machine - 1), 0);
  const std::string name = machine;
  EXPECT_FALSE(SocketHelpers::IsLocalAddress(TextRef(name)));
  EXPECT_TRUE(SocketHelpers::isLocalHostName(U8("LocalHost"), false));
  // The second argument decides whether the machine's own name counts as local. On a machine named
  // localhost both answers would be true, so there is nothing to tell apart.
  if (name != "localhost") {
    EXPECT_FALSE(SocketHelpers::isLocalHostName(TextRef(name), false));
    EXPECT_TRUE(SocketHelpers::isLocalHostName(TextRef(name), true));
    std::string upper = name;
    // toupper is undefined for negative values other than EOF, hence the cast to unsigned char
    // first.
    for (char& ch : upper)
      ch = static_cast<char>(toupper(static_cast<unsigned char>(ch)));
    EXPECT_TRUE(SocketHelpers::isLocalHostName(TextRef(upper), true));
  }
  EXPECT_EQ(StringOf(SocketHelpers::LocalHostName()), "localhost");
}

TEST(SocketHelpers, FDSetCountAndLimit) {
  fd_set set;
  FD_ZERO(&set);
  // The count is the highest descriptor plus one, as select expects: adding 7 raises 3 to 8, and
  // adding 2 afterwards leaves it at 8.
  int count = 3;
  SocketHelpers::addToFDSet(7, set, count);
  EXPECT_EQ(count, 8);
  SocketHelpers::addToFDSet(2, set, count);
  EXPECT_EQ(count, 8);
  EXPECT_TRUE(FD_ISSET(7, &set));
  EXPECT_TRUE(FD_ISSET(2, &set));

  // The descriptor limit belongs to the whole process, so the old value is saved here and put back
  // after each part for the tests that follow.
  struct rlimit before {};
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &before), 0);
  // A soft limit can be raised no further than the hard one, so this part runs where the hard
  // limit leaves room. Starting from 65546, the check must bring the soft limit down to 65536.
  if (before.rlim_max > 65536 + 10) {
    struct rlimit raised = before;
    raised.rlim_cur = 65536 + 10;
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &raised), 0);
    SocketHelpers::CheckFDSetSize();
    struct rlimit after {};
    ::getrlimit(RLIMIT_NOFILE, &after);
    EXPECT_EQ(after.rlim_cur, 65536u);
    ::setrlimit(RLIMIT_NOFILE, &before);
  }
  // A limit within the set's size is left alone.
  struct rlimit low = before;
  // The minimum avoids raising the limit: a soft limit of 4096 becomes 1024, while one of 256
  // stays 256.
  low.rlim_cur = std::min<rlim_t>(before.rlim_cur, 1024);
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &low), 0);
  SocketHelpers::CheckFDSetSize();
  struct rlimit now {};
  ::getrlimit(RLIMIT_NOFILE, &now);
  EXPECT_EQ(now.rlim_cur, low.rlim_cur);
  ::setrlimit(RLIMIT_NOFILE, &before);
}

TEST(SocketHelpers, NewSocketsAreCloseOnExecWithTheirTimeOuts) {
  // 2500999 microseconds are 2 s, 500 ms and 999 microseconds; the last part is dropped, which
  // leaves tv_sec 2 and tv_usec 500000 for both directions.
  const int fd = SocketHelpers::createASocketForMe(AF_INET, TimeInterval(2500999), SOCK_STREAM,
                                                   IPPROTO_TCP, false);
  ASSERT_NE(fd, -1);
  EXPECT_NE(::fcntl(fd, F_GETFD) & FD_CLOEXEC, 0);
  for (int option : {SO_RCVTIMEO, SO_SNDTIMEO}) {
    struct timeval tv {};
    socklen_t size = sizeof tv;
    ASSERT_EQ(::getsockopt(fd, SOL_SOCKET, option, &tv, &size), 0);
    EXPECT_EQ(tv.tv_sec, 2);
    EXPECT_EQ(tv.tv_usec, 500000);  // whole milliseconds
  }
  // A child the process starts does not inherit it.
  const std::string probe = "test -e /proc/self/fd/" + std::to_string(fd);
  EXPECT_NE(RunCommand(probe), 0);
  const int inherited = ::dup(fd);  // dup clears close-on-exec: the probe sees it
  // The counter-check: the probe does report an inherited descriptor, so its failure above is not
  // due to the probe itself.
  EXPECT_EQ(RunCommand("test -e /proc/self/fd/" + std::to_string(inherited)), 0);
  ::close(inherited);
  SocketHelpers::CloseAnySocket(fd);

  const int plain =
      SocketHelpers::createASocketForMe(AF_INET, TimeInterval(0), SOCK_DGRAM, 0, false);
  ASSERT_NE(plain, -1);
  // Starting from 1 and 1 shows that the zeros below come from the kernel. A zero time-out means
  // that calls may block without limit.
  struct timeval tv {
    1, 1
  };
  socklen_t size = sizeof tv;
  ::getsockopt(plain, SOL_SOCKET, SO_RCVTIMEO, &tv, &size);
  EXPECT_EQ(tv.tv_sec, 0);
  EXPECT_EQ(tv.tv_usec, 0);
  SocketHelpers::CloseAnySocket(plain);
  // An unsupported family is reported as -1, not by an exception.
  EXPECT_EQ(SocketHelpers::createASocketForMe(AF_UNIX, TimeInterval(0), SOCK_STREAM, 0, false), -1);
}

TEST(SocketHelpers, CombinedStackGivesADualSocket) {
  if (!SocketHelpers::IsCombinedIPV6AndIPV4Stack())
    GTEST_SKIP() << "this system has no combined IPv4 and IPv6 stack";
  // IPv4 is asked for, but the last argument allows the combined stack, so an IPv6 descriptor that
  // also carries IPv4 comes back.
  const int fd =
      SocketHelpers::createASocketForMe(AF_INET, TimeInterval(0), SOCK_STREAM, IPPROTO_TCP, true);
  ASSERT_NE(fd, -1);
  EXPECT_EQ(SocketFamily(fd), AF_INET6);
  // Starts at 1, so the 0 expected below must have been written by getsockopt.
  int v6only = 1;
  socklen_t size = sizeof v6only;
  ASSERT_EQ(::getsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &v6only, &size), 0);
  EXPECT_EQ(v6only, 0);
  SocketHelpers::CloseAnySocket(fd);
}

TEST(SocketBuilder, DefaultsAndSetters) {
  // Without Create the builder opens no descriptor, which is why Descriptor is -1 and LastError is
  // EBADF.
  auto s = SocketBuilder().Finish();
  EXPECT_EQ(s->Family(), AF_INET);
  EXPECT_EQ(s->Timeout().Microseconds(), 30 * 1000000LL);
  EXPECT_EQ(s->SocketType(), static_cast<unsigned>(SOCK_STREAM));
  EXPECT_EQ(s->Protocol(), static_cast<unsigned>(IPPROTO_TCP));
  EXPECT_TRUE(s->UseCombinedStack());
  EXPECT_EQ(s->Descriptor(), -1);
  EXPECT_EQ(s->LastError(), EBADF);
  EXPECT_EQ(s->CloseBehavior(), SocketUnified::kCloseDefault);
  EXPECT_EQ(s->Address().family, AF_INET);
  EXPECT_EQ(IPAddressUnified(s->Address(), true), IPAddressUnified(0, 0, 0, 0));

  auto d = SocketBuilder()
               .IPv6()
               .Datagram()
               .UseCombinedStack(false)
               .Timeout(TimeInterval::Second())
               .CloseBehavior(SocketUnified::kCloseDatagramSender)
               .Create()
               .Finish();
  EXPECT_EQ(d->Family(), AF_INET6);
  EXPECT_EQ(d->SocketType(), static_cast<unsigned>(SOCK_DGRAM));
  EXPECT_EQ(d->Protocol(), 0u);
  EXPECT_EQ(d->CloseBehavior(), SocketUnified::kCloseDatagramSender);
  // The settings above hold on every host; whether Create obtained a descriptor depends on IPv6
  // being there.
  if (SocketHelpers::IsProtocolFamilyAvailable(AF_INET6)) {
    ASSERT_NE(d->Descriptor(), -1);
    EXPECT_EQ(SocketFamily(d->Descriptor()), AF_INET6);
    EXPECT_EQ(d->LastError(), 0);
  }
}

TEST(SocketUnified, ConnectsAndTalksOverLoopback) {
  Listener listener;
  auto s = SocketBuilder().Finish();
  // ConnectSocket opens the descriptor itself, as Create was not called. It can return before
  // Accept runs on this same thread, because the kernel completes the connection into the listen
  // queue.
  ASSERT_TRUE(s->ConnectSocket(listener.Node()));
  EXPECT_TRUE(s->Connected());
  EXPECT_EQ(s->LastError(), 0);
  const int peer = listener.Accept();
  ASSERT_NE(peer, -1);
  SocketReaderWriter io;
  const std::string hello = "hello";
  EXPECT_EQ(io.Write(false, s->Descriptor(), reinterpret_cast<const unsigned char*>(hello.data()),
                     hello.size()),
            5);
  // The zeroed rest of the array ends the five received bytes, so they can be read as a C string.
  char got[16] = {};
  struct pollfd p {
    peer, POLLIN, 0
  };
  ASSERT_EQ(::poll(&p, 1, 30000), 1);
  EXPECT_EQ(::recv(peer, got, sizeof got, 0), 5);
  EXPECT_EQ(std::string(got), "hello");
  ::close(peer);
}

TEST(SocketUnified, IPv6NodeOpensAnIPv6Descriptor) {
  if (!SocketHelpers::IsProtocolFamilyAvailable(AF_INET6))
    GTEST_SKIP() << "this system has no IPv6";
  Listener listener(AF_INET6);
  auto s = SocketBuilder().Finish();  // asked for IPv4
  // The node's family wins over the one the builder was set to.
  ASSERT_TRUE(s->ConnectSocket(listener.Node()));
  EXPECT_EQ(SocketFamily(s->Descriptor()), AF_INET6);
  // The builder allows the combined stack by default, so the host alone decides whether it is in
  // use.
  EXPECT_EQ(s->CombinedInUse(), SocketHelpers::IsCombinedIPV6AndIPV4Stack());
  ::close(listener.Accept());
}

TEST(SocketUnified, CombinedDescriptorServesIPv4) {
  if (!SocketHelpers::IsCombinedIPV6AndIPV4Stack())
    GTEST_SKIP() << "this system has no combined IPv4 and IPv6 stack";
  Listener listener;
  auto s = SocketBuilder().IPv4().Create().Finish();
  ASSERT_NE(s->Descriptor(), -1);
  EXPECT_EQ(SocketFamily(s->Descriptor()), AF_INET6);
  // Family() reports what was opened, not the IPv4 that was requested.
  EXPECT_EQ(s->Family(), AF_INET6);
  EXPECT_TRUE(s->CombinedInUse());
  const int fd = s->Descriptor();
  // A dual descriptor already serves IPv4, so the call succeeds without closing or replacing it.
  EXPECT_TRUE(s->ReopenSocketWithNewFamily(AF_INET));
  EXPECT_EQ(s->Descriptor(), fd);  // kept
  ASSERT_TRUE(s->ConnectSocket(listener.Node(true)));
  ::close(listener.Accept());
}

TEST(SocketUnified, ReopenChangesAPlainDescriptorsFamily) {
  if (!SocketHelpers::IsProtocolFamilyAvailable(AF_INET6))
    GTEST_SKIP() << "this system has no IPv6";
  auto s = SocketBuilder().UseCombinedStack(false).Create().Finish();
  ASSERT_NE(s->Descriptor(), -1);
  EXPECT_EQ(SocketFamily(s->Descriptor()), AF_INET);
  // Asking for the family it already has must succeed too; whether the descriptor number stays the
  // same is left open here.
  EXPECT_TRUE(s->ReopenSocketWithNewFamily(AF_INET));
  EXPECT_EQ(SocketFamily(s->Descriptor()), AF_INET);
  // A kernel socket's family is fixed at creation, so this change needs a new descriptor. The
  // kernel and the object must then agree on AF_INET6.
  EXPECT_TRUE(s->ReopenSocketWithNewFamily(AF_INET6));
  EXPECT_EQ(SocketFamily(s->Descriptor()), AF_INET6);
  EXPECT_EQ(s->Family(), AF_INET6);
  EXPECT_FALSE(s->CombinedInUse());
}

TEST(SocketUnified, RefusedConnectClosesAndTheNextOpensAFreshOne) {
  SocketIPAddressNode dead(IPAddressUnified(127, 0, 0, 1), DeadPort(), false);
  auto s = SocketBuilder().UseCombinedStack(false).Finish();
  EXPECT_FALSE(s->ConnectSocket(dead));
  EXPECT_FALSE(s->Connected());
  // The reason for the failure must outlast the closing of the descriptor: ECONNREFUSED is
  // expected, not the EBADF of a socket that was never opened.
  EXPECT_EQ(s->LastError(), ECONNREFUSED);
  EXPECT_EQ(s->Descriptor(), -1);
  Listener listener;
  // A failed connect is not a stop, so the same object opens a new descriptor, and success clears
  // the old error.
  EXPECT_TRUE(s->ConnectSocket(listener.Node()));
  EXPECT_EQ(s->LastError(), 0);
  ::close(listener.Accept());
}

TEST(SocketUnified, StoppedSocketIsNeverReopened) {
  for (auto behavior : {SocketUnified::kCloseDefault, SocketUnified::kCloseDatagramSender,
                        SocketUnified::kCloseAbort}) {
    Listener listener;
    auto s = SocketBuilder().Create().Finish();
    // The second argument is the stop; it must be final whichever close behavior goes with it.
    s->ShutdownSocket(behavior, true);
    EXPECT_TRUE(s->Stopped());
    EXPECT_EQ(s->Descriptor(), -1);
    EXPECT_EQ(s->LastError(), ENOTCONN);  // it was open, never connected
    // The listener is alive and would accept, so the failure comes from the stopped state and not
    // from the peer.
    EXPECT_FALSE(s->ConnectSocket(listener.Node()));
    EXPECT_FALSE(s->ReopenSocketWithNewFamily(AF_INET));
    EXPECT_EQ(s->Descriptor(), -1);
    // A later shutdown without stop does not undo it.
    s->ShutdownSocket(behavior, false);
    EXPECT_TRUE(s->Stopped());
  }
  // Without stop the socket opens again.
  Listener listener;
  auto s = SocketBuilder().Create().Finish();
  s->ShutdownSocket(SocketUnified::kCloseDefault, false);
  EXPECT_FALSE(s->Stopped());
  EXPECT_TRUE(s->ConnectSocket(listener.Node()));
  ::close(listener.Accept());
}

// The transfer-abort path: a read blocked on one thread ends when another thread shuts the
// socket down, long before the socket's own time-out.
TEST(SocketUnified, ShutdownFromAnotherThreadEndsABlockedRead) {
  Listener listener;
  auto s = SocketBuilder().Timeout(TimeInterval::Second() * 100).UseCombinedStack(false).Finish();
  ASSERT_TRUE(s->ConnectSocket(listener.Node()));
  const int peer = listener.Accept();  // the peer never says a word
  ASSERT_NE(peer, -1);
  const int fd = s->Descriptor();

  std::atomic<pid_t> readerTid{0};
  std::atomic<bool> done{false};
  // Needs no atomic, since it is read after join. The 99 would fail the check below if Read had
  // not stored its result.
  long result = 99;
  std::thread reader([&] {
    // The kernel's thread id, because that is what names the directory under /proc/self/task.
    readerTid = static_cast<pid_t>(::gettid());
    SocketReaderWriter io;
    unsigned char block[64];
    result = io.Read(false, s->Descriptor(), block, sizeof block, false);
    done = true;
  });
  // Waits until the reader sleeps, not merely until it has started: a shutdown ahead of the read
  // would take a different path.
  ASSERT_TRUE(PollUntil([&] { return readerTid != 0 && ThreadState(readerTid) == 'S'; }, 30));
  EXPECT_FALSE(done);
  s->ShutdownSocket(SocketUnified::kCloseAbort, true);
  EXPECT_TRUE(PollUntil([&] { return done.load(); }, 30));
  reader.join();
  // Both an end of stream (0) and an error (negative) are accepted as the end of the read.
  EXPECT_LE(result, 0);
  // The object already reports no descriptor, although the kernel still holds the number open, as
  // the fcntl below shows.
  EXPECT_EQ(s->Descriptor(), -1);
  EXPECT_TRUE(s->Stopped());
  // The number stays the socket's until its owner lets go, so no other file takes it while
  // the reader might still use it.
  EXPECT_NE(::fcntl(fd, F_GETFD), -1);
  // open takes the lowest free number, so it could be handed fd if that had been released.
  const int other = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  EXPECT_NE(other, fd);
  ::close(other);
  // Destroying the object is the owner's letting go: only now is the number closed, and fcntl
  // fails on it.
  s.reset();
  EXPECT_EQ(::fcntl(fd, F_GETFD), -1);
  ::close(peer);
}

// The same for a connect that hangs: the listener's queue is full, so its answer never
// comes.
TEST(SocketUnified, ShutdownFromAnotherThreadEndsABlockedConnect) {
  // A raw socket instead of Listener, whose queue of 8 is longer than wanted here.
  const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof a;
  ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&a), size), 0);
  // Even with a backlog of 0 the kernel may complete some connections, so the loop below finds the
  // limit by trying.
  ASSERT_EQ(::listen(listener, 0), 0);
  ::getsockname(listener, reinterpret_cast<sockaddr*>(&a), &size);
  const SocketIPAddressNode node(IPAddressUnified(127, 0, 0, 1), ntohs(a.sin_port), false);
  // Connections nobody accepts, until one no longer completes at once.
  std::vector<std::unique_ptr<SocketUnified>> fillers;
  bool full = false;
  for (int i = 0; i < 16 && !full; ++i) {
    // Create is needed here, because the descriptor must be made non-blocking before the connect.
    auto f = SocketBuilder().UseCombinedStack(false).Create().Finish();
    const int fd = f->Descriptor();
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
    const int rc = ::connect(fd, node.Address(), static_cast<socklen_t>(node.addressLength));
    // A poll result of 0 means 200 ms passed without an answer, so the queue is taken as full. A
    // connection that completes in that time leaves full false and the loop tries another.
    if (rc != 0 && errno == EINPROGRESS) {
      struct pollfd p {
        fd, POLLOUT, 0
      };
      full = ::poll(&p, 1, 200) == 0;
    }
    // Keeps the filler open to the end of the test; otherwise its descriptor would close with each
    // turn of the loop.
    fillers.push_back(std::move(f));
  }
  if (!full) {
    ::close(listener);
    GTEST_SKIP() << "this system completes connections beyond a full listen queue";
  }

  auto s = SocketBuilder().Timeout(TimeInterval::Second() * 100).UseCombinedStack(false).Finish();
  std::atomic<pid_t> tid{0};
  std::atomic<bool> done{false};
  // Starts as true, so the check below passes only if ConnectSocket returned false.
  bool connected = true;
  std::thread connector([&] {
    tid = static_cast<pid_t>(::gettid());
    connected = s->ConnectSocket(node);
    done = true;
  });
  ASSERT_TRUE(PollUntil([&] { return tid != 0 && ThreadState(tid) == 'S'; }, 30));
  s->ShutdownSocket(SocketUnified::kCloseAbort, true);
  EXPECT_TRUE(PollUntil([&] { return done.load(); }, 30));
  connector.join();
  EXPECT_FALSE(connected);
  EXPECT_FALSE(s->Connected());
  // Which error ends the connect is left open; it must just not read as success.
  EXPECT_NE(s->LastError(), 0);
  EXPECT_EQ(s->Descriptor(), -1);
  ::close(listener);
}

TEST(SocketUnified, DatagramsAndBroadcast) {
  Listener receiver(AF_INET, SOCK_DGRAM);
  auto s = SocketBuilder().Datagram().UseCombinedStack(false).Finish();
  const std::string payload = "ping";
  // Unlike ConnectSocket, DoSendTo and SetBroadcast do not open a descriptor: without one they
  // fail, and the broadcast flag stays false.
  EXPECT_EQ(s->DoSendTo(payload.data(), payload.size(), 0, receiver.Node()), -1);
  EXPECT_EQ(s->LastError(), EBADF);
  EXPECT_FALSE(s->SetBroadcast(true));
  EXPECT_FALSE(s->Broadcast());

  // Reopening also serves as the first opening.
  ASSERT_TRUE(s->ReopenSocketWithNewFamily(AF_INET));
  EXPECT_TRUE(s->SetBroadcast(true));
  EXPECT_TRUE(s->Broadcast());
  // The option is read back from the kernel to show that SetBroadcast did more than change the
  // object's own flag.
  int on = 0;
  socklen_t size = sizeof on;
  ::getsockopt(s->Descriptor(), SOL_SOCKET, SO_BROADCAST, &on, &size);
  EXPECT_EQ(on, 1);
  EXPECT_TRUE(s->SetBroadcast(false));
  EXPECT_FALSE(s->Broadcast());

  EXPECT_EQ(s->DoSendTo(payload.data(), payload.size(), 0, receiver.Node()), 4);
  EXPECT_EQ(s->LastError(), 0);
  struct pollfd p {
    receiver.Fd(), POLLIN, 0
  };
  ASSERT_EQ(::poll(&p, 1, 30000), 1);
  char got[8] = {};
  // A datagram arrives whole, so one recv returns all 4 bytes.
  EXPECT_EQ(::recv(receiver.Fd(), got, sizeof got, 0), 4);
  EXPECT_EQ(std::string(got), "ping");
}

}  // namespace

}  // namespace orv::http
