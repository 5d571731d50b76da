#include "actions/script/arg_parser.h"

namespace orv::script {

using namespace orv::base;

UStringRef<UTF8> ArgParser::GetFirstArg(const UStringRef<UTF8>& text, bool keepQuotes) {
  cursor_ = text.begin();
  end_ = text.begin() + text.SizeInUnits();
  return GetNextArg(keepQuotes);
}

bool ArgParser::IsWhiteSpace() const {
  return cursor_ < end_ && IsArgWhiteSpace(*cursor_);
}

UStringRef<UTF8> ArgParser::GetNextArg(bool keepQuotes) {
  while (cursor_ < end_ && IsArgWhiteSpace(*cursor_))
    ++cursor_;
  const uint8_t* start = cursor_;
  if (cursor_ >= end_)
    return UStringRef<UTF8>(start, start);

  if (keepQuotes) {
    bool quoted = false;
    while (cursor_ < end_) {
      uint8_t c = *cursor_;
      if (quoted) {
        if (c == '\\' && cursor_ + 1 < end_ && cursor_[1] == '"') {
          cursor_ += 2;
          continue;
        }
        if (c == '"')
          quoted = false;
        ++cursor_;
        continue;
      }
      if (IsArgWhiteSpace(c))
        break;
      if (c == '"')
        quoted = true;
      ++cursor_;
    }
    return UStringRef<UTF8>(start, cursor_);
  }

  // Quotes removed: a quote anywhere in the word restarts the argument after it and runs
  // it to the closing quote, which is consumed.
  while (cursor_ < end_ && !IsArgWhiteSpace(*cursor_)) {
    if (*cursor_ == '"') {
      const uint8_t* inner = ++cursor_;
      while (cursor_ < end_ && *cursor_ != '"')
        ++cursor_;
      const uint8_t* innerEnd = cursor_;
      if (cursor_ < end_)
        ++cursor_;
      return UStringRef<UTF8>(inner, innerEnd);
    }
    ++cursor_;
  }
  return UStringRef<UTF8>(start, cursor_);
}

}  // namespace orv::script
