#include "relevance/types/authentication_context.h"

namespace orv::types {

AuthenticationContext::~AuthenticationContext() = default;

}  // namespace orv::types
