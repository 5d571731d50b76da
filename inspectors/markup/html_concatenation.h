#pragma once
// The aggregates "concatenation" and "html concatenation" over html: the items joined into
// one html value, with an optional separator between neighbours (never before the first
// item or after the last). String items are escaped (AsHTML); html items and html
// separators are copied unchanged; a string separator is raw markup (html_rope_of), so
// "<br>" between neighbours is a break element. Over no items the result is one html value
// with empty text. The result is flat and does not refer to the items.
//
// Example:
//   html_concatenation c;
//   c.Initialise();
//   c.Add(&separator, AsHTML(s("a<")));  c.Add(&separator, AsHTML(s("b")));
//   // First: "a&lt;<hr>b" with the separator html "<hr>"

#include <string>

#include "inspectors/markup/html_rope.h"
#include "relevance/engine/registration_templates.h"

namespace orv::markup {

class html_concatenation {
 public:
  using Result = html_rope;
  void Initialise() {
    text_.clear();
    started_ = false;
  }
  // Appends the item, after the separator when one is given and an item came before.
  void Add(const html_rope* separator, const html_rope& item);
  bool First(relevance_engine::InspectorResult<Result> result) const;
  bool Next(relevance_engine::InspectorResult<Result>) const { return false; }

 private:
  std::string text_;
  bool started_ = false;
};

}  // namespace orv::markup
