/*
 * Derives the site URLs and the epoch flag from the raw header fields. Both URL methods start from
 * the length-checked text accessors of the class and answer with an empty URL when a value is
 * missing.
 */
#include "exchange/filelist/header_set.h"

#include <charconv>
#include <cstring>

#include "foundation/base/time/time_text.h"

namespace orv::filelist {

using namespace orv::base;
using namespace orv::files;

namespace {

UStringRef<UTF8> AsText(ConstData d) {
  return UStringRef<UTF8>(d.Start(), d.Start() + d.Length());
}

}  // namespace

void FileListHeaderSet::Clear() {
  *this = FileListHeaderSet();
}

URL FileListHeaderSet::FullSiteURL() const {
  ConstData text = FullSiteURLText();
  if (text.Length() == 0)
    return URL();
  return URL(AsText(text));
}

URL FileListHeaderSet::SiteDifferenceURL(std::uint32_t heldVersion) const {
  ConstData base = SiteDifferenceBaseURL();
  // Refusing a version at or below the held one also keeps the unsigned subtraction below from
  // wrapping.
  if (base.Length() == 0 || heldVersion == 0 || version == 0 || version <= heldVersion) {
    return URL();
  }
  const std::uint64_t distance = version - heldVersion;
  ConstData list = SiteDifferenceList();
  if (list.Length() < distance || list.Start()[distance - 1] != '1')
    return URL();

  // A usable base has at most 255 bytes and a version at most 10 digits.
  char text[280];
  std::memcpy(text, base.Start(), base.Length());
  // The text has no terminating zero; the end pointer from to_chars bounds it.
  char* end = std::to_chars(text + base.Length(), text + sizeof text, heldVersion).ptr;
  const auto* bytes = reinterpret_cast<const unsigned char*>(text);
  return URL(UStringRef<UTF8>(bytes, reinterpret_cast<const unsigned char*>(end)));
}

bool FileListHeaderSet::UseActionSiteEpochFlag() const {
  if (!epochParsed_ && epochText.SizeInUnits() != 0) {
    // The flag is set after the parse, so a throw leaves it false.
    epoch_ = TextToTime(epochText.Ref());
    epochParsed_ = true;
  }
  return epochParsed_;
}

}  // namespace orv::filelist
