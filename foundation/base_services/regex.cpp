#include "foundation/base_services/regex.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstring>
#include <string>
#include <utility>

#include "foundation/charsets/character_set.h"
#include "foundation/charsets/encoding_validation.h"
#include "foundation/base/text/local8bit.h"
#include "foundation/charsets/encoding_startup.h"

namespace orv::base_services {

using namespace orv::base;
using namespace orv::charsets;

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

// The locales the matcher runs in, made once and kept until exit. regcomp and regexec read
// the locale of the calling thread: its character set decides what a character is, its
// classes and case what brackets and REG_ICASE match, so they never run in the process's.
locale_t ByteLocale() {
  static const locale_t c = newlocale(LC_ALL_MASK, "C", nullptr);
  return c;
}

locale_t Utf8Locale() {
  // Debian always has C.UTF-8; without it the text is matched byte by byte.
  static const locale_t utf8 = [] {
    locale_t l = newlocale(LC_ALL_MASK, "C.UTF-8", nullptr);
    return l != nullptr ? l : ByteLocale();
  }();
  return utf8;
}

locale_t LocaleOf(RegexTextForm form) {
  return form == RegexTextForm::singleByte ? ByteLocale() : Utf8Locale();
}

// The calling thread in a locale while it lives.
class ThreadLocale {
 public:
  explicit ThreadLocale(locale_t l) : previous_(l != nullptr ? uselocale(l) : nullptr) {}
  ThreadLocale(const ThreadLocale&) = delete;
  ThreadLocale& operator=(const ThreadLocale&) = delete;
  ~ThreadLocale() {
    if (previous_ != nullptr)
      uselocale(previous_);
  }

 private:
  locale_t previous_;
};

// regcomp builds a copy of the repeated expression for every "+" and for every count of an
// interval, so repetitions over repetitions grow it geometrically ("e+++..." doubles its
// memory with every "+"), and copies that may match nothing cost it quadratically ("a?"
// 4,000 times takes 128 MB). Patterns are refused before regcomp when they are long, when
// one repetition operator follows another, or when the copies would pass these bounds.
// regcomp also recurses once per group level, deep enough to overflow a thread's stack.
constexpr size_t kLongestPattern = 8192;
constexpr uint64_t kMostCopies = 8192;
constexpr uint64_t kMostOptional = 1024;
constexpr size_t kDeepestGroup = 100;
constexpr int kDeepestNullableLoop = 3;
constexpr uint64_t kMostEmptyWays = 256;

class PatternCheck {
 public:
  PatternCheck(const char* p, size_t n, bool extended) : p_(p), n_(n), extended_(extended) {}

  // 0, or the code to refuse the pattern with.
  int Run() {
    if (n_ > kLongestPattern)
      return REG_ESIZE;
    frames_.push_back({});
    for (size_t i = 0; i < n_;) {
      const char c = p_[i];
      if (c == '\\') {
        if (i + 1 >= n_)
          return 0;  // a trailing backslash: regcomp's own error
        const char e = p_[i + 1];
        i += 2;
        if (extended_) {
          Atom();
          continue;
        }
        if (e == '(') {
          if (!Open())
            return REG_ESIZE;
        } else if (e == ')') {
          Close();
        } else if (e == '|') {
          Alternative();
        } else if (e == '{') {
          size_t end = i;
          uint64_t copies = 0;
          bool optional = false, openEnded = false;
          if (!Interval(end, copies, optional, true, openEnded))
            return 0;
          i = end;
          if (int rc = Repeat(copies, optional, openEnded ? Kind::openInterval : Kind::interval))
            return rc;
        } else if (e == '+') {
          if (int rc = Repeat(3, false, Kind::plus))
            return rc;
        } else if (e == '?') {
          if (int rc = Repeat(1, true, Kind::starOrQuestion))
            return rc;
        } else {
          Atom();
        }
      } else if (c == '[') {
        i = AfterBracket(i + 1);
        if (i > n_)
          return 0;  // unmatched: regcomp's own error
        Atom();
      } else if (c == '*') {
        ++i;
        // A leading "*" of a basic expression is an ordinary character.
        if (!extended_ && !frames_.back().repeatable) {
          Atom();
        } else if (int rc = Repeat(1, true, Kind::starOrQuestion)) {
          return rc;
        }
      } else if (extended_ && (c == '+' || c == '?')) {
        ++i;
        if (int rc =
                c == '+' ? Repeat(3, false, Kind::plus) : Repeat(1, true, Kind::starOrQuestion))
          return rc;
      } else if (extended_ && c == '{') {
        size_t end = i + 1;
        uint64_t copies = 0;
        bool optional = false, openEnded = false;
        if (Interval(end, copies, optional, false, openEnded)) {
          i = end;
          if (int rc = Repeat(copies, optional, openEnded ? Kind::openInterval : Kind::interval))
            return rc;
        } else {
          ++i;
          Atom();
        }
      } else if (extended_ && c == '(') {
        ++i;
        if (!Open())
          return REG_ESIZE;
      } else if (extended_ && c == ')') {
        ++i;
        Close();
      } else if (extended_ && c == '|') {
        ++i;
        Alternative();
      } else if (c == '^' || c == '$') {
        ++i;
        Anchor();
      } else {
        ++i;
        Atom();
      }
      if (Copies() > kMostCopies || Optional() > kMostOptional)
        return REG_ESIZE;
    }
    return 0;
  }

