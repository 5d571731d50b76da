/*
 * Builds markup as a binary tree of counted nodes and flattens it only when its text is asked for.
 * Strings are escaped or taken raw on entry, Concatenate hangs existing values under a new node,
 * and AppendTo later copies the bytes unchanged for AsString and AsDecodedString. That walk and
 * the destructor keep their pending nodes in a vector, so a deep chain cannot exhaust the call
 * stack.
 */
#include "inspectors/markup/html_rope.h"

#include <utility>
#include <vector>

#include "inspectors/markup/html_escaping.h"

namespace orv::markup {

using namespace orv::relevance_engine;

html_rope::html_rope(const inspector_string& piece) : piece_(piece), length_(piece.ByteLength()) {}

html_rope::html_rope(const html_rope* left, const inspector_string& piece, const html_rope* right)
    : piece_(piece), length_(piece.ByteLength()) {
  if (left != nullptr) {
    // Copies one node only: the copy shares the operand's own parts, whose counts rise.
    left_ = std::make_shared<html_rope>(*left);
    length_ += left->length_;
  }
  if (right != nullptr) {
    right_ = std::make_shared<html_rope>(*right);
    length_ += right->length_;
  }
}

html_rope::~html_rope() {
  // A part held by no one else is emptied of its own parts before it goes, so no
  // destructor below runs with parts left to free.
  std::vector<std::shared_ptr<html_rope>> dying;
  // Moving leaves the member null. A part with other holders stays put, and its member's release
  // merely lowers the count.
  auto take = [&dying](std::shared_ptr<html_rope>& part) {
    if (part && part.use_count() == 1)
      dying.push_back(std::move(part));
  };
  take(left_);
  take(right_);
  while (!dying.empty()) {
    std::shared_ptr<html_rope> node = std::move(dying.back());
    dying.pop_back();
    take(node->left_);
    take(node->right_);
  }
}

void html_rope::AppendTo(std::string& out) const {
  out.reserve(out.size() + length_);
  // Each node is visited twice: first to schedule its parts, then to write its piece.
  std::vector<std::pair<const html_rope*, bool>> pending{{this, false}};
  while (!pending.empty()) {
    auto [node, expanded] = pending.back();
    pending.pop_back();
    if (expanded) {
      out.append(reinterpret_cast<const char*>(node->piece_.Begin()), node->piece_.ByteLength());
      continue;
    }
    // Last in, first out, so the right part is pushed first: with parts "a" and "c" around piece
    // "b", the pops write a, b, c.
    if (node->right_)
      pending.emplace_back(node->right_.get(), false);
    pending.emplace_back(node, true);
    if (node->left_)
      pending.emplace_back(node->left_.get(), false);
  }
}

html_rope FlatHTML(const std::string& markup) {
  auto bytes = reinterpret_cast<const unsigned char*>(markup.data());
  return html_rope(MarkupString(bytes, bytes + markup.size()));
}

html_rope html_rope_of(const inspector_string& text) {
  return html_rope(text);
}

html_rope AsHTML(const inspector_string& text) {
  return html_rope(EscapedHTML(text));
}

html_rope HTMLAsHTML(const html_rope& h) {
  return h;
}

inspector_string AsString(const html_rope& h) {
  std::string text;
  h.AppendTo(text);
  auto bytes = reinterpret_cast<const unsigned char*>(text.data());
  return MarkupString(bytes, bytes + text.size());
}

inspector_string AsDecodedString(const html_rope& h) {
  return HTMLUnescaped(AsString(h));
}

html_rope Concatenate(const html_rope& left, const inspector_string& right) {
  // With "<p>" and "a<b" the new node's length is 3 + 6 = 9, as the piece is counted after
  // escaping.
  return html_rope(&left, EscapedHTML(right), nullptr);
}

html_rope Concatenate(const inspector_string& left, const html_rope& right) {
  return html_rope(nullptr, EscapedHTML(left), &right);
}

html_rope Concatenate(const html_rope& left, const html_rope& right) {
  return html_rope(&left, inspector_string(), &right);
}

}  // namespace orv::markup
