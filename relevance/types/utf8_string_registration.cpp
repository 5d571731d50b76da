// The "utf8 string" type (utf8_string.h): its one registration.
#include "relevance/engine/registration_templates.h"
#include "relevance/types/utf8_string.h"

namespace orv::types {

using namespace orv::relevance_engine;

namespace {

Type<inspector_utf8_string, FingerprintingChoice::ByBytes> utf8StringType;

}  // namespace

}  // namespace orv::types
