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
//   JSONValueMaker   the JSONReceiver (foundation/files/json_parser.h) that builds a tree
//   ParseJSONToTree  parser and maker over a byte reader, a file or a text
//
// Ownership. A node is made with `new` and owned by the SharingPtr that wraps it; children
// are owned by their container through SharingPtrs of their own, so a subtree may be shared
// between trees and the last holder deletes it. Every node carries its own count of holders
// (SharingCounted), so a handle allocates nothing. Freeing a tree takes constant stack depth
// however deep it is: a dying container empties the containers it alone holds in document
// order, on a stack of its own, instead of destroying them in its own destructor. The nodes
// of a parsed tree are not destroyed one by one: a node whose last holder goes gives back
// what it owns on the heap, if anything, and is counted off its arena; the holders that the
// containers of a dying tree give up on one shared node are counted off it together.
//
// Objects keep their members sorted by key bytes (unsigned, a key before the longer keys it
// begins): the document's order is not kept, and of duplicate keys the last one wins. They
// are one sorted array: adding a member after the last key is cheap, adding one elsewhere
// moves the members after it. Strings and keys hold the bytes the parser gave, not
// validated. They are JSONText and JSONKey, compact owners of UTF-8 bytes (short texts
// inside the object), viewed with Ref().
//
// Memory: the parser puts a tree's nodes, member and element arrays, long texts and long
// keys into an arena that goes with the tree's last node (a subtree kept after its tree
// keeps the arena): blocks of 64 KiB from the heap, and for a tree beyond a few MiB blocks
// of 2 MiB mapped on their own, which JSONTreeMappedBytes counts (up to 80 MiB of them
// stay with the process, their pages in, for the next large tree). A node takes 24 bytes with its
// value's padding (a string 40, an integer 32, a float 48), a member 16 and an array element 8 (a
// handle is one pointer); a text of up to 18 bytes and a key of up to 7 take no room of their own,
// the long keys of a tree with the same bytes share one copy, and a tree holds one node
// per literal (null, true, false), shared by all its uses. Equal integers, floats and
// strings of up to 18 bytes share a node too, once the tree has more than a few scalars:
// of the values met recently, one node each (small enumerations, counts and flags repeat
// across the records of a document; other values get nodes of their own).
//
// Threads: a tree is built on one thread; a finished tree is never changed and may be read
// by several threads at once (the counts of the SharingPtrs are atomic).
//
// Example:
//   SharingPtr<JSONValue> root = ParseJSONToTree(U8("{\"b\":[1,2.5],\"a\":\"x\"}"));
//   const JSONObject& object = Get<JSONObject>(*root);
//   const JSONArray& b = Get<JSONArray>(*object.members.find(U8("b"))->second);
//   Get<JSONInteger>(*b.values[0]).value;        // 1
//   JSONValueGet::TryGet<JSONInteger>(*b.values[1]).IsNull();   // true: 2.5 is a JSONFloat

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <type_traits>
#include <typeinfo>
#include <utility>
#include <vector>

#include "foundation/base/bytes/stream.h"
#include "foundation/base/errors/debuggable_exception.h"
#include "foundation/base/numbers/null_or_const_ref.h"
#include "foundation/base/text/ustring.h"
#include "foundation/base/threads/sharing.h"
#include "foundation/files/file_location.h"
#include "foundation/files/json_parser.h"

namespace orv::files {

// AddValue on a node that is not an array.
class CannotAddJSONValue : public base::DebuggableException {};
// AddPair on a node that is not an object.
class CannotAddJSONPair : public base::DebuggableException {};
// A value was expected and there is none (an empty maker, a value without its key).
class NoJSONValue : public base::DebuggableException {};
// A node is not of the kind its user needs.
class JSONTypeMismatch : public base::DebuggableException {};

class JSONVisitor;
class JSONValue;

// A handle to a node is one pointer: the node counts its holders (JSONValue derives from
// SharingCounted).
}  // namespace orv::files

template <>
struct orv::base::SharingCountedInside<orv::files::JSONValue> : std::true_type {};

