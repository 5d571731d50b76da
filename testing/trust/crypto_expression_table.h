#pragma once
// Expression tables evaluated in a context with a crypto area (test code only).
//
//   CryptoEvaluationContext   an InspectorContext with the crypto area of the crypto layer
//                             (trust/crypto/crypto_inspector_context.h), as the agent's and the
//                             query tools' contexts have it
//   EvaluateWithCrypto        expression_table::Evaluate in such a context, the crypto
//                             library started first; an Evaluator for
//                             ORV_EXPRESSION_TABLE_WITH
//
//   ORV_EXPRESSION_TABLE_WITH(Digests, kRows, &EvaluateWithCrypto);

#include <string>
#include <vector>

#include "trust/crypto/crypto_inspector_context.h"
#include "testing/trust/crypto_fixtures.h"
#include "testing/relevance/expression_table.h"

class CryptoEvaluationContext : public orv::relevance_engine::InspectorContext,
                                public orv::crypto::OpenSSLCryptoInspectorContext {};

inline std::string EvaluateWithCrypto(const std::string& text,
                                      const std::vector<std::size_t>& cuts) {
  StartCryptoForTests();
  static const CryptoEvaluationContext context;
  return expression_table::Evaluate(text, cuts, &context);
}
