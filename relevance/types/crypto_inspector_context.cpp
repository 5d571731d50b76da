#include "relevance/types/crypto_inspector_context.h"

CryptoInspectorContext::~CryptoInspectorContext() = default;