namespace orv::files {

// Copies n bytes; the short texts of keys and strings without a call.
inline void JSONCopyBytes(uint8_t* to, const uint8_t* from, size_t n) {
  if (n >= 8 && n <= 16) {
    uint64_t head, tail;
    std::memcpy(&head, from, 8);
    std::memcpy(&tail, from + n - 8, 8);
    std::memcpy(to, &head, 8);
    std::memcpy(to + n - 8, &tail, 8);
  } else if (n >= 4 && n < 8) {
    uint32_t head, tail;
    std::memcpy(&head, from, 4);
    std::memcpy(&tail, from + n - 4, 4);
    std::memcpy(to, &head, 4);
    std::memcpy(to + n - 4, &tail, 4);
  } else if (n < 4) {
    for (size_t k = 0; k < n; ++k)
      to[k] = from[k];
  } else {
    std::memcpy(to, from, n);
  }
}

// An owner of UTF-8 bytes in N bytes of its own: a text of up to N - 1 bytes lives inside
// the object, a longer one in a heap block of exactly its size. Copies duplicate the bytes.
template <size_t N>
class JSONCompactText {
 public:
  static_assert(N >= 16 && N <= 255);
  static constexpr size_t kInlineBytes = N - 1;

  JSONCompactText() noexcept { bytes_[N - 1] = 0; }
  explicit JSONCompactText(const base::UStringRef<base::UTF8>& text) {
    Assign(text.begin(), text.SizeInUnits());
  }
  JSONCompactText(const JSONCompactText& other) { Assign(other.begin(), other.SizeInUnits()); }
  // Moving takes a heap block over; bytes in an arena are copied (the arena may go first).
  JSONCompactText(JSONCompactText&& other) {
    if (other.bytes_[N - 1] == kArenaMark) {
      Assign(other.begin(), other.SizeInUnits());
      return;
    }
    std::memcpy(bytes_, other.bytes_, N);
    other.bytes_[N - 1] = 0;
  }
  JSONCompactText& operator=(const JSONCompactText& other) {
    if (&other != this)
      *this = JSONCompactText(other);
    return *this;
  }
  JSONCompactText& operator=(JSONCompactText&& other) {
    if (&other != this) {
      JSONCompactText taken(std::move(other));
      Free();
      std::memcpy(bytes_, taken.bytes_, N);
      taken.bytes_[N - 1] = 0;
    }
    return *this;
  }
  JSONCompactText& operator=(const base::UStringRef<base::UTF8>& text) {
    return *this = JSONCompactText(text);
  }
  ~JSONCompactText() { Free(); }

  const uint8_t* begin() const { return OnHeap() ? HeapBytes() : bytes_; }
  const uint8_t* end() const { return begin() + SizeInUnits(); }
  size_t SizeInUnits() const {
    if (!OnHeap())
      return bytes_[N - 1];
    uint64_t size;
    std::memcpy(&size, bytes_ + sizeof(uint8_t*), sizeof size);
    if constexpr (N < 2 * sizeof(uint64_t) + 1)
      size &= (uint64_t(1) << 56) - 1;
    return size_t(size);
  }
  bool IsEmpty() const { return SizeInUnits() == 0; }
  base::UTF8 Encoding() const { return base::UTF8(); }
  base::UStringRef<base::UTF8> Ref() const { return base::UStringRef<base::UTF8>(begin(), end()); }
  operator base::UStringRef<base::UTF8>() const {
    return Ref();
  }  // NOLINT: a text view, like the owners

