#include "inspectors/hardware/smbios_values.h"

#include "foundation/base/bytes/hex_encoder.h"
#include "foundation/base/errors/no_such_object.h"
#include "foundation/base/numbers/numeral.h"
#include "inspectors/hardware/dmi_reader.h"
#include "relevance/engine/as_inspector_string.h"
#include "relevance/types/binary_string.h"
#include "foundation/charsets/character_set.h"
#include "foundation/charsets/encoding_startup.h"

namespace orv::hardware {

using namespace orv::relevance_engine;
using namespace orv::types;
using namespace orv::base;
using namespace orv::charsets;

namespace {

ConstData Bytes(const UStringRef<UTF8>& text) {
  return ConstData(text.begin(), text.end());
}

bool Accepts(SMBiosValueType kind, SMBStringOrInteger filter) {
  switch (filter) {
    case kSMBAnyKind:
      return true;
    case kSMBIntegerKinds:
      return kind <= kQWord;
    case kSMBStringKinds:
      return kind >= kString && kind <= kMultipleString;
  }
  return false;
}

// Steps shared by the readings by position and by name, from the field's table row on.
smbios_value ValueOfField(const smbios_structure& s, ConstData name, SMBiosValueType kind,
                          std::uint32_t offset, std::uint32_t stride, std::uint32_t length,
                          std::uint32_t element, SMBStringOrInteger filter) {
  if (kind == kMultipleString) {
    smbios_value v;
    v.structure = s;
    v.name = name;
    v.kind = kMultipleString;
    v.text = GetStringBlockStringFromPosAndType(std::uint64_t(element) + 1, s.row->type);
    v.offset = offset;
    return v;
  }
  if (element > 0 && stride == 0)
    throw NoSuchObject();
  // An element whose offset leaves 32 bits lies outside every structure.
  std::uint64_t at = std::uint64_t(offset) + std::uint64_t(element) * stride;
  if (at > UINT32_MAX)
    throw NoSuchObject();
  return MakeValidSMBiosValue(s, kind, name, std::uint32_t(at), length, filter);
}

// The text of a string-kind value; a multiple-string value made directly holds bytes instead.
SharedUString<UTF8> TextOf(const smbios_value& v) {
  if (v.kind != kMultipleString || v.raw.Ref().SizeInUnits() == 0)
    return v.text;
  UStringRef<Binary8Bit> b = v.raw.Ref();
  return SharedUString<UTF8>(UStringRef<UTF8>(b.begin(), b.end()));
}

}  // namespace

smbios_structure smbiosStructureOfType(unsigned char type, std::uint64_t index) {
  smbios_structure s;
  s.row = &GetSMBiosTableFromType(type);
  GetDMIStructure(type, index, s.bytes, s.length);
  return s;
}

smbios_structure smbiosStructureWithName(const UStringRef<UTF8>& name, std::uint64_t index) {
  smbios_structure s;
  s.row = &GetSMBiosTableFromName(Bytes(name));
  GetDMIStructure(s.row->type, index, s.bytes, s.length);
  return s;
}

smbios_value smbiosValueByPosition(const smbios_structure& s, std::uint64_t position,
                                   std::uint32_t element, SMBStringOrInteger filter) {
  if (s.row == nullptr || s.row->entries == 0 || position >= std::uint64_t(s.row->entries) - 1)
    throw NoSuchObject();
  const SMBValueTableItem& row = s.row->values[position];
  return ValueOfField(s, row.Name(), row.type, row.offset, row.stride, row.length, element, filter);
}

smbios_value smbiosValueByNameAndIndex(const UStringRef<UTF8>& name, const smbios_structure& s,
                                       std::uint32_t element, SMBStringOrInteger filter) {
  if (s.row == nullptr || s.row->values == nullptr)
    throw NoSuchObject();
  ConstData found;
  SMBiosValueType kind;
  unsigned offset, stride, length;
  LookupSMBValueTypeByName(s.row->values, Bytes(name), found, kind, offset, stride, length);
  return ValueOfField(s, found, kind, offset, stride, length, element, filter);
}

smbios_value MakeValidSMBiosValue(const smbios_structure& s, SMBiosValueType kind, ConstData name,
                                  std::uint32_t offset, std::uint32_t length,
                                  SMBStringOrInteger filter) {
  if (kind < kByte || kind > kMultipleString || !Accepts(kind, filter))
    throw NoSuchObject();
  smbios_value v;
  v.structure = s;
  v.name = name;
  v.kind = kind;
  v.offset = offset;
  // The readers of the integer kinds, in the order of their values.
  using Reader = std::uint64_t (*)(const unsigned char*, std::uint32_t, std::uint32_t);
  static constexpr Reader kReaders[] = {&GetBYTE, &GetWORD, &GetDWORD, &GetQWORD};
  if (kind <= kQWord)
    v.number = kReaders[kind](s.bytes, s.length, offset);
  else if (kind == kString)
    v.text = GetString(s.bytes, s.length, offset);
  else
    v.raw = SharedUString<Binary8Bit>(GetBinary(s.bytes, s.length, offset, length).Ref());
  return v;
}

std::int64_t smbios_value::GetIntegerValue() const {
  if (!IsIntegerKind() || number > std::uint64_t(INT64_MAX))
    throw NoSuchObject();
  return std::int64_t(number);
}

inspector_string smbios_value::GetDecimalValue() const {
  if (!IsIntegerKind())
    throw NoSuchObject();
  return AsInspectorString(ConstData(MakeAsciiDecimalNumeral64(number, 1)));
}

inspector_string smbios_value::GetStringValue() const {
  switch (kind) {
    case kString:
      return inspector_string(text, 0, UINT64_MAX);
    case kMultipleString:
      return inspector_string(TextOf(*this), 0, UINT64_MAX);
    case kBinaryString:
      return binary_string(raw.Ref()).GetInspectorString();
    default:
      throw NoSuchObject();
  }
}

inspector_string smbios_value::GetHexValue() const {
  if (IsIntegerKind())
    return AsInspectorString(ConstData(MakeAsciiHexNumeral64(number, 1)));
  if (kind == kBinaryString) {
    UStringRef<Binary8Bit> b = raw.Ref();
    return inspector_string(HexEncodeU(ConstData(b.begin(), b.end())));
  }
  SharedUString<UTF8> source = TextOf(*this);
  CharacterSet local(GetLocalEncodingName(), CharacterSet::SubstituteInvalidCharacters, false);
  AutoUString<Local8Bit> converted;
  if (local.ConvertFromUTF8(source.Ref(), converted).IsSuccess())
    return inspector_string(HexEncodeU(ConstData(converted.begin(), converted.end())));
  // A text the converter cannot take at all is shown as the bytes it holds.
  return inspector_string(HexEncodeU(Bytes(source.Ref())));
}

}  // namespace orv::hardware
