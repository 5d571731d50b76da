/*
 * Implements the nodes of a JSON tree, with their comparison and release, and builds them from
 * parser events. JSONValueMaker stages children in two flat lists, while open_ remembers where
 * each unfinished container's share begins; closing a container moves that tail into its node and
 * passes the node on as a value of the container around it. The ParseJSONToTree functions join a
 * byte source, the parser and a maker. Member lookup and object equality rely on members being
 * sorted by key bytes, with no key twice.
 */
#include "files/json_value.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <utility>

#include "base/bytes/stream_text.h"
#include "files/open_file.h"

namespace {

ConstData Bytes(const UStringRef<UTF8>& t) {
  return ConstData(t.begin(), t.SizeInUnits());
}

// Key byte order: unsigned bytes, a key before the longer keys it begins.
int CompareKeys(const UStringRef<UTF8>& a, const UStringRef<UTF8>& b) {
  size_t an = a.SizeInUnits();
  size_t bn = b.SizeInUnits();
  size_t n = an < bn ? an : bn;
  // An empty key may have a null pointer, which memcmp must not be given even for zero bytes.
  int c = n ? std::memcmp(a.begin(), b.begin(), n) : 0;
  if (c != 0)
    return c;
  // Reached when the common part is equal, so length decides: "ab" against "abc" gives -1.
  return an < bn ? -1 : an > bn ? 1 : 0;
}

// Matches the exact type, not classes derived from it. The address test is a shortcut; one type
// may have several type_info objects, so the comparison still has the last word.
bool IsKind(const JSONValue& node, const std::type_info& kind) {
  const std::type_info& t = typeid(node);
  return &t == &kind || t == kind;
}

// The children of a container node (null for any other node).
std::vector<SharingPtr<JSONValue>>* ElementsOf(JSONValue& node) {
  // The exact type makes the cast valid. Inside ~JSONArray the dynamic type is JSONArray even if
  // the object was of a derived class, so the elements are found there too.
  return node.IsArray() && IsKind(node, typeid(JSONArray)) ? &static_cast<JSONArray&>(node).values
                                                           : nullptr;
}
JSONMembers* MembersOf(JSONValue& node) {
  return node.IsObject() && IsKind(node, typeid(JSONObject))
             ? &static_cast<JSONObject&>(node).members
             : nullptr;
}

bool HasChildren(JSONValue& node) {
  std::vector<SharingPtr<JSONValue>>* elements = ElementsOf(node);
  if (elements != nullptr)
    return !elements->empty();
  JSONMembers* members = MembersOf(node);
  return members != nullptr && !members->empty();
}

// One container whose children are being let go, and the next child to look at.
struct Emptying {
  SharingPtr<JSONValue> holder;  // null for the container whose destructor started it
  JSONValue* node;
  size_t next;
};

// Frees the children of a dying container without recursing per level: a child container
// this holder alone owns is emptied first (depth first, on a stack of its own), so deleting
// it never goes deeper. Any other child is let go at once: it has no children, or this is
// not its last holder.
void ReleaseChildren(JSONValue& dying) {
  if (!HasChildren(dying))
    return;
  std::vector<Emptying> stack;
  // For a dying `[[1]]`: the inner array is moved onto the stack, its 1 is let go, and popping
  // deletes it; then the outer array resumes after that slot, is cleared and popped, with no
  // holder to delete it.
  stack.push_back(Emptying{SharingPtr<JSONValue>(), &dying, 0});
  while (!stack.empty()) {
    Emptying& top = stack.back();
    std::vector<SharingPtr<JSONValue>>* elements = ElementsOf(*top.node);
    JSONMembers* members = elements ? nullptr : MembersOf(*top.node);
    size_t count = elements ? elements->size() : members ? members->size() : 0;
    SharingPtr<JSONValue>* deeper = nullptr;
    while (top.next < count && deeper == nullptr) {
      SharingPtr<JSONValue>& child =
          elements ? (*elements)[top.next] : (members->begin() + std::ptrdiff_t(top.next))->second;
      // Advanced before the child is handled, so that on return to this container the work goes on
      // after the slot that was moved out.
      ++top.next;
      if (child && child.Alone() && HasChildren(*child))
        deeper = &child;
      else
        child = SharingPtr<JSONValue>();
    }
    if (deeper != nullptr) {
      // Read before the move below gives the pointer away.
      JSONValue* node = deeper->Get();
      stack.push_back(Emptying{std::move(*deeper), node, 0});  // `top` is invalid from here
      continue;
    }
    // Clearing makes HasChildren false, so the destructor that the pop below sets off returns at
    // once instead of starting a work list of its own.
    if (elements)
      elements->clear();
    else if (members)
      members->clear();
    stack.pop_back();  // deletes the emptied container
  }
}

}  // namespace