 private:
  friend class JSONValueMaker;
  friend struct JSONTreeWalk;
  // Heap texts: kHeapMark when the block is this text's own, kArenaMark when it belongs to a
  // tree's arena (never freed by the text).
  static constexpr uint8_t kHeapMark = 0xFF;
  static constexpr uint8_t kArenaMark = 0xFE;
  bool OnHeap() const { return bytes_[N - 1] >= kArenaMark; }
  uint8_t* HeapBytes() const {
    uint8_t* p;
    std::memcpy(&p, bytes_, sizeof p);
    return p;
  }
  // For a text without bytes of its own (new or freed). A long text goes to a block from
  // allocate(n) when given, else to a heap block of its own.
  template <class Allocate>
  void Assign(const uint8_t* p, size_t n, Allocate allocate) {
    if (n <= kInlineBytes) {
      JSONCopyBytes(bytes_, p, n);
      bytes_[N - 1] = uint8_t(n);
      return;
    }
    uint8_t* block = allocate(n);
    JSONCopyBytes(block, p, n);
    uint64_t size = n;
    std::memcpy(bytes_, &block, sizeof block);
    std::memcpy(bytes_ + sizeof block, &size, sizeof size);
  }
  void Assign(const uint8_t* p, size_t n) {
    Assign(p, n, [](size_t size) { return static_cast<uint8_t*>(::operator new(size)); });
    if (n > kInlineBytes)
      bytes_[N - 1] = kHeapMark;
  }
  void Free() noexcept {
    if (bytes_[N - 1] == kHeapMark)
      ::operator delete(HeapBytes());
    bytes_[N - 1] = 0;
  }

  // Inline: the bytes, then the length in the last byte. On the heap: the block's address,
  // the length as 8 bytes, and the mark in the last byte (at N = 16 the length's top byte
  // is the mark, so the length is read without it there).
  // Byte-aligned, so that a node's text may begin in the padding at the end of its base.
  uint8_t bytes_[N];
};

// A string's text (up to 18 bytes inside; with the node's own fields, 40 bytes).
using JSONText = JSONCompactText<19>;

// A member's key in 8 bytes: up to 7 bytes inside the object, a longer key in a block that
// starts with its length (4 bytes): a heap block of its own, or a block of a tree's arena,
// which the keys of that tree with the same bytes share. Copies duplicate the bytes.
class JSONKey {
 public:
  static constexpr size_t kInlineBytes = 7;

  JSONKey() noexcept { SetEmpty(); }
  explicit JSONKey(const base::UStringRef<base::UTF8>& text) {
    Assign(text.begin(), text.SizeInUnits());
  }
  JSONKey(const JSONKey& other) { Assign(other.begin(), other.SizeInUnits()); }
  // Moving takes a heap block over; a key in an arena is copied (the arena may go first).
  JSONKey(JSONKey&& other) {
    if (other.InArena()) {
      Assign(other.begin(), other.SizeInUnits());
      return;
    }
    std::memcpy(bytes_, other.bytes_, sizeof bytes_);
    other.SetEmpty();
  }
  JSONKey& operator=(const JSONKey& other) {
    if (&other != this)
      *this = JSONKey(other);
    return *this;
  }
  JSONKey& operator=(JSONKey&& other) {
    if (&other != this) {
      JSONKey taken(std::move(other));
      Free();
      std::memcpy(bytes_, taken.bytes_, sizeof bytes_);
      taken.SetEmpty();
    }
    return *this;
  }
  JSONKey& operator=(const base::UStringRef<base::UTF8>& text) { return *this = JSONKey(text); }
  ~JSONKey() { Free(); }

  const uint8_t* begin() const { return IsInline() ? bytes_ + kTextAt : Block() + kLengthBytes; }
  const uint8_t* end() const { return begin() + SizeInUnits(); }
  size_t SizeInUnits() const {
    if (IsInline())
      return size_t(bytes_[kTagAt] >> 2);
    uint32_t size;
    std::memcpy(&size, Block(), sizeof size);
    return size;
  }
  bool IsEmpty() const { return SizeInUnits() == 0; }
  base::UTF8 Encoding() const { return base::UTF8(); }
  base::UStringRef<base::UTF8> Ref() const { return base::UStringRef<base::UTF8>(begin(), end()); }
  operator base::UStringRef<base::UTF8>() const {
    return Ref();
  }  // NOLINT: a text view, like the owners

 private:
  friend class JSONValueMaker;
  friend class JSONMembers;
  friend struct JSONTreeWalk;
  // The byte that holds the low bits of the word (where a block's address has its zero
  // bits), and where the inline bytes begin.
  static constexpr size_t kTagAt = std::endian::native == std::endian::little ? 0 : 7;
  static constexpr size_t kTextAt = kTagAt == 0 ? 1 : 0;
  static constexpr size_t kLengthBytes = 4;
  // In the tag byte: set for a key inside (its length in the bits above these two); for a
  // block (4-aligned), set when the block belongs to an arena.
  static constexpr uint8_t kInline = 1;
  static constexpr uint8_t kArena = 2;
  static_assert(sizeof(uintptr_t) == 8);

