/*
 * Instantiates the parser that the header declares as an extern template.
 */
#include "foundation/files/json_parser.h"

#include "foundation/files/json_parser_core.h"

namespace orv::files {

// Defined out of line, it anchors the vtable here.
JSONReceiver::~JSONReceiver() = default;

template class BasicJSONParser<JSONReceiver>;

}  // namespace orv::files
