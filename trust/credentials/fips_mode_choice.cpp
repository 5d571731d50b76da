#include "trust/credentials/fips_mode_choice.h"

#include "base/bytes/message_maker.h"
#include "base/numbers/ascii.h"
#include "base/text/ustring.h"
#include "sites/masthead/masthead_maker.h"
#include "base/bytes/message_receiver.h"
#include "files/file_operations.h"
#include "files/read_file.h"
#include "settings/setting_value.h"
#include "sites/masthead/header_set.h"
#include "sites/masthead/header_set_maker.h"
#include "sites/mime/multipart.h"
#include "sites/mime/relevance_guard.h"
#include "sites/mime/structured_field.h"
#include "trust/signatures/signed_message.h"

namespace {

// The whole masthead file as a message: it must be multipart/signed; its first part, the
// signed content, goes to the masthead maker and its signature is dropped unread.
class UnverifiedMastheadReader : public MessageReceiver {
 public:
  UnverifiedMastheadReader(MastheadHeaderReceiver& headers)
      : contentTypeField_(contentType_), remover_(content_) {
    content_(masthead_(headers, LineReceiver::Ignore()));
  }

  void Start(std::uint64_t) override { contentType_.Reset(MIMEType::TextPlain); }
  DataReceiver& StartField(std::uint64_t, ConstData name) override {
    if (name == ConstData("content-type"))
      return contentTypeField_(contentType_);
    return DataReceiver::Ignore();
  }
  void EndField(std::uint64_t) override {}
  LineReceiver& StartBody(std::uint64_t) override {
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
  return headers.requireFIPS != 0;
}

unsigned ClientFipsModeConfiguration(bool mastheadRequiresFips) {
  AutoUString<UTF8> value;
  bool found = false;
  if (GetSettingValueString(U8(kFipsModeSettingName), value, found)) {
    ConstData text(value.begin(), value.SizeInUnits());
    if (Ascii::EqualIgnoringCase(text, ConstData("required")))
      return FipsModeEnabledBySetting;
    if (Ascii::EqualIgnoringCase(text, ConstData("none")))
      return FipsModeDisabledBySetting;
  }
  return mastheadRequiresFips ? FipsModeEnabledByMasthead : FipsModeDisabledByDefault;
}

unsigned ClientFipsModeConfiguration(const FileLocation& masthead) {
  bool wish = Exists(masthead) && masthead.IsFile() && MastheadRequiresFIPSCryptography(masthead);
  return ClientFipsModeConfiguration(wish);
}
