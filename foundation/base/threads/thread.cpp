/*
 * Starts POSIX threads under three ownership schemes: joinable handles, detached objects that the
 * new thread deletes, and reference-counted tasks. Each start prepares an attribute object with
 * the minimum stack, puts what the new thread needs on the heap and passes that block to a static
 * entry routine. Once pthread_create succeeds the block belongs to the new thread, which frees it;
 * when it fails, the starter frees it. Completion flags let owners poll without blocking, and the
 * order in which a routine sets its flag, frees its data and runs the exit routines differs
 * between the schemes.
 */
#include "foundation/base/threads/thread.h"

#include <algorithm>
#include <cstdio>
#include <type_traits>
#include <utility>

#include "foundation/base/threads/thread_local.h"
#include "foundation/base/time/clock.h"

namespace orv::base {

std::size_t MinimumStackSize() {
  return 524288;
}

namespace {

// Taken once at static initialisation, as PortableThread's minimum.
const std::size_t kPortableMinimumStack = MinimumStackSize();

// Destroys an attribute object whose initialisation succeeded.
class Attributes {
 public:
  // The result is kept instead of raised because callers report it differently: CreateThread
  // throws, PortableThread::Start prints a line, and Threadable::Run records it in the task's
  // flags.
  Attributes() : result_(pthread_attr_init(&attributes_)) {}
  // A copy would make two destructors destroy the same attribute object.
  Attributes(const Attributes&) = delete;
  Attributes& operator=(const Attributes&) = delete;
  ~Attributes() {
    if (result_ == 0)
      pthread_attr_destroy(&attributes_);
  }
  int InitResult() const { return result_; }
  pthread_attr_t& Get() { return attributes_; }

