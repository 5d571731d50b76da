#include "actions/commands/download_file_info.h"

#include <string>

#include "foundation/base/numbers/ascii.h"
#include "foundation/base/numbers/numeral.h"
#include "foundation/base/text/encoding_cast.h"
#include "foundation/base/text/text_ops.h"

namespace orv::commands {

using namespace orv::base;
using namespace orv::files;

namespace {

void AppendDecimal(CopiedUString<UTF8>& out, uint32_t value) {
  for (char c : std::to_string(value))
    out += static_cast<unsigned char>(c);
}

bool IsDecimal(const UStringRef<UTF8>& text) {
  if (text.SizeInUnits() == 0)
    return false;
  for (const unsigned char* p = text.begin(); p != text.begin() + text.SizeInUnits(); ++p)
    if (*p < '0' || *p > '9')
      return false;
  return true;
}

}  // namespace

CopiedUString<UTF8> AsciiLowerCase(const UStringRef<UTF8>& text) {
  std::string lowered = Ascii::LowerCase(EncodingCast<ConstData>(text));
  const auto* p = reinterpret_cast<const unsigned char*>(lowered.data());
  return CopiedUString<UTF8>(UStringRef<UTF8>(p, p + lowered.size()));
}

bool DownloadUrlPortIsValid(const orv::files::URL& url) {
  try {
    URLInfo info(url);
    return !info.HasAuthority() || !info.HasPort() || info.Port() <= 65535;
  } catch (...) {
    return false;
  }
}

CopiedUString<UTF8> DownloadWorkNameUtil(bool byOrdinal, uint32_t ordinal,
                                         const UStringRef<UTF8>& hashAlgorithm,
                                         const UStringRef<UTF8>& hashValue) {
  CopiedUString<UTF8> out;
  if (byOrdinal) {
    AppendDecimal(out, ordinal);
    return out;
  }
  out += U8("__d");
  out += hashAlgorithm;
  out += U8("_");
  out += hashValue;
  return out;
}

CopiedUString<UTF8> GetRedirectNameUtil(bool byOrdinal, uint32_t ordinal,
                                        const UStringRef<UTF8>& hashAlgorithm,
                                        const UStringRef<UTF8>& hashValue) {
  CopiedUString<UTF8> out(hashAlgorithm);
  out += U8("_");
  if (byOrdinal) {
    AppendDecimal(out, ordinal);
    out += U8("_");
  }
  out += hashValue;
  return out;
}

bool IsPlainDownloadFileName(const UStringRef<UTF8>& name) {
  if (name.SizeInUnits() == 0 || name == U8(".") || name == U8(".."))
    return false;
  for (const unsigned char* p = name.begin(); p != name.begin() + name.SizeInUnits(); ++p)
    if (*p == '/' || *p == 0)
      return false;
  return true;
}

DownloadFileInfo::DownloadFileInfo(const UStringRef<UTF8>& urlPath,
                                   const UStringRef<UTF8>& sizeText,
                                   const UStringRef<UTF8>& hashText, const UStringRef<UTF8>& name,
                                   bool required, bool byOrdinal, uint32_t ordinal,
                                   bool alreadyPresent)
    : name_(name),
      url_(TrimAsciiWhitespace(urlPath)),
      required_(required),
      alreadyPresent_(alreadyPresent),
      byOrdinal_(byOrdinal),
      ordinal_(ordinal) {
  uint64_t ignored = 0;
  UnpackFileSize(sizeText, sizeText_, ignored);
  UnpackHashAlgorithmAndValue(hashText, hashAlgorithm_, hashValue_);
}

CopiedUString<UTF8> DownloadFileInfo::GetName() const {
  if (name_.SizeInUnits() != 0)
    return name_;
  UStringRef<UTF8> text = url_.Text();
  const unsigned char* slash = RFind(text, U8("/"));
  if (slash == text.begin() + text.SizeInUnits())
    return CopiedUString<UTF8>(text);
  return CopiedUString<UTF8>(UStringRef<UTF8>(slash + 1, text.begin() + text.SizeInUnits()));
}

bool DownloadFileInfo::GetNumericFileSize(uint64_t& size) const {
  CopiedUString<UTF8> ignored;
  return UnpackFileSize(sizeText_.Ref(), ignored, size);
}

CopiedUString<UTF8> DownloadFileInfo::GetDownloadWorkName() const {
  return DownloadWorkNameUtil(byOrdinal_, ordinal_, hashAlgorithm_.Ref(), hashValue_.Ref());
}

CopiedUString<UTF8> DownloadFileInfo::GetRedirectName() const {
  return GetRedirectNameUtil(byOrdinal_, ordinal_, hashAlgorithm_.Ref(), hashValue_.Ref());
}

CopiedUString<UTF8> DownloadFileInfo::GetWildCardName() const {
  CopiedUString<UTF8> out(hashAlgorithm_);
  if (byOrdinal_) {
    out += U8("_");
    AppendDecimal(out, ordinal_);
    out += U8("_*");
  } else {
    out += U8("_d_");
    out += hashValue_;
  }
  return out;
}

bool DownloadFileInfo::UnpackFileSize(const UStringRef<UTF8>& text, CopiedUString<UTF8>& sizeText,
                                      uint64_t& number) {
  number = 0;
  CopiedUString<UTF8> lowered = AsciiLowerCase(TrimAsciiWhitespace(text));
  sizeText = lowered;
  if (lowered.SizeInUnits() == 0)
    return false;
  if (StartsWith(lowered.Ref(), U8("size:"))) {
    UStringRef<UTF8> rest = TrimAsciiWhitespace(
        UStringRef<UTF8>(lowered.begin() + 5, lowered.begin() + lowered.SizeInUnits()));
    sizeText = (rest.SizeInUnits() == 0 || rest == U8("null")) ? UStringRef<UTF8>() : rest;
  }
  if (!IsDecimal(sizeText.Ref()))
    return false;
  unsigned long long value = 0;
  if (TryReadAsciiDecimalNumeral(EncodingCast<ConstData>(sizeText.Ref()), value) !=
      ReadNumeralResult::Success)
    return false;
  number = value;
  return true;
}

bool DownloadFileInfo::UnpackHashAlgorithmAndValue(const UStringRef<UTF8>& text,
                                                   CopiedUString<UTF8>& algorithm,
                                                   CopiedUString<UTF8>& value) {
  algorithm = UStringRef<UTF8>();
  value = UStringRef<UTF8>();
  const unsigned char* end = text.begin() + text.SizeInUnits();
  const unsigned char* colon = Find(text, static_cast<unsigned char>(':'));
  if (colon == end || colon + 1 == end)
    return false;
  UStringRef<UTF8> after(colon + 1, end);
  if (Find(after, static_cast<unsigned char>(':')) != end)
    return false;
  algorithm = AsciiLowerCase(UStringRef<UTF8>(text.begin(), colon));
  value = AsciiLowerCase(after);
  if (value == U8("null"))
    value = UStringRef<UTF8>();
  return algorithm.SizeInUnits() != 0 && value.SizeInUnits() != 0;
}

}  // namespace orv::commands
