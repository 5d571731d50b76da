#pragma once
// The list aggregates "unordered list", "ordered list" and "definition list": every value
// becomes one item element inside one list element, in the order received. String items
// are escaped (AsHTML); html items are copied unchanged. The optional string index is the
// attribute text of the list's start tag, taken from the first item only and written
// unchanged. Definition list items alternate "dt", "dd", "dt", ... from the first item of
// each evaluation, whatever they hold.
//   "<ul><li>a</li><li>b&lt;</li></ul>"     unordered list of ("a"; "b<")
// Over no items the result is one html value with empty text. Nothing is written between
// elements. The result is flat and does not refer to the items.
//
// Traits: ListTag, and ItemTags[0] and [1] for the odd and even items.
//
// Example:
//   html_list_concatenation<DefinitionListTraits> l;
//   l.Initialise(); l.Add({}, AsHTML(s("term"))); l.Add({}, AsHTML(s("meaning")));
//   // First: "<dl><dt>term</dt><dd>meaning</dd></dl>"

#include <string>

#include "inspectors/markup/html_rope.h"
#include "inspectors/markup/markup_aggregates.h"
#include "relevance/engine/dependency_functions.h"
#include "relevance/engine/inspector_string.h"

namespace orv::markup {

struct UnorderedListTraits {
  static constexpr const char* ListTag = "ul";
  static constexpr const char* ItemTags[2] = {"li", "li"};
};
struct OrderedListTraits {
  static constexpr const char* ListTag = "ol";
  static constexpr const char* ItemTags[2] = {"li", "li"};
};
struct DefinitionListTraits {
  static constexpr const char* ListTag = "dl";
  static constexpr const char* ItemTags[2] = {"dt", "dd"};
};

template <class Traits>
class html_list_concatenation {
 public:
  using Result = html_rope;
  void Initialise() {
    text_.clear();
    started_ = false;
    nextItem_ = 0;
  }
  void Add(const relevance_engine::inspector_string& attributes, const html_rope& item) {
    if (!started_) {
      text_ += '<';
      text_ += Traits::ListTag;
      if (attributes.ByteLength() != 0) {
        text_ += ' ';
        text_.append(reinterpret_cast<const char*>(attributes.Begin()), attributes.ByteLength());
      }
      text_ += '>';
      started_ = true;
    }
    const char* tag = Traits::ItemTags[nextItem_];
    text_ += '<';
    text_ += tag;
    text_ += '>';
    item.AppendTo(text_);
    text_ += "</";
    text_ += tag;
    text_ += '>';
    nextItem_ = 1 - nextItem_;
  }
  bool First(relevance_engine::InspectorResult<Result> result) const {
    if (!started_) {
      result.Set(html_rope());
      return true;
    }
    result.Set(FlatHTML(text_ + "</" + Traits::ListTag + ">"));
    return true;
  }
  bool Next(relevance_engine::InspectorResult<Result>) const { return false; }

 private:
  std::string text_;
  bool started_ = false;
  int nextItem_ = 0;
};

namespace html_list_internal {

template <class Traits>
struct OfText : html_list_concatenation<Traits> {
  using Value = relevance_engine::inspector_string;
  void Aggregate(const relevance_engine::inspector_string& item) {
    this->Add(relevance_engine::inspector_string(), AsHTML(item));
  }
};
template <class Traits>
struct OfTextWithAttributes : html_list_concatenation<Traits> {
  using Value = relevance_engine::inspector_string;
  using Index = relevance_engine::inspector_string;
  void Aggregate(const relevance_engine::inspector_string& attributes,
                 const relevance_engine::inspector_string& item) {
    this->Add(attributes, AsHTML(item));
  }
};
template <class Traits>
struct OfHTML : html_list_concatenation<Traits> {
  using Value = html_rope;
  void Aggregate(const html_rope& item) { this->Add(relevance_engine::inspector_string(), item); }
};
template <class Traits>
struct OfHTMLWithAttributes : html_list_concatenation<Traits> {
  using Value = html_rope;
  using Index = relevance_engine::inspector_string;
  void Aggregate(const relevance_engine::inspector_string& attributes, const html_rope& item) {
    this->Add(attributes, item);
  }
};

}  // namespace html_list_internal

// The four registrations of one list kind: of strings, of strings with attributes, of html,
// of html with attributes; withdrawn in the reverse order.
template <class Traits>
class HTMLListConcatenationRegistration {
 public:
  HTMLListConcatenationRegistration(const char* singular, const char* plural)
      : ofText_(singular, plural, &relevance_engine::DependsOnlyOnParameters),
        ofTextWithAttributes_(singular, plural, &relevance_engine::DependsOnlyOnParameters),
        ofHTML_(singular, plural, &relevance_engine::DependsOnlyOnParameters),
        ofHTMLWithAttributes_(singular, plural, &relevance_engine::DependsOnlyOnParameters) {}

 private:
  relevance_engine::SimpleAggregator<html_list_internal::OfText<Traits>> ofText_;
  IndexedAggregator<html_list_internal::OfTextWithAttributes<Traits>> ofTextWithAttributes_;
  relevance_engine::SimpleAggregator<html_list_internal::OfHTML<Traits>> ofHTML_;
  IndexedAggregator<html_list_internal::OfHTMLWithAttributes<Traits>> ofHTMLWithAttributes_;
};

}  // namespace orv::markup
