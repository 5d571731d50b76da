#pragma once

// Site tags and the gather URLs they are read from.
//
// Every subscribed site is gathered from a URL whose last path segment, the site tag, names
// the site. Tags are case-sensitive UTF-8 text:
//
//   action site     exactly "actionsite"                          ActionSiteTag
//   mailbox site    "mailboxsite" and the computer id in decimal  MailboxSiteTag (trust/registry)
//   operator site   "opsite" and the operator number in decimal   OperatorSiteTag (trust/registry)
//   custom site     any tag beginning "CustomSite_"
//   external site   any other non-empty tag
//
//   IsActionSiteTag(tag)          the tag is "actionsite", byte for byte
//   IsMailboxSiteTag(tag), IsOperatorSiteTag(tag)
//                                 the tag begins with "mailboxsite" / "opsite" (no case folding)
//   MailboxSiteNumber(tag), OperatorSiteNumber(tag)
//                                 the numeral after the first 11 / 6 bytes of the tag (the prefix
//                                 itself is not compared); throws what ReadAsciiDecimalNumeral
//                                 throws (NotANumeral, NumeralTooLarge) for anything else
//   ValidSiteTag(bytes)           1 to 64 bytes, each an ASCII letter, digit, "_" or "-"
//
// GatherURLInfo parses a URL once and keeps the tag as a view into its own copy of the URL
// text, exactly as written (not percent-decoded); the tag is empty when the path has no last
// segment (no path, or a path ending in "/"). Every Is-test is false for an empty tag,
// IsExternalSite included. The custom-site test here is exact (byte for byte), as the tag of
// a gather URL is; the settings section of custom sites is matched elsewhere.
//
// BuildSisterURL(tag) keeps the scheme and authority as written, replaces the last path
// segment with the tag (percent-encoded as one path segment, so a tag can never add a path,
// query or fragment of its own) and carries no query or fragment over.
//
// Plain values without locks; read-only after construction.
//
// Example:
//   GatherURLInfo info(URL(U8("http://relay:52311/cgi-bin/gather/actionsite")));
//   info.IsActionSite();                                   // true
//   info.BuildSisterURL(OperatorSiteTag(3).Ref()).Text();  //
//   http://relay:52311/cgi-bin/gather/opsite3
//   GatherURLInfo(U8("http://relay/x/opsite12")).OperatorSiteNumber();   // 12

#include <cstdint>

#include "foundation/base/bytes/data.h"
#include "foundation/base/text/ustring.h"
#include "foundation/files/url.h"

namespace orv::downloads {

base::AutoUString<base::UTF8> ActionSiteTag();

bool IsActionSiteTag(const base::UStringRef<base::UTF8>& tag);
bool IsMailboxSiteTag(const base::UStringRef<base::UTF8>& tag);
bool IsOperatorSiteTag(const base::UStringRef<base::UTF8>& tag);

unsigned OperatorSiteNumber(const base::UStringRef<base::UTF8>& tag);
unsigned MailboxSiteNumber(const base::UStringRef<base::UTF8>& tag);

bool ValidSiteTag(base::ConstData tag);

class GatherURLInfo {
 public:
  explicit GatherURLInfo(const files::URL& url);
  explicit GatherURLInfo(const base::UStringRef<base::UTF8>& text);
  GatherURLInfo(const GatherURLInfo& other);
  GatherURLInfo& operator=(const GatherURLInfo&) = delete;

  const files::URL& Url() const { return url_; }
  // A view into Url()'s text; valid while this object lives.
  base::UStringRef<base::UTF8> SiteTag() const { return tag_; }

  bool IsActionSite() const;
  bool IsMailboxSite() const;
  bool IsOperatorSite() const;
  bool IsCustomSite() const;
  bool IsExternalSite() const;

  std::uint64_t MailboxSiteNumber() const;
  unsigned OperatorSiteNumber() const;

  files::URL BuildSisterURL(const base::UStringRef<base::UTF8>& tag) const;
  files::URL BuildActionSiteURL() const;

 private:
  void ReadTag();

  files::URL url_;
  base::UStringRef<base::UTF8> tag_;
};

}  // namespace orv::downloads
