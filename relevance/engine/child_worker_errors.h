#pragma once

// Failures of the co-process channel (namespace ChildWorker), and the descriptor
// utilities every part of the agent calls just before it starts a program.
//
// Every failure of the channel is one small class of this family. Each object says
// which side raised it (fromParent), carries its own class name as `type`, the source
// location of the raise point and a free debug text, and renders itself as one log
// line with toString(). The child sends type, file, line and debug text in an "error"
// message; the parent rebuilds the same class from it (child_worker_parent.h).
//
//   Error                       root, no data
//     ErrorWithDebugInfo        fromParent, type, file, line, debugInfo
//       FailureWithErrno        + errnoValue (errno when built), "errno N (text)" debug
//     PipeClosed, Timeout       signals of the endpoint; never reach the manager's owner
//
// None of these derives from std::exception, so a handler for std::exception does not
// see them. Each class has a non-virtual what() giving its type, and every class is
// registered with the exception copiers (foundation/base/errors/caught_exception.h), so a
// CopyCurrentException() in a catch-all handler keeps the class and its data.
//
// Descriptor utilities (global namespace):
//   HighestFileDescriptor()     largest number listed in /proc/<pid>/fd, 0 if none
//   CloseFileDescriptors(first, last, listed, count)
//                               marks first..last close-on-exec (nothing is closed now);
//                               `listed` is not consulted: listed descriptors are marked
//                               too, they stay usable until the exec
// Call HighestFileDescriptor before fork and CloseFileDescriptors in the forked process
// before exec, with first 3 so that standard input, output and error are inherited.
//
// Threads: the error objects are plain values. The descriptor utilities touch only the
// process's descriptor table.
//
// Example:
//   throw ChildWorker::ProtocolError(ChildWorker::Child, "F", 7, "x");
//   // toString(): "from: CHILD type: ProtocolError file: F line: 7 debugInfo: x"

#include <cstddef>
#include <string>

namespace orv::relevance_engine {

namespace ChildWorker {

enum WhichProcess { Parent = 0, Child = 1 };

class Error {
 public:
  virtual ~Error();
};

class ErrorWithDebugInfo : public Error {
 public:
  ErrorWithDebugInfo(WhichProcess side, const char* type, const char* file,
                     unsigned long long line);
  ErrorWithDebugInfo(WhichProcess side, const char* type, const char* file, unsigned long long line,
                     const std::string& debug);
  ErrorWithDebugInfo(WhichProcess side, const char* type, const char* file, unsigned long long line,
                     const char* debug);
  // The bytes [begin, end) are copied as they are.
  ErrorWithDebugInfo(WhichProcess side, const char* type, const char* file, unsigned long long line,
                     const char* begin, const char* end);

  // "from: PARENT|CHILD type: T file: F line: L debugInfo: D", no line break.
  std::string toString() const;
  // The class name, for the exception copiers and log lines.
  const char* what() const noexcept { return type.c_str(); }

  bool fromParent;
  std::string type;
  // A copy of the raise point's file name (errors rebuilt from a child's message own
  // the received name the same way).
  std::string file;
  unsigned long long line;
  std::string debugInfo;
};

class FailureWithErrno : public ErrorWithDebugInfo {
 public:
  // errno is read before anything else is done.
  FailureWithErrno(WhichProcess side, const char* type, const char* file, unsigned long long line);
  FailureWithErrno(WhichProcess side, const char* type, const char* file, unsigned long long line,
                   const char* data, unsigned long length);
  FailureWithErrno(WhichProcess side, const char* type, const char* file, unsigned long long line,
                   const unsigned char* data, unsigned long length);

  // "errno N (strerror text)", then " data [bytes]" when data is given.
  static std::string makeDebugInfo(int errnoValue);
  static std::string makeDebugInfo(int errnoValue, const char* data, unsigned long length);

