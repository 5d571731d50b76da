#pragma once
// The client-authentication area of an evaluation context: how inspectors ask about the
// agent's authentication to its relay without reaching the trust layer. Inspectors take it
// from the thread's current context (CurrentContextArea<AuthenticationContext>(), which
// raises NoInspectorContext when the context has none); the trust layer implements it
// (ClientAuthenticationContext, trust/secrets/client_authentication_context.h) and the
// agent's evaluation context derives from that implementation.
//
// Operations (all const):
//   IsAuthenticating()              whether the agent uses client authentication
//   HasCertificate()                whether it holds both its client key and certificate
//                                   (main thread only, as inspectors run)
//   GetAuthenticationCertificate()  its client certificate as a relevance value; without
//                                   one, the value of an empty certificate: inspectors that
//                                   care ask HasCertificate first
//
// Example:
//   const AuthenticationContext& a = CurrentContextArea<AuthenticationContext>();
//   if (a.HasCertificate()) { x509_certificate c = a.GetAuthenticationCertificate(); }

#include "relevance/types/x509_certificate.h"

namespace orv::types {

class AuthenticationContext {
 public:
  virtual ~AuthenticationContext();
  virtual bool IsAuthenticating() const = 0;
  virtual bool HasCertificate() const = 0;
  virtual x509_certificate GetAuthenticationCertificate() const = 0;
};

}  // namespace orv::types
