/*
 * Puts the signer behind a pass-through in front of the output, then brackets the signer's stream
 * with the output's own Start and ReceiveEnd.
 */
#include "trust/signatures/signed_data_writer.h"

namespace orv::signatures {

using namespace orv::base;

SignedDataWriter& SignedDataWriter::operator()(DataReceiver& output, X509* certificate,
                                               EVP_PKEY* key, const UStringRef<UTF8>& digestName,
                                               STACK_OF(X509) * extraCertificates) {
  output_ = &output;
  signerInput_ = &signer_(appender_(output), certificate, key, digestName, extraCertificates);
  return *this;
}

void SignedDataWriter::Start() {
  if (!output_)
    throw PKCS7SignerNotBound();
  output_->Start();
  signerInput_->Start();
}

void SignedDataWriter::Receive(ConstData d) {
  signerInput_->Receive(d);
}

void SignedDataWriter::ReceiveEnd() {
  // The signature comes first: if making it throws, the output's ReceiveEnd is never reached.
  signerInput_->ReceiveEnd();
  output_->ReceiveEnd();
}

}  // namespace orv::signatures
