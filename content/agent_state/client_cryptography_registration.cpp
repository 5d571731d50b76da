// The vocabulary of the client's report cryptography (client_cryptography.h), in
// registration order. The outcome changes at every report and is never reused by
// fingerprint.
#include "content/agent_state/client_cryptography.h"
#include "relevance/engine/registration_templates.h"

namespace orv::agent_state {

using namespace orv::relevance_engine;

namespace {

using C = client_cryptography;
constexpr FingerprintFunction unknown = nullptr;

Type<C, FingerprintingChoice::None> clientCryptographyType;
GlobalProperty<C> clientCryptography("client cryptography", "client cryptographies",
                                     &client_cryptography_of_world, unknown);
Property<C, boolean> encryptReport("encrypt report", "encrypt reports", &EncryptReport, unknown);
Property<C, boolean> desiredEncryptReport("desired encrypt report", "desired encrypt reports",
                                          &DesiredEncryptReport, unknown);
Property<C, inspector_string> encryptReportFailureMessage("encrypt report failure message",
                                                          "encrypt report failure messages",
                                                          &EncryptReportFailureMessage, unknown);

}  // namespace

}  // namespace orv::agent_state
