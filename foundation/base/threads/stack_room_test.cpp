#include "foundation/base/threads/stack_room.h"

#include <gtest/gtest.h>
#include <pthread.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <string>

namespace orv::base {

namespace {

constexpr std::size_t kMiB = 1024 * 1024;

// Room measured one frame further down, with a frame that cannot be folded away.
[[gnu::noinline]] std::size_t RoomBelow(int frames) {
  volatile char pad[512];
  std::memset(const_cast<char*>(pad), frames, sizeof pad);
  if (frames == 0)
    return StackRoom() + pad[0];
  return RoomBelow(frames - 1) + pad[1] - frames;
}

// Runs f on a thread with a stack of exactly the given size (the thread layer would keep a
// larger default).
template <class F>
void OnThreadWithStack(std::size_t stack, F f) {
  pthread_attr_t attributes;
  ASSERT_EQ(pthread_attr_init(&attributes), 0);
  ASSERT_EQ(pthread_attr_setstacksize(&attributes, stack), 0);
  pthread_t thread;
  auto routine = [](void* work) -> void* {
    (*static_cast<F*>(work))();
    return nullptr;
  };
  ASSERT_EQ(pthread_create(&thread, &attributes, routine, &f), 0);
  pthread_attr_destroy(&attributes);
  ASSERT_EQ(pthread_join(thread, nullptr), 0);
}

class Refusal : public std::runtime_error {
 public:
  explicit Refusal(int code) : std::runtime_error("refused"), code_(code) {}
  int Code() const { return code_; }

 private:
  int code_;
};

TEST(StackRoom, ShrinksAsFramesGoDeeper) {
  const std::size_t here = StackRoom();
  EXPECT_GT(here, 64u * 1024);
  const std::size_t deeper = RoomBelow(20);
  EXPECT_LT(deeper, here);
  EXPECT_GT(here - deeper, 20u * 512);
}

// On the main thread the bounds come without the memory map, and are the ones the C library
// reads from it.
TEST(StackRoom, OnTheMainThreadEndsWhereTheSystemSaysTheStackEnds) {
  ASSERT_EQ(getpid(), gettid()) << "the test runs on the main thread";
  pthread_attr_t attributes;
  ASSERT_EQ(pthread_getattr_np(pthread_self(), &attributes), 0);
  void* address = nullptr;
  std::size_t size = 0;
  ASSERT_EQ(pthread_attr_getstack(&attributes, &address, &size), 0);
  pthread_attr_destroy(&attributes);
  const auto lowest = reinterpret_cast<std::uintptr_t>(address);
  // StackRoom's own frame lies a little below this one.
  const auto here = reinterpret_cast<std::uintptr_t>(__builtin_frame_address(0));
  const std::uintptr_t ours = here - StackRoom();
  EXPECT_GE(ours, lowest);
  EXPECT_LT(ours - lowest, 4096u);
}

TEST(StackRoom, IsBoundedByTheThreadsOwnStack) {
  std::size_t room = 0;
  OnThreadWithStack(2 * kMiB, [&] { room = StackRoom(); });
  EXPECT_GT(room, 0u);
  EXPECT_LE(room, 2 * kMiB);
  std::size_t big = 0;
  OnThreadWithStack(64 * kMiB, [&] { big = StackRoom(); });
  EXPECT_GT(big, 60 * kMiB);
}

TEST(StackRoom, WorkThatFitsRunsOnTheCallingThread) {
  const pthread_t caller = pthread_self();
  bool same = false;
  RunWithStackRoom(16 * 1024, [&] { same = pthread_equal(pthread_self(), caller) != 0; });
  EXPECT_TRUE(same);
}

TEST(StackRoom, WorkThatDoesNotFitGetsAThreadWithTheStackItNeeds) {
  // A small thread asks for far more than it has: a helper with that stack does the work,
  // and the caller continues only when it is done.
  std::size_t room = 0;
  bool elsewhere = false;
  bool done = false;
  OnThreadWithStack(512 * 1024, [&] {
    const pthread_t caller = pthread_self();
    RunWithStackRoom(32 * kMiB, [&] {
      room = StackRoom();
      elsewhere = pthread_equal(pthread_self(), caller) == 0;
    });
    done = true;
  });
  EXPECT_TRUE(done);
  EXPECT_TRUE(elsewhere);
  EXPECT_GE(room, 32 * kMiB);
}

TEST(StackRoom, AStackThatCannotBeHadIsRefusedBeforeTheWorkRuns) {
  bool ran = false;
  EXPECT_THROW(RunWithStackRoom(std::size_t{1} << 60, [&] { ran = true; }), NoStackRoom);
  EXPECT_FALSE(ran);
}

TEST(StackRoom, AnExceptionReachesTheCallerAsThrown) {
  for (std::size_t bytes : {std::size_t{1024}, 256 * kMiB}) {
    try {
      RunWithStackRoom(bytes, [] { throw Refusal(7); });
      ADD_FAILURE() << "nothing thrown for " << bytes;
    } catch (const Refusal& e) {
      EXPECT_EQ(e.Code(), 7) << bytes;
    }
  }
}

}  // namespace

}  // namespace orv::base
