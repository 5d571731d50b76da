#include "relevance/engine/child_worker_pipe.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace orv::relevance_engine {

using namespace orv::files;

namespace ChildWorker {
namespace {

// An endpoint reading from `feed` and writing into `drain`.
struct Wired {
  Wired() {
    int in[2], out[2];
    EXPECT_EQ(pipe2(in, O_CLOEXEC), 0);
    EXPECT_EQ(pipe2(out, O_CLOEXEC), 0);
    feed.fd = in[1];
    drain.fd = out[0];
    FileDescriptor r(in[0]), w(out[1]);
    end.init(r, w);
  }
  void Feed(const std::string& bytes) {
    ASSERT_EQ(write(feed.fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  }
  std::string Drain() {
    char buf[1024];
    const ssize_t n = read(drain.fd, buf, sizeof buf);
    return n > 0 ? std::string(buf, n) : std::string();
  }
  FileDescriptor feed, drain;
  PipeInterface end{Parent};
};

TEST(ChildWorkerPipe, TwoHeadersInOneReadAndOneSplitHeader) {
  Wired w;
  w.Feed("<a x=\"1\"/><b/><c y=\"2\"/");
  MsgHeader h;
  w.end.read(h, 1000);
  EXPECT_EQ(h.getName(), "a");
  EXPECT_EQ(*h.find("x"), "1");
  w.end.read(h, 1000);  // from the buffer
  EXPECT_EQ(h.getName(), "b");
  std::thread later([&] {
    usleep(20000);
    w.Feed(">");
  });
  w.end.read(h, 5000);  // split between "/" and ">"
  later.join();
  EXPECT_EQ(h.getName(), "c");
  EXPECT_EQ(*h.find("y"), "2");
}

TEST(ChildWorkerPipe, BadFirstByteCarriesAllBufferedBytes) {
  Wired w;
  w.Feed("x<a/>");
  MsgHeader h;
  try {
    w.end.read(h, 1000);
    FAIL();
  } catch (const ProtocolError& e) {
    EXPECT_EQ(e.debugInfo, "x<a/>");
    EXPECT_TRUE(e.fromParent);
  }
}

TEST(ChildWorkerPipe, HeaderLengthLimit) {
  Wired w;
  const std::string ok = "<x v=\"" + std::string(256 - 9, 'a') + "\"/>";
  ASSERT_EQ(ok.size(), 256u);
  w.Feed(ok);
  MsgHeader h;
  w.end.read(h, 1000);
  EXPECT_EQ(h.find("v")->size(), 247u);
  w.Feed("<x v=\"" + std::string(256 - 8, 'a') + "\"/>");
  EXPECT_THROW(w.end.read(h, 1000), ProtocolError);
}

TEST(ChildWorkerPipe, EndOfInputBeforeAndInsideAHeader) {
  {
    Wired w;
    w.feed.Close();
    MsgHeader h;
    EXPECT_THROW(w.end.read(h, 1000), NoMoreData);
  }
  {
    Wired w;
    w.Feed("<abc");
    w.feed.Close();
    MsgHeader h;
    EXPECT_THROW(w.end.read(h, 1000), ProtocolError);
  }
  {
    Wired w;
    w.Feed("<abc>");  // no "/" before ">"
    MsgHeader h;
    EXPECT_THROW(w.end.read(h, 1000), ProtocolError);
  }
}

TEST(ChildWorkerPipe, TimeoutStopRequestAndInit) {
  Wired w;
  MsgHeader h;
  EXPECT_THROW(w.end.read(h, 30), Timeout);
  w.end.stopNotifier.RequestStop();
  EXPECT_THROW(w.end.read(h, 60000), SelectSyscallFailed);  // at once
  unsigned char b[4];
  EXPECT_THROW(w.end.doRead(4, b, PipeInterface::DontBlock, 0), SelectSyscallFailed);
  w.end.close();  // keeps the stop
  Wired fresh;
  int in[2], out[2];
  ASSERT_EQ(pipe2(in, O_CLOEXEC), 0);
  ASSERT_EQ(pipe2(out, O_CLOEXEC), 0);
  FileDescriptor r(in[0]), wr(out[1]), feed(in[1]), drain(out[0]);
  w.end.init(r, wr);
  EXPECT_EQ(r.fd, -1);
  EXPECT_THROW(w.end.read(h, 30), Timeout);  // waits work again
}

TEST(ChildWorkerPipe, StopFromAnotherThreadBreaksAWait) {
  Wired w;
  std::thread stopper([&] {
    usleep(20000);
    w.end.stopNotifier.RequestStop();
  });
  MsgHeader h;
  EXPECT_THROW(w.end.read(h, 60000), SelectSyscallFailed);
  stopper.join();
}

TEST(ChildWorkerPipe, RequestStopTwiceLeavesOneByteAndResetDrains) {
  PipeInterface::PipeInterfaceStopNotifier n;
  n.RequestStop();
  n.RequestStop();
  EXPECT_EQ(checkDescriptorReadyForRead(n.readEnd.fd, 0, nullptr), 1);
  n.reset();
  EXPECT_FALSE(n.stopRequested.load());
  EXPECT_EQ(checkDescriptorReadyForRead(n.readEnd.fd, 0, nullptr), 0);
}

TEST(ChildWorkerPipe, WritesHeadersAndRawData) {
  Wired w;
  MsgHeader h("requestMsgChunk");
  h.addAttribute("size", "3");
  h.addAttribute("last", "true");
  w.end.write(h);
  EXPECT_EQ(w.Drain(), "<requestMsgChunk size=\"3\" last=\"true\"/>");
  const unsigned char raw[] = {'a', 0, 'b'};
  w.end.write(3, raw);
  EXPECT_EQ(w.Drain(), std::string("a\0b", 3));
  MsgHeader big("x");
  big.addAttribute(std::string("v"), std::string(300, 'v'));
  EXPECT_THROW(w.end.write(big), ProtocolError);
}

TEST(ChildWorkerPipe, WriteToAGoneReaderIsPipeClosedAndTheProcessSurvives) {
  Wired w;
  w.drain.Close();
  EXPECT_THROW(w.end.write(MsgHeader("bye")), PipeClosed);
  const unsigned char raw[] = {1, 2, 3};
  EXPECT_THROW(w.end.write(3, raw), PipeClosed);
}

TEST(ChildWorkerPipe, DoReadDontBlockGivesWhatIsPending) {
  Wired w;
  w.Feed("abcd");
  unsigned char buf[10];
  EXPECT_EQ(w.end.doRead(10, buf, PipeInterface::DontBlock, 0), 4u);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(buf), 4), "abcd");
  w.Feed("<h/>tail");
  MsgHeader h;
  w.end.read(h, 1000);
  EXPECT_EQ(w.end.doRead(4, buf, PipeInterface::Block, 1000), 4u);  // straight from the buffer
  EXPECT_EQ(std::string(reinterpret_cast<char*>(buf), 4), "tail");
}

// Whether the thread tid waits in poll (read from /proc; false when it cannot be seen).
bool WaitsInPoll(pid_t tid) {
  std::ifstream in("/proc/self/task/" + std::to_string(tid) + "/syscall");
  long call = -1;
  if (!(in >> call))
    return false;
#ifdef SYS_poll
  if (call == SYS_poll)
    return true;
#endif
  return call == SYS_ppoll;
}

// Calls act on a thread of its own once the calling thread waits in poll, or once done is
// set (the calling thread never waited), within a bound.
class WhenWaiting {
 public:
  WhenWaiting(std::function<void()> act)
      : waiter(static_cast<pid_t>(syscall(SYS_gettid))), thread([this, act] {
          const auto bound = std::chrono::steady_clock::now() + std::chrono::seconds(30);
          while (!done.load() && !WaitsInPoll(waiter) && std::chrono::steady_clock::now() < bound)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
          if (!done.load())
            act();
        }) {}
  ~WhenWaiting() {
    done.store(true);
    thread.join();
  }

