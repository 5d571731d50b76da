/*
 * Turns message headers into the channel's bytes and back. Composing goes from composeHeader()
 * through MsgHeaderBuf, whose writes all pass through Put() and its bounds check; a header that
 * does not fit ends in ProtocolError. Parsing is one left-to-right scan in parseHeader(), which
 * unescapes a value after its closing quote is found. Both directions must agree on the same three
 * escapes, held in EscapeOf() and in the table of unescapeValue().
 */
#include "relevance/engine/child_worker_message.h"

#include <cstring>

namespace orv::relevance_engine {

namespace ChildWorker {

namespace {

// Null means the byte is written as it is. The quote is escaped because parseHeader() ends a value
// at the next one, and "&" so that text already looking like an escape comes back unchanged:
// "&gt;" travels as "&amp;gt;".
const char* EscapeOf(char c) {
  switch (c) {
    case '&':
      return "&amp;";
    case '"':
      return "&quot;";
    case '>':
      return "&gt;";
    default:
      return nullptr;
  }
}

std::size_t Utf8SequenceLength(unsigned char lead) {
  if (lead < 0xC0)
    return 1;  // ASCII, or a stray continuation byte taken alone
  if (lead < 0xE0)
    return 2;
  if (lead < 0xF0)
    return 3;
  return 4;
}

}  // namespace

// The scan runs to the end instead of stopping at the first match, which makes the later of two
// equal names win. The pointer refers into `attributes` and is valid until that vector changes.
const std::string* MsgHeader::find(const char* attrName) const {
  const std::string* found = nullptr;
  for (const auto& attribute : attributes) {
    if (attribute.first == attrName)
      found = &attribute.second;
  }
  return found;
}

bool isInitialChar(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

bool isNextChar(unsigned char c) {
  return isInitialChar(c) || (c >= '0' && c <= '9') || c == '_';
}

bool nameIsValid(const char* begin, const char* end) {
  if (begin >= end || !isInitialChar(static_cast<unsigned char>(*begin)))
    return false;
  for (const char* p = begin + 1; p < end; ++p) {
    if (!isNextChar(static_cast<unsigned char>(*p)))
      return false;
  }
  return true;
}

bool MsgHeaderBuf::Put(const char* text, std::size_t length) {
  // Compares with the room left, which cannot wrap because size stays at or below 256. At size 250
  // a text of 7 bytes is refused whole, with nothing copied.
  if (length > kMaxHeaderBytes - size)
    return false;
  std::memcpy(bytes + size, text, length);
  size += length;
  return true;
}

bool MsgHeaderBuf::PutEscaped(const char* value, std::size_t length) {
  for (std::size_t i = 0; i < length; ++i) {
    const char* escape = EscapeOf(value[i]);
    if (escape ? !Put(escape, std::strlen(escape)) : !Put(value + i, 1))
      return false;
  }
  return true;
}

bool MsgHeaderBuf::Begin(const char* name, std::size_t length) {
  size = 0;
  return Put("<", 1) && Put(name, length);
}

bool MsgHeaderBuf::Add(const char* name, std::size_t nameLength, const char* value,
                       std::size_t valueLength) {
  return Put(" ", 1) && Put(name, nameLength) && Put("=\"", 2) && PutEscaped(value, valueLength) &&
         Put("\"", 1);
}

bool MsgHeaderBuf::AddTruncated(const char* name, std::size_t nameLength, const char* value,
                                std::size_t valueLength) {
  if (!(Put(" ", 1) && Put(name, nameLength) && Put("=\"", 2)))
    return false;
  // Room kept for the closing quote and "/>".
  constexpr std::size_t kClosing = 3;
  std::size_t i = 0;
  while (i < valueLength) {
    const std::size_t sequence = Utf8SequenceLength(static_cast<unsigned char>(value[i]));
    std::size_t need = 0;
    // Measures the whole sequence as it will be written before putting a byte of it. At size 247 a
    // quote needs 6 bytes and 247 + 6 + 3 = 256 still fits; at 248 the loop stops.
    for (std::size_t k = i; k < i + sequence && k < valueLength; ++k) {
      const char* escape = EscapeOf(value[k]);
      need += escape ? std::strlen(escape) : 1;
    }
    if (size + need + kClosing > kMaxHeaderBytes)
      break;
    // The length is clamped because the value may end inside a sequence. The result can be
    // ignored, as the check above has already proved the room.
    PutEscaped(value + i, sequence < valueLength - i ? sequence : valueLength - i);
    i += sequence;
  }
  return Put("\"", 1);
}

bool MsgHeaderBuf::Finish() {
  return Put("/>", 2);
}

void composeHeader(WhichProcess side, const MsgHeader& header, MsgHeaderBuf& out) {
  bool fits = out.Begin(header.name.data(), header.name.size());
  for (std::size_t i = 0; fits && i < header.attributes.size(); ++i) {
    const auto& attribute = header.attributes[i];
    fits = out.Add(attribute.first.data(), attribute.first.size(), attribute.second.data(),
                   attribute.second.size());
  }
  if (fits)
    fits = out.Finish();
  if (!fits) {
    const char* composed = reinterpret_cast<const char*>(out.Bytes());
    throw ProtocolError(side, __FILE__, __LINE__, composed, composed + out.Size());
  }
}

std::string escapeValue(const std::string& value) {
  std::string escaped;
  escaped.reserve(value.size());
  for (char c : value) {
    const char* escape = EscapeOf(c);
    if (escape)
      escaped += escape;
    else
      escaped += c;
  }
  return escaped;
}

// One pass that does not look again at what it produced, so "&amp;gt;" becomes "&gt;" and not ">".
std::string unescapeValue(const char* begin, const char* end) {
  static const struct {
    const char* text;
    std::size_t length;
    char byte;
  } kEscapes[] = {{"&amp;", 5, '&'}, {"&quot;", 6, '"'}, {"&gt;", 4, '>'}};
  std::string value;
  value.reserve(static_cast<std::size_t>(end - begin));
  for (const char* p = begin; p < end;) {
    bool replaced = false;
    if (*p == '&') {
      for (const auto& escape : kEscapes) {
        if (static_cast<std::size_t>(end - p) >= escape.length &&
            std::memcmp(p, escape.text, escape.length) == 0) {
          value += escape.byte;
          p += escape.length;
          replaced = true;
          break;
        }
      }
    }
    if (!replaced)
      value += *p++;
  }
  return value;
}

void parseHeader(WhichProcess side, const char* begin, const char* end, MsgHeader& header) {
  auto fail = [&](int line) { throw ProtocolError(side, __FILE__, line, begin, end); };

  // name := up to the first space or the end
  const char* p = begin;
  while (p < end && *p != ' ')
    ++p;
  if (!nameIsValid(begin, p))
    fail(__LINE__);
  // Filled aside and moved into `header` at the very end, so an error halfway leaves the caller's
  // header untouched.
  MsgHeader parsed;
  parsed.name.assign(begin, p);

  // attributes := { " " attrName "=" '"' value '"' }
  while (p < end) {
    ++p;  // the one space
    if (p == end)
      fail(__LINE__);
    const char* nameBegin = p;
    // Takes whatever stands before "=", spaces included; nameIsValid() below then refuses a name
    // such as "name ".
    while (p < end && *p != '=')
      ++p;
    if (p == end || p == nameBegin)
      fail(__LINE__);
    const char* nameEnd = p;
    ++p;  // "="
    if (p == end || *p != '"')
      fail(__LINE__);
    const char* valueBegin = ++p;
    while (p < end && *p != '"')
      ++p;
    if (p == end)
      fail(__LINE__);
    const char* valueEnd = p;
    ++p;  // the closing quote
    if (!nameIsValid(nameBegin, nameEnd))
      fail(__LINE__);
    if (p < end && *p != ' ')
      fail(__LINE__);
    parsed.attributes.emplace_back(std::string(nameBegin, nameEnd),
                                   unescapeValue(valueBegin, valueEnd));
  }
  header = std::move(parsed);
}

}  // namespace ChildWorker

}  // namespace orv::relevance_engine