 private:
  // Copies are counted twice: all of them, and those that may match nothing (under "*",
  // "?", a zero minimum or an empty alternative), whose cost in regcomp is quadratic.
  struct Frame {
    uint64_t outer = 0;  // copies in the enclosing groups when this one opened
    uint64_t outerOptional = 0;
    uint64_t total = 0;  // copies of everything so far in the group
    uint64_t optional = 0;
    uint64_t last = 0;  // copies of the last atom, which an operator repeats
    uint64_t lastOptional = 0;
    bool repeatable = false;
    bool afterRepetition = false;
    bool alternativeStarted = false;
    // Whether the group, its current alternative and its last atom may match nothing, and
    // how deeply repetitions of such atoms nest in it.
    bool anyNullable = false;
    bool altNullable = true;
    bool altNullableBeforeLast = true;
    bool lastNullable = false;
    // The ways to match nothing ("(a||b)" has two): of the finished alternatives, of the
    // current one (a product over its atoms), and of the last atom. Repeating such ways
    // multiplies regcomp's work with every further "|".
    uint64_t ways = 0;
    uint64_t altWays = 1;
    uint64_t altWaysBeforeLast = 1;
    uint64_t lastWays = 0;
    int lastLoops = 0;
    int loops = 0;
  };

  static uint64_t Saturated(uint64_t v) { return std::min<uint64_t>(v, uint64_t{1} << 40); }

  // The enclosing groups do not change while an inner one is open.
  uint64_t Copies() const { return Saturated(frames_.back().outer + frames_.back().total); }
  uint64_t Optional() const {
    return Saturated(frames_.back().outerOptional + frames_.back().optional);
  }