 private:
  pthread_attr_t attributes_;
  int result_;
};

}  // namespace

namespace UnixPlatform {

void ThrowThreadError(int error) {
  if (error != 0)
    throw ThreadError(error);
}

int ApplyMinimumStackSize(pthread_attr_t& attributes, std::size_t minimum,
                          const char** failedCall) {
  std::size_t size = 0;
  int error = pthread_attr_getstacksize(&attributes, &size);
  if (error != 0) {
    if (failedCall != nullptr)
      *failedCall = "pthread_attr_getstacksize";
    return error;
  }
  // The size is only ever raised. With a minimum of 524288, a default of 8388608 stays as it is,
  // while 65536 becomes 524288.
  if (size >= minimum)
    return 0;
  error = pthread_attr_setstacksize(&attributes, minimum);
  if (error != 0 && failedCall != nullptr)
    *failedCall = "pthread_attr_setstacksize";
  return error;
}

namespace {

void* JoinableRoutine(void* start) {
  // The thread's own share keeps the data alive however early the handles go.
  SharingPtr<ThreadData>* share = static_cast<SharingPtr<ThreadData>*>(start);
  (*(*share)->callable)();
  // The exit routines run before the finished flag is set, so an owner that sees IsFinished()
  // knows they are done too. The share is deleted last because the flag lives in the data it keeps
  // alive.
  DoThreadExitRoutines();
  *(*share)->finished.Acquire() = true;
  delete share;
  return nullptr;
}

}  // namespace

bool Thread::IsFinished() const {
  return data_ && *data_->finished.Acquire();
}

Thread CreateThread(Callable& work) {
  return CreateThread(work, MinimumStackSize());
}

Thread CreateThread(Callable& work, std::size_t stackSize) {
  Attributes attributes;
  ThrowThreadError(attributes.InitResult());
  // A request of 100000 becomes 524288 here; a request of 1048576 is passed on, and still leaves a
  // larger default alone.
  ThrowThreadError(
      ApplyMinimumStackSize(attributes.Get(), std::max(stackSize, MinimumStackSize())));
  Thread thread;
  thread.data_ = SharingPtr<ThreadData>(new ThreadData(work));
  // The thread gets a heap copy of the pointer, not the address of the local handle, which may be
  // gone before the thread first runs.
  auto* share = new SharingPtr<ThreadData>(thread.data_);
  int error = pthread_create(&thread.id_, &attributes.Get(), JoinableRoutine, share);
  if (error != 0) {
    delete share;
    throw ThreadError(error);
  }
  return thread;
}

void JoinThread(Thread& thread) {
  if (thread.Empty())
    return;
  // A failed join throws before the handle is emptied, so the handle still refers to the thread.
  ThrowThreadError(pthread_join(thread.id_, nullptr));
  thread = Thread();
}

bool TryJoinThread(Thread& thread) {
  if (thread.Empty())
    return true;
  // Testing the flag first keeps this from blocking on the callable: a finished thread has only to
  // free its share and return.
  if (!thread.IsFinished())
    return false;
  JoinThread(thread);
  return true;
}

std::uint64_t CurrentThreadIdentifier() {
  // Where pthread_t is a pointer or a structure the build stops here, instead of the cast giving a
  // doubtful number.
  static_assert(std::is_integral_v<pthread_t>, "pthread_t is a number on this platform");
  return static_cast<std::uint64_t>(pthread_self());
}

}  // namespace UnixPlatform

// ---------------------------------------------------------------------------
// PortableThread

namespace {

// Lives on the heap because Start() can return before the new thread has read it.
struct StartRecord {
  PortableThread::Function function;
  void* argument;
  PortableThread* thread;
};

void RunDroppingExceptions(PortableThread::Function function, void* argument) {
  try {
    function(argument);
  } catch (...) {
    // A detached thread has nobody to report to.
  }
}

}  // namespace

PortableThread* PortableThread::CreatePortableThreadSuspended(Function function, void* argument) {
  if (function == nullptr)
    return nullptr;
  return new PortableThread(function, argument, false);
}

PortableThread* PortableThread::CreatePortableThread(Function function, void* argument) {
  PortableThread* thread = CreatePortableThreadSuspended(function, argument);
  // After a failed start no thread exists that could delete the object, so it is deleted here.
  if (thread != nullptr && !thread->Start()) {
    delete thread;
    return nullptr;
  }
  return thread;
}

bool PortableThread::RunPortableThread(Function function, void* argument) {
  if (function == nullptr)
    return false;
  PortableThread* thread = new PortableThread(function, argument, true);
  if (!thread->Start()) {
    delete thread;
    return false;
  }
  return true;
}

bool PortableThread::Start() {
  if (!unstarted_)
    return true;
  unstarted_ = false;
  Attributes attributes;
  if (attributes.InitResult() != 0) {
    std::fprintf(stderr, "Unable to pthread_attr_init (%d)\n", attributes.InitResult());
    return false;
  }
  int error = pthread_attr_setdetachstate(&attributes.Get(), PTHREAD_CREATE_DETACHED);
  if (error != 0) {
    std::fprintf(stderr, "Unable to pthread_attr_setdetachstate (%d)\n", error);
    return false;
  }
  // ApplyMinimumStackSize replaces this whenever it returns an error, so the message names the
  // call that failed.
  const char* failedCall = "";
  error = UnixPlatform::ApplyMinimumStackSize(attributes.Get(), kPortableMinimumStack, &failedCall);
  if (error != 0) {
    std::fprintf(stderr, "Unable to %s (%d)\n", failedCall, error);
    return false;
  }
  auto* record = new StartRecord{function_, argument_, this};
  // A self-deleting thread may free this object before pthread_create
  // returns, so the identity goes to a local first and is kept only when the
  // object is still ours.
  bool selfDeleting = selfDeleting_;
  pthread_t id;
  error = pthread_create(&id, &attributes.Get(), selfDeleting ? SelfDeletingRoutine : OwnedRoutine,
                         record);
  if (error != 0) {
    std::fprintf(stderr, "Unable to pthread_create (%d)\n", error);
    delete record;
    return false;
  }
  if (!selfDeleting)
    threadId_ = id;
  return true;
}

void* PortableThread::SelfDeletingRoutine(void* start) {
  auto* record = static_cast<StartRecord*>(start);
  if (record->thread != nullptr) {
    RunDroppingExceptions(record->function, record->argument);
    // The function has returned and no handle was given out, so nothing waits for the object. The
    // exit routines follow its deletion.
    delete record->thread;
    delete record;
    DoThreadExitRoutines();
  } else {
    delete record;
  }
  return nullptr;
}

void* PortableThread::OwnedRoutine(void* start) {
  auto* record = static_cast<StartRecord*>(start);
  if (record->thread != nullptr) {
    RunDroppingExceptions(record->function, record->argument);
    PortableThread* thread = record->thread;
    // Completion is published before the wait, so the owner can read IsCompleted() from a live
    // object for as long as it has not abandoned it. The thread itself lasts until then: if
    // Abandon() comes 250 ms after the function returned, the check at about 300 ms sees it, and
    // only then are the object freed and the exit routines run.
    thread->Complete();
    while (!thread->abandoned_.load())
      MilliSecondSleep(100);
    delete thread;
    delete record;
    DoThreadExitRoutines();
  } else {
    delete record;
  }
  return nullptr;
}

namespace {

struct LaunchRecord {
  PortableThread::Function function;
  void* argument;
};

// Catches exceptions itself, although the calling routine does so as well, so that the record is
// freed also when the function throws.
void LaunchThreadHelper(void* start) {
  auto* record = static_cast<LaunchRecord*>(start);
  RunDroppingExceptions(record->function, record->argument);
  delete record;
}

}  // namespace

void LaunchThread(PortableThread::Function function, void* argument) {
  auto* record = new LaunchRecord{function, argument};
  if (!PortableThread::RunPortableThread(LaunchThreadHelper, record)) {
    delete record;
    throw ThreadPoolError();
  }
}

// ---------------------------------------------------------------------------
// Threadable

std::uint32_t Threadable::AddReference() {
  AccessLocker held(lock_);
  return ++references_;
}

// The new count is returned from under the lock, so when two holders let go of a count of 2
// together, one gets 1 and the other 0, and only the second deletes the task.
std::uint32_t Threadable::RemoveReference() {
  AccessLocker held(lock_);
  if (references_ != 0)
    --references_;
  return references_;
}

void Threadable::Run() {
  // The exchange lets one of several simultaneous callers through; the others return without
  // starting a second thread.
  if (started_.exchange(true))
    return;
  Attributes attributes;
  if (attributes.InitResult() != 0 ||
      pthread_attr_setdetachstate(&attributes.Get(), PTHREAD_CREATE_DETACHED) != 0 ||
      UnixPlatform::ApplyMinimumStackSize(attributes.Get(), MinimumStackSize()) != 0) {
    // The failure flag is set before the finished flag, so an owner that polls GetFinished() and
    // then reads GetUnhandledException() does not miss the failure.
    UnhandledException();
    ThreadFinished();
    return;
  }
  // Counted before the thread exists, so the caller may drop its own reference at once: the count
  // goes from 1 to 2 here, back to 1 when the caller lets go, and to 0 when the thread ends.
  auto* reference = new ThreadableRef(this);
  pthread_t id;
  if (pthread_create(&id, &attributes.Get(), Routine, reference) != 0) {
    UnhandledException();
    ThreadFinished();
    delete reference;  // may delete this task when it was the only reference
  }
  // The thread may have ended and deleted the task by now: touch nothing.
}

void* Threadable::Routine(void* start) {
  auto* reference = static_cast<ThreadableRef*>(start);
  try {
    reference->Main();
  } catch (...) {
    reference->UnhandledException();
  }
  // Must precede the delete, which may destroy the task. The exit routines run after both, so a
  // finished task does not mean they have run.
  reference->ThreadFinished();
  delete reference;
  DoThreadExitRoutines();
  return nullptr;
}

// The count is kept in the task, so several references can be made from the same raw pointer. A
// new task starts at 0 and its first reference makes it 1.
ThreadableRef::ThreadableRef(Threadable* task) : task_(task) {
  if (task_ != nullptr)
    task_->AddReference();
}

ThreadableRef::ThreadableRef(const ThreadableRef& other) : ThreadableRef(other.task_) {}

ThreadableRef& ThreadableRef::operator=(const ThreadableRef& other) {
  // Taking the new reference before releasing the old one makes self-assignment harmless: a count
  // of 1 rises to 2 and falls back to 1, never reaching 0.
  ThreadableRef copy(other);
  std::swap(task_, copy.task_);
  return *this;  // the old reference goes with `copy`
}

ThreadableRef::~ThreadableRef() {
  Drop();
}

void ThreadableRef::Drop() {
  if (task_ == nullptr)
    return;
  if (task_->RemoveReference() == 0) {
    try {
      delete task_;
    } catch (...) {
      // A throwing destructor must not take the releasing thread down.
    }
  }
  task_ = nullptr;
}

void ThreadableRef::Run() {
  if (task_ != nullptr)
    task_->Run();
}
void ThreadableRef::Main() {
  if (task_ != nullptr)
    task_->Main();
}
// An empty reference counts as finished, so a loop that polls it ends at once.
bool ThreadableRef::GetFinished() const {
  return task_ == nullptr || task_->GetFinished();
}
bool ThreadableRef::GetTimeoutAbort() const {
  return task_ == nullptr || task_->GetTimeoutAbort();
}
void ThreadableRef::ThreadFinished() {
  if (task_ != nullptr)
    task_->ThreadFinished();
}
void ThreadableRef::UnhandledException() {
  if (task_ != nullptr)
    task_->UnhandledException();
}

}  // namespace orv::base
