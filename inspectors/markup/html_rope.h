#pragma once
// html_rope: the relevance "html", a piece of markup built from strings and other html
// values. Its text is the text of its left part, then its own piece, then the text of its
// right part; how a text is split into nodes is never observable. The markup is neither
// parsed nor validated: any UTF-8 text may be held.
//
// A string becomes html exactly once: escaped (the "html" cast, AsHTML, and every `&` of a
// string with html) or taken raw (html_rope_of, the world property "html"). Text already
// inside an html value is never escaped again.
//
//   html_rope_of(s)          s as raw markup
//   AsHTML(s)                EscapedHTML(s) (html_escaping.h) as markup
//   HTMLAsHTML(h)            the same value
//   AsString(h)              the markup text, flattened into one new string
//   AsDecodedString(h)       HTMLUnescaped of the text; may raise InvalidTextEncoding
//   Concatenate(h, s)        h, then s escaped; (s, h) likewise; (h, h) neither escaped
//
// Ownership: the parts are shared and owned (counted), so `&` costs one node and never
// copies an operand's text, and a value stays valid however long the operands' own
// holders live. Values are never changed after they are made, so copies may be used and
// destroyed on any evaluating thread.
//
// Example:
//   html_rope p = html_rope_of(s("<p>"));
//   AsString(Concatenate(p, s("a<b")));   // "<p>a&lt;b"

#include <cstdint>
#include <memory>
#include <string>

#include "relevance/engine/inspector_string.h"

namespace orv::markup {

class html_rope {
 public:
  // The empty markup.
  html_rope() = default;
  // One flat piece of raw markup.
  explicit html_rope(const relevance_engine::inspector_string& piece);
  html_rope(const html_rope* left, const relevance_engine::inspector_string& piece,
            const html_rope* right);
  html_rope(const html_rope&) = default;
  html_rope& operator=(const html_rope&) = default;
  // Frees the parts this value alone holds without recursion, however long the chain.
  ~html_rope();

  // The byte length of the whole text.
  std::uint64_t Length() const { return length_; }
  // Appends the whole text to out, in text order (no recursion: a long chain of `&` is as
  // deep as the expression that built it).
  void AppendTo(std::string& out) const;

  static const char* TypeName() { return "html"; }

 private:
  // Never changed after construction, except by the destructor of their sole holder.
  std::shared_ptr<html_rope> left_;
  relevance_engine::inspector_string piece_;
  std::shared_ptr<html_rope> right_;
  std::uint64_t length_ = 0;
};

html_rope html_rope_of(const relevance_engine::inspector_string& text);
html_rope AsHTML(const relevance_engine::inspector_string& text);
html_rope HTMLAsHTML(const html_rope& h);
relevance_engine::inspector_string AsString(const html_rope& h);
relevance_engine::inspector_string AsDecodedString(const html_rope& h);
html_rope Concatenate(const html_rope& left, const relevance_engine::inspector_string& right);
html_rope Concatenate(const relevance_engine::inspector_string& left, const html_rope& right);
html_rope Concatenate(const html_rope& left, const html_rope& right);

// A flat html value over a copy of the given markup bytes.
html_rope FlatHTML(const std::string& markup);

}  // namespace orv::markup
