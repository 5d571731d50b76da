/*
 * Converts text between named character sets through ICU converters and maps the many spellings of
 * a set's name onto one standard form. Opening a set fixes its error callbacks first and then its
 * standardised name, which decides later whether text is merely copied. A conversion copies bytes,
 * makes one direct ICU call, or goes through UTF-16 in two steps, depending on the sets and the
 * policy. The whole-text ICU calls share one sizing helper that retries on overflow, and they
 * assign the output only after success. On failure the offending input is fetched from the
 * converter that stopped, so this must happen before that converter is used again.
 */
#include "foundation/charsets/character_set.h"

#include <unicode/ucnv.h>
#include <unicode/ustring.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <utility>

#include "foundation/base/text/text_ops.h"
#include "foundation/base/text/us_ascii.h"

namespace orv::charsets {

using namespace orv::base;

// Equal to u_charsToUChars of the invariant characters "?" and NUL, but constant-initialised
// so that it is usable during static initialisation of other files.
static const UChar kDefaultSubstitution[2] = {u'?', 0};
// The header's extern declaration gives this const pointer external linkage; without it the
// definition would be local to this translation unit.
const UChar* const CHARACTER_SET_CONVERTER_DEFAULT_SUBST_USTR = kDefaultSubstitution;

namespace {

// ICU takes 32-bit lengths; a longer text fails instead of being cut.
bool FitsICULength(int64_t n) {
  // Callers compute sizes in 64 bits and test them here before narrowing to int32_t. The lower
  // bound rejects a size that became negative in the signed arithmetic.
  return n >= 0 && n <= INT32_MAX;
}

// Built before ICU is called at all, so it carries the name of the function that would have run
// and no offending input.
CharacterSetResult TooLong(const char* function) {
  return CharacterSetResult(ICUResult(U_INDEX_OUTOFBOUNDS_ERROR, function));
}

// Moves code units into text of another encoding type without converting or checking them; the
// caller must know that the bytes already suit the new label. An encoding that carries a name gets
// it through `encoding`.
template <class To, class From>
AutoUString<To> CopyBytes(const UStringRef<From>& in, const To& encoding = To()) {
  size_t n = in.SizeInUnits();
  UStringBody<To> body(encoding, n, n);
  UStringBody<To>::CopyUnits(body.Get(), in.begin(), n);
  return AutoUString<To>(std::move(body));
}

// A view over the same bytes, not a copy, so the source text must outlive it.
UStringRef<Local8Bit> AsLocal(const UStringRef<UTF8>& in) {
  return UStringRef<Local8Bit>(in.begin(), in.begin() + in.SizeInUnits());
}
UStringRef<Local8Bit> AsLocal(const UStringRef<IANANamedTextEncoding>& in) {
  return UStringRef<Local8Bit>(in.begin(), in.begin() + in.SizeInUnits());
}

// Entry 0 doubles as the answer IANANameOrEmptyString gives for a match, so it has to stay first.
const char* const kWindows874[] = {
    "windows-874-2000", "windows-874-2000", "TIS-620", "windows-874", "MS874", "x-windows-874",
};
// Entry 0 is what StandardizedCharacterSetName returns for a match. It is also compared like the
// others, so standardising a name that is already standard changes nothing.
const char* const kWindows949[] = {
    "windows-949-2000", "windows-949", "KS_C_5601-1987", "KS_C_5601-1989", "KSC_5601",
    "csKSC56011987",    "korean",      "iso-ir-149",     "ms949",          "x-KSC5601",
};

template <size_t N>
bool MatchesAlias(const std::string& name, const char* const (&aliases)[N]) {
  // ucnv_compareNames ignores case, hyphens, underscores and spaces, so "ksc5601" matches the
  // entry "KSC_5601" and spelling variants need no entries of their own.
  for (const char* alias : aliases) {
    if (ucnv_compareNames(name.c_str(), alias) == 0)
      return true;
  }
  return false;
}

// Runs one single-call ICU conversion into a body of `capacity` units: on
// U_BUFFER_OVERFLOW_ERROR once more at exactly the length ICU reported. On success the body
// ends at the returned length.
template <class E, class Call>
void RunSized(UStringBody<E>& body, ICUResult& result, int64_t capacity, Call call) {
  // The capacity is an estimate that escapes can exceed: four euro signs into a one-byte set are
  // estimated at (4 + 10) * 1 = 14 bytes, but written as "{U+20AC}" they take 4 * 8 = 32.
  body.Reset(E(), 0, uint64_t(capacity));
  // The body may offer more room than was requested; all of it is used, up to what ICU's 32-bit
  // argument can hold.
  int32_t room = int32_t(std::min<uint64_t>(body.CapacityInUnits(), INT32_MAX));
  int32_t length = call(body.Get(), room);
  // `call` must write its status into this same `result`, otherwise the overflow goes unseen here.
  if (result.ErrorCode() == U_BUFFER_OVERFLOW_ERROR) {
    body.Reset(E(), 0, uint64_t(length));
    // ICU functions return at once when handed a failing status, so the overflow has to be cleared
    // before the second call. That call starts again from the beginning of the input, because the
    // single-call conversions reset the converter first.
    result.Status() = U_ZERO_ERROR;
    length = call(body.Get(), length);
  }
  // At exactly the reported length there is no room for ICU's terminating zero, which ICU reports
  // as a warning and not an error. The end therefore comes from the returned length, not from a
  // terminator.
  if (result.IsSuccess())
    body.SetEnd(body.Get() + length);
}

}  // namespace

// ---------------------------------------------------------------------------------------
// Opening and policies.

CharacterSet::CharacterSet(const char* name, InvalidCharacterAction action, bool stopOnIllegal)
    : action_(action) {
  // Open reads action_, so the initialiser list must have set it by now.
  Open(name, stopOnIllegal);
}

CharacterSet::CharacterSet(const std::string& name, InvalidCharacterAction action,
                           bool stopOnIllegal)
    : action_(action) {
  Open(name.empty() ? nullptr : name.c_str(), stopOnIllegal);
}

CharacterSet::CharacterSet(const ConstData& name, InvalidCharacterAction action, bool stopOnIllegal)
    : action_(action) {
  // ICU expects zero-terminated text, while ConstData is a block with a size. The copy supplies
  // the terminator and lives until Open has returned.
  std::string copy = MakeString(name);
  Open(copy.empty() ? nullptr : copy.c_str(), stopOnIllegal);
}

CharacterSet::~CharacterSet() = default;  // LocalUConverterPointer calls ucnv_close

// Runs only from the constructors. If it throws, the destructor of CharacterSet does not run, but
// converter_ is already a complete member and still closes whatever it adopted.
void CharacterSet::Open(const char* name, bool stopOnIllegal) {
  ICUResult opened(U_ZERO_ERROR, "ucnv_open");
  // Ownership passes to converter_ before the status is examined, so no path can leak the
  // converter.
  converter_.adoptInstead(ucnv_open(name, &opened.Status()));
  if (!opened.IsSuccess())
    throw opened;

  ICUResult policy;
  // A new ICU converter substitutes for bad input by default. The policy must therefore be
  // installed before any conversion, and a value outside the enum is refused instead of falling
  // back to that default.
  switch (action_) {
    case StopOnInvalidCharacter:
      policy = SetStopOnInvalidCharacter();
      break;
    case EscapeInvalidCharacters:
      policy = SetEscapeInvalidCharacters(UCNV_ESCAPE_UNICODE);
      break;
    case SubstituteInvalidCharacters:
      policy =
          SetSubstituteInvalidCharacters(CHARACTER_SET_CONVERTER_DEFAULT_SUBST_USTR, stopOnIllegal);
      break;
    default:
      policy = ICUResult(U_ILLEGAL_ARGUMENT_ERROR, "InvalidCharacterAction");
      break;
  }
  if (!policy.IsSuccess())
    throw policy;

  // A failed lookup is not an error here: name_ stays empty and isUTF8_ false.
  UErrorCode ignored = U_ZERO_ERROR;
  const char* icuName = ucnv_getName(converter_.getAlias(), &ignored);
  if (icuName != nullptr)
    name_ = StandardizedCharacterSetName(std::string(icuName));
  // The test is an exact comparison because name_ is already standardised: a set opened as "utf8"
  // is named "UTF-8" by ICU and takes the copying path in the conversions.
  isUTF8_ = name_ == "UTF-8";
}

namespace {

// ICU's own stop callback skips an unmappable default-ignorable character (U+FEFF, U+200B
// and the like) without an error, so text would pass as representable and lose it. This
// one leaves every error the converter reports in place: the conversion stops there.
void StopOnEveryUnmappable(const void*, UConverterFromUnicodeArgs*, const UChar*, int32_t, UChar32,
                           UConverterCallbackReason, UErrorCode*) {}

}  // namespace

// Only the from-Unicode direction needs the callback above; for decoding, ICU's own stop callback
// is enough.
ICUResult CharacterSet::SetStopOnInvalidCharacter() {
  ICUResult result(U_ZERO_ERROR, "ucnv_setFromUCallBack");
  ucnv_setFromUCallBack(converter_.getAlias(), &StopOnEveryUnmappable, nullptr, nullptr, nullptr,
                        &result.Status());
  if (!result.IsSuccess())
    return result;
  // The label moves on with each ICU call, so a failing result names the call that failed and not
  // the first one in the method.
  result.SetContext("ucnv_setToUCallBack");
  ucnv_setToUCallBack(converter_.getAlias(), UCNV_TO_U_CALLBACK_STOP, nullptr, nullptr, nullptr,
                      &result.Status());
  return result;
}

// ICU keeps the `format` pointer as callback context and reads it during later conversions. The
// string must therefore stay valid as long as the converter uses it, which the default literal
// does.
ICUResult CharacterSet::SetEscapeInvalidCharacters(const char* format) {
  ICUResult result(U_ZERO_ERROR, "ucnv_setFromUCallBack");
  ucnv_setFromUCallBack(converter_.getAlias(), UCNV_FROM_U_CALLBACK_ESCAPE, format, nullptr,
                        nullptr, &result.Status());
  if (!result.IsSuccess())
    return result;
  result.SetContext("ucnv_setToUCallBack");
  ucnv_setToUCallBack(converter_.getAlias(), UCNV_TO_U_CALLBACK_ESCAPE, format, nullptr, nullptr,
                      &result.Status());
  return result;
}

ICUResult CharacterSet::SetSubstituteInvalidCharacters(const UChar* substitute,
                                                       bool stopOnIllegal) {
  // `substitute` must be zero-terminated, since u_strlen measures it. The call fails if the string
  // cannot be expressed in this set, and the callbacks are then left untouched. The string serves
  // only conversion into the set; decoding uses ICU's own substitution character.
  ICUResult result(U_ZERO_ERROR, "ucnv_setSubstString");
  ucnv_setSubstString(converter_.getAlias(), substitute, u_strlen(substitute), &result.Status());
  if (!result.IsSuccess())
    return result;
  // "i": substitute unassigned characters only; ill-formed input still stops.
  const void* context = stopOnIllegal ? UCNV_SUB_STOP_ON_ILLEGAL : nullptr;
  result.SetContext("ucnv_setFromUCallBack");
  ucnv_setFromUCallBack(converter_.getAlias(), UCNV_FROM_U_CALLBACK_SUBSTITUTE, context, nullptr,
                        nullptr, &result.Status());
  if (!result.IsSuccess())
    return result;
  result.SetContext("ucnv_setToUCallBack");
  ucnv_setToUCallBack(converter_.getAlias(), UCNV_TO_U_CALLBACK_SUBSTITUTE, context, nullptr,
                      nullptr, &result.Status());
  return result;
}

// ---------------------------------------------------------------------------------------
// Queries.

bool CharacterSet::IsSingleByte() const {
  return ucnv_getType(converter_.getAlias()) == UCNV_SBCS;
}

// UTF-8 has an ICU type of its own, so it answers false both here and in IsSingleByte although its
// characters take up to four bytes.
bool CharacterSet::IsMultiByte() const {
  return ucnv_getType(converter_.getAlias()) == UCNV_MBCS;
}

// ICU counts the bytes per UTF-16 unit, not per character: UTF-8 gives 3, since its four-byte
// characters come from two units. The output estimates below multiply by this value.
int CharacterSet::MaxCharSize() const {
  return ucnv_getMaxCharSize(converter_.getAlias());
}

int CharacterSet::MinCharSize() const {
  return ucnv_getMinCharSize(converter_.getAlias());
}

// Looks up the standardised name_, not the name ICU opened. A failed status and a null answer both
// become empty text.
std::string CharacterSet::StandardName(const char* standard) const {
  UErrorCode status = U_ZERO_ERROR;
  const char* name = ucnv_getStandardName(name_.c_str(), standard, &status);
  return U_SUCCESS(status) && name != nullptr ? std::string(name) : std::string();
}

// ICU keeps only the input of the converter's latest failure, so call this right after the failing
// conversion. If ICU cannot supply the bytes, the original error is returned without them.
CharacterSetResult CharacterSet::GetInvalidChars(const ICUResult& result) const {
  char bytes[127];
  // In and out parameter: the room on entry, the number of bytes found on return. 127 is the
  // largest value an int8_t can hold.
  int8_t count = sizeof bytes;
  UErrorCode status = U_ZERO_ERROR;
  ucnv_getInvalidChars(converter_.getAlias(), bytes, &count, &status);
  if (U_FAILURE(status))
    return CharacterSetResult(result);
  return CharacterSetResult(result, bytes, count);
}

CharacterSetResult CharacterSet::GetInvalidUChars(const ICUResult& result) const {
  UChar units[127];
  // Counted in units, not bytes: 254 / 2 = 127, whereas the byte size would not fit in an int8_t.
  int8_t count = sizeof units / sizeof units[0];
  UErrorCode status = U_ZERO_ERROR;
  ucnv_getInvalidUChars(converter_.getAlias(), units, &count, &status);
  if (U_FAILURE(status))
    return CharacterSetResult(result);
  return CharacterSetResult(result, reinterpret_cast<const unsigned short*>(units), count);
}

// ---------------------------------------------------------------------------------------
// Conversions.

CharacterSetResult CharacterSet::ConvertFromUTF16(const UStringRef<UTF16>& in,
                                                  AutoUString<Local8Bit>& out) const {
  const int64_t n = int64_t(in.SizeInUnits());
  // The same sum as ICU's UCNV_GET_MAX_BYTES_FOR_STRING, but in 64 bits, so it cannot wrap before
  // FitsICULength tests it. As a character takes at least one byte, a capacity that fits also
  // means that n fits.
  const int64_t capacity = (n + 10) * MaxCharSize();
  if (!FitsICULength(capacity))
    return TooLong("ucnv_fromUChars");
  ICUResult result(U_ZERO_ERROR, "ucnv_fromUChars");
  UStringBody<Local8Bit> body;
  RunSized(body, result, capacity, [&](uint8_t* buffer, int32_t room) {
    return ucnv_fromUChars(converter_.getAlias(), reinterpret_cast<char*>(buffer), room,
                           reinterpret_cast<const UChar*>(in.begin()), int32_t(n),
                           &result.Status());
  });
  if (!result.IsSuccess())
    return GetInvalidUChars(result);
  out = AutoUString<Local8Bit>(std::move(body));
  return CharacterSetResult(result);
}

CharacterSetResult CharacterSet::ConvertToUTF16(const UStringRef<Local8Bit>& in,
                                                AutoUString<UTF16>& out) const {
  const int64_t n = int64_t(in.SizeInUnits());
  if (!FitsICULength(n))
    return TooLong("ucnv_toUChars");
  ICUResult result(U_ZERO_ERROR, "ucnv_toUChars");
  UStringBody<UTF16> body;
  // One unit per input byte is the first guess. Escapes outgrow it, as three undecodable bytes
  // become "%XE9"-style text of 12 units, and then RunSized makes its second call.
  RunSized(body, result, n, [&](uint16_t* buffer, int32_t room) {
    return ucnv_toUChars(converter_.getAlias(), reinterpret_cast<UChar*>(buffer), room,
                         reinterpret_cast<const char*>(in.begin()), int32_t(n), &result.Status());
  });
  if (!result.IsSuccess())
    return GetInvalidChars(result);
  out = AutoUString<UTF16>(std::move(body));
  return CharacterSetResult(result);
}

CharacterSetResult CharacterSet::FromUTF8Algorithmic(const UStringRef<UTF8>& in,
                                                     AutoUString<Local8Bit>& out) const {
  const int64_t n = int64_t(in.SizeInUnits());
  // The formula is meant for UTF-16 units but is fed UTF-8 bytes, which are never fewer: "café"
  // has 5 bytes for 4 units and gets (5 + 10) * 1 = 15 bytes in a one-byte set.
  const int64_t capacity = (n + 10) * MaxCharSize();
  if (!FitsICULength(capacity))
    return TooLong("ucnv_fromAlgorithmic");
  ICUResult result(U_ZERO_ERROR, "ucnv_fromAlgorithmic");
  UStringBody<Local8Bit> body;
  RunSized(body, result, capacity, [&](uint8_t* buffer, int32_t room) {
    return ucnv_fromAlgorithmic(converter_.getAlias(), UCNV_UTF8, reinterpret_cast<char*>(buffer),
                                room, reinterpret_cast<const char*>(in.begin()), int32_t(n),
                                &result.Status());
  });
  if (!result.IsSuccess())
    return GetInvalidUChars(result);
  out = AutoUString<Local8Bit>(std::move(body));
  return CharacterSetResult(result);
}

CharacterSetResult CharacterSet::ToUTF8Algorithmic(const UStringRef<Local8Bit>& in,
                                                   AutoUString<UTF8>& out) const {
  const int64_t n = int64_t(in.SizeInUnits());
  // Allows three UTF-8 bytes per input byte plus some slack: 10 bytes get 60. The limit is thus
  // reached well before the input itself is too long for ICU, at 715827872 bytes.
  const int64_t capacity = n * 3 + 30;
  if (!FitsICULength(capacity))
    return TooLong("ucnv_toAlgorithmic");
  ICUResult result(U_ZERO_ERROR, "ucnv_toAlgorithmic");
  UStringBody<UTF8> body;
  RunSized(body, result, capacity, [&](uint8_t* buffer, int32_t room) {
    return ucnv_toAlgorithmic(UCNV_UTF8, converter_.getAlias(), reinterpret_cast<char*>(buffer),
                              room, reinterpret_cast<const char*>(in.begin()), int32_t(n),
                              &result.Status());
  });
  if (!result.IsSuccess())
    return GetInvalidChars(result);
  out = AutoUString<UTF8>(std::move(body));
  return CharacterSetResult(result);
}

CharacterSetResult CharacterSet::ConvertFromUTF8(const UStringRef<UTF8>& in,
                                                 AutoUString<Local8Bit>& out) const {
  // Empty input and UTF-8 sets return before any converter is touched, so the policy plays no part
  // for them.
  if (in.SizeInUnits() == 0 || isUTF8_) {
    out = CopyBytes<Local8Bit>(in);
    return CharacterSetResult();
  }
  if (action_ == SubstituteInvalidCharacters)
    return FromUTF8Algorithmic(in, out);
  // The other policies go through UTF-16 so that each step reports its own invalid input.
  CharacterSet utf8("UTF-8", action_, true);
  AutoUString<UTF16> wide;
  // A sequence that is not valid UTF-8 fails here and is reported as bytes. A valid character that
  // this set lacks fails in the second step and is reported as UTF-16 units, for instance U+20AC
  // into ISO-8859-1.
  CharacterSetResult result = utf8.ConvertToUTF16(AsLocal(in), wide);
  if (!result.IsSuccess())
    return result;
  return ConvertFromUTF16(wide, out);
}

CharacterSetResult CharacterSet::ConvertToUTF8(const UStringRef<Local8Bit>& in,
                                               AutoUString<UTF8>& out) const {
  if (in.SizeInUnits() == 0 || isUTF8_) {
    out = CopyBytes<UTF8>(in);
    return CharacterSetResult();
  }
  if (action_ == SubstituteInvalidCharacters)
    return ToUTF8Algorithmic(in, out);
  AutoUString<UTF16> wide;
  CharacterSetResult result = ConvertToUTF16(in, wide);
  if (!result.IsSuccess())
    return result;
  // Built only once decoding has succeeded, as opening a converter is wasted work for input that
  // already failed. It takes the same policy, so both steps treat bad input alike.
  CharacterSet utf8("UTF-8", action_, true);
  AutoUString<Local8Bit> bytes;
  result = utf8.ConvertFromUTF16(wide, bytes);
  // ConvertFromUTF16 delivers Local8Bit text whatever the set is. These bytes are already UTF-8
  // and only need the right type.
  if (result.IsSuccess())
    out = CopyBytes<UTF8>(UStringRef<Local8Bit>(bytes));
  return result;
}

CharacterSetResult CharacterSet::ConvertFromUTF8(const UStringRef<UTF8>& in,
                                                 AutoUString<IANANamedTextEncoding>& out) const {
  AutoUString<Local8Bit> bytes;
  CharacterSetResult result = ConvertFromUTF8(in, bytes);
  // The label is name_, the standardised name, and not the spelling the set was opened with.
  if (result.IsSuccess())
    out = CopyBytes(UStringRef<Local8Bit>(bytes), IANANamedTextEncoding(name_));
  return result;
}

CharacterSetResult CharacterSet::ConvertToUTF8(const UStringRef<IANANamedTextEncoding>& in,
                                               AutoUString<UTF8>& out) const {
  return ConvertToUTF8(AsLocal(in), out);
}

CharacterSetResult CharacterSet::Convert(const UStringRef<IANANamedTextEncoding>& in,
                                         const CharacterSet& target,
                                         AutoUString<IANANamedTextEncoding>& out) const {
  // Emptied before anything can fail, so after a failure `out` is empty and does not hold its
  // earlier text.
  out = AutoUString<IANANamedTextEncoding>();
  // Names can be compared as plain strings because Open standardised both.
  if (name_ == target.name_) {
    out = MakeUString(in);
    return CharacterSetResult();
  }
  // The target does all the work here, so its policy alone applies; in the branch below for a
  // UTF-8 target, it is this set's policy.
  if (isUTF8_)
    return target.ConvertFromUTF8(MakeUTF8Ref(in), out);
  if (target.isUTF8_) {
    AutoUString<UTF8> utf8;
    CharacterSetResult result = ConvertToUTF8(AsLocal(in), utf8);
    if (result.IsSuccess())
      out = CopyBytes(UStringRef<UTF8>(utf8), IANANamedTextEncoding(target.name_));
    return result;
  }
  // With no UTF-8 side, each set handles its own half: this set's policy governs decoding, the
  // target's encoding. Byte 0x80 of windows-1252 decodes to U+20AC; an ISO-8859-1 target then
  // stops, escapes it or writes "?".
  AutoUString<UTF16> wide;
  CharacterSetResult result = ConvertToUTF16(AsLocal(in), wide);
  if (!result.IsSuccess())
    return result;
  AutoUString<Local8Bit> bytes;
  result = target.ConvertFromUTF16(wide, bytes);
  if (result.IsSuccess())
    out = CopyBytes(UStringRef<Local8Bit>(bytes), IANANamedTextEncoding(target.name_));
  return result;
}

CharacterSetResult CharacterSet::Convert(const char** source, const char* sourceLimit,
                                         const CharacterSet& target, char** targetCursor,
                                         char* targetLimit, UChar* pivotStart, UChar* pivotLimit,
                                         UChar** pivotSource, UChar** pivotTarget) const {
  ICUResult result(U_ZERO_ERROR, "ucnv_convertEx");
  // Has to be read before the call, because ucnv_convertEx advances *source.
  const bool flush = *source == sourceLimit;
  // The reset argument is false so that a character split between two source buffers is completed
  // by the next call. Partial state stays in both converters and in the pivot, so the caller must
  // keep the pivot cursors unchanged and use neither set for other conversions until the stream
  // ends.
  ucnv_convertEx(target.converter_.getAlias(), converter_.getAlias(), targetCursor, targetLimit,
                 source, sourceLimit, pivotStart, pivotSource, pivotTarget, pivotLimit, false,
                 flush, &result.Status());
  // A full target is a normal pause in streaming, so it is returned without looking for invalid
  // input.
  if (result.IsSuccess() || result.ErrorCode() == U_BUFFER_OVERFLOW_ERROR)
    return CharacterSetResult(result);
  // Nothing waiting in the pivot: the failure lies on the source side.
  if (*pivotSource == pivotStart)
    return GetInvalidChars(result);
  // Units still waiting in the pivot mean that decoding went well and the target could not encode
  // them, so its converter holds the offending input.
  return target.GetInvalidUChars(result);
}

// ---------------------------------------------------------------------------------------
// Names.

std::string IANANameOrEmptyString(const std::string& name) {
  UErrorCode status = U_ZERO_ERROR;
  const char* iana = ucnv_getStandardName(name.c_str(), "IANA", &status);
  if (U_SUCCESS(status) && iana != nullptr && *iana != '\0')
    return iana;
  // Consulted only when ICU knows no IANA name, so an alias for which ICU has one keeps ICU's
  // answer.
  if (MatchesAlias(name, kWindows874))
    return kWindows874[0];
  return std::string();
}

std::string StandardizedCharacterSetName(const std::string& name) {
  // Tested before ICU is asked; in the opposite order, an IANA name from ICU would win for these
  // aliases.
  if (MatchesAlias(name, kWindows949))
    return kWindows949[0];
  std::string iana = IANANameOrEmptyString(name);
  // An unknown name comes back unchanged, so a non-empty result does not prove that ICU can open
  // it.
  return iana.empty() ? name : iana;
}

// A plain byte test stands in for the conversion to US-ASCII: that conversion fails exactly
// when a byte is 0x80 or above.
AutoUString<UTF8> StandardizedCharacterSetName(const UStringRef<UTF8>& name) {
  if (!IsUSAscii(name))
    return MakeUString(name);
  // The text reference has a length but no promised terminator, and the ICU lookups need a C
  // string.
  std::string narrow(reinterpret_cast<const char*>(name.begin()), name.SizeInUnits());
  std::string standard = StandardizedCharacterSetName(narrow);
  return MakeUString(EncodingCast<UStringRef<UTF8>>(standard.c_str()));
}

std::string GetDefaultCharacterSetName() {
  return StandardizedCharacterSetName(std::string(ucnv_getDefaultName()));
}

bool EquivalentCharacterSets(const UStringRef<UTF8>& a, const UStringRef<UTF8>& b) {
  const bool aEmpty = a.SizeInUnits() == 0;
  const bool bEmpty = b.SizeInUnits() == 0;
  // Settled first so that an empty name equals only another empty one and never reaches the ICU
  // lookups.
  if (aEmpty || bEmpty)
    return aEmpty && bEmpty;
  if (IsUSAscii(a) && IsUSAscii(b)) {
    std::string sa = StandardizedCharacterSetName(
        std::string(reinterpret_cast<const char*>(a.begin()), a.SizeInUnits()));
    std::string sb = StandardizedCharacterSetName(
        std::string(reinterpret_cast<const char*>(b.begin()), b.SizeInUnits()));
    // Comparing loosely after standardising also covers names ICU does not know: "my-set" and
    // "MY_SET" pass through unchanged and still count as equal. "korean" and "KSC_5601" are equal
    // because both become "windows-949-2000".
    return ucnv_compareNames(sa.c_str(), sb.c_str()) == 0;
  }
  return EqualIgnoringCase(a, b);
}

namespace {

struct ASCharSetDescription {
  std::string name;
  std::string description;
};

}  // namespace

const std::string& GetIANACharacterSetDescription(const std::string& name) {
  // Built once, on the first call, and kept until exit, which is why a reference into it can be
  // returned. The bound counts 36 sets and the empty end row; adding a set means raising it.
  static const ASCharSetDescription table[37] = {
      {"ANSI_X3.4-1968", "US-ASCII"},
      {"Big5", "Traditional Chinese, windows-950"},
      {"Big5-HKSCS", "Hong Kong Supplementary Character Set"},
      {"EUC-KR", "Korean, windows-51949"},
      {"Extended_UNIX_Code_Packed_Format_for_Japanese", "Japanese, EUC-JP"},
      {"GB_2312-80", "Chinese"},
      {"gb18030", "Simplified Chinese, windows-54936"},
      {"GB2312", "Simplified Chinese, EUC-CN"},
      {"GBK", "Simplified Chinese, windows-936"},
      {"ISO_8859-1:1987", "Latin 1"},
      {"ISO_8859-2:1987", "Latin 2"},
      {"ISO_8859-3:1988", "Latin 3"},
      {"ISO_8859-4:1988", "Latin 4"},
      {"ISO_8859-5:1988", "Cyrillic, windows-28595"},
      {"ISO_8859-6:1987", "Arabic, windows-28596"},
      {"ISO_8859-7:1987", "Greek, windows-28597"},
      {"ISO_8859-8:1988", "Hebrew, windows-28598"},
      {"ISO_8859-9:1989", "Latin 5, windows-28599"},
      {"ISO-8859-10", "Latin 6"},
      {"ISO-8859-13", "Latin 7, windows-28603"},
      {"ISO-8859-14", "Latin 8"},
      {"ISO-8859-15", "Latin 9, windows-28605"},
      {"KOI8-R", "Russian, windows-20866"},
      {"KOI8-U", "Ukrainian, windows-21866"},
      {"Shift_JIS", "Kanji, windows-932"},
      {"TIS-620", "Thai, windows-874"},
      {"windows-1250", "Latin 2 / Central European"},
      {"windows-1251", "Cyrillic"},
      {"windows-1252", "Latin 1 / Western European"},
      {"windows-1253", "Greek"},
      {"windows-1254", "Turkish"},
      {"windows-1255", "Hebrew"},
      {"windows-1256", "Arabic"},
      {"windows-1257", "Baltic"},
      {"windows-1258", "Vietnamese"},
      {"windows-874-2000", "Thai, TIS-620"},
      {"", ""},
  };
  const ASCharSetDescription* row = table;
  // The comparison is exact, so "Windows-1252" finds nothing. The empty row ends the search and
  // supplies the empty description; a row with an empty name further up would hide those after it.
  while (!row->name.empty() && row->name != name)
    ++row;
  return row->description;
}

void GetIANACharacterSets(std::list<std::string>& names) {
  names.clear();
  const int32_t count = ucnv_countAvailable();
  for (int32_t i = 0; i < count; ++i) {
    const char* available = ucnv_getAvailableName(i);
    if (available == nullptr || *available == '\0')
      continue;
    // Opening the converter yields its standardised name. A converter that fails to open throws
    // ICUResult out of this function, leaving `names` with the entries gathered so far.
    CharacterSet set(available, CharacterSet::StopOnInvalidCharacter, true);
    // Name() falls back to ICU's own name when there is no IANA name, so it is looked up again to
    // filter such sets out.
    std::string iana = IANANameOrEmptyString(set.Name());
    if (!iana.empty())
      names.push_back(iana);
  }
  // Sorting must come first: list::unique removes only neighbouring duplicates, which arise when
  // several converters lead to the same IANA name.
  names.sort();
  names.unique();
}

}  // namespace orv::charsets
