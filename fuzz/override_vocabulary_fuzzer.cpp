// The override vocabulary (actions/script/overrides.h): any bytes as an override block's
// keyword line, and as a disposition setting.
//
// Checks:
// - Lookup consumes no more than the line, and nothing exactly when no keyword matched;
// - the value belongs to the keyword's own values, or is VAL_INVALID;
// - a timeout number is set only with VAL_TIMEOUT_GIVEN; value text only for names and
//   passwords;
// - GetDispositionValue answers abandon, terminate or invalid, consuming within the text.
#include <cstddef>
#include <cstdint>
#include <string>

#include "actions/script/overrides.h"
#include "fuzz/fuzz_support.h"

using namespace orv::script;
using namespace orv::base;

namespace {

bool ValueOfKeyword(Overrides::KeywordEnum k, Overrides::ValueEnum v) {
  using O = Overrides;
  if (v == O::VAL_INVALID)
    return true;
  switch (k) {
    case O::KW_COMPLETION:
      return v <= O::VAL_COMPLETION_JOB;
    case O::KW_PRIORITY:
      return v == O::VAL_PRIORITY_NORMAL || v == O::VAL_PRIORITY_LOW;
    case O::KW_HIDDEN:
      return v == O::VAL_HIDDEN_FALSE || v == O::VAL_HIDDEN_TRUE;
    case O::KW_DETACHED:
      return v == O::VAL_DETACHED_FALSE || v == O::VAL_DETACHED_TRUE;
    case O::KW_RUNAS:
      return v >= O::VAL_RUNAS_AGENT && v <= O::VAL_RUNAS_LOCALUSER;
    case O::KW_USER:
      return v >= O::VAL_USER_EMPTY && v <= O::VAL_USER_INVALID;
    case O::KW_TARGETUSER:
      return v >= O::VAL_TARGETUSER_EMPTY && v <= O::VAL_TARGETUSER_INVALID;
    case O::KW_PASSWORD:
      return v >= O::VAL_PASSWORD_REQUIRED && v <= O::VAL_PASSWORD_GIVEN &&
             v != O::VAL_PASSWORD_NONE;
    case O::KW_ASADMIN:
      return v >= O::VAL_ASADMIN_TRUE && v <= O::VAL_ASADMIN_EMPTY;
    case O::KW_TIMEOUT_SECONDS:
      return v == O::VAL_TIMEOUT_EMPTY || v == O::VAL_TIMEOUT_GIVEN;
    case O::KW_DISPOSITION:
      return v == O::VAL_DISPOSITION_ABANDON || v == O::VAL_DISPOSITION_TERMINATE;
    default:
      return false;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using O = Overrides;
  std::string input = fuzz::Bytes(data, size);
  const uint8_t* begin = reinterpret_cast<const uint8_t*>(input.data());
  UStringRef<UTF8> line(begin, begin + input.size());
  for (ActionShellParser::CommandType command :
       {ActionShellParser::CMD_RUN, ActionShellParser::CMD_WAIT}) {
    O::KeywordEnum keyword;
    O::ValueEnum value;
    CopiedUString<UTF8> text;
    uint32_t number;
    size_t consumed = O::Lookup(command, line, keyword, value, text, number);
    fuzz::Check(consumed <= input.size(), "overrides: consumed past the line", input);
    fuzz::Check((consumed == 0) == (keyword == O::KW_UNKNOWN),
                "overrides: consumed without keyword", input);
    fuzz::Check(ValueOfKeyword(keyword, value), "overrides: a value of another keyword", input);
    fuzz::Check(number == 0 || value == O::VAL_TIMEOUT_GIVEN, "overrides: a stray number", input);
    fuzz::Check(text.SizeInUnits() == 0 || keyword == O::KW_USER || keyword == O::KW_TARGETUSER ||
                    keyword == O::KW_PASSWORD,
                "overrides: stray value text", input);
  }
  O::ValueEnum disposition;
  size_t consumed = O::GetDispositionValue(line, disposition);
  fuzz::Check(consumed <= input.size(), "overrides: disposition consumed past the text", input);
  fuzz::Check((consumed == 0) == (disposition == O::VAL_INVALID), "overrides: disposition", input);
  O::EndOverrideBlock(U8("wait"), line);
  return 0;
}
