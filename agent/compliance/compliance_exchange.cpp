/*
 * Exchanges requests and responses with a local program as XML files in two folders. Main prepares
 * the request folder, clears leftovers if it gets the lock, then calls Poll at each interval. Poll
 * removes the request and the old response before it answers; Open and Close go to the main thread
 * through request_, while Progress is answered from percent_, error_ and response_. Until
 * GetNewRequest clears newRequest_, the setters drop what they are given, so late results of
 * earlier work are not stored for the newer request.
 */
#include "agent/compliance/compliance_exchange.h"
#include "agent/telemetry/byte_text.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>

using namespace orv::telemetry;
using namespace orv::files;

namespace orv::compliance {

namespace {

void RemoveIfPresent(const FileLocation& file) {
  // unlink removes a link itself, never what it points to.
  if (::unlink(PathOf(file).c_str()) != 0 && errno != ENOENT)
    throw ClientComplianceFileError();
}

// Both names lie in one folder, so the rename replaces the old file in a single step. The caller
// picks Failure, and any exception from write or the rename reaches it as that type.
template <class Failure, class Write>
void WriteThenRename(const FileLocation& temp, const FileLocation& final, Write write) {
  try {
    write(temp);
    if (::rename(PathOf(temp).c_str(), PathOf(final).c_str()) != 0)
      throw ClientComplianceFileError();
  } catch (...) {
    if (::rename(PathOf(temp).c_str(), PathOf(final).c_str()) != 0)
      ::unlink(PathOf(temp).c_str());
    throw Failure();
  }
}

}  // namespace

void PrepareRequestFolder(const ComplianceFolders& folders) {
  const std::string path = PathOf(folders.request);
  const mode_t mode = folders.requesterGroup ? 0770 : 0700;
  // An existing folder is no error yet; the checks below decide. A new one starts at 0700 even
  // when 0770 is wanted, so no group member gets in before the group is right.
  if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST)
    throw ComplianceFolderRefused();
  // Checked and set through one descriptor, so nothing can be swapped in between.
  const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0)
    throw ComplianceFolderRefused();  // a link, or not a folder
  struct stat info;
  // The owner must be the agent itself, because an owner can change the mode back at any time.
  bool ok = ::fstat(fd, &info) == 0 && S_ISDIR(info.st_mode) && info.st_uid == ::geteuid();
  // The group comes before the mode: widening to 0770 first would let in members of the old group.
  // The uid of -1 leaves the owner as it is.
  if (ok && folders.requesterGroup && info.st_gid != *folders.requesterGroup)
    ok = ::fchown(fd, static_cast<uid_t>(-1), *folders.requesterGroup) == 0;
  // The special bits are compared too, so a set-group-ID bit inherited from the parent (02700) is
  // taken off again.
  if (ok && (info.st_mode & 07777) != mode)
    ok = ::fchmod(fd, mode) == 0;
  ::close(fd);
  if (!ok)
    throw ComplianceFolderRefused();
}

// An open descriptor in fd_ marks the lock as held. fcntl locks belong to the process: a second
// object in the same process is not kept out, and closing any descriptor of the lock file drops
// the lock.
bool ClientComplianceLock::Lock() {
  if (fd_ >= 0)
    return false;
  const int fd = ::open(PathOf(file_).c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0666);
  if (fd < 0)
    return false;
  // Start and length stay zero, which from SEEK_SET covers the whole file whatever its size.
  struct flock lock {};
  lock.l_type = F_WRLCK;
  lock.l_whence = SEEK_SET;
  if (::fcntl(fd, F_SETLK, &lock) != 0) {
    ::close(fd);
    return false;
  }
  fd_ = fd;
  return true;
}

void ClientComplianceLock::Unlock() {
  if (fd_ < 0)
    return;
  struct flock lock {};
  lock.l_type = F_UNLCK;
  lock.l_whence = SEEK_SET;
  ::fcntl(fd_, F_SETLK, &lock);
  ::close(fd_);
  fd_ = -1;
}