  void Piece(uint64_t copies, uint64_t optional, bool nullable, int loops, uint64_t ways) {
    Frame& f = frames_.back();
    f.altWaysBeforeLast = f.altWays;
    f.altWays = Saturated(f.altWays * ways);
    f.lastWays = ways;
    f.altNullableBeforeLast = f.altNullable;
    f.altNullable = f.altNullable && nullable;
    f.lastNullable = nullable;
    f.lastLoops = loops;
    f.loops = std::max(f.loops, loops);
    f.total = Saturated(f.total + copies);
    f.optional = Saturated(f.optional + optional);
    f.last = copies;
    f.lastOptional = optional;
    f.repeatable = true;
    f.afterRepetition = false;
    f.alternativeStarted = true;
  }
  void Atom() { Piece(1, 0, false, 0, 0); }
  void Anchor() {
    Frame& f = frames_.back();
    f.total = Saturated(f.total + 1);
    f.repeatable = false;
    f.afterRepetition = false;
    f.alternativeStarted = true;
  }
  bool Open() {
    if (frames_.size() > kDeepestGroup)
      return false;
    Frame inner;
    inner.outer = Copies();
    inner.outerOptional = Optional();
    frames_.push_back(inner);
    return true;
  }
  void Close() {
    if (frames_.size() == 1) {
      Atom();  // an unmatched ")" is ordinary, or regcomp's own error
      return;
    }
    // A group is two copies more than its contents.
    const Frame& f = frames_.back();
    const uint64_t inner = Saturated(f.total + 2);
    const bool nullable = f.anyNullable || f.altNullable;
    const uint64_t optional = nullable ? inner : f.optional == 0 ? 0 : Saturated(f.optional + 2);
    const int loops = f.loops;
    const uint64_t ways = Saturated(f.ways + f.altWays);
    frames_.pop_back();
    Piece(inner, optional, nullable, loops, ways);
  }
  void Alternative() {
    Frame& f = frames_.back();
    if (f.altNullable)
      f.anyNullable = true;
    f.ways = Saturated(f.ways + f.altWays);
    f.altWays = 1;
    f.altNullable = true;
    f.alternativeStarted = false;
    f.repeatable = false;
    f.afterRepetition = false;
  }
  enum class Kind { starOrQuestion, plus, interval, openInterval };
  int Repeat(uint64_t copies, bool mayMatchNothing, Kind kind) {
    Frame& f = frames_.back();
    if (f.afterRepetition)
      return REG_BADRPT;
    copies = std::max<uint64_t>(copies, 1);
    const uint64_t grown = Saturated(f.last * copies);
    const uint64_t grownOptional = mayMatchNothing ? grown : Saturated(f.lastOptional * copies);
    f.total = Saturated(f.total - f.last + grown);
    f.optional = Saturated(f.optional - f.lastOptional + grownOptional);
    f.last = grown;
    f.lastOptional = grownOptional;
    f.afterRepetition = true;
    // A repetition of what may match nothing makes regcomp's work grow some twentyfold
    // with every further level of such nesting.
    const int loops = f.lastLoops + (f.lastNullable ? 1 : 0);
    const bool nullable = mayMatchNothing || f.lastNullable;
    f.altNullable = f.altNullableBeforeLast && nullable;
    f.lastNullable = nullable;
    f.lastLoops = loops;
    f.loops = std::max(f.loops, loops);
    if (loops > kDeepestNullableLoop)
      return REG_ESIZE;
    // "*" and "?" add the empty repetition, and so does an interval (its copies are bounded
    // above); "+" is one copy before a "*".
    const uint64_t w = f.lastWays;
    uint64_t ways = 0;
    if (kind == Kind::plus) {
      ways = Saturated(w * (w + 1));
    } else if (kind == Kind::interval) {
      ways = w == 0 && !mayMatchNothing ? 0 : Saturated(w + 1);
    } else if (kind == Kind::openInterval) {
      // "e{m,}" is m copies before a "*": the loop back over copies that each match nothing
      // in several ways makes regcomp's closure work grow with the product of those ways
      // ("(a||){20,}" takes seconds, "(a||){20}" and "(a|){100,}" none).
      ways = Saturated(w + 1);
      if (w > 1) {
        uint64_t product = 1;
        for (uint64_t k = 1; k < copies && product <= kMostEmptyWays; ++k)
          product = Saturated(product * w);
        ways = std::max(ways, product);
      }
    } else {
      ways = Saturated(w + 1);
    }
    f.altWays = Saturated(f.altWaysBeforeLast * ways);
    f.lastWays = ways;
    if (ways > kMostEmptyWays)
      return REG_ESIZE;
    return 0;
  }

  // An interval "m}", "m,}", "m,n}" or ",n}" from i (after the "{"); "\\}" closes it in a
  // basic expression. Sets i after it and copies to the copies regcomp makes.
  bool Interval(size_t& i, uint64_t& copies, bool& optional, bool basic, bool& openEnded) {
    uint64_t low = 0, high = 0;
    bool comma = false, digits = false;
    for (; i < n_; ++i) {
      const char c = p_[i];
      if (c >= '0' && c <= '9') {
        uint64_t& v = comma ? high : low;
        v = Saturated(v * 10 + uint64_t(c - '0'));
        digits = true;
      } else if (c == ',' && !comma) {
        comma = true;
      } else {
        break;
      }
    }
    if (basic) {
      if (i + 1 >= n_ || p_[i] != '\\' || p_[i + 1] != '}')
        return false;
      i += 2;
    } else {
      if (i >= n_ || p_[i] != '}' || !digits)
        return false;
      i += 1;
    }
    copies = comma ? (high != 0 ? std::max(low, high) : low + 1) : low;
    optional = low == 0;
    openEnded = comma && high == 0;
    return true;
  }

