#include "foundation/base/text/delimited_string_loop.h"

#include "foundation/base/numbers/ascii.h"

namespace orv::base {

void DelimitedStringLoop::TakeTrimmed(std::size_t begin, std::size_t end) {
  const UTF8::Unit* p = text_.begin();
  while (begin < end && Ascii::WhiteSpace().Contains(p[begin]))
    ++begin;
  while (end > begin && Ascii::WhiteSpace().Contains(p[end - 1]))
    --end;
  begin_ = begin;
  end_ = end;
}

void DelimitedStringLoop::Start(const UStringRef<UTF8>& text, unsigned char separator,
                                const UStringRef<UTF8>& defaultText) {
  text_ = text;
  TakeTrimmed(0, text_.SizeInUnits());
  StartCommon(separator, defaultText);
}

void DelimitedStringLoop::StartCommon(unsigned char separator,
                                      const UStringRef<UTF8>& defaultText) {
  separator_ = separator;
  if (!HasItems()) {
    text_ = defaultText;
    begin_ = 0;
    end_ = text_.SizeInUnits();
  }
}

UStringRef<UTF8> DelimitedStringLoop::GetStringItem() const {
  const UTF8::Unit* p = text_.begin();
  std::size_t stop = begin_;
  while (stop < end_ && p[stop] != separator_)
    ++stop;
  while (stop > begin_ && p[stop - 1] == ' ')
    --stop;
  return UStringRef<UTF8>(p + begin_, p + stop);
}

void DelimitedStringLoop::Next() {
  const UTF8::Unit* p = text_.begin();
  std::size_t at = begin_;
  while (at < end_ && p[at] != separator_)
    ++at;
  if (at == end_)
    begin_ = end_;
  else
    TakeTrimmed(at + 1, end_);
}

std::vector<CopiedUString<UTF8>> DelimitedStringLoop::GetAllStringItems() {
  std::vector<CopiedUString<UTF8>> items;
  for (; HasItems(); Next())
    items.emplace_back(GetStringItem());
  return items;
}

}  // namespace orv::base
