#include "testing/crypto/signed_documents.h"

#include <cstdlib>
#include <stdexcept>

#include "base/bytes/data_tee.h"
#include "base/bytes/encoders.h"
#include "base/bytes/lines.h"
#include "base/bytes/message_maker.h"
#include "base/text/text_receivers.h"
#include "crypto/bio.h"
#include "trust/multipart_signed.h"

namespace {

// The signature part: its header lines up to the first empty line are skipped, the rest is
// Base64 text.
class SignaturePart : public LineReceiver {
 public:
  explicit SignaturePart(std::string& base64) : base64_(base64) {}
  void Start(std::uint64_t) override {
    inHeader_ = true;
    lineEmpty_ = true;
  }
  void Receive(ConstData text) override {
    if (!text.IsEmpty())
      lineEmpty_ = false;
    if (!inHeader_)
      base64_.append(reinterpret_cast<const char*>(text.Start()), text.Length());
  }
  void ReceiveLineBreak(Range<unsigned long long>) override {
    if (inHeader_ && lineEmpty_)
      inHeader_ = false;
    lineEmpty_ = true;
  }
  void ReceiveEnd(std::uint64_t) override {}

 private:
  std::string& base64_;
  bool inHeader_ = true;
  bool lineEmpty_ = true;
};

class Parts : public MultipartSignedReceiver {
 public:
  explicit Parts(SignedDocument& document) : document_(document), signature_(base64_) {}

  LineReceiver& StartSignedPart(HashAlgorithmSet micalg) override {
    document_.sawSignedPart = true;
    DataReceiver& digests = (*document_.digests)(micalg);
    collect_.Bind(document_.signedBytes);
    tee_(digests, collect_);
    return flattener_(ConstData("\r\n"), tee_);
  }
  LineReceiver& StartSignaturePart() override {
    base64_.clear();
    return signature_;
  }
  void ReceiveEnd() override {
    if (base64_.empty())
      return;
    std::vector<unsigned char> der = Base64Decode(ConstData(base64_.data(), base64_.size()));
    AutoBIO in = NewBIO(ConstData(der.data(), der.size()));
    document_.signatures.push_back(ReadPKCS7(in));
  }

 private:
  SignedDocument& document_;
  StringReceiver collect_;
  DataTee<2> tee_;
  LineFlattener flattener_;
  std::string base64_;
  SignaturePart signature_;
};

}  // namespace

SignedDocument ReadSignedDocument(const std::string& message) {
  SignedDocument document;
  Parts parts(document);
  MultipartSignedSplitter splitter;
  MessageMaker maker(splitter(parts));
  LineMaker lines(maker);
  StartReceiveAndEnd(lines, ConstData(message.data(), message.size()));
  return document;
}

void VerifyAndAuthorize(SignedDocument& document, SignatureSet& set,
                        const SignatureAcceptancePolicy& policy) {
  set.Clear();
  for (AutoPKCS7& signature : document.signatures)
    set.Add(std::move(signature));
  document.signatures.clear();
  set.VerifySigners(*document.digests);
  set.AuthorizeSigners(policy);
  set.ThrowAuthorizationError();
}

void RunDeploymentScript(const std::string& folder, bool bench) {
  const char* root = std::getenv("ORV_SOURCE_ROOT");
  std::string source = root && *root ? root : ORV_SOURCE_ROOT;
  std::string command = "sh '" + source + "/testing/crypto/make_deployment.sh' '" + folder +
                        "' '" ORV_EXAMPLE_DEPLOYMENT_BASE "'" + (bench ? " bench" : "") + " >'" +
                        folder + ".log' 2>&1";
  if (std::system(command.c_str()) != 0)
    throw std::runtime_error("the deployment script failed: " + command);
}
