#pragma once

// ResponseHeadReader: reads the response head of the threaded HTTP client from the bytes as
// they arrive, in chunks of any size, and hands back what the client acts on:
//
//   status            the code of the status line ("HTTP/1.1 200 OK" gives 200); 0 when the
//                     first line is not a status line or its code does not read
//   content length    the value of Content-Length, and whether one was read (only a whole
//                     number counts; "12abc" is none)
//   chunked           Transfer-Encoding names "chunked"
//   proxy keep-alive  Proxy-Connection grants "Keep-Alive"
//   challenges        the values of the WWW-Authenticate and Proxy-Authenticate lines, each
//                     line's value on a line of its own (joined by LF), for
//                     AuthenticationHandler::GetAuthorization
//   location          the value of the first Location line (a second one is ignored)
//   head              the whole head as received, every line with its break byte and the
//                     first break byte of the empty line, in the case the server wrote;
//                     what HeaderHandler::ProcessResponseHeader reads
//
// Lines end at CR, LF or CR LF; the head ends at an empty line (CR LF CR LF, LF LF and the
// mixed forms alike). Header names match without regard to case; a value may follow its
// colon directly or after blanks and tabs ("content-length:12" reads). Values keep their
// case. A head longer than kMaxHeadBytes is refused (TooLong), so a peer cannot make the
// client buffer without end.
//
// Use: hand every received chunk to Feed while WantsMore(); Feed returns how many of the
// chunk's bytes belonged to the head, and the rest of the chunk is the body's first bytes.
// When a head ends with a CR at the very end of a chunk, Done() is already true and the
// next Feed consumes the LF that may follow (an empty chunk leaves that open). A reader
// made with a header handler calls its ProcessResponseHeader with Head() once, as the head
// ends. Reset() makes the reader ready for the next response (after a redirect or a
// challenge on the same connection) and keeps the handler.
//
// Example:
//   ResponseHeadReader reader;
//   size_t n = reader.Feed(ConstData("HTTP/1.0 200 OK\r\nContent-Length: 2\r\n\r\nhi"));
//   // n == 38 (the body "hi" is left), reader.Done(), reader.Status() == 200,
//   // reader.ContentLength() == 2
//
// One thread at a time.

#include <cstddef>
#include <cstdint>
#include <string>

#include "foundation/base/bytes/data.h"
#include "foundation/base/text/ustring.h"

namespace orv::http {

class HeaderHandler;

class ResponseHeadReader {
 public:
  static constexpr size_t kMaxHeadBytes = 256 * 1024;

  // The handler, when given, is borrowed: it must outlive the reader's reading.
  explicit ResponseHeadReader(HeaderHandler* handler = nullptr) : handler_(handler) {}

  // Consumes the head's bytes at the start of chunk and returns their number (0 once the
  // head and its closing LF are behind).
  size_t Feed(base::ConstData chunk);
  bool WantsMore() const { return state_ == State::kLine || state_ == State::kAfterFinalCR; }
  bool Done() const { return state_ == State::kAfterFinalCR || state_ == State::kDone; }
  bool TooLong() const { return state_ == State::kTooLong; }
  void Reset();

  uint32_t Status() const { return status_; }
  bool ContentLengthKnown() const { return contentLengthKnown_; }
  uint64_t ContentLength() const { return contentLength_; }
  bool Chunked() const { return chunked_; }
  bool ProxyKeepAlive() const { return proxyKeepAlive_; }
  // The number of header lines examined, status line included.
  size_t LineCount() const { return lineCount_; }

  base::UStringRef<base::UTF8> ServerChallenge() const;
  base::UStringRef<base::UTF8> ProxyChallenge() const;
  base::UStringRef<base::UTF8> Location() const;
  base::UStringRef<base::UTF8> Head() const;

 private:
  enum class State {
    kLine,          // inside the head
    kAfterFinalCR,  // the head ended with CR; an LF that follows still belongs to it
    kDone,
    kTooLong,
  };

  void ExamineLine(size_t begin, size_t end);
  void EndHead();

  HeaderHandler* handler_ = nullptr;
  State state_ = State::kLine;
  // The kind of the previous byte: 0 none or an ordinary byte, else the break byte.
  char previous_ = 0;
  size_t lineStart_ = 0;
  std::string head_;

  uint32_t status_ = 0;
  bool contentLengthKnown_ = false;
  uint64_t contentLength_ = 0;
  bool chunked_ = false;
  bool proxyKeepAlive_ = false;
  bool locationSeen_ = false;
  size_t lineCount_ = 0;
  std::string serverChallenge_;
  std::string proxyChallenge_;
  std::string location_;
};

}  // namespace orv::http
