#include "actions/queries/query_message.h"

#include <string>

#include "foundation/base/bytes/lines.h"
#include "foundation/base/bytes/message_maker.h"
#include "foundation/base/bytes/message_receiver.h"
#include "foundation/base/bytes/stream.h"
#include "foundation/files/read_file.h"
#include "trust/mime/multipart.h"
#include "trust/mime/structured_field.h"
#include "trust/signatures/private_extensions.h"
#include "trust/signatures/signature_policy.h"
#include "trust/signatures/signed_message.h"
#include "trust/signatures/site_certificates.h"

using namespace orv::filelist;

namespace orv::queries {

using namespace orv::crypto;
using namespace orv::mime;
using namespace orv::signatures;
using namespace orv::base;
using namespace orv::files;

InvalidQuestionID::InvalidQuestionID()
    : ExceptionPL(U8("Question ID returned from the server is different from the one received "
                     "by the notification")) {}

FastQuestionSignaturePolicy::FastQuestionSignaturePolicy()
    : FileListSignaturePolicy(true, 0, false, false, U8("")) {}

void FastQuestionSignaturePolicy::SetKeys(const PKCS7SignatureSet& mastheadSignatures) {
  FileListSignaturePolicy::SetKeys(mastheadSignatures);
  masthead_ = &mastheadSignatures;
}

void FastQuestionSignaturePolicy::CheckIntent(PKCS7_SIGNER_INFO* signerInfo) const {
  CheckORVActionAuthorization(signerInfo, false);
}

void FastQuestionSignaturePolicy::CheckAuthorization(
    const PKCS7SignaturePolicyParameter& parameter) const {
  if (masthead_ == nullptr)
    throw NoMastheadSignatureAvailable();
  CheckCertificateAuthorizedToPublish(*masthead_, parameter.chain);
  if (sk_X509_num(parameter.chain) != 4)
    throw FileListSignatureAuthorizationDenied();
}

namespace {

// Collects a field value into a text when the value ends.
class TextCapture : public DataReceiver {
 public:
  using DataReceiver::Receive;
  DataReceiver& operator()(std::string& target) {
    target_ = &target;
    return *this;
  }
  void Start() override { text_.clear(); }
  void Receive(ConstData d) override {
    text_.append(reinterpret_cast<const char*>(d.Start()), d.Length());
  }
  void ReceiveEnd() override { *target_ = text_; }

 private:
  std::string* target_ = nullptr;
  std::string text_;
};

// A part's body as one question: lines joined by CR LF.
class QuestionCapture : public LineReceiver {
 public:
  LineReceiver& operator()(std::string& target) {
    target_ = &target;
    return *this;
  }
  void Start(std::uint64_t) override { target_->clear(); }
  void Receive(ConstData text) override {
    target_->append(reinterpret_cast<const char*>(text.Start()), text.Length());
  }
  void ReceiveLineBreak(Range<unsigned long long>) override { target_->append("\r\n"); }
  void ReceiveEnd(std::uint64_t) override {}  // the question is whole once its lines are in

 private:
  std::string* target_ = nullptr;
};

bool Named(ConstData name, const char* text) {
  return name == ConstData(text, std::char_traits<char>::length(text));
}

// One part of the digest: a question.
class PartReceiver : public MessageReceiver {
 public:
  explicit PartReceiver(FastQuery& query) : query_(query), field_(type_) {}
  void Start(std::uint64_t) override { type_.Reset(MIMEType::TextPlain); }
  DataReceiver& StartField(std::uint64_t, ConstData name) override {
    if (Named(name, "content-type"))
      return field_(type_);
    return DataReceiver::Ignore();
  }
  void EndField(std::uint64_t) override {}  // each value went whole to its own receiver
  LineReceiver& StartBody(std::uint64_t) override {
    if (type_.Type() != MIMEType::ApplicationXVelkorDeVuvaziPropertyReference)
      throw InvalidQuestionFormat();
    query_.questions.emplace_back();
    return capture_(query_.questions.back());
  }
  void ReceiveEnd(std::uint64_t) override {}  // the question was added at the body's start

 private:
  FastQuery& query_;
  ContentTypeReceiver type_;
  StructuredFieldMaker field_;
  QuestionCapture capture_;
};

// The signed content: the query's fields and the digest of its questions.
class ContentReceiver : public MessageReceiver {
 public:
  ContentReceiver(FastQuery& query, std::string& queryId)
      : query_(query), queryId_(queryId), field_(type_), part_(query) {}
  void Start(std::uint64_t) override {
    if (++starts_ > 1)
      throw InvalidQuestionFormat();  // one signed content per message
    type_.Reset(MIMEType::TextPlain);
  }
  DataReceiver& StartField(std::uint64_t, ConstData name) override {
    if (Named(name, "content-type"))
      return field_(type_);
    if (Named(name, "x-applicable-when")) {
      query_.applicability.emplace_back();
      return capture_(query_.applicability.back());
    }
    if (Named(name, "query-issuer-name"))
      return capture_(query_.issuerName);
    if (Named(name, "query-issuer-ismo"))
      return capture_(query_.masterOperatorMarker);
    if (Named(name, "query-context-islc"))
      return capture_(query_.clientContextMarker);
    if (Named(name, "query-id"))
      return capture_(queryId_);
    return DataReceiver::Ignore();
  }
  void EndField(std::uint64_t) override {}  // each value went whole to its own receiver
  LineReceiver& StartBody(std::uint64_t) override {
    if (type_.Type() != MIMEType::MultipartDigest)
      throw InvalidQuestionFormat();
    return splitter_(parts_(part_), type_.Boundary());
  }
  void ReceiveEnd(std::uint64_t) override {}  // the parts filled the query as they came

 private:
  FastQuery& query_;
  std::string& queryId_;
  int starts_ = 0;
  ContentTypeReceiver type_;
  StructuredFieldMaker field_;
  TextCapture capture_;
  PartReceiver part_;
  MessageMaker parts_;
  MultipartSplitter splitter_;
};

// The whole message, through the signed-message reader.
class QueryMessageReader {
 public:
  QueryMessageReader(const FastQuestionSignaturePolicy& policy, FastQuery& query)
      : policy_(policy), query_(query), content_(query, queryId_), contentLines_(content_) {}

  MessageReceiver& Receiver() { return signed_(contentLines_, signatures_); }

  void Finish() {
    signatures_.AuthorizeSigners(policy_);
    signatures_.ThrowAuthorizationError();
    if (queryId_ != std::to_string(query_.id))
      throw InvalidQuestionID();
  }

 private:
  const FastQuestionSignaturePolicy& policy_;
  FastQuery& query_;
  std::string queryId_;
  ContentReceiver content_;
  MessageMaker contentLines_;
  SignatureSet signatures_;
  SignedMessageMaker signed_;
};

}  // namespace

void ReadQueryMessage(ConstData bytes, const FastQuestionSignaturePolicy& policy,
                      FastQuery& query) {
  QueryMessageReader reader(policy, query);
  MessageMaker message(reader.Receiver());
  LineMaker lines(message);
  try {
    StartReceiveAndEnd(lines, bytes);
  } catch (const NotASignedMessage&) {
    throw InvalidQuestionFormat();
  }
  reader.Finish();
}

void ReadQueryMessageFile(const FileLocation& file, const FastQuestionSignaturePolicy& policy,
                          FastQuery& query) {
  QueryMessageReader reader(policy, query);
  try {
    ReadFile(file, reader.Receiver(), 0);
  } catch (const NotASignedMessage&) {
    throw InvalidQuestionFormat();
  }
  reader.Finish();
}

}  // namespace orv::queries