  bool IsInline() const { return bytes_[kTagAt] & kInline; }
  bool InArena() const { return !IsInline() && (bytes_[kTagAt] & kArena); }
  void SetInlineSize(size_t n) { bytes_[kTagAt] = uint8_t((n << 2) | kInline); }
  // Inside, the bytes after the text are zero: two keys inside are equal when their words
  // are.
  void SetEmpty() noexcept {
    const uint64_t empty = kInline;
    std::memcpy(bytes_, &empty, sizeof empty);
  }
  uint64_t Word() const {
    uint64_t word;
    std::memcpy(&word, bytes_, sizeof word);
    return word;
  }
  // For a key inside: a number in key order (its bytes, then its length), so that such
  // keys are sorted by one comparison each. Two keys inside have equal ranks exactly when
  // they are equal.
  uint64_t InlineRank() const {
    if constexpr (kTagAt == 0)
      return std::rotl(__builtin_bswap64(Word()), 8);
    else
      return Word();
  }
  // Equal bytes, most often told by the words alone (keys inside, or one shared block).
  bool SameAs(const JSONKey& other) const {
    if (Word() == other.Word())
      return true;
    if (IsInline() || other.IsInline())
      return false;  // a key inside is shorter than any key in a block
    const size_t n = SizeInUnits();
    return n == other.SizeInUnits() && std::memcmp(begin(), other.begin(), n) == 0;
  }
  const uint8_t* Block() const {
    uintptr_t word;
    std::memcpy(&word, bytes_, sizeof word);
    return reinterpret_cast<const uint8_t*>(word & ~uintptr_t(kInline | kArena));
  }
  void SetBlock(const uint8_t* block, bool arena) {
    uintptr_t word = reinterpret_cast<uintptr_t>(block) | (arena ? kArena : 0);
    std::memcpy(bytes_, &word, sizeof word);
  }
  // A block for a key of n bytes: the length, then the bytes.
  static void FillBlock(uint8_t* block, const uint8_t* p, size_t n) {
    const uint32_t size = uint32_t(n);
    std::memcpy(block, &size, sizeof size);
    JSONCopyBytes(block + kLengthBytes, p, n);
  }
  // For a key without bytes of its own (new or freed): inside, or in a heap block.
  void Assign(const uint8_t* p, size_t n) {
    if (n <= kInlineBytes) {
      SetEmpty();
      JSONCopyBytes(bytes_ + kTextAt, p, n);
      SetInlineSize(n);
      return;
    }
    if (n > UINT32_MAX - kLengthBytes)
      throw std::bad_array_new_length();
    auto* block = static_cast<uint8_t*>(::operator new(kLengthBytes + n));
    FillBlock(block, p, n);
    SetBlock(block, false);
  }
  // Takes other's bytes as they are, arena blocks included (for moves within one tree).
  void TakeFrom(JSONKey& other) noexcept {
    std::memcpy(bytes_, other.bytes_, sizeof bytes_);
    other.SetEmpty();
  }
  void Free() noexcept {
    if (!IsInline() && !InArena())
      ::operator delete(const_cast<uint8_t*>(Block()));
    SetEmpty();
  }

  alignas(8) uint8_t bytes_[8];
};

class JSONValue : public base::SharingCounted {
 public:
  JSONValue() = default;
  JSONValue(const JSONValue&) = delete;
  JSONValue& operator=(const JSONValue&) = delete;
  virtual ~JSONValue();
  // Deleting a node destroys it and gives its memory back: to the heap for a node made with
  // `new`, to its tree's arena for a node the parser made (the arena goes with its last node).
  static void operator delete(JSONValue* node, std::destroying_delete_t);
  // The heap forms behind `new`, and the placement forms the arena uses.
  static void* operator new(size_t bytes) { return ::operator new(bytes); }
  static void operator delete(void* memory) { ::operator delete(memory); }
  static void* operator new(size_t, void* room) noexcept { return room; }
  static void operator delete(void*, void*) noexcept {}
  virtual void Accept(JSONVisitor& visitor) const = 0;
  virtual bool IsNull() const { return false; }
  virtual bool IsObject() const { return false; }
  virtual bool IsArray() const { return false; }
  // Appends to an array; CannotAddJSONValue for any other kind.
  virtual void AddValue(base::SharingPtr<JSONValue> value);
  // Sets an object's member; CannotAddJSONPair for any other kind.
  virtual void AddPair(base::CopiedUString<base::UTF8> key, base::SharingPtr<JSONValue> value);

