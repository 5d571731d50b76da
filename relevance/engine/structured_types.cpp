/*
 * Takes structured type names such as "( a, b )" apart and builds them, and gives tuple types
 * relations and a "string" cast made from those of their members. A tuple is a linked list of
 * heads and tails, in its types as in its TupleNode values, so an operation handles the head and
 * hands the rest to the tail type's own accessor. TupleDefinition holds the GuardType with its
 * name, cast and relations, and LinkToNewFunctions sets these up once the member types offer what
 * is needed. The accessors carry a pointer to their definition, which the static Generic functions
 * cast back.
 */
#include "relevance/engine/structured_types.h"

#include <cstring>
#include <exception>
#include <initializer_list>
#include <new>

#include "relevance/engine/dependency_functions.h"
#include "relevance/engine/tuple_strings.h"

namespace orv::relevance_engine {

using namespace orv::base;

namespace {

std::string Text(ConstData d) {
  return MakeString(d);
}

}  // namespace

bool IsStructuredTypeName(ConstData name) {
  return !name.IsEmpty() && name[name.Length() - 1] == ')';
}

// Splits a name at its first '(' into tag and members: "x( a, b )" has open = 1 and length 9,
// giving tag "x" and members "a, b".
StructuredTypeNameInfo::StructuredTypeNameInfo(ConstData name) {
  std::uint64_t open = name.PositionOf(static_cast<unsigned char>('('));
  if (open == ConstData::notFound)
    throw BadStructuredTypeName();
  std::uint64_t length = name.Length();
  // The length test comes first so that the indexing stays inside the name and the two blanks are
  // distinct characters; "( )" with its length of 3 is refused.
  if (length - open < 4 || name[open + 1] != ' ' || name[length - 1] != ')' ||
      name[length - 2] != ' ')
    throw BadStructuredTypeName();
  tag_ = ConstData(name.Start(), name.Start() + open);
  members_ = ConstData(name.Start() + open + 2, name.Start() + length - 2);
}

// A comma inside parentheses belongs to a nested type: in "( a, b ), c" the first comma is met at
// depth 1 and the second at depth 0, so the result is "( a, b )". Without a comma at depth 0 the
// whole list is the one member.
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

// Mirrors FirstType from the right, so closing parentheses raise the depth. i is one past the
// character tested: in "a, b" the comma is found at i = 2, list[2] is the blank and the member
// starts at i + 1 = 3.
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
  // Drops the ", " before the current member: in "a, b" the member b starts at 3, so the list
  // searched ends at 1 and is "a".
  current_ = LastType(ConstData(list_.Start(), current_.Start() - 2));
  return *this;
}

MemberTypeIterator TypeListBegin(ConstData list) {
  return MemberTypeIterator(list, FirstType(list));
}

MemberTypeIterator TypeListEnd(ConstData list) {
  return MemberTypeIterator(list, ConstData(list.end(), list.end()));
}

// The tail is a tuple name whose opening "( " is dropped, so that the members read as one flat
// list: "a" with "( b, c )" gives "( a, b, c )". An empty tail name closes the list: "( a )".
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

// ---------------------------------------------------------------------------------------
// Tuple values and type names.

const void* TupleItem(std::uint32_t n, const TupleNode* first) {
  // n counts from 0 and must be below the number of members, since the walk does not test for the
  // list's end. For n = 2 two tails are followed, giving the third head.
  const TupleNode* node = first;
  for (std::uint32_t i = 0; i < n; ++i)
    node = static_cast<const TupleNode*>(node->tail);
  return node->head;
}

const ByteSet& CharactersAllowedInAtomicTypeName() {
  static const ByteSet allowed = [] {
    ByteSet set;
    set.Add(' ');
    set.Add('_');
    for (unsigned char c = '0'; c <= '9'; ++c)
      set.Add(c);
    for (unsigned char c = 'a'; c <= 'z'; ++c)
      set.Add(c);
    return set;
  }();
  return allowed;
}

namespace {
// Makes the set during static initialisation, before any thread can race to make it.
[[maybe_unused]] const ByteSet& allowedAtStartUp = CharactersAllowedInAtomicTypeName();
}  // namespace

