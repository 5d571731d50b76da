#pragma once
// rope: the relevance "rope", a text built by concatenation without copying. Each
// concatenation makes one node (left rope, own piece of text, right rope) that shares its
// operands instead of copying their text; the text is copied once, by AsString. The text
// of a rope is its left rope's text, then its piece, then its right rope's text.
//
// The nodes are immutable and shared (reference-counted), so a rope stays valid however
// long the values it was built from live; a piece is an inspector_string, whose copies
// share their text body.
//
// Functions (pure; operands are never changed):
//   rope_of(s)                 a one-piece rope
//   Concatenate(r, s), Concatenate(s, r), Concatenate(r1, r2)
//                              one new node, no text copied
//   AsString(r)                the whole text as one string
//   r.Length(), length_of(r)   the number of bytes of the text (not characters)
//   Contains(r, s)             whether the bytes of s occur in the text, also across
//                              pieces; the pieces are searched where they lie, never joined;
//                              the empty string is in every rope
//   text << r                  appends the rope's bytes to text
// The walks over the pieces keep their own stack, so a deep rope does not deepen the call
// stack, and so does the release of a deep rope.
//
// Example:
//   rope r = Concatenate(rope_of(AsInspectorString(U8("abc"))), AsInspectorString(U8("def")));
//   Contains(r, AsInspectorString(U8("cd")));   // True: across the two pieces
//   AsString(r);                                // "abcdef"

#include <cstdint>
#include <memory>
#include <utility>

#include "foundation/base/text/ustring.h"
#include "relevance/engine/boolean.h"
#include "relevance/engine/inspector_string.h"
#include "relevance/engine/integer.h"

namespace orv::values {

class rope {
 public:
  // The rope of the empty string.
  rope();

  static const char* TypeName() { return "rope"; }

  std::uint64_t Length() const;

  // Calls visit(const inspector_string&) for each piece in text order until it returns
  // false; returns whether every call returned true.
  template <class F>
  bool ForEachPiece(F&& visit) const;

  struct Node {
    Node() = default;
    Node(std::shared_ptr<Node> l, const relevance_engine::inspector_string& m,
         std::shared_ptr<Node> r)
        : left(std::move(l)), middle(m), right(std::move(r)) {}
    Node(const Node&) = delete;
    Node& operator=(const Node&) = delete;
    // Releases the nodes only this one holds without recursing.
    ~Node();
    std::shared_ptr<Node> left;
    relevance_engine::inspector_string middle;
    std::shared_ptr<Node> right;
  };

 private:
  explicit rope(std::shared_ptr<Node> node) : node_(std::move(node)) {}
  friend rope rope_of(const relevance_engine::inspector_string& s);
  friend rope Concatenate(const rope& r, const relevance_engine::inspector_string& s);
  friend rope Concatenate(const relevance_engine::inspector_string& s, const rope& r);
  friend rope Concatenate(const rope& a, const rope& b);
  bool Walk(bool (*visit)(const relevance_engine::inspector_string&, void*), void* context) const;

  // Never changed once built; shared by every rope made from this one.
  std::shared_ptr<Node> node_;
};

rope rope_of(const relevance_engine::inspector_string& s);
rope Concatenate(const rope& r, const relevance_engine::inspector_string& s);
rope Concatenate(const relevance_engine::inspector_string& s, const rope& r);
rope Concatenate(const rope& a, const rope& b);
relevance_engine::inspector_string AsString(const rope& r);
relevance_engine::integer length_of(const rope& r);
relevance_engine::boolean Contains(const rope& r, const relevance_engine::inspector_string& s);
base::AutoUString<base::UTF8>& operator<<(base::AutoUString<base::UTF8>& text, const rope& r);

template <class F>
bool rope::ForEachPiece(F&& visit) const {
  return Walk([](const relevance_engine::inspector_string& piece,
                 void* context) { return static_cast<bool>((*static_cast<F*>(context))(piece)); },
              &visit);
}

}  // namespace orv::values