  int errnoValue;
};

// Signals of the endpoint (child_worker_pipe.h): the peer's input is closed, or a
// bounded wait ran out.
class PipeClosed : public Error {
 public:
  const char* what() const noexcept { return "PipeClosed"; }
};
class Timeout : public Error {
 public:
  const char* what() const noexcept { return "Timeout"; }
};

#define ORV_CHILD_WORKER_PLAIN_ERROR(Name)                             \
  class Name : public ErrorWithDebugInfo {                             \
   public:                                                             \
    Name(WhichProcess side, const char* file, unsigned long long line) \
        : ErrorWithDebugInfo(side, #Name, file, line) {}               \
  }

#define ORV_CHILD_WORKER_ERRNO_ERROR(Name)                             \
  class Name : public FailureWithErrno {                               \
   public:                                                             \
    Name(WhichProcess side, const char* file, unsigned long long line) \
        : FailureWithErrno(side, #Name, file, line) {}                 \
  }

#define ORV_CHILD_WORKER_TEXT_ERROR(Name)                                                       \
  class Name : public ErrorWithDebugInfo {                                                      \
   public:                                                                                      \
    Name(WhichProcess side, const char* file, unsigned long long line, const std::string& text) \
        : ErrorWithDebugInfo(side, #Name, file, line, text) {}                                  \
    Name(WhichProcess side, const char* file, unsigned long long line, const char* text)        \
        : ErrorWithDebugInfo(side, #Name, file, line, text) {}                                  \
    Name(WhichProcess side, const char* file, unsigned long long line, const char* begin,       \
         const char* end)                                                                       \
        : ErrorWithDebugInfo(side, #Name, file, line, begin, end) {}                            \
  }

ORV_CHILD_WORKER_PLAIN_ERROR(AssertionFailure);
ORV_CHILD_WORKER_PLAIN_ERROR(NoMoreData);
ORV_CHILD_WORKER_PLAIN_ERROR(Invalid);
ORV_CHILD_WORKER_PLAIN_ERROR(EmptyNonterminalResponseChunk);

ORV_CHILD_WORKER_ERRNO_ERROR(SelectSyscallFailed);
ORV_CHILD_WORKER_ERRNO_ERROR(ReadSyscallFailed);
ORV_CHILD_WORKER_ERRNO_ERROR(PipeSyscallFailed);
ORV_CHILD_WORKER_ERRNO_ERROR(ForkSyscallFailed);

ORV_CHILD_WORKER_TEXT_ERROR(ProtocolError);
ORV_CHILD_WORKER_TEXT_ERROR(RequestHandlerThrew);
ORV_CHILD_WORKER_TEXT_ERROR(BadChildSettingName);
ORV_CHILD_WORKER_TEXT_ERROR(BadChildSettingValue);
// The program is not started: others could change it (debug text: which entry and why).
ORV_CHILD_WORKER_TEXT_ERROR(UntrustedProgram);

#undef ORV_CHILD_WORKER_PLAIN_ERROR
#undef ORV_CHILD_WORKER_ERRNO_ERROR
#undef ORV_CHILD_WORKER_TEXT_ERROR

class WriteSyscallFailed : public FailureWithErrno {
 public:
  WriteSyscallFailed(WhichProcess side, const char* file, unsigned long long line)
      : FailureWithErrno(side, "WriteSyscallFailed", file, line) {}
  WriteSyscallFailed(WhichProcess side, const char* file, unsigned long long line, const char* data,
                     unsigned long length)
      : FailureWithErrno(side, "WriteSyscallFailed", file, line, data, length) {}
  WriteSyscallFailed(WhichProcess side, const char* file, unsigned long long line,
                     const unsigned char* data, unsigned long length)
      : FailureWithErrno(side, "WriteSyscallFailed", file, line, data, length) {}
};

class ShortWrite : public ErrorWithDebugInfo {
 public:
  ShortWrite(WhichProcess side, const char* file, unsigned long long line,
             unsigned long long attempted, unsigned long long actual);
  ShortWrite(WhichProcess side, const char* file, unsigned long long line,
             unsigned long long attempted, unsigned long long actual, const char* data,
             unsigned long length);
  ShortWrite(WhichProcess side, const char* file, unsigned long long line,
             unsigned long long attempted, unsigned long long actual, const unsigned char* data,
             unsigned long length);

  // "bytes attempted A bytes actual B", then " data [bytes]" when data is given.
  static std::string makeDebugInfo(unsigned long long attempted, unsigned long long actual);
  static std::string makeDebugInfo(unsigned long long attempted, unsigned long long actual,
                                   const char* data, unsigned long length);
};

class ChildUnresponsive : public ErrorWithDebugInfo {
 public:
  ChildUnresponsive(WhichProcess side, const char* file, unsigned long long line)
      : ErrorWithDebugInfo(side, "ChildUnresponsive", file, line) {}
  ChildUnresponsive(WhichProcess side, const char* file, unsigned long long line,
                    const std::string& text)
      : ErrorWithDebugInfo(side, "ChildUnresponsive", file, line, text) {}
  ChildUnresponsive(WhichProcess side, const char* file, unsigned long long line, const char* text)
      : ErrorWithDebugInfo(side, "ChildUnresponsive", file, line, text) {}
  ChildUnresponsive(WhichProcess side, const char* file, unsigned long long line, const char* begin,
                    const char* end)
      : ErrorWithDebugInfo(side, "ChildUnresponsive", file, line, begin, end) {}
};

// Debug text "pid N".
class ChildDisconnected : public ErrorWithDebugInfo {
 public:
  ChildDisconnected(WhichProcess side, const char* file, unsigned long long line, int pid);
};

// Debug text "length N".
class MsgDataTooLong : public ErrorWithDebugInfo {
 public:
  MsgDataTooLong(WhichProcess side, const char* file, unsigned long long line,
                 unsigned long long length);
};

// True when the text is NOT a valid number (one or more ASCII digits, at most
// 4294967295); false on success, with the value stored.
bool stringToUint32(const std::string& text, unsigned& value);

// The decimal digits of a value (at least one digit).
std::string DecimalText(unsigned long long value);

}  // namespace ChildWorker

int HighestFileDescriptor();
void CloseFileDescriptors(int first, int last, const int* listed, unsigned long listedCount);

}  // namespace orv::relevance_engine