JSONValue::~JSONValue() = default;

void JSONValue::AddValue(SharingPtr<JSONValue>) {
  throw CannotAddJSONValue();
}

void JSONValue::AddPair(CopiedUString<UTF8>, SharingPtr<JSONValue>) {
  throw CannotAddJSONPair();
}

// Each kind needs its own override although the bodies look alike: the static type of *this
// selects the Visit overload.
void JSONNull::Accept(JSONVisitor& visitor) const {
  visitor.Visit(*this);
}
void JSONBool::Accept(JSONVisitor& visitor) const {
  visitor.Visit(*this);
}
void JSONInteger::Accept(JSONVisitor& visitor) const {
  visitor.Visit(*this);
}
void JSONUnsignedInteger::Accept(JSONVisitor& visitor) const {
  visitor.Visit(*this);
}
void JSONFloat::Accept(JSONVisitor& visitor) const {
  visitor.Visit(*this);
}
void JSONString::Accept(JSONVisitor& visitor) const {
  visitor.Visit(*this);
}
void JSONArray::Accept(JSONVisitor& visitor) const {
  visitor.Visit(*this);
}
void JSONObject::Accept(JSONVisitor& visitor) const {
  visitor.Visit(*this);
}

bool JSONKeyLess::operator()(const UStringRef<UTF8>& a, const UStringRef<UTF8>& b) const {
  return CompareKeys(a, b) < 0;
}

JSONMembers::iterator JSONMembers::find(const UStringRef<UTF8>& key) {
  auto at = std::lower_bound(members_.begin(), members_.end(), key,
                             [](const JSONMember& m, const UStringRef<UTF8>& k) {
                               return CompareKeys(m.first, k) < 0;
                             });
  // The search yields the first key not less than the wanted one, which may be a greater key or
  // the end, so equality must still be tested.
  return at != members_.end() && CompareKeys(at->first, key) == 0 ? at : members_.end();
}

JSONMembers::const_iterator JSONMembers::find(const UStringRef<UTF8>& key) const {
  // The search only reads, so casting const away changes nothing, and the result becomes a const
  // iterator again.
  return const_cast<JSONMembers&>(*this).find(key);
}

// A new key gets an empty pointer that the caller must fill. Inserting at the position found keeps
// the order but shifts later members, so iterators held from before must not be used.
std::pair<JSONMembers::iterator, bool> JSONMembers::try_emplace(const UStringRef<UTF8>& key) {
  auto at = std::lower_bound(members_.begin(), members_.end(), key,
                             [](const JSONMember& m, const UStringRef<UTF8>& k) {
                               return CompareKeys(m.first, k) < 0;
                             });
  if (at != members_.end() && CompareKeys(at->first, key) == 0)
    return {at, false};
  return {members_.insert(at, JSONMember{JSONKey(key), SharingPtr<JSONValue>()}), true};
}

// Replaces the contents with the staged range, which is sorted in place and moved from; erasing it
// is left to the caller. Keys b, a, b sort to a, b, b, and the a and the later b are kept.
void JSONMembers::Adopt(JSONMember* first, JSONMember* last) {
  auto less = [](const JSONMember& a, const JSONMember& b) {
    return CompareKeys(a.first, b.first) < 0;
  };
  // Stable, so that of equal keys the later stays later. Objects are mostly small: an
  // insertion sort there, which needs no buffer.
  if (last - first <= 32) {
    for (JSONMember* i = first + 1; i < last; ++i) {
      // A key already in place costs one comparison and no move, so sorted input passes straight
      // through.
      if (!less(*i, i[-1]))
        continue;
      JSONMember moving(std::move(*i));
      JSONMember* j = i;
      do {
        *j = std::move(j[-1]);
        // The test below is strict, so the moving member stops behind an equal key, which is what
        // keeps the sort stable.
        --j;
      } while (j > first && less(moving, j[-1]));
      *j = std::move(moving);
    }
  } else {
    std::stable_sort(first, last, less);
  }
  // Counts with the same test as the filling loop, so a single reservation is enough. A member
  // whose value pointer is empty is left out.
  size_t kept = 0;
  for (JSONMember* i = first; i < last; ++i)
    kept += i->second && (i + 1 == last || CompareKeys(i->first, i[1].first) != 0);
  members_.clear();
  members_.reserve(kept);
  for (JSONMember* i = first; i < last; ++i) {
    // Compares with the following key, which has not been moved yet; the preceding one may already
    // have been moved from.
    if (i->second && (i + 1 == last || CompareKeys(i->first, i[1].first) != 0))
      members_.push_back(std::move(*i));
  }
}

