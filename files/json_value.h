#pragma once

// Parsed JSON documents as trees of shared nodes.
//
//   JSONValue        the abstract node; eight kinds derive from it directly (none from
//                    another, so an unsigned integer is not a JSONInteger):
//                      JSONNull, JSONBool (value), JSONInteger (value, signed 64-bit),
//                      JSONUnsignedInteger (value, unsigned 64-bit), JSONFloat (value,
//                      long double), JSONString (text), JSONArray (values, in document
//                      order), JSONObject (members, a map kept in key order)
//   JSONVisitor      one Visit per kind, called by JSONValue::Accept
//   JSONValueGet     TryGet<Kind> (empty unless the node is exactly that kind) and
//                    Get<Kind> (JSONTypeMismatch unless it is); Get<Kind> forwards to it
//   JSONValueMaker   the JSONReceiver (files/json_parser.h) that builds a tree
//   ParseJSONToTree  parser and maker over a byte reader, a file or a text
//
// Ownership. A node is made with `new` and owned by the SharingPtr that wraps it; children
// are owned by their container through SharingPtrs of their own, so a subtree may be shared
// between trees and the last holder deletes it. Freeing a tree takes constant stack depth
// however deep it is: a container hands the children it alone holds to a work list instead
// of destroying them in its own destructor.
//
// Objects keep their members sorted by key bytes (unsigned, a key before the longer keys it
// begins): the document's order is not kept, and of duplicate keys the last one wins.
// Strings and keys hold the bytes the parser gave, not validated.
//
// Threads: a tree is built on one thread; a finished tree is never changed and may be read
// by several threads at once (the counts of the SharingPtrs lock themselves).
//
// Example:
//   SharingPtr<JSONValue> root = ParseJSONToTree(U8("{\"b\":[1,2.5],\"a\":\"x\"}"));
//   const JSONObject& object = Get<JSONObject>(*root);
//   const JSONArray& b = Get<JSONArray>(*object.members.find(U8("b"))->second);
//   Get<JSONInteger>(*b.values[0]).value;        // 1
//   JSONValueGet::TryGet<JSONInteger>(*b.values[1]).IsNull();   // true: 2.5 is a JSONFloat

#include <cstdint>
#include <map>
#include <typeinfo>
#include <vector>

#include "base/bytes/stream.h"
#include "base/errors/debuggable_exception.h"
#include "base/numbers/null_or_const_ref.h"
#include "base/text/ustring.h"
#include "base/threads/sharing.h"
#include "files/file_location.h"
#include "files/json_parser.h"

// AddValue on a node that is not an array.
class CannotAddJSONValue : public DebuggableException {};
// AddPair on a node that is not an object.
class CannotAddJSONPair : public DebuggableException {};
// A value was expected and there is none (an empty maker, a value without its key).
class NoJSONValue : public DebuggableException {};
// A node is not of the kind its user needs.
class JSONTypeMismatch : public DebuggableException {};

class JSONVisitor;

class JSONValue {
 public:
  JSONValue() = default;
  JSONValue(const JSONValue&) = delete;
  JSONValue& operator=(const JSONValue&) = delete;
  virtual ~JSONValue();
  virtual void Accept(JSONVisitor& visitor) const = 0;
  virtual bool IsNull() const { return false; }
  virtual bool IsObject() const { return false; }
  virtual bool IsArray() const { return false; }
  // Appends to an array; CannotAddJSONValue for any other kind.
  virtual void AddValue(SharingPtr<JSONValue> value);
  // Sets an object's member; CannotAddJSONPair for any other kind.
  virtual void AddPair(CopiedUString<UTF8> key, SharingPtr<JSONValue> value);
};

class JSONNull : public JSONValue {
 public:
  void Accept(JSONVisitor& visitor) const override;
  bool IsNull() const override { return true; }
};

class JSONBool : public JSONValue {
 public:
  explicit JSONBool(bool v = false) : value(v) {}
  void Accept(JSONVisitor& visitor) const override;
  bool value;
};

class JSONInteger : public JSONValue {
 public:
  explicit JSONInteger(int64_t v = 0) : value(v) {}
  void Accept(JSONVisitor& visitor) const override;
  int64_t value;
};

class JSONUnsignedInteger : public JSONValue {
 public:
  explicit JSONUnsignedInteger(uint64_t v = 0) : value(v) {}
  void Accept(JSONVisitor& visitor) const override;
  uint64_t value;
};

class JSONFloat : public JSONValue {
 public:
  explicit JSONFloat(long double v = 0) : value(v) {}
  void Accept(JSONVisitor& visitor) const override;
  long double value;
};

