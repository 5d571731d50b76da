#pragma once

// ClientAuthenticationContext: the client-authentication area of the agent's evaluation
// context (relevance/types/authentication_context.h), answered from the process's client
// authentication state (trust/credentials/client_authentication.h). It has no data of its own; the
// agent's evaluation context derives from it beside its other areas.
//
//   IsAuthenticating()              ClientAuthentication::GetSetClientUsingAuthentication,
//                                   asked without a new value
//   HasCertificate()                ClientAuthentication::HaveAuthenticationCertificate
//                                   (main thread only)
//   GetAuthenticationCertificate()  the inspector fields (MakeInspectorCertificateData) of
//                                   a copy of the current client certificate, or of a new
//                                   empty certificate when the agent has none (its
//                                   validity, which an empty certificate lacks, reads as
//                                   1970-01-01 00:00:00 for both ends; version 1, serial
//                                   "0", empty names)
//
// Failures: those of the certificate copy and of MakeInspectorCertificateData.
//
// Example:
//   class AgentContext : public InspectorContext, public ClientAuthenticationContext { ... };

#include "relevance/types/authentication_context.h"

namespace orv::secrets {

class ClientAuthenticationContext : public types::AuthenticationContext {
 public:
  bool IsAuthenticating() const override;
  bool HasCertificate() const override;
  types::x509_certificate GetAuthenticationCertificate() const override;
};

}  // namespace orv::secrets
