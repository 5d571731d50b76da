// A real-time query message as the relay serves it, read by the query message reader
// (actions/queries/query_message.h) under a policy that trusts no one.
//
// Checks, for the input as a whole message:
// - reading never fails other than by an exception, and never accepts it (no key is trusted);
// - reading the same bytes twice ends the same way with the same fields and questions.
#include <cstddef>
#include <cstdint>
#include <string>

#include "actions/queries/query_message.h"
#include "trust/crypto/startup.h"
#include "fuzz/fuzz_support.h"

using namespace orv::queries;
using namespace orv::crypto;
using namespace orv::signatures;
using namespace orv::base;

namespace {

std::string Read(const std::uint8_t* data, std::size_t size,
                 const FastQuestionSignaturePolicy& policy) {
  FastQuery q;
  q.id = 42;
  std::string outcome;
  try {
    ReadQueryMessage(ConstData(data, size), policy, q);
    outcome = "accepted";
  } catch (const std::exception& e) {
    outcome = fuzz::Outcome(e);
  } catch (...) {
    outcome = "!other";
  }
  outcome += "|" + q.issuerName + "|" + q.masterOperatorMarker + "|" + q.clientContextMarker;
  for (const std::string& c : q.applicability)
    outcome += "|c:" + c;
  for (const std::string& question : q.questions)
    outcome += "|q:" + question;
  return outcome;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  InitializeOpenSSL(false);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  SignatureSet none;
  FastQuestionSignaturePolicy policy;
  policy.SetKeys(none);
  const std::string first = Read(data, size, policy);
  fuzz::Check(first.rfind("accepted", 0) != 0, "a message accepted with no trusted key", first, "");
  const std::string second = Read(data, size, policy);
  fuzz::Check(first == second, "two readings differ", first, second);
  return 0;
}