bool IsAtomicTypeName(ConstData name) {
  if (name.IsEmpty())
    return true;
  if (name[0] == ' ' || name[name.Length() - 1] == ' ')
    return false;
  const ByteSet& allowed = CharactersAllowedInAtomicTypeName();
  for (unsigned char c : name)
    if (!allowed.Contains(c))
      return false;
  return true;
}

void InspectorTypeNameBuilder::Clear() {
  text_.clear();
  depth_ = 0;
}

// The last character decides on the separator: a blank means a "( " was just opened and no ", " is
// needed. Adding a and b after the opening gives "( a", then "( a, b".
void InspectorTypeNameBuilder::AddType(ConstData name) {
  if (!text_.empty() && text_.back() != ' ')
    text_ += ", ";
  text_ += MakeString(name);
}

void InspectorTypeNameBuilder::StartStructuredType(ConstData prefix) {
  AddType(prefix);
  text_ += "( ";
  ++depth_;
}

void InspectorTypeNameBuilder::EndStructuredType() {
  --depth_;
  text_ += " )";
}

namespace {

std::string TupleNameOf(std::initializer_list<const char*> members) {
  InspectorTypeNameBuilder builder;
  builder.StartStructuredType(ConstData());
  for (const char* member : members)
    builder.AddType(ConstData(member, std::strlen(member)));
  builder.EndStructuredType();
  return builder.Text();
}

}  // namespace

std::string MakeTupleTypeName(const char* a, const char* b) {
  return TupleNameOf({a, b});
}

std::string MakeTupleTypeName(const char* a, const char* b, const char* c) {
  return TupleNameOf({a, b, c});
}

std::string MakeTupleTypeName(const char* a, const char* b, const char* c, const char* d) {
  return TupleNameOf({a, b, c, d});
}

// ---------------------------------------------------------------------------------------
// Tuple relations.

TupleBinaryOperatorDefinition::TupleBinaryOperatorDefinition(BinaryOperatorID id) : id_(id) {
  if (id == BinaryOperatorID::Equal)
    comparison_ = &TupleBinaryOperatorDefinition::Equal;
  else if (id == BinaryOperatorID::LessThan)
    comparison_ = &TupleBinaryOperatorDefinition::Less;
  else
    comparison_ = &TupleBinaryOperatorDefinition::LessOrEqual;
}

// Makes the relation only if the members have it. Nothing is stored until all checks have passed,
// so after an early return setUp_ is still false and a later call tries again. A tail's own
// relation must be in place before this one can find it.
void TupleBinaryOperatorDefinition::SetUp(GuardType& tupleType, const GuardType& booleanType) {
  if (setUp_)
    return;
  // A member without the relation is asked, not met as an exception (see SetUpCastToString).
  try {
    const BinaryAccessor* tail = nullptr;
    const GuardType* tailType = tupleType.TailType();
    // A tail type without a head is the end of the member list, not a member, so it needs no
    // relation.
    if (tailType != nullptr && tailType->HeadType() != nullptr) {
      tail = tailType->FindBinaryOperator(id_, *tailType);
      if (tail == nullptr)
        return;
    }
    const BinaryAccessor* head =
        tupleType.HeadType()->FindBinaryOperator(id_, *tupleType.HeadType());
    if (head == nullptr)
      return;
    // Member relations must answer a boolean: the comparisons read one result byte.
    if (head->resultType != &booleanType || (tail != nullptr && tail->resultType != &booleanType))
      return;
    if (GuardType::ExactBinaryOperator(tupleType, id_, tupleType) != nullptr)
      return;  // registered explicitly for this tuple type: that one stays
    headAccessor_ = head;
    tailAccessor_ = tail;
    leftType_ = rightType_ = &tupleType;
    accessor_.resultType = &booleanType;
    accessor_.fingerprint = &DependsOnlyOnParameters;
    accessor_.function = &GenericGetter;
    // The accessor points back at this definition, and the table set on the tuple type points at
    // accessor_, so this object must stay at its address from here on.
    accessor_.data = this;
    accessor_.leftType = &tupleType;
    accessor_.rightType = &tupleType;
    accessor_.id = id_;
    table_[0] = &accessor_;
    tupleType.SetBinaryOperators(id_, table_, 1);
    setUp_ = true;
  } catch (...) {
    // A member without the relation: the tuple type has none either.
  }
}

