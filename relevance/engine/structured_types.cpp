#include "relevance/engine/structured_types.h"

namespace {

std::string Text(ConstData d) {
  return MakeString(d);
}

}  // namespace

bool IsStructuredTypeName(ConstData name) {
  return !name.IsEmpty() && name[name.Length() - 1] == ')';
}

StructuredTypeNameInfo::StructuredTypeNameInfo(ConstData name) {
  std::uint64_t open = name.PositionOf(static_cast<unsigned char>('('));
  if (open == ConstData::notFound)
    throw BadStructuredTypeName();
  std::uint64_t length = name.Length();
  if (length - open < 4 || name[open + 1] != ' ' || name[length - 1] != ')' ||
      name[length - 2] != ' ')
    throw BadStructuredTypeName();
  tag_ = ConstData(name.Start(), name.Start() + open);
  members_ = ConstData(name.Start() + open + 2, name.Start() + length - 2);
}

ConstData FirstType(ConstData list) {
  int depth = 0;
  for (std::uint64_t i = 0; i < list.Length(); ++i) {
    unsigned char c = list[i];
    if (c == '(') {
      ++depth;
    } else if (c == ')') {
      --depth;
    } else if (c == ',' && depth == 0) {
      if (i + 1 >= list.Length() || list[i + 1] != ' ')
        throw BadTypeList();
      return ConstData(list.Start(), list.Start() + i);
    }
  }
  return list;
}

ConstData LastType(ConstData list) {
  int depth = 0;
  for (std::uint64_t i = list.Length(); i > 0; --i) {
    unsigned char c = list[i - 1];
    if (c == ')') {
      ++depth;
    } else if (c == '(') {
      --depth;
    } else if (c == ',' && depth == 0) {
      if (i >= list.Length() || list[i] != ' ')
        throw BadTypeList();
      return ConstData(list.Start() + i + 1, list.end());
    }
  }
  return list;
}

MemberTypeIterator& MemberTypeIterator::operator++() {
  if (AtEnd())
    return *this;
  if (BeforeFirst()) {
    current_ = FirstType(list_);
    return *this;
  }
  if (current_.end() >= list_.end()) {
    current_ = ConstData(list_.end(), list_.end());
    return *this;
  }
  // A member not at the end is followed by ", " (FirstType checked the blank).
  ConstData rest(current_.end() + 2, list_.end());
  current_ = rest.IsEmpty() ? ConstData(list_.end(), list_.end()) : FirstType(rest);
  return *this;
}

MemberTypeIterator& MemberTypeIterator::operator--() {
  if (BeforeFirst())
    return *this;
  if (AtEnd()) {
    current_ = LastType(list_);
    return *this;
  }
  if (current_.Start() <= list_.Start() + 2) {
    current_ = ConstData(list_.Start(), list_.Start());
    return *this;
  }
  current_ = LastType(ConstData(list_.Start(), current_.Start() - 2));
  return *this;
}

MemberTypeIterator TypeListBegin(ConstData list) {
  return MemberTypeIterator(list, FirstType(list));
}

MemberTypeIterator TypeListEnd(ConstData list) {
  return MemberTypeIterator(list, ConstData(list.end(), list.end()));
}

std::string TupleTypeName(ConstData headName, ConstData tailName) {
  std::string name = "( ";
  name += Text(headName);
  if (tailName.IsEmpty()) {
    name += " )";
  } else {
    name += ", ";
    if (tailName.Length() > 2)
      name += Text(ConstData(tailName.Start() + 2, tailName.end()));
  }
  return name;
}

TupleDefinition::TupleDefinition(const GuardType& head, const GuardType& tail,
                                 const GuardType* stringType, const GuardType* booleanType)
    : name_(TupleTypeName(head.NameData(), tail.NameData())),
      type_(name_.c_str(), nullptr, tail.ValueSize() + 16, &NoDestructor, nullptr),
      stringType_(stringType),
      booleanType_(booleanType) {
  type_.SetMembers(&head, &tail);
}

void TupleDefinition::LinkToNewFunctions(const GuardType* stringType,
                                         const GuardType* booleanType) {
  stringType_ = stringType;
  booleanType_ = booleanType;
}

TaggedTypeDefinition::TaggedTypeDefinition(const GuardType& type, ConstData tag)
    : name_(Text(tag) + type.Name()),
      type_(name_.c_str(), type.Name(), type.ValueSize(), type.DestroyFunction(),
            type.FingerprintFunction()) {
  type_.SetParent(&type);
  type_.SetMembers(type.HeadType(), type.TailType());
}
