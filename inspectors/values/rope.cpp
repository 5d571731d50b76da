/*
 * Builds texts as trees of shared nodes and reads them piece by piece. Every concatenation adds
 * one node above its operands, and length, output and search all go through ForEachPiece, which
 * runs Walk. Walk and the node destructor each use a vector in place of recursion, so the depth of
 * a tree costs heap memory and not call stack.
 */
#include "inspectors/values/rope.h"

#include <vector>

#include "foundation/base/time/substring_search.h"

namespace orv::values {

using namespace orv::relevance_engine;
using namespace orv::base;

namespace {

ConstData BytesOf(const inspector_string& s) {
  return ConstData(s.Begin(), s.End());
}

}  // namespace

// Even the empty rope has a node, whose piece is empty, so a walk visits at least one piece.
rope::rope() : node_(std::make_shared<Node>()) {}

rope::Node::~Node() {
  std::vector<std::shared_ptr<Node>> orphans;
  if (left)
    orphans.push_back(std::move(left));
  if (right)
    orphans.push_back(std::move(right));
  while (!orphans.empty()) {
    std::shared_ptr<Node> node = std::move(orphans.back());
    orphans.pop_back();
    // A count of 1 means this local pointer is the last owner. Its children are moved out first,
    // so its own destructor then finds none and does not recurse. A node with other owners only
    // loses this reference and keeps its children.
    if (node.use_count() == 1) {
      if (node->left)
        orphans.push_back(std::move(node->left));
      if (node->right)
        orphans.push_back(std::move(node->right));
    }
  }
}

bool rope::Walk(bool (*visit)(const inspector_string&, void*), void* context) const {
  // In order: a node's left rope, its piece, its right rope. The stack holds the nodes
  // whose left rope is being walked.
  std::vector<const Node*> pending;
  const Node* node = node_.get();
  while (node != nullptr || !pending.empty()) {
    while (node != nullptr) {
      pending.push_back(node);
      node = node->left.get();
    }
    node = pending.back();
    pending.pop_back();
    if (!visit(node->middle, context))
      return false;
    node = node->right.get();
  }
  return true;
}

// Counted anew on each call by visiting every piece; nothing is cached in the nodes.
std::uint64_t rope::Length() const {
  std::uint64_t length = 0;
  ForEachPiece([&](const inspector_string& piece) {
    length += static_cast<std::uint64_t>(piece.End() - piece.Begin());
    return true;
  });
  return length;
}

rope rope_of(const inspector_string& s) {
  return rope(std::make_shared<rope::Node>(nullptr, s, nullptr));
}

rope Concatenate(const rope& r, const inspector_string& s) {
  return rope(std::make_shared<rope::Node>(r.node_, s, nullptr));
}

rope Concatenate(const inspector_string& s, const rope& r) {
  return rope(std::make_shared<rope::Node>(nullptr, s, r.node_));
}

rope Concatenate(const rope& a, const rope& b) {
  // The node needs a piece of its own, so an empty one stands between the two ropes and adds no
  // bytes.
  return rope(std::make_shared<rope::Node>(a.node_, inspector_string(), b.node_));
}

AutoUString<UTF8>& operator<<(AutoUString<UTF8>& text, const rope& r) {
  r.ForEachPiece([&](const inspector_string& piece) {
    text += UStringRef<UTF8>(piece.Begin(), piece.End());
    return true;
  });
  return text;
}

inspector_string AsString(const rope& r) {
  AutoUString<UTF8> text;
  text << r;
  return inspector_string(std::move(text));
}

integer length_of(const rope& r) {
  return integer(static_cast<long long>(r.Length()));
}

boolean Contains(const rope& r, const inspector_string& s) {
  if (s.Begin() == s.End())
    return true;
  PatternMatcher matcher;
  matcher.SetTarget(BytesOf(s));
  MatchLoop loop(matcher);
  bool started = false;
  bool found = false;
  r.ForEachPiece([&](const inspector_string& piece) {
    // Start is for the first piece only; Continue keeps a partial match alive over the boundary.
    // With "abc" then "def", a search for "cd" holds "c" after the first piece and completes in
    // the second. Returning false once found ends the walk early.
    if (started) {
      loop.Continue(BytesOf(piece));
    } else {
      loop.Start(BytesOf(piece));
      started = true;
    }
    found = loop.Found();
    return !found;
  });
  return found;
}

}  // namespace orv::values
