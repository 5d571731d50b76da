#include "inspectors/markup/html_concatenation.h"

namespace orv::markup {

using namespace orv::relevance_engine;

void html_concatenation::Add(const html_rope* separator, const html_rope& item) {
  if (separator != nullptr && started_)
    separator->AppendTo(text_);
  started_ = true;
  item.AppendTo(text_);
}

bool html_concatenation::First(InspectorResult<Result> result) const {
  result.Set(FlatHTML(text_));
  return true;
}

}  // namespace orv::markup
