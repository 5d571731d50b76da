#include "actions/script/overrides.h"

#include "actions/script/internal/ascii_scan.h"
#include "foundation/base/text/text_ops.h"

namespace orv::script {

using namespace orv::base;

namespace {

using actions_script_internal::IsAsciiSpace;
using actions_script_internal::SkipAsciiSpace;

UStringRef<UTF8> Word(const char* word) {
  const uint8_t* p = reinterpret_cast<const uint8_t*>(word);
  return UStringRef<UTF8>(p, p + std::char_traits<char>::length(word));
}

const Overrides::ValueEntry completionValues[] = {
    {"none", Overrides::VAL_COMPLETION_NONE},
    {"process", Overrides::VAL_COMPLETION_PROCESS},
    {"job", Overrides::VAL_COMPLETION_JOB},
};
const Overrides::ValueEntry priorityValues[] = {
    {"normal", Overrides::VAL_PRIORITY_NORMAL},
    {"low", Overrides::VAL_PRIORITY_LOW},
};
const Overrides::ValueEntry hiddenValues[] = {
    {"false", Overrides::VAL_HIDDEN_FALSE},
    {"true", Overrides::VAL_HIDDEN_TRUE},
};
const Overrides::ValueEntry detachedValues[] = {
    {"false", Overrides::VAL_DETACHED_FALSE},
    {"true", Overrides::VAL_DETACHED_TRUE},
};
const Overrides::ValueEntry runasValues[] = {
    {"agent", Overrides::VAL_RUNAS_AGENT},
    {"currentuser", Overrides::VAL_RUNAS_CURRENTUSER},
    {"localuser", Overrides::VAL_RUNAS_LOCALUSER},
};
const Overrides::ValueEntry passwordValues[] = {
    {"required", Overrides::VAL_PASSWORD_REQUIRED},
    {"impersonate", Overrides::VAL_PASSWORD_IMPERSONATE},
    {"system", Overrides::VAL_PASSWORD_SYSTEM},
    {"empty", Overrides::VAL_PASSWORD_EMPTY},
};
const Overrides::ValueEntry asadminValues[] = {
    {"true", Overrides::VAL_ASADMIN_TRUE},
    {"false", Overrides::VAL_ASADMIN_FALSE},
    {"interactive", Overrides::VAL_ASADMIN_INTERACTIVE},
    {"empty", Overrides::VAL_ASADMIN_EMPTY},
};

// A value read after "=".
struct ValueRead {
  enum Status { kNone, kInvalid, kGiven } status = kNone;
  bool quoted = false;
  UStringRef<UTF8> text;      // kGiven, unquoted or without "" pairs
  CopiedUString<UTF8> owned;  // a quoted password with its "" pairs made single
  const uint8_t* end = nullptr;
};

// A value word: quoted (when allowed) up to the closing quote, else up to whitespace. An
// empty quoted value is no value; a quote that never closes makes the value invalid.
ValueRead ReadValueWord(const uint8_t* p, const uint8_t* e, bool quotesAllowed) {
  ValueRead read;
  p = SkipAsciiSpace(p, e);
  read.end = p;
  if (p >= e)
    return read;
  if (quotesAllowed && *p == '"') {
    const uint8_t* inner = p + 1;
    const uint8_t* close = inner;
    while (close < e && *close != '"')
      ++close;
    read.quoted = true;
    if (close >= e) {
      read.status = ValueRead::kInvalid;
      read.end = e;
      return read;
    }
    read.end = close + 1;
    if (close > inner) {
      read.status = ValueRead::kGiven;
      read.text = UStringRef<UTF8>(inner, close);
    }
    return read;
  }
  const uint8_t* q = p;
  while (q < e && !IsAsciiSpace(*q))
    ++q;
  read.status = ValueRead::kGiven;
  read.text = UStringRef<UTF8>(p, q);
  read.end = q;
  return read;
}

// A password: quoted with "" standing for one quote, or a bare word.
ValueRead ReadPasswordValue(const uint8_t* p, const uint8_t* e) {
  ValueRead read;
  p = SkipAsciiSpace(p, e);
  read.end = p;
  if (p >= e)
    return read;
  if (*p != '"')
    return ReadValueWord(p, e, false);
  read.quoted = true;
  const uint8_t* q = p + 1;
  for (;;) {
    if (q >= e) {
      read.status = ValueRead::kInvalid;
      read.end = e;
      return read;
    }
    if (*q == '"') {
      if (q + 1 < e && q[1] == '"') {
        read.owned += uint8_t('"');
        q += 2;
        continue;
      }
      ++q;
      break;
    }
    read.owned += *q++;
  }
  read.end = q;
  if (read.owned.SizeInUnits())
    read.status = ValueRead::kGiven;
  return read;
}

// The first word of the list that the text begins with, followed by its end or whitespace.
const Overrides::ValueEntry* MatchValueWord(const Overrides::ValueEntry* values, size_t count,
                                            const uint8_t*& p, const uint8_t* e) {
  p = SkipAsciiSpace(p, e);
  UStringRef<UTF8> rest(p, e);
  for (size_t i = 0; i < count; ++i) {
    UStringRef<UTF8> word = Word(values[i].word);
    size_t k = word.SizeInUnits();
    if (StartsWithIgnoringCase(rest, word) && (p + k == e || IsAsciiSpace(p[k]))) {
      p += k;
      return &values[i];
    }
  }
  return nullptr;
}

}  // namespace

const Overrides::KeywordEntry Overrides::keywordTable[numKeywords] = {
    {KW_COMPLETION, "completion", completionValues, 3},
    {KW_PRIORITY, "priority", priorityValues, 2},
    {KW_HIDDEN, "hidden", hiddenValues, 2},
    {KW_DETACHED, "detached", detachedValues, 2},
    {KW_RUNAS, "runas", runasValues, 3},
    {KW_USER, "user", nullptr, 0},
    {KW_TARGETUSER, "targetuser", nullptr, 0},
    {KW_PASSWORD, "password", passwordValues, 4},
    {KW_TIMEOUT_SECONDS, "timeout_seconds", nullptr, 0},
    {KW_DISPOSITION, "disposition", dispositionValueEntries, numDispositionValues},
    {KW_ASADMIN, "asadmin", asadminValues, 4},
};

const Overrides::ValueEntry Overrides::dispositionValueEntries[numDispositionValues] = {
    {"abandon", VAL_DISPOSITION_ABANDON},
    {"terminate", VAL_DISPOSITION_TERMINATE},
};

size_t Overrides::Lookup(ActionShellParser::CommandType command, const UStringRef<UTF8>& line,
                         KeywordEnum& keyword, ValueEnum& value, CopiedUString<UTF8>& valueText,
                         uint32_t& number) {
  keyword = KW_UNKNOWN;
  value = VAL_INVALID;
  valueText = UStringRef<UTF8>();
  number = 0;
  if (command != ActionShellParser::CMD_RUN && command != ActionShellParser::CMD_WAIT)
    return 0;
  const uint8_t* start = line.begin();
  const uint8_t* e = start + line.SizeInUnits();
  const uint8_t* p = SkipAsciiSpace(start, e);

  for (const KeywordEntry& row : keywordTable) {
    UStringRef<UTF8> word = Word(row.word);
    if (!StartsWithIgnoringCase(UStringRef<UTF8>(p, e), word))
      continue;
    const uint8_t* q = SkipAsciiSpace(p + word.SizeInUnits(), e);
    if (q >= e || *q != '=')
      continue;
    ++q;
    keyword = row.keyword;
    switch (row.keyword) {
      case KW_USER:
      case KW_TARGETUSER: {
        bool user = row.keyword == KW_USER;
        ValueRead read = ReadValueWord(q, e, true);
        if (read.status == ValueRead::kNone) {
          value = user ? VAL_USER_EMPTY : VAL_TARGETUSER_EMPTY;
        } else if (read.status == ValueRead::kInvalid) {
          value = user ? VAL_USER_INVALID : VAL_TARGETUSER_INVALID;
          valueText = InvalidValueMark();
        } else {
          value = user ? VAL_USER_GIVEN : VAL_TARGETUSER_GIVEN;
          valueText = read.text;
        }
        return size_t(read.end - start);
      }
      case KW_TIMEOUT_SECONDS: {
        ValueRead read = ReadValueWord(q, e, false);
        if (read.status == ValueRead::kNone) {
          value = VAL_TIMEOUT_EMPTY;
          return size_t(read.end - start);
        }
        uint64_t n = 0;
        bool digits = read.text.SizeInUnits() > 0;
        for (uint8_t c : read.text) {
          if (c < '0' || c > '9' || (n = n * 10 + (c - '0')) > UINT32_MAX) {
            digits = false;
            break;
          }
        }
        if (digits) {
          value = VAL_TIMEOUT_GIVEN;
          number = uint32_t(n);
        }
        return size_t(read.end - start);
      }
      case KW_PASSWORD: {
        ValueRead read = ReadPasswordValue(q, e);
        if (read.status == ValueRead::kGiven) {
          if (read.quoted) {
            value = VAL_PASSWORD_GIVEN;
            valueText = read.owned;
          } else {
            // A bare word must be one of the password words as a whole.
            for (size_t i = 0; i < row.numValues; ++i) {
              if (EqualIgnoringCase(read.text, Word(row.values[i].word))) {
                value = row.values[i].value;
                break;
              }
            }
          }
        }
        return size_t(read.end - start);
      }
      default: {
        const uint8_t* v = q;
        if (const ValueEntry* entry = MatchValueWord(row.values, row.numValues, v, e)) {
          value = entry->value;
          return size_t(v - start);
        }
        return size_t(q - start);
      }
    }
  }
  return 0;
}

size_t Overrides::GetDispositionValue(const UStringRef<UTF8>& text, ValueEnum& value) {
  const uint8_t* start = text.begin();
  const uint8_t* p = start;
  if (const ValueEntry* entry = MatchValueWord(dispositionValueEntries, numDispositionValues, p,
                                               start + text.SizeInUnits())) {
    value = entry->value;
    return size_t(p - start);
  }
  value = VAL_INVALID;
  return 0;
}

bool Overrides::EndOverrideBlock(const UStringRef<UTF8>& commandWord,
                                 const UStringRef<UTF8>& line) {
  UStringRef<UTF8> t = TrimAsciiWhitespace(line);
  size_t k = commandWord.SizeInUnits();
  return t.SizeInUnits() > k && StartsWithIgnoringCase(t, commandWord) &&
         IsAsciiSpace(t.begin()[k]);
}

bool Overrides::AcceptedOnThisSystem(KeywordEnum keyword) {
  switch (keyword) {
    case KW_COMPLETION:
    case KW_RUNAS:
    case KW_USER:
    case KW_PASSWORD:
    case KW_TIMEOUT_SECONDS:
    case KW_DISPOSITION:
      return true;
    default:
      return false;
  }
}

UStringRef<UTF8> Overrides::KeywordWord(KeywordEnum keyword) {
  for (const KeywordEntry& row : keywordTable)
    if (row.keyword == keyword)
      return Word(row.word);
  return UStringRef<UTF8>();
}

ProgramExecuteOverrides ProgramExecuteOverrides::Defaults(ActionShellParser::CommandType command) {
  ProgramExecuteOverrides overrides;
  overrides.completion = command == ActionShellParser::CMD_WAIT ? Overrides::VAL_COMPLETION_PROCESS
                                                                : Overrides::VAL_COMPLETION_NONE;
  return overrides;
}

}  // namespace orv::script