 private:
  std::atomic<bool> done{false};
  pid_t waiter;
  std::thread thread;
};

void DoesNotBlock(int descriptor) {
  ASSERT_EQ(fcntl(descriptor, F_SETFL, fcntl(descriptor, F_GETFL) | O_NONBLOCK), 0);
}

// A descriptor that does not block is used as a blocking one: reads with nothing yet wait
// for the writer's bytes (a bounded one within its limit), a write without room waits for
// the reader, and only what a blocking descriptor would fail fails.
TEST(ChildWorkerPipe, ADescriptorThatDoesNotBlockIsWaitedForAsABlockingOne) {
  struct Case {
    const char* name;
    // Runs on the endpoint's thread; what it fed and what it got must match.
    std::function<void(Wired&)> run;
  };
  const std::vector<Case> cases = {
      {"a header without limit",
       [](Wired& w) {
         MsgHeader h;
         WhenWaiting feed([&] { w.Feed("<later/>"); });
         w.end.read(h, 0);
         EXPECT_EQ(h.getName(), "later");
       }},
      {"a header within a limit",
       [](Wired& w) {
         MsgHeader h;
         WhenWaiting feed([&] { w.Feed("<later/>"); });
         w.end.read(h, 60000);
         EXPECT_EQ(h.getName(), "later");
       }},
      {"raw bytes in two pieces",
       [](Wired& w) {
         unsigned char buf[8];
         {
           WhenWaiting feed([&] { w.Feed("abcd"); });
           EXPECT_EQ(w.end.doRead(4, buf, PipeInterface::Block, 0), 4u);
         }
         WhenWaiting feed([&] { w.Feed("efgh"); });
         EXPECT_EQ(w.end.doRead(4, buf + 4, PipeInterface::Block, 0), 4u);
         EXPECT_EQ(std::string(reinterpret_cast<char*>(buf), 8), "abcdefgh");
       }},
      {"nothing pending",
       [](Wired& w) {
         unsigned char buf[4];
         EXPECT_EQ(w.end.doRead(4, buf, PipeInterface::DontBlock, 0), 0u);
       }},
      {"a limit that runs out",
       [](Wired& w) {
         MsgHeader h;
         EXPECT_THROW(w.end.read(h, 30), Timeout);
       }},
      {"the end of input",
       [](Wired& w) {
         MsgHeader h;
         WhenWaiting close([&] { w.feed.Close(); });
         EXPECT_THROW(w.end.read(h, 0), NoMoreData);
       }},
      {"a write larger than the pipe",
       [](Wired& w) {
         ASSERT_EQ(fcntl(w.end.WriteDescriptor(), F_SETPIPE_SZ, 4096), 4096);
         std::vector<unsigned char> bytes(65536);
         for (std::size_t i = 0; i < bytes.size(); ++i)
           bytes[i] = static_cast<unsigned char>(i * 7 + i / 256);
         std::string got;
         {
           WhenWaiting drain([&] {
             while (got.size() < bytes.size()) {
               char buf[4096];
               const ssize_t n = read(w.drain.fd, buf, sizeof buf);
               if (n <= 0)
                 break;
               got.append(buf, n);
             }
           });
           w.end.write(bytes.size(), bytes.data());
         }
         EXPECT_EQ(got, std::string(bytes.begin(), bytes.end()));
       }},
      {"a write to a gone reader",
       [](Wired& w) {
         w.drain.Close();
         EXPECT_THROW(w.end.write(MsgHeader("bye")), PipeClosed);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Wired w;
    DoesNotBlock(w.end.ReadDescriptor());
    DoesNotBlock(w.end.WriteDescriptor());
    try {
      c.run(w);
    } catch (const ErrorWithDebugInfo& e) {
      ADD_FAILURE() << e.toString();
    } catch (...) {
      ADD_FAILURE() << "an error of the channel";
    }
  }
}

// What the signal of the first close saw: which far end told of it, and how the child,
// let go then, ended. Written by the handler only, on the closing thread.
volatile std::sig_atomic_t firstClosedEnd = -1;
volatile std::sig_atomic_t childEnd = -1;
volatile pid_t heldChild = -1;

// Runs on the closing thread right after the close that made the signal, before the next:
// at the first, lets the stopped child go and waits (bounded) for its end.
void LetTheChildGoAtTheFirstClose(int, siginfo_t* info, void*) {
  if (firstClosedEnd != -1)
    return;
  firstClosedEnd = info->si_fd;
  ::kill(heldChild, SIGCONT);
  for (int waited = 0; waited < 60000; ++waited) {
    int status = 0;
    if (::waitpid(heldChild, &status, WNOHANG) == heldChild) {
      childEnd = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      return;
    }
    const timespec millisecond{0, 1000000};
    ::nanosleep(&millisecond, nullptr);
  }
}

// The signal of this thread for each close of the far end's peer (pipe_release tells the
// other side's fasync owners).
void SignalThisThreadOnTheClose(int descriptor) {
  const f_owner_ex self{F_OWNER_TID, static_cast<pid_t>(::syscall(SYS_gettid))};
  ASSERT_EQ(::fcntl(descriptor, F_SETOWN_EX, &self), 0);
  ASSERT_EQ(::fcntl(descriptor, F_SETSIG, SIGUSR2), 0);
  ASSERT_EQ(::fcntl(descriptor, F_SETFL, ::fcntl(descriptor, F_GETFL) | O_ASYNC), 0);
}

// close() ends the child's requests before its answers: a real child held until the first
// of the two closes and let go between them writes its answer into a channel whose reader is
// still there, then finds its requests ended, and ends as at the parent's orderly end
// (status 0, nothing said). Closed the other way round, its answer would meet no reader
// while requests could still come: a failure (status 2, "channel signal").
TEST(ChildWorkerPipe, CloseEndsTheRequestsBeforeTheAnswers) {
  int requests[2], answers[2], said[2];
  ASSERT_EQ(pipe2(requests, O_CLOEXEC), 0);
  ASSERT_EQ(pipe2(answers, O_CLOEXEC), 0);
  ASSERT_EQ(pipe2(said, O_CLOEXEC), 0);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    dup2(requests[0], 0);
    dup2(answers[1], 1);
    dup2(said[1], 2);
    execl(ORV_CHILD_WORKER_TEST_CHILD, ORV_CHILD_WORKER_TEST_CHILD, static_cast<char*>(nullptr));
    _exit(127);
  }
  // The far ends stay open here too, only to be told of the closes: a second reader of the
  // requests and a second writer of the answers change nothing the child sees.
  const int requestsFarEnd = requests[0], answersFarEnd = answers[1];
  ::close(said[1]);
  FileDescriptor answersEnd(answers[0]), requestsEnd(requests[1]);
  PipeInterface end(Parent, answersEnd, requestsEnd);
  // The name of the child's next header.
  auto next = [&] {
    MsgHeader h;
    end.read(h, 30000);
    return h.getName();
  };
  auto header = [](const char* name, const char* a, const char* aValue, const char* b,
                   const char* bValue) {
    MsgHeader h(name);
    h.addAttribute(a, aValue);
    h.addAttribute(b, bValue);
    return h;
  };
  ASSERT_EQ(next(), "initSuccess");
  end.write(header("config", "wasIdle", "false", "idleTimeout", "0"));
  ASSERT_EQ(next(), "gotConfig");
  end.write(header("requestMsgChunk", "size", "1", "last", "true"));
  ASSERT_EQ(next(), "waitingForLastChunk");
  end.write(1, reinterpret_cast<const unsigned char*>("x"));
  ASSERT_EQ(next(), "gotLastChunk");

  // Held with the fetch of its answer waiting in its requests.
  ASSERT_EQ(::kill(child, SIGSTOP), 0);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, WUNTRACED), child);
  ASSERT_TRUE(WIFSTOPPED(status));
  end.write(MsgHeader("fetchResponse"));
  heldChild = child;
  struct sigaction action {
  }, previous{};
  action.sa_sigaction = &LetTheChildGoAtTheFirstClose;
  action.sa_flags = SA_SIGINFO;
  sigemptyset(&action.sa_mask);
  ASSERT_EQ(sigaction(SIGUSR2, &action, &previous), 0);
  SignalThisThreadOnTheClose(requestsFarEnd);
  SignalThisThreadOnTheClose(answersFarEnd);

  end.close();

  sigaction(SIGUSR2, &previous, nullptr);
  EXPECT_EQ(firstClosedEnd, requestsFarEnd) << "the answers' end was closed first";
  EXPECT_EQ(childEnd, 0);
  if (childEnd == -1) {
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
  }
  std::string text;
  char buffer[256];
  for (ssize_t n; (n = ::read(said[0], buffer, sizeof buffer)) > 0;)
    text.append(buffer, std::size_t(n));
  EXPECT_EQ(text, "");
  ::close(said[0]);
  ::close(requestsFarEnd);
  ::close(answersFarEnd);
}

}  // namespace
}  // namespace ChildWorker

}  // namespace orv::relevance_engine