JSONArray::~JSONArray() {
  // Must happen in the destructor body, while the elements still exist; left to the vector's own
  // destruction, nested arrays would recurse once per level.
  ReleaseChildren(*this);
}

void JSONArray::AddValue(SharingPtr<JSONValue> value) {
  values.push_back(std::move(value));
}

JSONObject::~JSONObject() {
  ReleaseChildren(*this);
}

void JSONObject::AddPair(CopiedUString<UTF8> key, SharingPtr<JSONValue> value) {
  // A replaced value leaves with `value`.
  members.try_emplace(key.Ref()).first->second.swap(value);
}

JSONVisitor::~JSONVisitor() = default;

// Compares bytes without Unicode normalization, so an accented letter and its decomposed spelling
// differ.
bool operator==(const JSONString& a, const JSONString& b) {
  return Bytes(a.text) == Bytes(b.text);
}

bool operator==(const JSONArray& a, const JSONArray& b) {
  if (a.values.size() != b.values.size())
    return false;
  for (size_t i = 0; i < a.values.size(); ++i) {
    if (!(a.values[i] == b.values[i]))
      return false;
  }
  return true;
}

bool operator==(const JSONObject& a, const JSONObject& b) {
  if (a.members.size() != b.members.size())
    return false;
  // Walking both in step is enough because each side is sorted without duplicates: `{"a":1,"b":2}`
  // equals `{"b":2,"a":1}`. The equal sizes keep j within its range.
  for (auto i = a.members.begin(), j = b.members.begin(); i != a.members.end(); ++i, ++j) {
    if (!(Bytes(i->first) == Bytes(j->first)) || !(i->second == j->second))
      return false;
  }
  return true;
}

bool operator==(const SharingPtr<JSONValue>& a, const SharingPtr<JSONValue>& b) {
  if (!a || !b)
    return !a && !b;
  const JSONValue& x = *a;
  const JSONValue& y = *b;
  // From here on both nodes have the same exact type, so testing x alone justifies casting both.
  // Containers come back here for each child, one level of calls per level of nesting.
  if (typeid(x) != typeid(y))
    return false;
  if (typeid(x) == typeid(JSONString))
    return static_cast<const JSONString&>(x) == static_cast<const JSONString&>(y);
  if (typeid(x) == typeid(JSONInteger))
    return static_cast<const JSONInteger&>(x).value == static_cast<const JSONInteger&>(y).value;
  if (typeid(x) == typeid(JSONUnsignedInteger))
    return static_cast<const JSONUnsignedInteger&>(x).value ==
           static_cast<const JSONUnsignedInteger&>(y).value;
  if (typeid(x) == typeid(JSONFloat))
    return static_cast<const JSONFloat&>(x).value == static_cast<const JSONFloat&>(y).value;
  if (typeid(x) == typeid(JSONBool))
    return static_cast<const JSONBool&>(x).value == static_cast<const JSONBool&>(y).value;
  if (typeid(x) == typeid(JSONNull))
    return true;
  if (typeid(x) == typeid(JSONArray))
    return static_cast<const JSONArray&>(x) == static_cast<const JSONArray&>(y);
  if (typeid(x) == typeid(JSONObject))
    return static_cast<const JSONObject&>(x) == static_cast<const JSONObject&>(y);
  return false;  // a kind of some other module: nothing to compare by
}

// While a container is open this is the innermost one, whose children are still staged and not yet
// in the node. Otherwise it is the last finished top-level value, shared with the maker.
SharingPtr<JSONValue> JSONValueMaker::Result() const {
  if (!open_.empty())
    return open_.back().node;
  if (!result_)
    throw NoJSONValue();
  return result_;
}

