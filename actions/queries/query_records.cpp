#include "actions/queries/query_records.h"

#include <algorithm>

#include "foundation/base/bytes/binary_serialization.h"
#include "foundation/base/text/text_receivers.h"
#include "foundation/base/text/ustring.h"
#include "foundation/files/percent_coding.h"

namespace orv::queries {

using namespace orv::base;

std::string PercentEncodeAnswer(const std::string& text, bool encodeHigh) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    const auto b = static_cast<unsigned char>(c);
    if (b < 0x20 || b == 0x25 || b == 0x7F || (encodeHigh && b >= 0x80)) {
      out += '%';
      out += kHex[b >> 4];
      out += kHex[b & 0xF];
    } else {
      out += c;
    }
  }
  return out;
}

bool RecentQueryIds::SkipDuplicate(std::uint32_t id) {
  // Empty slots are no id at all: a first query numbered 0 is not a repeat.
  if (std::find(slots_.begin(), slots_.end(), std::optional<std::uint32_t>(id)) != slots_.end())
    return true;
  slots_[written_ % kSlots] = id;
  ++written_;
  return false;
}

namespace {

UStringRef<UTF8> View(const std::string& s) {
  const auto* p = reinterpret_cast<const std::uint8_t*>(s.data());
  return UStringRef<UTF8>(p, p + s.size());
}

// Characters of UTF-8 text (bytes that do not continue a sequence).
std::size_t CharacterCount(const std::string& text) {
  return static_cast<std::size_t>(std::count_if(text.begin(), text.end(), [](char c) {
    return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  }));
}

// The first n characters of UTF-8 text.
std::string FirstCharacters(const std::string& text, std::size_t n) {
  std::size_t seen = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) {
      if (seen == n)
        return text.substr(0, i);
      ++seen;
    }
  }
  return text;
}

// The escapes of an answer line read back; one that is malformed or cut short by the line's
// end stays as it stood.
std::string DecodeAnswerText(const std::string& text) {
  std::string out(text.size(), '\0');
  files::URLDecoder decoder;
  ConstBuffer in(reinterpret_cast<const unsigned char*>(text.data()),
                 reinterpret_cast<const unsigned char*>(text.data()) + text.size());
  auto* start = reinterpret_cast<unsigned char*>(out.data());
  Buffer room(start, start + out.size());
  decoder(in, room);
  decoder.Flush(room);
  out.resize(std::size_t(room.Position() - start));
  return out;
}

}  // namespace

std::string EncodeQueryRequest(const QueryRequest& request) {
  std::string bytes;
  StringReceiver out(bytes);
  DataSerialize(out, View(request.question));
  DataSerialize(out, request.workTime);
  DataSerialize(out, request.sleepTime);
  DataSerialize(out, request.interruptSeconds);
  DataSerialize(out, request.maximumQueryTime);
  DataSerialize(out, View(request.inspectorBlacklist));
  return bytes;
}

bool ParseQueryAnswer(const std::string& text, bool encodeHigh, QuestionAnswer& answer) {
  bool anyError = false;
  std::size_t at = 0;
  while (at <= text.size()) {
    std::size_t end = text.find_first_of("\r\n", at);
    if (end == std::string::npos)
      end = text.size();
    const std::string line = text.substr(at, end - at);
    // CR LF, a lone CR or a lone LF end a line.
    at = end + 1;
    if (end < text.size() && text[end] == '\r' && at < text.size() && text[at] == '\n')
      ++at;
    if (line.empty()) {
      if (end >= text.size())
        break;
      continue;
    }
    if (line.size() <= 2) {
      answer.values.emplace_back(true, PercentEncodeAnswer(line, encodeHigh));
      anyError = true;
      continue;
    }
    bool error = line[0] == 'E';
    // The co-process escapes a value's line breaks, zero bytes and "%" so that each value
    // is one line; the value itself is what is limited and encoded for the report.
    std::string value = DecodeAnswerText(line.substr(3));
    if (value.size() > kAnswerValueLimit && CharacterCount(value) > kAnswerValueLimit) {
      value = FirstCharacters(value, kAnswerValueLimit - 3) + "...";
      error = true;
    }
    answer.values.emplace_back(error, PercentEncodeAnswer(value, encodeHigh));
    anyError = anyError || error;
  }
  return anyError;
}

}  // namespace orv::queries
