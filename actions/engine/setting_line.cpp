#include "actions/engine/setting_line.h"

#include "foundation/base/text/text_ops.h"
#include "foundation/base/time/time_text.h"
#include "foundation/files/percent_coding.h"
#include "foundation/settings/protected_settings.h"

using namespace orv::script;
using namespace orv::base;
using namespace orv::settings;
using namespace orv::files;

namespace orv::action_engine {

namespace {

using Text = UStringRef<UTF8>;

const uint8_t* End(const Text& t) {
  return t.begin() + t.SizeInUnits();
}

// The "=" after the name, or the end of the text.
const uint8_t* EqualsAfter(const Text& text, const Text& name) {
  return Find(Text(End(name), End(text)), uint8_t('='));
}

bool IsProtectedSettingName(const Text& name) {
  const ClientObfSettingMapping& map = ClientObfSettingMapping::The();
  if (map.DoesRequireObfuscation(name))
    return true;
  AutoUString<UTF8> decoded = PercentDecodeUTF8(name);
  return map.DoesRequireObfuscation(decoded.Ref());
}

}  // namespace

const char* ReadSettingItem(const UStringRef<UTF8>& text, bool remove, SettingLineParts& parts,
                            ArgParser& rest) {
  rest = ArgParser();
  parts.name = rest.GetFirstArg(text, false);
  if (parts.name.SizeInUnits() == 0)
    return "Missing setting name";
  if (remove)
    return nullptr;
  const uint8_t* equals = EqualsAfter(text, parts.name);
  if (equals == End(text))
    return "Missing setting value";
  rest = ArgParser(Text(equals + 1, End(text)));
  parts.value = rest.GetNextArg(false);
  return nullptr;
}

const char* ReadSettingTarget(ArgParser& rest, SettingLineParts& parts) {
  if (rest.GetNextArg(false) != U8("on"))
    return "Missing 'on' keyword";
  const Text date = rest.GetNextArg(false);
  if (date.SizeInUnits() == 0)
    return "Missing effective date";
  try {
    parts.date = Instant(TextToTime(date));
  } catch (...) {
    return "Invalid effective date";
  }
  if (rest.GetNextArg(false) != U8("for"))
    return "Missing 'for' keyword";
  const Text target = rest.GetNextArg(false);
  if (target.SizeInUnits() == 0)
    return "syntax error";
  if (target == U8("client")) {
    parts.target = SettingLineParts::kClient;
  } else if (target == U8("site")) {
    parts.target = SettingLineParts::kSite;
    parts.siteUrl = rest.GetNextArg(false);
  } else if (target == U8("current")) {
    if (rest.GetNextArg(false) != U8("site"))
      return "Missing 'site' keyword";
    parts.target = SettingLineParts::kCurrentSite;
  } else {
    return "Invalid command syntax";
  }
  return nullptr;
}

AutoUString<UTF8> ShownSettingText(const UStringRef<UTF8>& text, const UStringRef<UTF8>& marker) {
  SettingLineParts parts;
  ArgParser rest;
  if (ReadSettingItem(text, false, parts, rest) != nullptr || parts.value.SizeInUnits() == 0 ||
      !IsProtectedSettingName(parts.name))
    return MakeUString(text);
  return Text(text.begin(), parts.value.begin()) + marker + Text(End(parts.value), End(text));
}

}  // namespace orv::action_engine
