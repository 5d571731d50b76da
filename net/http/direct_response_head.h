#pragma once

// The response-head scanner of the direct HTTP path.
//
// The exchange reads a response in blocks and feeds each block to CheckHeaders until the
// head is complete. The scanner keeps the head's text and picks out, as lines finish, the
// few fields the exchange itself acts on: the status, Content-Length, Transfer-Encoding,
// Proxy-Connection, the two authentication challenges and Location.
//
// Reading rules:
// - Lines end with CR LF, a bare LF or a bare CR. The head ends at the first empty line.
//   When that line ends with CR LF, its LF is consumed too, also when it only arrives at
//   the start of the next block: after a head that ended on a block's last byte, call
//   CheckHeaders once more with the next block; it consumes that LF if it is there and
//   returns 1 again, so the body starts at the position it gives.
// - Field names compare without regard to ASCII case. A value begins after the colon and
//   any blanks that follow it ("content-length:12" reads 12).
// - The status is the number after the first token of line 0 when that line begins with
//   "HTTP/" (any case).
// - Content-Length must be decimal digits (blanks around them allowed) that fit 64 bits;
//   repeated fields must agree. Anything else raises ResponseHeadInvalid, since a body
//   length the server cannot state is not one the agent may guess.
// - Transfer-Encoding is chunked when its last coding is "chunked" (any case); a later
//   field decides anew.
// - Proxy-Connection: keep-alive when the value begins with "Keep-Alive" (any case).
// - WWW-Authenticate and Proxy-Authenticate: each value, from after the blanks to the end
//   of its line including the first byte of its line break, is converted from the local
//   8-bit encoding and appended, so repeated challenges arrive as one text whose values each
//   end with that byte.
// - Location: the value without its line break, appended unchanged.
// - A head longer than maximumHeadBytes raises ResponseHeadTooLong: a peer that never ends
//   its head must not take the agent's memory.
//
// The kept head (Head()) is every line, status line included, followed by the first byte
// of its line break (the CR of a CR LF). Field names are lower-cased in it; the status line
// and the values keep their case, since server names, relay chains and paths travel in
// them. This is the text handed to HttpHandlerBase::ProcessResponseHeader.
//
// One scanner reads one response; Reset makes it ready for the next. Not thread-safe.
//
// Example:
//   DirectResponseHeadScanner scanner;
//   DirectHeadResults results;
//   const unsigned char* position; std::size_t rest;
//   while (scanner.CheckHeaders(results, block, length, position, rest) == 0) block = ...;
//   // results.status, results.contentLength ...; body bytes: [position, position + rest)

#include <cstddef>
#include <cstdint>
#include <string>

#include "foundation/base/errors/debuggable_exception.h"
#include "foundation/base/text/ustring.h"

namespace orv::http {

class ResponseHeadTooLong : public base::DebuggableException {};
class ResponseHeadInvalid : public base::DebuggableException {};

struct DirectHeadResults {
  unsigned status = 0;
  unsigned long long contentLength = 0;
  bool hasContentLength = false;
  bool chunked = false;
  bool proxyKeepAlive = false;
  base::CopiedUString<base::UTF8> wwwAuthenticate;
  base::CopiedUString<base::UTF8> proxyAuthenticate;
  base::CopiedUString<base::UTF8> location;
};

class DirectResponseHeadScanner {
 public:
  static constexpr std::size_t maximumHeadBytes = 1024 * 1024;

  // Scans block[0, length). Returns 1 when the head is complete: position is just after the
  // empty line that ends it and unconsumed counts the block's bytes from there. Returns 0
  // when the block was used up first (position at its end, unconsumed 0).
  int CheckHeaders(DirectHeadResults& results, const unsigned char* block, std::size_t length,
                   const unsigned char*& position, std::size_t& unconsumed);

  bool Complete() const { return complete_; }
  // The kept head; a view into the scanner, valid until the next CheckHeaders or Reset.
  base::UStringRef<base::UTF8> Head() const;
  // The number of lines finished so far (the status line is line 0).
  std::size_t LineCount() const { return lineCount_; }

  void Reset();

 private:
  void AddToHeaderLine(unsigned char byte);
  void ExamineLine(DirectHeadResults& results, std::size_t start);

  std::string head_;
  std::size_t lineCount_ = 0;
  std::size_t lineStart_ = 0;
  unsigned char lastByte_ = 0;
  bool complete_ = false;
  bool awaitingLineFeed_ = false;
};

}  // namespace orv::http
