#pragma once

// DelimitedStringLoop: the agent-wide walk over the items of a list kept as one text, its
// items separated by one delimiter byte (lists of relays, domains, subnets, hash
// algorithms and group names in settings and headers).
//
//   Start(text, separator, default)   the list is the text without leading and trailing
//                                     ASCII white space; an empty list takes the default
//   StartCommon(separator, default)   keeps the list (empty after construction), taking the
//                                     default only when it is empty
//   HasItems()                        whether anything of the list is left
//   GetStringItem()                   the current item: the list up to its first separator
//                                     (or all of it), without trailing blanks (0x20 only;
//                                     a tab before the separator stays); leading blanks stay
//   Next()                            drops the list up to and including the first
//                                     separator, then trims ASCII white space from both
//                                     ends of the rest; without a separator the list ends
//   GetAllStringItems()               the items that are left, in order, as owned texts
//
// So "a; b ;;c" yields "a", "b", "" and "c", and "a;" only "a" (the rest trims to empty).
// Bytes are compared one by one; the separator is one byte. A new loop is empty with the
// separator ";".
//
// A loop owns its list. A view from GetStringItem is valid until the next Start, StartCommon
// or Next. A loop is used by one thread at a time.
//
// Example:
//   DelimitedStringLoop loop;
//   loop.Start(U8(" sha256 ; sha1 "), ';');
//   for (; loop.HasItems(); loop.Next())
//     names.push_back(loop.GetStringItem());       // "sha256", "sha1"

#include <cstddef>
#include <vector>

#include "foundation/base/text/ustring.h"

namespace orv::base {

class DelimitedStringLoop {
 public:
  DelimitedStringLoop() = default;

  void Start(const UStringRef<UTF8>& text, unsigned char separator,
             const UStringRef<UTF8>& defaultText = UStringRef<UTF8>());
  void StartCommon(unsigned char separator,
                   const UStringRef<UTF8>& defaultText = UStringRef<UTF8>());

  bool HasItems() const { return begin_ < end_; }
  UStringRef<UTF8> GetStringItem() const;
  void Next();
  std::vector<CopiedUString<UTF8>> GetAllStringItems();

 private:
  // The list left to walk is [begin_, end_) of text_.
  void TakeTrimmed(std::size_t begin, std::size_t end);

  CopiedUString<UTF8> text_;
  std::size_t begin_ = 0;
  std::size_t end_ = 0;
  unsigned char separator_ = ';';
};

}  // namespace orv::base
