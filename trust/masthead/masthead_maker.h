#pragma once

// MastheadMaker: the message receiver of a masthead's signed content. The masthead reader
// (trust/masthead/masthead_reading.h) feeds it the signed content as a message; it hands
// the content's header fields to a MastheadHeaderReceiver (trust/masthead/header_set_maker.h)
// and each part of the body, as lines, to a line receiver (normally a message parser that
// parses every part as a message of its own).
//
//   operator()(headers, body)   binds both, calls headers.Reset(); returns the maker
//   Start                       content type text/plain again, headers.Reset()
//   StartField                  "content-type" for itself; every other field name to
//                               headers.StartField
//   StartBody                   multipart/related whose "type" parameter equals, ignoring
//                               ASCII case, "Application/x-Pragle-Site-Masthead": the body is
//                               split at its "boundary" and each part goes to the body
//                               receiver; multipart/signed: its first part is parsed again into
//                               this maker (as the signed content, at any depth) and its
//                               signature part is dropped unexamined; any other type throws
//                               NotAMasthead
//
// So only the header fields of the innermost signed content reach the header receiver: every
// unwrapping starts it afresh. Every line of an unwrapped content passes down through the
// parsers of all enclosing levels, one call deeper per level, so unwrapping is bounded like
// the MIME part walk: one level more than maxUnwrapped raises MIMENestingTooDeep
// (trust/mime/multipart.h). The content type parser's errors pass through.
//
// Threads: one maker serves one masthead at a time on one thread. The receivers are borrowed
// and must outlive the message.
//
// Example:
//   MessageMaker parts(locator(partSet));
//   MastheadMaker masthead;
//   MessageMaker content(masthead(headerMaker(headerSet, 2), parts));
//   // content: the line receiver of the signed content (SignedMessageMaker's content)

#include <cstdint>

#include "foundation/base/bytes/data.h"
#include "foundation/base/bytes/extensible_array.h"
#include "foundation/base/bytes/lines.h"
#include "foundation/base/bytes/message_maker.h"
#include "foundation/base/errors/debuggable_exception.h"
#include "foundation/base/bytes/message_receiver.h"
#include "trust/masthead/header_set_maker.h"
#include "trust/mime/multipart.h"
#include "trust/mime/structured_field.h"

namespace orv::masthead {

// The signed content is neither multipart/related of the masthead type nor multipart/signed.
class NotAMasthead : public base::DebuggableException {};

class MastheadMaker : public base::MessageReceiver {
 public:
  MastheadMaker();
  MastheadMaker(const MastheadMaker&) = delete;
  MastheadMaker& operator=(const MastheadMaker&) = delete;
  ~MastheadMaker() override;

  static constexpr std::uint32_t maxUnwrapped = mime::MessagePartMaker::maxEnteredBodies;

  // "Application/x-Pragle-Site-Masthead".
  static base::ConstData MastheadContentType();

  base::MessageReceiver& operator()(MastheadHeaderReceiver& headers, base::LineReceiver& body);

  void Start(std::uint64_t offset) override;
  base::DataReceiver& StartField(std::uint64_t offset, base::ConstData name) override;
  void EndField(std::uint64_t offset) override;
  base::LineReceiver& StartBody(std::uint64_t offset) override;
  void ReceiveEnd(std::uint64_t offset) override;

 private:
  void ReleaseAll();

  MastheadHeaderReceiver* headers_ = nullptr;
  base::LineReceiver* body_ = nullptr;
  mime::ContentTypeReceiver contentType_;
  mime::StructuredFieldMaker contentTypeField_;
  mime::MultipartSplitter parts_;
  // One entry per message level being read (outermost first): whether its body was
  // unwrapped as multipart/signed.
  base::ExtensibleArray<bool, 4> unwrapped_;
  // The parsers of the unwrapped levels, innermost last.
  base::ExtensibleArray<mime::MultipartSplitter, 2> splitters_;
  base::ExtensibleArray<mime::SignatureRemover, 2> removers_;
  base::ExtensibleArray<base::MessageMaker, 2> parsers_;
};

}  // namespace orv::masthead
