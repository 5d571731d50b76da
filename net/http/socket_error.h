#pragma once

// The failures of socket calls as exceptions.
//
//   SocketError        "Socket Error: " and the text of the error number (MakeErrorString),
//                      with the number kept for callers that look at it
//   SocketBusyError    the call would block or was interrupted (EINPROGRESS, EINTR)
//   SocketAddrInUse    the address is taken (EADDRINUSE)
//   SocketFileLimit    the process has no descriptor left (EMFILE)
//
// Socket operations report through their results and the socket's last error; only the
// functions below raise. The three data-less classes answer their class name as text.
//
// Example:
//   int rc = ::listen(fd, 5);
//   ThrowLastSocketError(rc);            // raises only when rc is -1

#include "foundation/base/errors/debuggable_exception.h"
#include "foundation/base/errors/exception_pl.h"

namespace orv::http {

class SocketError : public base::ExceptionPL {
 public:
  explicit SocketError(int errorNumber);
  int ErrorNumber() const { return errorNumber_; }

 private:
  int errorNumber_;
};

class SocketBusyError : public base::DebuggableException {};
class SocketAddrInUse : public base::DebuggableException {};
class SocketFileLimit : public base::DebuggableException {};

// Raises the class the error number maps to: EINPROGRESS and EINTR SocketBusyError,
// EADDRINUSE SocketAddrInUse, EMFILE SocketFileLimit, any other (0 included) SocketError.
[[noreturn]] void ThrowSocketError(int errorNumber);
// ThrowSocketError of the calling thread's errno.
[[noreturn]] void ThrowLastSocketError();
// ThrowLastSocketError when result is -1; otherwise nothing.
void ThrowLastSocketError(int result);

}  // namespace orv::http
