#include "base/system/file_names.h"

#include "files/file_errors.h"

FileName NameAfterPrefix(const FileName& name, const UStringRef<UTF8>& prefix, bool ignoreCase) {
  if (!name.HasPrefix(prefix, ignoreCase))
    throw PrefixDoesNotMatch();
  UStringRef<UTF8> text = name.NameURef();
  if (text.SizeInUnits() == prefix.SizeInUnits())
    throw IllegalFileName();
  return FileName(UStringRef<UTF8>(text.begin() + prefix.SizeInUnits(), text.end()));
}

FileName NameBeforeExtension(const FileName& name, const UStringRef<UTF8>& extension,
                             bool ignoreCase) {
  if (!name.HasExtension(extension, ignoreCase))
    throw ExtensionDoesNotMatch();
  UStringRef<UTF8> text = name.NameURef();
  if (text.SizeInUnits() == extension.SizeInUnits())
    throw IllegalFileName();
  return FileName(UStringRef<UTF8>(text.begin(), text.end() - extension.SizeInUnits()));
}

FileName PrefixDigits(const FileName& name) {
  UStringRef<UTF8> text = name.NameURef();
  const uint8_t* p = text.begin();
  const uint8_t* end = p + text.SizeInUnits();
  while (p != end && *p >= '0' && *p <= '9')
    ++p;
  if (p == text.begin())
    throw IllegalFileName();
  return FileName(UStringRef<UTF8>(text.begin(), p));
}

VelkorFileType ExtensionType(const FileName& name) {
  UStringRef<UTF8> text = name.NameURef();
  const uint8_t* begin = text.begin();
  const uint8_t* dot = begin + text.SizeInUnits();
  while (dot != begin && dot[-1] != '.')
    --dot;
  const uint8_t* from = dot == begin ? begin : dot - 1;
  return AdviceFileTypes::TypeOfExtension(UStringRef<UTF8>(from, begin + text.SizeInUnits()));
}
