#pragma once

// FileListHeaderSet: the site-wide values of one site file list, as read from the list's
// header fields ("version", "fullsiteurl", "source-versions" and the rest; the readers in
// exchange/filelist/file_list_reader.h fill it). Every receiver of a list gets one at the start
// of the list; the site's file list copies it and the merger keeps a merged one.
//
// Besides plain fields it derives three values from the raw ones:
//   FullSiteURLText / FullSiteURL     the full-site archive URL; a buffer filled to its 256
//                                     bytes was cut, so it counts as no URL (a usable URL
//                                     has at most 255 bytes)
//   SiteDifferenceURL(held)           the difference archive that brings the held version
//                                     up to the list's version: base URL followed by the
//                                     held version in decimal, when the difference list has
//                                     "1" at position version - held (counting from 1)
//   UseActionSiteEpochFlag            whether the list carries an action-site epoch; parses
//                                     the epoch text once (TextToTime) and caches it, so an
//                                     unparsable text raises on every call
//
// The set is a value: copies and assignments copy every field, the epoch cache included.
// A const set is read on one thread at a time (the epoch cache changes under const calls).
//
// Example:
//   FileListHeaderSet h;
//   h.version = 12;
//   StartReceiveAndEnd(BufferFiller(h.differenceBaseURL), ConstData("http://r/diff/"));
//   StartReceiveAndEnd(BufferFiller(h.differenceList), ConstData("001"));
//   h.SiteDifferenceURL(9).Text();        // "http://r/diff/9"
//   h.SiteDifferenceURL(10).IsEmpty();    // true: position 2 is "0"

#include <cstdint>

#include "foundation/base/bytes/data.h"
#include "foundation/base/numbers/version.h"
#include "foundation/base/text/ustring.h"
#include "foundation/base/time/instant.h"
#include "foundation/files/url.h"

namespace orv::filelist {

class FileListHeaderSet {
 public:
  static constexpr std::size_t bufferRoom = 256;
  using ByteBuffer = base::BufferOfSize<bufferRoom>;

  FileListHeaderSet() = default;

  // Every field back to its default; the epoch is parsed again from the next text.
  void Clear();

  // The full-site URL bytes; empty when the buffer is empty or full (cut).
  base::ConstData FullSiteURLText() const { return UsableURL(fullSiteURL); }
  // The URL of FullSiteURLText; empty for an empty text.
  files::URL FullSiteURL() const;
  // The difference base URL bytes; empty when the buffer is empty or full (cut).
  base::ConstData SiteDifferenceBaseURL() const { return UsableURL(differenceBaseURL); }
  // The difference list as read.
  base::ConstData SiteDifferenceList() const { return differenceList.Used(); }
  // The difference archive URL from held version to this list's version, or an empty URL.
  files::URL SiteDifferenceURL(std::uint32_t heldVersion) const;

  // The parsed epoch; the default time until UseActionSiteEpochFlag parsed one.
  const base::TimeObject& ActionSiteEpoch() const { return epoch_; }
  // Whether an epoch text was given; parses it on first use (the failure of TextToTime when
  // it cannot be parsed; the flag then stays false).
  bool UseActionSiteEpochFlag() const;

  // Raw fields, filled by the header reader and read by the site's file list.
  std::uint32_t version = 0;
  ByteBuffer fullSiteURL;
  unsigned long long fullSiteSize = 0;
  base::CopiedUString<base::UTF8> relevance;
  ByteBuffer differenceBaseURL;
  ByteBuffer differenceList;
  std::uint32_t uniqueId = 0;
  base::ManyVersionOfSize<128> sourceVersions;
  base::CopiedUString<base::UTF8> epochText;
  base::CopiedUString<base::UTF8> displayName;

 private:
  static base::ConstData UsableURL(const ByteBuffer& b) {
    return b.UsedLength() >= bufferRoom ? base::ConstData() : b.Used();
  }

  mutable base::TimeObject epoch_;
  mutable bool epochParsed_ = false;
};

}  // namespace orv::filelist
