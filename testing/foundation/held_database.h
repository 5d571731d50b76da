#pragma once
// Test support (test code only): another process that holds an exclusive lock on an SQLite
// file until it is let go, and a shortened busy wait for the time the test runs.
//
//   ShortBusyWait wait(200);                     // openings wait at most 200 ms
//   HeldDatabase holder(path);                   // a child process has "begin exclusive"
//   EXPECT_THROW(OpenTheStore(path), SQLite::Error);
//   holder.Release();                            // the child commits and ends

#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "foundation/base_services/sqlite.h"
#include "testing/foundation/test_support.h"

class ShortBusyWait {
 public:
  explicit ShortBusyWait(unsigned milliseconds)
      : saved_(orv::base_services::SQLite::LargestBusyTimeout()) {
    orv::base_services::SQLite::SetLargestBusyTimeout(milliseconds);
  }
  ShortBusyWait(const ShortBusyWait&) = delete;
  ShortBusyWait& operator=(const ShortBusyWait&) = delete;
  ~ShortBusyWait() { orv::base_services::SQLite::SetLargestBusyTimeout(saved_); }

 private:
  unsigned saved_;
};

class HeldDatabase {
 public:
  // Returns once the child holds the lock; Held() tells whether it got there.
  explicit HeldDatabase(const std::string& path) {
    int ready[2], release[2];
    if (::pipe(ready) != 0)
      return;
    if (::pipe(release) != 0) {
      ::close(ready[0]);
      ::close(ready[1]);
      return;
    }
    child_ = ::fork();
    if (child_ == 0) {
      ::close(ready[0]);
      ::close(release[1]);
      char answer = 'n';
      try {
        orv::base_services::SQLite::AutoDatabase db =
            orv::base_services::OpenSQLiteDatabase(LocationAt(path));
        orv::base_services::SQLite::exec(db, "begin exclusive transaction");
        answer = 'y';
        if (::write(ready[1], &answer, 1) != 1)
          ::_exit(2);
        char byte;
        while (::read(release[0], &byte, 1) > 0) {
        }
        orv::base_services::SQLite::exec(db, "commit");
        db.Dispose();
      } catch (...) {
        if (answer == 'n')
          (void)!::write(ready[1], &answer, 1);
        ::_exit(1);
      }
      ::_exit(0);
    }
    ::close(ready[1]);
    ::close(release[0]);
    release_ = release[1];
    char answer = 'n';
    held_ = child_ > 0 && ::read(ready[0], &answer, 1) == 1 && answer == 'y';
    ::close(ready[0]);
  }
  HeldDatabase(const HeldDatabase&) = delete;
  HeldDatabase& operator=(const HeldDatabase&) = delete;
  ~HeldDatabase() { Release(); }

  bool Held() const { return held_; }

  // Lets the child commit and end, and waits for it; true when it ended well.
  bool Release() {
    if (release_ >= 0) {
      ::close(release_);
      release_ = -1;
    }
    if (child_ <= 0)
      return false;
    int status = 0;
    pid_t child = child_;
    child_ = -1;
    return ::waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0;
  }

 private:
  pid_t child_ = -1;
  int release_ = -1;
  bool held_ = false;
};
