// IPS action and setting texts as the catalog and configuration readers split them
// (inspectors/packages/ips_defs.h). Checks:
// - splitting raises nothing, and every piece and attribute value is a view inside the text;
// - separator positions ascend without overlap and each holds the separator;
// - a setting keeps the whole text and its value is a suffix of it.
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "inspectors/packages/ips_defs.h"

using namespace orv::packages;
using namespace orv::base;

using fuzz::Check;

namespace {

bool Inside(ConstData part, ConstData text) {
  if (part.Start() == nullptr)
    return true;
  return part.Start() >= text.Start() && part.End() <= text.End() && part.Start() <= part.End();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string input(reinterpret_cast<const char*>(data), size);
  const ConstData text(input.data(), input.size());

  for (const char* sep : {" ", "=", "]."}) {
    const ConstData separator(sep, std::char_traits<char>::length(sep));
    std::vector<std::uint64_t> positions =
        OpaqueQuotesPositionsOf(text, separator, ips_splitting_settings_utils::Quotes(),
                                ips_splitting_settings_utils::kEscape);
    std::uint64_t next = 0;
    for (std::uint64_t p : positions) {
      Check(p >= next && p + separator.Length() <= text.Length(), "position out of order", sep,
            std::to_string(p));
      Check(ConstData(text.Start() + p, separator.Length()) == separator,
            "no separator at a position", sep, std::to_string(p));
      next = p + separator.Length();
    }
    for (ConstData piece : ips_splitting_settings_utils::SplitConstOpaqueQuotes(
             text, separator, true, true, ips_splitting_settings_utils::Quotes(),
             ips_splitting_settings_utils::kEscape, true))
      Check(Inside(piece, text), "piece outside the text", sep, MakeString(piece));
  }

  std::map<std::string, std::vector<ConstData>> attributes;
  std::string keyword =
      ips_splitting_settings_utils::SplitKeywordEqualsValues(text, attributes, ConstData(" "));
  Check(keyword.size() <= input.size(), "keyword longer than the text", keyword);
  for (const auto& [name, values] : attributes)
    for (ConstData v : values)
      Check(Inside(v, text), "value outside the text", name, MakeString(v));

  ips_setting_pieces setting;
  setting.LoadFromString(text);
  Check(setting.FullSetting() == input, "setting lost its text", input, setting.FullSetting());
  const std::string& value = setting.SettingValue();
  Check(value.size() <= input.size() && input.find(value) != std::string::npos,
        "value not in the text", input, value);
  return 0;
}
