// The unescaping and escaping of HTML text (inspectors/markup/html_escaping.h).
//
// The input is the text. Checks:
// - unescaping fails only with InvalidTextEncoding, and then the text holds a numeric
//   reference ("&#"), since nothing else can be refused;
// - unescaping never lengthens the text, and a text without "&" comes back unchanged;
// - escaping leaves no '<', '>' or '"', and keeps every byte that needs no escaping;
// - escaping gives what the rules read one byte at a time give, of the whole text and of a
//   view of all but its last byte (where an '&' at the view's end is followed by no byte);
// - unescaping the escaped text gives the text back when it holds no "&#" (escaping keeps
//   numeric references as they are).
#include <cstddef>
#include <cstdint>
#include <exception>
#include <string>

#include "foundation/base/text/transcode.h"
#include "fuzz/fuzz_support.h"
#include "inspectors/markup/html_escaping.h"
#include "testing/inspectors/html_escaping_reference.h"

using namespace orv::markup;
using namespace orv::relevance_engine;
using namespace orv::base;

namespace {

std::string Str(const inspector_string& s) {
  return std::string(s.Begin(), s.End());
}

using html_escaping_reference::EscapedByteByByte;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string input = fuzz::Bytes(data, size);
  inspector_string text = MarkupString(data, data + size);
  bool hasNumeric = input.find("&#") != std::string::npos;
  try {
    std::string unescaped = Str(HTMLUnescaped(text));
    fuzz::Check(unescaped.size() <= input.size(), "unescape: the text grew", input, unescaped);
    if (input.find('&') == std::string::npos)
      fuzz::CheckEqual(unescaped, input, "unescape: a text without '&' changed");
  } catch (const InvalidTextEncoding&) {
    fuzz::Check(hasNumeric, "unescape: refused a text without a numeric reference", input);
  }
  std::string escaped = Str(EscapedHTML(text));
  fuzz::Check(escaped.find_first_of("<>\"") == std::string::npos,
              "escape: a character that ends markup is left", input, escaped);
  fuzz::Check(escaped.size() >= input.size(), "escape: the text shrank", input, escaped);
  if (!hasNumeric)
    fuzz::CheckEqual(Str(HTMLUnescaped(EscapedHTML(text))), input,
                     "escape: unescaping the escaped text differs");
  fuzz::CheckEqual(escaped, EscapedByteByByte(input), "escape: differs from the rules");
  if (size > 0) {
    // The view's end, as a character position: the last byte's character, counted as
    // strings count them.
    std::uint64_t last = MarkupString(data, data + size - 1).EndCharacter();
    inspector_string view(text.Text(), 0, last, 0, size - 1);
    fuzz::CheckEqual(Str(EscapedHTML(view)), EscapedByteByByte(input.substr(0, size - 1)),
                     "escape: a view differs from the rules");
  }
  return 0;
}
