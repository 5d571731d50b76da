#pragma once

// The bytes of the co-process channel: the parent (the agent) writes into the child's
// standard input and reads its standard output, over two anonymous pipes.
//
// Header syntax (ASCII, at most 256 bytes from "<" to ">" inclusive, one write each):
//   "<" name { " " attrName "=" '"' value '"' } "/>"
// Names: an ASCII letter, then letters, digits and "_"; case-sensitive. Exactly one
// space before each attribute and no other white space anywhere. A reader that meets an
// attribute twice keeps the later value. Numbers are unsigned decimal (0..4294967295),
// booleans "true" or "false".
//
// Values are escaped, so that any text (an error's debug text above all) survives:
//   "&" -> "&amp;"   '"' -> "&quot;"   ">" -> "&gt;"
// and the reader turns these three back; any other "&" is read as it is. A value
// without those three bytes is written unchanged. The 256-byte limit counts the
// escaped bytes.
//
// Raw data follows some exchange steps with no framing: exactly the bytes a "size"
// attribute announced, at most 65536 per chunk.
//
// Exchanges (P parent, C child; every step waits for the answer):
//   start     C "initSuccess"; P "config" wasIdle idleTimeout; C "gotConfig"
//   setting   P "set" name value; C "setOK" (or "error")
//   request   per chunk: P "requestMsgChunk" size last; C "waitingForChunk" or
//             "waitingForLastChunk"; P data; C "gotChunk" or "gotLastChunk"
//   response  repeat: P "fetchResponse"; C "responseReady" size last; then, when size
//             is above 0, P "sendResponseChunk"; C data; until last is "true"
//   end       P "<die/>"; C "<bye/>"    (both exactly 6 bytes)
//   idle end  a child idle for its idle time-out writes "<bye/>" unprompted and ends
//   failure   C "error" type file line debugInfo instead of the expected answer
//
// An empty response chunk ("responseReady" with size "0") is complete in itself: the
// parent sends no "sendResponseChunk" for it and no data follows; with last "true" the
// child is idle again at once, ready for a request, a setting or "<die/>". Only the
// final chunk may be empty; the parent rejects an empty non-final one.
//
// This header holds the pure parts: MsgHeader, the composer and the parser.
//
// Threads: plain values and pure functions.
//
// Example:
//   ChildWorker::MsgHeader h("set");
//   h.addAttribute("name", "idleTimeout");
//   h.addAttribute("value", "5000");
//   ChildWorker::MsgHeaderBuf buf;
//   ChildWorker::composeHeader(ChildWorker::Parent, h, buf);
//   // buf holds <set name="idleTimeout" value="5000"/>

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

#include "relevance/engine/child_worker_errors.h"

namespace orv::relevance_engine {

namespace ChildWorker {

constexpr std::size_t kMaxHeaderBytes = 256;
constexpr unsigned long kMaxChunkBytes = 65536;
// "<die/>" and "<bye/>" travel as raw bytes.
constexpr char kDieBytes[] = "<die/>";
constexpr char kByeBytes[] = "<bye/>";
constexpr std::size_t kDieByeLength = 6;

class MsgHeader {
 public:
  MsgHeader() = default;
  explicit MsgHeader(std::string messageName) : name(std::move(messageName)) {}

  void clear() {
    name.clear();
    attributes.clear();
  }
  void addAttribute(const char* attrName, const char* value) {
    attributes.emplace_back(attrName, value);
  }
  void addAttribute(const std::string& attrName, const std::string& value) {
    attributes.emplace_back(attrName, value);
  }
  void addAttribute(const char* nameBegin, const char* nameEnd, const char* valueBegin,
                    const char* valueEnd) {
    attributes.emplace_back(std::string(nameBegin, nameEnd), std::string(valueBegin, valueEnd));
  }
  const std::string& getName() const { return name; }
  // The last value given for the name, or null.
  const std::string* find(const char* attrName) const;

  std::string name;
  std::vector<std::pair<std::string, std::string>> attributes;
};

bool isInitialChar(unsigned char c);
bool isNextChar(unsigned char c);
bool nameIsValid(const char* begin, const char* end);

// A header composed in place, without allocation (so that a forked process can report
// a failed start). Add... returns false when the bytes no longer fit; the buffer then
// holds what fitted and must not be sent.
class MsgHeaderBuf {
 public:
  bool Begin(const char* name, std::size_t length);
  bool Add(const char* name, std::size_t nameLength, const char* value, std::size_t valueLength);
  // The last attribute: as much of the value as fits before the closing "/>", cut
  // before an escape or a UTF-8 sequence that would not fit whole.
  bool AddTruncated(const char* name, std::size_t nameLength, const char* value,
                    std::size_t valueLength);
  bool Finish();

  const unsigned char* Bytes() const { return bytes; }
  std::size_t Size() const { return size; }

 private:
  bool Put(const char* text, std::size_t length);
  bool PutEscaped(const char* value, std::size_t length);

  unsigned char bytes[kMaxHeaderBytes];
  std::size_t size = 0;
};

// Composes the whole header; ProtocolError (debug text: the bytes composed so far)
// when it is longer than 256 bytes.
void composeHeader(WhichProcess side, const MsgHeader& header, MsgHeaderBuf& out);

// Parses a header text (the bytes between "<" and "/>"); ProtocolError with the text
// on any syntax error, leaving `header` unchanged.
void parseHeader(WhichProcess side, const char* begin, const char* end, MsgHeader& header);

std::string escapeValue(const std::string& value);
std::string unescapeValue(const char* begin, const char* end);

}  // namespace ChildWorker

}  // namespace orv::relevance_engine
