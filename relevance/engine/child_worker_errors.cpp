/*
 * Builds the exceptions of the parent and child protocol, with helpers for decimal text and for
 * file descriptors. Constructors funnel into one ErrorWithDebugInfo constructor that records side,
 * type, file and line; the derived classes add a debugInfo text, and toString joins it all into
 * one line. The registration objects let these exceptions be copied with their own class kept. The
 * descriptor functions at the end stand apart from the exceptions and share no state with them.
 */
#include "relevance/engine/child_worker_errors.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "foundation/base/bytes/data.h"
#include "foundation/base/errors/caught_exception.h"
#include "foundation/base/numbers/numeral.h"

namespace orv::relevance_engine {

using namespace orv::base;

namespace ChildWorker {

namespace {

const char* SideText(bool fromParent) {
  return fromParent ? "PARENT" : "CHILD";
}

// Copies exactly length bytes, zero bytes included. Null data gives " data []" whatever the
// length.
std::string DataPart(const char* data, unsigned long length) {
  std::string part = " data [";
  if (data != nullptr)
    part.append(data, length);
  part += "]";
  return part;
}

// Bases before derived classes, so that a copy keeps the most derived class.
const ExceptionCopierRegistration<ErrorWithDebugInfo> registerErrorWithDebugInfo;
// Objects in one source file are constructed from top to bottom, so the order of these lines is
// the order of registration. A new class has to go below its base.
const ExceptionCopierRegistration<FailureWithErrno> registerFailureWithErrno;
const ExceptionCopierRegistration<PipeClosed> registerPipeClosed;
const ExceptionCopierRegistration<Timeout> registerTimeout;
const ExceptionCopierRegistration<AssertionFailure> registerAssertionFailure;
const ExceptionCopierRegistration<NoMoreData> registerNoMoreData;
const ExceptionCopierRegistration<Invalid> registerInvalid;
const ExceptionCopierRegistration<EmptyNonterminalResponseChunk> registerEmptyChunk;
const ExceptionCopierRegistration<SelectSyscallFailed> registerSelect;
const ExceptionCopierRegistration<ReadSyscallFailed> registerRead;
const ExceptionCopierRegistration<WriteSyscallFailed> registerWrite;
const ExceptionCopierRegistration<PipeSyscallFailed> registerPipe;
const ExceptionCopierRegistration<ForkSyscallFailed> registerFork;
const ExceptionCopierRegistration<ShortWrite> registerShortWrite;
const ExceptionCopierRegistration<ChildUnresponsive> registerUnresponsive;
const ExceptionCopierRegistration<ChildDisconnected> registerDisconnected;
const ExceptionCopierRegistration<ProtocolError> registerProtocol;
const ExceptionCopierRegistration<RequestHandlerThrew> registerHandlerThrew;
const ExceptionCopierRegistration<MsgDataTooLong> registerTooLong;
const ExceptionCopierRegistration<BadChildSettingName> registerSettingName;
const ExceptionCopierRegistration<BadChildSettingValue> registerSettingValue;
const ExceptionCopierRegistration<UntrustedProgram> registerUntrusted;

}  // namespace

std::string DecimalText(unsigned long long value) {
  // Twenty digits are enough for the greatest 64-bit value, 18446744073709551615.
  const USAsciiStringOfCapacity<20> digits = MakeAsciiDecimalNumeral64(value, 1);
  const ConstData bytes = digits;
  return std::string(reinterpret_cast<const char*>(bytes.Start()), bytes.Length());
}

Error::~Error() = default;

// The other constructors delegate here and then fill debugInfo. A null file becomes an empty
// string, since a std::string must not be built from a null pointer.
ErrorWithDebugInfo::ErrorWithDebugInfo(WhichProcess side, const char* type_, const char* file_,
                                       unsigned long long line_)
    : fromParent(side == Parent), type(type_), file(file_ ? file_ : ""), line(line_) {}

ErrorWithDebugInfo::ErrorWithDebugInfo(WhichProcess side, const char* type_, const char* file_,
                                       unsigned long long line_, const std::string& debug)
    : ErrorWithDebugInfo(side, type_, file_, line_) {
  debugInfo = debug;
}

ErrorWithDebugInfo::ErrorWithDebugInfo(WhichProcess side, const char* type_, const char* file_,
                                       unsigned long long line_, const char* debug)
    : ErrorWithDebugInfo(side, type_, file_, line_) {
  // Null leaves debugInfo empty.
  if (debug != nullptr)
    debugInfo = debug;
}

ErrorWithDebugInfo::ErrorWithDebugInfo(WhichProcess side, const char* type_, const char* file_,
                                       unsigned long long line_, const char* begin, const char* end)
    : ErrorWithDebugInfo(side, type_, file_, line_) {
  // The range excludes end. A null begin, or an end not after begin, leaves debugInfo empty.
  if (begin != nullptr && end > begin)
    debugInfo.assign(begin, end);
}

std::string ErrorWithDebugInfo::toString() const {
  std::string text = "from: ";
  text += SideText(fromParent);
  text += " type: ";
  text += type;
  text += " file: ";
  text += file;
  text += " line: ";
  text += DecimalText(line);
  text += " debugInfo: ";
  text += debugInfo;
  return text;
}

std::string FailureWithErrno::makeDebugInfo(int errnoValue) {
  std::string text = "errno ";
  const USAsciiStringOfCapacity<21> number = MakeAsciiSignedDecimalNumeral64(errnoValue, 1);
  const ConstData digits = number;
  text.append(reinterpret_cast<const char*>(digits.Start()), digits.Length());
  text += " (";
  // The text from strerror is appended at once, because a later call may overwrite its buffer. On
  // Linux, errno 32 gives "errno 32 (Broken pipe)".
  text += std::strerror(errnoValue);
  text += ")";
  return text;
}

std::string FailureWithErrno::makeDebugInfo(int errnoValue, const char* data,
                                            unsigned long length) {
  return makeDebugInfo(errnoValue) + DataPart(data, length);
}

// Takes errno at construction instead of as an argument, so the object must be created directly
// after the failing call, before another call can change errno. The text is then made from the
// saved copy.
FailureWithErrno::FailureWithErrno(WhichProcess side, const char* type_, const char* file_,
                                   unsigned long long line_)
    : ErrorWithDebugInfo(side, type_, file_, line_), errnoValue(errno) {
  debugInfo = makeDebugInfo(errnoValue);
}

FailureWithErrno::FailureWithErrno(WhichProcess side, const char* type_, const char* file_,
                                   unsigned long long line_, const char* data, unsigned long length)
    : ErrorWithDebugInfo(side, type_, file_, line_), errnoValue(errno) {
  debugInfo = makeDebugInfo(errnoValue, data, length);
}

FailureWithErrno::FailureWithErrno(WhichProcess side, const char* type_, const char* file_,
                                   unsigned long long line_, const unsigned char* data,
                                   unsigned long length)
    : FailureWithErrno(side, type_, file_, line_, reinterpret_cast<const char*>(data), length) {}

// Both counts are written, so the reader can work out how much was left: 10 attempted and 4 actual
// means 6 bytes did not go out.
std::string ShortWrite::makeDebugInfo(unsigned long long attempted, unsigned long long actual) {
  return "bytes attempted " + DecimalText(attempted) + " bytes actual " + DecimalText(actual);
}

std::string ShortWrite::makeDebugInfo(unsigned long long attempted, unsigned long long actual,
                                      const char* data, unsigned long length) {
  return makeDebugInfo(attempted, actual) + DataPart(data, length);
}

ShortWrite::ShortWrite(WhichProcess side, const char* file_, unsigned long long line_,
                       unsigned long long attempted, unsigned long long actual)
    : ErrorWithDebugInfo(side, "ShortWrite", file_, line_, makeDebugInfo(attempted, actual)) {}

ShortWrite::ShortWrite(WhichProcess side, const char* file_, unsigned long long line_,
                       unsigned long long attempted, unsigned long long actual, const char* data,
                       unsigned long length)
    : ErrorWithDebugInfo(side, "ShortWrite", file_, line_,
                         makeDebugInfo(attempted, actual, data, length)) {}

ShortWrite::ShortWrite(WhichProcess side, const char* file_, unsigned long long line_,
                       unsigned long long attempted, unsigned long long actual,
                       const unsigned char* data, unsigned long length)
    : ShortWrite(side, file_, line_, attempted, actual, reinterpret_cast<const char*>(data),
                 length) {}

// The number is formatted as signed, so a pid of -1 reads "pid -1".
ChildDisconnected::ChildDisconnected(WhichProcess side, const char* file_, unsigned long long line_,
                                     int pid)
    : ErrorWithDebugInfo(side, "ChildDisconnected", file_, line_) {
  const USAsciiStringOfCapacity<21> number = MakeAsciiSignedDecimalNumeral64(pid, 1);
  const ConstData digits = number;
  debugInfo = "pid ";
  debugInfo.append(reinterpret_cast<const char*>(digits.Start()), digits.Length());
}

MsgDataTooLong::MsgDataTooLong(WhichProcess side, const char* file_, unsigned long long line_,
                               unsigned long long length)
    : ErrorWithDebugInfo(side, "MsgDataTooLong", file_, line_, "length " + DecimalText(length)) {}

// Returns true on failure, the reverse of what the name may suggest. "300" stores 300 and returns
// false; "abc" returns true and leaves value as it was, because parsing goes into a local first.
bool stringToUint32(const std::string& text, unsigned& value) {
  unsigned parsed = 0;
  if (TryReadAsciiDecimalNumeral(ConstData(text.data(), text.size()), parsed) !=
      ReadNumeralResult::Success)
    return true;
  value = parsed;
  return false;
}

}  // namespace ChildWorker

// Finds the greatest open descriptor from the entry names in the process's own /proc folder.
// Reading the folder takes a descriptor too, which may be the one found: with 0, 1 and 2 open, the
// folder gets 3 and the result is 3. The result is 0 also when the folder cannot be opened.
int HighestFileDescriptor() {
  char folder[64];
  std::snprintf(folder, sizeof folder, "/proc/%d/fd", static_cast<int>(getpid()));
  DIR* listing = opendir(folder);
  if (listing == nullptr)
    return 0;
  // Owns the folder so that it is closed also when something throws.
  struct Closer {
    DIR* d;
    ~Closer() { closedir(d); }
  } closer{listing};

  int highest = 0;
  for (;;) {
    errno = 0;
    const dirent* entry = readdir(listing);
    if (entry == nullptr)
      break;  // end, or a failure part-way: keep what was found
    const unsigned char* name = reinterpret_cast<const unsigned char*>(entry->d_name);
    unsigned number = 0;
    // Skips names that are not numbers, such as "." and "..". Here true means success, unlike
    // stringToUint32.
    if (!PointersToUint32(name, name + std::strlen(entry->d_name), number))
      continue;
    if (static_cast<int>(number) > highest)
      highest = static_cast<int>(number);
  }
  return highest;
}

// Marks the descriptors from first to last, both included, to be closed by the next successful
// exec; none is closed here, so they stay usable in this process. With first 3 and last 5 it marks
// 3, 4 and 5. A last below first, or a negative first, marks nothing.
void CloseFileDescriptors(int first, int last, const int* /*listed*/,
                          unsigned long /*listedCount*/) {
  // Listed descriptors already carry close-on-exec and are marked like the others.
  for (int fd = first; fd <= last && fd >= 0; ++fd) {
    // The result is ignored because the range may hold numbers that are not open, for which fcntl
    // fails with EBADF.
    static_cast<void>(fcntl(fd, F_SETFD, FD_CLOEXEC));
    if (fd == last)
      break;  // keeps fd + 1 from overflowing when last is INT_MAX
  }
}

}  // namespace orv::relevance_engine
