// Site tags of gather URLs and the sister URLs built from them.

#include "actions/downloads/gather_url_info.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "foundation/base/numbers/numeral.h"
#include "foundation/files/percent_coding.h"

namespace orv::downloads {

using namespace orv::base;
using namespace orv::files;

namespace {

constexpr char kActionSite[] = "actionsite";
constexpr char kMailboxSite[] = "mailboxsite";
constexpr char kOperatorSite[] = "opsite";
constexpr char kCustomSite[] = "CustomSite_";

bool BeginsWith(const UStringRef<UTF8>& tag, const char* prefix) {
  const std::size_t n = std::strlen(prefix);
  return tag.SizeInUnits() >= n && std::memcmp(tag.begin(), prefix, n) == 0;
}

// The tag after a prefix of n bytes; nothing when the tag is shorter.
unsigned NumberAfter(const UStringRef<UTF8>& tag, std::size_t n) {
  const unsigned char* from = tag.SizeInUnits() >= n ? tag.begin() + n : tag.end();
  return ReadAsciiDecimalNumeral(ConstData(from, tag.end()));
}

std::string Bytes(const UStringRef<UTF8>& text) {
  return std::string(reinterpret_cast<const char*>(text.begin()), text.SizeInUnits());
}

}  // namespace

AutoUString<UTF8> ActionSiteTag() {
  return MakeUString(U8(kActionSite));
}

bool IsActionSiteTag(const UStringRef<UTF8>& tag) {
  return tag.SizeInUnits() == std::strlen(kActionSite) && BeginsWith(tag, kActionSite);
}

bool IsMailboxSiteTag(const UStringRef<UTF8>& tag) {
  return BeginsWith(tag, kMailboxSite);
}

bool IsOperatorSiteTag(const UStringRef<UTF8>& tag) {
  return BeginsWith(tag, kOperatorSite);
}

unsigned OperatorSiteNumber(const UStringRef<UTF8>& tag) {
  return NumberAfter(tag, std::strlen(kOperatorSite));
}

unsigned MailboxSiteNumber(const UStringRef<UTF8>& tag) {
  return NumberAfter(tag, std::strlen(kMailboxSite));
}

bool ValidSiteTag(ConstData tag) {
  if (tag.Length() < 1 || tag.Length() > 64)
    return false;
  return std::all_of(tag.begin(), tag.end(), [](unsigned char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
           c == '-';
  });
}

GatherURLInfo::GatherURLInfo(const URL& url) : url_(url) {
  ReadTag();
}

GatherURLInfo::GatherURLInfo(const UStringRef<UTF8>& text) : url_(text) {
  ReadTag();
}

GatherURLInfo::GatherURLInfo(const GatherURLInfo& other) : url_(other.url_) {
  ReadTag();
}

void GatherURLInfo::ReadTag() {
  URLInfo info(url_);
  tag_ = UStringRef<UTF8>();
  if (!info.HasPath())
    return;
  URLPath path = info.Path();
  const unsigned char* from = path.begin();
  for (const unsigned char* p = path.end(); p != path.begin(); --p)
    if (p[-1] == '/') {
      from = p;
      break;
    }
  tag_ = UStringRef<UTF8>(from, path.end());
}

bool GatherURLInfo::IsActionSite() const {
  return tag_.SizeInUnits() != 0 && IsActionSiteTag(tag_);
}

bool GatherURLInfo::IsMailboxSite() const {
  return tag_.SizeInUnits() != 0 && IsMailboxSiteTag(tag_);
}

bool GatherURLInfo::IsOperatorSite() const {
  return tag_.SizeInUnits() != 0 && IsOperatorSiteTag(tag_);
}

bool GatherURLInfo::IsCustomSite() const {
  return tag_.SizeInUnits() != 0 && BeginsWith(tag_, kCustomSite);
}

bool GatherURLInfo::IsExternalSite() const {
  return tag_.SizeInUnits() != 0 && !IsActionSite() && !IsMailboxSite() && !IsOperatorSite() &&
         !IsCustomSite();
}

std::uint64_t GatherURLInfo::MailboxSiteNumber() const {
  return downloads::MailboxSiteNumber(tag_);
}

unsigned GatherURLInfo::OperatorSiteNumber() const {
  return downloads::OperatorSiteNumber(tag_);
}

URL GatherURLInfo::BuildSisterURL(const UStringRef<UTF8>& tag) const {
  URLInfo info(url_);
  std::string out;
  if (info.HasScheme())
    out += Bytes(info.Scheme()) + ":";
  if (info.HasAuthority()) {
    URLEncodedData authority = info.Authority();
    out += "//";
    out.append(reinterpret_cast<const char*>(authority.begin()),
               authority.end() - authority.begin());
  }
  std::string leading;  // every segment but the last, the last slash included
  if (info.HasPath()) {
    URLPath path = info.Path();
    leading.assign(reinterpret_cast<const char*>(path.begin()), tag_.begin() - path.begin());
  }
  // After an authority the path is absolute; without the slash the tag would become the host.
  if (info.HasAuthority() && leading.empty())
    leading = "/";
  out += leading;
  // Encoded whole, so that the tag stays one segment and adds no query or fragment.
  out += Bytes(PercentEncodeUTF8(tag, URLEncoder::Unreserved()).Ref());
  const auto* p = reinterpret_cast<const unsigned char*>(out.data());
  return URL(UStringRef<UTF8>(p, p + out.size()));
}

URL GatherURLInfo::BuildActionSiteURL() const {
  return BuildSisterURL(U8(kActionSite));
}

}  // namespace orv::downloads
