#pragma once

// The compliance API's file exchange with a local program, and its worker thread.
//
//   ComplianceFolders        the request folder ("/var/opt/ORVClient/RequestDir": request.xml
//                            through requestTemp.xml, the lock file "lockfile") and the
//                            response folder ("/var/opt/ORVClient/ResponseDir": response.xml
//                            through responseTemp.xml)
//   PrepareRequestFolder     makes the request folder the agent's own: created 0700 when
//                            missing, or 0770 with the group when one is given; an existing
//                            folder owned by the agent gets that mode; a link, another kind of
//                            file or a folder owned by someone else is refused
//                            (ComplianceFolderRefused). Never world-writable.
//   ClientComplianceLock     an fcntl write lock on the lock file, taken without waiting
//   ClientAPIThread          polls the request folder, acknowledges Open and Close at once
//                            and hands them to the main thread, answers Progress from what
//                            the main thread stored
//
// Write rule: a document is written under the temporary name of its folder and renamed onto
// the final name, so a reader only ever finds a whole document there; a failure raises
// ClientComplianceRequestIOWriteFailure or ClientComplianceResponseIOWriteFailure.
//
// Request files are read without following a link. A request that is not a regular file,
// or whose RequestFlags is not a numeral, is answered with a Progress response in the failed
// state (error -21, the code of any other failure) and removed, so that it is not read again at
// every poll. A request that is not (yet) a whole document stays for the next poll.
//
// Threads: the worker alone touches the folders; the main thread calls the operations
// marked "main thread", which take the worker's lock. Every shared field is under that lock.
//
// Example:
//   ThreadableRef worker(new ClientAPIThread(folders, 200, [] { return ThreadKiller::IsKilled();
//   })); worker.Run(); ClientComplianceRequest r; if (thread.GetNewRequest(r)) ...

#include <sys/types.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <optional>

#include "agent/compliance/compliance_formats.h"
#include "foundation/base/threads/checked_locks.h"
#include "foundation/base/threads/thread.h"
#include "foundation/files/file_location.h"

namespace orv::compliance {

class ComplianceFolderRefused : public base::DebuggableException {};
class ClientComplianceRequestIOWriteFailure : public base::DebuggableException {};
class ClientComplianceResponseIOWriteFailure : public base::DebuggableException {};

// The error code of a request file that cannot be taken as a request.
inline constexpr std::int32_t kComplianceRequestUnreadable = -21;

struct ComplianceFolders {
  files::FileLocation request;
  files::FileLocation response;
  std::optional<gid_t> requesterGroup;  // none: the request folder is the agent's alone

  files::FileLocation RequestFile() const { return request.Child(base::U8("request.xml")); }
  files::FileLocation TempRequestFile() const { return request.Child(base::U8("requestTemp.xml")); }
  files::FileLocation LockFile() const { return request.Child(base::U8("lockfile")); }
  files::FileLocation ResponseFile() const { return response.Child(base::U8("response.xml")); }
  files::FileLocation TempResponseFile() const {
    return response.Child(base::U8("responseTemp.xml"));
  }
};

void PrepareRequestFolder(const ComplianceFolders& folders);

class ClientComplianceLock {
 public:
  explicit ClientComplianceLock(files::FileLocation lockFile) : file_(std::move(lockFile)) {}
  ~ClientComplianceLock() { Unlock(); }
  ClientComplianceLock(const ClientComplianceLock&) = delete;
  ClientComplianceLock& operator=(const ClientComplianceLock&) = delete;
  // False when held already, when another process holds a conflicting lock, or on any
  // failure of the lock file (a link at its name among them).
  bool Lock();
  void Unlock();

 private:
  files::FileLocation file_;
  int fd_ = -1;
};

// Both sides' file operations.
enum class RequestRead { none, request, refused };
RequestRead ClientComplianceRequestIORead(const ComplianceFolders& folders,
                                          ClientComplianceRequest& request);
void ClientComplianceRequestIORelease(const ComplianceFolders& folders);
void ClientComplianceResponseIOWrite(const ComplianceFolders& folders,
                                     const ClientComplianceResponse& response);
void ClientComplianceResponseIORelease(const ComplianceFolders& folders);
void ClientComplianceRequestIOWrite(const ComplianceFolders& folders,
                                    const ClientComplianceRequest& request);
bool ClientComplianceRequestExists(const ComplianceFolders& folders);
ClientComplianceResponse ClientComplianceResponseIORead(const ComplianceFolders& folders);

class ClientAPIThread : public base::Threadable {
 public:
  ClientAPIThread(ComplianceFolders folders, std::uint32_t pollingMilliseconds,
                  std::function<bool()> killed);
  void Main() override;

  // Main thread.
  bool GetNewRequest(ClientComplianceRequest& request);
  bool HasNewRequest();
  // Once the files left from before are cleared and the folder is polled: a request written
  // earlier may be taken for one of those.
  bool Watching() const { return watching_.load(); }
  void SetProgressPercent(std::uint32_t percent);
  void SetError(std::int32_t error);
  void SetCompleteResponse(const ClientComplianceResponse& response);
  void SetPollingIntervalMilliseconds(std::uint32_t ms);
  std::uint32_t GetPollingIntervalMilliseconds();
  void Pause();
  void Resume();
  // Ends the polling at once (the agent's stop does it through the kill check).
  void Stop();

 private:
  void Poll();
  bool Killed() const { return stop_.load() || (killed_ && killed_()); }
  void Wait(std::uint32_t ms);

  ComplianceFolders folders_;
  std::function<bool()> killed_;
  std::atomic<bool> stop_{false};
  std::atomic<bool> watching_{false};
  base::CheckedMutex lock_;
  std::condition_variable wake_;
  ClientComplianceRequest request_ ORV_GUARDED_BY(lock_);
  ClientComplianceResponse response_ ORV_GUARDED_BY(lock_);
  std::uint32_t percent_ ORV_GUARDED_BY(lock_) = 0;
  bool responseComplete_ ORV_GUARDED_BY(lock_) = false;
  bool newRequest_ ORV_GUARDED_BY(lock_) = false;
  std::int32_t error_ ORV_GUARDED_BY(lock_) = 0;
  bool paused_ ORV_GUARDED_BY(lock_) = false;
  std::uint32_t pollingMilliseconds_ ORV_GUARDED_BY(lock_);
};

}  // namespace orv::compliance
