#include "files/json_value.h"

#include <utility>

#include "base/bytes/stream_text.h"
#include "files/open_file.h"

namespace {

ConstData Bytes(const UStringRef<UTF8>& t) {
  return ConstData(t.begin(), t.SizeInUnits());
}

// Moves the children of a container into `pending`, leaving it empty.
void TakeChildren(JSONValue& node, std::vector<SharingPtr<JSONValue>>& pending) {
  if (typeid(node) == typeid(JSONArray)) {
    for (SharingPtr<JSONValue>& child : static_cast<JSONArray&>(node).values) {
      pending.emplace_back();
      pending.back().swap(child);
    }
    static_cast<JSONArray&>(node).values.clear();
  } else if (typeid(node) == typeid(JSONObject)) {
    for (auto& member : static_cast<JSONObject&>(node).members) {
      pending.emplace_back();
      pending.back().swap(member.second);
    }
    static_cast<JSONObject&>(node).members.clear();
  }
}

// Frees the children of a dying container without recursing per level: a child this
// holder alone owns gives up its own children to the work list first, so deleting it never
// goes deeper. A child shared with another holder is only let go.
void ReleaseChildren(JSONValue& dying) {
  std::vector<SharingPtr<JSONValue>> pending;
  TakeChildren(dying, pending);
  while (!pending.empty()) {
    SharingPtr<JSONValue> next;
    next.swap(pending.back());
    pending.pop_back();
    if (next && next.Alone())
      TakeChildren(*next, pending);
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
  return Bytes(a) < Bytes(b);
}

JSONArray::~JSONArray() {
  ReleaseChildren(*this);
}

void JSONArray::AddValue(SharingPtr<JSONValue> value) {
  values.emplace_back();
  values.back().swap(value);
}

JSONObject::~JSONObject() {
  ReleaseChildren(*this);
}

void JSONObject::AddPair(CopiedUString<UTF8> key, SharingPtr<JSONValue> value) {
  // Swapping spares the locked count update of a copy; a replaced value leaves with `value`.
  members.try_emplace(std::move(key)).first->second.swap(value);
}

JSONVisitor::~JSONVisitor() = default;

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

SharingPtr<JSONValue> JSONValueMaker::Result() const {
  if (values_.empty())
    throw NoJSONValue();
  return values_.back();
}

void JSONValueMaker::BeginObject() {
  values_.emplace_back(new JSONObject);
}

void JSONValueMaker::BeginArray() {
  values_.emplace_back(new JSONArray);
}

void JSONValueMaker::PopContainer() {
  if (values_.empty())
    throw NoJSONValue();
  SharingPtr<JSONValue> closed;
  closed.swap(values_.back());
  values_.pop_back();
  AddValue(closed);
}

void JSONValueMaker::EndObject() {
  PopContainer();
}

void JSONValueMaker::EndArray() {
  PopContainer();
}

void JSONValueMaker::BeginKey() {
  text_.erase();
}

void JSONValueMaker::BeginString() {
  text_.erase();
}

void JSONValueMaker::Receive(const UStringRef<UTF8>& text) {
  text_ += text;
}

void JSONValueMaker::EndKey() {
  keys_.emplace_back(text_.Ref());
}

void JSONValueMaker::EndString() {
  AddValue(SharingPtr<JSONValue>(new JSONString(text_.Ref())));
}

void JSONValueMaker::ReceiveInteger(int64_t value) {
  AddValue(SharingPtr<JSONValue>(new JSONInteger(value)));
}

void JSONValueMaker::ReceiveUnsignedInteger(uint64_t value) {
  AddValue(SharingPtr<JSONValue>(new JSONUnsignedInteger(value)));
}

void JSONValueMaker::ReceiveFloatingPoint(long double value) {
  AddValue(SharingPtr<JSONValue>(new JSONFloat(value)));
}

void JSONValueMaker::ReceiveBool(bool value) {
  AddValue(SharingPtr<JSONValue>(new JSONBool(value)));
}

void JSONValueMaker::ReceiveNull() {
  AddValue(SharingPtr<JSONValue>(new JSONNull));
}

// The parser's own containers are filled by swapping the handle in: the virtual AddValue
// and AddPair take their argument by value, and each copy of a handle locks its count.
void JSONValueMaker::AddValue(SharingPtr<JSONValue> value) {
  if (values_.empty()) {
    values_.emplace_back();
    values_.back().swap(value);
    return;
  }
  JSONValue& top = *values_.back();
  if (typeid(top) == typeid(JSONArray)) {
    std::vector<SharingPtr<JSONValue>>& values = static_cast<JSONArray&>(top).values;
    values.emplace_back();
    values.back().swap(value);
    return;
  }
  if (top.IsObject()) {
    if (keys_.empty())
      throw NoJSONValue();
    CopiedUString<UTF8> key(std::move(keys_.back()));
    keys_.pop_back();
    if (typeid(top) == typeid(JSONObject))
      static_cast<JSONObject&>(top).members.try_emplace(std::move(key)).first->second.swap(value);
    else
      top.AddPair(std::move(key), value);
    return;
  }
  top.AddValue(value);
}

SharingPtr<JSONValue> ParseJSONToTree(DataReader& reader) {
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
  ConstDataReader reader(ConstData(text.begin(), text.SizeInUnits()));
  return ParseJSONToTree(reader);
}