// A document that does not parse yet counts as none, since ReadRequestFile returns false for it.
// The caller's request is changed only when the result is RequestRead::request.
RequestRead ClientComplianceRequestIORead(const ComplianceFolders& folders,
                                          ClientComplianceRequest& request) {
  const FileLocation file = folders.RequestFile();
  struct stat info;
  if (::lstat(PathOf(file).c_str(), &info) != 0)
    return RequestRead::none;
  if (!S_ISREG(info.st_mode))
    return RequestRead::refused;  // a link or anything else planted at the name
  try {
    // A link put at the name after the lstat is not followed either: the open fails on it and the
    // result is none.
    return ReadRequestFile(request, file) ? RequestRead::request : RequestRead::none;
  } catch (const ClientComplianceRequestFlagsError&) {
    return RequestRead::refused;
  }
}

void ClientComplianceRequestIORelease(const ComplianceFolders& folders) {
  RemoveIfPresent(folders.RequestFile());
}

void ClientComplianceResponseIORelease(const ComplianceFolders& folders) {
  RemoveIfPresent(folders.ResponseFile());
}

void ClientComplianceResponseIOWrite(const ComplianceFolders& folders,
                                     const ClientComplianceResponse& response) {
  WriteThenRename<ClientComplianceResponseIOWriteFailure>(
      folders.TempResponseFile(), folders.ResponseFile(),
      [&](const FileLocation& temp) { WriteResponseFile(response, temp); });
}

void ClientComplianceRequestIOWrite(const ComplianceFolders& folders,
                                    const ClientComplianceRequest& request) {
  WriteThenRename<ClientComplianceRequestIOWriteFailure>(
      folders.TempRequestFile(), folders.RequestFile(),
      [&](const FileLocation& temp) { WriteRequestFile(request, temp); });
}

bool ClientComplianceRequestExists(const ComplianceFolders& folders) {
  struct stat info;
  return ::lstat(PathOf(folders.RequestFile()).c_str(), &info) == 0;
}

ClientComplianceResponse ClientComplianceResponseIORead(const ComplianceFolders& folders) {
  return ReadResponseFile(folders.ResponseFile());
}

ClientAPIThread::ClientAPIThread(ComplianceFolders folders, std::uint32_t pollingMilliseconds,
                                 std::function<bool()> killed)
    : folders_(std::move(folders)),
      killed_(std::move(killed)),
      pollingMilliseconds_(pollingMilliseconds) {}

// Taking the request reopens the setters for it. With nothing waiting, the caller's request is
// left alone.
bool ClientAPIThread::GetNewRequest(ClientComplianceRequest& request) {
  base::CheckedHold hold(lock_);
  if (!newRequest_)
    return false;
  newRequest_ = false;
  request = request_;
  return true;
}

bool ClientAPIThread::HasNewRequest() {
  base::CheckedHold hold(lock_);
  return newRequest_;
}

void ClientAPIThread::SetProgressPercent(std::uint32_t percent) {
  base::CheckedHold hold(lock_);
  if (!newRequest_)
    percent_ = percent;
}

void ClientAPIThread::SetError(std::int32_t error) {
  base::CheckedHold hold(lock_);
  if (!newRequest_)
    error_ = error;
}

void ClientAPIThread::SetCompleteResponse(const ClientComplianceResponse& response) {
  base::CheckedHold hold(lock_);
  if (newRequest_)
    return;  // it answers a request that a newer one replaced
  response_ = response;
  responseComplete_ = true;
}

void ClientAPIThread::SetPollingIntervalMilliseconds(std::uint32_t ms) {
  base::CheckedHold hold(lock_);
  pollingMilliseconds_ = ms;
}

std::uint32_t ClientAPIThread::GetPollingIntervalMilliseconds() {
  base::CheckedHold hold(lock_);
  return pollingMilliseconds_;
}

