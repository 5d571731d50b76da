/*
 * Defines the virtual destructor through which a crypto area can be destroyed by its interface.
 */
#include "relevance/types/crypto_inspector_context.h"

namespace orv::types {

CryptoInspectorContext::~CryptoInspectorContext() = default;

}  // namespace orv::types
