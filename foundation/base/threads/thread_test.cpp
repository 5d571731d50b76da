/*
 * Runs real threads through the thread layer: joinable threads over a Callable, PortableThread
 * handles that are abandoned or free themselves, and reference-counted Threadable tasks, with the
 * copying of exceptions from a task to its owner. Where a thread cannot be joined, a test polls an
 * atomic or a completion flag with short sleeps; where it must look at a thread that is still
 * running, an event holds that thread in place. Much of the state the threads use lives on the
 * test's stack, so a test must not return before they are done with it.
 */
#include "foundation/base/threads/thread.h"

#include <gtest/gtest.h>
#include <pthread.h>

#include <atomic>
#include <memory>
#include <stdexcept>
#include <typeinfo>
#include <vector>

#include "foundation/base/errors/caught_exception.h"
#include "foundation/base/errors/neighbour_exceptions.h"
#include "foundation/base/threads/event.h"
#include "foundation/base/threads/stop_request.h"
#include "foundation/base/threads/thread_local.h"
#include "foundation/base/time/clock.h"

namespace orv::base {

namespace {

// The stack size of the calling thread, as the system reports it.
std::size_t OwnStackSize() {
  pthread_attr_t attributes;
  // On failure there are no attributes to destroy, and the 0 returned is below every size the
  // tests ask for, so the failure shows there.
  if (pthread_getattr_np(pthread_self(), &attributes) != 0)
    return 0;
  std::size_t size = 0;
  pthread_attr_getstacksize(&attributes, &size);
  pthread_attr_destroy(&attributes);
  return size;
}

// Measures from inside the new thread, since the size belongs to the calling thread. The plain
// member is enough because the tests read it only after joining.
struct StackProbe : Callable {
  void operator()() override { size = OwnStackSize(); }
  std::size_t size = 0;
};

// Sets the process's default thread stack size for a scope.
class DefaultStackSize {
 public:
  explicit DefaultStackSize(std::size_t size) {
    pthread_attr_t attributes;
    pthread_getattr_default_np(&attributes);
    // Saved before the new size is written over it, so the destructor can put it back.
    pthread_attr_getstacksize(&attributes, &saved_);
    pthread_attr_setstacksize(&attributes, size);
    // A constructor has no result to return, so the outcome is kept for the test to assert through
    // ok(); without that check a refused size would leave the test measuring the old default.
    ok_ = pthread_setattr_default_np(&attributes) == 0;
    pthread_attr_destroy(&attributes);
  }
  // Runs even when a failed ASSERT leaves the test early, so threads of later tests do not inherit
  // the changed default.
  ~DefaultStackSize() {
    pthread_attr_t attributes;
    pthread_getattr_default_np(&attributes);
    pthread_attr_setstacksize(&attributes, saved_);
    pthread_setattr_default_np(&attributes);
    pthread_attr_destroy(&attributes);
  }
  bool ok() const { return ok_; }