class JSONString : public JSONValue {
 public:
  JSONString() = default;
  explicit JSONString(const UStringRef<UTF8>& t) : text(t) {}
  void Accept(JSONVisitor& visitor) const override;
  CopiedUString<UTF8> text;
};

// Byte order of the keys, usable with views (members.find(U8("key"))).
struct JSONKeyLess {
  using is_transparent = void;
  bool operator()(const UStringRef<UTF8>& a, const UStringRef<UTF8>& b) const;
};

class JSONArray : public JSONValue {
 public:
  JSONArray() = default;
  ~JSONArray() override;
  void Accept(JSONVisitor& visitor) const override;
  bool IsArray() const override { return true; }
  void AddValue(SharingPtr<JSONValue> value) override;
  std::vector<SharingPtr<JSONValue>> values;
};

class JSONObject : public JSONValue {
 public:
  using Members = std::map<CopiedUString<UTF8>, SharingPtr<JSONValue>, JSONKeyLess>;
  JSONObject() = default;
  ~JSONObject() override;
  void Accept(JSONVisitor& visitor) const override;
  bool IsObject() const override { return true; }
  // A key already present gets the new value.
  void AddPair(CopiedUString<UTF8> key, SharingPtr<JSONValue> value) override;
  Members members;
};

class JSONVisitor {
 public:
  virtual ~JSONVisitor();
  virtual void Visit(const JSONString& value) = 0;
  virtual void Visit(const JSONInteger& value) = 0;
  virtual void Visit(const JSONUnsignedInteger& value) = 0;
  virtual void Visit(const JSONFloat& value) = 0;
  virtual void Visit(const JSONBool& value) = 0;
  virtual void Visit(const JSONNull& value) = 0;
  virtual void Visit(const JSONArray& value) = 0;
  virtual void Visit(const JSONObject& value) = 0;
};

struct JSONValueGet {
  // The node as Kind when its dynamic type is exactly Kind; else empty. Never throws.
  template <class Kind>
  static NullOrConstRef<Kind> TryGet(const JSONValue& value) {
    if (typeid(value) != typeid(Kind))
      return NullOrConstRef<Kind>();
    return NullOrConstRef<Kind>(static_cast<const Kind&>(value));
  }
  // The node as Kind, or JSONTypeMismatch.
  template <class Kind>
  static const Kind& Get(const JSONValue& value) {
    NullOrConstRef<Kind> got = TryGet<Kind>(value);
    if (got.IsNull())
      throw JSONTypeMismatch();
    return *got;
  }
};

template <class Kind>
const Kind& Get(const JSONValue& value) {
  return JSONValueGet::Get<Kind>(value);
}

bool operator==(const JSONString& a, const JSONString& b);
bool operator==(const JSONArray& a, const JSONArray& b);
bool operator==(const JSONObject& a, const JSONObject& b);
// Deep equality: both null, or of one kind with equal contents (floats by numeric value,
// so a NaN equals nothing; an integer never equals a float or an unsigned integer).
bool operator==(const SharingPtr<JSONValue>& a, const SharingPtr<JSONValue>& b);

class JSONValueMaker : public JSONReceiver {
 public:
  JSONValueMaker() = default;
  // The finished tree (the top of the value stack), or NoJSONValue.
  SharingPtr<JSONValue> Result() const;

  void BeginDocument() override {}
  void EndDocument() override {}
  void BeginObject() override;
  void EndObject() override;
  void BeginArray() override;
  void EndArray() override;
  void BeginKey() override;
  void EndKey() override;
  void BeginString() override;
  void EndString() override;
  void Receive(const UStringRef<UTF8>& text) override;
  void ReceiveInteger(int64_t value) override;
  void ReceiveUnsignedInteger(uint64_t value) override;
  void ReceiveFloatingPoint(long double value) override;
  void ReceiveBool(bool value) override;
  void ReceiveNull() override;

 private:
  void AddValue(SharingPtr<JSONValue> value);
  void PopContainer();

  // Collects a key or string; cleared, not freed, between texts.
  AutoUString<UTF8> text_;
  std::vector<CopiedUString<UTF8>> keys_;
  std::vector<SharingPtr<JSONValue>> values_;
};

// Parses everything the reader yields (not reset first). Raises the parser's errors
// (InvalidJSON, DataOverflow) and the reader's; no partial tree is returned.
SharingPtr<JSONValue> ParseJSONToTree(DataReader& reader);
// The file's bytes from offset 0; the file errors of files/file_errors.h when it cannot be
// opened or read (FileNotFoundError when missing).
SharingPtr<JSONValue> ParseJSONToTree(const FileLocation& location);
SharingPtr<JSONValue> ParseJSONToTree(const UStringRef<UTF8>& text);
