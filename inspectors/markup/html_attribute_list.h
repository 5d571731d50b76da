#pragma once
// html_attribute_list: the relevance "html attribute list", the ready-made attribute text
// of a start tag, which the element constructors (html_elements.h) place as it is. The
// aggregate "attr list" makes one from (name, value) pairs:
//   name="value" name="value" ...
// the pairs in the order received, separated by one space; the name unchanged, the value
// escaped by EscapedHTML (html_escaping.h), so it cannot end the quoted attribute early.
// Duplicate names are all kept. Over no pairs the text is empty.
//
// The value owns its text (a shared string), so it outlives the aggregate that made it.
//
// Example:
//   html_attribute_list_maker m;
//   m.Initialise();
//   m.Add(s("href"), s("a?x=1&y=2"));    // href="a?x=1&amp;y=2"

#include <string>

#include "relevance/engine/inspector_string.h"
#include "relevance/engine/registration_templates.h"
#include "relevance/engine/structured_types.h"

namespace orv::markup {

class html_attribute_list {
 public:
  html_attribute_list() = default;
  explicit html_attribute_list(const relevance_engine::inspector_string& text) : text_(text) {}
  base::ConstData Bytes() const { return text_.Bytes(); }
  static const char* TypeName() { return "html attribute list"; }

 private:
  relevance_engine::inspector_string text_;
};

// The state of one evaluation of "attr list".
class html_attribute_list_maker {
 public:
  using Value = relevance_engine::InspectorTuple2<relevance_engine::inspector_string,
                                                  relevance_engine::inspector_string>;
  using Result = html_attribute_list;
  void Initialise();
  // The engine's tuples are chains of nodes, reached through TupleItem.
  void Aggregate(const Value& pair) {
    Add(*static_cast<const relevance_engine::inspector_string*>(TupleItem(0, pair.Nodes())),
        *static_cast<const relevance_engine::inspector_string*>(TupleItem(1, pair.Nodes())));
  }
  void Add(const relevance_engine::inspector_string& name,
           const relevance_engine::inspector_string& value);
  bool First(relevance_engine::InspectorResult<Result> result) const;
  bool Next(relevance_engine::InspectorResult<Result>) const { return false; }

 private:
  std::string text_;
  bool started_ = false;
};

}  // namespace orv::markup