void JSONValueMaker::BeginObject() {
  // The present list length marks where this container's children will begin; entries before it
  // belong to the containers around it.
  open_.push_back(Open{SharingPtr<JSONValue>(new JSONObject), members_.size()});
}

void JSONValueMaker::BeginArray() {
  open_.push_back(Open{SharingPtr<JSONValue>(new JSONArray), elements_.size()});
}

void JSONValueMaker::PopContainer() {
  if (open_.empty())
    throw NoJSONValue();
  // Taken off the stack first, because AddValue at the end must find the enclosing container on
  // top.
  Open closed(std::move(open_.back()));
  open_.pop_back();
  JSONValue& node = *closed.node;
  if (node.IsArray()) {
    std::vector<SharingPtr<JSONValue>>& values = static_cast<JSONArray&>(node).values;
    auto first = elements_.begin() + std::ptrdiff_t(closed.firstChild);
    values.reserve(size_t(elements_.end() - first));
    std::move(first, elements_.end(), std::back_inserter(values));
    elements_.erase(first, elements_.end());
  } else {
    JSONMember* first = members_.data() + closed.firstChild;
    static_cast<JSONObject&>(node).members.Adopt(first, members_.data() + members_.size());
    // The tail must go before the node is passed on. In `{"a":{"b":1}}`, closing the inner object
    // removes b, so a is the last staged key again and receives it.
    members_.erase(members_.begin() + std::ptrdiff_t(closed.firstChild), members_.end());
  }
  AddValue(std::move(closed.node));
}

void JSONValueMaker::EndObject() {
  PopContainer();
}

void JSONValueMaker::EndArray() {
  PopContainer();
}

void JSONValueMaker::BeginKey() {
  // Keys and strings share one buffer, and Receive only appends, so each text must begin by
  // emptying it.
  text_.erase();
}

void JSONValueMaker::BeginString() {
  text_.erase();
}

void JSONValueMaker::Receive(const UStringRef<UTF8>& text) {
  text_ += text;
}

void JSONValueMaker::EndKey() {
  // The empty pointer marks a key that waits for its value. A JSON null arrives as a JSONNull
  // node, so the two cannot be confused.
  members_.push_back(JSONMember{JSONKey(text_.Ref()), SharingPtr<JSONValue>()});
}

void JSONValueMaker::EndString() {
  AddValue(new JSONString(text_.Ref()));
}

void JSONValueMaker::ReceiveInteger(int64_t value) {
  AddValue(new JSONInteger(value));
}

void JSONValueMaker::ReceiveUnsignedInteger(uint64_t value) {
  AddValue(new JSONUnsignedInteger(value));
}

void JSONValueMaker::ReceiveFloatingPoint(long double value) {
  AddValue(new JSONFloat(value));
}

void JSONValueMaker::ReceiveBool(bool value) {
  AddValue(new JSONBool(value));
}

void JSONValueMaker::ReceiveNull() {
  AddValue(new JSONNull);
}

// A finished value goes to the open container: after an array's staged elements, or as
// the value of the object's last staged key.
void JSONValueMaker::AddValue(SharingPtr<JSONValue> value) {
  if (open_.empty()) {
    result_ = std::move(value);
    return;
  }
  const Open& top = open_.back();
  if (top.node->IsArray()) {
    elements_.push_back(std::move(value));
    return;
  }
  // The size test comes first: if this object has staged no key, the last entry belongs to an
  // outer object or does not exist. A filled value means the key has already been served.
  if (members_.size() == top.firstChild || members_.back().second)
    throw NoJSONValue();  // no key waits for this value
  members_.back().second = std::move(value);
}

SharingPtr<JSONValue> ParseJSONToTree(DataReader& reader) {
  // Declared before the parser that points to it, so it is destroyed after the parser.
  JSONValueMaker maker;
  JSONParser parser;
  TextEncodingDataLabeller<UTF8> labeller(parser(maker));
  ReadReader(reader, labeller);
  return maker.Result();
}

SharingPtr<JSONValue> ParseJSONToTree(const FileLocation& location) {
  FileReadingPath path(location, false);
  FileReader reader(path, 0);
  return ParseJSONToTree(reader);
}

SharingPtr<JSONValue> ParseJSONToTree(const UStringRef<UTF8>& text) {
  // A UTF-8 unit is one byte, so the unit count serves as the byte length.
  ConstDataReader reader(ConstData(text.begin(), text.SizeInUnits()));
  return ParseJSONToTree(reader);
}
