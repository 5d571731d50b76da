/*
 * Pulls the two character-set names out of the header of a masthead's signed content. The file is
 * pushed through a chain of receivers: the outer message parser sends the lines of the first part
 * to a second message parser, whose header fields fill a MastheadHeaderSet. The names are copied
 * out only after the whole file has been read without an exception.
 */
#include "trust/transcoding/encoding_names.h"

#include <cstdint>

#include "foundation/base/bytes/lines.h"
#include "foundation/base/bytes/message_maker.h"
#include "trust/masthead/masthead_maker.h"
#include "foundation/base/bytes/message_receiver.h"
#include "foundation/files/read_file.h"
#include "trust/masthead/header_set.h"
#include "trust/masthead/header_set_maker.h"
#include "trust/mime/multipart.h"
#include "trust/mime/relevance_guard.h"
#include "trust/mime/structured_field.h"
#include "trust/signatures/signed_message.h"

namespace orv::transcoding {

using namespace orv::masthead;
using namespace orv::mime;
using namespace orv::signatures;
using namespace orv::base;
using namespace orv::files;

namespace {

// The outer message: must be multipart/signed; its first part's lines go to the content
// receiver, every later part (the signatures) is dropped unread.
class SignatureIgnoringMaker : public MessageReceiver {
 public:
  // Keeps a reference to the content receiver, which must outlive this object.
  explicit SignatureIgnoringMaker(LineReceiver& content)
      : field_(contentType_), content_(content) {}

  // The type starts as text/plain, so a message without a content-type field is refused in
  // StartBody.
  void Start(std::uint64_t) override { contentType_.Reset(MIMEType::TextPlain); }
  DataReceiver& StartField(std::uint64_t, ConstData name) override {
    if (name == ConstData("content-type"))
      return field_(contentType_);
    return DataReceiver::Ignore();
  }
  void EndField(std::uint64_t) override {}
  LineReceiver& StartBody(std::uint64_t) override {
    // Checked here because the type and the boundary are known only once the header is complete.
    if (contentType_.Type() != MIMEType::MultipartSigned)
      throw NotASignedMessage();
    // Two splitters in a row: the multipart splitter cuts the body at the boundary, and the
    // signature splitter passes on the first part.
    LineReceiver& parts =
        signatureSplitter_(content_, DataReceiver::Ignore(), LineReceiver::Ignore());
    return multipartSplitter_(parts, contentType_.Boundary());
  }
  void ReceiveEnd(std::uint64_t) override {}

 private:
  ContentTypeReceiver contentType_;
  StructuredFieldMaker field_;
  LineReceiver& content_;
  SignatureSplitter signatureSplitter_;
  MultipartSplitter multipartSplitter_;
};

std::string Text(const ConstData& d) {
  return std::string(reinterpret_cast<const char*>(d.Start()), d.Length());
}

}  // namespace

void GetEncodingNamesFromMasthead(const FileLocation& masthead, std::string& reportName,
                                  std::string& zqfName) {
  // Each object refers to ones declared above it, so the order must stay.
  MastheadHeaderSet headers;
  GuardReceiverBase guard;
  MastheadHeaderSetMaker headerMaker(guard);
  MastheadMaker mastheadMaker;
  MessageMaker content(mastheadMaker(headerMaker(headers, 2), LineReceiver::Ignore()));
  SignatureIgnoringMaker outer(content);
  ReadFile(masthead, outer, 0);
  // Both texts are copied before either output is assigned. The moves cannot throw, so a failure
  // leaves both outputs as they were.
  std::string zqf = Text(headers.zqfCharset.Used());
  std::string report = Text(headers.reportCharset.Used());
  zqfName = std::move(zqf);
  reportName = std::move(report);
}

}  // namespace orv::transcoding