namespace {

bool Call(const BinaryAccessor& accessor, const void* left, const void* right) {
  unsigned char result = 1;  // a boolean, preset to True
  accessor.CallGetter(&result, left, right);
  return result != 0;
}

}  // namespace

bool TupleBinaryOperatorDefinition::GetHeadResult(const TupleNode& left,
                                                  const TupleNode& right) const {
  return Call(*headAccessor_, left.head, right.head);
}

bool TupleBinaryOperatorDefinition::GetTailResult(const TupleNode& left,
                                                  const TupleNode& right) const {
  return Call(*tailAccessor_, left.tail, right.tail);
}

bool TupleBinaryOperatorDefinition::Equal(const TupleNode& left, const TupleNode& right) const {
  if (!GetHeadResult(left, right))
    return false;
  return tailAccessor_ == nullptr || GetTailResult(left, right);
}

// The head decides unless neither head is less than the other: (1, 5) against (1, 7) finds the
// heads equal and compares 5 with 7. With equal heads and no tail the answer is false.
bool TupleBinaryOperatorDefinition::Less(const TupleNode& left, const TupleNode& right) const {
  if (GetHeadResult(left, right))
    return true;
  if (GetHeadResult(right, left))
    return false;
  return tailAccessor_ != nullptr && GetTailResult(left, right);
}

// Heads related in both directions count as equal, and only then is the tail asked: (1, 5) against
// (1, 3) passes both head tests and fails on 5 <= 3.
bool TupleBinaryOperatorDefinition::LessOrEqual(const TupleNode& left,
                                                const TupleNode& right) const {
  if (!GetHeadResult(left, right))
    return false;
  if (!GetHeadResult(right, left))
    return true;
  return tailAccessor_ == nullptr || GetTailResult(left, right);
}

bool TupleBinaryOperatorDefinition::GetResult(const TupleNode& left, const TupleNode& right) const {
  return (this->*comparison_)(left, right);
}

void TupleBinaryOperatorDefinition::GenericGetter(void* result, const void* left, const void* right,
                                                  const void* data) {
  if (result == nullptr)
    return;
  const auto& definition = *static_cast<const TupleBinaryOperatorDefinition*>(data);
  bool answer = definition.GetResult(*static_cast<const TupleNode*>(left),
                                     *static_cast<const TupleNode*>(right));
  *static_cast<unsigned char*>(result) = answer ? 1 : 0;
}

// ---------------------------------------------------------------------------------------
// Tuple types.

TupleDefinition::TupleDefinition(const GuardType& head, const GuardType& tail,
                                 const GuardType* stringType, const GuardType* booleanType)
    : name_(TupleTypeName(head.NameData(), tail.NameData())),
      type_(name_.c_str(), nullptr, tail.ValueSize() + 16, &NoDestructor, nullptr),
      stringType_(stringType),
      booleanType_(booleanType),
      castTable_{{nullptr, CastDefinition{}}, {nullptr, CastDefinition{}}},
      operators_{TupleBinaryOperatorDefinition(BinaryOperatorID::Equal),
                 TupleBinaryOperatorDefinition(BinaryOperatorID::LessThan),
                 TupleBinaryOperatorDefinition(BinaryOperatorID::LessThanOrEqual)} {
  // type_ borrows name_'s characters and keeps the addresses of head and tail, so all three must
  // outlive it. Each member adds 16 bytes to the tail's size: on a tail of size 0 one member takes
  // 16 and two take 32.
  type_.SetMembers(&head, &tail);
}

// May be called repeatedly: a cast or relation already set up is left alone, the others are tried
// again. A null type skips the part that needs it.
void TupleDefinition::LinkToNewFunctions(const GuardType* stringType,
                                         const GuardType* booleanType) {
  stringType_ = stringType;
  booleanType_ = booleanType;
  SetUpCastToString();
  if (booleanType_ != nullptr)
    for (TupleBinaryOperatorDefinition& relation : operators_)
      relation.SetUp(type_, *booleanType_);
}

