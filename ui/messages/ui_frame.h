#pragma once

// The framing of the user-interface pipes, used by the agent and by XORVClientUI alike.
//
// A frame is a 4-byte unsigned length in the host's byte order followed by that many bytes
// of one UTF-8 XML document. Lengths up to kMaxUIFrameLength (2,097,152 bytes, included)
// are read; a larger one is refused before anything is allocated, so a peer that sends
// garbage (a stray text, a dying child's error line) cannot make the reader allocate
// gigabytes: its first four bytes simply read as an oversized length.
//
// Writing (WriteUIFrame): the length and the body go out as one buffer, written in a loop
// that resumes after EINTR and after short writes until every byte is in the pipe, so a
// frame is never cut by a signal or by a full pipe. An empty text writes nothing (the agent
// uses an empty text as its own close request; it never reaches a pipe), and a text longer
// than kMaxUIFrameLength is refused before any byte is written, so a writer never sends a
// frame that the reader on the other side must refuse. A reader that has gone fails the
// write with EPIPE; SIGPIPE is kept from the writing thread meanwhile, so it never ends the
// writer's process.
//
// Reading (ReadUIFrame): reads the length, then the body, each in a loop of reads asking
// for the bytes still missing; EINTR is retried. End of file before the first byte of a
// frame is the peer's orderly end and answers false; end of file or a failure anywhere
// inside a frame raises UIFrameError. The bytes are taken as they are (no UTF-8 check:
// the XML reader judges them). A length of 0 yields an empty text.
//
// Readers of the agent that must be released while blocked (the channel's read thread)
// pass a UIFrameSource of their own that also waits on a wake-up descriptor; the source
// answers like read(2): a byte count, 0 at end of file, or -1 with errno set. A source that
// fails with errno ECANCELED raises UIFrameError with kind Cancelled.
//
// Failures: UIFrameError with its kind and the system error number at the failure (0 where
// none applies, e.g. an oversized length). Both functions are thread-safe in themselves;
// one descriptor must have one reader and one writer at a time.
//
// Example:
//   int fds[2]; pipe2(fds, O_CLOEXEC);
//   WriteUIFrame(fds[1], "<?xml version=\"1.0\" encoding=\"UTF-8\"?><ClientToUI/>");
//   std::string text;
//   if (ReadUIFrame(fds[0], text)) { /* text holds the document */ }

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "foundation/base/errors/debuggable_exception.h"

namespace orv::messages {

inline constexpr uint32_t kMaxUIFrameLength = 2097152;  // 0x200000, included
inline constexpr size_t kUIFrameHeaderSize = 4;

class UIFrameError : public base::DebuggableException {
 public:
  enum Kind : int32_t {
    ShortLength = 0,  // end of file or a failed read inside the 4-byte length
    Oversized = 1,    // a length above kMaxUIFrameLength (read or about to be written)
    ShortBody = 2,    // end of file or a failed read inside the body
    WriteFailed = 3,  // the pipe refused the frame (EPIPE, EBADF, ...)
    Cancelled = 4,    // the source was woken to give up (ECANCELED)
  };

  UIFrameError(Kind kind, int errorNumber, bool lengthWritten = false)
      : m_kind(kind), m_errorNumber(errorNumber), m_lengthWritten(lengthWritten) {}

  Kind GetKind() const { return m_kind; }
  int GetErrorNumber() const { return m_errorNumber; }
  // For WriteFailed and Cancelled writes: whether the 4 bytes of the length were all written
  // (the body was cut) or not (the length was cut or never began).
  bool LengthWritten() const { return m_lengthWritten; }

 private:
  Kind m_kind;
  int m_errorNumber;
  bool m_lengthWritten;
};

// Reads up to `size` bytes into `buffer`, like read(2).
using UIFrameSource = std::function<ssize_t(void* buffer, size_t size)>;

// Writes up to `size` bytes from `buffer`, like write(2).
using UIFrameSink = std::function<ssize_t(const void* buffer, size_t size)>;

// Writes one frame holding `text` on `fd` (see above). Raises UIFrameError. The sink form
// lets a writer wait on a wake-up descriptor too (ECANCELED from the sink: Cancelled).
void WriteUIFrame(int fd, std::string_view text);
void WriteUIFrame(const UIFrameSink& sink, std::string_view text);

// Reads one frame into `text` (replacing its contents). False at end of file before the
// frame began (then `text` is empty); raises UIFrameError for a cut or refused frame.
bool ReadUIFrame(int fd, std::string& text);
bool ReadUIFrame(const UIFrameSource& source, std::string& text);

// The bytes of one frame holding `text`, for peers that write frames themselves.
std::string EncodeUIFrame(std::string_view text);

}  // namespace orv::messages