 protected:
  // What a node holds children in (or, for a string, its text, which may own a heap
  // block), so that freeing finds them without a virtual call.
  enum class Children : uint8_t { None, Elements, Members, Text };
  explicit JSONValue(Children children) : children_(children) {}

 private:
  friend class JSONArena;
  friend class JSONValueMaker;
  friend struct JSONTreeWalk;
  // For a node in an arena, its distance from the start of its arena block; else 0.
  uint32_t arenaOffset_ = 0;
  Children children_ = Children::None;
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
  JSONString() : JSONValue(Children::Text) {}
  explicit JSONString(const base::UStringRef<base::UTF8>& t) : JSONValue(Children::Text), text(t) {}
  void Accept(JSONVisitor& visitor) const override;
  JSONText text;
};

// Byte order of the keys, usable with views (members.find(U8("key"))).
struct JSONKeyLess {
  using is_transparent = void;
  bool operator()(const base::UStringRef<base::UTF8>& a,
                  const base::UStringRef<base::UTF8>& b) const;
};

// The elements of an array, in document order: a vector of handles in 16 bytes. A parsed
// array's elements live in its tree's arena; growing moves them to a heap block.
class JSONElements {
 public:
  using value_type = base::SharingPtr<JSONValue>;
  using iterator = base::SharingPtr<JSONValue>*;
  using const_iterator = const base::SharingPtr<JSONValue>*;
  using size_type = size_t;

  JSONElements() = default;
  JSONElements(const JSONElements&) = delete;
  JSONElements& operator=(const JSONElements&) = delete;
  ~JSONElements();

  iterator begin() { return data_; }
  iterator end() { return data_ + size_; }
  const_iterator begin() const { return data_; }
  const_iterator end() const { return data_ + size_; }
  size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  base::SharingPtr<JSONValue>& operator[](size_t i) { return data_[i]; }
  const base::SharingPtr<JSONValue>& operator[](size_t i) const { return data_[i]; }
  base::SharingPtr<JSONValue>& front() { return data_[0]; }
  const base::SharingPtr<JSONValue>& front() const { return data_[0]; }
  base::SharingPtr<JSONValue>& back() { return data_[size_ - 1]; }
  const base::SharingPtr<JSONValue>& back() const { return data_[size_ - 1]; }
  void push_back(base::SharingPtr<JSONValue> value);
  // Destroys the elements; the room stays.
  void clear();

 private:
  friend class JSONValueMaker;
  friend struct JSONTreeWalk;
  // Takes [first, last) as the whole set of elements of an empty array, into room from
  // allocate(bytes) (never freed here); they are left moved from.
  template <class Allocate>
  void Adopt(base::SharingPtr<JSONValue>* first, base::SharingPtr<JSONValue>* last,
             Allocate allocate);

  static constexpr uint32_t kOwnsRoom = uint32_t(1) << 31;  // in room_: a heap block of its own
  base::SharingPtr<JSONValue>* data_ = nullptr;
  uint32_t size_ = 0;
  uint32_t room_ = 0;  // the capacity, with kOwnsRoom
};

class JSONArray : public JSONValue {
 public:
  JSONArray() : JSONValue(Children::Elements) {}
  ~JSONArray() override;
  void Accept(JSONVisitor& visitor) const override;
  bool IsArray() const override { return true; }
  void AddValue(base::SharingPtr<JSONValue> value) override;
  JSONElements values;
};

// One member of an object: its key and its value. Keys are not changed in place (the members
// are kept sorted by them).
struct JSONMember {
  JSONKey first;
  base::SharingPtr<JSONValue> second;
};

// The members of an object, sorted by key bytes with at most one member per key: a sorted
// array with the lookups of a map (keys as views: members.find(U8("key"))). A parsed
// object's array lives in its tree's arena; a change that needs more room moves it to the
// heap.
class JSONMembers {
 public:
  using value_type = JSONMember;
  using iterator = JSONMember*;
  using const_iterator = const JSONMember*;
  using size_type = size_t;

