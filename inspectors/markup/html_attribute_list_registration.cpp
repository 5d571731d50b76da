// The vocabulary of the html attribute list (html_attribute_list.h): one line per
// registration, in registration order.
#include "inspectors/markup/html_attribute_list.h"
#include "relevance/engine/dependency_functions.h"
#include "relevance/engine/registration_templates.h"

namespace orv::markup {

using namespace orv::relevance_engine;

namespace {

Type<html_attribute_list, FingerprintingChoice::None> attributeListType;
SimpleAggregator<html_attribute_list_maker> c("attr list", "attr lists", &DependsOnlyOnParameters);

}  // namespace

}  // namespace orv::markup
