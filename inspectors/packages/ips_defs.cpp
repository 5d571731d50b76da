/*
 * Cuts action and setting texts into parts and parses a JSON file under a monitor that can
 * interrupt the reading. The action splits rest on one scan for separators outside quotes: the
 * general split cuts at every offset it gives, the key and value split only at the first, and the
 * keyword split runs the general one and then the key split on each piece. Setting texts use
 * ConstData's own Split and pass it no quote set. The action splits hand out views into the
 * caller's text, while a setting keeps copies.
 */
#include "inspectors/packages/ips_defs.h"

#include "foundation/base_services/monitoring_file_reader.h"
#include "foundation/files/open_file.h"
#include "inspectors/packages/internal/images_views.h"
#include "relevance/engine/evaluation_interface.h"

namespace orv::packages {

using namespace orv::relevance_engine;
using namespace orv::base;
using namespace orv::base_services;
using namespace orv::files;

namespace {

bool Escaped(ConstData text, std::uint64_t i, unsigned char escape) {
  return i > 0 && text[i - 1] == escape;
}

// The piece trimmed (with trim) and without one pair of equal quote bytes around it (with
// stripQuotes), trimmed again inside.
ConstData Unquoted(ConstData piece, bool trim, ConstData quotes, bool stripQuotes) {
  if (trim)
    piece = TrimAsciiWhitespace(piece);
  // A lone quote byte is both first and last, so the length test leaves it in place; it also keeps
  // piece[0] off an empty view.
  if (stripQuotes && piece.Length() >= 2 && piece[0] == piece[piece.Length() - 1] &&
      quotes.Contains(piece[0])) {
    piece = ConstData(piece.Start() + 1, piece.End() - 1);
    if (trim)
      piece = TrimAsciiWhitespace(piece);
  }
  return piece;
}

}  // namespace

std::vector<std::uint64_t> OpaqueQuotesPositionsOf(ConstData text, ConstData separator,
                                                   ConstData quotes, unsigned char escape) {
  std::vector<std::uint64_t> positions;
  const std::uint64_t n = text.Length();
  const std::uint64_t s = separator.Length();
  // An empty separator would match without moving i, and the loop below would never end.
  if (s == 0 || n == 0 || s > n)
    return positions;
  bool open = false;
  // Only the byte that opened a stretch can close it, so another byte of the quote set is plain
  // content inside.
  unsigned char closing = 0;
  std::uint64_t i = 0;
  // This bound keeps text[i + j] in range for every j below s.
  while (i + s <= n) {
    const unsigned char b = text[i];
    if (open) {
      if (b == closing && !Escaped(text, i, escape))
        open = false;
      ++i;
      continue;
    }
    if (quotes.Contains(b) && !Escaped(text, i, escape)) {
      open = true;
      closing = b;
      ++i;
      continue;
    }
    std::uint64_t j = 0;
    for (; j < s; ++j) {
      const unsigned char c = text[i + j];
      // An unescaped quote inside the candidate opens a stretch: resume scanning there.
      if (j > 0 && quotes.Contains(c) && !Escaped(text, i + j, escape))
        break;
      if (c != separator[j])
        break;
    }
    // The full match has to be tested first: at the end of the text i + j then equals n, which the
    // next branch would read. Moving on by s keeps matches apart, so "::" in a::b::::c gives 1, 4
    // and 6, not 5.
    if (j == s) {
      positions.push_back(i);
      i += s;
    } else if (j > 0 && quotes.Contains(text[i + j]) && !Escaped(text, i + j, escape)) {
      // Stops on the quote, not past it, so that the next round opens the stretch.
      i += j;
    } else {
      // Moves one byte, not j, because a match can begin inside the failed candidate: aab in aaab
      // fails at 0 and matches at 1.
      ++i;
    }
  }
  return positions;
}

std::vector<ConstData> ips_splitting_settings_utils::SplitConstOpaqueQuotes(
    ConstData text, ConstData separator, bool trim, bool keepEmpty, ConstData quotes,
    unsigned char escape, bool stripQuotes) {
  // This path skips both Unquoted and keepEmpty: enclosing quotes stay, and an empty text still
  // gives one empty piece.
  if (separator.IsEmpty() || separator.Length() > text.Length())
    return {trim ? TrimAsciiWhitespace(text) : text};
  std::vector<ConstData> pieces;
  auto add = [&](ConstData piece) {
    piece = Unquoted(piece, trim, quotes, stripQuotes);
    if (!piece.IsEmpty() || keepEmpty)
      pieces.push_back(piece);
  };
  const unsigned char* from = text.Start();
  for (std::uint64_t p : OpaqueQuotesPositionsOf(text, separator, quotes, escape)) {
    add(ConstData(from, text.Start() + p));
    from = text.Start() + p + separator.Length();
  }
  // The text after the last separator, or all of it when no separator was found.
  add(ConstData(from, text.End()));
  return pieces;
}

bool ips_splitting_settings_utils::SplitEquals(ConstData text, ConstData& key, ConstData& value) {
  const std::vector<std::uint64_t> at =
      OpaqueQuotesPositionsOf(text, ConstData("="), Quotes(), kEscape);
  if (at.empty()) {
    key = text;
    value = ConstData();
    return false;
  }
  // Everything after the first "=" is the value, later "=" and quoted stretches inside it
  // included; only quotes around the whole value are dropped.
  const unsigned char* cut = text.Start() + at.front();
  key = Unquoted(ConstData(text.Start(), cut), true, Quotes(), true);
  value = Unquoted(ConstData(cut + 1, text.End()), true, Quotes(), true);
  return true;
}

std::string ips_splitting_settings_utils::SplitKeywordEqualsValues(
    ConstData text, std::map<std::string, std::vector<ConstData>>& attributes,
    ConstData separator) {
  if (text.IsEmpty())
    return std::string();
  std::vector<ConstData> pieces =
      SplitConstOpaqueQuotes(text, separator, true, false, Quotes(), kEscape, true);
  // A single word is not reported as a keyword. The test also guarantees that front() below has a
  // piece to return.
  if (pieces.size() <= 1)
    return std::string();
  // The first piece takes part too: "k=v name=x" returns "k=v" and also stores v under k.
  for (ConstData piece : pieces) {
    ConstData key, value;
    if (SplitEquals(piece, key, value))
      attributes[MakeString(key)].push_back(value);
  }
  return MakeString(pieces.front());
}

ips_setting_pieces::ips_setting_pieces(ConstData section, ConstData name, ConstData value)
    : section_(MakeString(section)), name_(MakeString(name)), value_(MakeString(value)) {
  // Built in the body because full_ is declared before the parts and would be initialized ahead of
  // them.
  full_ = section_.empty() ? name_ + "=" + value_ : "[" + section_ + "]." + name_ + "=" + value_;
}

// setting := "[" section "]." name "=" value
void ips_setting_pieces::LoadFromString(ConstData text) {
  *this = ips_setting_pieces();
  full_ = MakeString(text);
  // The pieces below are views into full_, so it must stay unchanged until the fields are copied.
  const ConstData whole(full_.data(), full_.size());
  std::vector<ConstData> equals = whole.Split(ConstData("="), true, true);
  // A value may itself hold "=" (an origin with a query): it runs to the end.
  if (equals.size() >= 2)
    value_ = MakeString(ViewFromTo(equals[1], equals.back()));
  // Only the text before the first "=" is searched, so a "]." in the value cuts nothing.
  std::vector<ConstData> head = equals.front().Split(ConstData("]."), true, true);
  ConstData section = head.front();
  if (!section.IsEmpty())
    section = ConstData(section.Start() + 1, section.End());
  section_ = MakeString(section);
  std::vector<ConstData> around = section.Split(ConstData("_"), true, true);
  if (!around.empty()) {
    prefix_ = MakeString(around.front());
    if (around.size() >= 2)
      suffix_ = MakeString(ViewFromTo(around[1], around.back()));
  }
  if (head.size() >= 2)
    name_ = MakeString(ViewFromTo(head[1], head.back()));
}

namespace {
// Holds nothing: it forwards to the calling thread's interruption check.
class InterruptionMonitor : public RepetitiveOperationMonitor {
 public:
  void CheckOperation() const override { Check_For_Inspector_Interruption(); }
};
}  // namespace

SharingPtr<JSONValue> MonitoredParseJSONToTree(const FileLocation& location) {
  static const InterruptionMonitor monitor;
  files::UnixPlatform::FileReadingPath path(location, false);
  MonitoringFileReader reader(path, 0, monitor);
  return ParseJSONToTree(reader);
}

}  // namespace orv::packages