  JSONMembers() = default;
  JSONMembers(const JSONMembers&) = delete;
  JSONMembers& operator=(const JSONMembers&) = delete;
  ~JSONMembers();

  iterator begin() { return data_; }
  iterator end() { return data_ + size_; }
  const_iterator begin() const { return data_; }
  const_iterator end() const { return data_ + size_; }
  size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  // Destroys the members; the room stays.
  void clear();

  // The member with the key, or end().
  iterator find(const base::UStringRef<base::UTF8>& key);
  const_iterator find(const base::UStringRef<base::UTF8>& key) const;
  size_t count(const base::UStringRef<base::UTF8>& key) const { return find(key) == end() ? 0 : 1; }
  bool contains(const base::UStringRef<base::UTF8>& key) const { return find(key) != end(); }
  // The member with the key, inserted with an empty value when there was none; true when
  // it was inserted.
  std::pair<iterator, bool> try_emplace(const base::UStringRef<base::UTF8>& key);

 private:
  friend class JSONValueMaker;
  friend struct JSONTreeWalk;
  // Takes first[order[0]], first[order[1]], ... (in key order, one per key) as the whole
  // set of members of an empty object, into room from allocate(bytes) (never freed here);
  // they are left moved from.
  template <class Allocate>
  void Adopt(JSONMember* first, const std::vector<uint32_t>& order, Allocate allocate);
  // The same for n members of distinct keys, first[k] going to place at[k] (the places
  // are 0 to n - 1, each once).
  template <class Allocate>
  void Adopt(JSONMember* first, size_t n, const uint32_t* at, Allocate allocate);
  iterator LowerBound(const base::UStringRef<base::UTF8>& key);