 private:
  std::size_t saved_ = 0;
  bool ok_ = false;
};

TEST(StackSize, RaisedToTheMinimumOnly) {
  pthread_attr_t attributes;
  pthread_attr_init(&attributes);
  // A size below the minimum is raised (65536 becomes 524288), one equal to it stays, and a larger
  // one, 8u << 20 = 8388608, is not lowered.
  struct Case {
    std::size_t before, after;
  } cases[] = {{65536, 524288}, {524288, 524288}, {8u << 20, 8u << 20}};
  for (const Case& c : cases) {
    pthread_attr_setstacksize(&attributes, c.before);
    EXPECT_EQ(UnixPlatform::ApplyMinimumStackSize(attributes, MinimumStackSize()), 0);
    std::size_t size = 0;
    pthread_attr_getstacksize(&attributes, &size);
    EXPECT_EQ(size, c.after) << c.before;
  }
  pthread_attr_destroy(&attributes);
}

TEST(StackSize, SmallDefaultIsRaisedForNewThreads) {
  DefaultStackSize small(65536);
  ASSERT_TRUE(small.ok());
  StackProbe probe;
  UnixPlatform::Thread thread = UnixPlatform::CreateThread(probe);
  UnixPlatform::JoinThread(thread);
  EXPECT_GE(probe.size, MinimumStackSize());

  // This thread is not joined, so its size comes back through an atomic that must outlive the
  // thread's function; it is read only after IsCompleted() has answered true.
  std::atomic<std::size_t> portableSize{0};
  PortableThread* portable = PortableThread::CreatePortableThread(
      [](void* out) { static_cast<std::atomic<std::size_t>*>(out)->store(OwnStackSize()); },
      &portableSize);
  ASSERT_NE(portable, nullptr);
  while (!portable->IsCompleted())
    MilliSecondSleep(1);
  portable->Abandon();
  EXPECT_GE(portableSize.load(), MinimumStackSize());
}

TEST(StackSize, LargeDefaultIsKept) {
  DefaultStackSize large(8u << 20);
  ASSERT_TRUE(large.ok());
  StackProbe probe;
  UnixPlatform::Thread thread = UnixPlatform::CreateThread(probe);
  UnixPlatform::JoinThread(thread);
  EXPECT_GE(probe.size, std::size_t{8u << 20});
}

struct Adder : Callable {
  explicit Adder(std::atomic<int>& t) : total(t) {}
  void operator()() override {
    for (int i = 0; i < 1000; ++i)
      total.fetch_add(1);
  }
  std::atomic<int>& total;
};

TEST(UnixPlatformThread, CreateAndJoinMany) {
  std::atomic<int> total{0};
  // The threads hold on to the Adder objects while the vector still grows. Each is allocated
  // separately, so a reallocation moves the pointers and not the objects the threads run on.
  std::vector<std::unique_ptr<Adder>> work;
  std::vector<UnixPlatform::Thread> threads;
  for (int i = 0; i < 16; ++i) {
    work.push_back(std::make_unique<Adder>(total));
    threads.push_back(UnixPlatform::CreateThread(*work.back()));
  }
  for (auto& t : threads) {
    EXPECT_FALSE(t.Empty());
    UnixPlatform::JoinThread(t);
    EXPECT_TRUE(t.Empty());
  }
  // 16 threads add 1000 each, which makes 16000 only if all have finished and no addition is lost.
  EXPECT_EQ(total.load(), 16000);
}

// Blocks its thread until the test sets the event, so that the test can examine a thread that
// surely has not finished.
struct Gate : Callable {
  void operator()() override { UnixPlatform::WaitForSingleEvent(open, TimeInterval::Greatest()); }
  EventMaster open;
};

TEST(UnixPlatformThread, TryJoinOnlyWhenFinished) {
  Gate gate;
  UnixPlatform::Thread thread = UnixPlatform::CreateThread(gate);
  UnixPlatform::Thread copy = thread;
  EXPECT_FALSE(UnixPlatform::TryJoinThread(thread));
  EXPECT_FALSE(copy.IsFinished());
  UnixPlatform::SetEvent(gate.open);
  // TryJoinThread does not wait, so the join below could still answer false if the thread had not
  // ended. The copy follows the same thread, and it is polled so that thread itself is left for
  // the join.
  while (!copy.IsFinished())
    MilliSecondSleep(1);
  EXPECT_TRUE(UnixPlatform::TryJoinThread(thread));
  UnixPlatform::Thread empty;
  // An empty handle has nothing left to wait for and counts as joined.
  EXPECT_TRUE(UnixPlatform::TryJoinThread(empty));
  UnixPlatform::JoinThread(empty);  // returns at once
}

TEST(UnixPlatformThread, HandlesDroppedBeforeTheThreadEnds) {
  // The thread's own share keeps its data alive.
  Gate gate;
  pthread_t id;
  {
    UnixPlatform::Thread thread = UnixPlatform::CreateThread(gate);
    // Kept because the only handle goes out of scope in the next step, while the thread is still
    // blocked on the gate.
    id = thread.PThread();
  }
  UnixPlatform::SetEvent(gate.open);
  // Dropping the handle neither joined nor detached the thread, so its id can still be joined. The
  // join also keeps gate alive until the thread has stopped using it.
  EXPECT_EQ(pthread_join(id, nullptr), 0);
}

TEST(UnixPlatformThread, CurrentThreadIdentifierDiffers) {
  std::uint64_t mine = UnixPlatform::CurrentThreadIdentifier();
  std::atomic<std::uint64_t> theirs{0};
  struct Ask : Callable {
    std::atomic<std::uint64_t>* out;
    void operator()() override { *out = UnixPlatform::CurrentThreadIdentifier(); }
  } ask;
  // Must be set before the thread is created, as operator() writes through it at once.
  ask.out = &theirs;
  UnixPlatform::Thread thread = UnixPlatform::CreateThread(ask);
  UnixPlatform::JoinThread(thread);
  EXPECT_NE(mine, theirs.load());
  EXPECT_EQ(mine, UnixPlatform::CurrentThreadIdentifier());
}

TEST(ThreadError, IsAPthreadError) {
  try {
    UnixPlatform::ThrowThreadError(EAGAIN);
    FAIL();
  } catch (const PthreadError& e) {
    EXPECT_EQ(e.error, EAGAIN);
    EXPECT_FALSE(e.ErrorText().empty());
  }
  // Zero is the success result of the pthread calls, so this must return; an exception here would
  // fail the test.
  UnixPlatform::ThrowThreadError(0);
}

// ---------------------------------------------------------------------------
// PortableThread

struct Flagged {
  std::atomic<int> runs{0};
  EventMaster release;  // the function waits for it when `wait` is set
  bool wait = false;
};

void RunFlagged(void* p) {
  auto* f = static_cast<Flagged*>(p);
  if (f->wait)
    UnixPlatform::WaitForSingleEvent(f->release, TimeInterval::Greatest());
  // The last access to the structure, so a test that sees the count rise knows this function no
  // longer needs the Flagged object on its stack.
  f->runs.fetch_add(1);
}

TEST(PortableThread, NullFunctionStartsNothing) {
  EXPECT_EQ(PortableThread::CreatePortableThread(nullptr, nullptr), nullptr);
  EXPECT_EQ(PortableThread::CreatePortableThreadSuspended(nullptr, nullptr), nullptr);
}

TEST(PortableThread, OwnedHandleStaysUntilAbandoned) {
  Flagged flagged;
  PortableThread* thread = PortableThread::CreatePortableThread(RunFlagged, &flagged);
  ASSERT_NE(thread, nullptr);
  while (!thread->IsCompleted())
    MilliSecondSleep(1);
  MilliSecondSleep(250);  // the thread is polling; the handle must stay valid
  EXPECT_TRUE(thread->IsCompleted());
  EXPECT_EQ(flagged.runs.load(), 1);
  thread->Abandon();  // freed by its thread within about 100 ms (ASan checks)
  MilliSecondSleep(300);
}

TEST(PortableThread, AbandonedBeforeCompletion) {
  Flagged flagged;
  // A plain bool, so it is set before the thread that reads it exists.
  flagged.wait = true;
  PortableThread* thread = PortableThread::CreatePortableThread(RunFlagged, &flagged);
  ASSERT_NE(thread, nullptr);
  // The function is still blocked here. Once abandoned, the handle may be freed by its own thread
  // at any time, so the test watches flagged.runs from now on and not IsCompleted().
  thread->Abandon();
  UnixPlatform::SetEvent(flagged.release);
  while (flagged.runs.load() == 0)
    MilliSecondSleep(1);
  MilliSecondSleep(150);
}

TEST(PortableThread, StartTwiceStartsOnce) {
  Flagged flagged;
  PortableThread* thread = PortableThread::CreatePortableThreadSuspended(RunFlagged, &flagged);
  ASSERT_NE(thread, nullptr);
  EXPECT_FALSE(thread->IsStarted());
  // Gives a thread that was wrongly started time to run before the count is checked.
  MilliSecondSleep(20);
  EXPECT_EQ(flagged.runs.load(), 0);
  EXPECT_TRUE(thread->Start());
  // The second call reports success as well, but it must not run the function again: the count
  // below stays at 1.
  EXPECT_TRUE(thread->Start());
  while (!thread->IsCompleted())
    MilliSecondSleep(1);
  // Leaves time for a second run, if there were one, to show in the count.
  MilliSecondSleep(50);
  EXPECT_EQ(flagged.runs.load(), 1);
  thread->Abandon();
  MilliSecondSleep(150);
}

TEST(PortableThread, UnstartedObjectMayBeDeleted) {
  Flagged flagged;
  // No thread was ever started that could free the object, so the caller deletes it directly.
  delete PortableThread::CreatePortableThreadSuspended(RunFlagged, &flagged);
  EXPECT_EQ(flagged.runs.load(), 0);
}

TEST(PortableThread, ManySelfDeletingThreads) {
  // Self-deleting threads free themselves; exceptions are dropped.
  constexpr int kThreads = 64;
  std::atomic<int> done{0};
  for (int i = 0; i < kThreads; ++i) {
    ASSERT_TRUE(PortableThread::RunPortableThread(
        [](void* p) {
          // Counted before the throw, as nothing after it would run. All 64 functions end by an
          // exception, and an exception that was not dropped would end the whole process.
          static_cast<std::atomic<int>*>(p)->fetch_add(1);
          throw std::runtime_error("dropped");
        },
        &done));
  }
  while (done.load() < kThreads)
    MilliSecondSleep(1);
  MilliSecondSleep(50);  // let the last ones delete their handles
}

TEST(LaunchThread, RunsTheFunction) {
  std::atomic<int> done{0};
  for (int i = 0; i < 16; ++i) {
    LaunchThread([](void* p) { static_cast<std::atomic<int>*>(p)->fetch_add(1); }, &done);
  }
  while (done.load() < 16)
    MilliSecondSleep(1);
  MilliSecondSleep(50);
}

// ---------------------------------------------------------------------------
// Threadable

std::atomic<int> gTasksDeleted{0};

// Main() waits for go, so a test decides how long the task runs. The event may also be set before
// Run(), and then Main() passes straight through. The destructor's count is how the tests see that
// a task was deleted.
struct Task : Threadable {
  explicit Task(bool throws = false) : fail(throws) {}
  ~Task() override { gTasksDeleted.fetch_add(1); }
  void Main() override {
    UnixPlatform::WaitForSingleEvent(go, TimeInterval::Greatest());
    ran.store(true);
    if (fail)
      throw std::runtime_error("escaped");
  }
  bool fail;
  std::atomic<bool> ran{false};
  EventMaster go;
};

class ThreadableTest : public ::testing::Test {
 protected:
  void SetUp() override { gTasksDeleted = 0; }
};

TEST_F(ThreadableTest, NullReference) {
  // A reference to nothing answers as finished, so a loop polling it ends at once, and the calls
  // it would pass on to a task do nothing.
  ThreadableRef none;
  EXPECT_TRUE(none.GetFinished());
  EXPECT_TRUE(none.GetTimeoutAbort());
  EXPECT_EQ(none.GetThreadable(), nullptr);
  none.Run();
  none.Main();
  none.ThreadFinished();
  none.UnhandledException();
}

TEST_F(ThreadableTest, RunsAndFinishes) {
  // Owned by the references from the next line on; the raw pointer may be used only while one of
  // them, or the running thread, still holds the task.
  Task* task = new Task;
  ThreadableRef ref(task);
  ref.Run();
  ref.Run();  // once only
  // Certain to be false and no race, because Main() is still waiting for go.
  EXPECT_FALSE(ref.GetFinished());
  UnixPlatform::SetEvent(task->go);
  while (!ref.GetFinished())
    MilliSecondSleep(1);
  EXPECT_TRUE(task->ran.load());
  EXPECT_FALSE(task->GetUnhandledException());
  EXPECT_FALSE(ref.GetTimeoutAbort());
}

TEST_F(ThreadableTest, EscapedExceptionIsRecorded) {
  Task* task = new Task(true);
  ThreadableRef ref(task);
  UnixPlatform::SetEvent(task->go);
  ref.Run();
  while (!ref.GetFinished())
    MilliSecondSleep(1);
  EXPECT_TRUE(task->GetUnhandledException());
}

TEST_F(ThreadableTest, DeletedWhenLastCopyAndThreadLetGo) {
  Task* task = new Task;
  {
    ThreadableRef a(task);
    ThreadableRef b(a);
    ThreadableRef c;
    c = b;
    // The three copies share one task, so starting it through any of them is enough. All three are
    // gone at the end of this block.
    a.Run();
  }
  // The running thread still holds its reference.
  EXPECT_EQ(gTasksDeleted.load(), 0);
  UnixPlatform::SetEvent(task->go);
  // The task may be deleted at any moment now, so the test watches the global count and no longer
  // touches the task.
  while (gTasksDeleted.load() == 0)
    MilliSecondSleep(1);
  EXPECT_EQ(gTasksDeleted.load(), 1);
}

TEST_F(ThreadableTest, ReferencesRaceWithTheThread) {
  constexpr int kTasks = 50;
  for (int i = 0; i < kTasks; ++i) {
    Task* task = new Task;
    UnixPlatform::SetEvent(task->go);
    ThreadableRef ref(task);
    ref.Run();
    std::vector<std::thread> holders;
    for (int h = 0; h < 4; ++h) {
      // Each of the four holders copies its reference, clears the captured one and drops the last
      // at its end, while the task's own thread may be letting go too. The 50 tasks must give 50
      // deletions: a lost reference count would leave the loop below waiting, and a double release
      // could push the count past 50.
      holders.emplace_back([copy = ref]() mutable {
        ThreadableRef again(copy);
        copy = ThreadableRef();
        (void)again.GetFinished();
      });
    }
    for (auto& h : holders)
      h.join();
  }
  while (gTasksDeleted.load() < kTasks)
    MilliSecondSleep(1);
  EXPECT_EQ(gTasksDeleted.load(), kTasks);
}

TEST_F(ThreadableTest, RemoveReferenceStopsAtZero) {
  struct Idle : Threadable {
    void Main() override {}
  } idle;
  // The object is on the stack, so RemoveReference may only count and must not delete. The count
  // goes 1, 0 and again 0: a removal too many does not wrap round to a huge number.
  EXPECT_EQ(idle.AddReference(), 1u);
  EXPECT_EQ(idle.RemoveReference(), 0u);
  EXPECT_EQ(idle.RemoveReference(), 0u);
}

// Throws the given exception from Main() on its own thread, keeping a copy of
// it first, as a task that must carry an error to its owner does.
template <class E>
struct ThrowingTask : Threadable {
  explicit ThrowingTask(E error) : error(error) {}
  void Main() override {
    try {
      throw error;
    } catch (...) {
      // The copy has to be made inside the handler, while the exception is the current one.
      // Throwing it on afterwards lets it escape Main(), so the task is also marked as having an
      // unhandled exception.
      copy = CopyCurrentException();
      throw;
    }
  }
  // The copy is held by the task, so the pointer is good only while a reference keeps the task
  // alive.
  const CaughtException* GetCopy() const { return copy.Get(); }
  E error;
  AutoPtr<CaughtException> copy;
};

// Returns the reference because the thread's own share goes away after the end; a caller that
// reads the task or its copy afterwards must keep the result.
ThreadableRef RunToTheEnd(Threadable* task) {
  ThreadableRef ref(task);
  ref.Run();
  while (!ref.GetFinished())
    MilliSecondSleep(1);
  return ref;
}

TEST_F(ThreadableTest, CopyOfAnEscapedExceptionIsThrownAgainAsItsMostDerivedClass) {
  // HttpRestartableServerBusy derives from HttpRestartableBadHttpStatus: both are
  // registered, and the copy must be thrown again as the derived class.
  auto* task = new ThrowingTask<HttpRestartableServerBusy>(HttpRestartableServerBusy());
  ThreadableRef ref = RunToTheEnd(task);
  EXPECT_TRUE(task->GetUnhandledException());
  const CaughtException* copy = task->GetCopy();
  ASSERT_NE(copy, nullptr);
  EXPECT_STREQ(copy->what(), "HttpRestartableServerBusy");
  try {
    copy->ThrowACopy();
    FAIL() << "nothing thrown";
  } catch (const HttpRestartableBadHttpStatus& e) {
    // The handler takes the base class and so accepts both; typeid gives the class actually
    // thrown, so a copy cut down to the base would fail here.
    EXPECT_EQ(typeid(e), typeid(HttpRestartableServerBusy));
  }
}

TEST_F(ThreadableTest, StopRequestCrossesToTheOwnersThread) {
  auto* task = new ThrowingTask<StopRequest>(StopRequest());
  ThreadableRef ref = RunToTheEnd(task);
  const CaughtException* copy = task->GetCopy();
  ASSERT_NE(copy, nullptr);
  EXPECT_THROW(copy->ThrowACopy(), StopRequest);
  EXPECT_THROW(copy->ThrowACopy(), StopRequest);  // the copy stays usable
}

TEST_F(ThreadableTest, UnregisteredExceptionsKeepTheirText) {
  // An exception of an unregistered type does not come back as its own class but as
  // CopiedStdException, with the text "disk gone" carried over.
  auto* task = new ThrowingTask<std::runtime_error>(std::runtime_error("disk gone"));
  ThreadableRef ref = RunToTheEnd(task);
  const CaughtException* copy = task->GetCopy();
  ASSERT_NE(copy, nullptr);
  try {
    copy->ThrowACopy();
    FAIL() << "nothing thrown";
  } catch (const CopiedStdException& e) {
    EXPECT_STREQ(e.what(), "disk gone");
  }
}

}  // namespace

}  // namespace orv::base
