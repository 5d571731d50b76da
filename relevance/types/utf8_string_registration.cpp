// The "utf8 string" type (utf8_string.h): its one registration.
#include "relevance/engine/registration_templates.h"
#include "relevance/types/utf8_string.h"

// Pulled into every program that links the core types (see CMakeLists.txt).
extern "C" const int orv_utf8_string_registration_anchor = 0;

namespace {

Type<inspector_utf8_string, 1> utf8StringType;

}  // namespace