  static constexpr uint32_t kOwnsRoom = uint32_t(1) << 31;  // in room_: a heap block of its own
  JSONMember* data_ = nullptr;
  uint32_t size_ = 0;
  uint32_t room_ = 0;  // the capacity, with kOwnsRoom
};

class JSONObject : public JSONValue {
 public:
  using Members = JSONMembers;
  JSONObject() : JSONValue(Children::Members) {}
  ~JSONObject() override;
  void Accept(JSONVisitor& visitor) const override;
  bool IsObject() const override { return true; }
  // A key already present gets the new value.
  void AddPair(base::CopiedUString<base::UTF8> key, base::SharingPtr<JSONValue> value) override;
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
  static base::NullOrConstRef<Kind> TryGet(const JSONValue& value) {
    if (typeid(value) != typeid(Kind))
      return base::NullOrConstRef<Kind>();
    return base::NullOrConstRef<Kind>(static_cast<const Kind&>(value));
  }
  // The node as Kind, or JSONTypeMismatch.
  template <class Kind>
  static const Kind& Get(const JSONValue& value) {
    base::NullOrConstRef<Kind> got = TryGet<Kind>(value);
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
bool operator==(const base::SharingPtr<JSONValue>& a, const base::SharingPtr<JSONValue>& b);

class JSONArena;

// Final, so that the parser ParseJSONToTree runs over it calls it without virtual calls.
class JSONValueMaker final : public JSONReceiver {
 public:
  JSONValueMaker();
  JSONValueMaker(const JSONValueMaker&) = delete;
  JSONValueMaker& operator=(const JSONValueMaker&) = delete;
  ~JSONValueMaker() override;
  // The finished tree, or NoJSONValue. While a document is still open: its innermost open
  // container, which is given its children when it closes.
  base::SharingPtr<JSONValue> Result() const;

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
  void Receive(const base::UStringRef<base::UTF8>& text) override;
  // A whole key or string in one call: the same as BeginKey, Receive and EndKey (or the
  // string's), for the parser that calls the maker directly.
  void ReceiveWholeKey(const base::UStringRef<base::UTF8>& text);
  void ReceiveWholeString(const base::UStringRef<base::UTF8>& text);
  void ReceiveInteger(int64_t value) override;
  void ReceiveUnsignedInteger(uint64_t value) override;
  void ReceiveFloatingPoint(long double value) override;
  // The same for a float that is a double (what the parser reads), without converting it
  // back and forth.
  void ReceiveDouble(double value);
  void ReceiveBool(bool value) override;
  void ReceiveNull() override;

 private:
  struct SharedScalar;
  // The tree's one node of a literal (nodes are never changed, so literals share one each).
  base::SharingPtr<JSONValue> Literal(SharedScalar& made, int kind);
  void AddValue(base::SharingPtr<JSONValue>&& value);
  // A node of kind T in the arena.
  template <class T, class... Args>
  base::SharingPtr<JSONValue> Make(Args&&... args);
  // The order in which the staged members [first, last) of a closing object are kept: by
  // key, the later of equal keys winning, members without a value left out. Objects with
  // the same keys in the same order as a recent one (records of one kind) reuse its order.
  const std::vector<uint32_t>& OrderOf(JSONMember* first, JSONMember* last);
  // Gives a closing object its n staged members from first when they are few, with values
  // and with distinct keys that all lie inside (most small objects); false, changing
  // nothing, for any other.
  bool AdoptFewMembers(JSONMembers& members, JSONMember* first, size_t n);
  // Sets an empty key to n bytes beyond what a key holds inside.
  void SetLongKey(JSONKey& key, const uint8_t* p, size_t n);
  // Sets an empty text, a long one in the arena.
  template <size_t N>
  void SetText(JSONCompactText<N>& text, const base::UStringRef<base::UTF8>& bytes);
  // Closes the innermost open container and adds it to its own container.
  void PopContainer();

  // An open container: its node, whether it is an array, and where its children begin
  // among the staged ones.
  struct Open {
    base::SharingPtr<JSONValue> node;
    size_t firstChild;
    bool isArray;
  };

  // Collects a key or string; emptied, not freed, between texts.
  struct TextBuffer {
    std::unique_ptr<uint8_t[]> bytes;
    size_t size = 0;
    size_t room = 0;
    void Append(const uint8_t* p, size_t n) {
      if (n == 0)
        return;
      if (n > room - size)
        Grow(n);
      JSONCopyBytes(bytes.get() + size, p, n);
      size += n;
    }
    void Grow(size_t n);
    base::UStringRef<base::UTF8> Ref() const {
      return base::UStringRef<base::UTF8>(bytes.get(), bytes.get() + size);
    }
  };
  TextBuffer text_;
  // The current text while it is one view into the document (below): not yet copied.
  const uint8_t* view_ = nullptr;
  size_t viewSize_ = 0;
  // The document, when it stays whole in memory while the tree is built: a key or string
  // that arrives as one view into it is read there instead of being collected first.
  uintptr_t stableBegin_ = 0;
  size_t stableSize_ = 0;
  // Appends to the collected text (the view first, when there is one).
  [[gnu::noinline]] void Collect(const uint8_t* p, size_t n);
  // The current key or string.
  base::UStringRef<base::UTF8> Current() const {
    return view_ != nullptr ? base::UStringRef<base::UTF8>(view_, view_ + viewSize_) : text_.Ref();
  }
  friend base::SharingPtr<JSONValue> ParseJSONToTree(const base::UStringRef<base::UTF8>& text);
  // The open containers, innermost last. The children of every open array wait in
  // elements_ and the members of every open object in members_ (a member's key is staged
  // when it ends, its value when that is complete), each container's after its parent's;
  // a container takes its own, exactly sized, when it closes.
  std::vector<Open> open_;
  std::vector<base::SharingPtr<JSONValue>> elements_;
  std::vector<JSONMember> members_;
  // The orders of the last few kinds of record (objects of up to 64 members, by their keys
  // in document order), reused round-robin, and the order of any other object.
  struct KnownOrder {
    std::vector<JSONKey> keys;
    std::vector<uint32_t> order;
  };
  std::vector<KnownOrder> known_;
  size_t nextKnown_ = 0;
  std::vector<uint32_t> order_;
  // The arena blocks of recent long keys, by a hash of their bytes.
  static constexpr size_t kKeyBlocks = 64;
  const uint8_t* keyBlocks_[kKeyBlocks] = {};
  // Integers, floats and short strings made so far, direct-mapped by a hash of their value
  // (kSharedScalars of each kind): an equal value shares the node, as literals do. Taken into use
  // after kScalarsBeforeSharing scalars, so a small document never makes them.
  static constexpr size_t kSharedScalars = 1024;
  static constexpr uint32_t kScalarsBeforeSharing = 64;
  enum SharedKind : size_t { kSharedInteger = 0, kSharedFloat = 1, kSharedString = 2 };
  // A slot: the node, and its key: its integer; its float's bits as a double when the float
  // is one (exact), else a hash of them; its text itself when it has at most 7 bytes, else
  // a hash of it. A value that differs is told apart without reading the node, and an equal
  // value of an exact key is known equal without reading it.
  //
  // A slot touches its node's count only once a value shares it: it then counts shares
  // ahead (prepaid), so that each handle it hands out takes one without an atomic step,
  // and gives back those left when the node leaves it or the maker ends (Settle). A slot
  // without prepaid shares holds no share: its node lives because the tree being built
  // holds it, and neither the maker nor a holder of what Result gave lets go of a value
  // the maker was given until ForgetUnheldSlots has emptied such slots (after which every
  // slot counts its shares from the start).
  struct SharedScalar {
    uint64_t key = 0;
    JSONValue* node = nullptr;
    // Other values met at the slot since it took its node: after a few, the next takes it
    // over, so a slot follows values that repeat later in the document.
    uint16_t misses = 0;
    // For a float: whether the key is the value's bits (as a double), not a hash.
    bool exact = false;
    // Shares of the node counted and not yet handed out; once any, at least one stays.
    uint32_t prepaid = 0;
  };
  static constexpr uint32_t kMissesBeforeReplacing = 4;
  static constexpr uint32_t kPrepaidShares = uint32_t(1) << 20;
  // A handle to the slot's node.
  static base::SharingPtr<JSONValue> Share(SharedScalar& slot);
  // Gives back the shares the slot counted ahead (the node goes when they were its last).
  static void Settle(SharedScalar& slot) noexcept;
  // Before the maker lets go of a value, or hands out its tree: empties the slots that
  // hold no share (const: the slots are what the maker remembers, not its result).
  void ForgetUnheldSlots() const;
  mutable bool slotsHoldShares_ = false;
  // The literals made so far (null, true, false), held with shares counted ahead.
  SharedScalar literals_[3];
  // The node made for a value that missed its slot (null while sharing has not begun).
  void Offer(SharedScalar* slot, uint64_t key, const base::SharingPtr<JSONValue>& node,
             bool exact = false);
  // The slot of a value of the kind, or null while sharing has not begun.
  SharedScalar* SharedSlot(SharedKind kind, uint64_t key);
  // Counts a scalar made before sharing has begun; true when sharing begins with it.
  [[gnu::noinline]] bool StartSharing();
  std::unique_ptr<SharedScalar[]> shared_;
  uint32_t scalarsMade_ = 0;
  // The finished top-level value.
  base::SharingPtr<JSONValue> result_;
  // Where the nodes, member arrays and long texts of the tree go (foundation/files/json_value.cpp).
  JSONArena* arena_ = nullptr;
};

// The bytes that the arenas of the trees alive hold in blocks mapped on their own, which
// the heap's own figures (mallinfo2) leave out.
size_t JSONTreeMappedBytes();

// Parses everything the reader yields (not reset first). Raises the parser's errors
// (InvalidJSON, DataOverflow) and the reader's; no partial tree is returned.
base::SharingPtr<JSONValue> ParseJSONToTree(base::DataReader& reader);
// The file's bytes from offset 0; the file errors of foundation/files/file_errors.h when it cannot
// be opened or read (FileNotFoundError when missing).
base::SharingPtr<JSONValue> ParseJSONToTree(const FileLocation& location);
base::SharingPtr<JSONValue> ParseJSONToTree(const base::UStringRef<base::UTF8>& text);

}  // namespace orv::files