void ClientAPIThread::Pause() {
  base::CheckedHold hold(lock_);
  paused_ = true;
}

void ClientAPIThread::Resume() {
  {
    base::CheckedHold hold(lock_);
    paused_ = false;
  }
  wake_.notify_all();
}

void ClientAPIThread::Stop() {
  // Set before lock_ is taken: a worker in Wait then either sees it in its check or is already
  // waiting when the notification comes.
  stop_.store(true);
  base::CheckedHold hold(lock_);
  wake_.notify_all();
}

// A wake-up without stop_ goes back to sleep for the rest of ms. The kill check is not part of the
// condition, so a kill is noticed after the wait.
void ClientAPIThread::Wait(std::uint32_t ms) {
  base::CheckedHold hold(lock_);
  wake_.wait_for(hold.ForWait(), std::chrono::milliseconds(ms), [this] { return stop_.load(); });
}

void ClientAPIThread::Main() {
  // A refusal leaves Main as an exception, before any file is read or removed.
  PrepareRequestFolder(folders_);
  {
    // Files left from before are stale unless a requesting program holds the lock.
    ClientComplianceLock lock(folders_.LockFile());
    if (lock.Lock()) {
      ClientComplianceRequestIORelease(folders_);
      ClientComplianceResponseIORelease(folders_);
      lock.Unlock();
    }
  }
  watching_.store(true);
  while (!Killed()) {
    try {
      Poll();
    } catch (...) {
      // This request stays unanswered; the next poll goes on.
    }
    if (Killed())
      break;
    Wait(GetPollingIntervalMilliseconds());
    // A paused worker stays here between polls and looks again each second. The hold ends before
    // each wait, so Resume can get lock_.
    for (;;) {
      {
        base::CheckedHold hold(lock_);
        if (!paused_)
          break;
      }
      if (Killed())
        break;
      Wait(1000);
    }
  }
}

void ClientAPIThread::Poll() {
  ClientComplianceRequest request = CreateComplianceRequestProgress();
  const RequestRead read = ClientComplianceRequestIORead(folders_, request);
  if (read == RequestRead::none)
    return;
  // The old response goes before the request, so a client that sees its request gone cannot
  // mistake that response for its answer. Both go before the answer is written, so a failed write
  // does not bring the same request back.
  ClientComplianceResponseIORelease(folders_);
  ClientComplianceRequestIORelease(folders_);
  if (read == RequestRead::refused) {
    ClientComplianceResponse failed;
    failed.progressError = kComplianceRequestUnreadable;
    ClientComplianceResponseIOWrite(folders_, failed);
    return;
  }
  ClientComplianceResponse response(request.type);
  if (request.type != ClientComplianceType::Progress) {
    // The request is the manager's before its answer is written: a client that asks for the
    // progress once it read the answer hears of this request, never of the one before.
    {
      base::CheckedHold hold(lock_);
      percent_ = 0;
      error_ = 0;
      request_ = request;
      newRequest_ = true;
    }
    ClientComplianceResponseIOWrite(folders_, response);
    return;
  }
  // Held through the file write, so the setters and GetNewRequest wait until the answer is out.
  base::CheckedHold hold(lock_);
  if (responseComplete_) {
    responseComplete_ = false;
    percent_ = 0;
    error_ = 0;
    ClientComplianceResponseIOWrite(folders_, response_);
  } else if (error_ != 0) {
    // Answering does not clear error_: a stored -13 is reported again at the next Progress, until
    // a newer request, a delivered complete response or another SetError replaces it.
    response.progressState = 2;
    response.progressError = error_;
    ClientComplianceResponseIOWrite(folders_, response);
  } else {
    response.progressState = 3;
    response.progressPercent = percent_;
    ClientComplianceResponseIOWrite(folders_, response);
  }
}

}  // namespace orv::compliance
