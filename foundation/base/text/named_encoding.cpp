#include "foundation/base/text/named_encoding.h"

#include <cstring>
#include <iterator>
#include <string_view>

#include "foundation/base/numbers/ascii.h"
#include "foundation/base/text/us_ascii.h"
#include "foundation/base/time/token_table.h"

namespace orv::base {

namespace {

// The IANA aliases of US-ASCII and ISO-8859-1, lower case and sorted by alias in byte order
// for the bisection. No other encoding has aliases here.
constexpr TokenTableAssociation<const char*> kAliasRows[] = {
    {"ansi_x3.4-1968", "us-ascii"},
    {"ansi_x3.4-1986", "us-ascii"},
    {"ascii", "us-ascii"},
    {"cp367", "us-ascii"},
    {"cp819", "iso-8859-1"},
    {"csascii", "us-ascii"},
    {"csisolatin1", "iso-8859-1"},
    {"ibm367", "us-ascii"},
    {"ibm819", "iso-8859-1"},
    {"iso-ir-100", "iso-8859-1"},
    {"iso-ir-6", "us-ascii"},
    {"iso646-us", "us-ascii"},
    {"iso_646.irv:1991", "us-ascii"},
    {"iso_8859-1", "iso-8859-1"},
    {"iso_8859-1:1987", "iso-8859-1"},
    {"l1", "iso-8859-1"},
    {"latin1", "iso-8859-1"},
    {"us", "us-ascii"},
    {nullptr, nullptr},
};
static_assert(TokenTable<const char*>::Count(kAliasRows) == 18);

// std::string_view compares through char_traits<char>, which orders bytes as unsigned
// values, as the bisection does.
constexpr bool AliasesSorted() {
  for (size_t i = 1; kAliasRows[i].name != nullptr; ++i) {
    if (!(std::string_view(kAliasRows[i - 1].name) < std::string_view(kAliasRows[i].name)))
      return false;
  }
  return true;
}
static_assert(AliasesSorted(), "the alias table must stay sorted for the bisection");

// Made at compile time, so it is ready for callers during static initialisation.
constexpr TokenTable<const char*> kAliases(kAliasRows);

}  // namespace

// ---- IANANamedTextEncoding members that need the byte ranges or throw ----

IANANamedTextEncoding::IANANamedTextEncoding(ConstData name) {
  Assign(reinterpret_cast<const char*>(name.Start()), name.Length());
}

IANANamedTextEncoding::IANANamedTextEncoding(const char* name) {
  Assign(name, name ? std::strlen(name) : 0);
}

IANANamedTextEncoding::IANANamedTextEncoding(const std::string& name) {
  Assign(name.data(), name.size());
}

void IANANamedTextEncoding::Assign(const char* bytes, uint64_t length) {
  if (length > kCapacity)
    throw ConstDataCapacityExceeded();
  if (length != 0)
    std::memcpy(name_, bytes, size_t(length));
  name_[length] = 0;
  name_[length + 1] = 0;
  length_ = length;
}

IANANamedTextEncoding::operator ConstData() const {
  return ConstData(name_, name_ + length_);
}

bool operator==(const IANANamedTextEncoding& a, const IANANamedTextEncoding& b) {
  return Ascii::EqualIgnoringCase(NormalizeIANAEncoding(a), NormalizeIANAEncoding(b));
}

// ---- Free functions ----

IANANamedTextEncoding NormalizeIANAEncoding(const IANANamedTextEncoding& e) {
  BufferOfSize<80> lowered;
  ConstBuffer source{ConstData(e)};
  Ascii::LowerCase(source, lowered);
  if (const char* canonical = kAliases[lowered.Used()])
    return IANANamedTextEncoding(canonical);
  return IANANamedTextEncoding(lowered.Used());
}

bool NamedPointersWrapUSAscii(const unsigned char* begin, const unsigned char* end) {
  return IsUSAscii(begin, end);
}

UStringRef<UTF8> MakeUTF8Ref(const UStringRef<IANANamedTextEncoding>& text) {
  const auto* begin = reinterpret_cast<const UTF8::Unit*>(text.begin());
  const auto* end = begin + text.SizeInUnits();
  if (text.Encoding() == GetUTF8Encoding() || NamedPointersWrapUSAscii(begin, end))
    return UStringRef<UTF8>(begin, end);
  throw NamedNotIANAUTF8Encoding();
}

const IANANamedTextEncoding& GetUTF8Encoding() {
  static const IANANamedTextEncoding utf8("UTF-8");
  return utf8;
}

}  // namespace orv::base