  // The index after the "]" that ends a bracket expression opened before i, or n_ + 1 when
  // none does. Inside it every character is ordinary.
  size_t AfterBracket(size_t i) const {
    if (i < n_ && p_[i] == '^')
      ++i;
    if (i < n_ && p_[i] == ']')
      ++i;
    while (i < n_) {
      if (p_[i] == '[' && i + 1 < n_ &&
          (p_[i + 1] == ':' || p_[i + 1] == '.' || p_[i + 1] == '=')) {
        const char kind = p_[i + 1];
        size_t j = i + 2;
        while (j + 1 < n_ && !(p_[j] == kind && p_[j + 1] == ']'))
          ++j;
        if (j + 1 >= n_)
          return n_ + 1;
        i = j + 2;
      } else if (p_[i] == ']') {
        return i + 1;
      } else {
        ++i;
      }
    }
    return n_ + 1;
  }

  const char* p_;
  size_t n_;
  bool extended_;
  std::vector<Frame> frames_;
};

}  // namespace

RegexTextForm ContentRegexTextForm() {
  const IANANamedTextEncoding& content = GetZQFNamedTextEncoding();
  if (content == GetUTF8Encoding())
    return RegexTextForm::utf8;
  // The content encoding is set once at start-up; a converter is opened when it changes.
  thread_local std::string lastName;
  thread_local RegexTextForm lastForm = RegexTextForm::singleByte;
  const std::string name(content.Name());
  if (name != lastName) {
    CharacterSet set(name, CharacterSet::StopOnInvalidCharacter, true);
    lastForm = set.MaxCharSize() == 1 ? RegexTextForm::singleByte : RegexTextForm::utf8Through;
    lastName = name;
  }
  return lastForm;
}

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
    : regex_(other.regex_),
      compiled_(std::exchange(other.compiled_, false)),
      locale_(other.locale_) {}

AutoRegex& AutoRegex::operator=(AutoRegex&& other) noexcept {
  if (&other != this) {
    if (compiled_)
      regfree(&regex_);
    regex_ = other.regex_;
    compiled_ = std::exchange(other.compiled_, false);
    locale_ = other.locale_;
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
  const RegexTextForm form = ContentRegexTextForm();
  AutoUString<IANANamedTextEncoding> converted = Transcoder<IANANamedTextEncoding, UTF8>(
      GetZQFNamedTextEncoding())(pattern, CharacterSet::StopOnInvalidCharacter);
  std::string text(reinterpret_cast<const char*>(converted.begin()), converted.SizeInUnits());
  if (form == RegexTextForm::utf8Through) {
    AutoUString<UTF8> back =
        Transcoder<UTF8, IANANamedTextEncoding>()(converted, CharacterSet::StopOnInvalidCharacter);
    text.assign(reinterpret_cast<const char*>(back.begin()), back.SizeInUnits());
  }
  const char* bytes = text.c_str();  // ends at a NUL the pattern holds, as regcomp reads it
  if (int refused = PatternCheck(bytes, std::strlen(bytes), (flags & REG_EXTENDED) != 0).Run())
    throw RegComp_Failed(refused);
  AutoRegex re;
  re.locale_ = LocaleOf(form);
  int rc;
  {
    ThreadLocale in(re.locale_);
    rc = regcomp(&re.regex_, bytes, flags);
  }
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
  int rc;
  {
    // The locale it was compiled in: regexec reads characters and case by the thread's.
    ThreadLocale in(re.locale_);
    rc = regexec(re.Get(), subject, count, matches, flags);
  }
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
  return base::UnixPlatform::ToUTF8(UStringRef<Local8Bit>(p, p + buffer.size()));
}

}  // namespace orv::base_services
