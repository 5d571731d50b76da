#include "relevance/types/authentication_context.h"

AuthenticationContext::~AuthenticationContext() = default;
