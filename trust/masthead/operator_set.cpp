#include "trust/masthead/operator_set.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "foundation/base/bytes/byte_set.h"
#include "foundation/base/numbers/ascii.h"
#include "foundation/base/numbers/numeral.h"
#include "foundation/base/text/text_ops.h"

namespace orv::masthead {

using namespace orv::base;

namespace {

using Byte = unsigned char;

bool IsLineBreak(Byte b) {
  return b == '\r' || b == '\n';
}

const Byte* FindLineBreak(const Byte* from, const Byte* end) {
  return std::find_if(from, end, IsLineBreak);
}

// The value behind the first occurrence of key in [line, lineEnd), up to the next ":" of
// the line; empty when the key or that ":" is missing, or (decoding) when a "%" is not
// followed by two hexadecimal digits before the ":".
std::string KeyValue(const Byte* line, const Byte* lineEnd, const char* key, bool decoding) {
  const Byte* k = reinterpret_cast<const Byte*>(key);
  const Byte* found = std::search(line, lineEnd, k, k + std::strlen(key));
  if (found == lineEnd)
    return std::string();
  const Byte* start = found + std::strlen(key);
  const Byte* stop = std::find(start, lineEnd, Byte(':'));
  if (stop == lineEnd)
    return std::string();
  std::string value;
  for (const Byte* p = start; p < stop; ++p) {
    if (decoding && *p == '%') {
      if (stop - p < 3 || !Ascii::HexDigits().Contains(p[1]) || !Ascii::HexDigits().Contains(p[2]))
        return std::string();
      value.push_back(
          static_cast<char>(Ascii::HexDigitValue(p[1]) * 16 + Ascii::HexDigitValue(p[2])));
      p += 2;
    } else {
      value.push_back(static_cast<char>(*p));
    }
  }
  return value;
}

UStringRef<UTF8> Text(const std::string& s) {
  const auto* p = reinterpret_cast<const uint8_t*>(s.data());
  return UStringRef<UTF8>(p, p + s.size());
}

}  // namespace

const MastheadOperator MastheadOperator::AnyAdminOperator{0, CopiedUString<UTF8>(),
                                                          CopiedUString<UTF8>(U8("Administrator")),
                                                          CopiedUString<UTF8>(), false};

bool MastheadOperator::operator==(const MastheadOperator& other) const {
  return seq == other.seq && cn == other.cn && type == other.type &&
         EqualIgnoringCase(dbname.Ref(), other.dbname.Ref()) && actions == other.actions;
}

MastheadOperatorSet& MastheadOperatorSet::operator=(const MastheadOperatorSet& other) {
  if (this != &other) {
    std::vector<MastheadOperator> copy(other.operators_);
    operators_.swap(copy);
  }
  return *this;
}

bool MastheadOperatorSet::LoadMastheadOperatorSet(const UStringRef<UTF8>& text,
                                                  bool percentDecoding) {
  Clear();
  const size_t tagLength = std::strlen(cMastheadOperatorListVerTag);
  const Byte* begin = text.begin();
  const Byte* end = begin + text.SizeInUnits();
  if (text.SizeInUnits() <= tagLength + 2 ||
      !StartsWithIgnoringCase(text, U8(cMastheadOperatorListVerTag)) ||
      !IsLineBreak(begin[tagLength]))
    return false;

  const Byte* body = begin + tagLength;
  while (body < end && Ascii::WhiteSpace().Contains(*body))
    ++body;

  const Byte* lineStart = body;
  const Byte* lineEnd = FindLineBreak(lineStart, end);
  while (lineStart < end && lineEnd < end) {
    std::string seqText = KeyValue(lineStart, lineEnd, ":seq=", percentDecoding);
    std::string cn = KeyValue(lineStart, lineEnd, ":cn=", percentDecoding);
    std::string type = KeyValue(lineStart, lineEnd, ":type=", percentDecoding);
    std::string dbname = KeyValue(lineStart, lineEnd, ":dbname=", percentDecoding);
    std::string actions = KeyValue(lineStart, lineEnd, ":actions=", percentDecoding);
    const Byte* digits = reinterpret_cast<const Byte*>(seqText.data());
    unsigned seq = PointersToUint32(digits, digits + seqText.size());
    if (static_cast<int>(seq) > 0 && !cn.empty() && !type.empty() && !dbname.empty() &&
        !actions.empty())
      AddMastheadOperator(seq, Text(cn), Text(type), Text(dbname), actions == "Enable");

    lineStart = std::find(lineEnd, end, Byte(':'));
    lineEnd = FindLineBreak(lineStart, end);
  }
  return true;
}

void MastheadOperatorSet::AddMastheadOperator(unsigned seq, const UStringRef<UTF8>& cn,
                                              const UStringRef<UTF8>& type,
                                              const UStringRef<UTF8>& dbname, bool actions) {
  operators_.push_back(MastheadOperator{seq, CopiedUString<UTF8>(cn), CopiedUString<UTF8>(type),
                                        CopiedUString<UTF8>(dbname), actions});
}

const MastheadOperator& MastheadOperatorSet::Operator(unsigned index) const {
  if (index >= operators_.size())
    throw BadOperatorIndex();
  return operators_[index];
}

const MastheadOperator& MastheadOperatorSet::FindOperator(const UStringRef<UTF8>& name) const {
  for (const MastheadOperator& op : operators_)
    if (EqualIgnoringCase(op.dbname.Ref(), name))
      return op;
  return MastheadOperator::AnyAdminOperator;
}

const MastheadOperator& MastheadOperatorSet::FindOperator(unsigned number) const {
  for (const MastheadOperator& op : operators_)
    if (op.seq == number)
      return op;
  return MastheadOperator::AnyAdminOperator;
}

bool MastheadOperatorSet::ContainsOperator(const UStringRef<UTF8>& name) const {
  return &FindOperator(name) != &MastheadOperator::AnyAdminOperator;
}

void MastheadOperatorSet::RemoveOperator(const UStringRef<UTF8>& name) {
  std::erase_if(operators_, [&](const MastheadOperator& op) {
    return EqualIgnoringCase(op.dbname.Ref(), name);
  });
}

bool MastheadOperatorSet::operator==(const MastheadOperatorSet& other) const {
  return operators_ == other.operators_;
}

}  // namespace orv::masthead
