#include "trust/masthead/masthead_maker.h"

#include "foundation/base/numbers/ascii.h"

namespace orv::masthead {

using namespace orv::mime;
using namespace orv::base;

MastheadMaker::MastheadMaker() : contentTypeField_(contentType_) {}

MastheadMaker::~MastheadMaker() {
  ReleaseAll();
}

ConstData MastheadMaker::MastheadContentType() {
  return ConstData("Application/x-Pragle-Site-Masthead");
}

void MastheadMaker::ReleaseAll() {
  // Each splitter feeds a remover, which feeds a parser: users go first.
  splitters_.ReleaseAll();
  removers_.ReleaseAll();
  parsers_.ReleaseAll();
  unwrapped_.ReleaseAll();
}

MessageReceiver& MastheadMaker::operator()(MastheadHeaderReceiver& headers, LineReceiver& body) {
  ReleaseAll();
  headers_ = &headers;
  body_ = &body;
  contentType_.Reset(MIMEType::TextPlain);
  headers.Reset();
  return *this;
}

void MastheadMaker::Start(std::uint64_t) {
  unwrapped_.Allocate(false);
  contentType_.Reset(MIMEType::TextPlain);
  headers_->Reset();
}

DataReceiver& MastheadMaker::StartField(std::uint64_t offset, ConstData name) {
  if (name == ConstData("content-type"))
    return contentTypeField_(contentType_);
  return headers_->StartField(offset, name);
}

void MastheadMaker::EndField(std::uint64_t) {}

LineReceiver& MastheadMaker::StartBody(std::uint64_t) {
  MIMEType type = contentType_.Type();
  UStringRef<UTF8> typeParameter = contentType_.TypeParameter();
  if (type == MIMEType::MultipartRelated &&
      Ascii::EqualIgnoringCase(ConstData(typeParameter.begin(), typeParameter.SizeInUnits()),
                               MastheadContentType()))
    return parts_(*body_, contentType_.Boundary());
  if (type == MIMEType::MultipartSigned) {
    if (parsers_.Count() >= maxUnwrapped)
      throw MIMENestingTooDeep();
    if (unwrapped_.Count() > 0)
      unwrapped_[unwrapped_.Count() - 1] = true;
    MessageMaker* parser = parsers_.Allocate(*this);
    SignatureRemover* remover = removers_.Allocate(*parser);
    return *splitters_.Allocate(*remover, contentType_.Boundary());
  }
  throw NotAMasthead();
}

void MastheadMaker::ReceiveEnd(std::uint64_t) {
  if (unwrapped_.Count() == 0)
    return;
  bool wasUnwrapped = unwrapped_[unwrapped_.Count() - 1];
  unwrapped_.Release(std::uint32_t{1});
  if (wasUnwrapped) {
    // The level's nested content has ended before it: its parsers go.
    splitters_.Release(std::uint32_t{1});
    removers_.Release(std::uint32_t{1});
    parsers_.Release(std::uint32_t{1});
  }
}

}  // namespace orv::masthead
