#pragma once
// Signed documents for the tests and benchmarks of the trust layer: reading them as the
// signed-content readers read them (trust/signatures/signed_message.h), and taking openssl's S/MIME
// output apart to make variants of it.
//
//   SignatureSet set;
//   std::string content = ReadSignedMessage(smimeText, set);   // verified signers in set
//   VerifyAndAuthorize(smimeText, set, policy);   // raises what ThrowAuthorizationError raises
//
//   SignedMessageParts parts = SplitSignedMessage(smimeText);
//   parts.parts.push_back(other.parts[1]);        // a second signature part
//   std::string twoSignatures = parts.Join();
//
//   RunDeploymentScript(folder, bench)          runs testing/trust/make_deployment.sh into
//                                               folder from the build's example deployment
//                                               (source root from ORV_SOURCE_ROOT);
//                                               std::runtime_error when it fails
//
// Test-only code; no GoogleTest here, so that benchmarks can use it.

#include <functional>
#include <string>
#include <vector>

#include <openssl/pkcs7.h>

#include "trust/signatures/signature_policy.h"

// Reads the message whole through a SignedMessageMaker (or one byte at a time) into the
// set, which then holds the verified signers; returns the signed content as the content
// receiver got it, its lines joined by CR LF.
std::string ReadSignedMessage(const std::string& message, orv::signatures::SignatureSet& set,
                              bool byteByByte = false);
// ReadSignedMessage, AuthorizeSigners, ThrowAuthorizationError.
void VerifyAndAuthorize(const std::string& message, orv::signatures::SignatureSet& set,
                        const orv::signatures::SignatureAcceptancePolicy& policy);

// A multipart/signed message cut at its delimiter lines, byte for byte: Join() gives the
// message back. The boundary comes from the header's boundary="..." parameter; a part runs
// from after its delimiter line to before the line feed that precedes the next one.
struct SignedMessageParts {
  std::string header;  // the header lines and the empty line after them
  std::string boundary;
  std::string preamble;            // up to the first delimiter line
  std::vector<std::string> parts;  // the signed content, then the signature parts
  bool closed = true;              // a closing delimiter line ends the last part
  std::string epilogue;            // after the closing delimiter line

  std::string Join() const;
};
SignedMessageParts SplitSignedMessage(const std::string& message);

// A signature part: its header fields (each line with its line feed) and its body.
struct SignaturePartText {
  std::string header;
  std::string body;
};
SignaturePartText SplitSignaturePart(const std::string& part);
// The DER bytes of a part's base64 body.
std::string SignaturePartDER(const std::string& part);
// A signature part of the given header lines whose body is the DER bytes in base64, in lines
// of 64 characters.
std::string MakeSignaturePart(const std::string& header, const std::string& der);
// The part with its PKCS#7 structure decoded, changed and encoded again (header kept).
std::string ChangeSignaturePart(const std::string& part, const std::function<void(PKCS7*)>& change);

void RunDeploymentScript(const std::string& folder, bool bench);
