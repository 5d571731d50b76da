/*
 * Turns error numbers of socket calls into exceptions: the two ThrowLastSocketError forms lead to
 * ThrowSocketError, whose switch picks the class.
 */
#include "net/http/socket_error.h"

#include <cerrno>

#include "foundation/files/file_errors.h"

namespace orv::http {

using namespace orv::base;
using namespace orv::files;

namespace {

AutoUString<UTF8> SocketErrorText(int errorNumber) {
  AutoUString<UTF8> text = MakeUString(U8("Socket Error: "));
  text += MakeErrorString(static_cast<unsigned>(errorNumber));
  return text;
}

}  // namespace

SocketError::SocketError(int errorNumber)
    : ExceptionPL(SocketErrorText(errorNumber).Ref()), errorNumber_(errorNumber) {}

void ThrowSocketError(int errorNumber) {
  switch (errorNumber) {
    case EINPROGRESS:
    case EINTR:
      throw SocketBusyError();
    case EADDRINUSE:
      throw SocketAddrInUse();
    case EMFILE:
      throw SocketFileLimit();
    default:
      throw SocketError(errorNumber);
  }
}

// Call it straight after the failing call, since another library call in between may overwrite
// errno.
void ThrowLastSocketError() {
  ThrowSocketError(errno);
}

// With result -1 and errno EMFILE this raises SocketFileLimit.
void ThrowLastSocketError(int result) {
  if (result == -1)
    ThrowLastSocketError();
}

}  // namespace orv::http