void TupleDefinition::SetUpCastToString() {
  if (castSetUp_ || stringType_ == nullptr)
    return;
  static const ConstData name("string");
  // A member without a usable "string" cast is asked first, not met as an exception: while
  // the registry links its tables every tuple it makes finds none, and a throw for each one
  // costs start-up more than the linking itself.
  const GuardType* tailType = type_.TailType();
  if (tailType->HeadType() != nullptr && !tailType->ExistsCast(name))
    return;
  if (!type_.HeadType()->ExistsCast(name))
    return;
  try {
    const UnaryAccessor* tail = nullptr;
    if (tailType->HeadType() != nullptr) {
      tail = &tailType->Cast(name);
      // The accessor must give exactly stringType_, because CastText reads the result as an
      // inspector_string.
      if (tail->resultType != stringType_)
        return;
    }
    const UnaryAccessor* head = &type_.HeadType()->Cast(name);
    if (head->resultType != stringType_)
      return;
    headCast_ = head;
    tailCast_ = tail;
    cast_.resultType = stringType_;
    cast_.fingerprint = &DependsOnlyOnParameters;
    cast_.function = &GenericCastToString;
    cast_.data = this;
    cast_.operandType = &type_;
    castTable_[0] = {"string", CastDefinition{&cast_, false}};
    type_.SetCasts(TokenTable<CastDefinition>(castTable_));
    castSetUp_ = true;
  } catch (...) {
    // A member without a "string" cast (OperationNotDefined) or a blacklisted one: the
    // tuple type has no "string" cast.
  }
}

namespace {

// A string value made by a member cast, destroyed with the string type's function.
class CastText {
 public:
  CastText(const UnaryAccessor& cast, const void* operand)
      : destroy_(cast.resultType->DestroyFunction()) {
    // If the cast throws, construction is incomplete and the destructor does not run, so no string
    // is destroyed that was not made.
    cast.CallGetter(storage_, operand);
    made_ = true;
  }
  CastText(const CastText&) = delete;
  CastText& operator=(const CastText&) = delete;
  ~CastText() {
    if (made_ && destroy_ != nullptr)
      destroy_(storage_);
  }
  const inspector_string& Value() const {
    return *std::launder(reinterpret_cast<const inspector_string*>(storage_));
  }

 private:
  alignas(inspector_string) unsigned char storage_[sizeof(inspector_string)];
  ValueDestroyFunction destroy_;
  bool made_ = false;
};

}  // namespace

inspector_string TupleDefinition::CastToString(const TupleNode& value,
                                               const TupleDefinition& definition) {
  TupleStringBuilder builder;
  {
    CastText head(*definition.headCast_, value.head);
    builder.AppendMember(head.Value().Ref());
  }
  if (definition.tailCast_ == nullptr)
    return AsInspectorString(builder.Text());
  CastText tail(*definition.tailCast_, value.tail);
  builder.Text() += U8(", ");
  // Where the tail's cast is this same function, its text is already a list of members joined by
  // ", "; it goes in as it is, not through AppendMember.
  builder.Text() += tail.Value().Ref();
  return AsInspectorString(builder.Text());
}

void TupleDefinition::GenericCastToString(void* result, const void* value, const void* definition) {
  if (result == nullptr)
    return;
  new (result) inspector_string(CastToString(*static_cast<const TupleNode*>(value),
                                             *static_cast<const TupleDefinition*>(definition)));
}

// Tag "x" on "( a, b )" gives the name "x( a, b )". With the plain type as parent, look-ups not
// answered here fall back to its tables, and the values keep its size and life functions.
TaggedTypeDefinition::TaggedTypeDefinition(const GuardType& type, ConstData tag)
    : name_(Text(tag) + type.Name()),
      type_(name_.c_str(), type.Name(), type.ValueSize(), type.DestroyFunction(),
            type.FingerprintFunction()) {
  type_.SetParent(&type);
  type_.SetMembers(type.HeadType(), type.TailType());
}

}  // namespace orv::relevance_engine
