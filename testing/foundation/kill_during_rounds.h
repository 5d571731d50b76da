#pragma once
// A writer killed at a random moment: a forked child does rounds of work (each one ending
// in a save) and reports each finished round; the parent kills it with SIGKILL once it has
// heard of `roundsBeforeKill` rounds, so the kill lands somewhere inside the next round.
// The test then checks that what the child committed is whole.
//
// The child starts a round only when the parent lets it, so that however late a busy
// machine runs the parent, the child is killed within the round after the last one heard:
// what it saved is that round or the one before.
//
//   ASSERT_NO_FATAL_FAILURE(KillDuringRounds(3, [&](const RoundDone& roundDone) {
//     for (uint32_t round = 1;; ++round) {
//       ChangeEverything(round);
//       site->Save(kComputerId);
//       if (!roundDone())
//         return;
//     }
//   }));
//
// The work runs in the child only and must go on until it is killed: a child that returns or
// throws (exit status 3) fails the test, as does one that reported fewer rounds.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>

// Tells the parent that a round is done; false when the parent is gone.
using RoundDone = std::function<bool()>;

inline void KillDuringRounds(int roundsBeforeKill,
                             const std::function<void(const RoundDone&)>& work) {
  int toParent[2];
  int toChild[2];
  ASSERT_EQ(::pipe(toParent), 0);
  ASSERT_EQ(::pipe(toChild), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::close(toParent[0]);
    ::close(toChild[1]);
    int code = 0;
    try {
      work([&] {
        const char done = 'r';
        char go = 0;
        return ::write(toParent[1], &done, 1) == 1 && ::read(toChild[0], &go, 1) == 1;
      });
    } catch (...) {
      code = 3;
    }
    ::_exit(code);
  }
  ::close(toParent[1]);
  ::close(toChild[0]);
  char c = 0;
  const char go = 'g';
  int rounds = 0;
  while (rounds < roundsBeforeKill && ::read(toParent[0], &c, 1) == 1) {
    ++rounds;
    if (::write(toChild[1], &go, 1) != 1)
      break;
  }
  ::kill(child, SIGKILL);
  ::close(toChild[1]);
  int status = 0;
  ::waitpid(child, &status, 0);
  ::close(toParent[0]);
  ASSERT_TRUE(WIFSIGNALED(status)) << "the child ended by itself, status " << status;
  ASSERT_EQ(rounds, roundsBeforeKill);
}
