#include "actions/launch/worker_error.h"

#include <string.h>

#include <string>

#include "foundation/base/text/local8bit.h"

namespace orv::launch {

using namespace orv::base;

UStringRef<UTF8> WorkerErrorMakeString(int type) {
  switch (type) {
    case 0:
      return U8("no error");
    case 2:
      return U8("command empty");
    case 4:
      return U8("fork() failed");
    case 5:
      return U8("child exited with unexpected signal");
    case 6:
      return U8("timeout reading from child pipe");
    case 7:
      return U8("short read from child pipe");
    case 8:
      return U8("pipe() failed");
    case 9:
      return U8("fcntl() failed");
    case 10:
      return U8("select() failed");
    case 11:
      return U8("read() from child pipe failed");
    case 12:
      return U8("write() to child pipe failed");
    case 13:
      return U8("internal error");
    case 14:
      return U8("child exec() failed");
    case 16:
      return U8("process killed after timeout");
    case 17:
      return U8("process abandoned after timeout");
    default:
      return U8("unknown error");
  }
}

AutoUString<UTF8> WorkerErrorMakeErrnoString(int type, int errorNumber) {
  char buffer[256];
  // The GNU strerror_r answers a pointer that may or may not be the buffer.
  const char* system = strerror_r(errorNumber, buffer, sizeof buffer);
  const uint8_t* s = reinterpret_cast<const uint8_t*>(system);
  AutoUString<UTF8> systemText =
      base::UnixPlatform::ToUTF8(UStringRef<Local8Bit>(s, s + strlen(system)));
  AutoUString<UTF8> text = MakeUString(WorkerErrorMakeString(type));
  std::string middle = " (errno is " + std::to_string(errorNumber) + ": ";
  const uint8_t* m = reinterpret_cast<const uint8_t*>(middle.data());
  text += UStringRef<UTF8>(m, m + middle.size());
  text += systemText.Ref();
  text += U8(")");
  return text;
}

AutoUString<UTF8> WorkerErrorText(int type, int errorNumber) {
  switch (type) {
    case 4:
    case 8:
    case 9:
    case 10:
    case 11:
    case 12:
    case 14:
      return WorkerErrorMakeErrnoString(type, errorNumber);
    default:
      return MakeUString(WorkerErrorMakeString(type));
  }
}

}  // namespace orv::launch
