#pragma once

// Two pools of open files that keep the number of open descriptors small while the
// evaluation, the index and the action code read the same message and notation files over
// and over:
//
//   OpenFileCache           message files, opened for reading
//   OpenReadWriteFileCache  notation files, opened for reading and writing (created when
//                           missing, made writable when read-only)
//
// A member names one file (a message file or a notation store derives from it). Callers
// bracket every access with Open() and Close() (PoolUse does it for a scope). A file whose
// last user closes it stays open and goes to the head of its pool's idle list; when a file
// must be opened while its pool has MaxOpenCount() files open, the idle file released
// longest ago is really closed first. Reusing an open file costs no system call.
//
// When every open file of a pool has users there is nothing to close: Open() still opens
// the file and the pool runs over its limit until enough users close; a Close() that leaves
// the pool over its limit really closes idle files, the one released longest ago first.
//
// Invariant: a member is in its pool's idle list exactly when it is open and has no users;
// OpenCount() is the number of open members of the pool. The pools are independent.
//
// Failures: a failing open raises the file layer's error and leaves the member closed and
// without a new user. A failing real close (in Open(), RealClose() or a destructor) is
// logged to the client log and otherwise ignored; the bookkeeping goes on as if it had
// closed.
//
// Main thread only; the pools' lists and counts are not locked.
//
// Example:
//   OpenFileCache file(site.SiteFolder().Child(U8("a.zqf")));
//   {
//     PoolUse<OpenFileCache> use(file);          // Open(); Close() at the end of the scope
//     FileReader reader(file.ReadingPath(), 0);
//     ...
//   }                                            // still open, first to be reused

#include <cstdint>

#include "foundation/files/file_location.h"
#include "foundation/files/open_file.h"

namespace orv::registry {

namespace open_file_pool_detail {

// The list, count and limit of one pool; one instance per pool.
struct PoolState;
class Member;

}  // namespace open_file_pool_detail

class OpenFileCache;
class OpenReadWriteFileCache;

namespace open_file_pool_detail {

struct PoolState {
  uint32_t openCount = 0;
  uint32_t maxOpenCount = 8;
  Member* freeOpenHead = nullptr;
  Member* freeOpenTail = nullptr;
  // How this pool names itself in log lines: "OpenFileCache:: " or
  // "OpenReadWriteFileCache::".
  const char* logPrefix;
  // The name of the destructor in log lines.
  const char* destructorName;
};

// What the two pools share: users, the idle list and the pool's count.
class Member {
 public:
  Member(const Member&) = delete;
  Member& operator=(const Member&) = delete;

  void Open();
  void Close();
  bool CanClose() const { return users_ == 0; }
  bool CanReOpen() const { return IsOpen() && users_ == 0; }
  bool IsOpen() const { return PathIsOpen(); }
  uint32_t Users() const { return users_; }
  // Closes the descriptor now; nothing when closed. Only for a member without users.
  void RealClose();
  // RealClose() then Open(): after the file changed on disk. Like Open() it adds a user,
  // whom the caller closes again.
  void ReOpen();
  const files::FileLocation& PoolLocation() const { return location_; }
  bool InIdleList() const;

 protected:
  Member(PoolState& pool, const files::FileLocation& location) : pool_(pool), location_(location) {}
  ~Member() = default;
  // The destructor's part: closes an open descriptor and leaves the list.
  void CloseForDestruction();

  virtual bool PathIsOpen() const = 0;
  virtual void OpenPath() = 0;
  virtual void ClosePath() = 0;

 private:
  void Unlink();
  void LinkAtHead();
  // Closes the descriptor, logging a failure under the given operation name.
  void CloseLogged(Member& victim, const char* operation);
  void TrimToLimit();

  PoolState& pool_;
  files::FileLocation location_;
  uint32_t users_ = 0;
  Member* next_ = nullptr;
  Member* previous_ = nullptr;
};

}  // namespace open_file_pool_detail

class OpenFileCache : public open_file_pool_detail::Member {
 public:
  explicit OpenFileCache(const files::FileLocation& location);
  virtual ~OpenFileCache();

  // The open descriptor; valid between Open() and Close().
  const files::FileReadingPath& ReadingPath() const { return path_; }

  static uint32_t OpenCount() { return pool.openCount; }
  static uint32_t MaxOpenCount() { return pool.maxOpenCount; }
  // The idle file that the next open past the limit closes; null when none.
  static const OpenFileCache* NextToClose();

 protected:
  bool PathIsOpen() const override { return path_.IsOpen(); }
  void OpenPath() override { path_.OpenExisting(PoolLocation(), false); }
  void ClosePath() override { path_.Close(); }

 private:
  files::FileReadingPath path_;
  static open_file_pool_detail::PoolState pool;
};

class OpenReadWriteFileCache : public open_file_pool_detail::Member {
 public:
  explicit OpenReadWriteFileCache(const files::FileLocation& location);
  virtual ~OpenReadWriteFileCache();

  // The open descriptor; valid between Open() and Close().
  const files::FileWritingPath& WritingPath() const { return path_; }

  static uint32_t OpenCount() { return pool.openCount; }
  static uint32_t MaxOpenCount() { return pool.maxOpenCount; }
  static const OpenReadWriteFileCache* NextToClose();

 protected:
  bool PathIsOpen() const override { return path_.IsOpen(); }
  void OpenPath() override;
  void ClosePath() override { path_.Close(); }

 private:
  files::FileWritingPath path_;
  static open_file_pool_detail::PoolState pool;
};

// Open() for the scope; Close() on every way out.
template <class PoolMember>
class PoolUse {
 public:
  explicit PoolUse(PoolMember& member) : member_(member) { member_.Open(); }
  PoolUse(const PoolUse&) = delete;
  PoolUse& operator=(const PoolUse&) = delete;
  ~PoolUse() { member_.Close(); }

 private:
  PoolMember& member_;
};

}  // namespace orv::registry
