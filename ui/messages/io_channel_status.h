#pragma once

// IOChannelStatus: the state or failure of one UI channel (the pipes to one UI process),
// and IOChannelError, the exception that carries one out of the channel's reading and
// writing. PipeCloser closes a pipe descriptor at the end of a scope.
//
// Codes (IOChannelStatusCode): 0 running; 1 no user name for the UI; 3 the user is not in
// the password database; 13 and 14 the write and read threads could not be started; 15
// and 16 the pipes to and from the process could not be made; 17 fork failed; 18 and 19
// closing the process's pipe ends in the agent failed; 21 the UI is disabled for the user
// (the channel is not killed); 24 the manager asked the channel to close (an empty
// message); 25, 26 and 27 an unexpected error while writing, elsewhere in the write loop,
// in the read loop; 30 and 32 reading a length or a body failed or ended early; 31 a length
// over 2097152 bytes; 34 and 35 writing a length or a body failed; 37 the UI program's
// version does not match; 38 the system has no UI. The error number is the system's errno
// at the failure, 0 when none.
//
// Threads: plain values. A PipeCloser belongs to the scope that made it.
//
// Example:
//   throw IOChannelError(IOChannelStatus(errno, IOChannelStatus::ReadLengthFailed, tries,
//                                        launchFailed));

#include <cstdint>

#include "base/errors/debuggable_exception.h"

inline constexpr uint32_t cMaxIOChannelRetryCount = 2;

struct IOChannelStatus {
  enum IOChannelStatusCode : int32_t {
    Success = 0,
    NoUserName = 1,
    UserNotFound = 3,
    WriteThreadFailed = 13,
    ReadThreadFailed = 14,
    PipeToUIFailed = 15,
    PipeFromUIFailed = 16,
    ForkFailed = 17,
    CloseToUIEndFailed = 18,
    CloseFromUIEndFailed = 19,
    UIDisabled = 21,
    CloseRequested = 24,
    WriteMessageFailed = 25,
    WriteLoopFailed = 26,
    ReadLoopFailed = 27,
    ReadLengthFailed = 30,
    MessageTooLong = 31,
    ReadBodyFailed = 32,
    WriteLengthFailed = 34,
    WriteBodyFailed = 35,
    VersionMismatch = 37,
    NoUIOnThisSystem = 38,
  };

  IOChannelStatus() = default;
  IOChannelStatus(uint32_t errorNumber, IOChannelStatusCode code, uint32_t tryCount,
                  bool launchFailed)
      : code(code), errorNumber(errorNumber), tryCount(tryCount), launchFailed(launchFailed) {}

  bool GetFinalTry() const { return tryCount >= cMaxIOChannelRetryCount; }

  IOChannelStatusCode code = Success;
  uint32_t errorNumber = 0;
  uint32_t tryCount = 0;
  bool launchFailed = false;
};

// The errno unchanged as the status's error number.
inline uint32_t Asuint32(int errorNumber) {
  return static_cast<uint32_t>(errorNumber);
}

class IOChannelError : public DebuggableException {
 public:
  explicit IOChannelError(const IOChannelStatus& status) : status_(status) {}
  const IOChannelStatus& Status() const { return status_; }

 private:
  IOChannelStatus status_;
};

// Closes the watched descriptor at the end of the scope unless it is 0, and sets it to 0.
class PipeCloser {
 public:
  explicit PipeCloser(int& descriptor) : descriptor_(descriptor) {}
  PipeCloser(const PipeCloser&) = delete;
  PipeCloser& operator=(const PipeCloser&) = delete;
  ~PipeCloser();

 private:
  int& descriptor_;
};
