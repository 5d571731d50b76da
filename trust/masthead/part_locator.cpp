#include "trust/masthead/part_locator.h"

#include <limits>

#include "foundation/base/errors/required_value_would_overflow.h"
#include "foundation/base/numbers/ascii.h"

namespace orv::masthead {

using namespace orv::mime;
using namespace orv::base;

namespace {

constexpr std::uint64_t kLargest32 = std::numeric_limits<std::uint32_t>::max();

}  // namespace

MastheadPartLocator::MastheadPartLocator() : contentTypeField_(contentType_) {}

MastheadPartLocator::~MastheadPartLocator() {
  ReleaseNested();
}

ConstData MastheadPartLocator::OperatorListContentID() {
  return ConstData("Operator-List");
}

ConstData MastheadPartLocator::EncryptionCertificateContentID() {
  return ConstData("Encryption-Certificate");
}

void MastheadPartLocator::ReleaseNested() {
  // Outermost users first: each splitter feeds a remover, which feeds a parser.
  splitters_.ReleaseAll();
  removers_.ReleaseAll();
  parsers_.ReleaseAll();
}

MessageReceiver& MastheadPartLocator::operator()(MastheadPartSet& parts) {
  ReleaseNested();
  contentType_.Reset(MIMEType::TextPlain);
  bodyType_ = MIMEType::TextPlain;
  contentID_.Clear();
  parts_ = &parts;
  parts = MastheadPartSet();
  return *this;
}

void MastheadPartLocator::Start(std::uint64_t) {
  contentType_.Reset(MIMEType::TextPlain);
}

DataReceiver& MastheadPartLocator::StartField(std::uint64_t, ConstData name) {
  if (name == ConstData("content-type"))
    return contentTypeField_(contentType_);
  if (name == ConstData("content-id"))
    return contentIDFiller_(contentID_, Ascii::LowerCase());
  return DataReceiver::Ignore();
}

void MastheadPartLocator::EndField(std::uint64_t) {}

LineReceiver& MastheadPartLocator::StartBody(std::uint64_t offset) {
  bodyType_ = contentType_.Type();
  if (bodyType_ == MIMEType::MultipartSigned) {
    if (parsers_.Count() >= maxEnteredSignedParts)
      throw MIMENestingTooDeep();
    MessageMaker* parser = parsers_.Allocate(*this);
    SignatureRemover* remover = removers_.Allocate(*parser);
    return *splitters_.Allocate(*remover, contentType_.Boundary());
  }
  bodyStart_ = offset;
  return LineReceiver::Ignore();
}

void MastheadPartLocator::ReceiveEnd(std::uint64_t offset) {
  if (bodyStart_ > kLargest32 || offset > kLargest32)
    throw RequiredValueWouldOverflow();
  MastheadPartRange range{static_cast<std::uint32_t>(bodyStart_),
                          static_cast<std::uint32_t>(offset)};
  switch (bodyType_.AsValue()) {
    case MIMEType::TextPlain: {
      ConstData id = contentID_.Used();
      if (Ascii::EqualIgnoringCase(id, OperatorListContentID()))
        parts_->operatorList = range;
      else if (Ascii::EqualIgnoringCase(id, EncryptionCertificateContentID()))
        parts_->encryptionCertificate = range;
      else
        parts_->description = range;
      contentID_.Clear();
      break;
    }
    case MIMEType::ImageXBMP:
      parts_->image = range;
      break;
    case MIMEType::MultipartSigned:
      // The signed part's nested part has ended before it: its parsers go.
      splitters_.Release(std::uint32_t{1});
      removers_.Release(std::uint32_t{1});
      parsers_.Release(std::uint32_t{1});
      break;
    default:
      break;
  }
  bodyType_ = MIMEType::MultipartSigned;
}

}  // namespace orv::masthead
