#include "base_services/regex.h"

#include <climits>
#include <cstring>
#include <string>
#include <utility>

#include "sites/charsets/encoding_validation.h"
#include "base/text/local8bit.h"
#include "sites/charsets/encoding_startup.h"

namespace {

// The longest subject, and the farthest offset, that a regoff_t (an int) can report.
constexpr std::ptrdiff_t kLongestSubject = INT_MAX;

std::string MessageOf(int code) {
  return std::string("Regex Error - ") + RegexErrorText(code);
}

UStringRef<UTF8> ViewOf(const std::string& s) {
  const uint8_t* p = reinterpret_cast<const uint8_t*>(s.data());
  return UStringRef<UTF8>(p, p + s.size());
}

}  // namespace

Regex_Failed::Regex_Failed(int code) : ExceptionPL(ViewOf(MessageOf(code))) {}

// By the C library's symbolic codes, never by number: the numbers differ between systems.
// Codes the C library does not define (such as REG_EMPTY on glibc) fall to the default.
const char* RegexErrorText(int code) {
  switch (code) {
    case REG_BADPAT:
      return "Invalid pattern.";
    case REG_ECOLLATE:
      return "Undefined collating element.";
    case REG_ECTYPE:
      return "Invalid character class name.";
    case REG_EESCAPE:
      return "Trailing backslash.";
    case REG_ESUBREG:
      return "Invalid back reference.";
    case REG_EBRACK:
      return "Unmatched left bracket.";
    case REG_EPAREN:
      return "Parenthesis imbalance.";
    case REG_EBRACE:
      return "Unmatched {.";
    case REG_BADBR:
      return "Invalid contents of { }.";
    case REG_ERANGE:
      return "Invalid range end.";
    case REG_ESPACE:
      return "Ran out of memory.";
    case REG_BADRPT:
      return "No preceding re for repetition op.";
#ifdef REG_EEND
    case REG_EEND:
      return "Unexpected end of expression.";
#endif
#ifdef REG_ESIZE
    case REG_ESIZE:
      return "Expression too big.";
#endif
#ifdef REG_EMPTY
    case REG_EMPTY:
      return "Empty expression.";
#endif
    default:
      return "Unknown error.";
  }
}

AutoRegex::AutoRegex(AutoRegex&& other) noexcept
    : regex_(other.regex_), compiled_(std::exchange(other.compiled_, false)) {}

AutoRegex& AutoRegex::operator=(AutoRegex&& other) noexcept {
  if (&other != this) {
    if (compiled_)
      regfree(&regex_);
    regex_ = other.regex_;
    compiled_ = std::exchange(other.compiled_, false);
  }
  return *this;
}

AutoRegex::~AutoRegex() {
  if (compiled_)
    regfree(&regex_);
}

AutoRegex RegComp(const UStringRef<UTF8>& pattern, int flags) {
  // Never substitute: the substitute ("?" in US-ASCII) is itself an operator, and a pattern
  // that silently means something else gives wrong answers instead of an error.
  AutoUString<IANANamedTextEncoding> converted = Transcoder<IANANamedTextEncoding, UTF8>(
      GetZQFNamedTextEncoding())(pattern, CharacterSet::StopOnInvalidCharacter);
  AutoUString<IANANamedTextEncoding> terminated = AutoNullTerminated(converted, false);
  AutoRegex re;
  int rc = regcomp(&re.regex_, reinterpret_cast<const char*>(terminated.begin()), flags);
  if (rc != 0)
    throw RegComp_Failed(rc);
  re.compiled_ = true;
  return re;
}

bool RegExec(const AutoRegex& re, const char* subject, int flags, size_t count,
             regmatch_t* matches) {
  if (!re.IsCompiled())
    throw RegExec_Failed(REG_BADPAT);
  // The C library counts the subject and the match offsets in an int (regoff_t).
  if (std::strlen(subject) > size_t(kLongestSubject))
    throw RegExec_Failed(REG_ESPACE);
  int rc = regexec(re.Get(), subject, count, matches, flags);
  if (rc == 0)
    return true;
  if (rc == REG_NOMATCH)
    return false;
  throw RegExec_Failed(rc);
}

bool RegExec(const AutoRegex& re, const char* subject, int flags,
             std::vector<regmatch_t>& matches) {
  matches.resize(re.SubexpressionCount() + 1);
  return RegExec(re, subject, flags, matches.size(), matches.data());
}

bool RegExec(const AutoRegex& re, const char* base, const char* begin, const char* end, int flags,
             size_t count, regmatch_t* matches) {
  // Offsets from base must fit a regoff_t; refused before the slice is copied.
  if (end > base && end - base > kLongestSubject)
    throw RegExec_Failed(REG_ESPACE);
  std::string slice(begin, end > begin ? size_t(end - begin) : 0);
  bool found = RegExec(re, slice.c_str(), flags, count, matches);
  const regoff_t shift = regoff_t(begin - base);
  for (size_t i = 0; i < count; ++i) {
    // -1 marks a group outside the match; shifting it would fake an empty match.
    if (matches[i].rm_so != -1) {
      matches[i].rm_so += shift;
      matches[i].rm_eo += shift;
    }
  }
  return found;
}

bool RegExec(const AutoRegex& re, const char* base, const char* begin, const char* end, int flags,
             std::vector<regmatch_t>& matches) {
  matches.resize(re.SubexpressionCount() + 1);
  return RegExec(re, base, begin, end, flags, matches.size(), matches.data());
}

AutoUString<UTF8> RegError(int code, const AutoRegex* re) {
  const regex_t* compiled = re ? re->Get() : nullptr;
  std::string buffer(200, '\0');
  size_t needed = regerror(code, compiled, buffer.data(), buffer.size());
  if (needed > buffer.size()) {
    buffer.assign(needed, '\0');
    needed = regerror(code, compiled, buffer.data(), buffer.size());
  }
  buffer.resize(needed ? needed - 1 : 0);
  const uint8_t* p = reinterpret_cast<const uint8_t*>(buffer.data());
  return UnixPlatform::ToUTF8(UStringRef<Local8Bit>(p, p + buffer.size()));
}
