#include "foundation/base/text/icu_text.h"

#include <unicode/unorm.h>
#include <unicode/unorm2.h>
#include <unicode/uversion.h>

#include <algorithm>
#include <cstdint>

#include "foundation/base/text/local8bit.h"
#include "foundation/base/text/transcode.h"

namespace orv::base {

namespace {

int32_t Length32(size_t n) {
  if (n > size_t(INT32_MAX))
    throw ICUResult(U_INDEX_OUTOFBOUNDS_ERROR);
  return int32_t(n);
}

const UChar* U16(const UStringRef<UTF16>& t) {
  return reinterpret_cast<const UChar*>(t.begin());
}

using MapFunction = int32_t (*)(const UCaseMap*, char*, int32_t, const char*, int32_t, UErrorCode*);

AutoUString<UTF8> Map(const UCaseMap* map, MapFunction function, const char* name,
                      const UStringRef<UTF8>& text) {
  const size_t n = text.SizeInUnits();
  if (n == 0)
    return AutoUString<UTF8>();
  const int32_t length = Length32(n);
  const char* source = reinterpret_cast<const char*>(text.begin());
  UStringBody<UTF8> body(UTF8(), 0, std::max<uint64_t>(n, UStringBody<UTF8>::kInlineUnits));
  ICUResult result(U_ZERO_ERROR, name);
  int32_t mapped = function(map, reinterpret_cast<char*>(body.Get()),
                            Length32(body.CapacityInUnits()), source, length, &result.Status());
  if (result.ErrorCode() == U_BUFFER_OVERFLOW_ERROR) {
    body.Reset(UTF8(), 0, uint64_t(mapped));
    result.Status() = U_ZERO_ERROR;
    mapped = function(map, reinterpret_cast<char*>(body.Get()), Length32(body.CapacityInUnits()),
                      source, length, &result.Status());
  }
  if (!result.IsSuccess())
    throw result;
  body.SetEnd(body.Get() + mapped);
  return AutoUString<UTF8>(std::move(body));
}

}  // namespace

CaseMap::CaseMap(const char* locale) {
  ICUResult result(U_ZERO_ERROR, "ucasemap_open");
  map_ = ucasemap_open(locale, 0, &result.Status());
  if (!result.IsSuccess()) {
    ucasemap_close(map_);
    throw result;
  }
}

CaseMap::~CaseMap() {
  ucasemap_close(map_);
}

AutoUString<UTF8> CaseMap::ToLower(const UStringRef<UTF8>& text) const {
  return Map(map_, &ucasemap_utf8ToLower, "ucasemap_utf8ToLower", text);
}

AutoUString<UTF8> CaseMap::ToUpper(const UStringRef<UTF8>& text) const {
  return Map(map_, &ucasemap_utf8ToUpper, "ucasemap_utf8ToUpper", text);
}

AutoUString<UTF8> ToUpper(const UStringRef<UTF8>& text) {
  return CaseMap().ToUpper(text);
}
AutoUString<UTF8> ToUpper(const AutoUString<UTF8>& text) {
  return CaseMap().ToUpper(text.Ref());
}
CopiedUString<UTF8> ToUpper(const CopiedUString<UTF8>& text) {
  AutoUString<UTF8> mapped = CaseMap().ToUpper(text.Ref());
  return CopiedUString<UTF8>(mapped.Ref());
}
AutoUString<UTF8> ToLower(const UStringRef<UTF8>& text) {
  return CaseMap().ToLower(text);
}
AutoUString<UTF8> ToLower(const AutoUString<UTF8>& text) {
  return CaseMap().ToLower(text.Ref());
}
CopiedUString<UTF8> ToLower(const CopiedUString<UTF8>& text) {
  AutoUString<UTF8> mapped = CaseMap().ToLower(text.Ref());
  return CopiedUString<UTF8>(mapped.Ref());
}

AutoUString<UTF16> CanonicalNFC(const UStringRef<UTF16>& text) {
  const int32_t length = Length32(text.SizeInUnits());
  ICUResult result;
  const UNormalizer2* nfc = unorm2_getNFCInstance(&result.Status());
  if (!result.IsSuccess())
    throw result;
  const int32_t span = unorm2_spanQuickCheckYes(nfc, U16(text), length, &result.Status());
  if (!result.IsSuccess())
    throw result;
  if (span == length)
    return MakeUString(text);
  // NFC makes at most three units of one.
  const uint64_t room = uint64_t(span) + 3 * uint64_t(length - span);
  UStringBody<UTF16> body(UTF16(), size_t(span), room);
  UStringBody<UTF16>::CopyUnits(body.Get(), text.begin(), size_t(span));
  const int32_t normalized = unorm2_normalizeSecondAndAppend(
      nfc, reinterpret_cast<UChar*>(body.Get()), span, Length32(room), U16(text) + span,
      length - span, &result.Status());
  if (!result.IsSuccess())
    throw result;
  body.SetEnd(body.Get() + normalized);
  return AutoUString<UTF16>(std::move(body));
}

AutoUString<UTF8> CanonicalNFC(const UStringRef<UTF8>& text) {
  AutoUString<UTF16> wide = Transcode<UTF16>(text);
  AutoUString<UTF16> normalized = CanonicalNFC(wide.Ref());
  return Transcode<UTF8>(normalized.Ref());
}

AutoUString<UTF8> Local8BitCanonicalNFC(const UStringRef<Local8Bit>& text) {
  AutoUString<UTF16> wide = UnixPlatform::ToUTF16(text);
  AutoUString<UTF16> normalized = CanonicalNFC(wide.Ref());
  return Transcode<UTF8>(normalized.Ref());
}

int CompareNFC(const UStringRef<UTF16>& a, const UStringRef<UTF16>& b, unsigned options) {
  ICUResult result;
  int order = unorm_compare(U16(a), Length32(a.SizeInUnits()), U16(b), Length32(b.SizeInUnits()),
                            options, &result.Status());
  if (!result.IsSuccess())
    throw result;
  return order;
}

int CompareNFC(const UStringRef<UTF16>& a, const UStringRef<UTF16>& b) {
  return CompareNFC(a, b, 0);
}

int CompareIgnoreCaseNFC(const UStringRef<UTF16>& a, const UStringRef<UTF16>& b) {
  return CompareNFC(a, b, U_COMPARE_IGNORE_CASE);
}

int CompareNFC(const UStringRef<UTF8>& a, const UStringRef<UTF8>& b) {
  AutoUString<UTF16> wa = Transcode<UTF16>(a);
  AutoUString<UTF16> wb = Transcode<UTF16>(b);
  return CompareNFC(wa.Ref(), wb.Ref(), 0);
}

int CompareIgnoreCaseNFC(const UStringRef<UTF8>& a, const UStringRef<UTF8>& b) {
  AutoUString<UTF16> wa = Transcode<UTF16>(a);
  AutoUString<UTF16> wb = Transcode<UTF16>(b);
  return CompareNFC(wa.Ref(), wb.Ref(), U_COMPARE_IGNORE_CASE);
}

std::string GetICUVersion() {
  UVersionInfo version;
  u_getVersion(version);
  char text[U_MAX_VERSION_STRING_LENGTH];
  u_versionToString(version, text);
  return text;
}

}  // namespace orv::base
