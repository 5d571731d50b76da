#pragma once

// Where the parts of a masthead lie in its file. The masthead reader
// (trust/masthead/masthead_reading.h) splits the masthead body into parts and parses each
// as a message of its own; MastheadPartLocator receives those messages and records, per
// kind of part, the byte range of the part's body in the file. It keeps positions only:
// the masthead object and the other readers read the bytes later, straight from the file.
//
//   MastheadPartSet   four ranges {start, end} (end exclusive) of 32-bit file offsets:
//                       image                   the last image/x-bmp part
//                       description             the last text/plain part whose content id is
//                                               neither of the two below (or that has none)
//                       operatorList            the last text/plain part "Operator-List"
//                       encryptionCertificate   the last text/plain part
//                                               "Encryption-Certificate"
//                     start == end: no such part (all zeros to begin with)
//
// A part without a Content-Type field is text/plain; content ids compare ignoring ASCII
// case, and only the last Content-ID field of a part counts (cut at 256 bytes). A range
// covers the body bytes exactly as the file holds them (no transfer decoding), from the
// first body byte to the end the message parser reports for the part, which leaves out the
// line break that belongs to the next boundary line. Parts of other types are not
// recorded. A multipart/signed part is entered: its first part is located as a part of its
// own (positions in the same file), its signature dropped. Every line of an entered part
// passes down through the parsers of all enclosing ones, one call deeper per level, so
// entering is bounded like the MIME part walk: one signed part more than
// maxEnteredSignedParts raises MIMENestingTooDeep (trust/mime/multipart.h).
//
// A body start or end beyond 32 bits throws RequiredValueWouldOverflow at that part's end;
// the content type parser's errors (trust/mime/structured_field.h) pass through.
//
// Threads: one locator serves one masthead at a time on one thread.
//
// Example:
//   MastheadPartSet parts;
//   MastheadPartLocator locator;
//   ReadMasthead(file, headers, locator(parts), signatures, policy);
//   parts.operatorList.start;      // the first byte of the operator list in the file

#include <cstdint>

#include "foundation/base/bytes/buffer_filler.h"
#include "foundation/base/bytes/data.h"
#include "foundation/base/bytes/extensible_array.h"
#include "foundation/base/bytes/message_maker.h"
#include "foundation/base/bytes/message_receiver.h"
#include "trust/mime/multipart.h"
#include "trust/mime/structured_field.h"

namespace orv::masthead {

struct MastheadPartRange {
  std::uint32_t start = 0;
  std::uint32_t end = 0;

  bool IsEmpty() const { return start == end; }
  friend bool operator==(const MastheadPartRange&, const MastheadPartRange&) = default;
};

struct MastheadPartSet {
  MastheadPartRange image;
  MastheadPartRange description;
  MastheadPartRange operatorList;
  MastheadPartRange encryptionCertificate;

  friend bool operator==(const MastheadPartSet&, const MastheadPartSet&) = default;
};

class MastheadPartLocator : public base::MessageReceiver {
 public:
  static constexpr std::uint32_t maxEnteredSignedParts = mime::MessagePartMaker::maxEnteredBodies;

  MastheadPartLocator();
  MastheadPartLocator(const MastheadPartLocator&) = delete;
  MastheadPartLocator& operator=(const MastheadPartLocator&) = delete;
  ~MastheadPartLocator() override;

  // "Operator-List" and "Encryption-Certificate".
  static base::ConstData OperatorListContentID();
  static base::ConstData EncryptionCertificateContentID();

  // Empties the nesting stacks, resets the content type, binds parts and sets its four
  // ranges to zeros; returns the locator.
  base::MessageReceiver& operator()(MastheadPartSet& parts);

  void Start(std::uint64_t offset) override;
  base::DataReceiver& StartField(std::uint64_t offset, base::ConstData name) override;
  void EndField(std::uint64_t offset) override;
  base::LineReceiver& StartBody(std::uint64_t offset) override;
  void ReceiveEnd(std::uint64_t offset) override;

 private:
  void ReleaseNested();

  MastheadPartSet* parts_ = nullptr;
  mime::ContentTypeReceiver contentType_;
  mime::StructuredFieldMaker contentTypeField_;
  base::BufferOfSize<256> contentID_;
  base::BufferFiller contentIDFiller_;
  std::uint64_t bodyStart_ = 0;
  mime::MIMEType bodyType_ = mime::MIMEType::TextPlain;
  // The parsers of the signed parts being entered, innermost last.
  base::ExtensibleArray<mime::MultipartSplitter, 3> splitters_;
  base::ExtensibleArray<mime::SignatureRemover, 3> removers_;
  base::ExtensibleArray<base::MessageMaker, 3> parsers_;
};

}  // namespace orv::masthead
