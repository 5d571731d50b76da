/*
 * Turns the raw fields collected for one file-list entry into an STDFileItem, or into nothing when
 * the entry is incomplete or its name is refused. MakeFileListItem settles the versions and the
 * URL first, then tests the required fields, decodes and checks the name, and only then reads the
 * time and the agent data. The helpers above it view the buffers as text, decode them and complete
 * the digests, while LogOutsideName reports a refused name.
 */
#include "exchange/filelist/file_list_entry.h"

#include <algorithm>
#include <string>
#include <string_view>

#include <openssl/obj_mac.h>

#include "runtime/control/client_log.h"
#include "foundation/base/threads/main_thread.h"
#include "foundation/base/time/time_text.h"
#include "foundation/files/percent_coding.h"
#include "foundation/files/url_builder.h"
#include "foundation/charsets/encoding_startup.h"
#include "trust/transcoding/client_transcode.h"

using namespace orv::control;

namespace orv::filelist {

using namespace orv::crypto;
using namespace orv::transcoding;
using namespace orv::base;
using namespace orv::charsets;
using namespace orv::files;

namespace {

// The result views the buffer's bytes without copying them, so it holds only while the buffer
// lives and is not changed.
UStringRef<UTF8> Text(const BufferMaster& b) {
  ConstData d = b.Used();
  return UStringRef<UTF8>(d.Start(), d.Start() + d.Length());
}

bool Empty(const BufferMaster& b) {
  return b.UsedLength() == 0;
}

// ASCII without escapes reads the same in every content encoding (all are supersets of
// ASCII), so the converter is not opened for the common case.
bool PlainAscii(const BufferMaster& b) {
  for (unsigned char c : b.Used()) {
    // A percent sign rules out the short cut even in pure ASCII text, because the bytes its escape
    // stands for may be outside ASCII.
    if (c >= 0x80 || c == '%')
      return false;
  }
  return true;
}

AutoUString<UTF8> DecodeInContentEncoding(const BufferMaster& b, bool utf8) {
  if (utf8)
    return PercentDecodeUTF8(Text(b));
  if (PlainAscii(b))
    return MakeUString(Text(b));
  return PercentDecodeToUTF8WithEncoding(Text(b), GetZQFNamedTextEncoding(),
                                         CharacterSet::StopOnInvalidCharacter);
}

std::vector<OpenSSLHashValue> WithSha1(std::vector<OpenSSLHashValue> digests,
                                       const BufferMaster& sha1) {
  // A SHA-1 digest already in the list wins over the separate one, and an empty buffer counts as
  // no digest. The list is passed by value, so the caller's fields stay as they were.
  if (!Empty(sha1) && !FindSha1InHashes(digests)) {
    digests.emplace_back(sha1.Used(), NID_sha1);
  }
  return digests;
}

// A listed name that would leave the site folder, or name no file in it: a NUL byte, an
// empty or dot file name, a ".." segment or an absolute path (the paths of
// "NONCLIENTFILEPATH" entries are relative to the site).
bool UnsafeListedName(const UStringRef<UTF8>& name, const UStringRef<UTF8>& type) {
  const std::string_view text(reinterpret_cast<const char*>(name.begin()), name.SizeInUnits());
  if (text.find('\0') != std::string_view::npos)
    return true;
  const UStringRef<UTF8> pathType = STDFileItem::NonClientFilePathType();
  const bool withPath =
      std::string_view(reinterpret_cast<const char*>(type.begin()), type.SizeInUnits()) ==
      std::string_view(reinterpret_cast<const char*>(pathType.begin()), pathType.SizeInUnits());
  // This test must come before front(), which is undefined on an empty view.
  if (text.empty())
    return true;
  if (withPath && (text.front() == '/' || text.front() == '\\'))
    return true;
  // Either slash ends a segment. "a/../b" is refused at its second segment and "a/b/" at its empty
  // last one, while "a//b" and "./a" pass, since an empty or single-dot segment matters only at
  // the end.
  std::size_t start = 0;
  for (;;) {
    const std::size_t end = text.find_first_of("/\\", start);
    const std::string_view segment =
        text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    const bool last = end == std::string_view::npos;
    if (segment == "..")
      return true;
    if (last)
      return segment.empty() || segment == ".";
    start = end + 1;
  }
}

}  // namespace

void LogOutsideName(const char* what, const UStringRef<UTF8>& name) {
  if (!IsMainThread())
    return;
  static const char kDigits[] = "0123456789ABCDEF";
  std::string text = std::string(what) + ": ";
  for (unsigned char c : name) {
    // The percent sign is escaped too, so the log stays unambiguous: a line feed shows as %0A, and
    // a name that literally contains "%0A" shows as %250A.
    if (c < 0x20 || c == 0x7f || c == '%') {
      text += '%';
      text += kDigits[c >> 4];
      text += kDigits[c & 15];
    } else {
      text += static_cast<char>(c);
    }
  }
  const auto* p = reinterpret_cast<const uint8_t*>(text.data());
  Log::MakeEntry(UStringRef<UTF8>(p, p + text.size()));
}

std::optional<STDFileItem> MakeFileListItem(const FileListEntryFields& f,
                                            const InspectorTranscodeContext* context) {
  const bool utf8 = context != nullptr && !context->RequiredForZqfAndUTF8();

  const ManyVersionOfSize<128> zero;
  // FileListMerger drops an entry whose modification versions do not dominate its creation
  // versions. Created at {3} with zero modification versions, an entry would be lost there; with
  // this copy it counts as last changed at {3}.
  const ManyVersionOfSize<128>& modification =
      std::equal(f.modificationVersions.begin(), f.modificationVersions.end(), zero.begin())
          ? f.creationVersions
          : f.modificationVersions;

  URL url;
  if (!Empty(f.utf8URL)) {
    url = URL(Text(f.utf8URL));
  } else if (!Empty(f.url)) {
    url = utf8 ? URL(Text(f.url))
               : PercentEncodeURL(URL(DecodeInContentEncoding(f.url, false).Ref()));
  }

  // The URL has been decoded by now, so a "url" that does not convert raises even when another
  // required field is empty.
  if (url.IsEmpty() || Empty(f.type) || Empty(f.name) || Empty(f.modified))
    return std::nullopt;

  const AutoUString<UTF8> name = !Empty(f.utf8Name) ? PercentDecodeUTF8(Text(f.utf8Name))
                                                    : DecodeInContentEncoding(f.name, utf8);

  // The check looks at the decoded name, so "%2E%2E/x" is caught as "../x".
  if (UnsafeListedName(name.Ref(), Text(f.type))) {
    LogOutsideName("Site list file name refused", name.Ref());
    return std::nullopt;
  }

  // The time is read after both ways of dropping an entry, so a bad time in a dropped entry raises
  // nothing.
  const Instant modified(TextToTime(Text(f.modified)));

  STDFileItem item(Text(f.type), url, name.Ref(), modified, f.size, WithSha1(f.digests, f.digest),
                   f.creationVersions, modification, Text(f.haURLName));

  if (Empty(f.agentTransform)) {
    ConstData sealed = f.encryptedData.Used();
    item.encryptedData.assign(sealed.Start(), sealed.Start() + sealed.Length());
  } else {
    ConstBuffer record(f.agentTransform.Used());
    item.agentTransform = ReadSTDFileTransform(record);
    item.agentHashes = WithSha1(f.agentDigests, f.agentDigest);
    item.agentSize = f.agentSize;
  }
  return item;
}

}  // namespace orv::filelist
