#include "inspectors/markup/html_attribute_list.h"

#include "inspectors/markup/html_escaping.h"

namespace orv::markup {

using namespace orv::relevance_engine;

void html_attribute_list_maker::Initialise() {
  text_.clear();
  started_ = false;
}

void html_attribute_list_maker::Add(const inspector_string& name, const inspector_string& value) {
  if (started_)
    text_ += ' ';
  started_ = true;
  text_.append(reinterpret_cast<const char*>(name.Begin()), name.ByteLength());
  text_ += "=\"";
  inspector_string escaped = EscapedHTML(value);
  text_.append(reinterpret_cast<const char*>(escaped.Begin()), escaped.ByteLength());
  text_ += '"';
}

bool html_attribute_list_maker::First(InspectorResult<Result> result) const {
  auto bytes = reinterpret_cast<const unsigned char*>(text_.data());
  result.Set(MarkupString(bytes, bytes + text_.size()));
  return true;
}

}  // namespace orv::markup
