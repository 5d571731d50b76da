/*
 * Works out the FIPS mode code from the local setting and the masthead's own wish. The file form
 * streams the masthead through a chain of receivers into a header set, takes the wish from there
 * and hands it to the bool form, where a deciding setting overrides it in either direction.
 */
#include "trust/credentials/fips_mode_choice.h"

#include "foundation/base/bytes/message_maker.h"
#include "foundation/base/numbers/ascii.h"
#include "foundation/base/text/ustring.h"
#include "trust/masthead/masthead_maker.h"
#include "foundation/base/bytes/message_receiver.h"
#include "foundation/files/file_operations.h"
#include "foundation/files/read_file.h"
#include "foundation/settings/setting_value.h"
#include "trust/masthead/header_set.h"
#include "trust/masthead/header_set_maker.h"
#include "trust/mime/multipart.h"
#include "trust/mime/relevance_guard.h"
#include "trust/mime/structured_field.h"
#include "trust/signatures/signed_message.h"

namespace orv::credentials {

using namespace orv::masthead;
using namespace orv::mime;
using namespace orv::signatures;
using namespace orv::base;
using namespace orv::files;
using namespace orv::settings;

namespace {

// The whole masthead file as a message: it must be multipart/signed; its first part, the
// signed content, goes to the masthead maker and its signature is dropped unread.
class UnverifiedMastheadReader : public MessageReceiver {
 public:
  // Lines flow from splitter_ to remover_, content_, masthead_ and then headers. Members are built
  // in the order of their declaration, so contentType_ and content_ must stay declared before the
  // members constructed from them.
  UnverifiedMastheadReader(MastheadHeaderReceiver& headers)
      : contentTypeField_(contentType_), remover_(content_) {
    content_(masthead_(headers, LineReceiver::Ignore()));
  }

  // The MIME default for a message that names no type. A file without a Content-Type field is
  // therefore refused in StartBody.
  void Start(std::uint64_t) override { contentType_.Reset(MIMEType::TextPlain); }
  DataReceiver& StartField(std::uint64_t, ConstData name) override {
    if (name == ConstData("content-type"))
      return contentTypeField_(contentType_);
    return DataReceiver::Ignore();
  }
  void EndField(std::uint64_t) override {}
  LineReceiver& StartBody(std::uint64_t) override {
    // Checked only here because the header fields are complete once the body starts; type and
    // boundary are then final.
    if (contentType_.Type() != MIMEType::MultipartSigned)
      throw NotASignedMessage();
    remover_.Reset();
    return splitter_(remover_, contentType_.Boundary());
  }
  void ReceiveEnd(std::uint64_t) override {}

 private:
  ContentTypeReceiver contentType_;
  StructuredFieldMaker contentTypeField_;
  MastheadMaker masthead_;
  MessageMaker content_;
  SignatureRemover remover_;
  MultipartSplitter splitter_;
};

}  // namespace

bool MastheadRequiresFIPSCryptography(const FileLocation& masthead) {
  GuardReceiverBase guard;
  MastheadHeaderSetMaker maker(guard);
  MastheadHeaderSet headers;
  UnverifiedMastheadReader reader(maker(headers, 2));
  ReadFile(masthead, reader, 0);
  // Without the header, or with a value that is not a number such as "yes", the field is 0 and the
  // answer is false.
  return headers.requireFIPS != 0;
}

unsigned ClientFipsModeConfiguration(bool mastheadRequiresFips) {
  AutoUString<UTF8> value;
  bool found = false;
  if (GetSettingValueString(U8(kFipsModeSettingName), value, found)) {
    // The whole value is compared, without trimming: " required" matches neither word and leaves
    // the choice to the masthead.
    ConstData text(value.begin(), value.SizeInUnits());
    if (Ascii::EqualIgnoringCase(text, ConstData("required")))
      return FipsModeEnabledBySetting;
    if (Ascii::EqualIgnoringCase(text, ConstData("none")))
      return FipsModeDisabledBySetting;
  }
  return mastheadRequiresFips ? FipsModeEnabledByMasthead : FipsModeDisabledByDefault;
}

unsigned ClientFipsModeConfiguration(const FileLocation& masthead) {
  // The order matters: a missing path or a folder stops the evaluation with a false wish before
  // ReadFile could raise an error for it.
  bool wish = Exists(masthead) && masthead.IsFile() && MastheadRequiresFIPSCryptography(masthead);
  return ClientFipsModeConfiguration(wish);
}

}  // namespace orv::credentials
