#include "content/evaluation/action_parameter_table.h"

#include <cstring>

#include "foundation/base/bytes/encoders.h"
#include "foundation/base/numbers/ascii.h"
#include "foundation/base/seams/seams.h"
#include "foundation/base/text/text_ops.h"
#include "foundation/files/percent_coding.h"
#include "foundation/charsets/character_set.h"
#include "foundation/charsets/encoding_startup.h"

namespace orv::evaluation {

using namespace orv::base;
using namespace orv::charsets;
using namespace orv::files;

namespace {

ActionParameterTable::UTF8ToLocalFunction utf8ToLocalHook = nullptr;
ActionParameterTable::UTF8ToContentFunction utf8ToContentHook = nullptr;
ActionParameterTable::ContentToUTF8Function contentToUtf8Hook = nullptr;

constexpr char kDecryptionFailure[] = "Action Parameter Decryption Failure.";

bool IsBlank(unsigned char c) {
  return c == ' ' || c == '\t';
}

unsigned char Lower(unsigned char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<unsigned char>(c - 'A' + 'a') : c;
}

// A byte that is not a hexadecimal digit counts as 0.
unsigned HexValue(unsigned char c) {
  return Ascii::HexDigits().Contains(c) ? Ascii::HexDigitValue(c) : 0;
}

[[noreturn]] void Fail() {
  throw ActionParameterDecryptionFailure(0, U8(kDecryptionFailure));
}

}  // namespace

SecureParameterDecoder::~SecureParameterDecoder() = default;

void ActionParameterTable::SetTranscodeFunctions(UTF8ToLocalFunction utf8ToLocal,
                                                 UTF8ToContentFunction utf8ToContent,
                                                 ContentToUTF8Function contentToUtf8) {
  utf8ToLocalHook = utf8ToLocal;
  utf8ToContentHook = utf8ToContent;
  contentToUtf8Hook = contentToUtf8;
  // The table itself converts only between UTF-8 and the content encoding.
  seams::MarkInstalled(seams::Seam::ParameterTranscodeFunctions,
                       utf8ToContent != nullptr && contentToUtf8 != nullptr);
}

ActionParameterTable::ActionParameterTable(const ActionParameterTable& other) {
  *this = other;
}

ActionParameterTable& ActionParameterTable::operator=(const ActionParameterTable& other) {
  if (this == &other)
    return *this;
  items_.Release(items_.Count());
  for (std::uint32_t i = 0; i < other.items_.Count(); ++i)
    items_.Allocate(other.items_[i]);
  preDownloadMark_ = other.preDownloadMark_;
  return *this;
}

ActionParameterTable::~ActionParameterTable() {
  items_.ReleaseAll();
}

ActionParameterTable::APAddError ActionParameterTable::Add(const UStringRef<UTF8>& line,
                                                           bool percentDecodeValue) {
  const std::uint8_t* p = line.begin();
  const std::uint8_t* end = p + line.SizeInUnits();
  if (p == nullptr)
    return syntax;
  while (end != p && (IsBlank(end[-1]) || end[-1] == '\r' || end[-1] == '\n'))
    --end;
  if (end == p || end[-1] != '"')
    return syntax;
  const std::uint8_t* finalQuote = end - 1;

  while (p != end && IsBlank(*p))
    ++p;
  if (p == end || *p != '"')
    return syntax;
  const std::uint8_t* nameBegin = ++p;
  while (p != end && *p != '"') {
    if (*p == '=')
      return syntax;
    ++p;
  }
  if (p == end || p == nameBegin)
    return syntax;
  const std::uint8_t* nameEnd = p++;

  while (p != end && IsBlank(*p))
    ++p;
  if (p == end || *p != '=')
    return syntax;
  ++p;
  if (p == end)
    return syntax;
  while (p != end && IsBlank(*p))
    ++p;
  bool secure = false;
  static constexpr char kSecure[] = "secure \"";
  constexpr std::size_t kSecureLength = sizeof kSecure - 1;
  if (static_cast<std::size_t>(end - p) >= kSecureLength) {
    secure = true;
    for (std::size_t i = 0; i < kSecureLength; ++i)
      if (Lower(p[i]) != static_cast<unsigned char>(kSecure[i]))
        secure = false;
  }
  if (secure) {
    p += kSecureLength;
  } else {
    if (p == end || *p != '"')
      return syntax;
    ++p;
  }
  // The value's opening quote is the line's final quote: there is no value.
  if (p > finalQuote)
    return syntax;
  const UStringRef<UTF8> rawValue(p, finalQuote);

  // The name: escapes are bytes of the content encoding; an invalid one throws from here.
  const AutoUString<UTF8> name = PercentDecodeToUTF8WithEncoding(
      UStringRef<UTF8>(nameBegin, nameEnd), GetZQFNamedTextEncoding(),
      CharacterSet::StopOnInvalidCharacter);
  // A name of escapes only (a lone "%") may decode to nothing: still no name.
  if (name.SizeInUnits() == 0)
    return syntax;
  UStringRef<UTF8> known;
  bool knownSecure = false;
  if (Find(name.Ref(), known, knownSecure))
    return exists;

  CopiedUString<UTF8> value(rawValue);
  if (percentDecodeValue && std::memchr(rawValue.begin(), '%', rawValue.SizeInUnits()) != nullptr) {
    AutoUString<IANANamedTextEncoding> content;
    if (utf8ToContentHook == nullptr)
      seams::UninstalledCall(seams::Seam::ParameterTranscodeFunctions);
    if (utf8ToContentHook == nullptr ||
        !utf8ToContentHook(rawValue, content, "ActionParameterTable::Add"))
      return transcode;
    std::string decoded;
    const std::uint8_t* c = content.Ref().begin();
    const std::uint8_t* cEnd = c + content.SizeInUnits();
    while (c != cEnd) {
      if (*c != '%') {
        decoded += static_cast<char>(*c++);
        continue;
      }
      if (cEnd - c < 3)
        return syntax;
      decoded += static_cast<char>((HexValue(c[1]) << 4) | HexValue(c[2]));
      c += 3;
    }
    const auto* d = reinterpret_cast<const std::uint8_t*>(decoded.data());
    const IANANamedTextEncoding& encoding = GetZQFNamedTextEncoding();
    AutoUString<UTF8> utf8;
    CharacterSet set(std::string(encoding.Name()), CharacterSet::SubstituteInvalidCharacters,
                     false);
    if (!set.ConvertToUTF8(UStringRef<IANANamedTextEncoding>(d, d + decoded.size(), encoding), utf8)
             .IsSuccess())
      return transcode;
    value = utf8;
  }
  items_.Allocate(ActionParameterItem{CopiedUString<UTF8>(name.Ref()), value, secure});
  return added;
}

bool ActionParameterTable::Find(const UStringRef<UTF8>& name, UStringRef<UTF8>& value,
                                bool& secure) const {
  for (std::uint32_t i = 0; i < items_.Count(); ++i) {
    if (EqualIgnoringCase(items_[i].name.Ref(), name)) {
      value = items_[i].value.Ref();
      secure = items_[i].secure;
      return true;
    }
  }
  return false;
}

bool ActionParameterTable::HaveSecureActionParameter() const {
  for (std::uint32_t i = 0; i < items_.Count(); ++i)
    if (items_[i].secure)
      return true;
  return false;
}

void ActionParameterTable::MarkPreDownloadEntries() {
  preDownloadMark_ = items_.Count();
}

void ActionParameterTable::RemovePreDownloadEntries() {
  if (items_.Count() > preDownloadMark_)
    items_.Release(items_.Count() - preDownloadMark_);
}

void ActionParameterTable::DecryptSecureActionParameters(SecureParameterDecoder& decoder) {
  if (decryptionState_ == 2)
    return;
  if (decryptionState_ == 1)
    Fail();
  decryptionState_ = 1;
  if (!decoder.IsEncrypted())
    Fail();
  for (std::uint32_t i = 0; i < items_.Count(); ++i) {
    ActionParameterItem& item = items_[i];
    if (!item.secure)
      continue;
    AutoUString<UTF8> plain;
    try {
      const UStringRef<UTF8> stored = item.value.Ref();
      const std::vector<unsigned char> bytes =
          Base64Decode(ConstData(stored.begin(), stored.SizeInUnits()));
      const std::string content = decoder.Decode(ConstData(bytes.data(), bytes.size()));
      const auto* c = reinterpret_cast<const std::uint8_t*>(content.data());
      if (contentToUtf8Hook == nullptr)
        seams::UninstalledCall(seams::Seam::ParameterTranscodeFunctions);
      if (contentToUtf8Hook == nullptr ||
          !contentToUtf8Hook(
              UStringRef<IANANamedTextEncoding>(c, c + content.size(), GetZQFNamedTextEncoding()),
              plain, "ActionParameterTable::DecryptSecureActionParameters"))
        Fail();
    } catch (...) {
      Fail();
    }
    item.value = plain;
  }
  decryptionState_ = 2;
}

}  // namespace orv::evaluation
